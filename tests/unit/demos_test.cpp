// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_prints/demos.hpp"

#include "base/display_text.hpp"

#include "../common/logged.hpp"
#include "../common/loopback_server.hpp"
#include "http/client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace vexl::demos {
void PrintTo(const Demo& d, std::ostream* os) {
  *os << "{" << d.id << ", " << d.title << ", " << d.description << ", " << d.label_size << "}";
}
} // namespace vexl::demos

namespace {

using vexl::demos::decode_demo_list;
using vexl::demos::Demo;
using vexl::test::http_reply;
using vexl::test::LoopbackServer;

const std::string kOneDemo =
    R"({"id":"a","title":"Shipping","description":"Barcodes","labelSize":"4\" x 6\""})";

TEST(DemoList, DecodesEveryFieldInOrder) {
  const auto demos = decode_demo_list(R"( {"demos": [
      {"id": "ship", "title": "Shipping", "description": "Code 128", "labelSize": "4\" x 6\""},
      {"labelSize": "2\" x 1\"", "description": "", "title": "Caf\u00e9 ✓", "id": "x/y"}
    ]} )"
                                      "\n");
  ASSERT_TRUE(demos) << demos.error().one_line();
  EXPECT_EQ(demos->demos, (std::vector<Demo>{{"ship", "Shipping", "Code 128", "4\" x 6\""},
                                       {"x/y", "Café ✓", "", "2\" x 1\""}}));
}

TEST(DemoList, SkipsUnknownKeysWithTheirValuesAtBothLevels) {
  // The skipped values hold listed keys and every JSON type; none may count.
  const std::string noise =
      R"({"demos": [1, {"id": "z"}], "id": null, "x": [[{}], true, -1.5e3, "s"]})";
  const auto demos = decode_demo_list(R"({"version": 2, "extra": )" + noise + R"(,
      "demos": [{"id": "a", "more": )" +
                                      noise + R"(, "title": "T", "description": "D",
                 "LabelSize": 5, "labelSize": "L", "after": {"labelSize": 3}}],
      "tail": []})");
  ASSERT_TRUE(demos) << demos.error().one_line();
  EXPECT_EQ(demos->demos, (std::vector<Demo>{{"a", "T", "D", "L"}}));
}

TEST(DemoList, EmptyArrayIsAnEmptyList) {
  const auto demos = decode_demo_list(R"({"demos": []})");
  ASSERT_TRUE(demos) << demos.error().one_line();
  EXPECT_TRUE(demos->demos.empty());
}

struct RefusedCase {
  const char* name;
  std::string body;
  std::string cause; // the reader's text under "decode demo list"
  // Syntax errors are worded by the JSON library: only their end is ours.
  bool cause_is_suffix = false;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class DemoListRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DemoListRefused, WholeListFails) {
  const auto demos = decode_demo_list(GetParam().body);
  ASSERT_FALSE(demos);
  ASSERT_EQ(demos.error().chain().size(), 2u) << demos.error().one_line();
  EXPECT_EQ(demos.error().outermost(), "decode demo list");
  const std::string& cause = demos.error().chain()[1];
  if (GetParam().cause_is_suffix) {
    EXPECT_TRUE(cause.ends_with(GetParam().cause)) << cause;
    EXPECT_FALSE(cause.starts_with("[json.")) << cause;
  } else {
    EXPECT_EQ(cause, GetParam().cause);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Demos, DemoListRefused, ::testing::Values(
    RefusedCase{"missing_label_size",
        R"({"demos": [)" + kOneDemo + R"(, {"id": "b", "title": "T", "description": "D"}]})",
        R"(demos[1]: missing key "labelSize")"},
    RefusedCase{"key_case_differs",
        R"({"demos": [{"id": "b", "title": "T", "description": "D", "labelsize": "L"}]})",
        R"(demos[0]: missing key "labelSize")"},
    RefusedCase{"number_as_title",
        R"({"demos": [{"id": "b", "title": 7, "description": "D", "labelSize": "L"}]})",
        "demos[0].title: expected a string, found a number"},
    RefusedCase{"null_as_id",
        R"({"demos": [{"id": null, "title": "T", "description": "D", "labelSize": "L"}]})",
        "demos[0].id: expected a string, found null"},
    RefusedCase{"object_as_description",
        R"({"demos": [{"id": "i", "title": "T", "description": {}, "labelSize": "L"}]})",
        "demos[0].description: expected a string, found an object"},
    RefusedCase{"duplicate_id",
        R"({"demos": [{"id": "a", "title": "T", "description": "D", "labelSize": "L", "id": "b"}]})",
        R"(demos[0]: duplicate key "id")"},
    RefusedCase{"duplicate_demos",
        R"({"demos": [], "demos": []})", R"(duplicate key "demos")"},
    RefusedCase{"missing_demos", R"({"items": []})", R"(missing key "demos")"},
    RefusedCase{"demos_not_an_array", R"({"demos": {}})",
        "demos: expected an array, found an object"},
    RefusedCase{"demos_null", R"({"demos": null})", "demos: expected an array, found null"},
    RefusedCase{"element_not_an_object", R"({"demos": [)" + kOneDemo + R"(, "b"]})",
        "demos[1]: expected an object, found a string"},
    RefusedCase{"top_level_array", "[" + kOneDemo + "]", "expected an object, found an array"},
    RefusedCase{"empty_body", "", " at line 1 column 1", true},
    RefusedCase{"trailing_value", R"({"demos": []} {})", " at line 1 column 15", true},
    RefusedCase{"syntax_error_on_line_two", "{\"demos\": [\n  x]}", " at line 2 column 3", true},
    // The offending byte is quoted as U+FFFD so that the text stays UTF-8.
    RefusedCase{"invalid_utf8_in_string",
        "{\"demos\": [{\"id\": \"a\xff\", \"title\": \"T\", \"description\": \"D\", "
        "\"labelSize\": \"L\"}]}",
        "; last read: '\"a\xef\xbf\xbd' at line 1 column 21", true}));
// clang-format on

TEST(DemoList, SyntaxErrorQuotesOnlyTheStartOfALongToken) {
  // A control character ends a 20,000-byte string that the error quotes.
  const auto demos =
      decode_demo_list(R"({"demos": [], "x": ")" + std::string(20000, 'z') + "\x01\"}");
  ASSERT_FALSE(demos);
  const std::string& cause = demos.error().chain().back();
  EXPECT_LT(cause.size(), 300u) << cause;
  EXPECT_TRUE(cause.ends_with("… at line 1 column 20021")) << cause;
}

