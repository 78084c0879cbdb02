// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/code128.hpp"

#include <array>
#include <optional>

namespace vexl::render {

namespace {

using namespace code128;

// Bar and space widths in modules, bar first, for each symbol character;
// the stop character has a seventh element.
constexpr std::array<const char*, 107> kPatterns = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312",  "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122",  "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122",  "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123",  "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331",  "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311",  "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411",  "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412",  "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",  "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211",  "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113",  "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};

enum class Subset { A, B, C };

int start_value(Subset subset) {
  return subset == Subset::A ? kStartA : subset == Subset::B ? kStartB : kStartC;
}

Subset other_of(Subset subset) {
  return subset == Subset::A ? Subset::B : Subset::A;
}

// The value of a data byte in subset A or B; nothing when the subset lacks it.
std::optional<int> value_in(Subset subset, unsigned char c) {
  if (subset == Subset::A && c < 96)
    return c < 32 ? c + 64 : c - 32;
  if (subset == Subset::B && c >= 32 && c < 128)
    return c - 32;
  return std::nullopt;
}

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
bool printable(unsigned char c) {
  return c >= 32 && c < 127;
}

int check_value(const std::vector<int>& values) {
  long sum = values.front();
  for (std::size_t i = 1; i < values.size(); ++i)
    sum += static_cast<long>(i) * values[i];
  return static_cast<int>(sum % 103);
}

// Mode N: the field data drives the subsets through its invocation codes.
// In subset C digits pair up; a non-digit as the first of a pair is ignored,
// as the second it drops the pair, and an unpaired digit before a code or at
// the end is ignored.
class ManualEncoder {
public:
  explicit ManualEncoder(Subset start) : subset_(start) { values_.push_back(start_value(start)); }

  void character(unsigned char c) {
    if (subset_ == Subset::C)
      return pair_digit(c);
    Subset subset = shifted_ ? other_of(subset_) : subset_;
    shifted_ = false;
    if (auto value = value_in(subset, c)) {
      values_.push_back(*value);
      if (printable(c))
        text_ += static_cast<char>(c);
    }
  }

  void invocation(char code) {
    pending_ = 0;
    const bool in_a = subset_ == Subset::A, in_c = subset_ == Subset::C;
    switch (code) {
    case '<':
      return value_a_or_b(62, '^');
    case '0':
      return value_a_or_b(30, '>');
    case '=':
      return value_a_or_b(94, in_a ? 0 : '~');
    case '1':
      return value_a_or_b(95, 0);
    case '2':
      return function_a_or_b(kFnc3);
    case '3':
      return function_a_or_b(kFnc2);
    case '4':
      if (!in_c) {
        values_.push_back(kShift);
        shifted_ = true;
      }
      return;
    case '5':
      if (!in_c)
        switch_to(Subset::C, kCodeC);
      return;
    case '6':
      if (subset_ == Subset::B)
        values_.push_back(kFnc4B);
      else
        switch_to(Subset::B, kCodeB);
      return;
    case '7':
      if (in_a)
        values_.push_back(kFnc4A);
      else
        switch_to(Subset::A, kCodeA);
      return;
    case '8':
      values_.push_back(kFnc1);
      return;
    default:
      return; // a start code after the start means nothing
    }
  }

  Result<Code128Symbol> finish(bool ucc_check_digit) {
    if (ucc_check_digit) {
      std::string digits;
      for (char c : text_ + (pending_ ? std::string(1, pending_) : std::string()))
        if (is_digit(c))
          digits += c;
      character(static_cast<unsigned char>(mod10_check_digit(digits)));
    }
    if (values_.size() == 1)
      return fail("no characters that Code 128 can encode");
    values_.push_back(check_value(values_));
    return Code128Symbol{std::move(values_), std::move(text_)};
  }

private:
  void pair_digit(unsigned char c) {
    if (!pending_) {
      if (is_digit(c))
        pending_ = static_cast<char>(c);
      return;
    }
    if (is_digit(c)) {
      values_.push_back((pending_ - '0') * 10 + (c - '0'));
      text_ += pending_;
      text_ += static_cast<char>(c);
    }
    pending_ = 0;
  }

