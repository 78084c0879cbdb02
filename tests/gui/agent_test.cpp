// SPDX-License-Identifier: GPL-3.0-or-later
// Agent calls, their error texts and the start-up probe, against the
// simulated agent on the test bus.
#include "base/cancellable.hpp"
#include "base/display_text.hpp"
#include "dbus/connect.hpp"
#include "harness.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>

using namespace vexl::test;

namespace {

class AgentCalls : public ::testing::Test {
protected:
  void SetUp() override {
    Sim::start();
    Sim::reset();
    agent_ = connect_agent();
  }
  vexl::dbus::AgentHandle agent_;
};

} // namespace

// The answer of one call, waited for on the main loop.
template <class T, class Start> vexl::Result<T> waited(Start start) {
  auto answer = answer_of<T>(std::move(start));
  if (!answer)
    return vexl::fail("no answer within the test's time");
  return std::move(*answer);
}

using Printers = std::vector<vexl::dbus::PrinterInfo>;
using Origins = std::vector<vexl::dbus::OriginEntry>;
using Found = vexl::dbus::ScanFound;

TEST_F(AgentCalls, RepliesDecodeIntoTheirRecords) {
  auto health = waited<vexl::dbus::AgentHealth>(
      [&](auto done) { agent_->get_agent_health(nullptr, done); });
  ASSERT_TRUE(health) << health.error().one_line();
  auto printers = waited<Printers>([&](auto done) { agent_->list_printers(nullptr, done); });
  ASSERT_TRUE(printers) << printers.error().one_line();
  ASSERT_FALSE(printers->empty());
  auto dims = waited<vexl::dbus::PrinterDimensions>([&](auto done) {
    agent_->get_printer_dimensions(printers->front().uid, nullptr, done);
  });
  ASSERT_TRUE(dims) << dims.error().one_line();
  ASSERT_TRUE(waited<void>([&](auto done) { agent_->approve("https://shop.example", nullptr, done); }));
  auto origins = waited<Origins>([&](auto done) { agent_->list_origins(nullptr, done); });
  ASSERT_TRUE(origins);
  EXPECT_TRUE(std::ranges::any_of(
      *origins, [](const auto& e) { return e.origin == "https://shop.example"; }));
  EXPECT_EQ(Sim::calls("Approve").at(0).args, std::vector<std::string>{"https://shop.example"});
}

// A text that is only shown keeps its two ends, as much of it as any place
// shows; an identifier goes back to the agent as it came, however long.
TEST_F(AgentCalls, ShownTextsAreKeptToTheirEndsAndIdentifiersWhole) {
  const std::string huge = "<" + std::string(300000, 'x') + ">";
  const std::string quoted = "\"" + huge + "\"";
  const auto kept = [](const std::string& text) {
    return g_utf8_strlen(text.c_str(), -1) == glong(vexl::text::kKeptChars) && text.front() == '<' &&
           text.back() == '>' && text.find("…") != std::string::npos;
  };
  Sim::set_reply("ListPrinters", "a(ssss)", fmt::format("[[[{0}, {0}, {0}, {0}]]]", quoted));
  Sim::set_reply("GetPrinterStatus", "basas", fmt::format("[false, [{0}], [{0}]]", quoted));
  Sim::set_reply("ScanNetworkPrinters", "a(ssqsss)",
                 fmt::format(R"([[[{0}, {0}, 9100, {0}, {0}, "raw"]]])", quoted));
  Sim::set_reply("ListOrigins", "a(sst)", fmt::format("[[[{0}, {0}, 1]]]", quoted));
  Sim::set_reply("GetVersion", "s", fmt::format("[{}]", quoted));

  auto printers = waited<Printers>([&](auto done) { agent_->list_printers(nullptr, done); });
  ASSERT_TRUE(printers) << printers.error().one_line();
  const auto& printer = printers->at(0);
  EXPECT_EQ(printer.uid, huge);
  EXPECT_TRUE(kept(printer.name) && kept(printer.detail) && kept(printer.serial));
  auto status = waited<vexl::dbus::PrinterStatus>(
      [&](auto done) { agent_->get_printer_status("usb:1", nullptr, done); });
  ASSERT_TRUE(status) << status.error().one_line();
  EXPECT_TRUE(kept(status->errors.at(0)) && kept(status->warnings.at(0)));
  auto found =
      waited<Found>([&](auto done) { agent_->scan_network_printers({}, 200, nullptr, done); });
  ASSERT_TRUE(found) << found.error().one_line();
  const auto& printer_found = found->printers.at(0);
  EXPECT_EQ(printer_found.host, huge);
  EXPECT_TRUE(kept(printer_found.name) && kept(printer_found.model) &&
              kept(printer_found.firmware));
  auto origins = waited<Origins>([&](auto done) { agent_->list_origins(nullptr, done); });
  ASSERT_TRUE(origins) << origins.error().one_line();
  EXPECT_EQ(origins->at(0).origin, huge);
  EXPECT_TRUE(kept(origins->at(0).source));
  auto version = waited<std::string>([&](auto done) { agent_->get_version(nullptr, done); });
  ASSERT_TRUE(version) << version.error().one_line();
  EXPECT_TRUE(kept(*version));
}

