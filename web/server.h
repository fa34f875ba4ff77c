// The standalone mode of the gateway: its own HTTP server on a fixed pool of
// connection threads, with time limits for slow clients and limits on the
// size of a request, answering through the Gateway.
#pragma once

#include <string>

#include "web/gateway.h"

namespace kwest::web {

// Where to listen: a host (loopback when "") and a port (0: any free one).
struct ListenAddress {
  std::string host;
  int port = 0;
};

// Reads "HOST:PORT", ":PORT" or "PORT"; false when it is not one of those.
bool parse_listen_address(const std::string& text, ListenAddress& address);

// Serves until SIGINT or SIGTERM. Prints "Listening on http://HOST:PORT/" on
// standard output once the port is bound. Returns false with a message when
// the address cannot be bound.
bool serve(const Gateway& gateway, const ListenAddress& address, std::string& message);

}  // namespace kwest::web
