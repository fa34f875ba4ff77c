// kwest-web: the search page of a site. Run by a web server as a CGI program,
// it answers the one request of its environment; with --listen it is its own
// HTTP server. Either way it reads its configuration, answers through the
// Gateway, and searches in-process.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "web/cgi.h"
#include "web/gateway.h"
#include "web/index_charset.h"
#include "web/program_search.h"
#include "web/search_pool.h"
#include "web/server.h"

namespace {

constexpr const char* kUsage =
    "usage: kwest-web --listen [HOST:]PORT --config FILE   (its own HTTP server; HOST is 127.0.0.1 unless given)\n"
    "       kwest-web [--config FILE]                      (as a CGI program; KWEST_WEB_CONFIG names the file)\n";

struct Options {
  std::string config;
  std::string listen;
  bool listening = false;
};

bool parse_options(const std::vector<std::string>& args, Options& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--config" || args[i] == "--listen") && i + 1 < args.size()) {
      (args[i] == "--config" ? options.config : options.listen) = args[i + 1];
      options.listening = options.listening || args[i] == "--listen";
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

bool load_gateway(const std::string& config_path, std::unique_ptr<kwest::web::Gateway>& gateway, std::string& message) {
  kwest::web::WebConfig config;
  kwest::web::Templates templates;
  if (config_path.empty()) {
    message = "no configuration file: give --config FILE or set KWEST_WEB_CONFIG";
    return false;
  }
  if (!kwest::web::read_web_config(config_path, config, message)) return false;
  kwest::web::choose_charset(config);
  if (!kwest::web::load_templates(config.templates_dir, templates, message)) return false;
  gateway = std::make_unique<kwest::web::Gateway>(std::move(config), std::move(templates));
  return true;
}

// One CGI request. A configuration that cannot be read is the site's
// problem: the visitor gets a plain 500 page, the server's log the reason.
int run_cgi(const std::string& config_path) {
  std::unique_ptr<kwest::web::Gateway> gateway;
  std::string message;
  kwest::web::HttpResponse response;
  if (!load_gateway(config_path, gateway, message)) {
    std::fprintf(stderr, "kwest-web: %s\n", message.c_str());
    response.status = 500;
    response.content_type = "text/plain; charset=utf-8";
    response.body = "The search page is not configured.\n";
  } else {
    kwest::web::SearchPool pool(1, kwest::web::program_search_function);
    const auto limit = std::chrono::milliseconds(gateway->config().time_limit_ms);
    response = gateway->respond(kwest::web::cgi_request(),
                                [&pool, limit](const kwest::web::SearchQuery& q) { return pool.search(q, limit); });
  }
  const std::string text = kwest::web::cgi_response_text(response);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(std::vector<std::string>(argv + 1, argv + argc), options)) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  if (!options.listening) {
    if (!std::getenv("GATEWAY_INTERFACE")) {
      std::fputs(kUsage, stderr);
      return 1;
    }
    if (options.config.empty() && std::getenv("KWEST_WEB_CONFIG")) options.config = std::getenv("KWEST_WEB_CONFIG");
    // A search that ran past the time limit may still be running on its
    // thread: the process ends without waiting for it.
    std::_Exit(run_cgi(options.config));
  }
  kwest::web::ListenAddress address;
  std::unique_ptr<kwest::web::Gateway> gateway;
  std::string message;
  if (!kwest::web::parse_listen_address(options.listen, address)) {
    std::fprintf(stderr, "kwest-web: --listen takes [HOST:]PORT, not %s\n", options.listen.c_str());
    return 1;
  }
  if (!load_gateway(options.config, gateway, message) ||
      !kwest::web::serve(*gateway, address, kwest::web::program_search_function, message)) {
    std::fprintf(stderr, "kwest-web: %s\n", message.c_str());
    return 1;
  }
  std::fflush(stdout);
  std::_Exit(0);
}
