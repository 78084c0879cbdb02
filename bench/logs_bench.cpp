// SPDX-License-Identifier: GPL-3.0-or-later
// The Logs page at the largest size the agent sends: 500 ZPL jobs of 16 KB
// and 1000 agent lines (about 8.5 MB of JSON), as the simulated agent serves
// them. Measures the fetch worker against libcurl receiving the same bytes
// from the same listener, the main thread applying timelines, and, with
// --memory N, the resident set over N refreshes of the real page.
//
// Run through bench/logs (private bus, virtual display, simulated agent).

#include "application/resources.hpp"
#include "base/gobj.hpp"
#include "dbus/connect.hpp"
#include "http/client.hpp"
#include "logs/feed.hpp"
#include "logs/page.hpp"

#include <adwaita.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vexl;
using Clock = std::chrono::steady_clock;

constexpr const char* kZplUrl = "http://127.0.0.1:9100/__logs/zpl?limit=500";
constexpr const char* kAgentUrl = "http://127.0.0.1:9100/__logs/agent?limit=1000";

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One run: wall-clock time and the CPU time of the calling thread. The
// machine is shared, so wall time also counts waiting for a CPU; CPU time
// is what the work itself costs.
struct Cost {
  double wall = 0;
  double cpu = 0;
};

Cost measure(const std::function<void()>& work) {
  const double cpu = thread_cpu_ms();
  const auto start = Clock::now();
  work();
  return {elapsed_ms(start), thread_cpu_ms() - cpu};
}

std::vector<Cost> repeat(int times, const std::function<Cost()>& run) {
  std::vector<Cost> costs;
  for (int i = 0; i < times; ++i)
    costs.push_back(run());
  return costs;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report(const std::string& what, const std::vector<Cost>& costs, const std::string& note = "") {
  std::vector<double> wall, cpu;
  for (const Cost& cost : costs) {
    wall.push_back(cost.wall);
    cpu.push_back(cost.cpu);
  }
  std::printf("  %-52s %9.2f %9.2f %9.2f  %s\n", what.c_str(), median(wall),
              *std::max_element(wall.begin(), wall.end()), median(cpu), note.c_str());
}

void heading(const char* title) {
  std::printf("%s\n  %-52s %9s %9s %9s\n", title, "(ms, median of repeated runs)", "wall",
              "wall max", "CPU");
}

void pump_until(const std::function<bool()>& done, double timeout_ms = 30000) {
  const auto start = Clock::now();
  while (!done() && elapsed_ms(start) < timeout_ms)
    g_main_context_iteration(nullptr, TRUE);
}

void pump_pending() {
  while (g_main_context_pending(nullptr))
    g_main_context_iteration(nullptr, FALSE);
}

// --- The simulated agent ------------------------------------------------------------

GDBusConnection* control_bus() {
  static GDBusConnection* bus = [] {
    auto connection = dbus::connect_session();
    if (!connection) {
      std::fprintf(stderr, "session bus: %s\n", connection.error().one_line().c_str());
      std::exit(2);
    }
    return connection->release();
  }();
  return bus;
}

void sim(const char* method, GVariant* args) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      control_bus(), "com.brevalt.BrowserAgent", "/com/brevalt/BrowserAgent",
      "com.brevalt.BrowserAgent.Sim", method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 60000, nullptr,
      &raw);
  GErrorPtr error(raw);
  if (reply == nullptr) {
    std::fprintf(stderr, "simulated agent %s: %s\n", method, error->message);
    std::exit(2);
  }
  g_variant_unref(reply);
}

// Five web jobs: five new jobs and five new agent lines; as many old ones
// fall out of the agent's limits.
void ten_new_entries() {
  static int job = 0;
  for (int i = 0; i < 5; ++i)
    sim("WebPrint",
        g_variant_new("(sss)", "https://shop.example.com", "usb:0a5f:0181:D4J192800123",
                      fmt::format("^XA^FO20,20^A0N,30,30^FDbench {}^FS^XZ", ++job).c_str()));
}