std::string demo_list(std::size_t count, const std::string& extra = "") {
  std::string body = R"({"demos": [)";
  for (std::size_t i = 0; i < count; ++i)
    body += fmt::format(R"({}{{"id": "d{}", "title": "T", "description": "D", "labelSize": "L"}})",
                        i > 0 ? "," : "", i);
  return body + extra + "]}";
}

// An agent offering thousands of demos: the first ones are kept, every one
// is still checked, and the rest are dropped with one warning.
TEST(DemoList, KeepsTheFirstDemosUpToTheLimit) {
  const struct {
    std::size_t offered;
    std::size_t limit;
    const char* logged; // empty: nothing
  } cases[] = {
      {3, 3, ""},
      {4, 3, " WARN brevalt_browser_linux_ui::test_prints: demo list: kept the first 3 demos, "
             "dropped 1 more\n"},
      {5000, vexl::demos::kDemoLimit,
       " WARN brevalt_browser_linux_ui::test_prints: demo list: kept the first 100 demos, dropped "
       "4900 more\n"},
  };
  for (const auto& c : cases) {
    vexl::Result<vexl::demos::DemoList> demos;
    const std::string log = vexl::test::logged(
        [&] { demos = decode_demo_list(demo_list(c.offered), c.limit); });
    ASSERT_TRUE(demos) << demos.error().one_line();
    ASSERT_EQ(demos->demos.size(), std::min(c.offered, c.limit));
    EXPECT_EQ(demos->demos.back().id, fmt::format("d{}", demos->demos.size() - 1));
    EXPECT_EQ(demos->left_out, c.offered - demos->demos.size());
    EXPECT_EQ(log, c.logged);
  }
  const auto broken = decode_demo_list(demo_list(3, R"(, {"id": "x"})"), 2);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().chain().back(), R"(demos[3]: missing key "title")");
  EXPECT_EQ(decode_demo_list(demo_list(3, ", 1"), 2).error().chain().back(),
            "demos[3]: expected an object, found a number");
}

TEST(DemoList, HostileBodies) {
  // Texts of a megabyte: the id goes back to the agent whole; what is only
  // shown keeps its two ends, as much as any place shows.
  const std::string mega = "<" + std::string(1 << 20, 'x') + ">";
  const auto big = decode_demo_list(R"({"demos": [{"id": ")" + mega + R"(", "title": ")" + mega +
                                    R"(", "description": ")" + mega + R"(", "labelSize": ")" +
                                    mega + R"("}]})");
  ASSERT_TRUE(big) << big.error().one_line();
  const Demo& demo = big->demos.at(0);
  EXPECT_EQ(demo.id, mega);
  for (const std::string* shown : {&demo.title, &demo.description, &demo.label_size}) {
    EXPECT_EQ(g_utf8_strlen(shown->c_str(), -1), glong(vexl::text::kKeptChars));
    EXPECT_EQ(shown->front(), '<');
    EXPECT_EQ(shown->back(), '>');
  }

  constexpr int kDepth = 100000;
  const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  const auto skipped = decode_demo_list(R"({"x": )" + deep + R"(, "demos": [{"id": "a", "y": )" +
                                        deep + R"(, "title": "T", "description": "D", "labelSize": "L"}]})");
  ASSERT_TRUE(skipped) << skipped.error().one_line();
  EXPECT_EQ(skipped->demos.size(), 1u);
  const auto nested = decode_demo_list(R"({"demos": )" + deep + "}");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().chain().back(), "demos[0]: expected an object, found an array");
}

