// SPDX-License-Identifier: GPL-3.0-or-later
#include "dbus/agent.hpp"

#include "base/display_text.hpp"
#include "base/logging.hpp"
#include "base/memory.hpp"
#include "base/worker.hpp"

#include <fmt/format.h>

namespace vexl::dbus {
namespace {

// Maps the call's bound to the millisecond timeout GDBus takes: kUnbounded becomes G_MAXINT, which
// GDBus reads as no timeout at all, and any other bound is its count, so 25,000 ms stays 25000.
int to_timeout_msec(std::chrono::milliseconds bound) {
  return bound == bound::kUnbounded ? G_MAXINT : static_cast<int>(bound.count());
}

// The child at `index` must be a string; its text is copied into the returned string before the
// child reference is dropped, because the pointer from g_variant_get_string lives only as long as
// the child.
std::string take_child_string(GVariant* tuple, gsize index) {
  VariantPtr child(g_variant_get_child_value(tuple, index));
  return g_variant_get_string(child.get(), nullptr);
}

// A text the agent sends only to be shown (a printer's name, detail or
// serial, a status text, a scan result's model): no place shows more than a
// few thousand characters of one, so only the two ends that any of them can
// show are kept. A reply of megabytes would otherwise be copied with every
// record that holds it, on the main thread. Identifiers (a uid, an origin, a
// host) are never cut: they go back to the agent as they came.
std::string shown_text(const char* text) {
  return text::shorten_middle(text, text::kKeptChars);
}

// "&s" borrows each element's text from `array` without copying; shown_text then makes the one
// shortened copy that the vector keeps, so `array` must outlive only this loop.
std::vector<std::string> shown_texts_of(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const char* item = nullptr;
  while (g_variant_iter_next(&iter, "&s", &item))
    out.push_back(shown_text(item));
  return out;
}

// Builds the error context of a per-printer call, so GetPrinterDpi with uid "p1" reads
// "GetPrinterDpi(p1)".
std::string with_uid(const char* method, std::string_view uid) {
  return fmt::format("{}({})", method, uid);
}

// The uid is copied into a std::string first because a string_view need not end in a NUL, which
// "(s)" requires. The result is floating; AgentProxy::call sinks it.
GVariant* string_argument(std::string_view uid) {
  const std::string id(uid);
  return g_variant_new("(s)", id.c_str());
}

std::string first_string(GVariant* reply) {
  return take_child_string(reply, 0);
}

// As first_string, but shortened for display; used for replies that are only shown, such as the
// version.
std::string first_shown_string(GVariant* reply) {
  VariantPtr child(g_variant_get_child_value(reply, 0));
  return shown_text(g_variant_get_string(child.get(), nullptr));
}

// The reply body, or the error it carries. An error reply reads
// "Name: message", with "no details" when it carries no message.
Result<VariantPtr> decode_reply(GDBusMessage* reply, const char* method,
                                const GVariantType* reply_type) {
  // The body belongs to the message; whatever is kept past this function takes its own reference
  // below.
  GVariant* body = g_dbus_message_get_body(reply);
  if (g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_ERROR) {
    const char* name = g_dbus_message_get_error_name(reply);
    std::string message;
    // An error whose first child is missing or is not a string keeps an empty message, which
    // becomes "no details" below, so a bare error reads "Name: no details".
    if (body != nullptr && g_variant_n_children(body) > 0) {
      VariantPtr first(g_variant_get_child_value(body, 0));
      if (g_variant_is_of_type(first.get(), G_VARIANT_TYPE_STRING))
        message = g_variant_get_string(first.get(), nullptr);
    }
    return fail(fmt::format("{}: {}", name != nullptr ? name : "unknown error",
                            message.empty() ? "no details" : message));
  }
  // A method return without arguments has no body; it is given an empty tuple "()" so callers
  // always get a value. The sink turns the new tuple's floating reference into the one VariantPtr
  // owns.
  VariantPtr owned(body != nullptr ? g_variant_ref(body)
                                   : g_variant_ref_sink(g_variant_new_tuple(nullptr, 0)));
  // A null reply_type skips the check; otherwise a reply of "(u)" to a call that expects "(s)"
  // fails here, and the message names the method and both types.
  if (reply_type != nullptr && !g_variant_is_of_type(owned.get(), reply_type)) {
    GCharPtr expected(g_variant_type_dup_string(reply_type));
    return fail(fmt::format("Method “{}” returned type “{}”, but expected “{}”", method,
                            g_variant_get_type_string(owned.get()), expected.get()));
  }
  return owned;
}


// The state of one call in flight: what the answer is checked against and
// who gets it.
struct PendingCall {
  // The method name, used in the message of a reply whose type does not match.
  std::string method;
  GVariantType* reply_type = nullptr; // owned; null: the body is not read
  // Appended to every failure this call reports, so the error names the call and its arguments.
  std::string context;
  // Held for the whole call so it stays alive until on_reply or the idle answer checks it; null
  // when the caller passed none.
  Ref<GCancellable> cancellable;
  // Runs at most once, and never after cancellation.
  Reply<VariantPtr> done;

