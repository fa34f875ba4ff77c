// kwest-web: the search page of a site. Run by a web server as a CGI program,
// it answers the one request of its environment; with --listen it is its own
// HTTP server. Either way it reads its configuration, answers through the
// Gateway, and searches in-process.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/version.h"
#include "web/cgi.h"
#include "web/gateway.h"
#include "web/index_charset.h"
#include "web/searcher.h"
#include "web/server.h"

namespace {

constexpr const char* kUsage =
    "usage: kwest-web --listen [HOST:]PORT --config FILE   (its own HTTP server; HOST is 127.0.0.1 unless given)\n"
    "       kwest-web [--config FILE]                      (as a CGI program; KWEST_WEB_CONFIG names the file)\n"
    "       kwest-web --help | --version\n";

struct Options {
  std::string config;
  std::string listen;
  bool listening = false;
  bool help = false;     // --help: the usage text on standard output
  bool version = false;  // --version
};

bool parse_options(const std::vector<std::string>& args, Options& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    // Either ends the program at once, whatever else is given.
    if (args[i] == "--help" || args[i] == "--version") {
      (args[i] == "--help" ? options.help : options.version) = true;
      return true;
    }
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

kwest::web::HttpResponse plain_failure(const char* text) {
  kwest::web::HttpResponse response;
  response.status = 500;
  response.content_type = "text/plain; charset=utf-8";
  response.body = text;
  return response;
}

// One CGI request. A configuration that cannot be read is the site's
// problem: the visitor gets a plain 500 page, the server's log the reason;
// so does a request that fails past the gateway's own 500 page.
int run_cgi(const std::string& config_path) {
  std::unique_ptr<kwest::web::Gateway> gateway;
  std::string message;
  kwest::web::HttpResponse response;
  try {
    if (!load_gateway(config_path, gateway, message)) {
      kwest::web::log_to_stderr(message);
      response = plain_failure("The search page is not configured.\n");
    } else {
      const std::unique_ptr<kwest::web::Searcher> searcher = kwest::web::program_searcher();
      response = gateway->respond(kwest::web::cgi_request(), *searcher);
    }
  } catch (const std::exception& error) {
    kwest::web::log_to_stderr(std::string("the request failed: ") + error.what());
    response = plain_failure("The search failed.\n");
  }
  const std::string text = kwest::web::cgi_response_text(response);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

// The standalone server, until it is stopped. What fails before it serves
// (out of memory while reading the configuration, say) ends it with status 1.
int run_server(const Options& options) {
  kwest::web::ListenAddress address;
  if (!kwest::web::parse_listen_address(options.listen, address)) {
    std::fprintf(stderr, "kwest-web: --listen takes [HOST:]PORT, not %s\n", options.listen.c_str());
    return 1;
  }
  try {
    std::unique_ptr<kwest::web::Gateway> gateway;
    std::string message;
    const std::unique_ptr<kwest::web::Searcher> searcher = kwest::web::program_searcher();
    if (!load_gateway(options.config, gateway, message) || !kwest::web::serve(*gateway, address, *searcher, message)) {
      kwest::web::log_to_stderr(message);
      return 1;
    }
  } catch (const std::exception& error) {
    kwest::web::log_to_stderr(std::string("the server failed: ") + error.what());
    return 1;
  }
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
  if (options.help || options.version) {
    if (options.help) std::fputs(kUsage, stdout);
    if (options.version) std::printf("kwest-web %s\n", kwest::kProgramVersion);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (!options.listening) {
    if (!std::getenv("GATEWAY_INTERFACE")) {
      std::fputs(kUsage, stderr);
      return 1;
    }
    if (options.config.empty() && std::getenv("KWEST_WEB_CONFIG")) options.config = std::getenv("KWEST_WEB_CONFIG");
    return run_cgi(options.config);
  }
  return run_server(options);
}
