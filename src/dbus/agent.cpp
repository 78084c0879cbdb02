// SPDX-License-Identifier: GPL-3.0-or-later
#include "dbus/agent.hpp"

#include "base/logging.hpp"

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

GVariant* string_argument(std::string_view uid) {
  const std::string id(uid);
  return g_variant_new("(s)", id.c_str());
}

// One call whose reply of type `reply_type` is turned into a value by `decode`.
template <class Decode>
auto call_decoded(const AgentProxy& agent, const char* method, GVariant* arguments,
                  const char* reply_type, std::string context, std::chrono::milliseconds bound,
                  Decode decode) {
  return map_result(
      agent.call(method, arguments, G_VARIANT_TYPE(reply_type), std::move(context), bound),
      [&](const VariantPtr& reply) { return decode(reply.get()); });
}

// One call whose reply is not read.
Status call_unit(const AgentProxy& agent, const char* method, GVariant* arguments,
                 std::string context, std::chrono::milliseconds bound) {
  return map_result(agent.call(method, arguments, nullptr, std::move(context), bound),
                    [](const VariantPtr&) {});
}

// A per-printer call: the uid is the only argument and names the call.
template <class Decode>
auto call_for_printer(const AgentProxy& agent, const char* method, std::string_view uid,
                      const char* reply_type, std::chrono::milliseconds bound, Decode decode) {
  return call_decoded(agent, method, string_argument(uid), reply_type, with_uid(method, uid), bound,
                      std::move(decode));
}

std::string first_string(GVariant* reply) {
  return take_child_string(reply, 0);
}

// How often, and how patiently, the hang guard asks whether the agent
// answers again. The check never blocks the main loop.
constexpr std::chrono::milliseconds kRecheckBound{5000};
constexpr guint kRecheckPauseMs = 1000;

struct Recheck {
  Ref<GDBusConnection> connection;
  std::weak_ptr<AgentProxy::HangGuard> guard;
};

void send_recheck(Recheck* recheck);

void on_recheck_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Recheck> recheck(static_cast<Recheck*>(data));
  GError* raw_error = nullptr;
  Ref<GDBusMessage> reply = adopt_ref(g_dbus_connection_send_message_with_reply_finish(
      G_DBUS_CONNECTION(source), result, &raw_error));
  GErrorPtr error(raw_error);
  auto guard = recheck->guard.lock();
  if (!guard)
    return; // the proxy is gone
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, kRecheckPauseMs,
        [](gpointer data) -> gboolean {
          send_recheck(static_cast<Recheck*>(data));
          return G_SOURCE_REMOVE;
        },
        recheck.release(), nullptr);
    return;
  }
  // Any answer, even an error reply or "no such name", means calls no longer
  // hang: they go through, and fail quickly if they fail.
  guard->suspected = false;
  guard->checking = false;
  log::info(log::target::kDbus, "agent answering again");
}

