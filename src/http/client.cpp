// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

namespace vexl::http {

namespace {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

struct BodySink {
  CURL* handle = nullptr;
  std::string body;
  std::uint64_t limit = 0;
  bool over_limit = false;
};

// A body of announced length is received into one allocation: growing an
// 8 MB log reply by doubling cost more than receiving it.
void reserve_announced_length(BodySink& sink) {
  curl_off_t announced = -1;
  if (curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
      announced > 0 && static_cast<std::uint64_t>(announced) <= sink.limit)
    sink.body.reserve(static_cast<std::size_t>(announced));
}

// Stops the transfer at the bound even when the server sent no length.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t length = size * count;
  if (sink->body.empty())
    reserve_announced_length(*sink);
  if (length > sink->limit - sink->body.size()) {
    sink->over_limit = true;
    return 0;
  }
  sink->body.append(data, length);
  return length;
}

std::string body_limit_text(std::uint64_t limit) {
  return fmt::format("reply body larger than the limit of {} bytes", limit);
}

template <class T> CURLcode set(CURL* handle, CURLoption option, T value) {
  return curl_easy_setopt(handle, option, value);
}

// Every option that shapes the exchange; the first one refused is returned.
CURLcode configure(CURL* handle, const std::string& url, const GetOptions& options, BodySink& sink,
                   char* error_buffer) {
  const CURLcode codes[] = {
      set(handle, CURLOPT_ERRORBUFFER, error_buffer),
      set(handle, CURLOPT_URL, url.c_str()),
      set(handle, CURLOPT_HTTPGET, 1L),
      // The path goes out as given: no merging of "." and ".." segments.
      set(handle, CURLOPT_PATH_AS_IS, 1L),
      set(handle, CURLOPT_PROTOCOLS_STR, "http"),
      set(handle, CURLOPT_FOLLOWLOCATION, 1L),
      set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http"),
      set(handle, CURLOPT_MAXREDIRS, 5L),
      // Threads: no SIGALRM for name resolution time limits.
      set(handle, CURLOPT_NOSIGNAL, 1L),
      // Loopback traffic never goes to a proxy from the environment.
      set(handle, CURLOPT_NOPROXY, "*"),
      set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count())),
      set(handle, CURLOPT_FORBID_REUSE, 1L),
      set(handle, CURLOPT_FRESH_CONNECT, 1L),
      set(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body)),
      set(handle, CURLOPT_WRITEFUNCTION, &append_body),
      set(handle, CURLOPT_WRITEDATA, static_cast<void*>(&sink)),
  };
  for (const CURLcode code : codes)
    if (code != CURLE_OK)
      return code;
  return CURLE_OK;
}

Error transfer_error(CURLcode code, const char* error_buffer, const BodySink& sink) {
  if (sink.over_limit || code == CURLE_FILESIZE_EXCEEDED)
    return Error(body_limit_text(sink.limit));
  if (error_buffer[0] != '\0')
    return Error(error_buffer);
  return Error(curl_easy_strerror(code));
}

Response response_of(CURL* handle, const std::string& url, std::string body) {
  Response response;
  response.url = url;
  response.body = std::move(body);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  const char* effective = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
  response.effective_url = effective != nullptr ? effective : url;
  long redirects = 0;
  curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);
  response.redirected = redirects > 0;
  return response;
}

} // namespace

void global_init() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

Result<Response> get(const std::string& url, const GetOptions& options) {
  const EasyHandle handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle)
    return fail("could not create an HTTP request");
  char error_buffer[CURL_ERROR_SIZE] = "";
  BodySink sink{.handle = handle.get(), .limit = options.max_body};
  if (const CURLcode code = configure(handle.get(), url, options, sink, error_buffer);
      code != CURLE_OK)
    return fail(transfer_error(code, error_buffer, sink));
  if (const CURLcode code = curl_easy_perform(handle.get()); code != CURLE_OK)
    return fail(transfer_error(code, error_buffer, sink));
  return response_of(handle.get(), url, std::move(sink.body));
}

bool is_failure_status(const Response& response) {
  return response.status >= 400;
}

std::string status_failure_text(const Response& response) {
  std::string text = fmt::format("{}: status code {}", response.effective_url, response.status);
  if (response.redirected)
    text += fmt::format(" (redirected from {})", response.url);
  return text;
}

Result<std::string> get_body(const std::string& url, const GetOptions& options) {
  auto response = get(url, options);
  if (!response)
    return fail(std::move(response.error()).context("GET " + url));
  if (is_failure_status(*response))
    return fail(Error(status_failure_text(*response)).context("GET " + url));
  return std::move(response->body);
}

} // namespace vexl::http
