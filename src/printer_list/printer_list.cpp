// SPDX-License-Identifier: GPL-3.0-or-later
#include "printer_list/printer_list.hpp"

#include "base/cancellable.hpp"
#include "base/gobj.hpp"
#include "base/i18n.hpp"
#include "base/logging.hpp"

#include <fmt/format.h>
#include <glib/gi18n.h>

#include <algorithm>
#include <span>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// --- One printer ---------------------------------------------------------

namespace {

// A printer as the agent listed it. `dims` stays empty until its record query answers.
struct ItemState {
  vexl::dbus::PrinterInfo info;
  std::optional<vexl::dims::PrinterDims> dims;
};

} // namespace

// The C++ state is held through a raw pointer, made in init and deleted in finalize.
struct _VexlPrinterItem {
  GObject parent_instance;

  // Owned
  ItemState* state;
};

G_DEFINE_FINAL_TYPE(VexlPrinterItem, vexl_printer_item, G_TYPE_OBJECT)

static void vexl_printer_item_finalize(GObject* object) {
  // Deleted before the parent finalize, which frees the instance itself.
  delete VEXL_PRINTER_ITEM(object)->state;
  G_OBJECT_CLASS(vexl_printer_item_parent_class)->finalize(object);
}

static void vexl_printer_item_class_init(VexlPrinterItemClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vexl_printer_item_finalize;
}

static void vexl_printer_item_init(VexlPrinterItem* self) {
  self->state = new ItemState();
}

// A reference into the item's state, valid only while the item lives.
const vexl::dbus::PrinterInfo& vexl_printer_item_get_info(VexlPrinterItem* item) {
  return item->state->info;
}

// Null until query_record has stored this printer's dims.
const vexl::dims::PrinterDims* vexl_printer_item_get_dims(VexlPrinterItem* item) {
  return item->state->dims ? &*item->state->dims : nullptr;
}

// --- The list ------------------------------------------------------------

namespace {

using Items = std::vector<vexl::Ref<VexlPrinterItem>>;

// Shared by refresh, on_listed and the record queries. Without an agent, nothing can be refreshed.
struct ListState {
  vexl::dbus::AgentHandle agent;
  Items items;
  // The list call in flight, then the record queries that follow it.
  vexl::Cancellable refresh;
  // True from the moment refresh asks until on_listed answers. It is exposed as the "listing"
  // property.
  bool listing = false;
  bool asked = false; // whether any refresh has been asked for
  // How many printers the agent listed beyond kMaxListedPrinters.
  std::size_t left_out = 0;
  // Set by a failed list and cleared by a successful one. Items from an earlier success stay
  // meanwhile.
  std::optional<vexl::Error> failure;
};

// The record queries of one list: they go on while its cancellable stands.
struct Pass {
  // Holds its own reference, so the cancellable stays valid after state.refresh moves on to a
  // later refresh.
  vexl::Ref<GCancellable> cancellable;
  // A copy of the list's references, so the pass keeps its items alive even when a later list
  // replaces state.items.
  Items items;
};

enum { PROP_0, PROP_LISTING, N_PROPS };
GParamSpec* list_properties[N_PROPS];

enum { SIGNAL_REFRESHED, SIGNAL_RECORD_CHANGED, N_SIGNALS };
guint list_signals[N_SIGNALS];

} // namespace

struct _VexlPrinterList {
  GObject parent_instance;

  // Owned
  ListState* state;
};

// Declared ahead because G_IMPLEMENT_INTERFACE in the type definition below names it.
static void vexl_printer_list_model_init(GListModelInterface* iface);

G_DEFINE_FINAL_TYPE_WITH_CODE(VexlPrinterList, vexl_printer_list, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL,
                                                    vexl_printer_list_model_init))

static GType list_item_type(GListModel*) {
  return VEXL_TYPE_PRINTER_ITEM;
}

static guint list_n_items(GListModel* model) {
  return static_cast<guint>(VEXL_PRINTER_LIST(model)->state->items.size());
}

static gpointer list_get_item(GListModel* model, guint position) {
  const Items& items = VEXL_PRINTER_LIST(model)->state->items;
  // GListModel hands out a new reference; past the end it returns null.
  return position < items.size() ? g_object_ref(items[position].get()) : nullptr;
}

