// SPDX-License-Identifier: GPL-3.0-or-later
// The one place that knows which widget generation we were built against.
// libadwaita 1.5 / GTK 4.10 bring the alert dialog, switch and spin rows,
// toolbar view with breakpoints and the file dialog; on older systems the
// nearest older widgets stand in with the same behaviour for the user.
#pragma once

#include "base/gobj.hpp"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace vexl::compat {

// Registers the stand-in widget types that templates refer to. Call before
// any template is built.
void ensure_types();

// --- Alert dialogs (AdwAlertDialog, or AdwMessageDialog) -----------------
// The dialog emits "response" (dialog, const char* id) on both generations
// and closes itself after it. Heading and body are shown literally.
GtkWidget* alert_dialog_new(const std::string& heading, const std::string& body);
void alert_dialog_add_response(GtkWidget* dialog, const char* id, const char* label);
void alert_dialog_set_response_appearance(GtkWidget* dialog, const char* id,
                                          AdwResponseAppearance appearance);
void alert_dialog_set_default_response(GtkWidget* dialog, const char* id);
void alert_dialog_set_close_response(GtkWidget* dialog, const char* id);
// A widget shown below the body, or null to remove it.
void alert_dialog_set_extra_child(GtkWidget* dialog, GtkWidget* child);
GtkWidget* alert_dialog_extra_child(GtkWidget* dialog);
void alert_dialog_present(GtkWidget* dialog, GtkWidget* parent);
// Closes the dialog as Escape does: the close response is emitted.
void alert_dialog_close(GtkWidget* dialog);
// Answers the dialog as a click on that response's button does.
void alert_dialog_respond(GtkWidget* dialog, const char* id);
std::string alert_dialog_heading(GtkWidget* dialog);
std::string alert_dialog_body(GtkWidget* dialog);
bool alert_dialog_has_response(GtkWidget* dialog, const char* id);
// The response Enter answers with; empty when there is none.
std::string alert_dialog_default_response(GtkWidget* dialog);
// Whether a response's button can be clicked; a disabled one is insensitive.
bool alert_dialog_response_enabled(GtkWidget* dialog, const char* id);
void alert_dialog_set_response_enabled(GtkWidget* dialog, const char* id, bool enabled);
// The alert dialogs that are open now, oldest first.
std::vector<GtkWidget*> open_alert_dialogs();

// --- Form dialogs ------------------------------------------------------------
// One alert dialog carrying a form (rows, spin buttons, a report) under its
// body: what every dialog of the panel that asks or shows more than a line is
// built from.
struct DialogResponse {
  const char* id;
  const char* label;
  AdwResponseAppearance appearance = ADW_RESPONSE_DEFAULT;
};
struct FormDialog {
  std::string heading;                    // shown literally
  std::string body;                       // shown literally; empty: none
  GtkWidget* form = nullptr;              // the extra child, or null
  std::vector<DialogResponse> responses;  // in the order of their buttons
  const char* default_response = nullptr; // Enter
  const char* close_response = nullptr;   // Escape and closing the dialog
};
// Runs once per response, with its id; the dialog closes itself afterwards.
// The handler, and whatever it holds, goes away with the dialog.
using ResponseHandler =
    std::move_only_function<void(GtkWidget* dialog, const std::string& response)>;
GtkWidget* form_dialog_new(const FormDialog& form, ResponseHandler on_response);
// Shows the dialog over `parent` (a widget of the window), closing with it.
// Without a parent the dialog is dropped unseen, its handler unrun.
void form_dialog_present(GtkWidget* dialog, GtkWidget* parent);
// Makes `response` one whose work the dialog waits for: choosing it runs the
// handler as any response does, but the dialog stays open and waits (a
// spinner in that response's button, every response insensitive, Escape
// ignored) until form_dialog_finish. Call before the dialog is presented.
void form_dialog_wait_on(GtkWidget* dialog, const char* response);
// Whether the dialog waits for the work of a response now.
bool form_dialog_waiting(GtkWidget* dialog);
// Ends the wait, if any, and closes the dialog as Escape does.
void form_dialog_finish(GtkWidget* dialog);