  void value_a_or_b(int value, char shown) {
    if (subset_ == Subset::C)
      return;
    shifted_ = false;
    values_.push_back(value);
    if (shown)
      text_ += shown;
  }

  void function_a_or_b(int value) {
    if (subset_ != Subset::C)
      values_.push_back(value);
  }

  void switch_to(Subset subset, int code) {
    values_.push_back(code);
    subset_ = subset;
    shifted_ = false;
  }

  Subset subset_;
  bool shifted_ = false;
  char pending_ = 0;
  std::vector<int> values_;
  std::string text_;
};

bool is_invocation(char c) {
  return std::string_view("<0=123456789:;").find(c) != std::string_view::npos;
}

Result<Code128Symbol> encode_manual(std::string_view data, bool ucc_check_digit) {
  Subset start = Subset::B;
  std::size_t i = 0;
  if (data.size() >= 2 && data[0] == '>' && data[1] >= '9' && data[1] <= ';') {
    start = data[1] == '9' ? Subset::A : data[1] == ':' ? Subset::B : Subset::C;
    i = 2;
  }
  ManualEncoder encoder(start);
  while (i < data.size()) {
    if (data[i] == '>' && i + 1 < data.size() && is_invocation(data[i + 1])) {
      encoder.invocation(data[i + 1]);
      i += 2;
    } else {
      encoder.character(static_cast<unsigned char>(data[i++]));
    }
  }
  return encoder.finish(ucc_check_digit);
}

// The automatic modes work on ASCII characters and FNC1.
constexpr int kFnc1Item = -1;
using Items = std::vector<int>;

std::size_t digit_run(const Items& items, std::size_t from) {
  std::size_t end = from;
  while (end < items.size() && is_digit(items[end]))
    ++end;
  return end - from;
}

bool only_in(Subset subset, int c) {
  return subset == Subset::A ? (c >= 0 && c < 32) : c >= 96;
}

// A or B for the characters from `from` on: A when a control character comes
// before any lower-case one.
Subset a_or_b(const Items& items, std::size_t from) {
  for (std::size_t i = from; i < items.size(); ++i) {
    if (only_in(Subset::A, items[i]))
      return Subset::A;
    if (only_in(Subset::B, items[i]))
      return Subset::B;
  }
  return Subset::B;
}

// Whether one character of the other subset is better shifted than latched:
// the current subset's own characters come back before the other's.
bool shift_pays(const Items& items, std::size_t from, Subset current) {
  for (std::size_t i = from; i < items.size(); ++i) {
    if (only_in(current, items[i]))
      return true;
    if (only_in(other_of(current), items[i]))
      return false;
  }
  return false;
}

Subset automatic_start(const Items& items) {
  std::size_t first = 0;
  while (first < items.size() && items[first] == kFnc1Item)
    ++first;
  const std::size_t run = digit_run(items, first);
  if (run >= 4 || (run == 2 && first + 2 == items.size()))
    return Subset::C;
  return a_or_b(items, first);
}

// The printer's automatic subsets: subset C for four or more digits in a
// row, the shorter of a shift and a latch between A and B.
std::vector<int> encode_automatic(const Items& items) {
  Subset subset = automatic_start(items);
  std::vector<int> values{start_value(subset)};
  std::size_t i = 0;
  while (i < items.size()) {
    const int item = items[i];
    if (item == kFnc1Item) {
      values.push_back(kFnc1);
      ++i;
      continue;
    }
    const std::size_t run = digit_run(items, i);
    if (subset == Subset::C) {
      if (run >= 2) {
        values.push_back((item - '0') * 10 + (items[i + 1] - '0'));
        i += 2;
      } else {
        subset = a_or_b(items, i);
        values.push_back(subset == Subset::A ? kCodeA : kCodeB);
      }
      continue;
    }
    if (run >= 4 && run % 2 == 0) {
      values.push_back(kCodeC);
      subset = Subset::C;
      continue;
    }
    if (auto value = value_in(subset, static_cast<unsigned char>(item))) {
      values.push_back(*value);
    } else if (shift_pays(items, i + 1, subset)) {
      values.push_back(kShift);
      values.push_back(*value_in(other_of(subset), static_cast<unsigned char>(item)));
    } else {
      subset = other_of(subset);
      values.push_back(subset == Subset::A ? kCodeA : kCodeB);
      continue;
    }
    ++i;
  }
  values.push_back(check_value(values));
  return values;
}

std::string shown_text(const Items& items) {
  std::string text;
  for (int item : items)
    if (item >= 0 && printable(static_cast<unsigned char>(item)))
      text += static_cast<char>(item);
  return text;
}

// Mode A: ASCII as it stands, with >8 for FNC1 and the escapes for the
// characters ZPL reserves; the other invocation codes mean nothing here.
Items automatic_items(std::string_view data) {
  Items items;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == '>' && i + 1 < data.size() && is_invocation(data[i + 1])) {
      switch (data[++i]) {
      case '8':
        items.push_back(kFnc1Item);
        break;
      case '<':
        items.push_back('^');
        break;
      case '0':
        items.push_back('>');
        break;
      case '=':
        items.push_back('~');
        break;
      case '1':
        items.push_back(127);
        break;
      default:
        break;
      }
    } else if (c < 128) {
      items.push_back(c);
    }
  }
  return items;
}