void send_recheck(Recheck* recheck) {
  if (recheck->guard.expired()) {
    delete recheck;
    return;
  }
  Ref<GDBusMessage> request =
      adopt_ref(g_dbus_message_new_method_call(kBusName, kObjectPath, kInterface, "GetVersion"));
  g_dbus_connection_send_message_with_reply(
      recheck->connection.get(), request.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE,
      static_cast<int>(kRecheckBound.count()), nullptr, nullptr, on_recheck_reply, recheck);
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

AgentProxy::AgentProxy(Ref<GDBusConnection> connection, CallsFrom from)
    : connection_(std::move(connection)), from_(from) {}

void AgentProxy::suspect_hang() const {
  hang_->suspected = true;
  if (std::exchange(hang_->checking, true))
    return;
  log::warn(log::target::kDbus, "agent not answering: later calls fail at once until it answers");
  send_recheck(new Recheck{connection_, hang_});
}

Result<VariantPtr> AgentProxy::call(const char* method, GVariant* arguments,
                                    const GVariantType* reply_type, std::string context,
                                    std::chrono::milliseconds bound, OnTimeout on_timeout) const {
  // Floating arguments must be consumed on every path.
  if (arguments != nullptr)
    g_variant_ref_sink(arguments);
  VariantPtr owned_arguments(arguments);
  // Setting up the proxy makes no call: it only needs a usable connection.
  if (!connection_ || g_dbus_connection_is_closed(connection_.get()))
    return fail(Error("the session bus connection is closed").context(kProxyContext));
  // One wait per hang, not one per call: the window must not freeze again.
  if (from_ == CallsFrom::MainThread && hang_->suspected)
    return fail(Error(kNotAnswering).context(std::move(context)));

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
    if (from_ == CallsFrom::MainThread && on_timeout == OnTimeout::SuspectHang &&
        g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      suspect_hang();
    return fail(Error::from_gerror(error.get()).context(std::move(context)));
  }
  if (auto decoded = decode_reply(reply.get(), method, reply_type); !decoded)
    return fail(std::move(decoded.error()).context(std::move(context)));
  else
    return std::move(*decoded);
}

Result<std::string> AgentProxy::get_version() const {
  return call_decoded(*this, "GetVersion", nullptr, "(s)", "GetVersion", bound::kQuery,
                      first_string);
}

Result<AgentHealth> AgentProxy::get_agent_health() const {
  return call_decoded(*this, "GetAgentHealth", nullptr, "(bssbss)", "GetAgentHealth", bound::kQuery,
                      [](GVariant* r) {
                        gboolean http_bound = FALSE, https_bound = FALSE;
                        const char *http_address, *http_error, *https_address, *https_error;
                        g_variant_get(r, "(b&s&sb&s&s)", &http_bound, &http_address, &http_error,
                                      &https_bound, &https_address, &https_error);
                        return AgentHealth{{http_bound != FALSE, http_address, http_error},
                                           {https_bound != FALSE, https_address, https_error}};
                      });
}

Result<std::string> AgentProxy::get_autostart_state() const {
  return call_decoded(*this, "GetAutostartState", nullptr, "(s)", "GetAutostartState",
                      bound::kQuery, first_string);
}

Status AgentProxy::set_autostart(bool enable) const {
  return call_unit(*this, "SetAutostart", g_variant_new("(b)", enable), "SetAutostart",
                   bound::kQuery);
}

Status AgentProxy::request_restart() const {
  return call_unit(*this, "RequestRestart", nullptr, "RequestRestart", bound::kQuery);
}

Result<std::string> AgentProxy::get_zpl_log_path() const {
  return call_decoded(*this, "GetZplLogPath", nullptr, "(s)", "GetZplLogPath", bound::kQuery,
                      first_string);
}

Result<std::vector<OriginEntry>> AgentProxy::list_origins() const {
  return call_decoded(*this, "ListOrigins", nullptr, "(a(sst))", "ListOrigins", bound::kQuery,
                      [](GVariant* r) {
                        std::vector<OriginEntry> entries;
                        GVariantIter* iter = nullptr;
                        g_variant_get(r, "(a(sst))", &iter);
                        const char *origin, *source;
                        guint64 approved_at = 0;
                        while (g_variant_iter_next(iter, "(&s&st)", &origin, &source, &approved_at))
                          entries.push_back({origin, source, approved_at});
                        g_variant_iter_free(iter);
                        return entries;
                      });
}

Status AgentProxy::approve(std::string_view origin) const {
  return call_unit(*this, "Approve", string_argument(origin), fmt::format("Approve({})", origin),
                   bound::kQuery);
}

Status AgentProxy::revoke(std::string_view origin) const {
  return call_unit(*this, "Revoke", string_argument(origin), fmt::format("Revoke({})", origin),
                   bound::kQuery);
}

Result<std::vector<PrinterInfo>> AgentProxy::list_printers() const {
  return call_decoded(
      *this, "ListPrinters", nullptr, "(a(ssss))", "ListPrinters", bound::kQuery, [](GVariant* r) {
        std::vector<PrinterInfo> printers;
        GVariantIter* iter = nullptr;
        g_variant_get(r, "(a(ssss))", &iter);
        const char *uid, *name, *detail, *serial;
        while (g_variant_iter_next(iter, "(&s&s&s&s)", &uid, &name, &detail, &serial))
          printers.push_back({uid, name, detail, serial});
        g_variant_iter_free(iter);
        return printers;
      });
}

Result<std::uint16_t> AgentProxy::get_printer_dpi(std::string_view uid) const {
  return call_for_printer(*this, "GetPrinterDpi", uid, "(q)", bound::kPrinterWork, [](GVariant* r) {
    guint16 dpi = 0;
    g_variant_get(r, "(q)", &dpi);
    return static_cast<std::uint16_t>(dpi);
  });
}

Result<PrinterDimensions> AgentProxy::get_printer_dimensions(std::string_view uid) const {
  return call_for_printer(
      *this, "GetPrinterDimensions", uid, "(uuu)", bound::kPrinterWork, [](GVariant* r) {
        PrinterDimensions d;
        g_variant_get(r, "(uuu)", &d.printhead_width, &d.print_width, &d.label_length);
        return d;
      });
}

Result<MediaSize> AgentProxy::get_media_size(std::string_view uid) const {
  return call_for_printer(*this, "GetMediaSize", uid, "(uu)", bound::kPrinterWork, [](GVariant* r) {
    MediaSize m;
    g_variant_get(r, "(uu)", &m.print_width, &m.label_length);
    return m;
  });
}

Result<PrinterStatus> AgentProxy::get_printer_status(std::string_view uid) const {
  return call_for_printer(
      *this, "GetPrinterStatus", uid, "(basas)", bound::kPrinterWork, [](GVariant* r) {
        PrinterStatus status;
        status.ready = g_variant_get_boolean(VariantPtr(g_variant_get_child_value(r, 0)).get());
        status.errors = strings_of(VariantPtr(g_variant_get_child_value(r, 1)).get());
        status.warnings = strings_of(VariantPtr(g_variant_get_child_value(r, 2)).get());
        return status;
      });
}

Status AgentProxy::calibrate(std::string_view uid) const {
  return call_unit(*this, "Calibrate", string_argument(uid), with_uid("Calibrate", uid),
                   bound::kPrinterWork);
}

Result<std::string> AgentProxy::get_diagnostics(std::string_view uid) const {
  return call_for_printer(*this, "GetDiagnostics", uid, "(s)", bound::kPrinterWork, first_string);
}

Result<PrintOffset> AgentProxy::get_print_offset(std::string_view uid) const {
  return call_for_printer(*this, "GetPrintOffset", uid, "(ii)", bound::kPrinterWork,
                          [](GVariant* r) {
                            PrintOffset o;
                            g_variant_get(r, "(ii)", &o.horizontal, &o.vertical);
                            return o;
                          });
}

Status AgentProxy::set_print_offset(std::string_view uid, std::int32_t horizontal,
                                    std::int32_t vertical) const {
  const std::string id(uid);
  return call_unit(
      *this, "SetPrintOffset", g_variant_new("(sii)", id.c_str(), horizontal, vertical),
      fmt::format("SetPrintOffset({}, {}, {})", uid, horizontal, vertical), bound::kPrinterWork);
}

Result<PrintQuality> AgentProxy::get_print_quality(std::string_view uid) const {
  return call_for_printer(*this, "GetPrintQuality", uid, "(yy)", bound::kPrinterWork,
                          [](GVariant* r) {
                            PrintQuality q;
                            g_variant_get(r, "(yy)", &q.speed, &q.darkness);
                            return q;
                          });
}

Status AgentProxy::set_print_quality(std::string_view uid, std::uint8_t speed,
                                     std::uint8_t darkness) const {
  const std::string id(uid);
  return call_unit(*this, "SetPrintQuality", g_variant_new("(syy)", id.c_str(), speed, darkness),
                   fmt::format("SetPrintQuality({}, speed={}, dark={})", uid, speed, darkness),
                   bound::kPrinterWork);
}

Status AgentProxy::print_zpl(std::string_view uid, std::string_view zpl) const {
  const std::string id(uid);
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, zpl.data(), zpl.size(), 1);
  return call_unit(*this, "PrintZpl", g_variant_new("(s@ay)", id.c_str(), bytes),
                   fmt::format("PrintZpl({}, {} bytes)", uid, zpl.size()), bound::kPrinterWork);
}

