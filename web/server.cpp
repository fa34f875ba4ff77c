#include "web/server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "web/http_connection.h"
#include "web/searcher.h"
#include "web/watchdog.h"

namespace kwest::web {
namespace {

constexpr int kListenBacklog = 256;
// After a failed accept (no file descriptors left, say), wait this long.
constexpr auto kAcceptPause = std::chrono::milliseconds(10);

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

// The search of one request, on the connection's own thread. When the time
// limit passes first, the watchdog sends the "try a narrower query" answer
// and ends the connection; the search's results are then thrown away.
std::optional<SearchResults> timed_search(ConnectionWorker& worker, HttpConnection& connection,
                                          const HttpRequest& request, const SearchQuery& query, bool& answered_late) {
  const auto limit = std::chrono::milliseconds(worker.gateway.config().time_limit_ms);
  const auto watch = worker.watchdog->watch(Watchdog::Clock::now() + limit, [&worker, &connection, &request] {
    const SearchRunner give_up = [](const SearchQuery&) { return std::nullopt; };
    connection.send_at_once_and_end(worker.gateway.respond(request, give_up));
  });
  SearchResults results = worker.search(query);
  if (worker.watchdog->finish(watch)) return results;
  answered_late = true;
  return std::nullopt;
}

}  // namespace

void serve_connection(int socket, ConnectionWorker& worker) {
  const Gateway& gateway = worker.gateway;
  HttpConnection connection(socket);
  for (int served = 0; served < kKeepAliveRequests; ++served) {
    HttpRequest request;
    bool keep_alive = false;
    int refusal = 0;
    const ReadResult read = connection.read_request(request, keep_alive, refusal);
    if (read == ReadResult::kClosed) return;
    if (read == ReadResult::kRefused) {
      if (connection.send(gateway.refusal(refusal), false)) connection.finish_sending();
      return;
    }
    keep_alive = keep_alive && served + 1 < kKeepAliveRequests;
    bool answered_late = false;
    const HttpResponse response = gateway.respond(request, [&](const SearchQuery& query) {
      return timed_search(worker, connection, request, query, answered_late);
    });
    if (answered_late || !connection.send(response, keep_alive) || !keep_alive) return;
  }
}

namespace {

// A connection thread: serves one connection after another until the
// listener is shut.
void accept_connections(int listener, std::shared_ptr<const std::atomic<bool>> stopping, const Gateway& gateway,
                        std::shared_ptr<Watchdog> watchdog, SearchFunction search) {
  ConnectionWorker worker{gateway, std::move(watchdog), std::move(search)};
  while (!*stopping) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (*stopping) return;
      if (errno != EINTR && errno != ECONNABORTED) std::this_thread::sleep_for(kAcceptPause);
      continue;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    serve_connection(fd, worker);
    ::close(fd);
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

bool serve(const Gateway& gateway, const ListenAddress& address, const SearchFunctionMaker& make,
           std::string& message) {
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
  std::printf("Listening on http://%s:%d/\n", address.host.c_str(), port);
  std::fflush(stdout);

  const size_t threads = static_cast<size_t>(gateway.config().threads);
  // The threads share these with serve: one held by a search that ran past
  // its limit may outlive it.
  const auto watchdog = std::make_shared<Watchdog>();
  const auto stopping = std::make_shared<std::atomic<bool>>(false);
  for (size_t i = 0; i < threads; ++i) {
    std::thread(accept_connections, listener, stopping, std::cref(gateway), watchdog, make()).detach();
  }
  int received = 0;
  sigwait(&stop_signals, &received);
  *stopping = true;
  // Wakes the threads that wait in accept; one that serves a connection ends
  // when its client's time runs out.
  ::shutdown(listener, SHUT_RDWR);
  // The threads are not waited for: the process ends when serve returns.
  return true;
}

}  // namespace kwest::web
