// SPDX-License-Identifier: GPL-3.0-or-later
// Channels: the one way our threads meet. A worker holds a Sender, the main
// loop a Receiver; GLib's async queue does the synchronisation.
#pragma once

#include <glib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vexl {

namespace detail {

template <class T> struct ChannelState {
  ChannelState()
      : queue(g_async_queue_new_full([](gpointer item) { delete static_cast<T*>(item); })) {}
  ~ChannelState() { g_async_queue_unref(queue); }
  ChannelState(const ChannelState&) = delete;
  ChannelState& operator=(const ChannelState&) = delete;

  GAsyncQueue* queue;
  std::atomic<int> senders{0};
  std::atomic<bool> receiver_alive{true};
};

// A main-loop source that calls `dispatch` whenever `ready` says so. Senders
// wake the default main context after each push.
GSource* make_drain_source(std::function<bool()> ready, std::function<bool()> dispatch);

} // namespace detail

template <class T> class Sender {
public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    state_->senders.fetch_add(1);
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender&) = delete;
  Sender& operator=(Sender&&) = delete;
  ~Sender() {
    if (!state_)
      return;
    state_->senders.fetch_sub(1);
    g_main_context_wakeup(nullptr);
  }

  // False when the receiving end is gone; the value is then dropped.
  bool send(T value) {
    if (!state_->receiver_alive.load())
      return false;
    g_async_queue_push(state_->queue, new T(std::move(value)));
    g_main_context_wakeup(nullptr);
    return true;
  }

private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> class Receiver {
public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (state_)
      state_->receiver_alive.store(false);
  }

  // The next value without waiting, or nothing when none is queued.
  std::optional<T> try_recv() {
    auto* item = static_cast<T*>(g_async_queue_try_pop(state_->queue));
    if (item == nullptr)
      return std::nullopt;
    std::optional<T> value(std::move(*item));
    delete item;
    return value;
  }
  // True once every sender is gone and nothing is left to read.
  bool closed() const {
    return state_->senders.load() == 0 && g_async_queue_length(state_->queue) <= 0;
  }
  bool has_pending() const { return g_async_queue_length(state_->queue) > 0; }

private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

// Applies each value on the default main context, in arrival order, until
// every sender is gone. Returns the source id.
template <class T> guint drain_on_main_loop(Receiver<T> receiver, std::function<void(T)> apply) {
  auto shared = std::make_shared<Receiver<T>>(std::move(receiver));
  GSource* source =
      detail::make_drain_source([shared] { return shared->has_pending() || shared->closed(); },
                                [shared, apply = std::move(apply)] {
                                  while (auto value = shared->try_recv())
                                    apply(std::move(*value));
                                  return !shared->closed();
                                });
  const guint id = g_source_attach(source, nullptr);
  g_source_unref(source);
  return id;
}

} // namespace vexl
