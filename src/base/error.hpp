// SPDX-License-Identifier: GPL-3.0-or-later
// Error values: an outermost description over a chain of causes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

typedef struct _GError GError;

namespace vexl {

class Error {
public:
  explicit Error(std::string description) { chain_.push_back(std::move(description)); }

  // Wraps a GLib error. Remote D-Bus errors read "org.x.Name: message"
  // ("no details" when the reply carries no message).
  static Error from_gerror(const GError* error);

  // Puts a new outermost description on top of this error.
  Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }
  Error context(std::string outer) const& { return Error(*this).context(std::move(outer)); }

  // Whether the innermost cause is this GLib error (domain and code), so that
  // callers decide by the kind of failure, never by its words.
  bool matches(std::uint32_t domain, int code) const {
    return domain_ == domain && code_ == code && domain != 0;
  }

  const std::string& outermost() const { return chain_.front(); }
  // Outermost first.
  const std::vector<std::string>& chain() const { return chain_; }

  // The outermost description alone.
  std::string short_text() const { return outermost(); }
  // Every description, outermost first, joined by ": ".
  std::string one_line() const;
  // The outermost description, then a "Caused by:" block.
  std::string multi_line() const;

private:
  std::vector<std::string> chain_;
  std::uint32_t domain_ = 0; // GQuark of the innermost GLib error, 0 when none
  int code_ = 0;
};

template <class T> using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string description) {
  return std::unexpected(Error(std::move(description)));
}
inline std::unexpected<Error> fail(Error error) {
  return std::unexpected(std::move(error));
}

// Applies `f` to the value of a successful result; an error passes through.
// (std::expected::transform arrives only with g++ 13.)
template <class T, class F> auto map_result(Result<T>&& result, F&& f) {
  using U = std::invoke_result_t<F, T&>;
  if (!result)
    return Result<U>(std::unexpected(std::move(result.error())));
  if constexpr (std::is_void_v<U>) {
    f(*result);
    return Result<U>();
  } else {
    return Result<U>(f(*result));
  }
}

} // namespace vexl
