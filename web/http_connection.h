// The HTTP/1.1 of the standalone server, on the bytes a connection received:
// whether they hold a whole request yet, the request they begin with, and
// the bytes of an answer. Bodies are never needed (searches are GET
// requests): a small one is taken and dropped, a larger or chunked one is
// refused. Line ends are CR LF or a bare LF, as HTTP/1.1 lets a server read
// them; a CR anywhere else in a head, a repeated Content-Length and a
// Transfer-Encoding are refused, so that no request can be read as two.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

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
// What a connection that ends after its answer reads at most, and for how
// long, so that its client reads the answer instead of a reset connection.
constexpr size_t kMaxDrainBytes = 4 << 20;
constexpr std::chrono::seconds kDrainTime{2};

// Whether the bytes received so far hold a whole request: its head and the
// body it announces, or enough to refuse it. It remembers how far it has
// looked, so that a head that comes a byte at a time is read once, not once
// a byte; start anew (RequestScan{}) once a request is taken.
class RequestScan {
 public:
  bool whole(std::string_view input);

 private:
  size_t start_ = 0;     // the blank lines before the request line end here, or later
  size_t scanned_ = 0;   // no end of a head begins before this
  size_t whole_at_ = 0;  // the size that makes the request whole; 0: not known yet
};

// What taking a request from the received bytes came to.
enum class ReadResult {
  kRequest,  // a request was taken
  kPartial,  // the bytes hold no whole request yet
  kRefused,  // a malformed or oversized request: answer with `refusal` and close
};

// Takes the request that the bytes begin with (blank lines before it are
// passed over) and its body; on kRefused, refusal holds the status to send.
ReadResult take_request(std::string& input, HttpRequest& request, bool& keep_alive, int& refusal);

// The answer as sent: status line, headers and (unless HEAD) body.
std::string response_text(const HttpResponse& response, bool keep_alive);

}  // namespace kwest::web