// --- Worker -------------------------------------------------------------------------

std::size_t discard(char*, std::size_t size, std::size_t count, void* total) {
  *static_cast<std::size_t*>(total) += size * count;
  return size * count;
}

// libcurl alone: both GETs, bytes counted and dropped, with the same
// connection options as the panel's client.
Cost curl_receive(std::size_t* bytes) {
  return measure([bytes] {
    *bytes = 0;
    for (const char* url : {kZplUrl, kAgentUrl}) {
      CURL* handle = curl_easy_init();
      curl_easy_setopt(handle, CURLOPT_URL, url);
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
      curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discard);
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, bytes);
      curl_easy_perform(handle);
      curl_easy_cleanup(handle);
    }
  });
}

Cost fetch(logs::LogFeed& feed, logs::TimelinePtr* out = nullptr) {
  logs::TimelinePtr timeline;
  const Cost cost = measure([&] { timeline = feed.fetch(); });
  if (out != nullptr)
    *out = std::move(timeline);
  return cost;
}

// The bodies as the agent sent them, replayed from memory: decoding and
// merging without the network.
struct Replay {
  std::string zpl, agent;
  logs::HttpGet get() const {
    return [this](const std::string& url) -> Result<logs::HttpReply> {
      return logs::HttpReply{200, url == kZplUrl ? zpl : agent, url, false};
    };
  }
};

void bench_worker() {
  heading("Fetch worker (CPU: the fetching thread's own; the agent's time is not in it)");
  std::size_t bytes = 0;
  const auto curl = repeat(15, [&] { return curl_receive(&bytes); });
  report(fmt::format("libcurl alone receives both replies ({:.1f} MB)", bytes / 1e6), curl);

  report("fetch + decode + merge, first fetch", repeat(7, [] {
           logs::LogFeed feed;
           return fetch(feed);
         }));
  logs::LogFeed feed;
  fetch(feed);
  std::vector<double> curl_wall;
  for (const Cost& cost : curl)
    curl_wall.push_back(cost.wall);
  report("fetch, both bodies unchanged", repeat(15, [&] { return fetch(feed); }),
         fmt::format("target <= 2 x curl = {:.1f} ms wall", 2 * median(curl_wall)));
  report("fetch + decode + merge, 10 new entries", repeat(7, [&] {
           ten_new_entries();
           return fetch(feed);
         }));

  Replay replay;
  replay.zpl = http::get(kZplUrl)->body;
  replay.agent = http::get(kAgentUrl)->body;
  const logs::TimeZonePtr zone(g_time_zone_new_local());
  const auto offline = [&] {
    return std::make_unique<logs::LogFeed>(
        replay.get(), std::string(http::kAgentHttpBase),
        logs::LineClock{zone.get(), [] { return logs::Instant{}; }});
  };
  report("decode + merge of a new body, no network",
         repeat(7,
                [&] {
                  auto feed = offline();
                  return fetch(*feed);
                }),
         "target <= 100 ms");
  report("  the same body again (compared, not decoded)", repeat(7, [&] {
           auto feed = offline();
           fetch(*feed);
           return fetch(*feed);
         }));
}

// --- Main thread --------------------------------------------------------------------

// The page whose paced changes main_cost() follows to their last frame.
VexlLogsPage* measured_page = nullptr;

struct PageBench {
  GtkWindow* window;
  VexlLogsPage* page;
  GtkWidget* search;
};

PageBench open_page(const dbus::AgentHandle& agent) {
  auto* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_default_size(window, 1024, 1000);
  auto* page = VEXL_LOGS_PAGE(g_object_new(VEXL_TYPE_LOGS_PAGE, nullptr));
  gtk_window_set_child(window, GTK_WIDGET(page));
  vexl_page_wire(VEXL_PAGE(page), agent);
  gtk_window_present(window);
  pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(page)); });
  measured_page = page;
  GtkWidget* search = GTK_WIDGET(
      gtk_widget_get_template_child(GTK_WIDGET(page), VEXL_TYPE_LOGS_PAGE, "search_entry"));
  return {window, page, search};
}

