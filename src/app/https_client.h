// The program's one HTTPS client, on libcurl: a GET for the updater and a
// POST for the report upload. Both speak https only, always check the peer's
// certificate and host name, keep the answer in memory up to a limit and run
// to their end on the calling thread. A new client is made per request; the
// proxy is libcurl's default (the usual *_proxy environment variables).
//
// Tests point the address at a local server and `ca_file` at its authority;
// the program passes its built-in endpoints and leaves `ca_file` empty, which
// means the system's trusted authorities. There is no switch in the
// environment.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace tarnel::app {

struct HttpsGet {
  std::string url;
  // Whole header lines, "Name: value".
  std::vector<std::string> headers;
  std::string user_agent;
  // The one authority to trust; empty trusts the system's.
  std::filesystem::path ca_file;
  // A body longer than this stops the transfer (HttpsAnswer::over_limit).
  size_t max_body = 0;
  std::chrono::seconds total_timeout{0};  // 0: none
  std::chrono::seconds connect_timeout{0};
  // Abort when fewer than `low_speed_bytes` a second arrive for
  // `low_speed_time`; 0: never.
  long low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
  long max_redirects = 5;
};

struct HttpsAnswer {
  long status = 0;
  std::string body;
  // The body passed max_body; `body` holds what came before.
  bool over_limit = false;
};

// True when `url` starts with "https://" (ASCII case ignored).
bool is_https_url(std::string_view url);

// Makes the request. A transfer that fails (no connection, certificate,
// time-out, a redirect to anything but https) is an Invalid error with the
// client's text; any answer, whatever its status, is a value.
Result<HttpsAnswer> https_get(const HttpsGet& request);

// A POST follows no redirect: a 3xx answer comes back as it is.
struct HttpsPost {
  std::string url;  // must start with "https://"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The only authority trusted when set; the system's store otherwise.
  std::filesystem::path ca_file;
  // Connecting, the handshake, sending and receiving must all end within it.
  std::chrono::milliseconds timeout{20000};
  // The body is kept up to this many bytes; a longer one fails the exchange.
  uint64_t max_body_bytes = 16 * 1024 * 1024;
};

struct HttpsResult {
  enum class Outcome {
    Response,    // `status` and `body` hold the answer
    NoResponse,  // resolution, connection, TLS, time-out or transfer failed
    NoClient,    // the client could not be set up
  };
  Outcome outcome = Outcome::NoClient;
  long status = 0;
  std::string body;
  std::string error;  // libcurl's description, for the two failures
};

// Runs the exchange to its end on the calling thread (which it blocks).
HttpsResult https_post(const HttpsPost& request);

// "tarnel couldn't reach tarnel.app. Check your internet connection and try
// again.": what the page shows when a request to the maker got no answer
// (the client's own text goes to the log, never to the user).
std::string unreachable_text();

// "404 Not Found": the status and its standard reason phrase, or
// "<unknown status code>" for a number without one.
std::string status_text(long status);

}  // namespace tarnel::app
