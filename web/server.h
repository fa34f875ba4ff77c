// The standalone mode of the gateway: a small HTTP/1.1 server of its own on a
// fixed pool of connection threads, answering through the Gateway. A client
// has a time limit for sending each request head and for taking the answer,
// requests have a size limit, and an idle kept-alive connection is closed
// after a few seconds, so no client holds a thread for long.
#pragma once

#include <string>

#include "web/gateway.h"

namespace kwest::web {

// Where to listen: a host (loopback when "") and a port (0: any free one).
struct ListenAddress {
  std::string host;
  int port = 0;
};

// Reads "HOST:PORT", ":PORT" or "PORT" (an IPv6 host in brackets); false when
// it is none of those.
bool parse_listen_address(const std::string& text, ListenAddress& address);

// Serves until SIGINT or SIGTERM. Prints "Listening on http://HOST:PORT/" on
// standard output once the port is bound. Returns false with a message when
// the address cannot be bound.
bool serve(const Gateway& gateway, const ListenAddress& address, std::string& message);

}  // namespace kwest::web
