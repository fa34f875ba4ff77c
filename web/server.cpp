#include "web/server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "web/http_connection.h"
#include "web/searcher.h"

namespace kwest::web {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 1024;
// After a failed accept (no open files left, say), the listener rests this long.
constexpr auto kAcceptPause = std::chrono::milliseconds(10);
// The longest the gate sleeps before it looks at the clock and at stopping.
constexpr int kGateTickMs = 1000;
// How long a connection thread that has answered a kept-alive request looks
// for the connection's next one before it gives the connection back, when no
// other connection waits for a thread: a client that asks again at once (a
// busy machine may keep it from the processor a little while) is answered
// without two hand-overs, an idle one holds the thread no longer, and a
// connection handed over with no thread free cuts the look short.
constexpr auto kNextRequestWait = std::chrono::microseconds(500);
// Open files kept for what is not a waiting connection: the index files
// that searches hold open, the program's own.
constexpr size_t kReservedFiles = 256;
// What one read of a connection takes at most.
constexpr size_t kReadChunk = 16 * 1024;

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
  const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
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

// The key of a client's waiting places: its IPv4 address, or the first half
// (the /64) of an IPv6 one, since one host may hold a whole /64; an IPv4
// address mapped into IPv6 is its IPv4 address.
std::string client_of(const sockaddr_storage& from) {
  if (from.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(from).sin_addr;
    return std::string(reinterpret_cast<const char*>(&v4), sizeof v4);
  }
  if (from.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(from).sin6_addr;
    const char* bytes = reinterpret_cast<const char*>(&v6);
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return std::string(bytes + 12, 4);
    return std::string(bytes, 8);
  }
  return std::string();
}

// One client connection and what it is at: bytes received and not yet
// answered, an answer not yet taken, and how many requests it was served.
// It closes its socket when it goes.
struct Connection {
  explicit Connection(int socket) : fd(socket) {}
  ~Connection() { ::close(fd); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const int fd;
  std::string client;  // whose waiting places it takes (client_of)
  std::string input;   // received, not yet answered
  RequestScan scan;    // how far input was looked at
  std::string output;  // the answer, from `sent` on not yet taken
  size_t sent = 0;
  int served = 0;
  bool closing = false;            // ends once its answer is taken
  bool broken = false;             // ends at once: its serving failed
  bool polled = false;             // its socket is in the gate's poll set
  bool armed = false;              // its connection thread has armed it for its next request
  Clock::time_point head_since{};  // since when its next request head is awaited
  Clock::time_point received{};    // when the request being answered had come whole
};

// Sends what the client takes of the answer without waiting; false when the
// client is gone.
bool send_some(Connection& c) {
  while (c.sent < c.output.size()) {
    const ssize_t n = ::send(c.fd, c.output.data() + c.sent, c.output.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  c.output.clear();
  c.sent = 0;
  return true;
}

// Answers the whole request that the connection's input begins with (a
// refused one ends the connection), each search with the configured time
// limit from when the request had come, and sends what the client takes of
// the answer at once.
void answer_next(Connection& c, const Gateway& gateway, Searcher& searcher) {
  HttpRequest request;
  bool keep_alive = false;
  int refusal = 0;
  const ReadResult read = take_request(c.input, request, keep_alive, refusal);
  c.scan = RequestScan{};
  if (read == ReadResult::kPartial) {
    // Cannot be, since only whole requests are handed over; ending the
    // connection is safer than handing it over again and again.
    c.broken = true;
    return;
  }
  if (read == ReadResult::kRefused) {
    c.output = response_text(gateway.refusal(refusal), false);
    c.closing = true;
  } else {
    ++c.served;
    keep_alive = keep_alive && c.served < kKeepAliveRequests;
    request.received = c.received;
    c.output = response_text(gateway.respond(request, searcher), keep_alive);
    c.closing = !keep_alive;
  }
  c.head_since = Clock::now();
  if (!send_some(c)) c.broken = true;
}

// True when the connection's next request came whole within `wait`, read by
// the thread that answered the one before: bytes already received (a
// pipelined request) or what comes before the wait is over, unless `others`
// (an event file) becomes readable first. A client that has gone or failed
// marks the connection broken; the bytes of a request begun stay in its
// input for the gate.
bool next_request_within(Connection& c, std::chrono::microseconds wait, int others) {
  if (c.broken || c.closing || !c.output.empty()) return false;
  if (!c.scan.whole(c.input)) {
    const timespec limit{0, static_cast<long>(std::chrono::nanoseconds(wait).count())};
    pollfd ready[2] = {{c.fd, POLLIN, 0}, {others, POLLIN, 0}};
    if (::ppoll(ready, 2, &limit, nullptr) <= 0 || ready[1].revents != 0 || ready[0].revents == 0) return false;
    char chunk[kReadChunk];
    const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.broken = true;
      return false;
    }
    if (n == 0) {
      c.broken = true;  // the client has ended its side
      return false;
    }
    if (c.input.empty()) c.head_since = Clock::now();
    c.input.append(chunk, static_cast<size_t>(n));
    if (!c.scan.whole(c.input)) return false;
  }
  c.received = Clock::now();
  return true;
}

// The polling thread and the hand-over to the connection threads. Every
// connection that is not being answered waits here, in one of three ways:
// for the rest of a request (reading), for its client to take an answer
// (sending), or, about to close, for its client to stop sending (draining).
// Each has a deadline, and a waiting place counted for its client.
class ConnectionGate {
 public:
  ConnectionGate(int listener, size_t places) : listener_(listener), places_(std::max<size_t>(places, 1)) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    others_waiting_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ >= 0 && wake_ >= 0) {
      watch(wake_, EPOLLIN);
      listening_ = watch(listener_, EPOLLIN);
    }
  }
  ~ConnectionGate() {
    waiting_.clear();
    if (epoll_ >= 0) ::close(epoll_);
    if (wake_ >= 0) ::close(wake_);
    if (others_waiting_ >= 0) ::close(others_waiting_);
  }
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  bool usable() const { return epoll_ >= 0 && wake_ >= 0 && others_waiting_ >= 0 && listening_; }

