// SPDX-License-Identifier: GPL-3.0-or-later
// The label preview, opened from the Test Prints page and from a logged job.
#include "../common/files.hpp"
#include "compat/compat.hpp"
#include "harness.hpp"
#include "logs/page.hpp"
#include "logs/rows.hpp"
#include "open_zpl/logic.hpp"
#include "preview/cut_paintable.hpp"
#include "preview/editor.hpp"
#include "preview/logic.hpp"
#include "preview/previewer.hpp"
#include "test_prints/page.hpp"
#include "window/window.hpp"

#include <adwaita.h>
#include <cairo.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vexl::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNet = "net:192.168.1.50:9100"; // "Zebra ZT411", 300 dpi, 1248 × 900 dots
constexpr const char* kDemoList = R"({"demos": [
  {"id": "probe", "title": "Probe", "labelSize": "", "description": "", "features": []}
]})";
// No ^PW or ^LL: the label takes the printer's media size.
constexpr const char* kProbeZpl = "^XA^MD5^FO10,10^GB100,100,100^FS^XZ";

class PreviewTest : public WindowFixture {
protected:
  // Searches the whole widget tree under `root` through `find_child` and returns the first widget
  // whose widget name equals `name`, or null if there is none. `g_strcmp0` also copes with widgets
  // that have no name.
  static GtkWidget* named(GtkWidget* root, const char* name) {
    return find_child(
        root, [name](GtkWidget* w) { return g_strcmp0(gtk_widget_get_name(w), name) == 0; });
  }
  static std::string text(GtkWidget* root, const char* name) {
    GtkWidget* label = named(root, name);
    return label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : "<none>";
  }
  static std::string stack_page(GtkWidget* dialog) {
    // Gives the name of the visible page of the preview's stack, such as "shown" or "failed",
    // which the tests compare against. `text_of` turns a null name into a string.
    return text_of(gtk_stack_get_visible_child_name(GTK_STACK(named(dialog, "preview-stack"))));
  }
  // The one preview that is open, once it shows `page`.
  static GtkWidget* preview_showing(const char* page) {
    // Stays null until exactly one window dialog is open. Two open previews therefore never count
    // as ready. On timeout it keeps the last dialog seen, whatever page that dialog shows.
    GtkWidget* dialog = nullptr;
    EXPECT_TRUE(pump_until(
        [&] {
          const auto open = compat::open_window_dialogs();
          dialog = open.size() == 1 ? open[0] : nullptr;
          // The dialog counts only once its stack has switched to `page`, so callers never inspect
          // a preview that is still loading.
          return dialog != nullptr && stack_page(dialog) == page;
        },
        15s))
        << (dialog ? stack_page(dialog) : "no preview open");
    return dialog;
  }
  static std::pair<int, int> picture_size(GtkWidget* dialog) {
    GdkPaintable* shown =
        gtk_picture_get_paintable(GTK_PICTURE(named(dialog, "preview-fit-picture")));
    // Nothing has been drawn yet. The {0, 0} result lets `pump_until` wait for a redraw by
    // comparing sizes.
    if (shown == nullptr)
      return {0, 0};
    return {gdk_paintable_get_intrinsic_width(shown), gdk_paintable_get_intrinsic_height(shown)};
  }
  // Emitting "clicked" directly works even on an insensitive button, so the tests check
  // sensitivity on their own where it matters.
  static void click(GtkWidget* button) { g_signal_emit_by_name(button, "clicked"); }
  // Runs what the window's shortcut for `keys` does, as pressing them would.
  static void press_shortcut(GtkWidget* dialog, const char* keys) {
    bool found = false;
    // `gtk_widget_observe_controllers` and each `g_list_model_get_item` return new references.
    // That is why every item and the list itself are unreffed below.
    GListModel* controllers = gtk_widget_observe_controllers(dialog);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
      auto* controller = G_OBJECT(g_list_model_get_item(controllers, i));
      // The type check sits in the loop condition, so a controller that is not a shortcut
      // controller runs zero inner iterations.
      for (guint j = 0; GTK_IS_SHORTCUT_CONTROLLER(controller) &&
                        j < g_list_model_get_n_items(G_LIST_MODEL(controller));
           ++j) {
        auto* shortcut = GTK_SHORTCUT(g_list_model_get_item(G_LIST_MODEL(controller), j));
        // The trigger is compared in GTK's text form of the trigger, such as "<Control>s", which
        // is the form callers pass as `keys`.
        const std::string trigger =
            take_string(gtk_shortcut_trigger_to_string(gtk_shortcut_get_trigger(shortcut)));
        // Only the first matching shortcut fires. `found` keeps a second binding of the same keys
        // from running twice, while the loop still goes on so every item is unreffed.
        if (trigger == keys && !found) {
          found = true;
          // The action is activated with the dialog as its widget, which is what a key press
          // handled by that controller would do.
          gtk_shortcut_action_activate(gtk_shortcut_get_action(shortcut),
                                       GTK_SHORTCUT_ACTION_EXCLUSIVE, dialog, nullptr);
        }
        g_object_unref(shortcut);
      }
      g_object_unref(controller);
    }
    g_object_unref(controllers);
    EXPECT_TRUE(found) << "no shortcut " << keys;
  }

  // The demo list comes in after the window opens.
  GtkWidget* demo_preview_button() {
    // `demos_group` is a template child of the Test Prints page. The demo's Preview button is
    // looked for only inside it.
    GtkWidget* group = GTK_WIDGET(gtk_widget_get_template_child(
        page("test_prints"), VEXL_TYPE_TEST_PRINTS_PAGE, "demos_group"));
    GtkWidget* button = nullptr;
    EXPECT_TRUE(pump_until([&] {
      // The first button labelled "Preview" in the group is taken. `kDemoList` has one demo, so
      // that button belongs to the probe.
      button = find_by_type_and_text(group, GTK_TYPE_BUTTON, "Preview");
      return button != nullptr;
    }));
    return button;
  }
  void pick_printer(const std::string& title) {
    GtkWidget* group = GTK_WIDGET(gtk_widget_get_template_child(
        page("test_prints"), VEXL_TYPE_TEST_PRINTS_PAGE, "printers_group"));
    // The printer's row is matched on its title, which must equal `title` exactly.
    GtkWidget* row = find_child(group, [&](GtkWidget* w) {
      return ADW_IS_ACTION_ROW(w) && title == adw_preferences_row_get_title(ADW_PREFERENCES_ROW(w));
    });
    ASSERT_NE(row, nullptr) << title;
    GtkWidget* check = find_child(row, [](GtkWidget* w) { return GTK_IS_CHECK_BUTTON(w); });
    // Activating the row's check button is what selects the printer for the demo fetch.
    gtk_check_button_set_active(GTK_CHECK_BUTTON(check), TRUE);
    // The printer's media size comes with its record.
    ASSERT_TRUE(pump_until(
        [&] {
          // The printer's record counts as arrived once the row's spinner is hidden. The test
          // waits up to 10 s for that.
          return !gtk_widget_get_visible(
              find_child(row, [](GtkWidget* w) { return GTK_IS_SPINNER(w); }));
        },
        10s));
  }
};