// The main thread's cost of `action`, and its CPU time until the frame the
// action caused has been painted (style, layout and drawing included). A
// change the page hands the list over several frames is followed to its
// last frame: each later frame's CPU time counts too.
struct MainCost {
  Cost apply;
  double with_frame_cpu;
  double worst_later_frame = 0; // CPU time of the costliest frame after the first
  int later_frames = 0;
};

MainCost main_cost(GtkWindow* window, const std::function<void()>& action) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  std::vector<double> painted; // the thread's CPU time at each frame's end
  const gulong handler = g_signal_connect(
      clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer times) {
        static_cast<std::vector<double>*>(times)->push_back(thread_cpu_ms());
      }),
      &painted);
  pump_pending();
  painted.clear();
  const double cpu_start = thread_cpu_ms();
  const Cost apply = measure(action);
  pump_until([&] { return !painted.empty(); }, 2000);
  const auto settled = [] {
    return measured_page == nullptr || vexl_logs_page_rows_settled(measured_page);
  };
  if (!settled()) {
    pump_until(settled, 5000);
    const std::size_t frames = painted.size();
    pump_until([&] { return painted.size() > frames; }, 2000);
  }
  g_signal_handler_disconnect(clock, handler);
  MainCost cost{apply, painted.empty() ? thread_cpu_ms() - cpu_start : painted[0] - cpu_start};
  for (std::size_t i = 1; i < painted.size(); ++i) {
    cost.worst_later_frame = std::max(cost.worst_later_frame, painted[i] - painted[i - 1]);
    ++cost.later_frames;
  }
  return cost;
}

// Applies, then reports the apply and, beside it, the CPU time with its frame.
void report_applies(const std::string& what, const std::vector<MainCost>& costs,
                    const std::string& note = "") {
  std::vector<Cost> applies;
  std::vector<double> frames, later;
  int later_frames = 0;
  for (const MainCost& cost : costs) {
    applies.push_back(cost.apply);
    frames.push_back(cost.with_frame_cpu);
    later.push_back(cost.worst_later_frame);
    later_frames = std::max(later_frames, cost.later_frames);
  }
  std::string paced;
  if (later_frames > 0)
    paced = fmt::format("; then up to {} frames, worst {:.1f} ms CPU (median), {:.1f} (max)",
                        later_frames, median(later), *std::max_element(later.begin(), later.end()));
  report(what, applies,
         fmt::format("{}{}with its frame {:.1f} ms CPU{}", note, note.empty() ? "" : "; ",
                     median(frames), paced));
}

void set_filter(const PageBench& bench, const char* text) {
  gtk_editable_set_text(GTK_EDITABLE(bench.search), text);
  g_signal_emit_by_name(bench.search, "search-changed");
}

// Lets the list take the rows of a change it is given over several frames.
void settle(const PageBench& bench) {
  pump_until([&] { return vexl_logs_page_rows_settled(bench.page); }, 5000);
  pump_pending();
}

void close_page(const PageBench& bench) {
  measured_page = nullptr;
  gtk_window_destroy(bench.window);
  pump_pending();
}

