// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's images, cache and texts, and the previewer's workers.
#include "preview/images.hpp"
#include "preview/logic.hpp"
#include "preview/previewer.hpp"

#include <gtest/gtest.h>

#include <cairo.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vexl::preview {
namespace {

using namespace std::chrono_literals;

// A filled box at 50,50 and a command the renderer does not draw.
constexpr const char* kBoxLabel = "^XA^MD10^FO50,50^GB100,100,100^FS^XZ";

// Runs the default GLib main context without blocking, sleeping 1 ms between passes, until done()
// holds or limit passes. It returns false only on timeout and true at once if done() already
// holds. Results from workers come back through the main context, so tests must pump it rather
// than just sleep.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// Reads the 32-bit pixel at (x, y) in host byte order: rows are label.stride bytes apart and each
// pixel takes 4 bytes. So 0xff000000 is opaque black and 0xffffffff is opaque white.
std::uint32_t pixel(const LabelImage& label, int x, int y) {
  const auto* data =
      static_cast<const unsigned char*>(g_bytes_get_data(label.pixels.get(), nullptr));
  return *reinterpret_cast<const std::uint32_t*>(data + y * label.stride + x * 4);
}

// The default medium is 4 × 6 in, so at 203 dpi it is 812 × 1218 dots. ^MD has no drawing, so it
// is listed once in not_shown. (10, 10) lies outside the box at 50..150 and (100, 100) lies inside
// it.
TEST(PreviewImages, LabelsAreOpaqueBlackOnWhiteWithWhatWasNotShown) {
  const auto job = render_job(kBoxLabel, {.dpi = 203});
  ASSERT_TRUE(job) << job.error().one_line();
  ASSERT_EQ((*job)->labels.size(), 1u);
  const LabelImage& label = (*job)->labels[0];
  EXPECT_EQ(label.width, 812); // 4 × 6 in at 203 dpi
  EXPECT_EQ(label.height, 1218);
  EXPECT_EQ(label.not_shown, std::vector<std::string>{"^MD \u00d71"});
  EXPECT_EQ(pixel(label, 10, 10), 0xffffffffu);
  EXPECT_EQ(pixel(label, 100, 100), 0xff000000u);
  // Every pixel is opaque: a texture reads the fourth byte as alpha.
  for (int y = 0; y < label.height; y += 7)
    for (int x = 0; x < label.width; x += 5)
      ASSERT_EQ(pixel(label, x, y) >> 24, 0xffu) << x << "," << y;
  // With one label, the job's size is just its pixel bytes, stride × height. The cache counts its
  // budget in this unit.
  EXPECT_EQ((*job)->byte_size(), static_cast<std::size_t>(label.stride) * label.height);
}

// The input stops inside a second ^GB with no parameters and has no ^XZ. It still yields one
// label, keeps the requested dpi and has the first box drawn.
TEST(PreviewImages, AJobCutShortIsDrawnAsFarAsItGoes) {
  const auto job = render_job("^XA^FO50,50^GB100,100,100^FS^FO300,300^GB", {.dpi = 300});
  ASSERT_TRUE(job) << job.error().one_line();
  ASSERT_EQ((*job)->labels.size(), 1u);
  EXPECT_EQ((*job)->dpi, 300);
  EXPECT_EQ(pixel((*job)->labels[0], 100, 100), 0xff000000u);
}

// print_width and label_length set the image to 400 × 300 dots. The random suffix keeps runs in
// the same temp directory apart.
TEST(PreviewImages, PngHoldsTheLabelAndAFailedWriteLeavesNothing) {
  const auto job = render_job(kBoxLabel, {.dpi = 203, .print_width = 400, .label_length = 300});
  ASSERT_TRUE(job);
  const auto dir =
      std::filesystem::temp_directory_path() / ("preview-png-" + std::to_string(g_random_int()));
  std::filesystem::create_directories(dir);
  const std::string path = dir / "label.png";
  ASSERT_TRUE(write_png((*job)->labels[0], path));
  cairo_surface_t* read = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(read), 400);
  EXPECT_EQ(cairo_image_surface_get_height(read), 300);
  // Cairo requires a flush before reading a surface's data directly.
  cairo_surface_flush(read);
  const auto* data = cairo_image_surface_get_data(read);
  const int stride = cairo_image_surface_get_stride(read);
  // Masking with 0xffffff drops the alpha byte, so only the colour is checked: black inside the
  // box, white outside.
  EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(data + 100 * stride + 100 * 4) & 0xffffffu, 0u);
  EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(data + 10 * stride + 10 * 4) & 0xffffffu,
            0xffffffu);
  cairo_surface_destroy(read);

  // The "missing" directory is never created, so the write cannot open its file and must report
  // failure.
  const auto failed = write_png((*job)->labels[0], (dir / "missing" / "label.png").string());
  EXPECT_FALSE(failed);
  std::filesystem::remove_all(dir);
}

