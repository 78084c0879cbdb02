// SPDX-License-Identifier: GPL-3.0-or-later
// Strict reading of the agent's JSON replies into records, event by event:
// exact keys, unknown keys skipped with their values, one value per body.
#pragma once

#include "base/error.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace vexl::json {

// Base of the readers: keeps the first failure, passes over the values of
// keys a record does not list, and describes syntax errors with their
// position.
class StrictReader : public nlohmann::json_sax<nlohmann::json> {
public:
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& error) final;

  // Empty until a handler or the parser refused the body.
  const std::string& failure() const { return failure_; }

protected:
  enum class Event { Scalar, Start, End, Key };

  // The next value, a scalar or a container with everything inside it, is
  // passed over.
  void skip_next_value() { skip_pending_ = true; }
  // True when the event belongs to a value being passed over. Every handler
  // asks first and returns true at once when it does.
  bool passes_over(Event event);
  // Records why the body is refused; returns false to stop the parser.
  bool fail(std::string text);

private:
  std::string failure_;
  bool skip_pending_ = false;
  int skip_depth_ = 0;
};

// Feeds the whole body to `reader`; only white space may follow the
// top-level value. A refused body gives the reader's text: a syntax error
// ends with " at line L column C".
Status read_strict(std::string_view body, StrictReader& reader);

} // namespace vexl::json
