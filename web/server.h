// The standalone mode: a small HTTP/1.1 server of the gateway's own on a
// fixed pool of connection threads. One more thread holds the connections
// whose request head has not come in full, so a slow or idle client holds no
// connection thread. A client has time limits for sending a request and
// taking the answer, requests have size limits, and an idle kept-alive
// connection is closed after a few seconds.
#pragma once

#include <memory>
#include <string>

#include "web/gateway.h"
#include "web/searcher.h"
#include "web/watchdog.h"

namespace kwest::web {

// Where to listen: a host (loopback when "") and a port (0: any free one).
struct ListenAddress {
  std::string host;
  int port = 0;
};

// Reads "HOST:PORT", ":PORT" or "PORT" (an IPv6 host in brackets); false when
// it is none of those.
bool parse_listen_address(const std::string& text, ListenAddress& address);

// What a connection thread owns and shares: its search (over index files it
// keeps open) and the watchdog of the time limit.
struct ConnectionWorker {
  const Gateway& gateway;
  std::shared_ptr<Watchdog> watchdog;
  SearchFunction search;
};

// Answers the requests of one connection whose request head has come, each
// search held to the configured time limit; `served` counts its requests up
// to kKeepAliveRequests. True when the connection is kept alive and waits for
// a next request that has not come yet. Exposed for tests.
bool serve_connection(int socket, ConnectionWorker& worker, int& served);

// Serves until SIGINT or SIGTERM. Prints "Listening on http://HOST:PORT/" on
// standard output once the port is bound. Returns false with a message when
// the address cannot be bound. Each connection thread makes its search with `make`.
bool serve(const Gateway& gateway, const ListenAddress& address, const SearchFunctionMaker& make, std::string& message);

}  // namespace kwest::web
