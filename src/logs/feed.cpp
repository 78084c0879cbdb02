// SPDX-License-Identifier: GPL-3.0-or-later
#include "logs/feed.hpp"

#include "base/memory.hpp"
#include "http/client.hpp"

#include <malloc.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace vexl::logs {
namespace {

std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hash_job(const ZplLogEntry& job) {
  const std::hash<std::string_view> hash_text;
  std::size_t seed = hash_text(job.zpl);
  for (const std::string* field : {&job.ts, &job.src, &job.uid, &job.origin, &job.error})
    seed = mix(seed, hash_text(*field));
  seed = mix(seed, std::hash<std::int64_t>{}(job.bytes));
  return mix(seed, job.truncated ? 1 : 0);
}

// The jobs of the last timeline, each to be handed out once to an equal job
// of the new reply.
class JobPool {
public:
  explicit JobPool(const std::vector<EntryPtr>& known) {
    for (const EntryPtr& entry : known)
      by_hash_[hash_job(*entry->entry.zpl())].push_back(entry);
  }
  EntryPtr take(const ZplLogEntry& job) {
    const auto bucket = by_hash_.find(hash_job(job));
    if (bucket == by_hash_.end())
      return nullptr;
    auto& candidates = bucket->second;
    const auto equal = std::find_if(candidates.begin(), candidates.end(),
                                    [&](const EntryPtr& e) { return *e->entry.zpl() == job; });
    if (equal == candidates.end())
      return nullptr;
    EntryPtr found = std::move(*equal);
    candidates.erase(equal);
    return found;
  }

private:
  std::unordered_map<std::size_t, std::vector<EntryPtr>> by_hash_;
};

// The agent lines of the last timeline by their text, each occurrence to be
// handed out once: a repeated line keeps the place of its own occurrence.
class LinePool {
public:
  LinePool(const std::vector<std::string>& lines, const std::vector<EntryPtr>& entries) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      by_line_[lines[i]].entries.push_back(entries[i]);
  }
  EntryPtr take(std::string_view line) {
    const auto found = by_line_.find(line);
    if (found == by_line_.end() || found->second.next == found->second.entries.size())
      return nullptr;
    return found->second.entries[found->second.next++];
  }

private:
  struct Occurrences {
    std::vector<EntryPtr> entries;
    std::size_t next = 0;
  };
  // The keys view the last lines, which outlive the pool.
  std::unordered_map<std::string_view, Occurrences> by_line_;
};

std::vector<EntryPtr> place_jobs(std::vector<ZplLogEntry> jobs,
                                 const std::vector<EntryPtr>& known) {
  JobPool pool(known);
  std::vector<EntryPtr> placed;
  placed.reserve(jobs.size());
  for (ZplLogEntry& job : jobs) {
    if (EntryPtr same = pool.take(job)) {
      placed.push_back(std::move(same));
    } else if (const auto when = parse_rfc3339(job.ts)) {
      // A job that cannot be placed in time is left out.
      placed.push_back(make_entry({*when, std::move(job)}));
    }
  }
  return placed;
}

} // namespace

Result<HttpReply> loopback_get(const std::string& url) {
  Result<http::Response> response = http::get(url);
  if (!response)
    return fail(std::move(response.error()));
  return HttpReply{response->status, std::move(response->body), std::move(response->effective_url),
                   response->redirected};
}

namespace {

Instant system_now() {
  return Instant::from(std::chrono::system_clock::now());
}

// Brings a log up to date with what its request gave; true when what the log
// contributes to the timeline changed. An unchanged body is not decoded.
template <class State, class Decode>
bool update_log(State& log, Fetched<std::string> body, Decode decode) {
  if (!body) {
    const bool changed = log.failure != body.error();
    log.failure = std::move(body.error());
    return changed;
  }
  const bool recovered = log.failure.has_value();
  log.failure.reset();
  const LogFeed::BodyDigest digest = LogFeed::BodyDigest::of(*body);
  if (log.decoded.body == digest)
    return recovered;
  log.decoded = decode(std::move(*body), log.decoded);
  log.decoded.body = digest;
  return true;
}

} // namespace

LogFeed::BodyDigest LogFeed::BodyDigest::of(std::string_view body) {
  return {body.size(), std::hash<std::string_view>{}(body)};
}

LogFeed::LogFeed()
    : get_(&loopback_get), base_(http::kAgentHttpBase),
      own_zone_(g_time_zone_new_local()), clock_{own_zone_.get(), &system_now} {}

