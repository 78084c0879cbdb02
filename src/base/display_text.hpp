// SPDX-License-Identifier: GPL-3.0-or-later
// Texts from the agent, the network or the user, made safe to show: nothing
// in them can hide, reorder or forge what the user reads. No widgets here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vexl::text {

// How much of a text from outside (the agent, a device, the network) a row's
// title or subtitle shows: far more than any real one needs, few enough that
// laying it out costs nothing.
inline constexpr std::size_t kRowChars = 400;

// How much of a text that is only shown is kept at all once it arrives: more
// than any place shows of it (a tooltip, a few thousand characters), with the
// same first and last characters that every shortened form of it keeps.
inline constexpr std::size_t kKeptChars = 16384;

// The text with every character that would not show as itself replaced by a
// visible escape: control characters (C0, DEL, C1), line and paragraph
// separators, bidirectional overrides, isolates and marks, zero-width and
// other format or default-ignorable characters become "\u{202E}" (upper-case
// hex, at least four digits); each byte that is not part of valid UTF-8
// becomes "\xFF". Everything else, non-ASCII letters included, is unchanged.
// The result is always valid UTF-8. Linear in the length of the text.
std::string readable(std::string_view text);

// At most `max_chars` characters: a longer text keeps its first and last
// characters around "…" (the first part gets the odd one). Cuts only between
// characters: a valid UTF-8 sequence is never split, an invalid byte counts
// as one character. Reads only the two ends it keeps, so a huge text is
// cheap. Escape afterwards with `readable` to show it.
std::string shorten_middle(std::string_view text, std::size_t max_chars);

// `readable` of at most `max_chars` characters of `text` (see
// `shorten_middle`), itself at most `max_chars` characters: escapes can make
// a text up to ten times longer, so the escaped text is shortened once more.
// Cheap for a huge text, which is what a bounded place to show it needs.
std::string readable_within(std::string_view text, std::size_t max_chars);

// Where a wrapping label may break a long run of characters without a space
// (a serial, a hash, a forged name): a zero-width space after every
// `run_chars` characters of such a run. Pango lays out a long unbroken word
// by trying every character as a break, which grows with the square of its
// length and is measured again at every width the label is offered; a
// break opportunity every few dozen characters keeps that small. For texts
// already made `readable` (which shows a zero-width space that came from
// outside as an escape, so these are never confused with them); the text is
// unchanged wherever no run is that long.
inline constexpr std::size_t kUnbrokenRunChars = 64;
std::string breakable(std::string_view text, std::size_t run_chars = kUnbrokenRunChars);

} // namespace vexl::text