// A scan's reply is decoded only as far as asked, in the agent's order; the
// rest is counted.
TEST_F(AgentCalls, AScanDecodesThePrintersAskedForAndCountsTheRest) {
  Sim::set_reply("ScanNetworkPrinters", "a(ssqsss)",
                 R"([[["a", "10.0.0.1", 9100, "m", "V1", "raw"], ["b", "10.0.0.2", 9101, "m", "V1", "raw"],
                      ["c", "10.0.0.3", 9102, "m", "V1", "ipp"]]])");
  struct Case {
    std::size_t most;
    std::vector<std::string> hosts;
  };
  for (const Case& c : {Case{2, {"10.0.0.1", "10.0.0.2"}}, Case{5, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
                        Case{0, {}}}) {
    SCOPED_TRACE(c.most);
    auto found =
        waited<Found>([&](auto done) { agent_->scan_network_printers({}, c.most, nullptr, done); });
    ASSERT_TRUE(found) << found.error().one_line();
    EXPECT_EQ(found->found, 3u);
    std::vector<std::string> hosts;
    for (const auto& printer : found->printers)
      hosts.push_back(printer.host);
    EXPECT_EQ(hosts, c.hosts);
  }
}

TEST_F(AgentCalls, AReplyOfAnotherTypeFailsWithTheMethodsContext) {
  Sim::set_reply("GetPrinterDimensions", "uu", "[1, 2]");
  auto dims = waited<vexl::dbus::PrinterDimensions>(
      [&](auto done) { agent_->get_printer_dimensions("usb:1", nullptr, done); });
  ASSERT_FALSE(dims);
  EXPECT_EQ(dims.error().short_text(), "GetPrinterDimensions(usb:1)");
  EXPECT_NE(dims.error().one_line().find("(uu)"), std::string::npos) << dims.error().one_line();

  Sim::set_reply("ListOrigins", "(a(sst))", "[[[]]]");
  EXPECT_EQ(waited<Origins>([&](auto done) { agent_->list_origins(nullptr, done); })
                .error()
                .short_text(),
            "ListOrigins");
}

TEST_F(AgentCalls, ADbusErrorReadsNameColonMessageUnderTheContext) {
  Sim::fail("Approve", "com.brevalt.BrowserAgent1.Error.Internal", "boom");
  EXPECT_EQ(waited<void>([&](auto done) { agent_->approve("https://a.example", nullptr, done); })
                .error()
                .one_line(),
            "Approve(https://a.example): com.brevalt.BrowserAgent1.Error.Internal: boom");
  Sim::fail("Revoke", "com.brevalt.BrowserAgent1.Error.Internal", "");
  EXPECT_EQ(waited<void>([&](auto done) { agent_->revoke("https://a.example", nullptr, done); })
                .error()
                .one_line(),
            "Revoke(https://a.example): com.brevalt.BrowserAgent1.Error.Internal: no details");
}

