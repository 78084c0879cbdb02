// SPDX-License-Identifier: GPL-3.0-or-later
// The commands a render skipped, counted in the order they first came.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexl::render {

class NotShown {
public:
  void add(const std::string& command, int count = 1) {
    const auto [at, fresh] = index_.try_emplace(command, counts_.size());
    if (fresh)
      counts_.emplace_back(command, 0);
    counts_[at->second].second += count;
  }
  void add_all(const NotShown& other) {
    for (const auto& [name, n] : other.counts_)
      add(name, n);
  }
  bool empty() const { return counts_.empty(); }
  // "^MD ×1", "^JU ×2", …
  std::vector<std::string> list() const {
    std::vector<std::string> out;
    out.reserve(counts_.size());
    for (const auto& [name, n] : counts_)
      out.push_back(name + " ×" + std::to_string(n));
    return out;
  }

private:
  std::vector<std::pair<std::string, int>> counts_;
  std::unordered_map<std::string, std::size_t> index_;
};

} // namespace vexl::render