  // The expected type is copied so that the caller's type need not outlive the call; the
  // destructor frees the copy.
  PendingCall(std::string method, const GVariantType* type, std::string context,
              GCancellable* cancellable, Reply<VariantPtr> done)
      : method(std::move(method)),
        reply_type(type != nullptr ? g_variant_type_copy(type) : nullptr),
        context(std::move(context)), cancellable(share_ref(cancellable)), done(std::move(done)) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall() {
    if (reply_type != nullptr)
      g_variant_type_free(reply_type);
  }

  // Whoever asked has gone or moved on: nothing may reach it.
  bool cancelled(const GError* error = nullptr) const {
    // Both checks return false on a null cancellable or a null error, so a call without a
    // cancellable counts as cancelled only when GIO reports G_IO_ERROR_CANCELLED.
    return g_cancellable_is_cancelled(cancellable.get()) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  }
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the PendingCall that AgentProxy::call released as user data, so it is freed on each
  // return path below.
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GError* raw_error = nullptr;
  Ref<GDBusMessage> reply = adopt_ref(g_dbus_connection_send_message_with_reply_finish(
      G_DBUS_CONNECTION(source), result, &raw_error));
  GErrorPtr error(raw_error);
  // Cancellation is checked before the reply is looked at, so a reply that arrives after the
  // caller cancelled is dropped unseen, whether it succeeded or failed.
  if (call->cancelled(error.get()))
    return;
  // No message at all means sending failed or timed out; the GError becomes the failure, with the
  // call's context appended.
  if (!reply) {
    call->done(fail(Error::from_gerror(error.get()).context(std::move(call->context))));
    return;
  }
  // A message did arrive, but it may be a D-Bus error or carry the wrong type; decode_reply turns
  // both into failures.
  auto decoded = decode_reply(reply.get(), call->method.c_str(), call->reply_type);
  if (!decoded) {
    call->done(fail(std::move(decoded.error()).context(std::move(call->context))));
    return;
  }
  call->done(std::move(*decoded));
}

// A call that cannot be sent still answers later, as every call does, so
// that no caller sees its handler run before the call returns.
void answer_later(std::unique_ptr<PendingCall> call, Error error) {
  // Carries the call and its error together into the idle source, which owns them from here on.
  struct Later {
    std::unique_ptr<PendingCall> call;
    Error error;
  };
  // The destroy notify deletes Later whether the source runs or is removed unrun, so the call is
  // freed either way.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* later = static_cast<Later*>(data);
        // Cancellation is checked again when the idle source runs, since the caller may have
        // cancelled between the failed send and now.
        if (!later->call->cancelled())
          later->call->done(fail(std::move(later->error)));
        // Runs once; the handler answers exactly one time.
        return G_SOURCE_REMOVE;
      },
      new Later{std::move(call), std::move(error)},
      [](gpointer data) { delete static_cast<Later*>(data); });
}

