// SPDX-License-Identifier: GPL-3.0-or-later
// The network scan worker against the simulated agent.
#include "harness.hpp"
#include "printers/network.hpp"

using namespace vexl::test;
using vexl::GErrorPtr;
using vexl::VariantPtr;
using vexl::printers::ScanOutcome;

namespace {

// Each test starts and resets the simulated agent, then connects its own agent handle, so calls
// and replies set in one test do not carry into the next.
class ScanWorker : public ::testing::Test {
protected:
  void SetUp() override {
    Sim::start();
    Sim::reset();
    agent_ = connect_agent();
  }

  // Starts a scan and returns its one message once the channel has closed.
  std::vector<ScanOutcome> scan(std::vector<std::string> extra,
                                std::chrono::milliseconds timeout = 5s) {
    // The worker gets the sending end; the test keeps the receiving end and reads the outcome from
    // it.
    auto [sender, receiver] = vexl::make_channel<ScanOutcome>();
    vexl::printers::start_scan_worker(vexl::share_ref(agent_->connection()), std::move(extra),
                                      std::move(sender));
    std::vector<ScanOutcome> messages;
    pump_until(
        [&] {
          // Drains every message queued so far on each pass, then stops pumping once the worker
          // has closed its end or the timeout runs out.
          while (auto message = receiver.try_recv())
            messages.push_back(std::move(*message));
          return receiver.closed();
        },
        timeout);
    // A timeout only records a failure here; whatever messages arrived are still returned, so the
    // caller's size checks report what was seen.
    EXPECT_TRUE(receiver.closed());
    return messages;
  }

  vexl::dbus::AgentHandle agent_;
};

} // namespace

TEST_F(ScanWorker, SendsThePrintersInTheAgentsOrder) {
  // One extra target is passed; a success is one message holding the whole printer list.
  const auto messages = scan({"10.20.30.7"});
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_TRUE(messages[0].has_value()) << messages[0].error().one_line();
  std::vector<std::string> kinds;
  for (const auto& printer : *messages[0])
    kinds.push_back(printer.kind);
  // The kinds must come in the order the agent replied with, so the worker must neither sort nor
  // merge the list.
  EXPECT_EQ(kinds, (std::vector<std::string>{"raw", "mdns", "ipp", "sweep"}));
  const auto calls = Sim::calls("ScanNetworkPrinters");
  ASSERT_EQ(calls.size(), 1u);
  // The extra target goes to the agent as a one-element string array, recorded in the simulator's
  // printed form.
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"['10.20.30.7']"});
}

TEST_F(ScanWorker, WaitsAsLongAsTheSweepWithoutHoldingTheMainLoop) {
  // Longer than a query may keep the main thread waiting.
  GError* raw_error = nullptr;
  // Tells the simulator to hold its answer to ScanNetworkPrinters for 5500 ms, so the scan
  // outlasts a query's wait.
  VariantPtr delayed(g_dbus_connection_call_sync(
      agent_->connection(), vexl::dbus::kBusName, vexl::dbus::kObjectPath,
      "com.brevalt.BrowserAgent.Sim", "Delay", g_variant_new("(su)", "ScanNetworkPrinters", 5500u),
      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  ASSERT_TRUE(delayed) << error->message;
  bool ticked = false;
  // A one-shot 100 ms source on the main loop: the comma expression sets the flag and then returns
  // G_SOURCE_REMOVE, so it fires once and only if the loop keeps running during the scan.
  g_timeout_add(
      100, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; },
      &ticked);
  // A 15 s timeout covers the 5.5 s delay with room to spare.
  const auto messages = scan({}, 15s);
  EXPECT_TRUE(ticked);
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_TRUE(messages[0].has_value()) << messages[0].error().one_line();
  // Without extra targets the simulator's reply holds three printers.
  EXPECT_EQ(messages[0]->size(), 3u);
}

TEST_F(ScanWorker, FailureIsTheErrorWithTheExtraTargetsInItsContext) {
  Sim::fail("ScanNetworkPrinters", "com.brevalt.BrowserAgent1.Error.Internal", "no route");
  const auto messages = scan({"10.0.0.5"});
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_FALSE(messages[0].has_value());
  // The error text names the method with the extra targets quoted as its context, then the D-Bus
  // error name and message.
  EXPECT_EQ(messages[0].error().one_line(),
            "ScanNetworkPrinters(extra=[\"10.0.0.5\"]): com.brevalt.BrowserAgent1.Error.Internal: "
            "no route");

  // A connection that is gone fails before any call.
  g_dbus_connection_close_sync(agent_->connection(), nullptr, nullptr);
  // After the connection is closed, the error's outermost context is "agent proxy".
  const auto closed = scan({});
  ASSERT_EQ(closed.size(), 1u);
  ASSERT_FALSE(closed[0].has_value());
  EXPECT_EQ(closed[0].error().outermost(), "agent proxy");
}
