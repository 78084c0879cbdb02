// SPDX-License-Identifier: GPL-3.0-or-later
#include "compat/compat.hpp"

#include <algorithm>
#include <string>
#include <utility>

// Chooses between two widget generations. The newer one uses AdwDialog, AdwAlertDialog,
// AdwSwitchRow, AdwSpinRow and GtkFileDialog. The older one uses AdwMessageDialog, AdwWindow, the
// rows defined in this file and GtkFileChooserNative. GtkFileDialog needs GTK 4.10 and
// AdwAlertDialog needs libadwaita 1.5, so both checks must pass.
#define VEXL_MODERN_WIDGETS (ADW_CHECK_VERSION(1, 5, 0) && GTK_CHECK_VERSION(4, 10, 0))
// adw_toast_set_use_markup appeared in libadwaita 1.4; below that, toast_new_literal escapes the
// text instead.
#define VEXL_TOAST_MARKUP_SWITCH ADW_CHECK_VERSION(1, 4, 0)

namespace vexl::compat {
namespace {

// Main thread only, like every widget.
std::vector<GtkWidget*>& open_dialogs() {
  // A function-local static is built on first use and lives until exit. It holds unowned pointers,
  // and each entry is removed by the weak reference that track_in sets up.
  static std::vector<GtkWidget*> dialogs;
  return dialogs;
}

// Kept apart from open_dialogs, so open_alert_dialogs reports only dialogs made by
// alert_dialog_new and open_window_dialogs only those made by window_dialog_new.
std::vector<GtkWidget*>& open_big_dialogs() {
  static std::vector<GtkWidget*> dialogs;
  return dialogs;
}

// The list's accessor is passed as the weak-ref data, so one capture-free callback can remove the
// dialog from whichever list it was added to.
void track_in(std::vector<GtkWidget*>& (*list)(), GtkWidget* dialog) {
  list().push_back(dialog);
  // A weak reference adds no reference of its own, so tracking never keeps a dialog alive; the
  // callback fires when the dialog is finalized.
  g_object_weak_ref(
      G_OBJECT(dialog),
      [](gpointer data, GObject* gone) {
        // std::erase drops every entry equal to the finalized widget, so a dialog tracked twice in
        // one list still leaves it entirely.
        std::erase(reinterpret_cast<std::vector<GtkWidget*>& (*)()>(data)(), GTK_WIDGET(gone));
      },
      reinterpret_cast<gpointer>(list));
}

void track_dialog(GtkWidget* dialog) {
  track_in(open_dialogs, dialog);
}

// Depth-first, pre-order search: the root is tested first, then each child subtree in sibling
// order, and the first match found wins.
template <class Match> GtkWidget* find_widget(GtkWidget* root, const Match& match) {
  if (match(root))
    return root;
  for (GtkWidget* child = gtk_widget_get_first_child(root); child != nullptr;
       child = gtk_widget_get_next_sibling(child))
    if (GtkWidget* found = find_widget(child, match))
      return found;
  return nullptr;
}

// Exact text match on the button label. A button whose child was replaced by gtk_button_set_child,
// as begin_wait does, has no label and is not found.
GtkWidget* find_button(GtkWidget* root, const std::string& label) {
  return find_widget(root, [&](GtkWidget* widget) {
    // Non-button widgets and buttons without a label yield null here and are skipped.
    const char* text = GTK_IS_BUTTON(widget) ? gtk_button_get_label(GTK_BUTTON(widget)) : nullptr;
    return text != nullptr && label == text;
  });
}

// Finds the label that shows the body text, so that it can be styled and used as the accessible
// description.
GtkWidget* body_label(GtkWidget* dialog, const std::string& body) {
#if VEXL_MODERN_WIDGETS
  // An AdwDialog takes its content in only when it is presented.
  GtkWidget* content = adw_dialog_get_child(ADW_DIALOG(dialog));
#else
  // A message dialog is a window, so its whole widget tree is searched.
  GtkWidget* content = dialog;
#endif
  // Compares against the label's plain text. Because markup is turned off in alert_dialog_new,
  // that text equals the body string.
  return find_widget(content, [&](GtkWidget* widget) {
    return GTK_IS_LABEL(widget) && body == gtk_label_get_text(GTK_LABEL(widget));
  });
}

// Where a long word wraps, Pango adds a hyphen that is not in the text; inside
// an origin it would read as part of the host.
void wrap_body_without_hyphens(GtkWidget* label) {
  // An attribute with default indices covers the whole text, so hyphenation is turned off for
  // every line break.
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
  // The label keeps its own reference to the list, so the local one is released right after.
  gtk_label_set_attributes(GTK_LABEL(label), attributes);
  pango_attr_list_unref(attributes);
}

// A screen reader reads the body with the heading when the dialog opens,
// before the focus reaches any button.
void describe_with_body(GtkWidget* dialog, GtkWidget* label, const std::string& body) {
  // On the older generation the description goes on the dialog window itself.
  GtkWidget* described = dialog;
#if VEXL_MODERN_WIDGETS
  // The alert dialog is described by its body label, and GTK reads a
  // described-by label's own description, not its text; a description set on
  // the dialog itself never reached the screen reader there.
  if (label != nullptr)
    described = label;
#else
  (void)label;
#endif
  // The -1 length makes GTK read the string up to its terminating NUL.
  gtk_accessible_update_property(GTK_ACCESSIBLE(described), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 body.c_str(), -1);
}

// Closes a dialog of either generation as its close button does.
void close_dialog(GtkWidget* dialog) {
#if VEXL_MODERN_WIDGETS
  // Closes the dialog the same way as the user dismissing it, so close-attempt handlers such as
  // guard_closing's still run.
  adw_dialog_close(ADW_DIALOG(dialog));
#else
  // gtk_window_close emits close-request first, so a handler returning TRUE can keep the window
  // open.
  gtk_window_close(GTK_WINDOW(dialog));
#endif
}

// A dialog that is never shown goes away, and with it whatever its handlers hold.
void drop_unseen(GtkWidget* dialog) {
#if VEXL_MODERN_WIDGETS
  // A new AdwDialog holds a floating reference. Sinking it and then dropping it finalizes the
  // dialog at once, which also frees the data and closures attached to it.
  g_object_unref(g_object_ref_sink(dialog));
#else
  // An unshown window is destroyed outright.
  gtk_window_destroy(GTK_WINDOW(dialog));
#endif
}

// Empty by default; set_save_file_dialog_for_tests fills it, and save_file_dialog then calls it
// instead of building a dialog.
SaveDialogFn& save_dialog_stand_in() {
  static SaveDialogFn stand_in;
  return stand_in;
}

} // namespace

} // namespace vexl::compat

