// SPDX-License-Identifier: GPL-3.0-or-later
// A scripted HTTP listener on an ephemeral 127.0.0.1 port, for tests of the
// loopback client. One thread serves one connection at a time: it reads the
// request head, hands it to the test over a channel, then sends the scripted
// reply and closes, or stays silent until the listener stops.
#pragma once

#include "base/channel.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vexl::test {

// A whole reply with its length and "Connection: close".
inline std::string http_reply(int status, const std::string& body,
                              const std::string& extra_headers = "") {
  return "HTTP/1.1 " + std::to_string(status) +
         " Scripted\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

class LoopbackServer {
public:
  // Gets the request head ("GET /path HTTP/1.1\r\n...\r\n\r\n"); returns the
  // bytes to send, or nothing to leave the connection open and silent.
  using Script = std::function<std::optional<std::string>(const std::string& head)>;

  explicit LoopbackServer(Script script) : script_(std::move(script)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_fd_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::pipe2(stop_pipe_, O_CLOEXEC);
    auto [sender, receiver] = make_channel<std::string>();
    heads_.emplace(std::move(receiver));
    thread_ = std::thread([this, tx = std::move(sender)]() mutable { serve(tx); });
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  ~LoopbackServer() {
    const char stop = 's';
    (void)::write(stop_pipe_[1], &stop, 1);
    thread_.join();
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
    ::close(listen_fd_);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::uint16_t port() const { return port_; }

  // Request heads received since the last call. A head is handed over before
  // its reply goes out, so a finished request is always here.
  std::vector<std::string> take_requests() {
    std::vector<std::string> heads;
    while (auto head = heads_->try_recv())
      heads.push_back(std::move(*head));
    return heads;
  }

  // A port on which nothing listens (it was bound, then released).
  static std::uint16_t unused_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
  }

private:
  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  // Waits until `fd` is readable; false once the listener is told to stop.
  bool wait_readable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
    }
    return (fds[1].revents & POLLIN) == 0;
  }

  std::optional<std::string> read_head(int fd) const {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (!wait_readable(fd))
        return std::nullopt;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0)
        return std::nullopt;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
  }

  static void send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0)
        return;
      sent += static_cast<std::size_t>(n);
    }
  }

  void serve(Sender<std::string>& heads) {
    std::vector<int> silent;
    while (wait_readable(listen_fd_)) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0)
        continue;
      const auto head = read_head(fd);
      if (head)
        heads.send(*head);
      const auto reply = head ? script_(*head) : std::nullopt;
      if (head && !reply) {
        silent.push_back(fd);
        continue;
      }
      if (reply)
        send_all(fd, *reply);
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
    }
    for (const int fd : silent)
      ::close(fd);
  }

  Script script_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::optional<Receiver<std::string>> heads_;
  std::thread thread_;
};

} // namespace vexl::test
