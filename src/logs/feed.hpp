// SPDX-License-Identifier: GPL-3.0-or-later
// The log fetch as the Logs page runs it, every 3 seconds and at full size
// (500 jobs of 16 KB and 1000 agent lines, about 8.5 MB of JSON): the same
// requests, decoding and merge as fetch_timeline, with a memory of the last
// fetch. A reply body with the same length and 64-bit hash as the last one
// is taken to be that body and not decoded again (only the hash is kept, not
// the 8.5 MB), an entry that was already there comes back as the same object, and
// an agent line without a readable timestamp keeps the time it was first
// seen at.
#pragma once

#include "base/channel.hpp"
#include "logs/logic.hpp"
#include "logs/timeline.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexl::logs {

// A GET through the loopback HTTP client, as fetch_timeline wants it.
Result<HttpReply> loopback_get(const std::string& url);

class LogFeed {
public:
  // The agent's listener through the loopback client, in the local time zone.
  LogFeed();
  // `clock` is used as it is; its zone must outlive the feed.
  LogFeed(HttpGet get, std::string base, LineClock clock);
  LogFeed(const LogFeed&) = delete;
  LogFeed& operator=(const LogFeed&) = delete;

  // Requests both logs, one after the other, and merges them. Returns the
  // previous timeline itself when neither log changed. Blocks for both
  // requests: call it on a worker thread.
  TimelinePtr fetch();

  // What a reply body is known by once decoded.
  struct BodyDigest {
    std::size_t size = 0;
    std::size_t hash = 0;
    friend bool operator==(const BodyDigest&, const BodyDigest&) = default;
    static BodyDigest of(std::string_view body);
  };

private:
  // What one log's last body gave.
  struct Decoded {
    std::optional<BodyDigest> body;   // none before the first body
    std::vector<EntryPtr> entries;    // the last entries read, in the log's order
    std::vector<std::string> lines;   // agent log: the raw line of each entry
    std::optional<std::string> error; // the body did not decode, or the reply's error
    std::optional<std::string> note;  // agent log
    std::size_t left_out = 0;         // entries beyond the request's limit
  };
  // Where one log stands after this fetch.
  struct LogState {
    Decoded decoded;
    std::optional<std::string> failure; // the request failed this time
  };

  // What a new body gives; `last` is what the previous one gave, whose
  // entries are reused for the same jobs and lines.
  static Decoded decode_zpl(std::string body, const Decoded& last);
  Decoded decode_agent(std::string body, const Decoded& last) const;
  // Each reads its log; true when what the log contributes changed.
  bool read_zpl_log();
  bool read_agent_log();
  TimelinePtr merge() const;

  HttpGet get_;
  std::string base_;
  TimeZonePtr own_zone_;
  LineClock clock_;
  LogState zpl_;
  LogState agent_;
  TimelinePtr last_;
};

// What a fetch worker hands back: the timeline, and the feed for the next fetch.
struct FetchResult {
  std::unique_ptr<LogFeed> feed;
  TimelinePtr timeline;
};

// Makes buffers of 4 MiB and more come straight from the system and go back
// to it when freed. A fetch moves up to 8.5 MB of replies through a new
// thread every 3 seconds; glibc's default raises that bound to the largest
// buffer freed so far, after which those buffers stay behind in the arenas
// of past threads and the resident set grows by tens of megabytes. Call
// once at start-up, before any thread starts.
void keep_large_buffers_out_of_arenas();

// Runs feed->fetch() on a detached thread and sends the result. Fails only
// when the thread cannot be started; the feed is then gone.
Status start_fetch(std::unique_ptr<LogFeed> feed, Sender<FetchResult> sender);

} // namespace vexl::logs