// ---------------------------------------------------------------------------
#if !VEXL_MODERN_WIDGETS
// Stand-ins for the rows that libadwaita 1.2 lacks.

// The row's control is read with the row's title, as AdwSwitchRow and
// AdwSpinRow read theirs.
static void name_after_title(gpointer row, GtkWidget* control) {
  // The unary plus turns the capture-free lambda into a plain function pointer, which G_CALLBACK
  // needs. Its parameters match notify's: instance, pspec, user data.
  const auto update = +[](AdwPreferencesRow* row, GParamSpec*, GtkWidget* control) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(control), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   adw_preferences_row_get_title(row), -1);
  };
  // Called once now so that a title set before this point is also applied.
  update(ADW_PREFERENCES_ROW(row), nullptr, control);
  // g_signal_connect_object disconnects the handler when the control is finalized.
  g_signal_connect_object(row, "notify::title", G_CALLBACK(update), control, G_CONNECT_DEFAULT);
}

// Defines a final GObject type VexlSwitchRow, derived from AdwActionRow, that carries a GtkSwitch
// suffix and a boolean "active" property.
G_DECLARE_FINAL_TYPE(VexlSwitchRow, vexl_switch_row, VEXL, SWITCH_ROW, AdwActionRow)
struct _VexlSwitchRow {
  // Must come first, so that a VexlSwitchRow pointer is also a valid AdwActionRow pointer.
  AdwActionRow parent_instance;
  // The GtkSwitch shown as the row's suffix; the row's children own it.
  GtkWidget* toggle;
  // Mirrors the switch's state and is what the "active" property reports.
  gboolean active;
};
G_DEFINE_FINAL_TYPE(VexlSwitchRow, vexl_switch_row, ADW_TYPE_ACTION_ROW)

enum { SWITCH_ROW_PROP_ACTIVE = 1 };

// Only "active" is installed, so any other id leaves the value untouched.
static void vexl_switch_row_get_property(GObject* object, guint id, GValue* value, GParamSpec*) {
  if (id == SWITCH_ROW_PROP_ACTIVE)
    g_value_set_boolean(value, VEXL_SWITCH_ROW(object)->active);
}

// Keeps the row's "active" flag and its switch in step.
static void vexl_switch_row_set_property(GObject* object, guint id, const GValue* value,
                                         GParamSpec*) {
  auto* self = VEXL_SWITCH_ROW(object);
  if (id != SWITCH_ROW_PROP_ACTIVE)
    return;
  const gboolean active = g_value_get_boolean(value);
  // Stops the loop. Setting the switch makes it notify, the notify handler sets "active" again
  // with the same value, and this check returns on that second call.
  if (self->active == active)
    return;
  self->active = active;
  // Keeps the visible switch in line when "active" is set from code.
  gtk_switch_set_active(GTK_SWITCH(self->toggle), active);
  // The property is declared with G_PARAM_EXPLICIT_NOTIFY, so notify is emitted only here, that
  // is, only on a real change.
  g_object_notify(object, "active");
}

// Installs the "active" property, with FALSE as its default, so that g_object_get and g_object_set
// on "active" work on this row as they do on AdwSwitchRow.
static void vexl_switch_row_class_init(VexlSwitchRowClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->get_property = vexl_switch_row_get_property;
  object_class->set_property = vexl_switch_row_set_property;
  // No nick or blurb is given; G_PARAM_STATIC_STRINGS tells GObject the name string lives forever.
  g_object_class_install_property(
      object_class, SWITCH_ROW_PROP_ACTIVE,
      g_param_spec_boolean("active", nullptr, nullptr, FALSE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_EXPLICIT_NOTIFY |
                                                    G_PARAM_STATIC_STRINGS)));
}

// Builds the switch and registers it as the row's activatable widget, so activating the row flips
// it.
static void vexl_switch_row_init(VexlSwitchRow* self) {
  // The switch is centred vertically so that it does not stretch to the row's height.
  self->toggle = gtk_switch_new();
  gtk_widget_set_valign(self->toggle, GTK_ALIGN_CENTER);
  adw_action_row_add_suffix(ADW_ACTION_ROW(self), self->toggle);
  adw_action_row_set_activatable_widget(ADW_ACTION_ROW(self), self->toggle);
  name_after_title(self, self->toggle);
  // Switch flips made by the user reach the row's property through g_object_set, and with it the
  // row's own notify::active.
  g_signal_connect_object(self->toggle, "notify::active",
                          G_CALLBACK(+[](GtkSwitch* toggle, GParamSpec*, VexlSwitchRow* row) {
                            g_object_set(row, "active", gtk_switch_get_active(toggle), nullptr);
                          }),
                          self, G_CONNECT_DEFAULT);
}