  // The polling thread: until stop. A round that fails (out of memory, say)
  // is logged and the next one goes on.
  void run(const Gateway& gateway) {
    std::vector<epoll_event> events(kEventsPerWait);
    while (!stopping_) {
      try {
        poll_round(events);
      } catch (const std::exception& error) {
        gateway.log_failure("the connection gate", error);
        std::this_thread::sleep_for(kAcceptPause);
      }
    }
    clear_waiting();
  }

  // A connection thread's next connection with a whole request; null once
  // the gate stops.
  std::unique_ptr<Connection> take() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++free_threads_;
    count_unserved();
    ready_signal_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
    --free_threads_;
    if (stopping_) return nullptr;
    std::unique_ptr<Connection> connection = std::move(ready_.front());
    ready_.pop_front();
    count_unserved();
    return connection;
  }

  // After a thread has answered the connection's request: true when it has
  // its next request whole, read by this thread, and may answer it too. It
  // looks for the next request only while no other connection waits for a
  // thread, and for kNextRequestWait at most, which a connection handed over
  // meanwhile with no thread free cuts short.
  bool next_request(Connection& c) {
    return may_keep() && next_request_within(c, kNextRequestWait, others_waiting_) && may_keep();
  }

  // True when a connection thread may keep the connection it answered to
  // look for its next request: every connection handed over has a free
  // thread to take it, and the gate goes on.
  bool may_keep() const { return !stopping_ && !unserved_.load(std::memory_order_relaxed); }

