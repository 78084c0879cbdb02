// SPDX-License-Identifier: GPL-3.0-or-later
// Blocking work (an HTTP request, a file written to disk) on a worker
// thread, its result handed back on the main loop.
#pragma once

#include "base/gobj.hpp"

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <utility>

namespace vexl {

// Runs `work` on GIO's worker threads and hands its value to `done` on the
// main context of the calling thread. `done` never runs once `cancellable`
// is cancelled; `work` itself runs to its end (it must be bounded on its
// own, as every HTTP request and file write is) and must touch nothing but
// what it captured.
template <class T>
void run_in_thread(GCancellable* cancellable, std::function<T()> work,
                   std::function<void(T)> done) {
  struct Job {
    std::function<T()> work;
    std::function<void(T)> done;
    std::optional<T> value; // written by the worker before the task returns
  };
  GTask* task = g_task_new(
      nullptr, cancellable,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
        if (g_task_had_error(G_TASK(result)) ||
            g_cancellable_is_cancelled(g_task_get_cancellable(G_TASK(result))))
          return; // whoever asked has gone or moved on
        if (job->value)
          job->done(std::move(*job->value));
      },
      nullptr);
  g_task_set_task_data(task, new Job{std::move(work), std::move(done), std::nullopt},
                       [](gpointer data) { delete static_cast<Job*>(data); });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<Job*>(data);
    job->value.emplace(job->work());
    g_task_return_boolean(task, TRUE);
  });
  g_object_unref(task);
}

} // namespace vexl
