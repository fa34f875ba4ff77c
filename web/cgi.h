// The CGI side of the gateway: the request read from the environment that a
// web server sets for a CGI program, and the answer written to standard
// output as one CGI response.
#pragma once

#include <string>

#include "web/gateway.h"

namespace kwest::web {

// The request the environment describes (REQUEST_METHOD, PATH_INFO,
// QUERY_STRING, SCRIPT_NAME, HTTP_HOST, HTTPS).
HttpRequest cgi_request();

// The response as CGI output: a Status line, the headers, a blank line and
// the body, written with one call.
std::string cgi_response_text(const HttpResponse& response);

}  // namespace kwest::web