TEST_F(AgentCalls, ArgumentsGoOutInTheirWireTypes) {
  const std::string zpl = "^XA^FO20,20^FDCafé 20 °C^FS^XZ\r\n";
  const std::string uid =
      waited<Printers>([&](auto done) { agent_->list_printers(nullptr, done); }).value().at(0).uid;
  ASSERT_TRUE(waited<void>([&](auto done) { agent_->print_zpl(uid, zpl, nullptr, done); }));
  ASSERT_TRUE(waited<void>([&](auto done) { agent_->set_print_offset(uid, -12, 7, nullptr, done); }));
  ASSERT_TRUE(waited<void>([&](auto done) { agent_->set_print_quality(uid, 6, 30, nullptr, done); }));
  const auto print = Sim::calls("PrintZpl").at(0).args;
  vexl::VariantPtr expected(g_variant_ref_sink(
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, zpl.data(), zpl.size(), 1)));
  EXPECT_EQ(print.at(1), vexl::take_string(g_variant_print(expected.get(), TRUE)));
  EXPECT_EQ(Sim::calls("SetPrintOffset").at(0).args, (std::vector<std::string>{uid, "-12", "7"}));
  EXPECT_EQ(Sim::calls("SetPrintQuality").at(0).args,
            (std::vector<std::string>{uid, "byte 0x06", "byte 0x1e"}));
}

TEST_F(AgentCalls, ContextsCarryTheArgumentsAsText) {
  for (const char* method : {"SetPrintOffset", "SetPrintQuality", "PrintZpl", "AddNetworkPrinter",
                             "ScanNetworkPrinters"})
    Sim::fail(method, "com.brevalt.BrowserAgent1.Error.Internal", "x");
  auto context_of = [](const auto& result) { return result.error().short_text(); };
  EXPECT_EQ(context_of(waited<void>(
                [&](auto done) { agent_->set_print_offset("u", -3, 4, nullptr, done); })),
            "SetPrintOffset(u, -3, 4)");
  EXPECT_EQ(context_of(waited<void>(
                [&](auto done) { agent_->set_print_quality("u", 6, 15, nullptr, done); })),
            "SetPrintQuality(u, speed=6, dark=15)");
  EXPECT_EQ(context_of(waited<void>([&](auto done) { agent_->print_zpl("u", "é", nullptr, done); })),
            "PrintZpl(u, 2 bytes)");
  EXPECT_EQ(context_of(waited<std::string>([&](auto done) {
              agent_->add_network_printer("", "10.0.0.9", 9100, nullptr, done);
            })),
            "AddNetworkPrinter(, 10.0.0.9, 9100)");
  EXPECT_EQ(context_of(waited<Found>([&](auto done) {
              agent_->scan_network_printers({"10.0.0.5", "a\"b"}, 200, nullptr, done);
            })),
            "ScanNetworkPrinters(extra=[\"10.0.0.5\", \"a\\\"b\"])");
  EXPECT_EQ(context_of(waited<Found>(
                [&](auto done) { agent_->scan_network_printers({}, 200, nullptr, done); })),
            "ScanNetworkPrinters(extra=[])");
}

TEST_F(AgentCalls, AStoppedAgentAndAClosedConnection) {
  auto version = [&] {
    return waited<std::string>([&](auto done) { agent_->get_version(nullptr, done); });
  };
  Sim::stop();
  const auto stopped = version().error().one_line();
  EXPECT_TRUE(stopped.starts_with("GetVersion: org.freedesktop.DBus.Error.ServiceUnknown"))
      << stopped;

  GError* raw_error = nullptr;
  const bool closed = g_dbus_connection_close_sync(agent_->connection(), nullptr, &raw_error);
  vexl::GErrorPtr error(raw_error);
  ASSERT_TRUE(closed) << (error ? error->message : "");
  ASSERT_TRUE(pump_until([&] { return g_dbus_connection_is_closed(agent_->connection()); }));
  EXPECT_EQ(version().error().short_text(), "agent proxy") << version().error().one_line();
}

// A call to a hung agent ends at its bound with the call's context, and
// never holds the main loop: other calls answer meanwhile.
TEST_F(AgentCalls, AHungCallEndsAtItsBoundWhileOtherCallsAnswer) {
  using Clock = std::chrono::steady_clock;
  Sim::hang("GetAgentHealth");
  const auto started = Clock::now();
  std::optional<vexl::Result<vexl::dbus::AgentHealth>> health;
  agent_->get_agent_health(nullptr, [&](auto result) { health.emplace(std::move(result)); });
  EXPECT_FALSE(health); // never before the call returns
  const auto origins = answer_of<std::vector<vexl::dbus::OriginEntry>>(
      [&](auto done) { agent_->list_origins(nullptr, done); });
  ASSERT_TRUE(origins && *origins);
  EXPECT_FALSE(health);
  ASSERT_TRUE(pump_until([&] { return health.has_value(); }, vexl::dbus::bound::kQuery + 2s));
  ASSERT_FALSE(*health);
  EXPECT_EQ(health->error().one_line(), "GetAgentHealth: Timeout was reached");
  EXPECT_GE(Clock::now() - started, vexl::dbus::bound::kQuery - 100ms);
}