// Defines a final GObject type VexlSpinRow: an action row with a numeric GtkSpinButton as suffix.
// It has no properties; spin_row_new configures the spin button.
G_DECLARE_FINAL_TYPE(VexlSpinRow, vexl_spin_row, VEXL, SPIN_ROW, AdwActionRow)
struct _VexlSpinRow {
  AdwActionRow parent_instance;
  GtkWidget* spin;
};
G_DEFINE_FINAL_TYPE(VexlSpinRow, vexl_spin_row, ADW_TYPE_ACTION_ROW)
static void vexl_spin_row_class_init(VexlSpinRowClass*) {}
static void vexl_spin_row_init(VexlSpinRow* self) {
  // Climb rate 1 and 0 digits to begin with; spin_row_new configures both again with the real
  // adjustment.
  self->spin = gtk_spin_button_new(nullptr, 1, 0);
  gtk_widget_set_valign(self->spin, GTK_ALIGN_CENTER);
  // Numeric mode rejects typed characters that are not part of a number.
  gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(self->spin), TRUE);
  adw_action_row_add_suffix(ADW_ACTION_ROW(self), self->spin);
  adw_action_row_set_activatable_widget(ADW_ACTION_ROW(self), self->spin);
  name_after_title(self, self->spin);
}
#endif

namespace vexl::compat {

// g_type_ensure registers the switch row type of the current generation, so lookups of it by name
// succeed.
void ensure_types() {
  g_type_ensure(switch_row_get_type());
}

// --- Alert dialogs -------------------------------------------------------------

GtkWidget* alert_dialog_new(const std::string& heading, const std::string& body) {
#if VEXL_MODERN_WIDGETS
  // The response argument is null: responses are added later, through alert_dialog_add_response.
  AdwDialog* dialog = adw_alert_dialog_new(heading.c_str(), nullptr);
  adw_alert_dialog_set_body(ADW_ALERT_DIALOG(dialog), body.c_str());
  // Markup is turned off for body and heading, so text such as "<b>" or "&" is shown literally and
  // body_label's text comparison holds.
  adw_alert_dialog_set_body_use_markup(ADW_ALERT_DIALOG(dialog), FALSE);
  adw_alert_dialog_set_heading_use_markup(ADW_ALERT_DIALOG(dialog), FALSE);
  GtkWidget* widget = GTK_WIDGET(dialog);
#else
  GtkWidget* widget = adw_message_dialog_new(nullptr, heading.c_str(), nullptr);
  adw_message_dialog_set_body(ADW_MESSAGE_DIALOG(widget), body.c_str());
  adw_message_dialog_set_body_use_markup(ADW_MESSAGE_DIALOG(widget), FALSE);
  adw_message_dialog_set_heading_use_markup(ADW_MESSAGE_DIALOG(widget), FALSE);
#endif
  // An empty body has no label worth styling, so both the label search and the accessible
  // description are skipped.
  if (!body.empty()) {
    GtkWidget* label = body_label(widget, body);
    if (label != nullptr)
      wrap_body_without_hyphens(label);
    describe_with_body(widget, label, body);
  }
  // Registers the dialog in open_dialogs until it is finalized.
  track_dialog(widget);
  return widget;
}

// Each of the following alert_dialog_* functions passes its call to the matching AdwAlertDialog or
// AdwMessageDialog function for the generation in use.
void alert_dialog_add_response(GtkWidget* dialog, const char* id, const char* label) {
#if VEXL_MODERN_WIDGETS
  adw_alert_dialog_add_response(ADW_ALERT_DIALOG(dialog), id, label);
#else
  adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), id, label);
#endif
}

void alert_dialog_set_response_appearance(GtkWidget* dialog, const char* id,
                                          AdwResponseAppearance appearance) {
#if VEXL_MODERN_WIDGETS
  adw_alert_dialog_set_response_appearance(ADW_ALERT_DIALOG(dialog), id, appearance);
#else
  adw_message_dialog_set_response_appearance(ADW_MESSAGE_DIALOG(dialog), id, appearance);
#endif
}

void alert_dialog_set_default_response(GtkWidget* dialog, const char* id) {
#if VEXL_MODERN_WIDGETS
  adw_alert_dialog_set_default_response(ADW_ALERT_DIALOG(dialog), id);
#else
  adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), id);
#endif
}

void alert_dialog_set_close_response(GtkWidget* dialog, const char* id) {
#if VEXL_MODERN_WIDGETS
  adw_alert_dialog_set_close_response(ADW_ALERT_DIALOG(dialog), id);
#else
  adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), id);
#endif
}

void alert_dialog_set_extra_child(GtkWidget* dialog, GtkWidget* child) {
#if VEXL_MODERN_WIDGETS
  adw_alert_dialog_set_extra_child(ADW_ALERT_DIALOG(dialog), child);
#else
  adw_message_dialog_set_extra_child(ADW_MESSAGE_DIALOG(dialog), child);
#endif
}