// --- Window dialogs (AdwDialog, or a modal window) -------------------------
// A dialog the size of a small window, with a header bar, for content that
// needs room (a label preview). Escape and the header bar's close button
// close it; it closes with its parent window.
struct WindowDialog {
  std::string title;                       // shown literally
  GtkWidget* title_widget = nullptr;       // in place of the title, or null
  GtkWidget* content = nullptr;            // below the header bar
  std::vector<GtkWidget*> header_start;    // header bar, at its start
  std::vector<GtkWidget*> header_end;      // header bar, at its end
  int width = 600;
  int height = 720;
};
GtkWidget* window_dialog_new(const WindowDialog& spec);
// Shows the dialog over `parent` (a widget of the window). Without a parent
// the dialog is dropped unseen.
void window_dialog_present(GtkWidget* dialog, GtkWidget* parent);
void window_dialog_close(GtkWidget* dialog);
// The dialog that `widget` is shown in, or null.
GtkWidget* window_dialog_of(GtkWidget* widget);
// The window dialogs that are open now, oldest first.
std::vector<GtkWidget*> open_window_dialogs();

// --- Toasts ----------------------------------------------------------------
// A toast whose title shows `text` literally, never as markup.
AdwToast* toast_new_literal(const std::string& text);

// --- Switch and spin rows ---------------------------------------------------
// The switch row type (AdwSwitchRow, or an action row with a switch). Both
// have a boolean "active" property.
GType switch_row_get_type();
bool switch_row_get_active(GtkWidget* row);
void switch_row_set_active(GtkWidget* row, bool active);

// A row with a title and a numeric value (AdwSpinRow, or an action row with
// a spin button).
GtkWidget* spin_row_new(const char* title, GtkAdjustment* adjustment, guint digits);
double spin_row_get_value(GtkWidget* row);
void spin_row_set_value(GtkWidget* row, double value);
// Takes in a value typed but not yet entered, as leaving the field does.
void spin_row_update(GtkWidget* row);

// --- Saving a file (GtkFileDialog, or GtkFileChooserNative) -------------------
struct SaveChoice {
  enum class Outcome { Chosen, Dismissed, Failed };
  Outcome outcome = Outcome::Dismissed;
  Ref<GFile> file;     // set when chosen
  std::string message; // set when failed
};
using SaveDialogFn =
    std::function<void(GtkWindow* parent, const std::string& title, const std::string& initial_name,
                       std::function<void(SaveChoice)> done)>;
void save_file_dialog(GtkWindow* parent, const std::string& title, const std::string& initial_name,
                      std::function<void(SaveChoice)> done);
// Tests stand in for the user at the save dialog; an empty function restores it.
void set_save_file_dialog_for_tests(SaveDialogFn stand_in);

// --- Opening a file (GtkFileDialog, or GtkFileChooserNative) -----------------
// A filter of the open dialog: its name and the glob patterns it lets
// through ("*.zpl").
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
};
using OpenDialogFn = std::function<void(GtkWindow* parent, const std::string& title,
                                        const std::vector<FileFilter>& filters,
                                        std::function<void(SaveChoice)> done)>;
void open_file_dialog(GtkWindow* parent, const std::string& title,
                      const std::vector<FileFilter>& filters,
                      std::function<void(SaveChoice)> done);
// Tests stand in for the user at the open dialog; an empty function restores it.
void set_open_file_dialog_for_tests(OpenDialogFn stand_in);

// --- List views (GTK 4.12 adds scrolling to an item and list item labels) ----
// Scrolls `view` so that the item at `position` can be seen, moving neither
// focus nor selection.
void list_view_scroll_to(GtkListView* view, guint position);
// The list item's own accessible label where GTK has one; the row widget
// carries the label on both generations.
void list_item_set_accessible_label(GtkListItem* item, const char* label);

} // namespace vexl::compat
