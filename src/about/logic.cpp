// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/logic.hpp"

#include "base/gobj.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexl::about {
namespace {

std::unexpected<Error> system_error(int code) {
  return fail(std::strerror(code));
}

// Closes a descriptor on every early return.
class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a late write error (NFS, full disk) is seen.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

private:
  int fd_;
};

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

bool is_scheme_char(char c) {
  return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.';
}

Status write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return system_error(errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::uint64_t> copy_bytes(int from, int to) {
  std::array<char, 64 * 1024> buffer;
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return system_error(errno);
    }
    if (n == 0)
      return total;
    if (auto written = write_all(to, buffer.data(), static_cast<std::size_t>(n)); !written)
      return fail(std::move(written.error()));
    total += static_cast<std::uint64_t>(n);
  }
}

} // namespace

std::string history_file_name(std::chrono::system_clock::time_point when) {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("vexl-zpl-history-{:04}{:02}{:02}-{:02}{:02}.jsonl", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min);
}

std::string without_scheme(std::string_view address) {
  const auto separator = address.find("://");
  if (separator == std::string_view::npos || separator == 0 || !g_ascii_isalpha(address[0]))
    return std::string(address);
  for (char c : address.substr(0, separator))
    if (!is_scheme_char(c))
      return std::string(address);
  return std::string(address.substr(separator + 3));
}

Result<std::uint64_t> copy_history(const std::string& source, const std::string& destination) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0)
    return system_error(errno);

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

  auto copied = copy_bytes(in.get(), out.get());
  if (!copied)
    return copied;
  // On disk before the rename, so a crash leaves the old file or the new
  // one, never a torn one.
  if (::fsync(out.get()) != 0 || out.close() != 0)
    return system_error(errno);
  if (::rename(temporary.path().c_str(), destination.c_str()) != 0)
    return system_error(errno);
  temporary.committed();
  return copied;
}

} // namespace vexl::about