// The previewer draws on several workers at once: each must come out as if
// it had been alone.
TEST(PreviewImages, WorkersDrawingAtOnceGetTheSameLabel) {
  // The label mixes a text field, a ^BC barcode and a ^BQ QR code, so every drawing path is run at
  // once. The first render, made alone on this thread, is the reference for the threaded ones.
  const std::string zpl = "^XA^FO20,20^A0N,40^FDConcurrent 0123^FS^FO20,80^BCN,60^FD12345678^FS"
                          "^FO20,200^BQN,2,4^FDQA,same label^FS^XZ";
  const auto alone = render_job(zpl, {.dpi = 203, .print_width = 400, .label_length = 400});
  ASSERT_TRUE(alone);
  const auto bytes_of = [](const JobPtr& job) {
    gsize size = 0;
    const auto* data =
        static_cast<const char*>(g_bytes_get_data(job->labels[0].pixels.get(), &size));
    return std::string(data, size);
  };
  const std::string expected = bytes_of(*alone);
  // Sized up front for 4 workers × 5 rounds. Each thread writes only its own slot, worker * 5 +
  // round, and the vector never grows, so no lock is needed. "failed" marks a render error, so it
  // can never equal the expected bytes.
  std::vector<std::string> drawn(4 * 5);
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 4; ++worker)
    workers.emplace_back([&, worker] {
      for (int round = 0; round < 5; ++round) {
        const auto job = render_job(zpl, {.dpi = 203, .print_width = 400, .label_length = 400});
        drawn[worker * 5 + round] = job ? bytes_of(*job) : "failed";
      }
    });
  for (auto& worker : workers)
    worker.join();
  // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing the whole pixel buffers.
  for (std::size_t i = 0; i < drawn.size(); ++i)
    EXPECT_TRUE(drawn[i] == expected) << "render " << i << " differs";
}

// supported_dpi maps every request to 203, 300 or 600. Zero and negative values go to 203. For
// example, 250 gives 203, 252 gives 300, 406 gives 300 and 1200 gives 600.
TEST(PreviewImages, OnlyTheRenderersResolutionsAreUsed) {
  const std::vector<std::pair<long, int>> cases = {{0, 203},    {152, 203}, {203, 203}, {250, 203},
                                                   {252, 300},  {300, 300}, {406, 300}, {600, 600},
                                                   {1200, 600}, {-5, 203}};
  for (const auto& [asked, used] : cases)
    EXPECT_EQ(supported_dpi(asked), used) << asked;
}

// The same bytes give the same key whether passed as a C string or a std::string. A trailing
// newline, another dpi, a print width or a label length each gives a different key.
TEST(PreviewCache, KeysTellBytesResolutionAndMediaApart) {
  const render::RenderOptions base{.dpi = 203};
  const PreviewKey key = key_of(kBoxLabel, base);
  EXPECT_EQ(key, key_of(std::string(kBoxLabel), base));
  EXPECT_NE(key, key_of(std::string(kBoxLabel) + "\n", base));
  EXPECT_NE(key, key_of(kBoxLabel, {.dpi = 300}));
  EXPECT_NE(key, key_of(kBoxLabel, {.dpi = 203, .print_width = 812}));
  EXPECT_NE(key, key_of(kBoxLabel, {.dpi = 203, .label_length = 1218}));
}

