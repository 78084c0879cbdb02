// SPDX-License-Identifier: GPL-3.0-or-later
// Splits a ZPL byte stream into commands. Knows the framing only: the
// command prefixes and the delimiter (which ^CC, ^CT and ^CD may change
// mid-stream) and binary graphic payloads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexl::render {

struct Command {
  char kind =
      '^'; // '^' for format commands, '~' for control commands, whatever the stream's prefixes
  std::string name;     // two characters, upper case ("FO", "A0", "GF")
  std::string params;   // everything up to the next command, line ends removed
  char delimiter = ','; // the parameter delimiter in force for this command

  // "^FO", "~DG": how the command is named in the "not shown" list. A name
  // byte that is not printable ASCII reads \xNN, so the text stays valid UTF-8.
  std::string label() const;
};

// Every command of the stream in order. Bytes outside commands are dropped;
// a prefix with less than two characters after it ends the stream.
std::vector<Command> tokenize(std::string_view zpl);

} // namespace vexl::render
