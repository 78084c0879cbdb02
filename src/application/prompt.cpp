// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/prompt.hpp"

#include "base/display_text.hpp"
#include "base/gobj.hpp"
#include "base/i18n.hpp"
#include "base/logging.hpp"
#include "compat/compat.hpp"
#include "origins/page.hpp"
#include "window/window.hpp"

#include <cstring>
#include <deque>
#include <memory>
#include <unordered_set>
#include <utility>

namespace vexl::application {
namespace {

namespace log = vexl::log;

// The prompts of one application. An agent that floods us with requests gets
// a few dialogs and a queue, not a window per request. Main thread only.
struct PromptQueue {
  std::unordered_set<std::string> pending; // origins open or waiting
  std::deque<std::string> waiting;         // in arrival order
  std::size_t open = 0;
};

PromptQueue& prompt_queue(VexlApplication* application) {
  static const GQuark key = g_quark_from_static_string("vexl-prompt-queue");
  auto* queue = static_cast<PromptQueue*>(g_object_get_qdata(G_OBJECT(application), key));
  if (queue == nullptr) {
    queue = new PromptQueue;
    g_object_set_qdata_full(G_OBJECT(application), key, queue,
                            [](gpointer data) { delete static_cast<PromptQueue*>(data); });
  }
  return *queue;
}

struct PromptState {
  std::string origin;
  Ref<VexlWindow> window;
  WeakRef<VexlApplication> application;
  bool slot_freed = false;
};

using SharedText = std::shared_ptr<const std::string>;

void connect_with_text(GtkWidget* widget, const char* signal, GCallback handler,
                       const SharedText& text) {
  g_signal_connect_data(
      widget, signal, handler, new SharedText(text),
      [](gpointer data, GClosure*) { delete static_cast<SharedText*>(data); }, G_CONNECT_DEFAULT);
}

// The text view lays out each line as a whole: a megabyte on one line froze the
// window for seconds, lines of a thousand characters are laid out piecemeal.
// The shown text holds no line breaks of its own (they are escaped), so the
// added ones cannot be taken for part of the origin.
std::string in_lines(const std::string& text) {
  constexpr std::size_t kLineChars = 1000;
  std::string out;
  out.reserve(text.size() + text.size() / kLineChars + 1);
  const char* line = text.c_str();
  const char* end = line + text.size();
  while (line < end) {
    const char* next = line;
    for (std::size_t i = 0; i < kLineChars && next < end; ++i)
      next = g_utf8_next_char(next);
    if (!out.empty())
      out += '\n';
    out.append(line, next);
    line = next;
  }
  return out;
}

GtkWidget* full_origin_view(const std::string& origin) {
  const std::string shown = in_lines(text::readable(origin));
  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  // No hyphen where a line wraps: it would read as part of the origin.
  GtkTextTag* no_hyphens =
      gtk_text_buffer_create_tag(buffer, nullptr, "insert-hyphens", FALSE, nullptr);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_insert_with_tags(buffer, &end, shown.data(), static_cast<int>(shown.size()),
                                   no_hyphens, nullptr);
  GtkWidget* view = gtk_text_view_new_with_buffer(buffer);
  g_object_unref(buffer);
  gtk_accessible_update_property(GTK_ACCESSIBLE(view), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 _("Full origin"), -1);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_CHAR);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), 120);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
  return scrolled;
}

void on_full_origin_expanded(GtkExpander* expander, GParamSpec*, gpointer data) {
  // Built on first use: a megabyte origin costs nothing until the user asks.
  if (gtk_expander_get_expanded(expander) && gtk_expander_get_child(expander) == nullptr)
    gtk_expander_set_child(expander, full_origin_view(**static_cast<SharedText*>(data)));
}

void on_copy_origin(GtkButton* button, gpointer data) {
  // The escaped text, as shown: the clipboard carries no hidden characters.
  const std::string shown = text::readable(**static_cast<SharedText*>(data));
  gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(button)), shown.c_str());
}

// The whole origin, to read and copy, for a body that shows only its ends.
GtkWidget* full_origin_child(const std::string& origin) {
  const auto text = std::make_shared<const std::string>(origin);
  GtkWidget* expander = gtk_expander_new(_("Full origin"));
  connect_with_text(expander, "notify::expanded", G_CALLBACK(on_full_origin_expanded), text);
  GtkWidget* copy = gtk_button_new_with_label(_("Copy"));
  gtk_widget_set_halign(copy, GTK_ALIGN_START);
  connect_with_text(copy, "clicked", G_CALLBACK(on_copy_origin), text);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_box_append(GTK_BOX(box), expander);
  gtk_box_append(GTK_BOX(box), copy);
  return box;
}

