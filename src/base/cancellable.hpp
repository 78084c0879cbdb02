// SPDX-License-Identifier: GPL-3.0-or-later
// The operations a widget has started, cancelled together: when the widget
// goes (in its dispose), or when a newer request supersedes them.
#pragma once

#include "base/gobj.hpp"

#include <gio/gio.h>

namespace vexl {

class Cancellable {
public:
  Cancellable() : current_(adopt_ref(g_cancellable_new())) {}
  ~Cancellable() { cancel(); }
  Cancellable(const Cancellable&) = delete;
  Cancellable& operator=(const Cancellable&) = delete;

  // What the operations started now are tied to.
  GCancellable* get() const { return current_.get(); }

  // Cancels every operation started so far and returns the cancellable of
  // the ones that follow: a newer refresh makes the older one's answers
  // disappear instead of arriving late. After cancel() it stays cancelled:
  // a widget that is going away gets no answers, whoever asks again.
  GCancellable* renew() {
    if (closed_)
      return current_.get();
    g_cancellable_cancel(current_.get());
    current_ = adopt_ref(g_cancellable_new());
    return current_.get();
  }

  // Cancels every operation started so far and every later one (the widget
  // is going away).
  void cancel() {
    closed_ = true;
    g_cancellable_cancel(current_.get());
  }
  bool cancelled() const { return g_cancellable_is_cancelled(current_.get()) != FALSE; }

private:
  Ref<GCancellable> current_;
  bool closed_ = false;
};

} // namespace vexl
