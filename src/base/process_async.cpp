// SPDX-License-Identifier: GPL-3.0-or-later
// Programs run without waiting on the main loop: GSubprocess starts them, and
// their exit and output arrive as GIO asynchronous operations.
#include "base/process.hpp"

#include "base/gobj.hpp"

#include <gio/gio.h>

#include <cerrno>
#include <memory>
#include <utility>

namespace vexl::process {
namespace {

// How long output may still arrive after the program ended: a descendant
// that keeps the pipes open must not hold the answer.
constexpr guint kOutputGraceMs = 200;
constexpr gsize kReadChunk = 8192;

// GLib reports a failed start with its own codes; the system's error number
// gives the texts the rest of the panel shows ("No such file or directory").
int errno_of(const GError* error) {
  if (error == nullptr || error->domain != G_SPAWN_ERROR)
    return EIO;
  switch (error->code) {
  case G_SPAWN_ERROR_ACCES: return EACCES;
  case G_SPAWN_ERROR_PERM: return EPERM;
  case G_SPAWN_ERROR_TOO_BIG: return E2BIG;
  case G_SPAWN_ERROR_NOEXEC: return ENOEXEC;
  case G_SPAWN_ERROR_NAMETOOLONG: return ENAMETOOLONG;
  case G_SPAWN_ERROR_NOENT: return ENOENT;
  case G_SPAWN_ERROR_NOMEM: return ENOMEM;
  case G_SPAWN_ERROR_NOTDIR: return ENOTDIR;
  case G_SPAWN_ERROR_LOOP: return ELOOP;
  case G_SPAWN_ERROR_TXTBUSY: return ETXTBSY;
  case G_SPAWN_ERROR_IO: return EIO;
  case G_SPAWN_ERROR_NFILE: return ENFILE;
  case G_SPAWN_ERROR_MFILE: return EMFILE;
  case G_SPAWN_ERROR_INVAL: return EINVAL;
  case G_SPAWN_ERROR_ISDIR: return EISDIR;
  case G_SPAWN_ERROR_LIBBAD: return ELIBBAD;
  default: return EIO;
  }
}

Started<Ref<GSubprocess>> launch(const std::vector<std::string>& argv, GSubprocessFlags flags,
                                 bool null_input) {
  if (argv.empty())
    return std::unexpected(StartError{ENOENT});
  auto launcher = adopt_ref(g_subprocess_launcher_new(flags));
  if (null_input)
    g_subprocess_launcher_set_stdin_file_path(launcher.get(), "/dev/null");
  std::vector<const char*> args;
  for (const auto& arg : argv)
    args.push_back(arg.c_str());
  args.push_back(nullptr);
  GError* raw_error = nullptr;
  GSubprocess* child = g_subprocess_launcher_spawnv(launcher.get(), args.data(), &raw_error);
  if (child == nullptr) {
    GErrorPtr error(raw_error);
    return std::unexpected(StartError{errno_of(error.get())});
  }
  return adopt_ref(child);
}

// Hands `value` to `done` on a later main-loop turn, unless cancelled by then:
// no caller sees its handler run before the call returned.
template <class T>
void answer_later(GCancellable* cancellable, std::function<void(T)> done, T value) {
  struct Later {
    Ref<GCancellable> cancellable;
    std::function<void(T)> done;
    T value;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* later = static_cast<Later*>(data);
        if (!g_cancellable_is_cancelled(later->cancellable.get()))
          later->done(std::move(later->value));
        return G_SOURCE_REMOVE;
      },
      new Later{share_ref(cancellable), std::move(done), std::move(value)},
      [](gpointer data) { delete static_cast<Later*>(data); });
}

struct Running {
  Ref<GSubprocess> child;
  std::function<void(Result<Exit>)> done;
  Ref<GCancellable> cancellable;
};

void on_exited(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Running> running(static_cast<Running*>(data));
  GError* raw_error = nullptr;
  const bool waited = g_subprocess_wait_finish(G_SUBPROCESS(source), result, &raw_error);
  GErrorPtr error(raw_error);
  if (g_cancellable_is_cancelled(running->cancellable.get()))
    return;
  if (!waited) {
    running->done(fail(error->message));
    return;
  }
  running->done(Exit{g_subprocess_get_status(G_SUBPROCESS(source))});
}

// One captured run: the program, its two pipes being read, and its answer.
class Capture : public std::enable_shared_from_this<Capture> {
public:
  Capture(Ref<GSubprocess> child, GCancellable* cancellable, std::function<void(Started<Output>)> done)
      : child_(std::move(child)), cancellable_(share_ref(cancellable)), done_(std::move(done)),
        reads_(adopt_ref(g_cancellable_new())) {}