// One call whose reply of type `reply_type` is turned into a value by `decode`.
template <class T, class Decode>
void call_decoded(const AgentProxy& agent, const char* method, GVariant* arguments,
                  const char* reply_type, std::string context, std::chrono::milliseconds bound,
                  GCancellable* cancellable, Reply<T> done, Decode decode) {
  // G_VARIANT_TYPE only casts the type string; PendingCall copies it, so the literal passed here
  // is all that is needed.
  agent.call(method, arguments, G_VARIANT_TYPE(reply_type), std::move(context), bound, cancellable,
             [done = std::move(done), decode](Result<VariantPtr> reply) {
               // map_result applies `decode` only to a successful reply; a failure passes through
               // with its context untouched.
               done(map_result(std::move(reply),
                               [&](const VariantPtr& body) -> T { return decode(body.get()); }));
             });
}

// A list reply (its one child an array) longer than this leaves enough freed
// memory in the worker's arena to be worth handing back.
constexpr gsize kManyEntries = 1000;

// The count of entries in the reply's first child, or 0 when that child is not a container, as in
// a "(s)" reply.
gsize entries_in(GVariant* reply) {
  VariantPtr list(g_variant_get_child_value(reply, 0));
  return g_variant_is_container(list.get()) ? g_variant_n_children(list.get()) : 0;
}

// As call_decoded, for replies whose length the agent or the LAN decides:
// the decoding, and the freeing of the reply's values (one per field of every
// entry), happen on a worker, so that 20,000 entries do not hold the main loop.
template <class T, class Decode>
void call_decoded_on_worker(const AgentProxy& agent, const char* method, GVariant* arguments,
                            const char* reply_type, std::string context,
                            std::chrono::milliseconds bound, GCancellable* cancellable,
                            Reply<T> done, Decode decode) {
  // The outer lambda runs on the main loop when the reply comes; only successful replies go on to
  // a worker.
  agent.call(
      method, arguments, G_VARIANT_TYPE(reply_type), std::move(context), bound, cancellable,
      [done = std::move(done), decode,
       cancellable = cancellable != nullptr ? share_ref(cancellable) : Ref<GCancellable>{}](
          Result<VariantPtr> reply) mutable {
        // A failure carries no large body, so it is answered here on the main loop without a
        // worker.
        if (!reply) {
          done(fail(std::move(reply).error()));
          return;
        }
        // The body sits in a shared_ptr so that the worker closure can hold it and release it on
        // the worker thread instead of on the main thread.
        auto body = std::make_shared<VariantPtr>(std::move(*reply));
        run_in_thread<T>(
            cancellable.get(),
            [body, decode]() -> T {
              T value = decode(body->get());
              // The first test comes before entries_in because taking child 0 of an empty tuple is
              // not allowed; a reply of 20,000 printers passes both tests and hands its memory
              // back.
              const bool large = g_variant_n_children(body->get()) > 0 &&
                                 entries_in(body->get()) > kManyEntries;
              body->reset(); // freed here, not on the main loop
              // The pages its thousands of small values held go back too.
              if (large)
                memory::give_back_freed();
              return value;
            },
            [done = std::move(done)](T value) { done(std::move(value)); });
      });
}

// One call whose reply is not read.
void call_unit(const AgentProxy& agent, const char* method, GVariant* arguments,
               std::string context, std::chrono::milliseconds bound, GCancellable* cancellable,
               Done done) {
  // A null reply type leaves the body unchecked: any successful reply counts, and its body is
  // dropped.
  agent.call(method, arguments, nullptr, std::move(context), bound, cancellable,
             [done = std::move(done)](Result<VariantPtr> reply) {
               done(map_result(std::move(reply), [](const VariantPtr&) {}));
             });
}

// A per-printer call: the uid is the only argument and names the call.
template <class T, class Decode>
void call_for_printer(const AgentProxy& agent, const char* method, std::string_view uid,
                      const char* reply_type, std::chrono::milliseconds bound,
                      GCancellable* cancellable, Reply<T> done, Decode decode) {
  // The uid is both the one argument and part of the error context, such as "Calibrate(p1)".
  call_decoded<T>(agent, method, string_argument(uid), reply_type, with_uid(method, uid), bound,
                  cancellable, std::move(done), decode);
}

// Reply decoders: the reply has been checked against its type already.

