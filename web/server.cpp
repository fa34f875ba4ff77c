#include "web/server.h"

#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <thread>

#include "web/search_pool.h"

namespace kwest::web {
namespace {

// A client that sends or reads nothing for this long loses its connection.
constexpr time_t kClientTimeoutSeconds = 5;
constexpr time_t kKeepAliveSeconds = 5;
constexpr size_t kKeepAliveRequests = 100;
// Searches are GET requests; a body is never needed.
constexpr size_t kMaxBodyBytes = 8 * 1024;

HttpRequest to_request(const httplib::Request& req) {
  HttpRequest request;
  request.method = req.method;
  const size_t question = req.target.find('?');
  request.path = req.target.substr(0, question);
  if (question != std::string::npos) request.query_string = req.target.substr(question + 1);
  request.host = req.get_header_value("Host");
  return request;
}

void fill(httplib::Response& res, const HttpResponse& response) {
  res.status = response.status;
  for (const auto& [name, value] : security_headers()) res.set_header(name, value);
  res.set_content(response.body, response.content_type);
}

// Blocks SIGINT and SIGTERM in every thread started after it, and stops the
// server from a thread of its own that waits for them.
void stop_on_signals(httplib::Server& server) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  std::thread([&server, set] {
    int received = 0;
    sigwait(&set, &received);
    server.stop();
  }).detach();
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

bool serve(const Gateway& gateway, const ListenAddress& address, std::string& message) {
  const size_t threads = static_cast<size_t>(gateway.config().threads);
  const auto limit = std::chrono::milliseconds(gateway.config().time_limit_ms);
  httplib::Server server;
  stop_on_signals(server);
  SearchPool pool(threads);
  const SearchRunner run = [&pool, limit](const SearchQuery& query) { return pool.search(query, limit); };

  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_read_timeout(kClientTimeoutSeconds);
  server.set_write_timeout(kClientTimeoutSeconds);
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  server.set_keep_alive_max_count(kKeepAliveRequests);
  server.set_payload_max_length(kMaxBodyBytes);
  server.set_pre_routing_handler([&gateway, &run](const httplib::Request& req, httplib::Response& res) {
    fill(res, gateway.respond(to_request(req), run));
    return httplib::Server::HandlerResponse::Handled;
  });
  // Requests the server itself refuses (too long, malformed) get the
  // gateway's short page with the server's status.
  const httplib::Server::HandlerWithResponse refuse = [&gateway](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    fill(res, gateway.refusal(res.status));
    return httplib::Server::HandlerResponse::Handled;
  };
  server.set_error_handler(refuse);

  if (address.port == 0) {
    const int port = server.bind_to_any_port(address.host);
    if (port < 0) {
      message = "cannot listen on " + address.host;
      return false;
    }
    std::printf("Listening on http://%s:%d/\n", address.host.c_str(), port);
  } else {
    if (!server.bind_to_port(address.host, address.port)) {
      message = "cannot listen on " + address.host + ":" + std::to_string(address.port);
      return false;
    }
    std::printf("Listening on http://%s:%d/\n", address.host.c_str(), address.port);
  }
  std::fflush(stdout);
  server.listen_after_bind();
  return true;
}

}  // namespace kwest::web
