// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/client.hpp"

#include "../common/loopback_server.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using vexl::http::GetOptions;
using vexl::test::http_reply;
using vexl::test::LoopbackServer;

class Http : public ::testing::Test {
protected:
  static void SetUpTestSuite() { vexl::http::global_init(); }
};

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
  ScopedEnv(std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      setenv(name, value.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Header names of a request head, in order, without the request line.
std::vector<std::string> header_names(const std::string& head) {
  std::vector<std::string> names;
  std::size_t start = head.find("\r\n") + 2;
  for (std::size_t end; (end = head.find("\r\n", start)) != start; start = end + 2)
    names.push_back(head.substr(start, head.find(':', start) - start));
  return names;
}

TEST_F(Http, OneGetWithOnlyTheLibraryDefaultHeaders) {
  LoopbackServer server([](const std::string&) { return http_reply(200, "hello"); });
  const auto response = vexl::http::get(server.base() + "/__demos/abc?dpi=300");
  ASSERT_TRUE(response) << response.error().one_line();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "hello");
  EXPECT_EQ(response->effective_url, server.base() + "/__demos/abc?dpi=300");
  EXPECT_FALSE(response->redirected);

  const auto requests = server.take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /__demos/abc?dpi=300 HTTP/1.1\r\n")) << requests[0];
  EXPECT_EQ(header_names(requests[0]), (std::vector<std::string>{"Host", "Accept"}));
}

TEST_F(Http, ErrorStatusIsAResponseForTheLogReaderButAFailureForGetBody) {
  LoopbackServer server([](const std::string&) { return http_reply(404, "secret page"); });
  const std::string url = server.base() + "/__logs/zpl?limit=500";

  const auto response = vexl::http::get(url);
  ASSERT_TRUE(response) << response.error().one_line();
  EXPECT_TRUE(vexl::http::is_failure_status(*response));
  EXPECT_EQ(vexl::http::status_failure_text(*response), url + ": status code 404");

  const auto body = vexl::http::get_body(url);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().chain(),
            (std::vector<std::string>{"GET " + url, url + ": status code 404"}));
}

TEST_F(Http, StatusesBelow400AreSuccesses) {
  for (const int status : {200, 204, 299, 399}) {
    LoopbackServer server([&](const std::string&) { return http_reply(status, ""); });
    const auto response = vexl::http::get(server.base() + "/x");
    ASSERT_TRUE(response) << response.error().one_line();
    EXPECT_EQ(response->status, status);
    EXPECT_FALSE(vexl::http::is_failure_status(*response));
  }
}

TEST_F(Http, RedirectIsFollowedAndNamedInTheFailureText) {
  LoopbackServer server([](const std::string& head) {
    if (head.starts_with("GET /start "))
      return http_reply(302, "", "Location: /moved\r\n");
    return http_reply(500, "");
  });
  const auto response = vexl::http::get(server.base() + "/start");
  ASSERT_TRUE(response) << response.error().one_line();
  EXPECT_TRUE(response->redirected);
  EXPECT_EQ(response->effective_url, server.base() + "/moved");
  EXPECT_EQ(vexl::http::status_failure_text(*response),
            server.base() + "/moved: status code 500 (redirected from " + server.base() +
                "/start)");
}

TEST_F(Http, ProxyVariablesDoNotDivertLoopback) {
  LoopbackServer proxy([](const std::string&) { return http_reply(200, "from the proxy"); });
  LoopbackServer agent([](const std::string&) { return http_reply(200, "from the agent"); });
  const ScopedEnv env{{"http_proxy", proxy.base()},
                      {"HTTP_PROXY", proxy.base()},
                      {"all_proxy", proxy.base()},
                      {"ALL_PROXY", proxy.base()}};
  const auto response = vexl::http::get(agent.base() + "/__demos");
  ASSERT_TRUE(response) << response.error().one_line();
  EXPECT_EQ(response->body, "from the agent");
  EXPECT_TRUE(proxy.take_requests().empty());
}

TEST_F(Http, RefusedConnectionFailsAtOnce) {
  const std::string url =
      "http://127.0.0.1:" + std::to_string(LoopbackServer::unused_port()) + "/__demos";
  const auto start = std::chrono::steady_clock::now();
  const auto body = vexl::http::get_body(url);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().outermost(), "GET " + url);
  ASSERT_EQ(body.error().chain().size(), 2u);
  EXPECT_FALSE(body.error().chain()[1].empty());
  EXPECT_LT(elapsed, std::chrono::seconds(1));
}

TEST_F(Http, BodyOverTheBoundFails) {
  // Without a length the bound is found while reading; with one, before.
  const std::string big(8192, 'x');
  const std::string unsized = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big;
  LoopbackServer streaming([&](const std::string&) { return unsized; });
  const auto read = vexl::http::get(streaming.base() + "/", GetOptions{.max_body = 1000});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().one_line(), "reply body larger than the limit of 1000 bytes");

  const auto within = vexl::http::get(streaming.base() + "/", GetOptions{.max_body = 8192});
  ASSERT_TRUE(within) << within.error().one_line();
  EXPECT_EQ(within->body, big);

  // The default bound, announced by a length just above it.
  const std::string announced =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(vexl::http::kDefaultMaxBody + 1) +
      "\r\nConnection: close\r\n\r\nxx";
  LoopbackServer sized([&](const std::string&) { return announced; });
  const auto refused = vexl::http::get_body(sized.base() + "/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().one_line(),
            "GET " + sized.base() + "/: reply body larger than the limit of 67108864 bytes");
}

} // namespace