// Builds a job whose single label is 1 dot wide with a stride of 4 and height bytes / 4, so
// byte_size() equals bytes for multiples of 4. For example, 1004 gives height 251, which is 1004
// bytes. No pixels are attached.
JobPtr job_of_bytes(std::size_t bytes) {
  auto job = std::make_shared<RenderedJob>();
  LabelImage label;
  label.width = 1;
  label.stride = 4;
  label.height = static_cast<int>(bytes / 4);
  job->labels.push_back(label);
  return job;
}

// The budget is 1000. After keys 1 and 2 the cache holds 800. find(1) makes key 2 the least
// recently used, so adding key 3 (which would make 1200) evicts key 2 and leaves 800. A 1004-byte
// job does not fit even alone, so it is not stored and the two entries stay.
TEST(PreviewCache, KeepsTheMostRecentlyUsedWithinItsBudget) {
  ImageCache cache(1000);
  const auto key = [](int n) { return PreviewKey{std::to_string(n), 203, {}, {}}; };
  cache.put(key(1), job_of_bytes(400));
  cache.put(key(2), job_of_bytes(400));
  ASSERT_TRUE(cache.find(key(1))); // now the most recent
  cache.put(key(3), job_of_bytes(400));
  EXPECT_TRUE(cache.find(key(1)));
  EXPECT_FALSE(cache.find(key(2)));
  EXPECT_TRUE(cache.find(key(3)));
  EXPECT_EQ(cache.bytes(), 800u);

  cache.put(key(4), job_of_bytes(1004)); // larger than the whole budget
  EXPECT_FALSE(cache.find(key(4)));
  EXPECT_EQ(cache.size(), 2u);
}

TEST(PreviewTexts, AsTheWindowShowsThem) {
  EXPECT_EQ(not_shown_line({}), "Every command is shown.");
  EXPECT_EQ(not_shown_line({"^MD \u00d71", "^JU \u00d72"}), "Not shown: ^MD \u00d71, ^JU \u00d72");
  EXPECT_EQ(position_line(0, 1), "");
  // The index is zero-based: (1, 3) shows "Label 2 of 3", and a single label shows nothing.
  // size_line divides dots by dpi, for example 812 / 203 = 4.00 in and 450 / 300 = 1.50 in.
  EXPECT_EQ(position_line(1, 3), "Label 2 of 3");
  EXPECT_EQ(size_line(812, 1218, 203),
            "4.00 \u00d7 6.00 in \u00b7 812 \u00d7 1218 dots at 203 dpi");
  EXPECT_EQ(size_line(600, 450, 300), "2.00 \u00d7 1.50 in \u00b7 600 \u00d7 450 dots at 300 dpi");

  // As these cases show, colons, path separators and non-ASCII bytes become "-", and a run of them
  // becomes one "-". The 1-based index is added only when count > 1. A stem of ".." or an empty
  // stem falls back to "label".
  const std::vector<std::tuple<std::string, std::size_t, std::size_t, std::string>> names = {
      {"shipping-4x6-203dpi", 0, 1, "shipping-4x6-203dpi.png"},
      {"label-2026-12-12T10:00:00Z", 1, 3, "label-2026-12-12T10-00-00Z-2.png"},
      {"../../etc/passwd", 0, 1, "-..-etc-passwd.png"},
      {"..", 0, 1, "label.png"},
      {"caf\xc3\xa9 / \xe2\x80\xae", 0, 1, "caf-.png"},
      {"", 0, 2, "label-1.png"},
  };
  for (const auto& [stem, index, count, name] : names)
    EXPECT_EQ(png_file_name(stem, index, count), name) << stem;
  // An unlisted resolution such as 123 falls back to position 0.
  EXPECT_EQ(resolution_position(300), 1u);
  EXPECT_EQ(resolution_position(123), 0u);
}

