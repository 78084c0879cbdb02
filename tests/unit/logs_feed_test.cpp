// SPDX-License-Identifier: GPL-3.0-or-later
#include "logs/feed.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace vexl::logs;

constexpr const char* kBase = "http://127.0.0.1:9100";
constexpr const char* kZplUrl = "http://127.0.0.1:9100/__logs/zpl?limit=500";
constexpr const char* kAgentUrl = "http://127.0.0.1:9100/__logs/agent?limit=1000";

// The agent's two endpoints as a table the test changes between fetches.
struct FakeAgent {
  std::map<std::string, vexl::Result<HttpReply>> replies;
  int requests = 0;

  HttpGet get() {
    return [this](const std::string& url) -> vexl::Result<HttpReply> {
      ++requests;
      const auto found = replies.find(url);
      if (found == replies.end())
        return vexl::fail("Couldn't connect to server");
      return found->second;
    };
  }
  void answer(const char* url, std::string body) {
    replies.insert_or_assign(url, HttpReply{200, std::move(body), url, false});
  }
};

std::string job_json(int n, const char* ts = nullptr) {
  return fmt::format(R"({{"ts": "{}", "src": "http", "uid": "usb:{}", "bytes": {},)"
                     R"( "zpl": "^XA^FDjob {}^FS^XZ", "truncated": false, "error": null}})",
                     ts != nullptr ? ts : fmt::format("2025-03-01T12:{:02}:00Z", n), n, 20 + n, n);
}

std::string zpl_body(const std::vector<std::string>& jobs) {
  std::string body = R"({"path": "/var/log/zpl.jsonl", "entries": [)";
  for (std::size_t i = 0; i < jobs.size(); ++i)
    body += (i > 0 ? ", " : "") + jobs[i];
  return body + R"(], "error": null})";
}

std::string agent_body(const std::vector<std::string>& lines, const char* note = nullptr) {
  std::string body = R"({"path": "/tmp/agent.log", "entries": [)";
  for (std::size_t i = 0; i < lines.size(); ++i)
    body += fmt::format("{}\"{}\"", i > 0 ? ", " : "", lines[i]);
  body += "]";
  if (note != nullptr)
    body += fmt::format(R"(, "note": "{}")", note);
  return body + "}";
}

class LogsFeed : public ::testing::Test {
protected:
  LogsFeed() : zone_(g_time_zone_new_identifier("Europe/Berlin")) {}
  void SetUp() override {
    if (zone_ == nullptr)
      GTEST_SKIP() << "no time zone data for Europe/Berlin";
  }
  // A clock the test moves; agent lines without a timestamp are placed at it.
  LineClock clock() {
    return {zone_.get(), [this] { return now_; }};
  }
  LogFeed feed() { return LogFeed(agent_.get(), kBase, clock()); }

  TimeZonePtr zone_;
  Instant now_{1800000000, 0};
  FakeAgent agent_;
};

std::vector<std::string> labels(const std::vector<EntryPtr>& entries) {
  std::vector<std::string> out;
  for (const EntryPtr& entry : entries)
    out.push_back(entry->entry.zpl() ? "zpl:" + entry->entry.zpl()->uid
                                     : "agent:" + entry->entry.agent()->text);
  return out;
}

