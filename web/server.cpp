#include "web/server.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#include "core/text.h"
#include "web/http_connection.h"
#include "web/searcher.h"

namespace kwest::web {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 256;
// After a failed accept (no file descriptors left, say), wait this long.
constexpr auto kAcceptPause = std::chrono::milliseconds(10);
// Connections waiting for a request head at once; more wait in the backlog.
constexpr size_t kMaxWaiting = 1024;
// The longest the gate sleeps before it looks at the clock and at stopping.
constexpr int kGateTickMs = 1000;
// How long a connection thread waits for a kept-alive client's next request
// before it gives the connection back to the gate: a client that sends it at
// once is served without the hand-off, an idle one holds the thread no longer.
constexpr int kNextRequestWaitMs = 2;

// A bound, listening socket and the port it got; -1 when it cannot be had.
int listen_on(const ListenAddress& address, int& port, std::string& message) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(address.port);
  if (getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    message = "cannot find the address " + address.host;
    return -1;
  }
  const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  const int on = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const bool ok = fd >= 0 && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, kListenBacklog) == 0;
  freeaddrinfo(found);
  if (!ok) {
    if (fd >= 0) ::close(fd);
    message = "cannot listen on " + address.host + ":" + service;
    return -1;
  }
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return fd;
}

// The body length that a request head's last Content-Length gives; 0 for
// none, and for one that the connection thread refuses without reading on.
size_t announced_body(std::string_view head) {
  size_t length = 0;
  for (size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at)) {
    at += 2;
    const std::string_view line = head.substr(at, head.find("\r\n", at) - at);
    if (!starts_nocase(line, "content-length:")) continue;
    std::string_view value = line.substr(15);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    length = 0;
    for (const char c : value) {
      if (c < '0' || c > '9' || length > kMaxRequestBody) break;
      length = length * 10 + static_cast<size_t>(c - '0');
    }
    if (length > kMaxRequestBody) length = 0;
  }
  return length;
}

// True when what the client sent can be read without waiting: a whole
// request head and the small body it announces, more than a head may hold,
// or the end of the connection.
bool head_arrived(int fd) {
  char peeked[kMaxRequestHead + kMaxRequestBody + 4];
  const ssize_t n = ::recv(fd, peeked, sizeof peeked, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  const std::string_view sent(peeked, static_cast<size_t>(n));
  const size_t end = sent.find("\r\n\r\n");
  if (end == std::string_view::npos) return n == 0 || sent.size() > kMaxRequestHead;
  return end > kMaxRequestHead || sent.size() >= end + 4 + announced_body(sent.substr(0, end));
}

// True when the client's next request head comes within kNextRequestWaitMs.
bool next_head_soon(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, kNextRequestWaitMs) > 0 && head_arrived(fd);
}

// Holds the connections whose request has not come in full, new ones and
// kept-alive ones, on one thread that polls them all, and hands a connection
// to a connection thread only once its request head is there. A client that
// sends slowly, or keeps a connection open and idle, so holds no thread; one
// that sends no whole head in time is closed.
class ConnectionGate {
 public:
  // A connection and the number of requests it was served.
  struct Connection {
    int fd = -1;
    int served = 0;
  };

