// SPDX-License-Identifier: GPL-3.0-or-later
// The dimension query and its worker against the simulated agent.
#include "dims/dims.hpp"
#include "harness.hpp"

#include <thread>

using namespace vexl::test;
using vexl::dims::DimsResult;
using vexl::dims::PrinterDims;

namespace {

constexpr const char* kUsb = "usb:0a5f:0181:D4J192800123";
constexpr const char* kNet = "net:192.168.1.50:9100";
constexpr const char* kBt = "bt:AC:3F:A4:12:34:56";

class DimsQuery : public ::testing::Test {
protected:
  void SetUp() override {
    Sim::start();
    Sim::reset();
    agent_ = connect_agent();
    vexl::log::init_with(vexl::log::Filter::parse("info", [](const std::string&) {}), false);
  }
  vexl::dbus::AgentHandle agent_;
};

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

// Every result of a worker, once its channel has closed.
std::vector<DimsResult> collect(vexl::Receiver<DimsResult>& receiver) {
  std::vector<DimsResult> results;
  pump_until([&] {
    while (auto result = receiver.try_recv())
      results.push_back(std::move(*result));
    return receiver.closed();
  });
  return results;
}

} // namespace

TEST_F(DimsQuery, DimensionsThatAnswerNeedNoFallback) {
  const PrinterDims dims = vexl::dims::query_dims(*agent_, kBt);
  EXPECT_EQ(dims, expected_dims(0, 576, 576, 0, false, {"media out"}, {}));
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
  const PrinterDims dims = vexl::dims::query_dims(*agent_, kUsb);
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(dims, expected_dims(0, 0, 812, 1218, std::nullopt, {}, {}));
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
  EXPECT_EQ(Sim::calls("GetMediaSize").size(), 1u);
}

TEST_F(DimsQuery, AFailedFallbackIsSilent) {
  Sim::fail("GetPrinterDimensions", "com.brevalt.BrowserAgent1.Error.NotSupported", "old");
  Sim::fail("GetMediaSize", "com.brevalt.BrowserAgent1.Error.NotSupported", "older");
  ::testing::internal::CaptureStdout();
  const PrinterDims dims = vexl::dims::query_dims(*agent_, kNet);
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(dims, expected_dims(300, 0, 0, 0, true, {}, {"ribbon low"}));
  EXPECT_NE(out.find("falling back\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("GetMediaSize"), std::string::npos) << out;
  EXPECT_EQ(out.find("older"), std::string::npos) << out;
}

TEST_F(DimsQuery, WorkerSendsOneResultPerUidInOrderThenCloses) {
  auto [sender, receiver] = vexl::make_channel<DimsResult>();
  ::testing::internal::CaptureStdout();
  vexl::dims::start_dims_worker({kNet, "usb:gone", kUsb}, 42, std::move(sender));
  const std::vector<DimsResult> results = collect(receiver);
  const std::string out = ::testing::internal::GetCapturedStdout();

  ASSERT_TRUE(receiver.closed());
  ASSERT_EQ(results.size(), 3u);
  const std::vector<std::string> uids{results[0].uid, results[1].uid, results[2].uid};
  EXPECT_EQ(uids, (std::vector<std::string>{kNet, "usb:gone", kUsb}));
  for (const DimsResult& result : results)
    EXPECT_EQ(result.generation, 42u) << result.uid;
  EXPECT_EQ(results[0].dims, expected_dims(300, 1248, 1248, 900, true, {}, {"ribbon low"}));
  // The agent knows no such printer: every field stays as it starts.
  EXPECT_EQ(results[1].dims, PrinterDims{});
  EXPECT_NE(out.find("get_printer_status(usb:gone): GetPrinterStatus(usb:gone): "),
            std::string::npos)
      << out;
  EXPECT_EQ(results[2].dims, expected_dims(203, 832, 812, 1218, true, {}, {}));
}

TEST_F(DimsQuery, WorkerStopsOnceTheReceiverIsGoneAndClosesItsConnection) {
  auto connection = vexl::dbus::connect_session();
  ASSERT_TRUE(connection) << connection.error().one_line();
  const vexl::Ref<GDBusConnection> worker_connection = *connection;
  {
    auto [sender, receiver] = vexl::make_channel<DimsResult>();
    { auto gone = std::move(receiver); }
    vexl::dims::start_dims_worker(
        {kUsb, kNet, kBt}, 1, std::move(sender), vexl::dims::kPrintersWorker, [worker_connection] {
          return vexl::Result<vexl::Ref<GDBusConnection>>(worker_connection);
        });
  }
  ASSERT_TRUE(pump_until([&] { return g_dbus_connection_is_closed(worker_connection.get()); }));
  // The first result could not be sent, so no second printer was asked.
  const std::vector<Call> dpi_calls = Sim::calls("GetPrinterDpi");
  ASSERT_EQ(dpi_calls.size(), 1u);
  EXPECT_EQ(dpi_calls[0].args, std::vector<std::string>{kUsb});
}
