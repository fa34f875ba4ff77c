// The standalone mode: a small HTTP/1.1 server of the gateway's own on a
// fixed pool of connection threads. One more thread holds the connections
// whose request head has not come in full, so a slow or idle client holds no
// connection thread. A client has time limits for sending a request and
// taking the answer, requests have size limits, and an idle kept-alive
// connection is closed after a few seconds. No exception leaves a thread: a
// request that fails is answered with 500 and logged, and the server goes on.
#pragma once

#include <memory>
#include <string>

#include "web/gateway.h"
#include "web/searcher.h"

namespace kwest::web {

// Where to listen: a host (loopback when "") and a port (0: any free one).
struct ListenAddress {
  std::string host;
  int port = 0;
};

// Reads "HOST:PORT", ":PORT" or "PORT" (an IPv6 host in brackets); false when
// it is none of those.
bool parse_listen_address(const std::string& text, ListenAddress& address);

// Answers the requests of one connection whose request head has come, each
// search with the configured time limit as its deadline; `served` counts its
// requests up to kKeepAliveRequests. True when the connection is kept alive
// and waits for a next request that has not come yet. Exposed for tests.
bool serve_connection(int socket, const Gateway& gateway, Searcher& searcher, int& served);

// Serves until SIGINT or SIGTERM, then ends its threads and returns. Prints
// "Listening on http://HOST:PORT/" on standard output once the port is bound.
// Returns false with a message when the address cannot be bound.
bool serve(const Gateway& gateway, const ListenAddress& address, Searcher& searcher, std::string& message);

}  // namespace kwest::web