Result<Code128Symbol> finish_automatic(const Items& items, std::string text) {
  for (int item : items)
    if (item != kFnc1Item)
      return Code128Symbol{encode_automatic(items), std::move(text)};
  return fail("no characters that Code 128 can encode");
}

std::string digits_of(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (is_digit(c))
      digits += c;
  return digits;
}

// Mode U: an SSCC, 19 digits (cut or filled with zeros on the right) and
// the mod 10 check digit, after FNC1 in subset C.
Result<Code128Symbol> encode_ucc_case(std::string_view data) {
  std::string without_codes;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '>' && i + 1 < data.size() && is_invocation(data[i + 1]))
      ++i;
    else
      without_codes += data[i];
  }
  std::string digits = digits_of(without_codes).substr(0, 19);
  digits.resize(19, '0');
  digits += mod10_check_digit(digits);
  Items items{kFnc1Item};
  items.insert(items.end(), digits.begin(), digits.end());
  std::string text = "(" + digits.substr(0, 2) + ") " + digits.substr(2, 1) + " " +
                     digits.substr(3, 7) + " " + digits.substr(10, 9) + " " + digits.substr(19);
  return Code128Symbol{encode_automatic(items), std::move(text)};
}

// Application identifiers whose data has a fixed length, by their first two
// digits: no FNC1 needs to end them.
bool fixed_length_ai(std::string_view ai) {
  static constexpr std::array<const char*, 22> kFixed = {
      "00", "01", "02", "03", "04", "11", "12", "13", "14", "15", "16",
      "17", "18", "19", "20", "31", "32", "33", "34", "35", "36", "41"};
  if (ai.size() < 2)
    return false;
  for (const char* prefix : kFixed)
    if (ai.substr(0, 2) == prefix)
      return true;
  return false;
}

// The full length of data ending in a check digit, for the identifiers
// that carry one (0 for the others).
std::size_t checked_length(std::string_view ai) {
  if (ai == "00")
    return 18;
  if (ai == "01" || ai == "02")
    return 14;
  if (ai.size() == 3 && ai.substr(0, 2) == "41" && ai[2] >= '0' && ai[2] <= '7')
    return 13;
  return 0;
}

// What the interpretation line shows of some field data: printable
// characters, no >8.
std::string shown_without_codes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '>' && i + 1 < text.size() && text[i + 1] == '8')
      ++i;
    else if (printable(static_cast<unsigned char>(text[i])))
      out += text[i];
  }
  return out;
}

struct Element {
  std::string ai, value, shown;
};

