// SPDX-License-Identifier: GPL-3.0-or-later
#include "dims/dims.hpp"

#include "base/display_text.hpp"

#include "printers/logic.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>
#include <utility>

namespace vexl::dims {
namespace {

// Inches are reckoned at this resolution when the printer reports none.
constexpr std::uint32_t kFallbackDpi = 203;
// A print width this much narrower than the head is worth a warning;
// anything closer is the usual margin.
constexpr std::uint64_t kPrintWidthSlack = 50;

void query_resolution(const dbus::AgentProxy& agent, std::string_view uid, PrinterDims& dims) {
  if (auto dpi = agent.get_printer_dpi(uid))
    dims.dpi = *dpi;
  else
    log::warn(log::target::kDims, "get_printer_dpi({}): {}", uid, dpi.error().one_line());
}

// When the agent cannot give the dimensions, the media size still gives the
// print width and label length, though not the printhead width.
void query_size(const dbus::AgentProxy& agent, std::string_view uid, PrinterDims& dims) {
  auto size = agent.get_printer_dimensions(uid);
  if (size) {
    dims.head_width = size->printhead_width;
    dims.print_width = size->print_width;
    dims.label_length = size->label_length;
    return;
  }
  log::warn(log::target::kDims, "get_printer_dimensions({}): {} — falling back", uid,
            size.error().one_line());
  if (auto media = agent.get_media_size(uid)) {
    dims.print_width = media->print_width;
    dims.label_length = media->label_length;
  }
}

void query_status(const dbus::AgentProxy& agent, std::string_view uid, PrinterDims& dims) {
  auto status = agent.get_printer_status(uid);
  if (!status) {
    log::warn(log::target::kDims, "get_printer_status({}): {}", uid, status.error().one_line());
    return;
  }
  dims.ready = status->ready;
  dims.errors = std::move(status->errors);
  dims.warnings = std::move(status->warnings);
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
      return Width{head, fmt::format(" \u26a0 Print width capped at {}\" (^PW{})",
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
    return fmt::format(
        "Label length: {}\"  \u00b7  Printhead: {}\" wide  ({} \u00d7 {} dots @ {} dpi){}",
        inches(length, dpi), inches(width->dots, dpi), length, width->dots, dpi, width->warning);
  if (width)
    return fmt::format("Printhead: {}\" wide  ({} dots @ {} dpi)  \u00b7 length not calibrated{}",
                       inches(width->dots, dpi), width->dots, dpi, width->warning);
  if (length != 0)
    return fmt::format("Label length: {}\"  ({} dots @ {} dpi)", inches(length, dpi), length, dpi);
  return std::nullopt;
}

std::string status_line(const PrinterDims& dims) {
  std::vector<std::string> parts;
  if (!dims.errors.empty())
    parts.push_back(fmt::format("Error: {}", fmt::join(dims.errors, ", ")));
  if (!dims.warnings.empty())
    parts.push_back(fmt::format("Warning: {}", fmt::join(dims.warnings, ", ")));
  return fmt::format("{}", fmt::join(parts, " \u00b7 "));
}

void run_worker(const std::vector<std::string>& uids, std::uint64_t generation,
                Sender<DimsResult>& sender, WorkerLog worker_log, const ConnectFn& connect) {
  auto connection = connect();
  if (!connection) {
    log::warn(worker_log.target, "{}: connect: {}", worker_log.name, connection.error().one_line());
    return;
  }
  {
    const dbus::AgentProxy agent(*connection);
    for (const std::string& uid : uids)
      if (!sender.send({generation, uid, query_dims(agent, uid)}))
        break;
  }
  // The connection is the worker's alone: close it rather than leave that to
  // whenever its last reference goes.
  g_dbus_connection_close_sync(connection->get(), nullptr, nullptr);
}

} // namespace

PrinterDims query_dims(const dbus::AgentProxy& agent, std::string_view uid) {
  PrinterDims dims;
  query_resolution(agent, uid, dims);
  query_size(agent, uid, dims);
  query_status(agent, uid, dims);
  return dims;
}

std::string summary_line(const dbus::PrinterInfo& printer) {
  return printers::identity_line(printer);
}

std::string summary_line(const dbus::PrinterInfo& printer, const PrinterDims& dims) {
  std::string text = printers::identity_line(printer);
  if (auto dimensions = dimension_line(dims))
    text += "\n" + *dimensions;
  if (const std::string status = status_line(dims); !status.empty())
    text += "\n" + status;
  return text;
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

void start_dims_worker(std::vector<std::string> uids, std::uint64_t generation,
                       Sender<DimsResult> sender, WorkerLog worker_log, ConnectFn connect) {
  try {
    std::thread([uids = std::move(uids), generation, sender = std::move(sender), worker_log,
                 connect = std::move(connect)]() mutable {
      run_worker(uids, generation, sender, worker_log, connect);
    }).detach();
  } catch (const std::system_error& error) {
    // The sender went down with the lambda: the channel is already closed.
    log::warn(worker_log.target, "{}: start: {}", worker_log.name, error.what());
  }
}

dbus::PrinterInfo shown(const dbus::PrinterInfo& printer) {
  return {text::readable(printer.uid), text::readable(printer.name), text::readable(printer.detail),
          text::readable(printer.serial)};
}

PrinterDims shown(PrinterDims dims) {
  for (auto* texts : {&dims.errors, &dims.warnings})
    for (std::string& text : *texts)
      text = text::readable(text);
  return dims;
}

} // namespace vexl::dims