TEST_F(PreviewTest, ADemoIsDrawnForTheSelectedPrinterAndSentFromThePreviewInOneClick) {
  Sim::set_http("/__demos", 200, kDemoList);
  // The ZPL is served only at `?dpi=300`, so the preview reaching "shown" proves the fetch used
  // the picked printer's 300 dpi.
  Sim::set_http_bytes("/__demos/probe?dpi=300", 200, kProbeZpl);
  open_window();
  pick_printer("Zebra ZT411");

  click(demo_preview_button());
  GtkWidget* dialog = preview_showing("shown");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(Sim::printed_jobs().empty()) << "a preview prints nothing";
  // `kProbeZpl` has no ^PW or ^LL, so the picture takes the printer's media size of 1248 × 900
  // dots.
  EXPECT_EQ(picture_size(dialog), std::make_pair(1248, 900));
  EXPECT_EQ(text(dialog, "preview-caption"), "Approximate preview");
  // The size follows from the dots: 1248 / 300 = 4.16 in and 900 / 300 = 3.00 in.
  EXPECT_EQ(text(dialog, "preview-size"),
            "4.16 \u00d7 3.00 in \u00b7 1248 \u00d7 900 dots at 300 dpi");
  // ^MD is the one command in `kProbeZpl` that is not drawn, and it is counted once.
  EXPECT_EQ(text(dialog, "preview-not-shown"), "Not shown: ^MD \u00d71");
  EXPECT_EQ(text(dialog, "preview-subtitle"), "Probe \u00b7 300 dpi");
  EXPECT_EQ(named(dialog, "preview-resolution"), nullptr) << "the demo was fetched for 300 dpi";

  // The "actual" button switches the zoom stack. The expectation below reads that stack's visible
  // page.
  click(named(dialog, "preview-zoom-actual"));
  EXPECT_EQ(text_of(gtk_stack_get_visible_child_name(GTK_STACK(named(dialog, "preview-zoom")))),
            "actual");

  GtkWidget* send = named(dialog, "preview-send");
  EXPECT_EQ(text_of(gtk_widget_get_tooltip_text(send)), "Send to Zebra ZT411");
  click(send);
  ASSERT_TRUE(pump_until([this] { return !toasts_.empty(); }));
  // The job holds exactly the demo's bytes and goes to the `kNet` uid of the printer picked
  // earlier.
  EXPECT_EQ(Sim::printed_jobs(), (std::vector<Sim::PrintedJob>{{kNet, kProbeZpl}}));
  EXPECT_EQ(toasts_, std::vector<std::string>{"Sent \u201cProbe\u201d at 300 dpi"});
  // Sending closes the preview. The test waits until no window dialog is left.
  EXPECT_TRUE(pump_until([] { return compat::open_window_dialogs().empty(); }));
}