  // A connection that a thread has answered, back to wait for what comes
  // next (a connection that cannot be taken back closes). One that only
  // waits for its next request is armed in the poll set here and the gate
  // is not woken: that request wakes it, and the gate takes the connection
  // up then, or at its next round.
  void give_back(std::unique_ptr<Connection> connection) noexcept {
    bool quiet = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      Connection& c = *connection;
      if (!c.broken && c.output.empty() && !c.closing && c.polled && !c.scan.whole(c.input)) {
        quiet = c.armed = arm(c, EPOLLIN);
      }
      try {
        returned_.push_back(std::move(connection));
      } catch (const std::bad_alloc&) {
        return;
      }
    }
    if (!quiet) wake();
  }

  // Ends the gate and wakes the threads that wait for a connection.
  void stop() {
    std::deque<std::unique_ptr<Connection>> ready;
    std::vector<std::unique_ptr<Connection>> returned;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      ready.swap(ready_);
      returned.swap(returned_);
    }
    ready_signal_.notify_all();
    wake();
  }

 private:
  enum class Phase { kReading, kSending, kDraining };
  struct Waiting {
    std::unique_ptr<Connection> connection;
    Phase phase = Phase::kReading;
    Clock::time_point deadline{};
    Clock::time_point since{};  // when it came to wait: the oldest goes first when places run out
    size_t drained = 0;
  };
  using Timed = std::pair<Clock::time_point, int>;  // a time and a socket

  static constexpr int kEventsPerWait = 256;
  static constexpr int kAcceptsPerEvent = 64;

  bool watch(int fd, uint32_t events) {
    epoll_event e{};
    e.events = events;
    e.data.fd = fd;
    return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) == 0;
  }

  // Asks the poll for one event of the connection: a socket stays in the
  // poll set from its first wait to its close, and each event disarms it,
  // so that a connection being answered has none.
  bool arm(Connection& c, uint32_t events) {
    epoll_event e{};
    e.events = events | EPOLLONESHOT;
    e.data.fd = c.fd;
    if (c.polled) return ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &e) == 0;
    c.polled = ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &e) == 0;
    return c.polled;
  }

  // Whether more connections are handed over than threads are free to take
  // them, told to the threads that look for their connections' next
  // requests (unserved_, and others_waiting_ readable), under the lock.
  void count_unserved() {
    const bool unserved = ready_.size() > free_threads_;
    if (unserved == unserved_.load(std::memory_order_relaxed)) return;
    uint64_t count = 1;
    if (unserved ? ::write(others_waiting_, &count, sizeof count) != sizeof count
                 : ::read(others_waiting_, &count, sizeof count) != sizeof count)
      return;  // the event file keeps its state: so does unserved_
    unserved_.store(unserved, std::memory_order_relaxed);
  }

  // The connections given back by the threads go where they go next.
  void take_returned(Clock::time_point now) {
    std::vector<std::unique_ptr<Connection>> returned;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      returned.swap(returned_);
    }
    for (std::unique_ptr<Connection>& c : returned) enter(std::move(c), now);
  }

  void wake() {
    const uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
      // The counter is full: the gate is woken already.
    }
  }

  void poll_round(std::vector<epoll_event>& events) {
    auto now = Clock::now();
    take_returned(now);
    if (!listening_ && now >= listen_again_) listening_ = watch(listener_, EPOLLIN);
    auto wake_at = now + std::chrono::milliseconds(kGateTickMs);
    if (!deadlines_.empty()) wake_at = std::min(wake_at, deadlines_.begin()->first);
    if (!listening_) wake_at = std::min(wake_at, listen_again_);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake_at - now).count() + 1;
    const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                               static_cast<int>(std::max<int64_t>(wait, 0)));
    now = Clock::now();
    take_returned(now);  // those given back quietly, whose events may be here
    for (int i = 0; i < n; ++i) {
      const int fd = events[static_cast<size_t>(i)].data.fd;
      if (fd == wake_) {
        uint64_t count = 0;
        if (::read(wake_, &count, sizeof count) < 0) {
          // Drained by an earlier event of this round.
        }
      } else if (fd == listener_) {
        accept_ready(now);
      } else {
        try {
          on_ready(fd, now);
        } catch (...) {
          drop(fd);  // the connection that failed goes; the others wait on
          throw;
        }
      }
    }
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) drop(deadlines_.begin()->second);
  }

  // Where a connection goes next: to send the rest of its answer, to end,
  // to a connection thread with its next whole request, or to wait for it.
  void enter(std::unique_ptr<Connection> c, Clock::time_point now) {
    if (!c || c->broken) return;
    if (!c->output.empty()) {
      wait(std::move(c), Phase::kSending, now + kClientTimeLimit, EPOLLOUT);
    } else if (c->closing) {
      // The answer is out: the client reads it, then the end, while
      // what it still sends is read and dropped.
      ::shutdown(c->fd, SHUT_WR);
      wait(std::move(c), Phase::kDraining, now + kDrainTime, EPOLLIN);
    } else if (c->scan.whole(c->input)) {
      hand_over(std::move(c), now);
    } else {
      const bool idle = c->input.empty() && c->served > 0;
      const auto deadline = idle ? now + kKeepAliveIdle : c->head_since + kClientTimeLimit;
      wait(std::move(c), Phase::kReading, deadline, EPOLLIN);
    }
  }

  void hand_over(std::unique_ptr<Connection> c, Clock::time_point now) {
    c->received = now;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ready_.push_back(std::move(c));
      count_unserved();
    }
    ready_signal_.notify_one();
  }

  // The connection waits, in a place made for it if its client's or the
  // server's are all taken.
  void wait(std::unique_ptr<Connection> c, Phase phase, Clock::time_point deadline, uint32_t events) {
    const int fd = c->fd;
    make_room(c->client);
    auto [it, is_new] = waiting_.try_emplace(fd);
    if (!is_new) return;  // cannot be: a socket waits once
    Waiting& w = it->second;
    w.connection = std::move(c);
    w.phase = phase;
    w.deadline = deadline;
    w.since = Clock::now();
    try {
      deadlines_.emplace(w.deadline, fd);
      by_age_.emplace(w.since, fd);
      by_client_[w.connection->client].emplace(w.since, fd);
    } catch (...) {
      drop(fd);
      throw;
    }
    // A connection that cannot be polled is closed alone, as on_ready closes
    // one; the others taken back with it go on waiting.
    Connection& armed = *w.connection;
    if (!(armed.armed && events == EPOLLIN) && !arm(armed, events)) {
      drop(fd);
      return;
    }
    armed.armed = false;
  }

  // Closes the client's longest waiting connection when it has all its
  // places, else the server's when all places are taken.
  void make_room(const std::string& client) {
    const auto mine = by_client_.find(client);
    if (mine != by_client_.end() && mine->second.size() >= kMaxWaitingPerClient) {
      drop(mine->second.begin()->second);
    } else if (waiting_.size() >= places_ && !by_age_.empty()) {
      drop(by_age_.begin()->second);
    }
  }

  // Takes the connection out of waiting.
  std::unique_ptr<Connection> leave(int fd) {
    const auto it = waiting_.find(fd);
    if (it == waiting_.end()) return nullptr;
    Waiting& w = it->second;
    deadlines_.erase(Timed{w.deadline, fd});
    by_age_.erase(Timed{w.since, fd});
    if (w.connection) {
      const auto mine = by_client_.find(w.connection->client);
      if (mine != by_client_.end()) {
        mine->second.erase(Timed{w.since, fd});
        if (mine->second.empty()) by_client_.erase(mine);
      }
    }
    std::unique_ptr<Connection> c = std::move(w.connection);
    waiting_.erase(it);
    return c;
  }

  void drop(int fd) { leave(fd); }

  void clear_waiting() {
    while (!waiting_.empty()) drop(waiting_.begin()->first);
  }

  void set_deadline(Waiting& w, int fd, Clock::time_point deadline) {
    deadlines_.erase(Timed{w.deadline, fd});
    w.deadline = deadline;
    deadlines_.emplace(deadline, fd);
  }

  void on_ready(int fd, Clock::time_point now) {
    const auto it = waiting_.find(fd);
    if (it == waiting_.end()) return;
    Waiting& w = it->second;
    Connection& c = *w.connection;
    if (w.phase == Phase::kSending) {
      if (!send_some(c)) {
        drop(fd);
      } else if (c.output.empty()) {
        enter(leave(fd), now);
      } else if (!arm(c, EPOLLOUT)) {
        drop(fd);
      }
      return;
    }
    // Reading and draining both take what came; the socket is never left
    // readable, so the poll sleeps until more comes.
    char chunk[kReadChunk];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!arm(c, EPOLLIN)) drop(fd);
      return;
    }
    if (n <= 0) {
      drop(fd);  // the client has gone, or ended its side
      return;
    }
    if (w.phase == Phase::kDraining) {
      w.drained += static_cast<size_t>(n);
      if (w.drained > kMaxDrainBytes || !arm(c, EPOLLIN)) drop(fd);
      return;
    }
    if (c.input.empty() && c.served > 0) {
      // An idle kept-alive connection's next request has begun.
      c.head_since = now;
      set_deadline(w, fd, now + kClientTimeLimit);
    }
    c.input.append(chunk, static_cast<size_t>(n));
    if (c.scan.whole(c.input)) {
      hand_over(leave(fd), now);
    } else if (!arm(c, EPOLLIN)) {
      drop(fd);
    }
  }

  void accept_ready(Clock::time_point now) {
    for (int i = 0; i < kAcceptsPerEvent; ++i) {
      sockaddr_storage from{};
      socklen_t size = sizeof from;
      const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // Out of open files or memory: the longest waiting connection makes
        // room, and the listener rests a moment instead of waking the poll
        // at once again.
        if (!by_age_.empty()) drop(by_age_.begin()->second);
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_, nullptr);
        listening_ = false;
        listen_again_ = now + kAcceptPause;
        return;
      }
      std::unique_ptr<Connection> c;
      try {
        c = std::make_unique<Connection>(fd);
      } catch (...) {
        ::close(fd);
        throw;
      }
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      c->client = client_of(from);
      c->head_since = now;
      enter(std::move(c), now);
    }
  }

  const int listener_;
  const size_t places_;
  int epoll_ = -1;
  int wake_ = -1;
  int others_waiting_ = -1;  // readable while a connection handed over has no free thread
  bool listening_ = false;
  Clock::time_point listen_again_{};
  // The polling thread's own.
  std::unordered_map<int, Waiting> waiting_;  // by socket
  std::set<Timed> deadlines_;
  std::set<Timed> by_age_;
  std::unordered_map<std::string, std::set<Timed>> by_client_;
  // Shared with the connection threads.
  std::mutex mutex_;
  std::condition_variable ready_signal_;
  std::deque<std::unique_ptr<Connection>> ready_;      // whole requests for the connection threads
  std::vector<std::unique_ptr<Connection>> returned_;  // answered, for the gate
  size_t free_threads_ = 0;                            // connection threads waiting in take()
  std::atomic<bool> unserved_{false};                  // more in ready_ than free threads; others_waiting_ readable
  std::atomic<bool> stopping_{false};
};