GtkWidget* alert_dialog_extra_child(GtkWidget* dialog) {
#if VEXL_MODERN_WIDGETS
  return adw_alert_dialog_get_extra_child(ADW_ALERT_DIALOG(dialog));
#else
  return adw_message_dialog_get_extra_child(ADW_MESSAGE_DIALOG(dialog));
#endif
}

// On the older generation, a parent makes the window modal and transient for it. Without a parent,
// the window opens on its own.
void alert_dialog_present(GtkWidget* dialog, GtkWidget* parent) {
#if VEXL_MODERN_WIDGETS
  adw_dialog_present(ADW_DIALOG(dialog), parent);
#else
  if (parent != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  }
  gtk_window_present(GTK_WINDOW(dialog));
#endif
}

void alert_dialog_close(GtkWidget* dialog) {
  close_dialog(dialog);
}

// Responds by clicking the response's button, so the dialog's own click handling, and any wait
// started by lets_close, take the same path as a user click.
void alert_dialog_respond(GtkWidget* dialog, const char* id) {
#if VEXL_MODERN_WIDGETS
  const char* label = adw_alert_dialog_get_response_label(ADW_ALERT_DIALOG(dialog), id);
#else
  const char* label = adw_message_dialog_get_response_label(ADW_MESSAGE_DIALOG(dialog), id);
#endif
  // Click the response's own button, exactly as the user does.
  GtkWidget* button = find_button(dialog, label != nullptr ? label : "");
  // When no button matches, for example an unknown id or a button whose label was replaced by a
  // spinner, this logs a critical and returns without emitting anything.
  g_return_if_fail(button != nullptr);
  g_signal_emit_by_name(button, "clicked");
}

std::string alert_dialog_heading(GtkWidget* dialog) {
#if VEXL_MODERN_WIDGETS
  const char* text = adw_alert_dialog_get_heading(ADW_ALERT_DIALOG(dialog));
#else
  const char* text = adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(dialog));
#endif
  // A null heading is turned into an empty string, since a std::string cannot be built from null.
  return text != nullptr ? text : "";
}

std::string alert_dialog_body(GtkWidget* dialog) {
#if VEXL_MODERN_WIDGETS
  const char* text = adw_alert_dialog_get_body(ADW_ALERT_DIALOG(dialog));
#else
  const char* text = adw_message_dialog_get_body(ADW_MESSAGE_DIALOG(dialog));
#endif
  return text != nullptr ? text : "";
}

bool alert_dialog_has_response(GtkWidget* dialog, const char* id) {
#if VEXL_MODERN_WIDGETS
  return adw_alert_dialog_has_response(ADW_ALERT_DIALOG(dialog), id) != FALSE;
#else
  return adw_message_dialog_has_response(ADW_MESSAGE_DIALOG(dialog), id) != FALSE;
#endif
}

// Empty when no default response is set.
std::string alert_dialog_default_response(GtkWidget* dialog) {
#if VEXL_MODERN_WIDGETS
  const char* id = adw_alert_dialog_get_default_response(ADW_ALERT_DIALOG(dialog));
#else
  const char* id = adw_message_dialog_get_default_response(ADW_MESSAGE_DIALOG(dialog));
#endif
  return id != nullptr ? id : "";
}

bool alert_dialog_response_enabled(GtkWidget* dialog, const char* id) {
#if VEXL_MODERN_WIDGETS
  return adw_alert_dialog_get_response_enabled(ADW_ALERT_DIALOG(dialog), id) != FALSE;
#else
  return adw_message_dialog_get_response_enabled(ADW_MESSAGE_DIALOG(dialog), id) != FALSE;
#endif
}

void alert_dialog_set_response_enabled(GtkWidget* dialog, const char* id, bool enabled) {
#if VEXL_MODERN_WIDGETS
  adw_alert_dialog_set_response_enabled(ADW_ALERT_DIALOG(dialog), id, enabled);
#else
  adw_message_dialog_set_response_enabled(ADW_MESSAGE_DIALOG(dialog), id, enabled);
#endif
}

// Returns a copy, so the caller may close dialogs while iterating without the list changing under
// it.
std::vector<GtkWidget*> open_alert_dialogs() {
  return open_dialogs();
}

// --- Form dialogs ----------------------------------------------------------------

