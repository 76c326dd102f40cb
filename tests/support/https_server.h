// A local HTTPS server for tests of the program's HTTPS clients, on OpenSSL,
// listening on 127.0.0.1 at a free port. Never the internet.
//
// How to use it:
//   tarnel::test::HttpsServer server;                 // certificate for 127.0.0.1 and localhost
//   server.answer("POST", "/api/report", 204);            // status, optional body and headers
//   server.answer("GET", "/latest.json", {200, "{}", {{"Content-Type", "application/json"}}});
//   server.answer("GET", "/old", HttpsServer::Answer::redirect("https://127.0.0.1/new"));
//   server.answer("POST", "/slow", HttpsServer::Answer::silent());  // reads the request, never answers
//   ... point the client at server.url("/api/report") and trust only server.ca_file() ...
//   auto seen = server.requests();                    // what reached the server, bytes included
//
// Each run makes its own certificate authority and server certificate (EC
// P-256, in a temporary folder); the client must be given ca_file() as its
// only trusted authority. `Options::certificate_name` makes the server show a
// certificate for another name, so a client's host check can be tested. A
// path without an answer gets 404. Every connection is served on its own
// thread and closed after one answer; the destructor ends the silent ones.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace tarnel::test {

class HttpsServer {
 public:
  struct Answer {
    Answer(int status = 200, std::string body = "",
           std::vector<std::pair<std::string, std::string>> headers = {})
        : status(status), headers(std::move(headers)), body(std::move(body)) {}

    int status;
    // Sent as given, after the status line; Content-Length and
    // "Connection: close" are added by the server.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Read the request, then never answer (until the server is destroyed).
    bool never_answer = false;

    static Answer redirect(const std::string& location, int status = 302);
    static Answer silent();
  };

  struct Request {
    std::string method;
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string bytes;  // the whole request as received (head and body)

    // The first header of that name (ASCII case ignored), or "" when absent.
    std::string header(const std::string& name) const;
  };

  struct Options {
    // The DNS name (and, for an IP address, the IP entry) the server's
    // certificate is made for. Clients reach the server at 127.0.0.1, so any
    // other name makes their host check fail.
    std::string certificate_name = "127.0.0.1";
  };

  HttpsServer();
  explicit HttpsServer(Options options);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // Sets (or replaces) the answer to `method` on `path` (the target without
  // its query).
  void answer(const std::string& method, const std::string& path, Answer answer);

  int port() const { return port_; }
  // "https://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path = "/") const;
  // The PEM file of this run's certificate authority.
  const std::filesystem::path& ca_file() const { return ca_file_; }

  // Every complete request received so far, in arrival order.
  std::vector<Request> requests() const;

  // A port on 127.0.0.1 on which nothing listens (bound once, then closed).
  static int closed_port();

 private:
  void serve();
  void handle(int fd);

  TempDir dir_;
  std::filesystem::path ca_file_;
  void* ctx_ = nullptr;  // SSL_CTX*
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Answer> answers_;
  std::vector<Request> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> connections_;
};

}  // namespace tarnel::test
