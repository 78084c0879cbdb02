// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: any bytes as one of the agent's log replies (the ZPL job
// log when built with VEXL_FUZZ_ZPL_LOG, else the agent log). The reply
// read with a limit of three must hold the newest three entries of the reply
// read without one, newest as the timeline orders them, in the agent's
// order; both must fail alike; error texts must be UTF-8; and the merge
// must take whatever was decoded.
#include "fuzz_checks.hpp"
#include "logs/timeline.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using namespace vexl::logs;
using vexl::fuzz::require;

constexpr std::size_t kLimit = 3;

const LineClock& fixed_clock() {
  static const TimeZonePtr zone(g_time_zone_new_utc());
  static const LineClock clock{zone.get(), [] { return Instant{1800000000, 0}; }};
  return clock;
}

// The indices of the entries a limit of kLimit keeps, by the entries' ranks:
// the greatest ranks, later entries first among equals, in the original order.
template <class Rank> std::vector<std::size_t> newest(const std::vector<Rank>& ranks) {
  std::vector<std::size_t> order(ranks.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
  std::vector<std::size_t> kept(order.end() - std::min(kLimit, order.size()), order.end());
  std::sort(kept.begin(), kept.end());
  return kept;
}

template <class Reply, class Decode, class RankOf>
void check(std::string_view body, Decode decode, RankOf rank_of) {
  const auto whole = decode(body, std::numeric_limits<std::size_t>::max());
  const auto limited = decode(body, kLimit);
  require(whole.has_value() == limited.has_value());
  if (!whole) {
    require(whole.error().one_line() == limited.error().one_line());
    vexl::fuzz::require_utf8(whole.error().one_line());
    return;
  }
  require(whole->left_out == 0);
  using RankType = decltype(rank_of(whole->entries.front()));
  std::vector<RankType> ranks;
  for (const auto& entry : whole->entries)
    ranks.push_back(rank_of(entry));
  const auto kept = newest(ranks);
  require(limited->entries.size() == kept.size());
  require(limited->left_out == whole->entries.size() - kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i)
    require(limited->entries[i] == whole->entries[kept[i]]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vexl::fuzz::quiet_logging();
  const std::string_view body(reinterpret_cast<const char*>(data), size);
#ifdef VEXL_FUZZ_ZPL_LOG
  check<ZplLogResponse>(
      body, [](std::string_view b, std::size_t limit) { return decode_zpl_log(b, limit); },
      [](const ZplLogEntry& job) { return parse_rfc3339(job.ts); });
  if (auto reply = decode_zpl_log(body)) {
    const LogSnapshot merged = merge_timeline(std::move(*reply), std::unexpected("-"), fixed_clock());
    require(merged.entries.size() <= kZplLogLimit);
  }
#else
  check<AgentLogResponse>(
      body,
      [](std::string_view b, std::size_t limit) { return decode_agent_log(b, fixed_clock(), limit); },
      [](const std::string& line) { return agent_line_instant(line, fixed_clock()); });
  if (auto reply = decode_agent_log(body, fixed_clock())) {
    const LogSnapshot merged = merge_timeline(std::unexpected("-"), std::move(*reply), fixed_clock());
    require(merged.entries.size() <= kAgentLogLimit);
  }
#endif
  return 0;
}