namespace {

// What a form dialog keeps to wait for the work of a response.
struct FormWait {
  // Filled once from FormDialog::responses; begin_wait walks it to disable buttons.
  std::vector<std::string> responses; // every response, in button order
  // Added to by form_dialog_wait_on; duplicates are allowed and have no effect.
  std::vector<std::string> waits_on;  // the responses whose work it waits for
  // True from begin_wait until end_wait. While it is set, lets_close refuses every close.
  bool waiting = false;
  // Set by form_dialog_finish just before it closes, so that its own close gets past lets_close.
  bool closing = false;              // form_dialog_finish closes it
  // Only the responses that begin_wait disabled itself, so end_wait does not re-enable any that
  // were already disabled.
  std::vector<std::string> disabled; // the responses the wait made insensitive
  GtkWidget* spinning = nullptr;     // the button that shows the spinner
  std::string spinning_label;
};
// Key under which the dialog owns its FormWait.
constexpr const char* kFormWaitKey = "vexl-form-wait";

// Null for dialogs not made by form_dialog_new.
FormWait* form_wait(GtkWidget* dialog) {
  return static_cast<FormWait*>(g_object_get_data(G_OBJECT(dialog), kFormWaitKey));
}

// Maps a response id to its button through the response's label; null when the id is unknown or
// its button has no label.
GtkWidget* response_button(GtkWidget* dialog, const std::string& id) {
#if VEXL_MODERN_WIDGETS
  const char* label = adw_alert_dialog_get_response_label(ADW_ALERT_DIALOG(dialog), id.c_str());
#else
  const char* label = adw_message_dialog_get_response_label(ADW_MESSAGE_DIALOG(dialog), id.c_str());
#endif
  return label != nullptr ? find_button(dialog, label) : nullptr;
}

// Example: responses {cancel, save, retry} with retry already disabled. disabled becomes {cancel,
// save}, and after end_wait retry stays off.
void begin_wait(GtkWidget* dialog, FormWait& wait, GtkWidget* button) {
  wait.waiting = true;
  for (const std::string& id : wait.responses)
    if (alert_dialog_response_enabled(dialog, id.c_str())) {
      alert_dialog_set_response_enabled(dialog, id.c_str(), false);
      wait.disabled.push_back(id);
    }
  wait.spinning = button;
  // The label is saved before the button's child is replaced, because end_wait restores it from
  // here.
  const char* label = gtk_button_get_label(GTK_BUTTON(button));
  wait.spinning_label = label != nullptr ? label : "";
  GtkWidget* spinner = gtk_spinner_new();
  gtk_spinner_start(GTK_SPINNER(spinner));
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(box), spinner);
  // A mnemonic label, so a label with an underscore accelerator looks as it did on the button.
  gtk_box_append(GTK_BOX(box), gtk_label_new_with_mnemonic(wait.spinning_label.c_str()));
  gtk_button_set_child(GTK_BUTTON(button), box);
}

void end_wait(GtkWidget* dialog, FormWait& wait) {
  // std::exchange clears the flag and returns its old value, so a second end_wait, or one without
  // a wait, does nothing.
  if (!std::exchange(wait.waiting, false))
    return;
  // Setting a label replaces the spinner box with a plain label child again.
  gtk_button_set_label(GTK_BUTTON(wait.spinning), wait.spinning_label.c_str());
  wait.spinning = nullptr;
  for (const std::string& id : wait.disabled)
    alert_dialog_set_response_enabled(dialog, id.c_str(), true);
  wait.disabled.clear();
}

// Whether a close of the dialog goes ahead. Not while it waits; and the
// dialog closes itself before it emits the response of a clicked button, so
// a click on a response it waits on is told by that button's signal still
// running: the wait starts there.
bool lets_close(GtkWidget* dialog, FormWait& wait) {
  // The close started by form_dialog_finish always goes ahead.
  if (wait.closing)
    return true;
  // A close while the work is running is refused.
  if (wait.waiting)
    return false;
  for (const std::string& id : wait.waits_on) {
    GtkWidget* button = response_button(dialog, id);
    // A non-null invocation hint means a signal emission on this button is in progress, which is
    // the click that led to this close.
    if (button != nullptr && g_signal_get_invocation_hint(button) != nullptr) {
      begin_wait(dialog, wait, button);
      return false;
    }
  }
  // Other closes, such as Escape, the close response or a response not waited on, go ahead.
  return true;
}

// Installs the close guard, passing the dialog's FormWait as the handler's data. The dialog owns
// that FormWait, so it outlives the connection.
void guard_closing(GtkWidget* dialog, FormWait* wait) {
#if VEXL_MODERN_WIDGETS
  // With can-close off, every close emits close-attempt and does nothing else. The handler closes
  // for real only when lets_close allows it.
  adw_dialog_set_can_close(ADW_DIALOG(dialog), FALSE);
  g_signal_connect(dialog, "close-attempt", G_CALLBACK(+[](AdwDialog* self, FormWait* wait) {
                     if (lets_close(GTK_WIDGET(self), *wait))
                       adw_dialog_force_close(self);
                   }),
                   wait);
#else
  // Returning TRUE from close-request keeps the window open.
  g_signal_connect(dialog, "close-request",
                   G_CALLBACK(+[](GtkWindow* self, FormWait* wait) -> gboolean {
                     return lets_close(GTK_WIDGET(self), *wait) ? FALSE : TRUE;
                   }),
                   wait);
#endif
}

} // namespace

// Builds an alert dialog, adds the form's responses, and attaches a FormWait and the handler.
// Closing is guarded only after form_dialog_wait_on.
GtkWidget* form_dialog_new(const FormDialog& form, ResponseHandler on_response) {
  GtkWidget* dialog = alert_dialog_new(form.heading, form.body);
  for (const DialogResponse& response : form.responses) {
    alert_dialog_add_response(dialog, response.id, response.label);
    alert_dialog_set_response_appearance(dialog, response.id, response.appearance);
  }
  if (form.default_response != nullptr)
    alert_dialog_set_default_response(dialog, form.default_response);
  if (form.close_response != nullptr)
    alert_dialog_set_close_response(dialog, form.close_response);
  if (form.form != nullptr)
    alert_dialog_set_extra_child(dialog, form.form);
  // The dialog owns the FormWait: g_object_set_data_full frees it when the dialog is finalized.
  auto* wait = new FormWait();
  for (const DialogResponse& response : form.responses)
    wait->responses.emplace_back(response.id);
  g_object_set_data_full(G_OBJECT(dialog), kFormWaitKey, wait,
                         [](gpointer data) { delete static_cast<FormWait*>(data); });
  // The handler is moved to the heap so it can travel as the closure's data. The destroy notify
  // frees it when the closure goes, at the latest when the dialog is finalized.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkWidget* self, const char* response, gpointer handler) {
        (*static_cast<ResponseHandler*>(handler))(self, response != nullptr ? response : "");
      }),
      new ResponseHandler(std::move(on_response)),
      [](gpointer handler, GClosure*) { delete static_cast<ResponseHandler*>(handler); },
      G_CONNECT_DEFAULT);
  return dialog;
}

