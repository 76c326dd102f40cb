// GET over HTTPS on libcurl, for the updater: https only (redirects too,
// at most a given number), certificate and host checks always on, limits on
// time and on the size of the answer, the body kept in memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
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

// "404 Not Found": the status and its standard reason phrase, or
// "<unknown status code>" for a number without one.
std::string status_text(long status);

}  // namespace tarnel::app