// Scrolls from the top to the bottom of the full list, half a page per
// frame, as a user dragging the scroll bar would, and back up a page at a
// time; every step is one frame.
void bench_scrolling(const PageBench& bench) {
  auto* scroller = GTK_SCROLLED_WINDOW(
      gtk_widget_get_template_child(GTK_WIDGET(bench.page), VEXL_TYPE_LOGS_PAGE, "scroller"));
  GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(scroller);
  const auto step_to = [&](double value) {
    return main_cost(bench.window, [&] { gtk_adjustment_set_value(vertical, value); });
  };
  step_to(0);
  std::vector<MainCost> down, up;
  double value = 0;
  while (value < gtk_adjustment_get_upper(vertical) - gtk_adjustment_get_page_size(vertical)) {
    value += gtk_adjustment_get_page_size(vertical) / 2;
    down.push_back(step_to(value));
  }
  while (value > 0) {
    value = std::max(0.0, value - gtk_adjustment_get_page_size(vertical));
    up.push_back(step_to(value));
  }
  const auto worst = [](const std::vector<MainCost>& costs) {
    double most = 0;
    for (const MainCost& cost : costs)
      most = std::max(most, cost.with_frame_cpu);
    return most;
  };
  report_applies(fmt::format("scroll down, half a page a frame ({} frames)", down.size()), down,
                 fmt::format("worst frame {:.1f} ms CPU", worst(down)));
  report_applies(fmt::format("scroll up, a page a frame ({} frames)", up.size()), up,
                 fmt::format("worst frame {:.1f} ms CPU", worst(up)));
}

void bench_main_thread(const dbus::AgentHandle& agent) {
  logs::LogFeed feed;
  logs::TimelinePtr full;
  fetch(feed, &full);
  ten_new_entries();
  logs::TimelinePtr newer;
  fetch(feed, &newer);
  const auto equal_copy = std::make_shared<const logs::Timeline>(*full);
  heading(fmt::format("Main thread ({} entries; the next timeline has 10 new and 10 gone)",
                      full->entries.size())
              .c_str());

  // Rows built from nothing: the first timeline, and a filter change that
  // reveals entries whose rows were never built.
  std::vector<MainCost> first, cold_rebuild;
  for (int i = 0; i < 5; ++i) {
    PageBench bench = open_page(agent);
    first.push_back(
        main_cost(bench.window, [&] { vexl_logs_page_show_timeline(bench.page, full); }));
    close_page(bench);
    bench = open_page(agent);
    set_filter(bench, "matches nothing");
    vexl_logs_page_show_timeline(bench.page, full);
    settle(bench);
    cold_rebuild.push_back(main_cost(bench.window, [&] { set_filter(bench, ""); }));
    close_page(bench);
  }
  report_applies("first timeline into an empty page", first);
  report_applies("full rebuild after a filter change, no rows yet", cold_rebuild,
                 "target <= 250 ms");

  PageBench bench = open_page(agent);
  vexl_logs_page_show_timeline(bench.page, full);
  settle(bench);
  report(
      "apply the same timeline again",
      repeat(200, [&] { return measure([&] { vexl_logs_page_show_timeline(bench.page, full); }); }),
      "target <= 1 ms");
  report("apply an equal timeline (same entries, new object)", repeat(50, [&] {
           const Cost cost = measure([&] { vexl_logs_page_show_timeline(bench.page, equal_copy); });
           vexl_logs_page_show_timeline(bench.page, full);
           return cost;
         }));

  std::vector<MainCost> changed;
  for (int i = 0; i < 10; ++i)
    for (const auto& next : {newer, full})
      changed.push_back(
          main_cost(bench.window, [&] { vexl_logs_page_show_timeline(bench.page, next); }));
  report_applies("apply with 10 new entries (and 10 gone)", changed, "target <= 16 ms");

  std::vector<MainCost> hide, show, narrow;
  for (int i = 0; i < 5; ++i) {
    hide.push_back(main_cost(bench.window, [&] { set_filter(bench, "matches nothing"); }));
    show.push_back(main_cost(bench.window, [&] { set_filter(bench, ""); }));
    narrow.push_back(main_cost(bench.window, [&] { set_filter(bench, "print:"); }));
    set_filter(bench, "");
    settle(bench);
  }
  report_applies("filter change to nothing shown (1500 rows out)", hide);
  report_applies("filter change back to all (1500 kept rows in)", show, "target <= 250 ms");
  report_applies("filter change narrowing to \"print:\"", narrow);
  bench_scrolling(bench);
  close_page(bench);
}

// --- Memory -------------------------------------------------------------------------