// Without a parent, the dialog is dropped unseen and its handler never runs.
void form_dialog_present(GtkWidget* dialog, GtkWidget* parent) {
  if (parent == nullptr) {
    drop_unseen(dialog);
    return;
  }
#if !VEXL_MODERN_WIDGETS
  // A dialog window of its own would otherwise outlive the main window, and
  // with it whatever its handler holds.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
#endif
  alert_dialog_present(dialog, parent);
}

// Marks a response whose work keeps the dialog open, with a spinner on its button, until
// form_dialog_finish.
void form_dialog_wait_on(GtkWidget* dialog, const char* response) {
  FormWait* wait = form_wait(dialog);
  g_return_if_fail(wait != nullptr);
  // The guard is connected only with the first waited-on response, so the close handler is never
  // installed twice.
  if (wait->waits_on.empty())
    guard_closing(dialog, wait);
  wait->waits_on.emplace_back(response);
}

// False for dialogs not made by form_dialog_new.
bool form_dialog_waiting(GtkWidget* dialog) {
  const FormWait* wait = form_wait(dialog);
  return wait != nullptr && wait->waiting;
}

// Ends any wait, restoring buttons, then closes. closing must be set before close_dialog, because
// the close handlers run lets_close during that call.
void form_dialog_finish(GtkWidget* dialog) {
  if (FormWait* wait = form_wait(dialog)) {
    end_wait(dialog, *wait);
    wait->closing = true;
  }
  close_dialog(dialog);
}

// --- Window dialogs ------------------------------------------------------------

namespace {

// Builds the header bar; title_widget is optional, and start widgets are packed in list order from
// the leading edge.
GtkWidget* header_bar_for(const WindowDialog& spec) {
  GtkWidget* header = adw_header_bar_new();
  if (spec.title_widget != nullptr)
    adw_header_bar_set_title_widget(ADW_HEADER_BAR(header), spec.title_widget);
  for (GtkWidget* widget : spec.header_start)
    adw_header_bar_pack_start(ADW_HEADER_BAR(header), widget);
  // pack_end fills from the edge inwards: the first listed ends up outermost.
  for (GtkWidget* widget : spec.header_end)
    adw_header_bar_pack_end(ADW_HEADER_BAR(header), widget);
  return header;
}

// Set on a window dialog's content and pointing back to the dialog. It does not own the dialog, so
// no destroy notify is given.
constexpr const char* kDialogKey = "vexl-window-dialog";

} // namespace

// Builds a titled dialog of the given size, with a header bar above the content, and registers it
// in open_big_dialogs.
GtkWidget* window_dialog_new(const WindowDialog& spec) {
  GtkWidget* header = header_bar_for(spec);
#if VEXL_MODERN_WIDGETS
  AdwDialog* dialog = adw_dialog_new();
  adw_dialog_set_title(dialog, spec.title.c_str());
  // Width and height size the content area; the header bar sits on top in the toolbar view.
  adw_dialog_set_content_width(dialog, spec.width);
  adw_dialog_set_content_height(dialog, spec.height);
  GtkWidget* view = adw_toolbar_view_new();
  adw_toolbar_view_add_top_bar(ADW_TOOLBAR_VIEW(view), header);
  adw_toolbar_view_set_content(ADW_TOOLBAR_VIEW(view), spec.content);
  adw_dialog_set_child(dialog, view);
  GtkWidget* widget = GTK_WIDGET(dialog);
#else
  // The older generation uses a separate AdwWindow, with the header and content stacked in a
  // vertical box.
  GtkWidget* widget = adw_window_new();
  gtk_window_set_title(GTK_WINDOW(widget), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(widget), spec.width, spec.height);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), header);
  if (spec.content != nullptr) {
    // vexpand lets the content fill the height left under the header.
    gtk_widget_set_vexpand(spec.content, TRUE);
    gtk_box_append(GTK_BOX(box), spec.content);
  }
  adw_window_set_content(ADW_WINDOW(widget), box);
  // An AdwDialog closes on Escape; a window has to be told.
  GtkEventController* keys = gtk_shortcut_controller_new();
  // "window.close" is an action every GtkWindow has, so Escape closes the window the way its close
  // button does.
  gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                       gtk_shortcut_new(gtk_shortcut_trigger_parse_string("Escape"),
                                                        gtk_named_action_new("window.close")));
  gtk_widget_add_controller(widget, keys);
#endif
  // Lets window_dialog_of find the dialog from any widget inside the content.
  if (spec.content != nullptr)
    g_object_set_data(G_OBJECT(spec.content), kDialogKey, widget);
  track_in(open_big_dialogs, widget);
  return widget;
}

void window_dialog_present(GtkWidget* dialog, GtkWidget* parent) {
  if (parent == nullptr) {
    drop_unseen(dialog);
    return;
  }
#if VEXL_MODERN_WIDGETS
  adw_dialog_present(ADW_DIALOG(dialog), parent);
#else
  // The parent may be any widget; its root window is the one the dialog attaches to. If the root
  // is not a window, the dialog opens without one.
  if (GtkRoot* root = gtk_widget_get_root(parent); GTK_IS_WINDOW(root)) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(root));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // Destroyed with its parent window, so it does not outlive the main window.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  }
  gtk_window_present(GTK_WINDOW(dialog));
