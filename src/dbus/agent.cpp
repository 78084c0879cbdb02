// SPDX-License-Identifier: GPL-3.0-or-later
#include "dbus/agent.hpp"

#include <fmt/format.h>

namespace vexl::dbus {
namespace {

int to_timeout_msec(std::chrono::milliseconds bound) {
  return bound == bound::kUnbounded ? G_MAXINT : static_cast<int>(bound.count());
}

std::string take_child_string(GVariant* tuple, gsize index) {
  VariantPtr child(g_variant_get_child_value(tuple, index));
  return g_variant_get_string(child.get(), nullptr);
}

std::vector<std::string> strings_of(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const char* item = nullptr;
  while (g_variant_iter_next(&iter, "&s", &item))
    out.emplace_back(item);
  return out;
}

std::string with_uid(const char* method, std::string_view uid) {
  return fmt::format("{}({})", method, uid);
}

// The reply body, or the error it carries. An error reply reads
// "Name: message", with "no details" when it carries no message.
Result<VariantPtr> decode_reply(GDBusMessage* reply, const char* method,
                                const GVariantType* reply_type) {
  GVariant* body = g_dbus_message_get_body(reply);
  if (g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_ERROR) {
    const char* name = g_dbus_message_get_error_name(reply);
    std::string message;
    if (body != nullptr && g_variant_n_children(body) > 0) {
      VariantPtr first(g_variant_get_child_value(body, 0));
      if (g_variant_is_of_type(first.get(), G_VARIANT_TYPE_STRING))
        message = g_variant_get_string(first.get(), nullptr);
    }
    return fail(fmt::format("{}: {}", name != nullptr ? name : "unknown error",
                            message.empty() ? "no details" : message));
  }
  VariantPtr owned(body != nullptr ? g_variant_ref(body)
                                   : g_variant_ref_sink(g_variant_new_tuple(nullptr, 0)));
  if (reply_type != nullptr && !g_variant_is_of_type(owned.get(), reply_type)) {
    GCharPtr expected(g_variant_type_dup_string(reply_type));
    return fail(fmt::format("Method “{}” returned type “{}”, but expected “{}”", method,
                            g_variant_get_type_string(owned.get()), expected.get()));
  }
  return owned;
}

} // namespace

std::string bracket_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      out += ", ";
    out += '"';
    for (unsigned char c : items[i]) {
      switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
      }
    }
    out += '"';
  }
  return out + "]";
}

Result<VariantPtr> AgentProxy::call(const char* method, GVariant* arguments,
                                    const GVariantType* reply_type, std::string context,
                                    std::chrono::milliseconds bound) const {
  // Floating arguments must be consumed on every path.
  if (arguments != nullptr)
    g_variant_ref_sink(arguments);
  VariantPtr owned_arguments(arguments);
  // Setting up the proxy makes no call: it only needs a usable connection.
  if (!connection_ || g_dbus_connection_is_closed(connection_.get()))
    return fail(Error("the session bus connection is closed").context(kProxyContext));

  Ref<GDBusMessage> request =
      adopt_ref(g_dbus_message_new_method_call(kBusName, kObjectPath, kInterface, method));
  if (owned_arguments)
    g_dbus_message_set_body(request.get(), owned_arguments.get());
  GError* raw_error = nullptr;
  Ref<GDBusMessage> reply = adopt_ref(g_dbus_connection_send_message_with_reply_sync(
      connection_.get(), request.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, to_timeout_msec(bound),
      nullptr, nullptr, &raw_error));
  if (!reply) {
    GErrorPtr error(raw_error);
    return fail(Error::from_gerror(error.get()).context(std::move(context)));
  }
  if (auto decoded = decode_reply(reply.get(), method, reply_type); !decoded)
    return fail(std::move(decoded.error()).context(std::move(context)));
  else
    return std::move(*decoded);
}

Result<std::string> AgentProxy::get_version() const {
  return map_result(call("GetVersion", nullptr, G_VARIANT_TYPE("(s)"), "GetVersion", bound::kQuery),
                    [](const VariantPtr& r) { return take_child_string(r.get(), 0); });
}

Result<AgentHealth> AgentProxy::get_agent_health() const {
  return map_result(
      call("GetAgentHealth", nullptr, G_VARIANT_TYPE("(bssbss)"), "GetAgentHealth", bound::kQuery),
      [](const VariantPtr& r) {
        gboolean http_bound = FALSE, https_bound = FALSE;
        const char *http_address, *http_error, *https_address, *https_error;
        g_variant_get(r.get(), "(b&s&sb&s&s)", &http_bound, &http_address, &http_error,
                      &https_bound, &https_address, &https_error);
        return AgentHealth{{http_bound != FALSE, http_address, http_error},
                           {https_bound != FALSE, https_address, https_error}};
      });
}

