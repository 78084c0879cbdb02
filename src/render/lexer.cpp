// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/lexer.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace vexl::render {

namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string without_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n')
      out += c;
  return out;
}

class Lexer {
public:
  explicit Lexer(std::string_view zpl) : zpl_(zpl) {}

  std::vector<Command> run() {
    std::vector<Command> out;
    // A command is its prefix and two name characters at least.
    for (std::size_t start = next_prefix(0); zpl_.size() - start >= 3;)
      start = one_command(start, out);
    return out;
  }

private:
  // Either prefix starts a command, in field data too: to print one the
  // printer needs ^FH or another prefix.
  std::size_t next_prefix(std::size_t from) const {
    for (std::size_t i = from; i < zpl_.size(); ++i)
      if (zpl_[i] == caret_ || zpl_[i] == tilde_)
        return i;
    return zpl_.size();
  }

  // Reads the command at `at` into `out`; returns where the next one starts.
  std::size_t one_command(std::size_t at, std::vector<Command>& out) {
    // A prefix where a name character should be starts over: "^^FO" is ^FO,
    // the lone prefix before it is no command.
    for (std::size_t i = at + 1; i <= at + 2; ++i)
      if (zpl_[i] == caret_ || zpl_[i] == tilde_)
        return i;
    Command command;
    command.kind = zpl_[at] == caret_ ? '^' : '~';
    command.name = {upper(zpl_[at + 1]), upper(zpl_[at + 2])};
    command.delimiter = delimiter_;
    std::size_t body = at + 3;
    if (command.name == "CC" || command.name == "CT" || command.name == "CD") {
      if (body < zpl_.size()) {
        command.params = std::string(1, zpl_[body]);
        change_prefix(command.name, zpl_[body]);
        ++body;
      }
      out.push_back(std::move(command));
      return next_prefix(body);
    }
    if (command.kind == '^' && command.name == "GF") {
      if (auto end = binary_graphic(body, command); end != 0) {
        out.push_back(std::move(command));
        return next_prefix(end);
      }
    }
    const std::size_t end = next_prefix(body);
    command.params = without_line_ends(zpl_.substr(body, end - body));
    out.push_back(std::move(command));
    return end;
  }

  void change_prefix(std::string_view name, char value) {
    if (value == '\r' || value == '\n')
      return;
    if (name == "CC")
      caret_ = value;
    else if (name == "CT")
      tilde_ = value;
    else
      delimiter_ = value;
  }

  // ^GFB and ^GFC carry a byte count followed by that many raw bytes, which
  // may hold any prefix character. Returns the end of the payload, or 0 when
  // the parameters do not announce a binary payload.
  std::size_t binary_graphic(std::size_t body, Command& command) const {
    std::size_t i = body;
    while (i < zpl_.size() && (zpl_[i] == ' ' || zpl_[i] == '\r' || zpl_[i] == '\n'))
      ++i;
    if (i >= zpl_.size() || (upper(zpl_[i]) != 'B' && upper(zpl_[i]) != 'C'))
      return 0;
    // Four delimiters: format, binary byte count, total bytes, bytes per row.
    std::size_t field_starts[4] = {};
    std::size_t field = 0;
    for (std::size_t j = i; j < zpl_.size() && field < 4; ++j) {
      if (zpl_[j] == caret_ || zpl_[j] == tilde_)
        return 0;
      if (zpl_[j] == delimiter_)
        field_starts[field++] = j + 1;
    }
    if (field < 4)
      return 0;
    const std::string count_text =
        without_line_ends(zpl_.substr(field_starts[0], field_starts[1] - 1 - field_starts[0]));
    std::size_t count = 0;
    const auto [ptr, ec] =
        std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
    if (ec != std::errc() || ptr != count_text.data() + count_text.size())
      return 0;
    const std::size_t data = field_starts[3];
    const std::size_t end = data + std::min(count, zpl_.size() - data);
    command.params = without_line_ends(zpl_.substr(body, data - body));
    command.params.append(zpl_.substr(data, end - data));
    return end;
  }

  std::string_view zpl_;
  char caret_ = '^';
  char tilde_ = '~';
  char delimiter_ = ',';
};

} // namespace

std::string Command::label() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(1, kind);
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte <= 0x7E) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::vector<Command> tokenize(std::string_view zpl) {
  return Lexer(zpl).run();
}

} // namespace vexl::render