class DemoHttp : public ::testing::Test {
protected:
  static void SetUpTestSuite() { vexl::http::global_init(); }
};

TEST_F(DemoHttp, FetchAllReadsTheListFromDemos) {
  LoopbackServer server(
      [](const std::string&) { return http_reply(200, R"({"demos": [)" + kOneDemo + "]}"); });
  const auto demos = vexl::demos::fetch_all_from(server.base());
  ASSERT_TRUE(demos) << demos.error().one_line();
  EXPECT_EQ(demos->demos, (std::vector<Demo>{{"a", "Shipping", "Barcodes", "4\" x 6\""}}));
  const auto requests = server.take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /__demos HTTP/1.1\r\n")) << requests[0];
}

TEST_F(DemoHttp, FetchAllWithABadBodyFailsToDecode) {
  LoopbackServer server([](const std::string&) { return http_reply(200, R"({"demos": 1})"); });
  const auto demos = vexl::demos::fetch_all_from(server.base());
  ASSERT_FALSE(demos);
  EXPECT_EQ(demos.error().one_line(), "decode demo list: demos: expected an array, found a number");
}

TEST_F(DemoHttp, ZplComesBackByteForByteWithTheDpiInTheQuery) {
  const std::string zpl = "^XA\r\n^FO50,50^FDCafé ✓^FS\n^XZ\r\n";
  LoopbackServer server([&](const std::string&) { return http_reply(200, zpl); });
  const auto body = vexl::demos::fetch_zpl_from(server.base(), "abc", 300);
  ASSERT_TRUE(body) << body.error().one_line();
  EXPECT_EQ(*body, zpl);
  const auto requests = server.take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /__demos/abc?dpi=300 HTTP/1.1\r\n")) << requests[0];

  // Ids go into the path as the agent wrote them, dot segments included.
  ASSERT_TRUE(vexl::demos::fetch_zpl_from(server.base(), "a/../b", 203));
  const auto dotted = server.take_requests();
  ASSERT_EQ(dotted.size(), 1u);
  EXPECT_TRUE(dotted[0].starts_with("GET /__demos/a/../b?dpi=203 ")) << dotted[0];
}

TEST_F(DemoHttp, ErrorStatusFailsWithTheUrlAndDropsTheBody) {
  for (const int status : {404, 500}) {
    LoopbackServer server([&](const std::string&) { return http_reply(status, "^XA^XZ"); });
    const std::string url = server.base() + "/__demos/abc?dpi=203";
    const auto body = vexl::demos::fetch_zpl_from(server.base(), "abc", 203);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().short_text(), "GET " + url);
    EXPECT_EQ(body.error().one_line().find("^XA"), std::string::npos);
  }
}

TEST_F(DemoHttp, ZplThatIsNotUtf8FailsToRead) {
  struct Case {
    std::string body;
    std::string cause;
  };
  for (const auto& [bytes, cause] : {Case{"^XA\xc3\x28^XZ", "invalid UTF-8 at byte 3"},
                                     Case{"^XA^XZ\xe2\x82", "invalid UTF-8 at byte 6"},
                                     Case{std::string("^XA\0^XZ", 7), "NUL character at byte 3"}}) {
    LoopbackServer server([&](const std::string&) { return http_reply(200, bytes); });
    const auto body = vexl::demos::fetch_zpl_from(server.base(), "abc", 203);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().chain(), (std::vector<std::string>{"read demo ZPL", cause}));
  }
}

TEST_F(DemoHttp, EmptyIdSendsNothing) {
  LoopbackServer server([](const std::string&) { return http_reply(200, "^XA^XZ"); });
  const auto empty = vexl::demos::fetch_zpl_from(server.base(), "", 203);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().chain(), std::vector<std::string>{"demo id is empty"});
  // A real request afterwards is the only one the listener saw.
  ASSERT_TRUE(vexl::demos::fetch_zpl_from(server.base(), "x", 203));
  const auto requests = server.take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /__demos/x?dpi=203 ")) << requests[0];
}

TEST_F(DemoHttp, AgentNotListeningFailsAtOnce) {
  const std::string base = "http://127.0.0.1:" + std::to_string(LoopbackServer::unused_port());
  const auto start = std::chrono::steady_clock::now();
  const auto demos = vexl::demos::fetch_all_from(base);
  ASSERT_FALSE(demos);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(demos.error().short_text(), "GET " + base + "/__demos");
}

TEST_F(DemoHttp, ListenerThatNeverAnswersFailsAfterFiveSeconds) {
  LoopbackServer server([](const std::string&) { return std::nullopt; });
  const auto start = std::chrono::steady_clock::now();
  const auto demos = vexl::demos::fetch_all_from(server.base());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(demos);
  EXPECT_EQ(demos.error().short_text(), "GET " + server.base() + "/__demos");
  EXPECT_GE(elapsed, std::chrono::milliseconds(4500));
  EXPECT_LT(elapsed, std::chrono::seconds(8));
  EXPECT_EQ(server.take_requests().size(), 1u); // no retry
}

} // namespace