AgentHealth decode_health(GVariant* r) {
  // The "&s" pointers below borrow from `r`, which outlives this function; shown_text copies and
  // shortens each one.
  gboolean http_bound = FALSE, https_bound = FALSE;
  const char *http_address, *http_error, *https_address, *https_error;
  g_variant_get(r, "(b&s&sb&s&s)", &http_bound, &http_address, &http_error, &https_bound,
                &https_address, &https_error);
  return AgentHealth{{http_bound != FALSE, shown_text(http_address), shown_text(http_error)},
                     {https_bound != FALSE, shown_text(https_address), shown_text(https_error)}};
}

// Each origin is kept whole because it goes back to the agent in Approve and Revoke; only the
// source is shortened.
std::vector<OriginEntry> decode_origins(GVariant* r) {
  std::vector<OriginEntry> entries;
  GVariantIter* iter = nullptr;
  // A "a(sst)" format hands back a new GVariantIter, which must be freed after the loop.
  g_variant_get(r, "(a(sst))", &iter);
  const char *origin, *source;
  guint64 approved_at = 0;
  while (g_variant_iter_next(iter, "(&s&st)", &origin, &source, &approved_at))
    entries.push_back({origin, shown_text(source), approved_at});
  g_variant_iter_free(iter);
  return entries;
}

// The uid is kept whole, since per-printer calls send it back as it came; the name, detail and
// serial are only shown.
std::vector<PrinterInfo> decode_printers(GVariant* r) {
  std::vector<PrinterInfo> printers;
  GVariantIter* iter = nullptr;
  g_variant_get(r, "(a(ssss))", &iter);
  const char *uid, *name, *detail, *serial;
  while (g_variant_iter_next(iter, "(&s&s&s&s)", &uid, &name, &detail, &serial))
    printers.push_back({uid, shown_text(name), shown_text(detail), shown_text(serial)});
  g_variant_iter_free(iter);
  return printers;
}

std::uint16_t decode_dpi(GVariant* r) {
  guint16 dpi = 0;
  g_variant_get(r, "(q)", &dpi);
  return dpi;
}

PrinterDimensions decode_dimensions(GVariant* r) {
  PrinterDimensions d;
  g_variant_get(r, "(uuu)", &d.printhead_width, &d.print_width, &d.label_length);
  return d;
}

MediaSize decode_media(GVariant* r) {
  MediaSize m;
  g_variant_get(r, "(uu)", &m.print_width, &m.label_length);
  return m;
}

// Each child VariantPtr is a temporary that is released at the end of its statement, after its
// value has been copied out.
PrinterStatus decode_status(GVariant* r) {
  PrinterStatus status;
  status.ready = g_variant_get_boolean(VariantPtr(g_variant_get_child_value(r, 0)).get());
  status.errors = shown_texts_of(VariantPtr(g_variant_get_child_value(r, 1)).get());
  status.warnings = shown_texts_of(VariantPtr(g_variant_get_child_value(r, 2)).get());
  return status;
}

PrintOffset decode_offset(GVariant* r) {
  PrintOffset o;
  g_variant_get(r, "(ii)", &o.horizontal, &o.vertical);
  return o;
}

PrintQuality decode_quality(GVariant* r) {
  PrintQuality q;
  g_variant_get(r, "(yy)", &q.speed, &q.darkness);
  return q;
}

// `found` counts every entry the agent sent, but at most `most` become records: with 20,000 found
// and a `most` of 500, 500 records are built and `found` stays 20000. A `most` of 0 builds none.
ScanFound decode_discovered(GVariant* r, std::size_t most) {
  const VariantPtr results(g_variant_get_child_value(r, 0));
  ScanFound scan;
  scan.found = g_variant_n_children(results.get());
  const std::size_t kept = std::min(scan.found, most);
  scan.printers.reserve(kept);
  const char *name, *host, *model, *firmware, *kind;
  guint16 port = 0;
  // The host and kind are kept whole and the port is copied; the name, model and firmware are
  // shortened for display.
  for (std::size_t i = 0; i < kept; ++i) {
    g_variant_get_child(results.get(), i, "(&s&sq&s&s&s)", &name, &host, &port, &model, &firmware,
                        &kind);
    scan.printers.push_back(
        {shown_text(name), host, port, shown_text(model), shown_text(firmware), kind});
  }
  return scan;
}