#endif
}

void window_dialog_close(GtkWidget* dialog) {
  close_dialog(dialog);
}

// Walks from the widget up through its parents and returns the first one that carries the key, the
// widget itself included. A button inside the content, for example, reaches the content and gets
// its dialog.
GtkWidget* window_dialog_of(GtkWidget* widget) {
  for (GtkWidget* at = widget; at != nullptr; at = gtk_widget_get_parent(at))
    if (auto* dialog = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(at), kDialogKey)))
      return dialog;
  return nullptr;
}

// A copy, for the same reason as open_alert_dialogs.
std::vector<GtkWidget*> open_window_dialogs() {
  return open_big_dialogs();
}

// --- Toasts ---------------------------------------------------------------------

AdwToast* toast_new_literal(const std::string& text) {
#if VEXL_TOAST_MARKUP_SWITCH
  // With markup off, the text is shown as given.
  AdwToast* toast = adw_toast_new(text.c_str());
  adw_toast_set_use_markup(toast, FALSE);
  return toast;
#else
  // libadwaita 1.2 always reads toast titles as markup.
  GCharPtr escaped(g_markup_escape_text(text.c_str(), -1));
  // Escaping makes markup parsing show the original text; for example, "a<b" becomes "a&lt;b".
  return adw_toast_new(escaped.get());
#endif
}

// --- Rows -------------------------------------------------------------------------

GType switch_row_get_type() {
#if VEXL_MODERN_WIDGETS
  return ADW_TYPE_SWITCH_ROW;
#else
  return vexl_switch_row_get_type();
#endif
}

// Reads the "active" property, which both AdwSwitchRow and VexlSwitchRow have, so the row's type
// needs no check.
bool switch_row_get_active(GtkWidget* row) {
  gboolean active = FALSE;
  g_object_get(row, "active", &active, nullptr);
  return active != FALSE;
}

void switch_row_set_active(GtkWidget* row, bool active) {
  // A bool is turned into TRUE or FALSE because the varargs call expects a gboolean.
  g_object_set(row, "active", active ? TRUE : FALSE, nullptr);
}

GtkWidget* spin_row_new(const char* title, GtkAdjustment* adjustment, guint digits) {
#if VEXL_MODERN_WIDGETS
  // Climb rate 1, like the older generation's spin button.
  GtkWidget* row = adw_spin_row_new(adjustment, 1, digits);
  // Literal first: a title set while markup is on is parsed (and warned about).
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title);
  return row;
#else
  auto* row = VEXL_SPIN_ROW(g_object_new(vexl_spin_row_get_type(), nullptr));
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title);
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
  // Sets the row's adjustment, a climb rate of 1 and the requested digits on the suffix spin
  // button.
  gtk_spin_button_configure(GTK_SPIN_BUTTON(row->spin), adjustment, 1, digits);
  return GTK_WIDGET(row);
#endif
}

double spin_row_get_value(GtkWidget* row) {
#if VEXL_MODERN_WIDGETS
  return adw_spin_row_get_value(ADW_SPIN_ROW(row));
#else
  return gtk_spin_button_get_value(GTK_SPIN_BUTTON(VEXL_SPIN_ROW(row)->spin));
#endif
}

void spin_row_set_value(GtkWidget* row, double value) {
#if VEXL_MODERN_WIDGETS
  adw_spin_row_set_value(ADW_SPIN_ROW(row), value);
#else
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(VEXL_SPIN_ROW(row)->spin), value);
#endif
}

// Parses text typed but not yet committed into the value, so a read right after gets what the user
// sees.
void spin_row_update(GtkWidget* row) {
#if VEXL_MODERN_WIDGETS
  adw_spin_row_update(ADW_SPIN_ROW(row));
#else
  gtk_spin_button_update(GTK_SPIN_BUTTON(VEXL_SPIN_ROW(row)->spin));
#endif
}

// --- Saving a file -------------------------------------------------------------------

namespace {

#if VEXL_MODERN_WIDGETS
// Hands the file dialog's outcome to the callback `pending` holds (and frees
// both): a file, a dismissal, or why the dialog failed. Takes `file` and
// `error`.
void answer_chosen(gpointer pending, GFile* file, GError* raw_error) {
  // The unique_ptr takes the heap callback made by save_file_dialog or open_file_dialog and frees
  // it on every path.
  std::unique_ptr<std::function<void(SaveChoice)>> callback(
      static_cast<std::function<void(SaveChoice)>*>(pending));
  // Owns the error and frees it at scope exit.
  GErrorPtr error(raw_error);
  SaveChoice choice;
  if (file != nullptr) {
    choice.outcome = SaveChoice::Outcome::Chosen;
    // The finish call returns a full reference to the file, which choice.file keeps.
    choice.file = adopt_ref(file);
  } else if (error && g_error_matches(error.get(), GTK_DIALOG_ERROR, GTK_DIALOG_ERROR_DISMISSED)) {
    choice.outcome = SaveChoice::Outcome::Dismissed;
  } else {
    choice.outcome = SaveChoice::Outcome::Failed;
    // A null file with no error still counts as Failed, with a fixed message.
    choice.message = error ? error->message : "unknown error";
  }
  (*callback)(std::move(choice));
}
#else
// The native chooser's answer: a file when accepted, else dismissed.
void on_chooser_response(GtkNativeDialog* native, int response, gpointer pending) {
  // Takes ownership of the heap callback, as answer_chosen does.
  std::unique_ptr<std::function<void(SaveChoice)>> callback(
      static_cast<std::function<void(SaveChoice)>*>(pending));
  SaveChoice choice;
  // Any response other than accept leaves the choice as default-constructed.
  if (response == GTK_RESPONSE_ACCEPT) {
    choice.outcome = SaveChoice::Outcome::Chosen;
    // gtk_file_chooser_get_file returns a full reference.
    choice.file = adopt_ref(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native)));
  }
  (*callback)(std::move(choice));
  // Drops the creation reference taken in save_file_dialog or open_file_dialog. The response is
  // the native chooser's last use.
  g_object_unref(native);
}
#endif

} // namespace

