// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_prints/logic.hpp"

#include "base/display_text.hpp"
#include "base/i18n.hpp"

#include <fmt/format.h>
#include <glib/gi18n.h>

#include <algorithm>
#include <utility>

namespace vexl::test_prints {
namespace {

// What "Auto-detect" prints at when the printer did not say: the most
// common resolution of desktop label printers.
constexpr std::uint32_t kFallbackDpi = 203;

// Only the bytes A to Z change, so non-ASCII bytes such as parts of UTF-8 characters pass through
// untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

} // namespace

// The position is compared with the enum's values: 1 gives Manual203, and 7 gives Auto.
DpiChoice dpi_choice_at(unsigned position) {
  switch (position) {
  case static_cast<unsigned>(DpiChoice::Manual203):
    return DpiChoice::Manual203;
  case static_cast<unsigned>(DpiChoice::Manual300):
    return DpiChoice::Manual300;
  default:
    return DpiChoice::Auto;
  }
}

// A missing record and a record without a resolution both give 0.
std::uint32_t detected_dpi(const dims::PrinterDims* record) {
  return record != nullptr ? record->dpi : 0;
}

// Manual choices ignore `detected`. Auto with 300 detected gives 300, and Auto with 0 detected
// gives kFallbackDpi, which is 203.
std::uint32_t send_dpi(DpiChoice choice, std::uint32_t detected) {
  switch (choice) {
  case DpiChoice::Manual203:
    return 203;
  case DpiChoice::Manual300:
    return 300;
  case DpiChoice::Auto:
    break;
  }
  return detected != 0 ? detected : kFallbackDpi;
}

// Without a record, both fields stay unset.
PreviewMedia preview_media(const dims::PrinterDims* record) {
  PreviewMedia media;
  if (record == nullptr)
    return media;
  // Dots beyond what a printer accepts are the renderer's to clamp.
  const auto dots = [](std::uint32_t value) -> std::optional<int> {
    if (value == 0)
      return std::nullopt;
    // Values are capped at 1,000,000 so the cast to int stays in range; 812 stays 812.
    return static_cast<int>(std::min<std::uint32_t>(value, 1'000'000));
  };
  media.print_width = dots(record->print_width);
  media.label_length = dots(record->label_length);
  return media;
}

// Manual choices show their value whether or not a printer is selected. Auto first checks for a
// selected printer, then for a known resolution.
std::string dpi_subtitle(DpiChoice choice, bool printer_selected, std::uint32_t detected) {
  switch (choice) {
  case DpiChoice::Manual203:
    return _("Manual: 203 dpi");
  case DpiChoice::Manual300:
    return _("Manual: 300 dpi");
  case DpiChoice::Auto:
    break;
  }
  if (!printer_selected)
    return _("Detected from the printer");
  if (detected == 0)
    return _("Auto-detect failed; pick a manual override below.");
  return i18n::tr("Auto-detected: {} dpi", detected);
}

// For example, if the previous uid is now at index 2, the result is 2. If that printer is gone, or
// there was no previous uid, the result is 0.
std::optional<std::size_t> selection_after_refresh(const std::vector<dbus::PrinterInfo>& printers,
                                                   const std::optional<std::string>& previous_uid) {
  if (printers.empty())
    return std::nullopt;
  if (previous_uid) {
    const auto same = std::find_if(printers.begin(), printers.end(), [&](const auto& printer) {
      return printer.uid == *previous_uid;
    });
    if (same != printers.end())
      return static_cast<std::size_t>(same - printers.begin());
  }
  return 0;
}

std::string demo_title(const demos::Demo& demo) {
  return text::readable_within(demo.title, kDemoTitleChars);
}

std::string demo_subtitle(const demos::Demo& demo) {
  // The two texts are joined by two spaces, a middle dot and two spaces, each bounded separately.
  return text::readable_within(demo.label_size, kDemoLabelSizeChars) + "  \u00b7  " +
         text::readable_within(demo.description, kDemoDescriptionChars);
}

// Returns nothing when every text's size is within its row bound. Otherwise it joins all three
// unshortened texts, one per line, and bounds the result to kDemoTooltipChars.
std::optional<std::string> demo_tooltip(const demos::Demo& demo) {
  const bool shortened = demo.title.size() > kDemoTitleChars ||
                         demo.label_size.size() > kDemoLabelSizeChars ||
                         demo.description.size() > kDemoDescriptionChars;
  if (!shortened)
    return std::nullopt;
  return text::readable_within(demo.title + "\n" + demo.label_size + "\n" + demo.description,
                               kDemoTooltipChars);
}

std::string sent_toast(std::string_view title, std::uint32_t dpi) {
  // TRANSLATORS: {0} is the label's title, {1} the resolution it was sent at.
  return i18n::tr("Sent \u201c{0}\u201d at {1} dpi", text::readable_within(title, kDemoTitleChars),
                  dpi);
}

// Zero gives an empty string. Otherwise ntr picks the singular or plural form by count: 1 gives "1
// more demo label is not shown".
std::string demos_left_out_text(std::size_t left_out) {
  if (left_out == 0)
    return {};
  // TRANSLATORS: below the demo labels, when the agent offered more than the
  // page lists; {} is how many more.
  return vexl::i18n::ntr("{} more demo label is not shown", "{} more demo labels are not shown",
                         left_out, left_out);
}

std::string load_failed_toast(const Error& error) {
  return i18n::tr("Could not load demo: {}", text::readable(error.short_text()));
}

// Lowercases first, then searches for either phrase: "EACCES: open failed" gives true.
bool is_permission_denied(std::string_view one_line) {
  const std::string text = ascii_lower(one_line);
  return text.find("permission denied") != std::string::npos ||
         text.find("eacces") != std::string::npos;
}

// A permission failure gets fixed advice instead of the error text.
std::string send_failed_toast(const Error& error) {
  const std::string line = error.one_line();
  if (is_permission_denied(line))
    return _("Send failed: permission denied. Click Refresh on the Printers tab.");
  return i18n::tr("Send failed: {}", text::readable(line));
}

} // namespace vexl::test_prints
