// SPDX-License-Identifier: GPL-3.0-or-later
// The dimension query against the simulated agent.
#include "dims/dims.hpp"
#include "harness.hpp"

#include "base/gobj.hpp"
#include "base/logging.hpp"

using namespace vexl::test;
using vexl::dims::PrinterDims;

namespace {

// Each test passes one printer uid in one of three forms and expects it to be the only argument of
// every agent call it causes.
constexpr const char* kUsb = "usb:0a5f:0181:D4J192800123";
constexpr const char* kNet = "net:192.168.1.50:9100";
constexpr const char* kBt = "bt:AC:3F:A4:12:34:56";

// Each test starts the simulated agent, which is only launched if it is not already running. It
// then resets the agent's replies and call log and connects a fresh agent handle. Logging is set
// up from the filter "info", so the warnings checked below land on standard output, where the
// tests capture them.
class DimsQuery : public ::testing::Test {
protected:
  void SetUp() override {
    Sim::start();
    Sim::reset();
    agent_ = connect_agent();
    vexl::log::init_with(vexl::log::Filter::parse("info", [](const std::string&) {}), false);
  }

  // The record of one query, once it has come in.
  std::optional<PrinterDims> query(const char* uid, GCancellable* cancellable = nullptr) {
    // The record is shared with the callback. If pump_until gives up and this function returns, a
    // late callback still writes into live storage.
    auto record = std::make_shared<std::optional<PrinterDims>>();
    vexl::dims::query_dims(*agent_, uid, cancellable,
                           [record](PrinterDims dims) { record->emplace(std::move(dims)); });
    // The query must answer asynchronously, so the callback cannot already have run.
    EXPECT_FALSE(record->has_value()) << "the record came before the query returned";
    // The pump result is ignored; on a timeout the empty optional is returned, and the caller's
    // comparison fails.
    pump_until([&] { return record->has_value(); });
    return *record;
  }

  vexl::dbus::AgentHandle agent_;
};

// The fields are set in parameter order: dpi, head width, print width, label length, ready,
// errors, warnings.
PrinterDims expected_dims(std::uint32_t dpi, std::uint32_t head, std::uint32_t print,
                          std::uint32_t length, std::optional<bool> ready,
                          std::vector<std::string> errors, std::vector<std::string> warnings) {
  PrinterDims dims;
  dims.dpi = dpi;
  dims.head_width = head;
  dims.print_width = print;
  dims.label_length = length;
  dims.ready = ready;
  dims.errors = std::move(errors);
  dims.warnings = std::move(warnings);
  return dims;
}

} // namespace

TEST_F(DimsQuery, DimensionsThatAnswerNeedNoFallback) {
  // The Bluetooth printer answers with dimensions of 576 and 576, so no GetMediaSize fallback
  // runs. It reports not ready with "media out". The log then holds exactly three calls, in this
  // order.
  EXPECT_EQ(query(kBt), expected_dims(0, 576, 576, 0, false, {"media out"}, {}));
  std::vector<std::string> methods;
  for (const Call& call : Sim::calls()) {
    methods.push_back(call.method);
    EXPECT_EQ(call.args, std::vector<std::string>{kBt}) << call.method;
  }
  EXPECT_EQ(methods, (std::vector<std::string>{"GetPrinterDpi", "GetPrinterDimensions",
                                               "GetPrinterStatus"}));
}

TEST_F(DimsQuery, FailedCallsKeepTheirFieldsAndAreLoggedOnTheDimsTarget) {
  Sim::fail("GetPrinterDpi", "com.brevalt.BrowserAgent1.Error.Internal", "no dpi");
  // A reply of the wrong type fails like any other call and falls back.
  Sim::set_reply("GetPrinterDimensions", "uu", "[1, 2]");
  Sim::fail("GetPrinterStatus", "com.brevalt.BrowserAgent1.Error.Internal", "");
  ::testing::internal::CaptureStdout();
  const auto dims = query(kUsb);
  const std::string out = ::testing::internal::GetCapturedStdout();

  // Dpi failed and reads 0. The dimensions failed and give head width 0, and the GetMediaSize
  // fallback fills print width 812 and length 1218. Status failed and leaves ready unset with
  // empty lists.
  EXPECT_EQ(dims, expected_dims(0, 0, 812, 1218, std::nullopt, {}, {}));
  // Each expected line is searched for as a substring after the level and the dims target. The
  // empty error message of the status failure shows up as "no details".
  const std::string target = " WARN brevalt_browser_linux_ui::dims: ";
  for (const std::string& line :
       {"get_printer_dpi(" + std::string(kUsb) + "): GetPrinterDpi(" + kUsb +
            "): com.brevalt.BrowserAgent1.Error.Internal: no dpi\n",
        "get_printer_dimensions(" + std::string(kUsb) + "): GetPrinterDimensions(" + kUsb +
            "): Method “GetPrinterDimensions” returned type “(uu)”, but expected “(uuu)” — "
            "falling back\n",
        "get_printer_status(" + std::string(kUsb) + "): GetPrinterStatus(" + kUsb +
            "): com.brevalt.BrowserAgent1.Error.Internal: no details\n"})
    EXPECT_NE(out.find(target + line), std::string::npos) << line << "\nin:\n" << out;
  // The fallback ran exactly once, for the one failed dimensions call.
  EXPECT_EQ(Sim::calls("GetMediaSize").size(), 1u);
}

TEST_F(DimsQuery, AFailedFallbackIsSilent) {
  // Both the dimensions call and its fallback fail; dpi and status still answer for the network
  // printer.
  Sim::fail("GetPrinterDimensions", "com.brevalt.BrowserAgent1.Error.NotSupported", "old");
  Sim::fail("GetMediaSize", "com.brevalt.BrowserAgent1.Error.NotSupported", "older");
  ::testing::internal::CaptureStdout();
  const auto dims = query(kNet);
  const std::string out = ::testing::internal::GetCapturedStdout();

  // Dpi 300 and a ready status with "ribbon low" come through. All three sizes stay 0 because both
  // sources of sizes failed.
  EXPECT_EQ(dims, expected_dims(300, 0, 0, 0, true, {}, {"ribbon low"}));
  // The first failure is still logged as falling back, but nothing about the failed fallback
  // reaches the log.
  EXPECT_NE(out.find("falling back\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("GetMediaSize"), std::string::npos) << out;
  EXPECT_EQ(out.find("older"), std::string::npos) << out;
}

// Cancelled between two calls: the answer of the first makes no second
// call and no record arrives.
TEST_F(DimsQuery, ACancelledQueryStopsAndNeverAnswers) {
  // The agent holds GetPrinterDimensions replies until they are released.
  Sim::hang("GetPrinterDimensions");
  auto cancellable = vexl::adopt_ref(g_cancellable_new());
  bool answered = false;
  vexl::dims::query_dims(*agent_, kUsb, cancellable.get(),
                         [&answered](PrinterDims) { answered = true; });
  // The query is cancelled only after it is waiting on the held call.
  ASSERT_TRUE(pump_until([] { return Sim::calls("GetPrinterDimensions").size() == 1; }));
  g_cancellable_cancel(cancellable.get());
  // Release reports how many held calls it let go, and here that is the single dimensions call.
  EXPECT_EQ(Sim::release("GetPrinterDimensions"), 1u);
  // For 300 ms no status call may appear; pump_until returning false is the passing outcome.
  EXPECT_FALSE(pump_until([] { return !Sim::calls("GetPrinterStatus").empty(); }, 300ms));
  EXPECT_TRUE(Sim::calls("GetMediaSize").empty());
  EXPECT_FALSE(answered);
}
