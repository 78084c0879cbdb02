// SPDX-License-Identifier: GPL-3.0-or-later
// An owned file descriptor, closed on every way out.
#pragma once

#include <unistd.h>

namespace vexl {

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

} // namespace vexl
