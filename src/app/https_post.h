// One HTTPS POST on libcurl, for the report upload (GET for the updater is
// in https_client.h): a new client per request, HTTPS only, the peer's certificate and host name
// always checked, no redirect followed (a 3xx answer comes back as it is),
// one time-out for the whole exchange. The proxy is libcurl's default (the
// usual *_proxy environment variables).
//
// Tests point `url` at a local server and `ca_file` at its authority; the
// program passes its built-in endpoint and leaves `ca_file` empty, which means
// the system's trusted authorities. There is no switch in the environment.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::app {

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

}  // namespace tarnel::app