// A connection thread: answers one whole request after another as the gate
// hands them over, and gives each connection back, but answers a kept-alive
// connection's next request itself when it comes at once and no other
// connection waits for a thread. A connection whose serving fails past its
// 500 answer is logged and closed.
void serve_connections(ConnectionGate& gate, const Gateway& gateway, Searcher& searcher) {
  while (true) {
    std::unique_ptr<Connection> connection;
    try {
      connection = gate.take();
    } catch (const std::exception& error) {
      gateway.log_failure("a connection thread", error);
      std::this_thread::sleep_for(kAcceptPause);
      continue;
    }
    if (!connection) return;
    try {
      do {
        answer_next(*connection, gateway, searcher);
      } while (gate.next_request(*connection));
    } catch (const std::exception& error) {
      gateway.log_failure("a connection failed", error);
      connection->broken = true;
    }
    gate.give_back(std::move(connection));
  }
}

// The waiting places that the open-file limit leaves room for, beside the
// index files that searches hold open.
size_t default_places() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return kMaxWaiting;
  const size_t limit = static_cast<size_t>(files.rlim_cur);
  const size_t places = limit > 2 * kReservedFiles ? limit - kReservedFiles : limit / 2;
  return std::clamp<size_t>(places, 16, kMaxWaiting);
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