// "(01)09501101530003(10)ABC" or plain data with >8 between elements.
std::vector<Element> ucc_elements(std::string_view data) {
  std::vector<Element> elements;
  auto strip = [](std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '>' && i + 1 < text.size() && text[i + 1] == '8')
        ++i;
      else if (text[i] != ' ' && text[i] != '(' && text[i] != ')')
        out += text[i];
    }
    return out;
  };
  if (data.find('(') == std::string_view::npos) {
    std::size_t from = 0;
    while (from <= data.size()) {
      std::size_t end = data.find(">8", from);
      std::string_view part = data.substr(from, end == std::string_view::npos ? end : end - from);
      if (!strip(part).empty())
        elements.push_back({"", strip(part), std::string(part)});
      if (end == std::string_view::npos)
        break;
      from = end + 2;
    }
    return elements;
  }
  std::size_t open = data.find('(');
  while (open != std::string_view::npos) {
    std::size_t close = data.find(')', open);
    if (close == std::string_view::npos)
      close = data.size();
    std::size_t next = data.find('(', close);
    std::string_view value =
        close < data.size()
            ? data.substr(close + 1, next == std::string_view::npos ? next : next - close - 1)
            : std::string_view();
    std::string shown(data.substr(open, next == std::string_view::npos ? next : next - open));
    elements.push_back({strip(data.substr(open + 1, close - open - 1)), strip(value), shown});
    open = next;
  }
  return elements;
}

// Mode D: FNC1 first, parentheses and spaces only in the interpretation
// line, FNC1 after each variable-length element that another follows, and
// the check digit added where the identifier needs one and it is missing.
Result<Code128Symbol> encode_ucc_ean(std::string_view data) {
  std::vector<Element> elements = ucc_elements(data);
  Items items{kFnc1Item};
  std::string text;
  for (std::size_t e = 0; e < elements.size(); ++e) {
    Element& element = elements[e];
    const std::size_t full = checked_length(element.ai);
    if (full && element.value.size() + 1 == full && digits_of(element.value) == element.value) {
      const char check = mod10_check_digit(element.value);
      element.value += check;
      while (!element.shown.empty() && element.shown.back() == ' ')
        element.shown.pop_back();
      element.shown += check;
    }
    for (char c : element.ai + element.value)
      if (static_cast<unsigned char>(c) < 128)
        items.push_back(static_cast<unsigned char>(c));
    if (e + 1 < elements.size() && !fixed_length_ai(element.ai))
      items.push_back(kFnc1Item);
    text += shown_without_codes(element.shown);
  }
  if (items.size() == 1)
    return fail("no characters that Code 128 can encode");
  return Code128Symbol{encode_automatic(items), std::move(text)};
}

} // namespace

char mod10_check_digit(std::string_view digits) {
  int sum = 0, weight = 3;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = 4 - weight;
  }
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

Result<Code128Symbol> encode_code128(std::string_view data, char mode, bool ucc_check_digit) {
  if (data.size() > kCode128MaxData)
    return fail("Code 128 data longer than " + std::to_string(kCode128MaxData) + " bytes");
  switch (mode) {
  case 'U':
    return encode_ucc_case(data);
  case 'D':
    return encode_ucc_ean(data);
  case 'A': {
    Items items = automatic_items(data);
    std::string text = shown_text(items);
    if (ucc_check_digit) {
      const char check = mod10_check_digit(digits_of(text));
      items.push_back(check);
      text += check;
    }
    return finish_automatic(items, std::move(text));
  }
  default:
    return encode_manual(data, ucc_check_digit);
  }
}

std::vector<bool> code128_modules(const std::vector<int>& values) {
  std::vector<bool> modules;
  auto append = [&](const char* pattern) {
    bool bar = true;
    for (const char* width = pattern; *width; ++width, bar = !bar)
      modules.insert(modules.end(), static_cast<std::size_t>(*width - '0'), bar);
  };
  for (int value : values)
    append(kPatterns.at(static_cast<std::size_t>(value)));
  append(kPatterns[kStop]);
  return modules;
}

} // namespace vexl::render