// No printer is picked here, so the fetch asks for `?dpi=203`. The 404 served there turns the
// preview to its "failed" page.
TEST_F(PreviewTest, ADemoThatCannotBeFetchedSaysSoAndCannotBeSent) {
  Sim::set_http("/__demos", 200, kDemoList);
  Sim::set_http("/__demos/probe?dpi=203", 404, "not found");
  open_window();

  click(demo_preview_button());
  GtkWidget* dialog = preview_showing("failed");
  ASSERT_NE(dialog, nullptr);
  auto* failed = ADW_STATUS_PAGE(named(dialog, "preview-failed"));
  EXPECT_EQ(text_of(adw_status_page_get_title(failed)), "Couldn't load the demo label");
  // Only the HTTP status is checked in the description, not its full wording.
  EXPECT_NE(text_of(adw_status_page_get_description(failed)).find("404"), std::string::npos);
  // With no label loaded, both sending and saving are switched off.
  EXPECT_FALSE(gtk_widget_get_sensitive(named(dialog, "preview-send")));
  EXPECT_FALSE(gtk_widget_get_sensitive(named(dialog, "preview-save")));
}

class LogsPreviewTest : public PreviewTest {
protected:
  // Each test gets its own directory with a random suffix. It is made after the base `SetUp` and
  // removed after the base `TearDown`, once the window is gone.
  void SetUp() override {
    PreviewTest::SetUp();
    dir_ = fs::temp_directory_path() / ("vexl-preview-" + std::to_string(g_random_int()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    PreviewTest::TearDown();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(LogsPreviewTest, ATruncatedJobIsDrawnAsFarAsItGoesAtTheChosenResolutionAndSaved) {
  open_window();
  auto* logs = VEXL_LOGS_PAGE(page("logs"));
  vexl_logs_page_set_refresh_timer(logs, 0);
  // The Logs page builds its timeline from the agent's log after the window opens. Nothing below
  // works until it is there.
  ASSERT_TRUE(pump_until([logs] { return vexl_logs_page_get_timeline(logs) != nullptr; }, 10s));
  // Rows are made only for what is on screen: the Logs page is shown and
  // scrolled to the job.
  GtkWidget* stack = find_child(GTK_WIDGET(window_), [](GtkWidget* w) {
    // The first `AdwViewStack` under the window is taken to be the page stack.
    return g_type_is_a(G_OBJECT_TYPE(w), ADW_TYPE_VIEW_STACK);
  });
  adw_view_stack_set_visible_child(ADW_VIEW_STACK(stack), GTK_WIDGET(logs));
  const auto shown = vexl_logs_page_shown_entries(logs);
  // This finds the first entry whose ZPL record is marked truncated. The simulated log must
  // contain one, or the ASSERT below stops the test.
  const auto truncated = std::find_if(shown.begin(), shown.end(), [](const logs::EntryPtr& entry) {
    return entry->entry.zpl() != nullptr && entry->entry.zpl()->truncated;
  });
  ASSERT_NE(truncated, shown.end());
  // The entry's index in the shown list is the position the list view scrolls to.
  compat::list_view_scroll_to(GTK_LIST_VIEW(find_by_id(GTK_WIDGET(logs), "list_view")),
                              static_cast<guint>(truncated - shown.begin()));
  GtkWidget* row = nullptr;
  // `vexl_logs_page_row_of` returns null until the list view has built a row for the entry.
  // Requiring the row to be mapped makes sure it is really on screen.
  ASSERT_TRUE(pump_until([&] {
    row = vexl_logs_page_row_of(logs, truncated->get());
    return row != nullptr && gtk_widget_get_mapped(row);
  }));
  // The row is expanded before its Preview button is searched for and clicked.
  gtk_expander_set_expanded(logs::row_expander(row), TRUE);
  click(find_by_type_and_text(row, GTK_TYPE_BUTTON, "Preview"));

  GtkWidget* dialog = preview_showing("shown");
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(named(dialog, "preview-truncated"), nullptr);
  // 812 × 1218 dots at 203 dpi is 4.00 × 6.00 in.
  EXPECT_EQ(picture_size(dialog), std::make_pair(812, 1218)) << "203 dpi unless chosen";
  EXPECT_EQ(text(dialog, "preview-not-shown"), "Every command is shown.");

  // Item 1 redraws the same 4.00 × 6.00 in label at 300 dpi, which gives the 1200 × 1800 dots
  // waited for below.
  gtk_drop_down_set_selected(GTK_DROP_DOWN(named(dialog, "preview-resolution")), 1);
  ASSERT_TRUE(pump_until([&] { return picture_size(dialog) == std::make_pair(1200, 1800); }, 15s))
      << picture_size(dialog).first;

  std::string proposed;
  const fs::path path = dir_ / "label.png";
  // The hook stands in for the save file chooser. It records the proposed name and answers at once
  // with `path`, calling `done` synchronously.
  compat::set_save_file_dialog_for_tests(
      [&](GtkWindow*, const std::string&, const std::string& name, auto done) {
        proposed = name;
        compat::SaveChoice choice;
        choice.outcome = compat::SaveChoice::Outcome::Chosen;
        choice.file = adopt_ref(g_file_new_for_path(path.c_str()));
        done(std::move(choice));
      });
  // Ctrl+S does what the Save button does.
  EXPECT_TRUE(gtk_widget_get_sensitive(named(dialog, "preview-save")));
  press_shortcut(dialog, "<Control>s");
  // The job's time, made a file name.
  EXPECT_EQ(proposed, preview::png_file_name("label-" + (*truncated)->entry.zpl()->ts, 0, 1));
  ASSERT_TRUE(pump_until([&] { return fs::exists(path); }, 10s));
  // The PNG is read back and must be 1200 × 1800. That is the chosen resolution, not the size the
  // picture has on screen.
  cairo_surface_t* saved = cairo_image_surface_create_from_png(path.c_str());
  EXPECT_EQ(cairo_image_surface_get_width(saved), 1200);
  EXPECT_EQ(cairo_image_surface_get_height(saved), 1800);
  cairo_surface_destroy(saved);

  // Saved again, the window closed while the PNG is written: the file is
  // still written, and its outcome reaches nothing of the closed window.
  const fs::path again = dir_ / "again.png";
  compat::set_save_file_dialog_for_tests(
      [&](GtkWindow*, const std::string&, const std::string&, auto done) {
        compat::SaveChoice choice;
        choice.outcome = compat::SaveChoice::Outcome::Chosen;
        choice.file = adopt_ref(g_file_new_for_path(again.c_str()));
        done(std::move(choice));
      });
  ::testing::internal::CaptureStdout();
  press_shortcut(dialog, "<Control>s");
  // The preview is closed right after the save starts, while the PNG is still being written.
  compat::window_dialog_close(dialog);
  ASSERT_TRUE(pump_until([] { return compat::open_window_dialogs().empty(); }));
  ASSERT_TRUE(pump_until([&] { return fs::exists(again); }, 10s));
  // The extra 500 ms gives late callbacks time to run before the output is checked.
  pump_until([] { return false; }, 500ms);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("saved label preview to"), std::string::npos) << out;
}

// ZPL that did not come from the agent: opened, dropped or pasted into an
// editable preview, sent to the printer picked there.
class OpenZplTest : public LogsPreviewTest {
protected:
  // Both file-dialog hooks are cleared before the base `TearDown`. The lambdas capture this test's
  // locals by reference and must not outlive them.
  void TearDown() override {
    compat::set_open_file_dialog_for_tests({});
    compat::set_save_file_dialog_for_tests({});
    LogsPreviewTest::TearDown();
  }
  fs::path write_file(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    write_all(path, bytes);
    return path;
  }
  static GtkTextBuffer* editor_buffer(GtkWidget* dialog) {
    // Returns null when the preview has no editor view, so callers get a null buffer rather than a
    // cast on a missing widget.
    GtkWidget* view = named(dialog, "preview-editor");
    return view != nullptr ? gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)) : nullptr;
  }
  static GtkWidget* toast_in(GtkWidget* dialog, const std::string& text) {
    // A toast raised inside the preview is found as a label under the dialog whose text matches
    // exactly.
    return find_child(dialog, [&](GtkWidget* w) {
      return GTK_IS_LABEL(w) && text == gtk_label_get_text(GTK_LABEL(w));
    });
  }
  // The drop is handed straight to the window's first `GtkDropTarget`, the same way GTK would
  // deliver a real drag of one file.
  void drop(GFile* file) {
    GtkDropTarget* target = nullptr;
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(window_));
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
      auto* controller = G_OBJECT(g_list_model_get_item(controllers, i));
      if (GTK_IS_DROP_TARGET(controller) && target == nullptr)
        target = GTK_DROP_TARGET(controller);
      g_object_unref(controller);
    }
    g_object_unref(controllers);
    ASSERT_NE(target, nullptr) << "the window takes no drops";
    // A one-node list built on the stack is the `GdkFileList` value given to the "drop" signal.
    GSList files{file, nullptr};
    GValue value = G_VALUE_INIT;
    g_value_init(&value, GDK_TYPE_FILE_LIST);
    g_value_set_boxed(&value, &files);
    gboolean taken = FALSE;
    // The coordinates do not matter to this test. `taken` reports whether the handler accepted the
    // drop.
    g_signal_emit_by_name(target, "drop", &value, 1.0, 1.0, &taken);
    g_value_unset(&value);
    EXPECT_TRUE(taken);
  }
};