class Server::Impl {
 public:
  Impl(const Gateway& gateway, Searcher& searcher) : gateway_(gateway), searcher_(searcher) {}
  ~Impl() { stop(); }

  bool start(const ListenAddress& address, std::string& message, size_t places) {
    listener_ = listen_on(address, port_, message);
    if (listener_ < 0) return false;
    gate_ = std::make_unique<ConnectionGate>(listener_, places ? places : default_places());
    if (!gate_->usable()) {
      message = "cannot poll connections";
      stop();
      return false;
    }
    try {
      threads_.emplace_back([this] { gate_->run(gateway_); });
      for (int i = 0; i < gateway_.config().threads; ++i)
        threads_.emplace_back(serve_connections, std::ref(*gate_), std::cref(gateway_), std::ref(searcher_));
    } catch (const std::exception& error) {
      message = std::string("cannot start the server's threads: ") + error.what();
      stop();
      return false;
    }
    return true;
  }

  int port() const { return port_; }

  void stop() {
    if (gate_) gate_->stop();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    gate_.reset();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }

 private:
  const Gateway& gateway_;
  Searcher& searcher_;
  int listener_ = -1;
  int port_ = 0;
  std::unique_ptr<ConnectionGate> gate_;
  std::vector<std::thread> threads_;
};

Server::Server(const Gateway& gateway, Searcher& searcher) : impl_(std::make_unique<Impl>(gateway, searcher)) {}
Server::~Server() = default;
bool Server::start(const ListenAddress& address, std::string& message, size_t places) {
  return impl_->start(address, message, places);
}
int Server::port() const { return impl_->port(); }
void Server::stop() { impl_->stop(); }

bool serve(const Gateway& gateway, const ListenAddress& address, Searcher& searcher, std::string& message) {
  // SIGINT and SIGTERM are taken by one thread that stops the server; every
  // other thread, started after this, has them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Each waiting connection holds an open file: room for all the places
  // when the hard limit allows it.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    const rlim_t wanted = kMaxWaiting + 2 * kReservedFiles;
    if (files.rlim_cur < wanted) {
      files.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
      setrlimit(RLIMIT_NOFILE, &files);
    }
  }

  Server server(gateway, searcher);
  if (!server.start(address, message)) return false;
  // An IPv6 address stands in brackets in a URL, as the port follows a colon.
  const bool ipv6 = address.host.find(':') != std::string::npos;
  std::printf("Listening on http://%s%s%s:%d/\n", ipv6 ? "[" : "", address.host.c_str(), ipv6 ? "]" : "",
              server.port());
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop_signals, &received);
  server.stop();
  return true;
}

}  // namespace kwest::web
