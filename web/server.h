// The standalone mode: a small HTTP/1.1 server of the gateway's own. One
// polling thread holds every connection that is not being answered: it
// reads request heads as they come, waits between kept-alive and pipelined
// requests, writes what an answer's client has not taken yet, and sleeps
// while nothing arrives. A fixed pool of connection threads answers whole
// requests, one at a time each, so a slow, idle or pipelining client holds a
// thread only while its own request is answered, and each search stops at
// its time limit, counted from when its request had come whole. While no
// other connection waits for a thread, the thread that answered a kept-alive
// request looks for the connection's next one for a fraction of a
// millisecond and answers it itself, so that a client that asks again at once
// is not handed over twice a request.
//
// Waiting places are shared: a client address (an IPv6 one by its /64) has
// at most a fixed number, and when it or the server is full, its or the
// server's connection that has waited longest is closed for the new one. A
// client has time limits for sending a request head and taking an answer,
// requests have size limits, and an idle kept-alive connection is closed
// after a few seconds. No exception leaves a thread: a request that fails is
// answered with 500 and logged, and the server goes on.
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

// Waiting places: in all, and for one client address.
constexpr size_t kMaxWaiting = 4096;
constexpr size_t kMaxWaitingPerClient = 256;

// A running server: its polling thread and connection threads, until stop().
class Server {
 public:
  Server(const Gateway& gateway, Searcher& searcher);
  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the address and starts the threads; false with a message when the
  // address cannot be bound or the threads cannot start. `places` bounds the
  // waiting places in all (0: kMaxWaiting, or fewer when open files are
  // scarce).
  bool start(const ListenAddress& address, std::string& message, size_t places = 0);
  // The port bound.
  int port() const;
  // Ends the threads (a search being answered ends first) and closes every
  // connection.
  void stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Serves until SIGINT or SIGTERM, then ends its threads and returns. Prints
// "Listening on http://HOST:PORT/" on standard output once the port is bound.
// Returns false with a message when the address cannot be bound.
bool serve(const Gateway& gateway, const ListenAddress& address, Searcher& searcher, std::string& message);

}  // namespace kwest::web