Result<std::vector<DiscoveredPrinter>>
AgentProxy::scan_network_printers(const std::vector<std::string>& extra) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& address : extra)
    g_variant_builder_add(&builder, "s", address.c_str());
  return call_decoded(*this, "ScanNetworkPrinters", g_variant_new("(as)", &builder), "(a(ssqsss))",
                      fmt::format("ScanNetworkPrinters(extra={})", bracket_list(extra)),
                      bound::kUnbounded, [](GVariant* r) {
                        std::vector<DiscoveredPrinter> found;
                        GVariantIter* iter = nullptr;
                        g_variant_get(r, "(a(ssqsss))", &iter);
                        const char *name, *host, *model, *firmware, *kind;
                        guint16 port = 0;
                        while (g_variant_iter_next(iter, "(&s&sq&s&s&s)", &name, &host, &port,
                                                   &model, &firmware, &kind))
                          found.push_back({name, host, port, model, firmware, kind});
                        g_variant_iter_free(iter);
                        return found;
                      });
}

Result<std::string> AgentProxy::add_network_printer(std::string_view name, std::string_view host,
                                                    std::uint16_t port) const {
  const std::string n(name), h(host);
  return call_decoded(*this, "AddNetworkPrinter",
                      g_variant_new("(ssq)", n.c_str(), h.c_str(), port), "(s)",
                      fmt::format("AddNetworkPrinter({}, {}, {})", name, host, port),
                      bound::kPrinterWork, first_string);
}

Status AgentProxy::remove_network_printer(std::string_view uid) const {
  return call_unit(*this, "RemoveNetworkPrinter", string_argument(uid),
                   with_uid("RemoveNetworkPrinter", uid), bound::kQuery);
}

} // namespace vexl::dbus