  explicit ConnectionGate(int listener) : listener_(listener) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  }
  ~ConnectionGate() {
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  // The gate's thread: until stop. A round that fails (out of memory, say)
  // is logged and the next one goes on.
  void run(const Gateway& gateway) {
    std::vector<Waiting> waiting;
    std::vector<pollfd> polled;
    while (!stopping_) {
      try {
        poll_round(waiting, polled);
      } catch (const std::exception& error) {
        gateway.log_failure("the connection gate", error);
        std::this_thread::sleep_for(kAcceptPause);
      }
    }
    for (const Waiting& w : waiting) ::close(w.connection.fd);
  }

  // A connection thread's next connection with its request head there;
  // false once the gate stops. The connection counts as served until done.
  bool take(Connection& connection) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_signal_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
    if (stopping_) return false;
    serving_.push_back(ready_.front().fd);  // first: if it throws, the connection stays ready
    connection = ready_.front();
    ready_.pop_front();
    return true;
  }

  // A connection that a thread is done with: given back to wait for its next
  // request when kept alive (closed when it cannot be kept), closed otherwise.
  void done(const Connection& connection, bool keep_alive) noexcept {
    bool kept = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      std::erase(serving_, connection.fd);
      if (keep_alive && !stopping_) {
        try {
          returned_.push_back(connection);
          kept = true;
        } catch (const std::bad_alloc&) {
        }
      }
      if (!kept) ::close(connection.fd);
    }
    if (kept) wake();
  }

  // Ends the gate and what the connection threads serve, so that they end.
  void stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      for (const int fd : serving_) ::shutdown(fd, SHUT_RDWR);
      for (const Connection& c : returned_) ::close(c.fd);
      for (const Connection& c : ready_) ::close(c.fd);
      returned_.clear();
      ready_.clear();
    }
    ready_signal_.notify_all();
    wake();
  }

 private:
  struct Waiting {
    Connection connection;
    Clock::time_point deadline;  // for its request head
  };

  // Takes the connections given back, waits for what comes, hands over
  // those whose request head is there and closes those past their time.
  void poll_round(std::vector<Waiting>& waiting, std::vector<pollfd>& polled) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      waiting.reserve(waiting.size() + returned_.size());  // then no push_back throws
      for (const Connection& c : returned_) waiting.push_back(Waiting{c, Clock::now() + kKeepAliveIdle});
      returned_.clear();
    }
    polled.assign(1, pollfd{wake_[0], POLLIN, 0});
    const bool accepting = waiting.size() < kMaxWaiting;
    if (accepting) polled.push_back(pollfd{listener_, POLLIN, 0});
    auto wake_at = Clock::now() + std::chrono::milliseconds(kGateTickMs);
    for (const Waiting& w : waiting) {
      polled.push_back(pollfd{w.connection.fd, POLLIN, 0});
      wake_at = std::min(wake_at, w.deadline);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake_at - Clock::now()).count();
    if (::poll(polled.data(), polled.size(), static_cast<int>(std::max<int64_t>(wait, 0))) < 0) return;
    char drained[64];
    while (::read(wake_[0], drained, sizeof drained) > 0) {
    }
    const size_t first = accepting ? 2 : 1;
    const auto now = Clock::now();
    size_t kept = 0, i = 0;
    try {
      for (; i < waiting.size(); ++i) {
        if (polled[first + i].revents != 0 && head_arrived(waiting[i].connection.fd)) {
          hand_over(waiting[i].connection);
        } else if (now >= waiting[i].deadline) {
          ::close(waiting[i].connection.fd);
        } else {
          waiting[kept++] = waiting[i];
        }
      }
    } catch (...) {
      // The list stays whole: the connections handed over or closed go,
      // the one that failed and those after it wait on.
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(kept),
                    waiting.begin() + static_cast<std::ptrdiff_t>(i));
      throw;
    }
    waiting.resize(kept);
    if (accepting && (polled[1].revents & POLLIN)) accept_one(waiting);
  }

  void wake() {
    const char byte = 0;
    if (::write(wake_[1], &byte, 1) < 0) {
      // The pipe is full: the gate is woken already.
    }
  }

  void hand_over(const Connection& connection) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ready_.push_back(connection);
    }
    ready_signal_.notify_one();
  }

  void accept_one(std::vector<Waiting>& waiting) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) std::this_thread::sleep_for(kAcceptPause);
      return;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    waiting.push_back(Waiting{Connection{fd, 0}, Clock::now() + kClientTimeLimit});
  }

  const int listener_;
  int wake_[2];
  std::mutex mutex_;
  std::condition_variable ready_signal_;
  std::deque<Connection> ready_;
  std::vector<Connection> returned_;
  std::vector<int> serving_;  // the connections that threads hold
  std::atomic<bool> stopping_{false};
};

}  // namespace