Result<std::string> AgentProxy::get_autostart_state() const {
  return map_result(
      call("GetAutostartState", nullptr, G_VARIANT_TYPE("(s)"), "GetAutostartState", bound::kQuery),
      [](const VariantPtr& r) { return take_child_string(r.get(), 0); });
}

Status AgentProxy::set_autostart(bool enable) const {
  return map_result(
      call("SetAutostart", g_variant_new("(b)", enable), nullptr, "SetAutostart", bound::kQuery),
      [](const VariantPtr&) {});
}

Status AgentProxy::request_restart() const {
  return map_result(call("RequestRestart", nullptr, nullptr, "RequestRestart", bound::kQuery),
                    [](const VariantPtr&) {});
}

Result<std::string> AgentProxy::get_zpl_log_path() const {
  return map_result(
      call("GetZplLogPath", nullptr, G_VARIANT_TYPE("(s)"), "GetZplLogPath", bound::kQuery),
      [](const VariantPtr& r) { return take_child_string(r.get(), 0); });
}

Result<std::vector<OriginEntry>> AgentProxy::list_origins() const {
  return map_result(
      call("ListOrigins", nullptr, G_VARIANT_TYPE("(a(sst))"), "ListOrigins", bound::kQuery),
      [](const VariantPtr& r) {
        std::vector<OriginEntry> entries;
        GVariantIter* iter = nullptr;
        g_variant_get(r.get(), "(a(sst))", &iter);
        const char *origin, *source;
        guint64 approved_at = 0;
        while (g_variant_iter_next(iter, "(&s&st)", &origin, &source, &approved_at))
          entries.push_back({origin, source, approved_at});
        g_variant_iter_free(iter);
        return entries;
      });
}

Status AgentProxy::approve(std::string_view origin) const {
  const std::string text(origin);
  return map_result(call("Approve", g_variant_new("(s)", text.c_str()), nullptr,
                         fmt::format("Approve({})", origin), bound::kQuery),
                    [](const VariantPtr&) {});
}

Status AgentProxy::revoke(std::string_view origin) const {
  const std::string text(origin);
  return map_result(call("Revoke", g_variant_new("(s)", text.c_str()), nullptr,
                         fmt::format("Revoke({})", origin), bound::kQuery),
                    [](const VariantPtr&) {});
}

Result<std::vector<PrinterInfo>> AgentProxy::list_printers() const {
  return map_result(
      call("ListPrinters", nullptr, G_VARIANT_TYPE("(a(ssss))"), "ListPrinters", bound::kQuery),
      [](const VariantPtr& r) {
        std::vector<PrinterInfo> printers;
        GVariantIter* iter = nullptr;
        g_variant_get(r.get(), "(a(ssss))", &iter);
        const char *uid, *name, *detail, *serial;
        while (g_variant_iter_next(iter, "(&s&s&s&s)", &uid, &name, &detail, &serial))
          printers.push_back({uid, name, detail, serial});
        g_variant_iter_free(iter);
        return printers;
      });
}

Result<std::uint16_t> AgentProxy::get_printer_dpi(std::string_view uid) const {
  const std::string id(uid);
  return map_result(call("GetPrinterDpi", g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(q)"),
                         with_uid("GetPrinterDpi", uid), bound::kPrinterWork),
                    [](const VariantPtr& r) {
                      guint16 dpi = 0;
                      g_variant_get(r.get(), "(q)", &dpi);
                      return static_cast<std::uint16_t>(dpi);
                    });
}

Result<PrinterDimensions> AgentProxy::get_printer_dimensions(std::string_view uid) const {
  const std::string id(uid);
  return map_result(
      call("GetPrinterDimensions", g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(uuu)"),
           with_uid("GetPrinterDimensions", uid), bound::kPrinterWork),
      [](const VariantPtr& r) {
        PrinterDimensions d;
        g_variant_get(r.get(), "(uuu)", &d.printhead_width, &d.print_width, &d.label_length);
        return d;
      });
}

Result<MediaSize> AgentProxy::get_media_size(std::string_view uid) const {
  const std::string id(uid);
  return map_result(call("GetMediaSize", g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(uu)"),
                         with_uid("GetMediaSize", uid), bound::kPrinterWork),
                    [](const VariantPtr& r) {
                      MediaSize m;
                      g_variant_get(r.get(), "(uu)", &m.print_width, &m.label_length);
                      return m;
                    });
}

Result<PrinterStatus> AgentProxy::get_printer_status(std::string_view uid) const {
  const std::string id(uid);
  return map_result(
      call("GetPrinterStatus", g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(basas)"),
           with_uid("GetPrinterStatus", uid), bound::kPrinterWork),
      [](const VariantPtr& r) {
        PrinterStatus status;
        status.ready =
            g_variant_get_boolean(VariantPtr(g_variant_get_child_value(r.get(), 0)).get());
        status.errors = strings_of(VariantPtr(g_variant_get_child_value(r.get(), 1)).get());
        status.warnings = strings_of(VariantPtr(g_variant_get_child_value(r.get(), 2)).get());
        return status;
      });
}