// An empty function restores the real dialogs.
void set_save_file_dialog_for_tests(SaveDialogFn stand_in) {
  save_dialog_stand_in() = std::move(stand_in);
}

void save_file_dialog(GtkWindow* parent, const std::string& title, const std::string& initial_name,
                      std::function<void(SaveChoice)> done) {
  // When set_save_file_dialog_for_tests has installed a function, it receives the arguments and
  // `done`, and no dialog is built.
  if (save_dialog_stand_in()) {
    save_dialog_stand_in()(parent, title, initial_name, std::move(done));
    return;
  }
  // The callback goes to the heap so it can pass as a gpointer. The response code that runs once
  // frees it.
  auto* pending = new std::function<void(SaveChoice)>(std::move(done));
#if VEXL_MODERN_WIDGETS
  GtkFileDialog* dialog = gtk_file_dialog_new();
  gtk_file_dialog_set_title(dialog, title.c_str());
  gtk_file_dialog_set_modal(dialog, TRUE);
  gtk_file_dialog_set_initial_name(dialog, initial_name.c_str());
  gtk_file_dialog_save(
      dialog, parent, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GFile* file = gtk_file_dialog_save_finish(GTK_FILE_DIALOG(source), result, &error);
        answer_chosen(data, file, error);
      },
      pending);
  // The async save keeps the dialog alive until its callback has run; this releases only the
  // creation reference.
  g_object_unref(dialog);
#else
  // The native chooser lives until its response, where on_chooser_response releases it.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), initial_name.c_str());
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
#endif
}

// --- Opening a file -------------------------------------------------------------

namespace {

// Empty by default; set_open_file_dialog_for_tests fills it.
OpenDialogFn& open_dialog_stand_in() {
  static OpenDialogFn stand_in;
  return stand_in;
}

// Builds a named filter that accepts files matching any of the glob patterns; adopt_ref holds the
// new filter.
Ref<GtkFileFilter> file_filter(const FileFilter& filter) {
  auto made = adopt_ref(gtk_file_filter_new());
  gtk_file_filter_set_name(made.get(), filter.name.c_str());
  for (const auto& pattern : filter.patterns)
    gtk_file_filter_add_pattern(made.get(), pattern.c_str());
  return made;
}

} // namespace

// An empty function restores the real dialog.
void set_open_file_dialog_for_tests(OpenDialogFn stand_in) {
  open_dialog_stand_in() = std::move(stand_in);
}

void open_file_dialog(GtkWindow* parent, const std::string& title,
                      const std::vector<FileFilter>& filters,
                      std::function<void(SaveChoice)> done) {
  // As in save_file_dialog, an installed function takes the call instead.
  if (open_dialog_stand_in()) {
    open_dialog_stand_in()(parent, title, filters, std::move(done));
    return;
  }
  auto* pending = new std::function<void(SaveChoice)>(std::move(done));
#if VEXL_MODERN_WIDGETS
  GtkFileDialog* dialog = gtk_file_dialog_new();
  gtk_file_dialog_set_title(dialog, title.c_str());
  gtk_file_dialog_set_modal(dialog, TRUE);
  // The list store keeps its own reference to each filter, so each temporary filter can be
  // released after it is appended.
  auto list = adopt_ref(g_list_store_new(GTK_TYPE_FILE_FILTER));
  for (const auto& filter : filters)
    g_list_store_append(list.get(), file_filter(filter).get());
  gtk_file_dialog_set_filters(dialog, G_LIST_MODEL(list.get()));
  gtk_file_dialog_open(
      dialog, parent, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GFile* file = gtk_file_dialog_open_finish(GTK_FILE_DIALOG(source), result, &error);
        answer_chosen(data, file, error);
      },
      pending);
  g_object_unref(dialog);
#else
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  for (const auto& filter : filters)
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), file_filter(filter).get());
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
#endif
}

// --- List views -------------------------------------------------------------

void list_view_scroll_to(GtkListView* view, guint position) {
#if GTK_CHECK_VERSION(4, 12, 0)
  // GTK_LIST_SCROLL_NONE only scrolls: it neither selects nor focuses the item.
  gtk_list_view_scroll_to(view, position, GTK_LIST_SCROLL_NONE, nullptr);
#else
  // The action every list view has installed since GTK 4.0.
  gtk_widget_activate_action(GTK_WIDGET(view), "list.scroll-to-item", "u", position);
#endif
}

// Before GTK 4.12 list items have no accessible label, so the label is dropped.
void list_item_set_accessible_label(GtkListItem* item, const char* label) {
#if GTK_CHECK_VERSION(4, 12, 0)
  gtk_list_item_set_accessible_label(item, label);
#else
  (void)item;
  (void)label;
#endif
}

} // namespace vexl::compat
