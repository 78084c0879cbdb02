// SPDX-License-Identifier: GPL-3.0-or-later
// The Test Prints page's decisions, as plain functions.
#pragma once

#include "base/error.hpp"
#include "dbus/agent.hpp"
#include "dims/dims.hpp"
#include "test_prints/demos.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexl::test_prints {

// The positions of the resolution choice.
enum class DpiChoice : unsigned { Auto = 0, Manual203 = 1, Manual300 = 2 };
// The choice at a position of the row; an unknown position is "Auto-detect".
DpiChoice dpi_choice_at(unsigned position);

// The resolution in a printer's record (null while it has none); 0 when
// none is known.
std::uint32_t detected_dpi(const dims::PrinterDims* record);

// The resolution a demo is fetched and printed at: a manual choice as it
// stands, "Auto-detect" the detected one (`detected`, 0 for none) or 203.
std::uint32_t send_dpi(DpiChoice choice, std::uint32_t detected);

// The media a demo's preview is drawn for: the printer's print width and
// label length in dots as its record gave them; what it did not give (0, or
// no record yet) stays unset, and the label's own size or 4 × 6 in applies.
struct PreviewMedia {
  std::optional<int> print_width;
  std::optional<int> label_length;
  bool operator==(const PreviewMedia&) const = default;
};
PreviewMedia preview_media(const dims::PrinterDims* record);

// The subtitle of the resolution row. `detected` is 0 when no resolution is
// known for the selected printer.
std::string dpi_subtitle(DpiChoice choice, bool printer_selected, std::uint32_t detected);

// The printer to select after a refresh: where the printer selected before
// (`previous_uid`) is listed now, else the first one. Nothing for an empty list.
std::optional<std::size_t> selection_after_refresh(const std::vector<dbus::PrinterInfo>& printers,
                                                   const std::optional<std::string>& previous_uid);

// How much of a demo's texts its row shows (in characters, escapes
// included); the tooltip shows up to kDemoTooltipChars of them together.
inline constexpr std::size_t kDemoTitleChars = 200;
inline constexpr std::size_t kDemoLabelSizeChars = 60;
inline constexpr std::size_t kDemoDescriptionChars = 300;
inline constexpr std::size_t kDemoTooltipChars = 4000;

// A demo row's title, readable and bounded.
std::string demo_title(const demos::Demo& demo);
// A demo row's subtitle: "<label size>  ·  <description>", each readable and
// bounded.
std::string demo_subtitle(const demos::Demo& demo);
// The title, label size and description on lines of their own when the row
// had to shorten one of them; nothing otherwise.
std::optional<std::string> demo_tooltip(const demos::Demo& demo);
// "N more demo labels are not shown"; empty for none.
std::string demos_left_out_text(std::size_t left_out);

// Sent “<title>” at <dpi> dpi
std::string sent_toast(std::string_view title, std::uint32_t dpi);
// "Could not load demo: " and the short rendering of the error.
std::string load_failed_toast(const Error& error);

// Whether a failed print's one-line text speaks of a denied permission:
// "permission denied" or "eacces", in any letter case.
bool is_permission_denied(std::string_view one_line);
// The advice to refresh the USB permissions, or "Send failed: " and the
// one-line rendering of the error.
std::string send_failed_toast(const Error& error);

} // namespace vexl::test_prints