TEST_F(LogsFeed, GivesWhatFetchTimelineGives) {
  const std::string stamped = "2025/03/01 13:00:30.000000 listening";
  // Beyond both limits, newest first and with lines placed at "now".
  std::vector<std::string> many_jobs;
  for (int n = 520; n > 0; --n)
    many_jobs.push_back(job_json(n, fmt::format("2025-03-01T{:02}:{:02}:00Z", n / 60, n % 60).c_str()));
  std::vector<std::string> many_lines;
  for (int n = 0; n < 1003; ++n)
    many_lines.push_back(n % 2 ? fmt::format("2025/03/01 13:00:{:02}.000000 l{}", n % 60, n)
                               : fmt::format("no stamp {}", n));
  const struct {
    const char* name;
    vexl::Result<HttpReply> zpl, agent;
  } cases[] = {
      {"both logs",
       HttpReply{200, zpl_body({job_json(1), job_json(3), job_json(2, "not a time")}), kZplUrl},
       HttpReply{200, agent_body({stamped, "no stamp here", "short"}, "n"), kAgentUrl}},
      {"agent down", vexl::fail("Couldn't connect to server"),
       vexl::fail("Couldn't connect to server")},
      {"zpl 404", HttpReply{404, "not found", kZplUrl},
       HttpReply{200, agent_body({stamped}), kAgentUrl}},
      {"zpl reply error",
       HttpReply{200, R"({"entries": [)" + job_json(1) + R"(], "error": ""})", kZplUrl},
       HttpReply{200, agent_body({stamped}, "kept"), kAgentUrl}},
      {"agent reply error", HttpReply{200, zpl_body({job_json(1)}), kZplUrl},
       HttpReply{200, R"({"entries": ["x"], "error": "unreadable", "note": "n"})", kAgentUrl}},
      {"undecodable agent body", HttpReply{200, zpl_body({job_json(1)}), kZplUrl},
       HttpReply{200, R"({"entries": [)", kAgentUrl}},
      {"more than asked for", HttpReply{200, zpl_body(many_jobs), kZplUrl},
       HttpReply{200, agent_body(many_lines), kAgentUrl}},
      {"more than asked for, agent reply error", HttpReply{200, zpl_body(many_jobs), kZplUrl},
       HttpReply{200, R"({"entries": ["x", "y"], "error": "unreadable"})", kAgentUrl}},
  };
  for (const auto& c : cases) {
    agent_.replies = {{kZplUrl, c.zpl}, {kAgentUrl, c.agent}};
    const LogSnapshot expected = fetch_timeline(agent_.get(), kBase, clock());
    const TimelinePtr timeline = feed().fetch();
    ASSERT_EQ(timeline->entries.size(), expected.entries.size()) << c.name;
    for (std::size_t i = 0; i < expected.entries.size(); ++i) {
      const TimelineEntry& got = timeline->entries[i]->entry;
      EXPECT_EQ(got.instant, expected.entries[i].instant) << c.name << " #" << i;
      if (expected.entries[i].zpl())
        EXPECT_TRUE(got.zpl() && *got.zpl() == *expected.entries[i].zpl()) << c.name;
      else
        EXPECT_TRUE(got.agent() && got.agent()->text == expected.entries[i].agent()->text)
            << c.name;
    }
    EXPECT_EQ(timeline->note, expected.note) << c.name;
    EXPECT_EQ(timeline->error, expected.error) << c.name;
    EXPECT_EQ(timeline->jobs_left_out, expected.jobs_left_out) << c.name;
    EXPECT_EQ(timeline->lines_left_out, expected.lines_left_out) << c.name;
  }
  EXPECT_EQ(fetch_timeline(agent_.get(), kBase, clock()).jobs_left_out, 20u);
  agent_.replies = {{kZplUrl, HttpReply{200, zpl_body(many_jobs), kZplUrl}},
                    {kAgentUrl, HttpReply{200, agent_body(many_lines), kAgentUrl}}};
  const TimelinePtr oversized = feed().fetch();
  EXPECT_EQ(oversized->entries.size(), kZplLogLimit + kAgentLogLimit);
  EXPECT_EQ(oversized->jobs_left_out, 20u);
  EXPECT_EQ(oversized->lines_left_out, 3u);
}

TEST_F(LogsFeed, UnchangedBodiesGiveTheSameTimeline) {
  agent_.answer(kZplUrl, zpl_body({job_json(1)}));
  agent_.answer(kAgentUrl, agent_body({"no stamp"}));
  LogFeed logs = feed();
  const TimelinePtr first = logs.fetch();
  now_.unix_seconds += 3;
  const TimelinePtr second = logs.fetch();
  EXPECT_EQ(second, first);
  EXPECT_EQ(agent_.requests, 4);
  // A failure that repeats word for word is no change either.
  agent_.replies.erase(kZplUrl);
  const TimelinePtr failed = logs.fetch();
  EXPECT_NE(failed, first);
  EXPECT_EQ(logs.fetch(), failed);
}