long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// The page first with the simulated agent's short logs, then at full size,
// in one process: what the full size costs on top of the same page.
void bench_memory(const dbus::AgentHandle& agent, int refreshes) {
  std::printf("Memory: %d refreshes of the page at full size (every 10th with new entries)\n",
              refreshes);
  PageBench bench = open_page(agent);
  const auto refresh_once = [&](int i) {
    if (i % 10 == 9)
      ten_new_entries();
    vexl_page_refresh(VEXL_PAGE(bench.page));
    pump_until([&] { return !vexl_logs_page_is_fetching(bench.page); });
    pump_pending();
  };
  constexpr int kWarmUp = 20;
  for (int i = 0; i < kWarmUp; ++i) {
    vexl_page_refresh(VEXL_PAGE(bench.page));
    pump_until([&] { return !vexl_logs_page_is_fetching(bench.page); });
    pump_pending();
  }
  const long short_logs = resident_kb();
  std::printf("  short logs (%zu entries), after %d refreshes: %.1f MB resident\n",
              vexl_logs_page_get_timeline(bench.page)->entries.size(), kWarmUp,
              short_logs / 1024.0);
  sim("FillLogs", g_variant_new("(uu)", 500u, 1000u));
  for (int i = 0; i < kWarmUp; ++i)
    refresh_once(i);
  const long start = resident_kb();
  std::printf("  full size (%zu entries), after %d refreshes: %.1f MB resident (%.2f x short)\n",
              vexl_logs_page_get_timeline(bench.page)->entries.size(), kWarmUp, start / 1024.0,
              static_cast<double>(start) / static_cast<double>(short_logs));
  long peak = start;
  const auto began = Clock::now();
  for (int i = kWarmUp; i < kWarmUp + refreshes; ++i) {
    refresh_once(i);
    peak = std::max(peak, resident_kb());
    if ((i - kWarmUp + 1) % 100 == 0)
      std::printf("  after %4d: %7.1f MB resident\n", i - kWarmUp + 1, resident_kb() / 1024.0);
  }
  const long end = resident_kb();
  std::printf("  resident after %d warm-up refreshes: %.1f MB; after %d more: %.1f MB "
              "(growth %+.1f MB, peak %.1f MB; %.1f s)\n",
              kWarmUp, start / 1024.0, refreshes, end / 1024.0, (end - start) / 1024.0,
              peak / 1024.0, elapsed_ms(began) / 1000);
  std::printf("  full size against short logs: %.2f x at the end, %.2f x at the peak\n",
              static_cast<double>(end) / static_cast<double>(short_logs),
              static_cast<double>(peak) / static_cast<double>(short_logs));
  close_page(bench);
}

} // namespace

int main(int argc, char** argv) {
  int memory_refreshes = 0;
  bool worker = true, main_thread = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--memory") == 0 && i + 1 < argc)
      memory_refreshes = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--worker") == 0)
      main_thread = false;
    else if (std::strcmp(argv[i], "--main") == 0)
      worker = false;
  }
  // As the panel starts.
  http::global_init();
  logs::keep_large_buffers_out_of_arenas();
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display: run through bench/logs\n");
    return 2;
  }
  adw_init();
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  if (auto resources = application::register_ui_resources(); !resources) {
    std::fprintf(stderr, "%s\n", resources.error().one_line().c_str());
    return 2;
  }
  auto connection = dbus::connect_session();
  if (!connection) {
    std::fprintf(stderr, "%s\n", connection.error().one_line().c_str());
    return 2;
  }
  const dbus::AgentHandle agent = std::make_shared<dbus::AgentProxy>(std::move(*connection));

  if (memory_refreshes > 0) {
    bench_memory(agent, memory_refreshes);
    return 0;
  }
  sim("FillLogs", g_variant_new("(uu)", 500u, 1000u));
  if (worker)
    bench_worker();
  if (main_thread)
    bench_main_thread(agent);
  return 0;
}
