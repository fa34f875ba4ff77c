// A small web server for the crawler's tests: it listens on 127.0.0.1 (or
// ::1 when asked) at a port the system picks, answers GET requests from a table of pages (404 for
// anything else), closes each connection after one answer and records every
// path it was asked for. A trickling page stands for a server that never
// finishes its answer; a raw answer is sent as its bytes are, and may then
// hold the connection open as a kept-alive one.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kwest::test {

// Filled by position in the tests' braces, so the order of the fields matters. An empty
// content_type or location leaves that header out of the answer.
struct WebPage {
  int status = 200;
  std::string content_type = "text/html";
  std::string body;
  std::string location;  // for redirects
  bool trickle = false;  // send the headers, then one body byte now and then, never the end
};

class WebServer {
 public:
  // Without IPv6 on the machine, an IPv6 server does not listen: listening() is false.
  explicit WebServer(bool ipv6 = false) : ipv6_(ipv6) {
    listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0 && ipv6) return;
    if (listener_ < 0) throw std::runtime_error("socket failed");
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (ipv6) {
      auto* a6 = reinterpret_cast<sockaddr_in6*>(&address);
      a6->sin6_family = AF_INET6;
      a6->sin6_addr = in6addr_loopback;
      length = sizeof *a6;
    } else {
      auto* a4 = reinterpret_cast<sockaddr_in*>(&address);
      a4->sin_family = AF_INET;
      a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *a4;
    }
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0) {
      ::close(listener_);
      listener_ = -1;
      if (ipv6) return;
      throw std::runtime_error("bind or listen failed");
    }
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~WebServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  bool listening() const { return listener_ >= 0; }
  // "http://127.0.0.1:<port>", or "http://[::1]:<port>"
  std::string root() const { return (ipv6_ ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_); }

  // May be called while the server runs; a page already at this path is replaced.
  void add(const std::string& path, WebPage page) {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[path] = std::move(page);
  }
  void add_html(const std::string& path, const std::string& body) { add(path, WebPage{200, "text/html", body, ""}); }

  // The whole answer to the path, status line and headers included; with
  // hold the connection stays open until the client closes it.
  void add_raw(const std::string& path, std::string raw, bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    raw_[path] = {std::move(raw), hold};
  }

  // Every path asked for, in order.
  std::vector<std::string> requests() {
    // The copy is made under the lock, so the caller can read it while the server goes on
    // recording.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      // The 50 ms limit brings the loop back to stop_ regularly; a bare accept() would block until
      // the next client came.
      if (::poll(&ready, 1, 50) <= 0) continue;
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      answer(client);
      ::close(client);
    }
  }

  void answer(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd ready{client, POLLIN, 0};
      if (::poll(&ready, 1, 5000) <= 0) return;
      ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    size_t first = request.find(' '), second = request.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return;
    std::string path = request.substr(first + 1, second - first - 1);
    WebPage page{404, "text/html", "<html><body>Not here</body></html>", ""};
    std::pair<std::string, bool> raw;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(path);
      auto found = pages_.find(path);
      if (found != pages_.end()) page = found->second;
      auto found_raw = raw_.find(path);
      if (found_raw != raw_.end()) raw = found_raw->second;
    }
    if (!raw.first.empty()) {
      if (send_all(client, raw.first) && raw.second) wait_for_close(client);
      return;
    }
    std::string reply = "HTTP/1.1 " + std::to_string(page.status) + " Answer\r\n";
    if (!page.content_type.empty()) reply += "Content-Type: " + page.content_type + "\r\n";
    if (!page.location.empty()) reply += "Location: " + page.location + "\r\n";
    if (page.trickle) {
      reply += "Content-Length: 100000000\r\nConnection: close\r\n\r\n";
      if (!send_all(client, reply)) return;
      while (!stop_ && send_all(client, "x")) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return;
    }
    reply += "Content-Length: " + std::to_string(page.body.size()) + "\r\nConnection: close\r\n\r\n" + page.body;
    send_all(client, reply);
  }

  // Reads and drops what the client sends until it closes (10 s at most).
  void wait_for_close(int client) {
    char buffer[4096];
    for (int waited = 0; !stop_ && waited < 100; ++waited) {
      pollfd ready{client, POLLIN, 0};
      if (::poll(&ready, 1, 100) == 0) continue;
      if (::read(client, buffer, sizeof buffer) <= 0) return;
    }
  }

  // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed connection
  // into a false result instead of a signal that would kill the test program.
  static bool send_all(int client, const std::string& reply) {
    for (size_t sent = 0; sent < reply.size();) {
      ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  bool ipv6_ = false;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, WebPage> pages_;
  std::map<std::string, std::pair<std::string, bool>> raw_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace kwest::test