bool serve_connection(int socket, const Gateway& gateway, Searcher& searcher, int& served) {
  HttpConnection connection(socket);
  for (; served < kKeepAliveRequests; ++served) {
    HttpRequest request;
    bool keep_alive = false;
    int refusal = 0;
    const ReadResult read = connection.read_request(request, keep_alive, refusal);
    if (read == ReadResult::kClosed) return false;
    if (read == ReadResult::kRefused) {
      if (connection.send(gateway.refusal(refusal), false)) connection.finish_sending();
      return false;
    }
    keep_alive = keep_alive && served + 1 < kKeepAliveRequests;
    const HttpResponse response = gateway.respond(request, searcher);
    if (!connection.send(response, keep_alive) || !keep_alive) return false;
    if (!connection.holds_next_request() && !next_head_soon(socket)) {
      ++served;
      return true;
    }
  }
  return false;
}

namespace {

// A connection thread: serves the requests of one connection after another
// as the gate hands them over, and gives kept-alive ones back. A connection
// whose serving fails past its 500 answer is logged and closed.
void serve_connections(ConnectionGate& gate, const Gateway& gateway, Searcher& searcher) {
  while (true) {
    ConnectionGate::Connection connection;
    try {
      if (!gate.take(connection)) return;
    } catch (const std::exception& error) {
      gateway.log_failure("a connection thread", error);
      std::this_thread::sleep_for(kAcceptPause);
      continue;
    }
    bool kept_alive = false;
    try {
      kept_alive = serve_connection(connection.fd, gateway, searcher, connection.served);
    } catch (const std::exception& error) {
      gateway.log_failure("a connection failed", error);
    }
    gate.done(connection, kept_alive);
  }
}

}  // namespace

bool parse_listen_address(const std::string& text, ListenAddress& address) {
  const size_t colon = text.rfind(':');
  address.host = colon == std::string::npos ? "" : text.substr(0, colon);
  const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
  if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']') {
    address.host = address.host.substr(1, address.host.size() - 2);
  }
  if (address.host.empty()) address.host = "127.0.0.1";
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  address.port = std::stoi(port);
  return address.port <= 65535;
}

bool serve(const Gateway& gateway, const ListenAddress& address, Searcher& searcher, std::string& message) {
  // SIGINT and SIGTERM are taken by one thread that stops the server; every
  // other thread, started after this, has them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  int port = 0;
  const int listener = listen_on(address, port, message);
  if (listener < 0) return false;
  // An IPv6 address stands in brackets in a URL, as the port follows a colon.
  const bool ipv6 = address.host.find(':') != std::string::npos;
  std::printf("Listening on http://%s%s%s:%d/\n", ipv6 ? "[" : "", address.host.c_str(), ipv6 ? "]" : "", port);
  std::fflush(stdout);

  ConnectionGate gate(listener);
  std::vector<std::thread> threads;
  try {
    threads.emplace_back([&gate, &gateway] { gate.run(gateway); });
    for (int i = 0; i < gateway.config().threads; ++i)
      threads.emplace_back(serve_connections, std::ref(gate), std::cref(gateway), std::ref(searcher));
  } catch (const std::exception& error) {
    // The threads started so far are ended and joined below.
    message = std::string("cannot start the server's threads: ") + error.what();
  }
  if (message.empty()) {
    int received = 0;
    sigwait(&stop_signals, &received);
  }
  // Wakes the threads that wait for a connection and ends the connections
  // being served, so that every thread ends.
  gate.stop();
  ::shutdown(listener, SHUT_RDWR);
  for (std::thread& thread : threads) thread.join();
  ::close(listener);
  return message.empty();
}

}  // namespace kwest::web