// Which fields the printer cuts and how the window says so. The texts are
// the untranslated ones: the unit tests run in the C locale.
TEST(PreviewCut, FieldsPastThePrintersEdgesAreCountedOnce) {
  // Boxes are x0, y0, x1, y1, with the right and bottom edges exclusive: a box ending at 812 fits
  // a width of 812. Against 812 × 1218 there are 3 boxes past the width and 2 past the length, but
  // 4 in total, because the last box, past both edges, counts once. With the length unknown only
  // the width cuts, and with no media nothing is cut.
  const std::vector<render::FieldBox> fields = {
      {0, 0, 812, 100},     // exactly the width: fits
      {700, 0, 813, 100},   // one dot past the width
      {900, 0, 1000, 100},  // wholly past it
      {0, 1200, 100, 1219}, // one dot past the length
      {800, 1200, 900, 1300}, // past both: one field
  };
  const PrinterMedia both{812, 1218};
  EXPECT_EQ(cut_fields(fields, both), (CutFields{3, 2, 4}));
  EXPECT_EQ(cut_fields(fields, PrinterMedia{812, std::nullopt}), (CutFields{3, 0, 3}));
  EXPECT_EQ(cut_fields(fields, PrinterMedia{}), CutFields{});
  EXPECT_EQ(cut_fields({}, both), CutFields{});

  struct Case {
    CutFields cut;
    PrinterMedia media;
    int dpi;
    std::string line;
  };
  // The media is converted to inches at the given dpi: 609 / 203 = 3.00, 600 / 300 = 2.00 and 406
  // / 203 = 2.00. The count is the total, not the per-edge counts. Only an edge with cut fields is
  // named, and a zero total gives an empty line.
  const Case cases[] = {
      {{2, 0, 2}, {812, 1218}, 203, "2 fields fall outside this printer's 4.00 in print width"},
      {{1, 0, 1}, {609, {}}, 203, "1 field falls outside this printer's 3.00 in print width"},
      {{0, 1, 1}, {{}, 600}, 300, "1 field falls outside this printer's 2.00 in label length"},
      {{2, 1, 2}, {812, 406}, 203,
       "2 fields fall outside this printer's 4.00 in print width and 2.00 in label length"},
      {{}, {812, 1218}, 203, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cut_line(c.cut, c.media, c.dpi), c.line) << c.line;
}

// Areas are x, y, width, height. The right strip runs the full label height, while the bottom
// strip stops at the print width. The corner therefore belongs to the right strip only, for
// example {609, 0, 203, 1218} and {0, 1015, 609, 203}.
TEST(PreviewCut, OutsideAreasCoverWhatThePrinterLeavesOutAndNeverOverlap) {
  EXPECT_EQ(outside_areas(812, 1218, {609, 1015}),
            (std::vector<Area>{{609, 0, 203, 1218}, {0, 1015, 609, 203}}));
  EXPECT_EQ(outside_areas(812, 1218, {609, {}}), (std::vector<Area>{{609, 0, 203, 1218}}));
  EXPECT_EQ(outside_areas(812, 1218, {{}, 1015}), (std::vector<Area>{{0, 1015, 812, 203}}));
  // Media as large as the label or larger, or unknown, leaves nothing out.
  EXPECT_TRUE(outside_areas(812, 1218, {812, 1218}).empty());
  EXPECT_TRUE(outside_areas(812, 1218, {1200, 2000}).empty());
  EXPECT_TRUE(outside_areas(812, 1218, {}).empty());
}

// Lines are 1-based, and CR LF counts as one break. Names match regardless of case, but only with
// their own prefix: ~MD does not match ^MD. A name split by a break is found on the line where its
// prefix stands. After ^CC changes the caret to "+", the listed "^MD" is no longer found.
TEST(PreviewEditing, TheFirstCommandNotShownIsFoundOnItsLine) {
  struct Case {
    const char* what;
    std::string zpl;
    std::vector<std::string> not_shown;
    std::optional<int> line;
  };
  const Case cases[] = {
      {"first line", "^XA^MD10^XZ", {"^MD \u00d71"}, 1},
      {"later line, only the first listed counts", "^XA\n^FO1,1^FDx^FS\n^MD10\n^JUS\n^XZ",
       {"^MD \u00d71", "^JU \u00d71"}, 3},
      {"lower-case name", "^XA\r\n\r\n^md10^XZ", {"^MD \u00d71"}, 3},
      {"control command", "~JA\n^XA^XZ", {"~JA \u00d71"}, 1},
      {"a name split by a line break", "^XA\n^M\nD10^XZ", {"^MD \u00d71"}, 2},
      {"the other prefix does not match", "~MD\n^XA^MD^XZ", {"^MD \u00d71"}, 2},
      {"a changed prefix hides it", "^XA^CC+\n+MD10^XZ", {"^MD \u00d71"}, std::nullopt},
      {"nothing listed", "^XA^MD10^XZ", {}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(first_not_shown_line(c.zpl, c.not_shown), c.line) << c.what;
}

// Empty text is editable. Bytes that are not valid UTF-8 are refused, and so is text with an
// embedded NUL, which the explicit length of 18 keeps in the string.
TEST(PreviewEditing, OnlyUtf8TextIsEdited) {
  EXPECT_TRUE(editable_as_text("^XA^FO10,10^FD\xc3\xa9t\xc3\xa9^FS^XZ"));
  EXPECT_TRUE(editable_as_text(""));
  EXPECT_FALSE(editable_as_text("^XA^FD\x82t\x82^FS^XZ")) << "code page 850 bytes";
  EXPECT_FALSE(editable_as_text(std::string("^XA^GFA,1,1,1,\0^XZ", 18)));
}

// A single worker makes later requests queue. The 64 MiB cache is large enough to keep every job
// these tests draw.
class PreviewerTest : public ::testing::Test {
protected:
  // Waits for every render started here, so that none outlives the test.
  void TearDown() override {
    // Until running() is zero, a worker may still call back into lambdas that capture this test's
    // locals.
    EXPECT_TRUE(pump_until([&] { return previewer_.running() == 0; }));
  }
  Previewer previewer_{Previewer::Limits{.cache_bytes = 64u << 20, .workers = 1}};
};

// Both identical requests are made before any pumping, so they share one render and receive the
// same JobPtr. The third is answered synchronously from the cache. dpi 300 makes a new key, drawn
// 1200 dots wide (4 in × 300).
TEST_F(PreviewerTest, OneRenderServesEveryoneWhoAskedAndTheCacheAnswersAtOnce) {
  std::vector<JobPtr> got;
  // An ASSERT inside this lambda returns only from the lambda, so a failed job is recorded but not
  // kept.
  const auto keep = [&](const Result<JobPtr>& job) {
    ASSERT_TRUE(job);
    got.push_back(*job);
  };
  previewer_.request(kBoxLabel, {.dpi = 203}, keep);
  previewer_.request(kBoxLabel, {.dpi = 203}, keep);
  EXPECT_TRUE(got.empty()) << "drawn on a worker, not on the caller's stack";
  ASSERT_TRUE(pump_until([&] { return got.size() == 2; }));
  EXPECT_EQ(got[0], got[1]);
  EXPECT_EQ(previewer_.renders_started(), 1u);

  previewer_.request(kBoxLabel, {.dpi = 203}, keep);
  ASSERT_EQ(got.size(), 3u) << "a cached job comes back at once";
  EXPECT_EQ(got[2], got[0]);
  EXPECT_EQ(previewer_.renders_started(), 1u);

  previewer_.request(kBoxLabel, {.dpi = 300}, keep);
  ASSERT_TRUE(pump_until([&] { return got.size() == 4; }));
  EXPECT_EQ(got[3]->labels[0].width, 1200);
  EXPECT_EQ(previewer_.renders_started(), 2u);
}

// With one worker only one render runs and the others wait, so results arrive in request order. A
// failed render is not cached, so the second identical 150 dpi request renders again: 3 + 1 + 1 =
// 5 renders.
TEST_F(PreviewerTest, RendersWaitForAFreeWorkerAndFailuresAreNotKept) {
  std::vector<std::string> order;
  for (const char* text : {"A", "B", "C"})
    previewer_.request(std::string("^XA^FO10,10^A0N,30^FD") + text + "^FS^XZ", {.dpi = 203},
                       [&order, text](const Result<JobPtr>& job) {
                         EXPECT_TRUE(job);
                         order.emplace_back(text);
                       });
  EXPECT_EQ(previewer_.running(), 1u);
  ASSERT_TRUE(pump_until([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));

  int failures = 0;
  const auto count_failure = [&](const Result<JobPtr>& job) { failures += job ? 0 : 1; };
  previewer_.request(kBoxLabel, {.dpi = 150}, count_failure); // not a printer resolution
  ASSERT_TRUE(pump_until([&] { return failures == 1; }));
  previewer_.request(kBoxLabel, {.dpi = 150}, count_failure);
  ASSERT_TRUE(pump_until([&] { return failures == 2; }));
  EXPECT_EQ(previewer_.renders_started(), 5u);
}

// The second field of /proc/self/statm is the resident page count, multiplied here by the page
// size and divided into MiB. If the file cannot be opened, this gives 0.
long resident_megabytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    EXPECT_EQ(std::fscanf(statm, "%ld %ld", &pages, &resident), 2);
    std::fclose(statm);
  }
  return resident * sysconf(_SC_PAGESIZE) / (1 << 20);
}

// Each render runs on a thread of its own; pixels that came from that
// thread's malloc arena stayed there after the previews were gone (half of
// 340 MB here). Forty 4 × 6 in labels at 300 dpi: once the last preview lets
// go of them, the process shrinks back.
TEST(PreviewMemory, IsGivenBackOnceThePreviewsLetGo) {
  // A 1-byte budget keeps no job in the cache, so only `shown` holds the pixels.
  Previewer previewer(Previewer::Limits{.cache_bytes = 1, .workers = 2});
  const long before = resident_megabytes();
  std::vector<JobPtr> shown;
  // Previews come and go: once a freed block of this size has been given
  // back, malloc raises its threshold and serves the next ones from arenas.
  const auto label = [](int i) {
    // Each i gives different bytes and so a different key, which keeps requests from being shared
    // or cached. At 300 dpi a 4 × 6 in label is 1200 × 1800 dots, 8.64 MB, so forty come to about
    // 330 MiB.
    return "^XA^FO50,50^GB1000,1500,4^FS^FO100,100^A0N,40^FD" + std::to_string(i) + "^FS^XZ";
  };
  // This warm-up preview is drawn and dropped before the measured forty, so that they are served
  // the way the comment above describes.
  previewer.request(label(-1), {.dpi = 300}, [&shown](const Result<JobPtr>& job) {
    ASSERT_TRUE(job);
    shown.push_back(*job);
  });
  // Waiting for running() to reach zero as well means the worker has finished with this job.
  ASSERT_TRUE(pump_until([&] { return shown.size() == 1 && previewer.running() == 0; }));
  shown.clear();
  constexpr int kPreviews = 40;
  for (int i = 0; i < kPreviews; ++i)
    previewer.request(label(i), {.dpi = 300}, [&shown](const Result<JobPtr>& job) {
      ASSERT_TRUE(job);
      shown.push_back(*job);
    });
  ASSERT_TRUE(pump_until([&] { return shown.size() == kPreviews; }, 60s));
  const long drawn = resident_megabytes();
  shown.clear();
  // Allows 40 MiB above the starting figure and pumps for up to 5 s so pending releases can run.
  const bool shrank = pump_until([&] { return resident_megabytes() < before + 40; }, 5s);
  const long after = resident_megabytes();
  std::printf("resident: %ld MB before, %ld MB with %d previews, %ld MB after\n", before, drawn,
              kPreviews, after);
  EXPECT_TRUE(shrank);
}

} // namespace
} // namespace vexl::preview