static void vexl_printer_list_model_init(GListModelInterface* iface) {
  iface->get_item_type = list_item_type;
  iface->get_n_items = list_n_items;
  iface->get_item = list_get_item;
}

static void vexl_printer_list_dispose(GObject* object) {
  // Answers still on their way find nobody: the handlers hold the list raw.
  VEXL_PRINTER_LIST(object)->state->refresh.cancel();
  G_OBJECT_CLASS(vexl_printer_list_parent_class)->dispose(object);
}

static void vexl_printer_list_finalize(GObject* object) {
  // By the time finalize runs, dispose has already cancelled, so nothing can still reach the
  // state.
  delete VEXL_PRINTER_LIST(object)->state;
  G_OBJECT_CLASS(vexl_printer_list_parent_class)->finalize(object);
}

static void vexl_printer_list_get_property(GObject* object, guint id, GValue* value,
                                           GParamSpec* pspec) {
  if (id == PROP_LISTING)
    g_value_set_boolean(value, VEXL_PRINTER_LIST(object)->state->listing);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

static void vexl_printer_list_class_init(VexlPrinterListClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->dispose = vexl_printer_list_dispose;
  object_class->finalize = vexl_printer_list_finalize;
  object_class->get_property = vexl_printer_list_get_property;

  // Read-only: only set_listing changes the value, and it sends the notification.
  list_properties[PROP_LISTING] =
      g_param_spec_boolean("listing", nullptr, nullptr, FALSE,
                           static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_properties(object_class, N_PROPS, list_properties);

  list_signals[SIGNAL_REFRESHED] =
      g_signal_new("refreshed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                   nullptr, G_TYPE_NONE, 0);
  // Carries the item whose dims have just arrived.
  list_signals[SIGNAL_RECORD_CHANGED] =
      g_signal_new("record-changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                   nullptr, nullptr, G_TYPE_NONE, 1, VEXL_TYPE_PRINTER_ITEM);
}

static void vexl_printer_list_init(VexlPrinterList* self) {
  self->state = new ListState();
}

namespace {

void set_listing(VexlPrinterList* self, bool listing) {
  self->state->listing = listing;
  // A notification goes out on every call, even when the value has not changed.
  g_object_notify_by_pspec(G_OBJECT(self), list_properties[PROP_LISTING]);
}

Items items_of(const std::vector<vexl::dbus::PrinterInfo>& printers) {
  Items items;
  // At most kMaxListedPrinters are kept. on_listed counts the rest into left_out.
  const std::size_t kept = std::min(printers.size(), kMaxListedPrinters);
  items.reserve(kept);
  for (const auto& printer : std::span(printers).first(kept)) {
    // adopt_ref takes the reference that g_object_new returned, without adding another.
    auto item = vexl::adopt_ref(
        static_cast<VexlPrinterItem*>(g_object_new(VEXL_TYPE_PRINTER_ITEM, nullptr)));
    item->state->info = printer;
    items.push_back(std::move(item));
  }
  return items;
}

// Printer after printer, in list order: the rows fill from the top.
void query_record(VexlPrinterList* self, std::shared_ptr<Pass> pass, std::size_t index) {
  // The chain ends at the last item, or once this pass's cancellable is cancelled.
  if (index >= pass->items.size() || g_cancellable_is_cancelled(pass->cancellable.get()))
    return;
  VexlPrinterItem* item = pass->items[index].get();
  // The callback looks the item up through `pass`, which keeps the item alive until the answer
  // comes.
  vexl::dims::query_dims(*self->state->agent, vexl_printer_item_get_info(item).uid,
                         pass->cancellable.get(),
                         [self, pass, index](vexl::dims::PrinterDims dims) {
                           VexlPrinterItem* item = pass->items[index].get();
                           item->state->dims = std::move(dims);
                           g_signal_emit(self, list_signals[SIGNAL_RECORD_CHANGED], 0, item);
                           // The next query starts only after this one answers, so queries run one
                           // at a time in list order.
                           query_record(self, pass, index + 1);
                         });
}

void on_listed(VexlPrinterList* self, vexl::Result<std::vector<vexl::dbus::PrinterInfo>> listed) {
  ListState& state = *self->state;
  // Cleared before either signal, so their handlers see listing as false.
  set_listing(self, false);
  if (!listed) {
    // The old items stay, with what they showed, until a list succeeds.
    state.failure = std::move(listed.error());
    g_signal_emit(self, list_signals[SIGNAL_REFRESHED], 0);
    return;
  }
  state.failure.reset();
  // Every old row is replaced at once: 3 old and 5 new give items_changed(0, 3, 5). When both are
  // 0, nothing is sent.
  const auto removed = static_cast<guint>(state.items.size());
  state.items = items_of(*listed);
  // The number listed minus the number kept. It is 0 unless the list was longer than
  // kMaxListedPrinters.
  state.left_out = listed->size() - state.items.size();
  if (state.left_out != 0)
    vexl::log::warn(vexl::log::target::kPrinters, "list_printers: {} printers listed, {} kept",
                    listed->size(), state.items.size());
  const auto added = static_cast<guint>(state.items.size());
  if (removed != 0 || added != 0)
    g_list_model_items_changed(G_LIST_MODEL(self), 0, removed, added);
  // The pass pairs this refresh's cancellable with the new items. "refreshed" goes out before the
  // first record query starts.
  auto pass = std::make_shared<Pass>(Pass{vexl::share_ref(state.refresh.get()), state.items});
  g_signal_emit(self, list_signals[SIGNAL_REFRESHED], 0);
  query_record(self, std::move(pass), 0);
}

} // namespace

VexlPrinterList* vexl_printer_list_new(vexl::dbus::AgentHandle agent) {
  auto* self = VEXL_PRINTER_LIST(g_object_new(VEXL_TYPE_PRINTER_LIST, nullptr));
  self->state->agent = std::move(agent);
  return self;
}

void vexl_printer_list_refresh(VexlPrinterList* self) {
  ListState& state = *self->state;
  // While a list call is in flight a second refresh is ignored, so only one runs at a time.
  if (state.listing || !state.agent)
    return;
  // Set once a list call is really sent, so load does nothing after that.
  state.asked = true;
  // The cancellable for this refresh, which on_listed passes on to the record queries.
  GCancellable* cancellable = state.refresh.renew();
  set_listing(self, true);
  state.agent->list_printers(cancellable,
                             [self](vexl::Result<std::vector<vexl::dbus::PrinterInfo>> listed) {
                               on_listed(self, std::move(listed));
                             });
}

void vexl_printer_list_load(VexlPrinterList* self) {
  // Only the first load lists printers; later refreshes must be asked for.
  if (!self->state->asked)
    vexl_printer_list_refresh(self);
}

bool vexl_printer_list_is_listing(VexlPrinterList* self) {
  return self->state->listing;
}

std::size_t vexl_printer_list_get_left_out(VexlPrinterList* self) {
  return self->state->left_out;
}

std::string vexl_printer_list_left_out_text(std::size_t left_out) {
  // Zero printers left out gives no text.
  if (left_out == 0)
    return {};
  // TRANSLATORS: below a list of printers cut short; {} is how many more the
  // agent listed.
  return vexl::i18n::ntr("{} more printer is not shown", "{} more printers are not shown", left_out,
                         left_out);
}

const vexl::Error* vexl_printer_list_get_failure(VexlPrinterList* self) {
  // A pointer into the state, valid until the next list answers. It is null before any list and
  // after a success.
  return self->state->failure ? &*self->state->failure : nullptr;
}

void vexl_printer_list_follow(vexl::Ref<VexlPrinterList>& held, VexlPrinterList* list,
                              gpointer page, GCallback on_refreshed, GCallback on_record_changed) {
  // The handlers for `page` on the list held before are disconnected, so one page never follows
  // two lists.
  if (held)
    g_signal_handlers_disconnect_by_data(held.get(), page);
  held = vexl::share_ref(list);
  // g_signal_connect_object needs `page` to be a GObject, and it drops the handler once the page
  // is destroyed.
  g_signal_connect_object(list, "refreshed", on_refreshed, page, G_CONNECT_DEFAULT);
  g_signal_connect_object(list, "record-changed", on_record_changed, page, G_CONNECT_DEFAULT);
}