TEST_F(OpenZplTest, AFileOpenedWithCtrlOIsEditedRedrawnSavedAndSentOnlyOnClick) {
  // 1000 dots wide on the first printer's 812: the second box is cut.
  const std::string carrier =
      "^XA\n^PW1000\n^FO10,10^GB100,100,100^FS\n^FO900,10^GB50,50,50^FS\n^XZ\n";
  // The file's 1000-dot width is wider than the first printer's 812 dots, which makes the cut
  // checks below possible.
  const fs::path path = write_file("carrier.zpl", carrier);
  std::vector<std::string> patterns;
  // The hook records every pattern of every filter the open dialog offers, then answers with
  // `path`.
  compat::set_open_file_dialog_for_tests([&](GtkWindow*, const std::string&,
                                             const std::vector<compat::FileFilter>& filters,
                                             auto done) {
    for (const auto& filter : filters)
      patterns.insert(patterns.end(), filter.patterns.begin(), filter.patterns.end());
    compat::SaveChoice choice;
    choice.outcome = compat::SaveChoice::Outcome::Chosen;
    choice.file = adopt_ref(g_file_new_for_path(path.c_str()));
    done(std::move(choice));
  });
  open_window();
  // The window is filled first, so the "open-zpl" action finds the printer list in place.
  ASSERT_TRUE(pump_until([this] { return vexl_window_is_filled(window_); }, 10s));
  // Activating the action directly does what its Ctrl+O shortcut would do.
  g_action_group_activate_action(G_ACTION_GROUP(window_), "open-zpl", nullptr);

  GtkWidget* dialog = preview_showing("shown");
  ASSERT_NE(dialog, nullptr);
  for (const char* wanted : {"*.zpl", "*.prn", "*.txt"})
    EXPECT_NE(std::find(patterns.begin(), patterns.end(), wanted), patterns.end()) << wanted;
  EXPECT_EQ(text(dialog, "preview-subtitle"), "carrier.zpl");
  // The editor holds the file's bytes unchanged, newlines included.
  EXPECT_EQ(preview::buffer_text(editor_buffer(dialog)), carrier);

  // The first printer is picked; once its record is in, its media shows.
  ASSERT_TRUE(pump_until(
      [&] {
        return text(dialog, "preview-cut") ==
               "1 field falls outside this printer's 4.00 in print width";
      },
      10s))
      << text(dialog, "preview-cut");
  EXPECT_TRUE(gtk_widget_get_visible(named(dialog, "preview-cut")));
  // The picture is as wide as ^PW1000 and as long as the 1218-dot media.
  EXPECT_EQ(picture_size(dialog), std::make_pair(1000, 1218));
  GdkPaintable* shown = gtk_picture_get_paintable(GTK_PICTURE(named(dialog, "preview-fit-picture")));
  // The cut area starts at the print width, x = 812, and is 1000 − 812 = 188 dots wide over the
  // full 1218-dot height.
  EXPECT_EQ(vexl_cut_paintable_get_areas(shown), (std::vector<preview::Area>{{812, 0, 188, 1218}}));
  EXPECT_TRUE(Sim::printed_jobs().empty()) << "nothing goes out before Send";

  // Typing: one redraw once the keys stop, started within 100 ms of the last.
  const std::size_t started = preview::previewer().renders_started();
  GtkTextBuffer* buffer = editor_buffer(dialog);
  // `set_text` replaces the whole buffer. The five keys after it are typed 20 ms apart, each gap
  // short enough that no redraw starts between them.
  gtk_text_buffer_set_text(buffer, "^XA\n^FO10,10^GB100,100,100^FS\n", -1);
  for (const char* key : {"^", "M", "D", "7", "\n"}) {
    gtk_text_buffer_insert_at_cursor(buffer, key, -1);
    pump_until([] { return false; }, 20ms);
  }
  gtk_text_buffer_insert_at_cursor(buffer, "^XZ\n", -1);
  // The time of the last edit is taken here. The wait below is measured from this moment.
  const auto last_key = std::chrono::steady_clock::now();
  ASSERT_TRUE(pump_until(
      [&] { return preview::previewer().renders_started() > started; }, 1s));
  const auto waited = std::chrono::steady_clock::now() - last_key;
  EXPECT_LT(waited, 100ms) << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
  // Exactly one redraw ran for the whole burst of edits.
  EXPECT_EQ(preview::previewer().renders_started(), started + 1) << "one redraw for the typing";
  // This is the buffer after the edits: the set text, then "^MD7\n", then "^XZ\n".
  const std::string edited = "^XA\n^FO10,10^GB100,100,100^FS\n^MD7\n^XZ\n";
  ASSERT_TRUE(pump_until([&] { return text(dialog, "preview-not-shown") == "Not shown: ^MD \u00d71"; },
                         10s));
  EXPECT_EQ(preview::marked_line(buffer), 3);
  // Without ^PW the label fits the 812-dot width, so the cut notice is hidden.
  EXPECT_FALSE(gtk_widget_get_visible(named(dialog, "preview-cut"))) << "nothing is cut now";

  // Saved as the editor holds it.
  std::string proposed;
  const fs::path saved = dir_ / "edited.zpl";
  compat::set_save_file_dialog_for_tests(
      [&](GtkWindow*, const std::string&, const std::string& name, auto done) {
        proposed = name;
        compat::SaveChoice choice;
        choice.outcome = compat::SaveChoice::Outcome::Chosen;
        choice.file = adopt_ref(g_file_new_for_path(saved.c_str()));
        done(std::move(choice));
      });
  click(named(dialog, "preview-save-zpl"));
  // The proposed save name is the name of the file that was opened.
  EXPECT_EQ(proposed, "carrier.zpl");
  // The saved file must match the editor's current text byte for byte, not the file first opened.
  ASSERT_TRUE(pump_until([&] { return read_all(saved) == edited; }, 10s));

  // Sent to the printer picked, as a demo is: exactly the edited bytes.
  click(named(dialog, "preview-send"));
  ASSERT_TRUE(pump_until([&] { return !Sim::printed_jobs().empty(); }, 10s));
  // The job goes to the first printer's `usb:` uid. The toast below names its 203 dpi.
  EXPECT_EQ(Sim::printed_jobs(), (std::vector<Sim::PrintedJob>{
                                     {"usb:0a5f:0181:D4J192800123", edited}}));
  EXPECT_TRUE(pump_until(
      [&] { return toast_in(dialog, "Sent \u201ccarrier.zpl\u201d at 203 dpi") != nullptr; }));
}