// The dialog closes at once; the approval may take a while (it can wait
// behind a print). The Domains page sends it and owns the wait: its Approve
// control shows it, and the answer is dropped when the window goes.
void approve(const PromptState& state) {
  auto window = std::make_shared<WeakRef<VexlWindow>>(state.window.get());
  auto answered = [origin = state.origin, window](Status approved) {
    if (!approved)
      log::error(log::target::kApplication, "approve({}) via dialog: {}", origin, approved.error());
    // Refresh even after a failure: the Domains page then shows the truth.
    if (auto alive = window->lock())
      vexl_window_refresh_all(alive.get());
  };
  GtkWidget* origins = vexl_window_get_page(state.window.get(), "origins");
  vexl_origins_page_approve(VEXL_ORIGINS_PAGE(origins), state.origin, std::move(answered));
}

void free_slot(PromptState& state) {
  if (std::exchange(state.slot_freed, true))
    return;
  if (auto application = state.application.lock()) {
    PromptQueue& queue = prompt_queue(application.get());
    queue.pending.erase(state.origin);
    --queue.open;
  }
}

void show_waiting(VexlApplication* application);

void on_response(GtkWidget*, const char* response, gpointer data) {
  auto* state = static_cast<PromptState*>(data);
  // Deny, and closing the dialog by Escape, send nothing.
  if (std::strcmp(response, "approve") == 0)
    approve(*state);
  free_slot(*state);
  if (auto application = state->application.lock())
    show_waiting(application.get());
}

bool present_prompt(VexlApplication* application, const std::string& origin) {
  GtkWindow* window = vexl_application_get_main_window(application);
  const auto& agent = vexl_application_get_agent(application);
  if (window == nullptr || !agent)
    return false;

  GtkWidget* dialog = compat::alert_dialog_new(_("Authorise printing?"), approval_body(origin));
  compat::alert_dialog_add_response(dialog, "deny", _("Deny"));
  compat::alert_dialog_add_response(dialog, "approve", _("Approve"));
  compat::alert_dialog_set_response_appearance(dialog, "approve", ADW_RESPONSE_SUGGESTED);
  compat::alert_dialog_set_default_response(dialog, "approve");
  compat::alert_dialog_set_close_response(dialog, "deny");
  if (text::shorten_middle(origin, kShownOriginChars) != origin)
    compat::alert_dialog_set_extra_child(dialog, full_origin_child(origin));

  auto* state = new PromptState{origin, share_ref(VEXL_WINDOW(window)),
                                WeakRef<VexlApplication>(application)};
  // A dialog that goes away unanswered (its window closed) frees its place too.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), state,
      [](gpointer data, GClosure*) {
        std::unique_ptr<PromptState> state(static_cast<PromptState*>(data));
        free_slot(*state);
      },
      G_CONNECT_DEFAULT);
  ++prompt_queue(application).open;
  compat::alert_dialog_present(dialog, GTK_WIDGET(window));
  return true;
}

void show_waiting(VexlApplication* application) {
  PromptQueue& queue = prompt_queue(application);
  while (queue.open < kMaxOpenPrompts && !queue.waiting.empty()) {
    std::string origin = std::move(queue.waiting.front());
    queue.waiting.pop_front();
    if (!present_prompt(application, origin))
      queue.pending.erase(origin); // no window or agent any more: dropped
  }
}

} // namespace

std::string approval_body(const std::string& origin) {
  // TRANSLATORS: {} is the web site's origin ("https://shop.example.com").
  return i18n::tr("{} is asking to print to your local Zebra printer. Approve to add this site "
                  "to your allowlist; you can revoke any time from the Approved sites page.",
                  text::readable(text::shorten_middle(origin, kShownOriginChars)));
}

void prompt_approval(VexlApplication* application, const std::string& origin) {
  g_application_activate(G_APPLICATION(application));
  if (vexl_application_get_main_window(application) == nullptr ||
      !vexl_application_get_agent(application))
    return;
  PromptQueue& queue = prompt_queue(application);
  if (!queue.pending.insert(origin).second)
    return; // already open or waiting: one prompt answers both
  queue.waiting.push_back(origin);
  show_waiting(application);
}

} // namespace vexl::application