TEST_F(LogsFeed, EntriesThatStayAreTheSameObjects) {
  agent_.answer(kZplUrl, zpl_body({job_json(1), job_json(2)}));
  agent_.answer(kAgentUrl,
                agent_body({"2025/03/01 13:01:30.000000 a", "2025/03/01 13:02:30.000000 b"}));
  LogFeed logs = feed();
  const TimelinePtr before = logs.fetch();
  ASSERT_EQ(labels(before->entries),
            (std::vector<std::string>{"zpl:usb:1", "agent:a", "zpl:usb:2", "agent:b"}));

  // The oldest job and line fall off, a new one of each comes in.
  agent_.answer(kZplUrl, zpl_body({job_json(2), job_json(3)}));
  agent_.answer(kAgentUrl,
                agent_body({"2025/03/01 13:02:30.000000 b", "2025/03/01 13:03:30.000000 c"}));
  const TimelinePtr after = logs.fetch();
  ASSERT_EQ(labels(after->entries),
            (std::vector<std::string>{"zpl:usb:2", "agent:b", "zpl:usb:3", "agent:c"}));
  EXPECT_EQ(after->entries[0], before->entries[2]);
  EXPECT_EQ(after->entries[1], before->entries[3]);
  EXPECT_NE(after->entries[2], before->entries[0]);

  // A job that changed in any field is a new entry.
  agent_.answer(kZplUrl, zpl_body({job_json(2), job_json(3).replace(job_json(3).find("null"), 4,
                                                                    "\"out of paper\"")}));
  const TimelinePtr changed = logs.fetch();
  EXPECT_EQ(changed->entries[0], after->entries[0]);
  EXPECT_NE(changed->entries[2], after->entries[2]);
  EXPECT_EQ(changed->entries[2]->entry.zpl()->error, "out of paper");
}

TEST_F(LogsFeed, LinesWithoutTimestampKeepTheirFirstTime) {
  agent_.answer(kZplUrl, zpl_body({}));
  agent_.answer(kAgentUrl, agent_body({"same", "same"}));
  LogFeed logs = feed();
  const Instant first_seen = now_;
  const TimelinePtr first = logs.fetch();

  // The log grows by a third identical line and a new one; time moves on.
  now_.unix_seconds += 60;
  agent_.answer(kAgentUrl, agent_body({"same", "same", "same", "other"}));
  const TimelinePtr second = logs.fetch();
  ASSERT_EQ(second->entries.size(), 4u);
  EXPECT_EQ(second->entries[0], first->entries[0]);
  EXPECT_EQ(second->entries[1], first->entries[1]);
  EXPECT_EQ(second->entries[0]->entry.instant, first_seen);
  EXPECT_EQ(second->entries[2]->entry.instant, now_);
  EXPECT_EQ(labels(second->entries),
            (std::vector<std::string>{"agent:same", "agent:same", "agent:same", "agent:other"}));

  // A failed request in between does not make them new.
  now_.unix_seconds += 60;
  agent_.replies.erase(kAgentUrl);
  EXPECT_TRUE(logs.fetch()->entries.empty());
  agent_.answer(kAgentUrl, agent_body({"same", "same", "same", "other"}));
  const TimelinePtr back = logs.fetch();
  EXPECT_EQ(back->entries, second->entries);
}

TEST_F(LogsFeed, RunsOnAWorkerAndHandsTheFeedBack) {
  agent_.answer(kZplUrl, zpl_body({job_json(1)}));
  agent_.answer(kAgentUrl, agent_body({}));
  auto [sender, receiver] = vexl::make_channel<FetchResult>();
  ASSERT_TRUE(
      start_fetch(std::make_unique<LogFeed>(agent_.get(), kBase, clock()), std::move(sender)));
  std::optional<FetchResult> result;
  for (int i = 0; i < 500 && !result; ++i) {
    result = receiver.try_recv();
    if (!result)
      g_usleep(10'000);
  }
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->feed);
  EXPECT_EQ(labels(result->timeline->entries), (std::vector<std::string>{"zpl:usb:1"}));
  // The feed that came back remembers the replies.
  EXPECT_EQ(result->feed->fetch(), result->timeline);
}

} // namespace
