// SPDX-License-Identifier: GPL-3.0-or-later
// The agent's demo labels: the list and one demo's ZPL, over loopback HTTP.
// The requests wait for their answers (within the HTTP client's bound): the
// pages make them on a worker thread.
#pragma once

#include "base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexl::demos {

struct Demo {
  std::string id;
  std::string title;
  std::string description;
  std::string label_size; // display text, never parsed

  friend bool operator==(const Demo&, const Demo&) = default;
};

// The demos a list kept, in the agent's order, and how many more it offered.
struct DemoList {
  std::vector<Demo> demos;
  std::size_t left_out = 0;
};

// The demos the agent offers, in its order. Fails with "GET " + URL when
// the request fails and "decode demo list" when the body is not a list.
Result<DemoList> fetch_all();

// One demo's ZPL at `dpi`, byte for byte as the agent sent it. Fails with
// "demo id is empty" (nothing is sent), "GET " + URL, or "read demo ZPL"
// when the body is not UTF-8 text.
Result<std::string> fetch_zpl(std::string_view id, std::uint32_t dpi);

// The most demos a list keeps, each a row with its own buttons; an agent
// offering more is broken or hostile.
inline constexpr std::size_t kDemoLimit = 100;

// Reads {"demos": [{"id", "title", "description", "labelSize"}, ...]}. Keys
// match exactly; other keys are skipped; a listed key that is missing,
// repeated or of another type fails the whole list. Only the first `limit`
// demos are kept (every one is checked); the rest are counted in `left_out`
// and logged as a warning.
Result<DemoList> decode_demo_list(std::string_view body, std::size_t limit = kDemoLimit);

// The same requests against the listener at `base` ("http://host:port");
// the functions above use the agent's.
Result<DemoList> fetch_all_from(std::string_view base);
Result<std::string> fetch_zpl_from(std::string_view base, std::string_view id, std::uint32_t dpi);

} // namespace vexl::demos
