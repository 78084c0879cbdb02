// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/files.hpp"

#include "base/fd.hpp"
#include "base/gobj.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexl::files {
namespace {

// Removes the temporary file unless the rename consumed it.
class TemporaryFile {
public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty())
      ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void committed() { path_.clear(); }

private:
  std::string path_;
};

} // namespace

std::unexpected<Error> system_error(int code) {
  return fail(std::strerror(code));
}

Status replace_file(const std::string& destination, const std::function<Status(int fd)>& fill) {
  // The temporary must sit in the destination's directory: rename() only
  // replaces atomically within one file system.
  GCharPtr directory(g_path_get_dirname(destination.c_str()));
  GCharPtr name(g_path_get_basename(destination.c_str()));
  std::string pattern = fmt::format("{}/.{}.XXXXXX", directory.get(), name.get());
  // The kernel applies the umask to 0666, as for any newly saved file.
  Fd out(g_mkstemp_full(pattern.data(), O_WRONLY | O_CLOEXEC, 0666));
  if (out.get() < 0)
    return system_error(errno);
  TemporaryFile temporary(pattern);

  // A replaced file keeps the permissions the user gave it.
  struct stat existing {};
  if (::stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    ::fchmod(out.get(), existing.st_mode & 07777);

  if (Status filled = fill(out.get()); !filled)
    return filled;
  // On disk before the rename, so a crash leaves the old file or the new
  // one, never a torn one.
  if (::fsync(out.get()) != 0 || out.close() != 0)
    return system_error(errno);
  if (::rename(temporary.path().c_str(), destination.c_str()) != 0)
    return system_error(errno);
  temporary.committed();
  return {};
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return system_error(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status save_text(const std::string& destination, std::string_view text) {
  return replace_file(destination, [text](int fd) { return write_all(fd, text); });
}

} // namespace vexl::files
