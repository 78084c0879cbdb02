// SPDX-License-Identifier: GPL-3.0-or-later
// Loopback GET requests to the agent's HTTP listener.
#pragma once

#include "base/error.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexl::http {

// Scheme, loopback address and the agent's fixed port, no trailing slash.
inline constexpr std::string_view kAgentHttpBase = "http://127.0.0.1:9100";

// The whole exchange: connecting, sending, status line, headers and body.
inline constexpr std::chrono::milliseconds kDefaultTimeout{5000};

// Largest body read into memory. The largest real reply, the ZPL log of 500
// jobs with 16 KB of ZPL each, is about 8.5 MB of JSON; anything past 64 MiB
// is not the agent talking and fails instead of filling memory.
inline constexpr std::uint64_t kDefaultMaxBody = std::uint64_t{64} << 20;

struct GetOptions {
  std::chrono::milliseconds timeout = kDefaultTimeout;
  std::uint64_t max_body = kDefaultMaxBody;
};

struct Response {
  long status = 0;
  std::string body;
  // The URL asked for, and the one that answered after redirects.
  std::string url;
  std::string effective_url;
  bool redirected = false;
};

// Sets up the HTTP library. Called once in main, before any thread starts.
void global_init();

// Sends one GET with no body and no header of our own, over a connection of
// its own that is closed afterwards (never through a proxy). Every status
// comes back as a response; only transport failures are errors (no
// connection, time limit, a body over `max_body`), with the library's text.
// Safe to call from any thread.
Result<Response> get(const std::string& url, const GetOptions& options = {});

// True for a status of 400 or above.
bool is_failure_status(const Response& response);

// "<effective URL>: status code <N>", then " (redirected from <URL>)" when
// the request was redirected.
std::string status_failure_text(const Response& response);

// The body of a successful GET. A transport failure or a status of 400 or
// above becomes "GET " + url over the cause; the body of an error reply is
// dropped.
Result<std::string> get_body(const std::string& url, const GetOptions& options = {});

} // namespace vexl::http
