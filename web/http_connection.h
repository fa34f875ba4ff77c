// One HTTP/1.1 connection of the standalone server: reads request heads with
// limits on their size and on the time a client takes, and writes answers.
// Bodies are never needed (searches are GET requests): a small one is read
// and dropped, a larger or chunked one ends the connection with a refusal.
#pragma once

#include <chrono>
#include <string>

#include "web/gateway.h"

namespace kwest::web {

// A request head larger than this is refused (431), as is one with more header lines.
constexpr size_t kMaxRequestHead = 16 * 1024;
constexpr size_t kMaxHeaderLines = 100;
constexpr size_t kMaxRequestBody = 8 * 1024;
// The time a client has to send a whole request head, and to take an answer.
constexpr std::chrono::seconds kClientTimeLimit{10};
// An idle kept-alive connection is closed after this long.
constexpr std::chrono::seconds kKeepAliveIdle{5};
constexpr int kKeepAliveRequests = 100;
// What finish_sending reads at most, and for how long.
constexpr size_t kMaxDrainBytes = 4 << 20;
constexpr std::chrono::seconds kDrainTime{2};

// What reading a request came to.
enum class ReadResult {
  kRequest,  // a request was read
  kClosed,   // the client closed or went quiet, or nothing came: close without an answer
  kRefused,  // a malformed or oversized request: answer with `refusal` and close
};

class HttpConnection {
 public:
  explicit HttpConnection(int socket) : socket_(socket) {}

  // Reads the next request; on kRefused, refusal holds the status to send.
  // The first request's head must arrive within kClientTimeLimit, a later
  // one's within kKeepAliveIdle.
  ReadResult read_request(HttpRequest& request, bool& keep_alive, int& refusal);
  // Sends the answer; false when the client does not take it in time.
  bool send(const HttpResponse& response, bool keep_alive);
  // Ends a connection whose client may still be sending (a refused request):
  // closes the sending side and reads what still comes, for a short time, so
  // that the client reads the answer instead of a reset connection.
  void finish_sending();
  // True when bytes of a next request (a pipelined one) were read already.
  bool holds_next_request() const { return !buffer_.empty(); }

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);
  bool send_text(const std::string& text, bool wait);
  bool skip_body(size_t length, std::chrono::steady_clock::time_point deadline);

  int socket_;
  std::string buffer_;  // bytes read and not yet used
  int served_ = 0;      // requests read so far
};

}  // namespace kwest::web