  void start(std::optional<std::chrono::milliseconds> limit) {
    if (cancellable_)
      cancelled_handler_ = g_cancellable_connect(
          cancellable_.get(), G_CALLBACK(+[](GCancellable*, gpointer child) {
            g_subprocess_force_exit(G_SUBPROCESS(child));
          }),
          child_.get(), nullptr);
    read_next(g_subprocess_get_stdout_pipe(child_.get()), &output_.out, &out_open_);
    read_next(g_subprocess_get_stderr_pipe(child_.get()), &output_.err, &err_open_);
    g_subprocess_wait_async(child_.get(), nullptr, on_wait, new Self(shared_from_this()));
    if (limit)
      limit_timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit->count()),
                                        on_limit, new Weak(weak_from_this()), delete_weak);
  }

private:
  using Self = std::shared_ptr<Capture>;
  using Weak = std::weak_ptr<Capture>;
  struct Read {
    Self capture;
    std::string* into;
    bool* open;
  };

  static void delete_weak(gpointer data) { delete static_cast<Weak*>(data); }

  void read_next(GInputStream* stream, std::string* into, bool* open) {
    g_input_stream_read_bytes_async(stream, kReadChunk, G_PRIORITY_DEFAULT, reads_.get(), on_read,
                                    new Read{shared_from_this(), into, open});
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Read> read(static_cast<Read*>(data));
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
    const gsize size = bytes != nullptr ? g_bytes_get_size(bytes) : 0;
    if (size > 0) {
      // Past the limit the rest is read and dropped, so that the program
      // never stalls on a full pipe.
      const std::size_t room = kCaptureLimit - std::min(kCaptureLimit, read->into->size());
      const auto* data_bytes = static_cast<const char*>(g_bytes_get_data(bytes, nullptr));
      read->into->append(data_bytes, std::min<std::size_t>(room, size));
    }
    if (bytes != nullptr)
      g_bytes_unref(bytes);
    if (size > 0 && !read->capture->finished_) {
      read->capture->read_next(G_INPUT_STREAM(source), read->into, read->open);
      return;
    }
    *read->open = false;
    read->capture->finish_if_done();
  }

  static void on_wait(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Self> self(static_cast<Self*>(data));
    g_subprocess_wait_finish((*self)->child_.get(), result, nullptr);
    (*self)->exited_ = true;
    g_clear_handle_id(&(*self)->limit_timer_, g_source_remove);
    (*self)->finish_if_done();
    if ((*self)->finished_)
      return;
    // Output a descendant still writes after the program ended is not waited for.
    (*self)->grace_timer_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kOutputGraceMs,
        [](gpointer data) -> gboolean {
          if (auto capture = static_cast<Weak*>(data)->lock()) {
            capture->grace_timer_ = 0;
            capture->finish();
          }
          return G_SOURCE_REMOVE;
        },
        new Weak(*self), delete_weak);
  }

  static gboolean on_limit(gpointer data) {
    if (auto capture = static_cast<Weak*>(data)->lock()) {
      capture->limit_timer_ = 0;
      capture->output_.timed_out = true;
      g_subprocess_force_exit(capture->child_.get());
    }
    return G_SOURCE_REMOVE;
  }

  void finish_if_done() {
    if (exited_ && !out_open_ && !err_open_)
      finish();
  }

  void finish() {
    if (std::exchange(finished_, true))
      return;
    g_cancellable_cancel(reads_.get());
    g_clear_handle_id(&limit_timer_, g_source_remove);
    g_clear_handle_id(&grace_timer_, g_source_remove);
    if (cancelled_handler_ != 0)
      g_cancellable_disconnect(cancellable_.get(), std::exchange(cancelled_handler_, 0));
    if (g_cancellable_is_cancelled(cancellable_.get()))
      return;
    output_.exit = Exit{g_subprocess_get_status(child_.get())};
    done_(std::move(output_));
  }

  Ref<GSubprocess> child_;
  Ref<GCancellable> cancellable_;
  std::function<void(Started<Output>)> done_;
  Ref<GCancellable> reads_; // ends the pipe reads once the answer is given
  Output output_;
  bool out_open_ = true;
  bool err_open_ = true;
  bool exited_ = false;
  bool finished_ = false;
  gulong cancelled_handler_ = 0;
  guint limit_timer_ = 0;
  guint grace_timer_ = 0;
};

} // namespace

void run_async(const std::vector<std::string>& argv, GCancellable* cancellable,
               std::function<void(Result<Exit>)> done) {
  auto child = launch(argv, G_SUBPROCESS_FLAGS_NONE, false);
  if (!child) {
    answer_later<Result<Exit>>(cancellable, std::move(done), fail(child.error().text()));
    return;
  }
  GSubprocess* started = child->get();
  g_subprocess_wait_async(started, nullptr, on_exited,
                          new Running{std::move(*child), std::move(done), share_ref(cancellable)});
}

void capture_async(const std::vector<std::string>& argv,
                   std::optional<std::chrono::milliseconds> limit, GCancellable* cancellable,
                   std::function<void(Started<Output>)> done) {
  auto child = launch(argv,
                      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                    G_SUBPROCESS_FLAGS_STDERR_PIPE),
                      true);
  if (!child) {
    answer_later<Started<Output>>(cancellable, std::move(done), std::unexpected(child.error()));
    return;
  }
  std::make_shared<Capture>(std::move(*child), cancellable, std::move(done))->start(limit);
}

} // namespace vexl::process
