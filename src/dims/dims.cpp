// SPDX-License-Identifier: GPL-3.0-or-later
#include "dims/dims.hpp"

#include "base/display_text.hpp"
#include "base/gobj.hpp"
#include "base/i18n.hpp"
#include "base/logging.hpp"

#include "printers/logic.hpp"

#include <fmt/format.h>

#include <memory>
#include <utility>

namespace vexl::dims {
namespace {

// Inches are reckoned at this resolution when the printer reports none.
constexpr std::uint32_t kFallbackDpi = 203;
// A print width this much narrower than the head is worth a warning;
// anything closer is the usual margin.
constexpr std::uint64_t kPrintWidthSlack = 50;

// One printer's record while its calls run; each answer hands it on to the
// next call.
struct Query {
  dbus::AgentProxy agent; // a handle on the same connection, whoever goes first
  std::string uid;
  Ref<GCancellable> cancellable;
  std::function<void(PrinterDims)> done;
  PrinterDims dims;
};
using QueryPtr = std::shared_ptr<Query>;

void query_status(const QueryPtr& query) {
  query->agent.get_printer_status(query->uid, query->cancellable.get(),
                                  [query](Result<dbus::PrinterStatus> status) {
                                    if (status) {
                                      query->dims.ready = status->ready;
                                      query->dims.errors = std::move(status->errors);
                                      query->dims.warnings = std::move(status->warnings);
                                    } else {
                                      log::warn(log::target::kDims, "get_printer_status({}): {}",
                                                query->uid, status.error().one_line());
                                    }
                                    query->done(std::move(query->dims));
                                  });
}

void query_media_size(const QueryPtr& query) {
  query->agent.get_media_size(query->uid, query->cancellable.get(),
                              [query](Result<dbus::MediaSize> media) {
                                if (media) {
                                  query->dims.print_width = media->print_width;
                                  query->dims.label_length = media->label_length;
                                }
                                query_status(query);
                              });
}

// When the agent cannot give the dimensions, the media size still gives the
// print width and label length, though not the printhead width.
void query_size(const QueryPtr& query) {
  query->agent.get_printer_dimensions(
      query->uid, query->cancellable.get(), [query](Result<dbus::PrinterDimensions> size) {
        if (!size) {
          log::warn(log::target::kDims, "get_printer_dimensions({}): {} — falling back", query->uid,
                    size.error().one_line());
          query_media_size(query);
          return;
        }
        query->dims.head_width = size->printhead_width;
        query->dims.print_width = size->print_width;
        query->dims.label_length = size->label_length;
        query_status(query);
      });
}

void query_resolution(const QueryPtr& query) {
  query->agent.get_printer_dpi(query->uid, query->cancellable.get(),
                               [query](Result<std::uint16_t> dpi) {
                                 if (dpi)
                                   query->dims.dpi = *dpi;
                                 else
                                   log::warn(log::target::kDims, "get_printer_dpi({}): {}",
                                             query->uid, dpi.error().one_line());
                                 query_size(query);
                               });
}

// Single precision, two decimals, an exact tie going to the even digit.
std::string inches(std::uint32_t dots, std::uint32_t dpi) {
  return fmt::format("{:.2f}", static_cast<float>(dots) / static_cast<float>(dpi));
}

struct Width {
  std::uint32_t dots;
  std::string warning; // empty or " ⚠ Print width capped at …"
};

std::optional<Width> width_of(const PrinterDims& dims, std::uint32_t dpi) {
  const std::uint32_t head = dims.head_width;
  const std::uint32_t print = dims.print_width;
  if (head != 0) {
    if (print != 0 && print + kPrintWidthSlack < head)
      // TRANSLATORS: {0} is a width in inches ("3.15"), {1} in dots.
      return Width{head, " \u26a0 " + i18n::tr("Print width capped at {0}\" (^PW{1})",
                                               inches(print, dpi), print)};
    return Width{head, {}};
  }
  if (print != 0)
    return Width{print, {}};
  return std::nullopt;
}

std::optional<std::string> dimension_line(const PrinterDims& dims) {
  const std::uint32_t dpi = dims.dpi != 0 ? dims.dpi : kFallbackDpi;
  const std::uint32_t length = dims.label_length;
  const std::optional<Width> width = width_of(dims, dpi);
  if (width && length != 0)
    // TRANSLATORS: {0} and {1} are inches ("6.00"), {2} and {3} dots, {4}
    // the resolution; {5} is empty or a warning that starts with a space.
    return i18n::tr(
        "Label length: {0}\"  \u00b7  Printhead: {1}\" wide  ({2} \u00d7 {3} dots @ {4} dpi){5}",
        inches(length, dpi), inches(width->dots, dpi), length, width->dots, dpi, width->warning);
  if (width)
    // TRANSLATORS: {0} is inches, {1} dots, {2} the resolution; {3} is
    // empty or a warning that starts with a space.
    return i18n::tr("Printhead: {0}\" wide  ({1} dots @ {2} dpi)  \u00b7 length not calibrated{3}",
                    inches(width->dots, dpi), width->dots, dpi, width->warning);
  if (length != 0)
    // TRANSLATORS: {0} is inches, {1} dots, {2} the resolution.
    return i18n::tr("Label length: {0}\"  ({1} dots @ {2} dpi)", inches(length, dpi), length, dpi);
  return std::nullopt;
}

std::string status_line(const PrinterDims& dims) {
  std::vector<std::string> parts;
  if (!dims.errors.empty())
    parts.push_back(i18n::tr("Error: {}", fmt::format("{}", fmt::join(dims.errors, ", "))));
  if (!dims.warnings.empty())
    parts.push_back(i18n::tr("Warning: {}", fmt::format("{}", fmt::join(dims.warnings, ", "))));
  return fmt::format("{}", fmt::join(parts, " \u00b7 "));
}

} // namespace

void query_dims(const dbus::AgentProxy& agent, std::string_view uid, GCancellable* cancellable,
                std::function<void(PrinterDims)> done) {
  query_resolution(std::make_shared<Query>(
      Query{agent, std::string(uid), share_ref(cancellable), std::move(done), {}}));
}

std::string summary_line(const dbus::PrinterInfo& printer) {
  return printers::identity_line(printer);
}

std::string summary_line(const dbus::PrinterInfo& printer, const PrinterDims& dims,
                         std::size_t max_status_chars) {
  std::string text = printers::identity_line(printer);
  if (auto dimensions = dimension_line(dims))
    text += "\n" + *dimensions;
  if (const std::string status = status_line(dims); !status.empty())
    text += "\n" + text::shorten_middle(status, max_status_chars);
  return text;
}

std::string row_tooltip(const dbus::PrinterInfo& printer, const PrinterDims* dims) {
  const dbus::PrinterInfo info = shown(printer, kRowTooltipChars);
  const std::string summary =
      dims != nullptr ? summary_line(info, shown(*dims, kRowTooltipChars), kRowTooltipChars)
                      : summary_line(info);
  return text::shorten_middle(info.name + "\n" + summary, kRowTooltipChars);
}

StatusVerdict status_verdict(const PrinterDims& dims) {
  if (dims.ready == false)
    return StatusVerdict::Error;
  if (!dims.warnings.empty())
    return StatusVerdict::Warning;
  return StatusVerdict::None;
}

std::optional<StatusIconView> status_icon_view(StatusVerdict verdict) {
  switch (verdict) {
  case StatusVerdict::Error:
    return StatusIconView{"dialog-error-symbolic", "error"};
  case StatusVerdict::Warning:
    return StatusIconView{"dialog-warning-symbolic", "warning"};
  case StatusVerdict::None:
    break;
  }
  return std::nullopt;
}

dbus::PrinterInfo shown(const dbus::PrinterInfo& printer, std::size_t max_chars) {
  return {text::readable_within(printer.uid, max_chars),
          text::readable_within(printer.name, max_chars),
          text::readable_within(printer.detail, max_chars),
          text::readable_within(printer.serial, max_chars)};
}

PrinterDims shown(PrinterDims dims, std::size_t max_chars) {
  for (auto* texts : {&dims.errors, &dims.warnings})
    for (std::string& text : *texts)
      text = text::readable_within(text, max_chars);
  return dims;
}

} // namespace vexl::dims