Status AgentProxy::calibrate(std::string_view uid) const {
  const std::string id(uid);
  return map_result(call("Calibrate", g_variant_new("(s)", id.c_str()), nullptr,
                         with_uid("Calibrate", uid), bound::kPrinterWork),
                    [](const VariantPtr&) {});
}

Result<std::string> AgentProxy::get_diagnostics(std::string_view uid) const {
  const std::string id(uid);
  return map_result(call("GetDiagnostics", g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(s)"),
                         with_uid("GetDiagnostics", uid), bound::kPrinterWork),
                    [](const VariantPtr& r) { return take_child_string(r.get(), 0); });
}

Result<PrintOffset> AgentProxy::get_print_offset(std::string_view uid) const {
  const std::string id(uid);
  return map_result(call("GetPrintOffset", g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(ii)"),
                         with_uid("GetPrintOffset", uid), bound::kPrinterWork),
                    [](const VariantPtr& r) {
                      PrintOffset o;
                      g_variant_get(r.get(), "(ii)", &o.horizontal, &o.vertical);
                      return o;
                    });
}

Status AgentProxy::set_print_offset(std::string_view uid, std::int32_t horizontal,
                                    std::int32_t vertical) const {
  const std::string id(uid);
  return map_result(call("SetPrintOffset", g_variant_new("(sii)", id.c_str(), horizontal, vertical),
                         nullptr,
                         fmt::format("SetPrintOffset({}, {}, {})", uid, horizontal, vertical),
                         bound::kPrinterWork),
                    [](const VariantPtr&) {});
}

Result<PrintQuality> AgentProxy::get_print_quality(std::string_view uid) const {
  const std::string id(uid);
  return map_result(call("GetPrintQuality", g_variant_new("(s)", id.c_str()),
                         G_VARIANT_TYPE("(yy)"), with_uid("GetPrintQuality", uid),
                         bound::kPrinterWork),
                    [](const VariantPtr& r) {
                      PrintQuality q;
                      g_variant_get(r.get(), "(yy)", &q.speed, &q.darkness);
                      return q;
                    });
}

Status AgentProxy::set_print_quality(std::string_view uid, std::uint8_t speed,
                                     std::uint8_t darkness) const {
  const std::string id(uid);
  return map_result(
      call("SetPrintQuality", g_variant_new("(syy)", id.c_str(), speed, darkness), nullptr,
           fmt::format("SetPrintQuality({}, speed={}, dark={})", uid, speed, darkness),
           bound::kPrinterWork),
      [](const VariantPtr&) {});
}

Status AgentProxy::print_zpl(std::string_view uid, std::string_view zpl) const {
  const std::string id(uid);
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, zpl.data(), zpl.size(), 1);
  return map_result(call("PrintZpl", g_variant_new("(s@ay)", id.c_str(), bytes), nullptr,
                         fmt::format("PrintZpl({}, {} bytes)", uid, zpl.size()),
                         bound::kPrinterWork),
                    [](const VariantPtr&) {});
}

Result<std::vector<DiscoveredPrinter>>
AgentProxy::scan_network_printers(const std::vector<std::string>& extra) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& address : extra)
    g_variant_builder_add(&builder, "s", address.c_str());
  return map_result(
      call("ScanNetworkPrinters", g_variant_new("(as)", &builder), G_VARIANT_TYPE("(a(ssqsss))"),
           fmt::format("ScanNetworkPrinters(extra={})", bracket_list(extra)), bound::kUnbounded),
      [](const VariantPtr& r) {
        std::vector<DiscoveredPrinter> found;
        GVariantIter* iter = nullptr;
        g_variant_get(r.get(), "(a(ssqsss))", &iter);
        const char *name, *host, *model, *firmware, *kind;
        guint16 port = 0;
        while (g_variant_iter_next(iter, "(&s&sq&s&s&s)", &name, &host, &port, &model, &firmware,
                                   &kind))
          found.push_back({name, host, port, model, firmware, kind});
        g_variant_iter_free(iter);
        return found;
      });
}

Result<std::string> AgentProxy::add_network_printer(std::string_view name, std::string_view host,
                                                    std::uint16_t port) const {
  const std::string n(name), h(host);
  return map_result(call("AddNetworkPrinter", g_variant_new("(ssq)", n.c_str(), h.c_str(), port),
                         G_VARIANT_TYPE("(s)"),
                         fmt::format("AddNetworkPrinter({}, {}, {})", name, host, port),
                         bound::kPrinterWork),
                    [](const VariantPtr& r) { return take_child_string(r.get(), 0); });
}

Status AgentProxy::remove_network_printer(std::string_view uid) const {
  const std::string id(uid);
  return map_result(call("RemoveNetworkPrinter", g_variant_new("(s)", id.c_str()), nullptr,
                         with_uid("RemoveNetworkPrinter", uid), bound::kQuery),
                    [](const VariantPtr&) {});
}

} // namespace vexl::dbus