// A cancelled call never reaches its handler, whether it was cancelled
// before its answer came or the answer is already on its way.
TEST_F(AgentCalls, ACancelledCallNeverAnswers) {
  Sim::delay("ListPrinters", 300);
  for (bool before_sending : {true, false}) {
    vexl::Cancellable owner;
    if (before_sending)
      owner.cancel();
    bool answered = false;
    agent_->list_printers(owner.get(), [&](auto) { answered = true; });
    if (!before_sending)
      owner.renew(); // a newer request supersedes this one
    // The next call on the renewed cancellable is not affected.
    const auto next = answer_of<std::string>(
        [&](auto done) { agent_->get_version(before_sending ? nullptr : owner.get(), done); });
    ASSERT_TRUE(next && *next);
    pump_until([] { return false; }, 600ms);
    EXPECT_FALSE(answered) << "cancelled before sending: " << before_sending;
  }
}

class StartupProbe : public AgentCalls {
protected:
  void SetUp() override {
    AgentCalls::SetUp();
    clear_fake_runs();
  }
  void TearDown() override {
    g_unsetenv("FAKE_SYSTEMCTL_EXIT");
    g_unsetenv("FAKE_SYSTEMCTL_ACTION");
  }
  std::string probe_and_capture() {
    ::testing::internal::CaptureStdout();
    vexl::dbus::ensure_agent_answers(*agent_);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(StartupProbe, ARunningAgentGetsOneGetVersionAndNoSystemctl) {
  const std::string out = probe_and_capture();
  EXPECT_EQ(Sim::calls("GetVersion").size(), 1u);
  EXPECT_TRUE(fake_runs("systemctl").empty());
  EXPECT_EQ(out, "");
}

TEST_F(StartupProbe, SystemctlFailingMeansNoFurtherProbe) {
  Sim::fail("GetVersion", "org.freedesktop.DBus.Error.ServiceUnknown", "gone");
  g_setenv("FAKE_SYSTEMCTL_EXIT", "5", TRUE);
  const std::string out = probe_and_capture();
  EXPECT_EQ(Sim::calls("GetVersion").size(), 1u);
  EXPECT_EQ(
      fake_runs("systemctl"),
      std::vector<std::string>{"systemctl --user start --no-block brevalt-browser-linux.service"});
  EXPECT_NE(out.find("auto-start failed (ignoring): systemctl exited with exit status: 5\n"),
            std::string::npos)
      << out;
}

TEST_F(StartupProbe, AnAgentThatNeverAnswersIsProbed21Times) {
  Sim::fail("GetVersion", "org.freedesktop.DBus.Error.ServiceUnknown", "gone");
  const std::string out = probe_and_capture();
  EXPECT_EQ(Sim::calls("GetVersion").size(), 21u);
  EXPECT_EQ(fake_runs("systemctl").size(), 1u);
  EXPECT_NE(out.find("agent not answering D-Bus — invoking systemctl --user start"),
            std::string::npos);
  EXPECT_NE(out.find("agent still not responding 4 s after systemctl start"), std::string::npos);
}

TEST_F(StartupProbe, AHungAgentEndsTheWaitAtTheFirstProbeThatRunsOutOfTime) {
  Sim::hang("GetVersion");
  const auto started = std::chrono::steady_clock::now();
  const std::string out = probe_and_capture();
  // One probe's bound and the systemctl run, not 21 probes.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  // The one probe, and the check that waits for the agent off the main loop.
  EXPECT_LE(Sim::calls("GetVersion").size(), 2u);
  EXPECT_NE(out.find("agent still not responding 4 s after systemctl start"), std::string::npos)
      << out;
  Sim::restore("GetVersion");
}