// The arguments were sunk by the caller, so the message takes its own reference to them and the
// caller's VariantPtr still drops its own. Null arguments leave the body empty.
Ref<GDBusMessage> method_call(const char* method, GVariant* arguments) {
  Ref<GDBusMessage> request =
      adopt_ref(g_dbus_message_new_method_call(kBusName, kObjectPath, kInterface, method));
  if (arguments != nullptr)
    g_dbus_message_set_body(request.get(), arguments);
  return request;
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

AgentProxy::AgentProxy(Ref<GDBusConnection> connection) : connection_(std::move(connection)) {}

void AgentProxy::call(const char* method, GVariant* arguments, const GVariantType* reply_type,
                      std::string context, std::chrono::milliseconds bound,
                      GCancellable* cancellable, Reply<VariantPtr> done) const {
  // Floating arguments must be consumed on every path.
  if (arguments != nullptr)
    g_variant_ref_sink(arguments);
  // Owns the sunk arguments from here, so they are freed on the closed-connection path as well as
  // after the message takes its own reference.
  VariantPtr owned_arguments(arguments);
  auto pending =
      std::make_unique<PendingCall>(method, reply_type, std::move(context), cancellable,
                                    std::move(done));
  // Setting up the proxy makes no call: it only needs a usable connection.
  if (!connection_ || g_dbus_connection_is_closed(connection_.get())) {
    // The failure carries kProxyContext rather than the call's own context, and it arrives from an
    // idle source, never before call returns.
    answer_later(std::move(pending),
                 Error("the session bus connection is closed").context(kProxyContext));
    return;
  }
  // The request is released at the end of this function; GDBus holds its own reference for as long
  // as the send lasts.
  const Ref<GDBusMessage> request = method_call(method, owned_arguments.get());
  // Ownership of `pending` passes to on_reply, which GIO runs exactly once, even on cancellation
  // or timeout.
  g_dbus_connection_send_message_with_reply(
      connection_.get(), request.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, to_timeout_msec(bound),
      nullptr, cancellable, on_reply, pending.release());
}

// Blocks the calling thread for as long as `bound`, without a cancellable; failures carry the same
// context and messages as the asynchronous call, with the closed connection again failing under
// kProxyContext.
Result<VariantPtr> AgentProxy::call_blocking(const char* method, GVariant* arguments,
                                             const GVariantType* reply_type, std::string context,
                                             std::chrono::milliseconds bound) const {
  if (arguments != nullptr)
    g_variant_ref_sink(arguments);
  VariantPtr owned_arguments(arguments);
  if (!connection_ || g_dbus_connection_is_closed(connection_.get()))
    return fail(Error("the session bus connection is closed").context(kProxyContext));
  const Ref<GDBusMessage> request = method_call(method, owned_arguments.get());
  GError* raw_error = nullptr;
  // Passing a null cancellable means only the timeout can end the wait.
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

void AgentProxy::get_version(GCancellable* cancellable, Reply<std::string> done) const {
  call_decoded<std::string>(*this, "GetVersion", nullptr, "(s)", "GetVersion", bound::kQuery,
                            cancellable, std::move(done), first_shown_string);
}

void AgentProxy::get_agent_health(GCancellable* cancellable, Reply<AgentHealth> done) const {
  call_decoded<AgentHealth>(*this, "GetAgentHealth", nullptr, "(bssbss)", "GetAgentHealth",
                            bound::kQuery, cancellable, std::move(done), decode_health);
}

void AgentProxy::get_autostart_state(GCancellable* cancellable, Reply<std::string> done) const {
  call_decoded<std::string>(*this, "GetAutostartState", nullptr, "(s)", "GetAutostartState",
                            bound::kQuery, cancellable, std::move(done), first_shown_string);
}

void AgentProxy::set_autostart(bool enable, GCancellable* cancellable, Done done) const {
  call_unit(*this, "SetAutostart", g_variant_new("(b)", enable), "SetAutostart", bound::kQuery,
            cancellable, std::move(done));
}

void AgentProxy::request_restart(GCancellable* cancellable, Done done) const {
  // The agent may finish a print before it answers.
  call_unit(*this, "RequestRestart", nullptr, "RequestRestart", bound::kPrinterWork, cancellable,
            std::move(done));
}

// The path is kept whole with first_string instead of being shortened.
void AgentProxy::get_zpl_log_path(GCancellable* cancellable, Reply<std::string> done) const {
  call_decoded<std::string>(*this, "GetZplLogPath", nullptr, "(s)", "GetZplLogPath",
                            bound::kQuery, cancellable, std::move(done), first_string);
}

void AgentProxy::list_origins(GCancellable* cancellable,
                              Reply<std::vector<OriginEntry>> done) const {
  // The origin list can grow without limit, so it is decoded and freed on a worker.
  call_decoded_on_worker<std::vector<OriginEntry>>(*this, "ListOrigins", nullptr, "(a(sst))", "ListOrigins",
                                         bound::kQuery, cancellable, std::move(done),
                                         decode_origins);
}

// Approving and revoking write the agent's allowlist, which may wait behind a
// print: they get the longer bound.
void AgentProxy::approve(std::string_view origin, GCancellable* cancellable, Done done) const {
  call_unit(*this, "Approve", string_argument(origin), fmt::format("Approve({})", origin),
            bound::kPrinterWork, cancellable, std::move(done));
}

void AgentProxy::revoke(std::string_view origin, GCancellable* cancellable, Done done) const {
  call_unit(*this, "Revoke", string_argument(origin), fmt::format("Revoke({})", origin),
            bound::kPrinterWork, cancellable, std::move(done));
}

void AgentProxy::list_printers(GCancellable* cancellable,
                               Reply<std::vector<PrinterInfo>> done) const {
  // The printer list can be as long as the agent or the LAN makes it, so it is decoded on a
  // worker.
  call_decoded_on_worker<std::vector<PrinterInfo>>(*this, "ListPrinters", nullptr, "(a(ssss))",
                                         "ListPrinters", bound::kQuery, cancellable,
                                         std::move(done), decode_printers);
}

void AgentProxy::get_printer_dpi(std::string_view uid, GCancellable* cancellable,
                                 Reply<std::uint16_t> done) const {
  call_for_printer<std::uint16_t>(*this, "GetPrinterDpi", uid, "(q)", bound::kPrinterWork,
                                  cancellable, std::move(done), decode_dpi);
}

void AgentProxy::get_printer_dimensions(std::string_view uid, GCancellable* cancellable,
                                        Reply<PrinterDimensions> done) const {
  call_for_printer<PrinterDimensions>(*this, "GetPrinterDimensions", uid, "(uuu)",
                                      bound::kPrinterWork, cancellable, std::move(done),
                                      decode_dimensions);
}

void AgentProxy::get_media_size(std::string_view uid, GCancellable* cancellable,
                                Reply<MediaSize> done) const {
  call_for_printer<MediaSize>(*this, "GetMediaSize", uid, "(uu)", bound::kPrinterWork,
                              cancellable, std::move(done), decode_media);
}

void AgentProxy::get_printer_status(std::string_view uid, GCancellable* cancellable,
                                    Reply<PrinterStatus> done) const {
  call_for_printer<PrinterStatus>(*this, "GetPrinterStatus", uid, "(basas)", bound::kPrinterWork,
                                  cancellable, std::move(done), decode_status);
}

void AgentProxy::calibrate(std::string_view uid, GCancellable* cancellable, Done done) const {
  call_unit(*this, "Calibrate", string_argument(uid), with_uid("Calibrate", uid),
            bound::kPrinterWork, cancellable, std::move(done));
}

void AgentProxy::get_diagnostics(std::string_view uid, GCancellable* cancellable,
                                 Reply<std::string> done) const {
  // Diagnostics are kept whole, not shortened like other shown texts.
  call_for_printer<std::string>(*this, "GetDiagnostics", uid, "(s)", bound::kPrinterWork,
                                cancellable, std::move(done), first_string);
}

void AgentProxy::get_print_offset(std::string_view uid, GCancellable* cancellable,
                                  Reply<PrintOffset> done) const {
  call_for_printer<PrintOffset>(*this, "GetPrintOffset", uid, "(ii)", bound::kPrinterWork,
                                cancellable, std::move(done), decode_offset);
}

void AgentProxy::set_print_offset(std::string_view uid, std::int32_t horizontal,
                                  std::int32_t vertical, GCancellable* cancellable,
                                  Done done) const {
  // The copy gives the uid the NUL that "(sii)" needs.
  const std::string id(uid);
  // The context names the values sent, as in "SetPrintOffset(p1, -10, 5)".
  call_unit(*this, "SetPrintOffset", g_variant_new("(sii)", id.c_str(), horizontal, vertical),
            fmt::format("SetPrintOffset({}, {}, {})", uid, horizontal, vertical),
            bound::kPrinterWork, cancellable, std::move(done));
}

void AgentProxy::get_print_quality(std::string_view uid, GCancellable* cancellable,
                                   Reply<PrintQuality> done) const {
  call_for_printer<PrintQuality>(*this, "GetPrintQuality", uid, "(yy)", bound::kPrinterWork,
                                 cancellable, std::move(done), decode_quality);
}

void AgentProxy::set_print_quality(std::string_view uid, std::uint8_t speed,
                                   std::uint8_t darkness, GCancellable* cancellable,
                                   Done done) const {
  const std::string id(uid);
  // Speed and darkness go out as bytes ("y"), which is why both are std::uint8_t.
  call_unit(*this, "SetPrintQuality", g_variant_new("(syy)", id.c_str(), speed, darkness),
            fmt::format("SetPrintQuality({}, speed={}, dark={})", uid, speed, darkness),
            bound::kPrinterWork, cancellable, std::move(done));
}

void AgentProxy::print_zpl(std::string_view uid, std::string_view zpl, GCancellable* cancellable,
                           Done done) const {
  const std::string id(uid);
  // The ZPL bytes are copied into the variant, so `zpl` need not outlive the call; "@ay" then
  // embeds this floating value, which the outer tuple takes over.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, zpl.data(), zpl.size(), 1);
  // The context gives only the size, as in "PrintZpl(p1, 1234 bytes)", so a failure message never
  // carries the label data.
  call_unit(*this, "PrintZpl", g_variant_new("(s@ay)", id.c_str(), bytes),
            fmt::format("PrintZpl({}, {} bytes)", uid, zpl.size()), bound::kPrinterWork,
            cancellable, std::move(done));
}

void AgentProxy::scan_network_printers(const std::vector<std::string>& extra, std::size_t most,
                                       GCancellable* cancellable, Reply<ScanFound> done) const {
  // Each extra address goes in as one element of the "as" argument; g_variant_new with &builder
  // ends the builder, so it needs no separate clearing.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& address : extra)
    g_variant_builder_add(&builder, "s", address.c_str());
  // A sweep of the network takes as long as it takes; it ends with its dialog.
  call_decoded_on_worker<ScanFound>(
      *this, "ScanNetworkPrinters", g_variant_new("(as)", &builder), "(a(ssqsss))",
      fmt::format("ScanNetworkPrinters(extra={})", bracket_list(extra)), bound::kUnbounded,
      cancellable, std::move(done), [most](GVariant* r) { return decode_discovered(r, most); });
}

void AgentProxy::add_network_printer(std::string_view name, std::string_view host,
                                     std::uint16_t port, GCancellable* cancellable,
                                     Reply<std::string> done) const {
  // Both strings are copied to gain the NULs that "(ssq)" needs.
  const std::string n(name), h(host);
  // The reply's string is kept whole with first_string instead of being shortened for display.
  call_decoded<std::string>(*this, "AddNetworkPrinter",
                            g_variant_new("(ssq)", n.c_str(), h.c_str(), port), "(s)",
                            fmt::format("AddNetworkPrinter({}, {}, {})", name, host, port),
                            bound::kPrinterWork, cancellable, std::move(done), first_string);
}

void AgentProxy::remove_network_printer(std::string_view uid, GCancellable* cancellable,
                                        Done done) const {
  call_unit(*this, "RemoveNetworkPrinter", string_argument(uid),
            with_uid("RemoveNetworkPrinter", uid), bound::kPrinterWork, cancellable,
            std::move(done));
}


} // namespace vexl::dbus