TEST_F(OpenZplTest, DroppedAndPastedJobsOpenOrAreRefusedAsTheyShouldBe) {
  open_window();
  ASSERT_TRUE(pump_until([this] { return vexl_window_is_filled(window_); }, 10s));

  // Past the bound: refused with a toast, nothing opens.
  const fs::path big =
      write_file("big.zpl", std::string(open_zpl::kMaxJobBytes + 1, 'x'));
  drop(adopt_ref(g_file_new_for_path(big.c_str())).get());
  ASSERT_TRUE(pump_until([this] { return !toasts_.empty(); }, 10s));
  EXPECT_EQ(toasts_.back(), "\u201cbig.zpl\u201d is larger than 4 MB: it was not opened.");
  // "gone.zpl" is never written, so opening it fails.
  const auto missing = adopt_ref(g_file_new_for_path((dir_ / "gone.zpl").c_str()));
  drop(missing.get());
  ASSERT_TRUE(pump_until([this] { return toasts_.size() == 2; }, 10s));
  // `rfind(…, 0) == 0` checks only the prefix. The error text after the colon comes from the file
  // system.
  EXPECT_EQ(toasts_.back().rfind("Couldn't open \u201cgone.zpl\u201d: ", 0), 0u) << toasts_.back();
  EXPECT_TRUE(compat::open_window_dialogs().empty());

  // Code page 850 bytes: drawn and sent as they are, not edited.
  const std::string cp850 = "^XA^CI0^FO10,10^A0N,30,30^FD\x82t\x82^FS^XZ";
  drop(adopt_ref(g_file_new_for_path(write_file("cp850.prn", cp850).c_str())).get());
  GtkWidget* dialog = preview_showing("shown");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(named(dialog, "preview-not-editable")));
  EXPECT_FALSE(gtk_widget_get_visible(gtk_widget_get_ancestor(named(dialog, "preview-editor"),
                                                              GTK_TYPE_SCROLLED_WINDOW)));
  // Send turns sensitive only once the printer's record is in, so the test waits before clicking.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_sensitive(named(dialog, "preview-send")); }));
  click(named(dialog, "preview-send"));
  ASSERT_TRUE(pump_until([&] { return !Sim::printed_jobs().empty(); }, 10s));
  // The bytes sent are compared exactly, so no transcoding may happen on the way.
  EXPECT_EQ(Sim::printed_jobs().back().bytes, cp850);
  compat::window_dialog_close(dialog);
  ASSERT_TRUE(pump_until([] { return compat::open_window_dialogs().empty(); }));

  // The Test Prints page's Paste opens the clipboard's ZPL; Ctrl+V in the
  // preview puts newer ZPL in its place.
  GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(window_));
  const std::string first = "^XA^FO20,20^GB60,60,60^FS^XZ";
  gdk_clipboard_set_text(clipboard, first.c_str());
  // The Test Prints page's Paste button opens a preview of the clipboard text as it is at that
  // moment.
  click(find_by_id(page("test_prints"), "paste_zpl_button"));
  dialog = preview_showing("shown");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(text(dialog, "preview-subtitle"), "Pasted ZPL");
  EXPECT_EQ(preview::buffer_text(editor_buffer(dialog)), first);
  const std::string second = "^XA^FO40,40^GB80,80,80^FS^XZ";
  gdk_clipboard_set_text(clipboard, second.c_str());
  // Ctrl+V replaces the whole buffer with the clipboard text rather than inserting at the cursor,
  // so the buffer must equal `second` alone.
  press_shortcut(dialog, "<Control>v");
  EXPECT_TRUE(pump_until(
      [&] { return preview::buffer_text(editor_buffer(dialog)) == second; }, 5s));
  // The one job counted is the one sent from the dropped file earlier in this test.
  EXPECT_EQ(Sim::printed_jobs().size(), 1u) << "a paste sends nothing";
}

} // namespace
} // namespace vexl::test