LogFeed::LogFeed(HttpGet get, std::string base, LineClock clock)
    : get_(std::move(get)), base_(std::move(base)), clock_(std::move(clock)) {}

LogFeed::Decoded LogFeed::decode_zpl(std::string body, const Decoded& last) {
  Decoded next;
  Result<ZplLogResponse> reply = decode_zpl_log(body);
  if (!reply)
    next.error = reply.error().one_line();
  else if (reply->error)
    next.error = std::move(reply->error);
  if (next.error) {
    next.entries = last.entries; // kept to recognise the jobs when they come back
  } else {
    next.left_out = reply->left_out;
    next.entries = place_jobs(std::move(reply->entries), last.entries);
  }
  return next;
}

LogFeed::Decoded LogFeed::decode_agent(std::string body, const Decoded& last) const {
  Decoded next;
  Result<AgentLogResponse> reply = decode_agent_log(body, clock_);
  if (!reply) {
    next.error = reply.error().one_line();
  } else {
    next.note = std::move(reply->note);
    next.error = std::move(reply->error);
  }
  if (next.error) {
    next.entries = last.entries;
    next.lines = last.lines;
  } else {
    next.left_out = reply->left_out;
    // A line seen before keeps its entry, and with it the time it was placed at.
    LinePool pool(last.lines, last.entries);
    for (std::string& line : reply->entries) {
      EntryPtr same = pool.take(line);
      if (!same) {
        AgentLine placed = read_agent_line(line, clock_);
        same = make_entry({placed.instant, std::move(placed.message)});
      }
      next.entries.push_back(std::move(same));
      next.lines.push_back(std::move(line));
    }
  }
  return next;
}

bool LogFeed::read_zpl_log() {
  const std::string url = base_ + std::string(kZplLogPath);
  return update_log(zpl_, reply_body(url, get_(url)), &LogFeed::decode_zpl);
}

bool LogFeed::read_agent_log() {
  const std::string url = base_ + std::string(kAgentLogPath);
  return update_log(agent_, reply_body(url, get_(url)),
                    [this](std::string body, const Decoded& last) {
                      return decode_agent(std::move(body), last);
                    });
}

TimelinePtr LogFeed::merge() const {
  auto timeline = std::make_shared<Timeline>();
  // The first problem wins: the ZPL log's, then the agent log's; a failed
  // log never hides the other one's entries.
  for (const LogState* log : {&zpl_, &agent_}) {
    const std::optional<std::string>& problem = log->failure ? log->failure : log->decoded.error;
    if (problem && !timeline->error)
      timeline->error = problem;
    if (!problem)
      timeline->entries.insert(timeline->entries.end(), log->decoded.entries.begin(),
                               log->decoded.entries.end());
  }
  if (!agent_.failure)
    timeline->note = agent_.decoded.note;
  if (!zpl_.failure && !zpl_.decoded.error)
    timeline->jobs_left_out = zpl_.decoded.left_out;
  if (!agent_.failure && !agent_.decoded.error)
    timeline->lines_left_out = agent_.decoded.left_out;
  // Equal instants keep their order: jobs before agent lines, each log in
  // the agent's order.
  std::stable_sort(
      timeline->entries.begin(), timeline->entries.end(),
      [](const EntryPtr& a, const EntryPtr& b) { return a->entry.instant < b->entry.instant; });
  return timeline;
}

TimelinePtr LogFeed::fetch() {
  // Both requests run whatever the first one gave.
  const bool zpl_changed = read_zpl_log();
  const bool agent_changed = read_agent_log();
  if (last_ && !zpl_changed && !agent_changed)
    return last_;
  last_ = merge();
  return last_;
}

void keep_large_buffers_out_of_arenas() {
#ifdef M_MMAP_THRESHOLD
  // A fixed bound also turns off glibc's sliding one. Window-sized drawing
  // buffers stay below it.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
}

Status start_fetch(std::unique_ptr<LogFeed> feed, Sender<FetchResult> sender) {
  try {
    std::thread([feed = std::move(feed), sender = std::move(sender)]() mutable {
      // The entries of the timeline before last were made on other workers
      // and freed on the main thread: the pages they left free in the
      // arenas go back to the system, off the main thread.
      memory::give_back_freed();
      TimelinePtr timeline = feed->fetch();
      // Dropped here, feed included, when the page is gone.
      sender.send(FetchResult{std::move(feed), std::move(timeline)});
    }).detach();
  } catch (const std::system_error& error) {
    return fail(error.what());
  }
  return {};
}

} // namespace vexl::logs
