/*
 * Sends one POST over libcurl and reports how it ended. The scheme, handle, headers and options
 * are settled first, and a failure there returns NoClient before anything is sent. The transfer
 * then blocks the caller while keep_body gathers the answer into the result through a Sink, and
 * its outcome decides between NoResponse and Response.
 */
#include "app/https_post.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace tarnel::app {
namespace {

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
  std::string* body;
  uint64_t limit;
  bool too_long = false;
};

// Called for each piece of the body as it arrives. With a limit of 10 and 8 bytes held, 2 more are
// kept, but 3 more would make 11, so none of that piece is stored.
size_t keep_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->body->size() + n > sink->limit) {
    sink->too_long = true;
    return 0;  // ends the transfer with a write error
  }
  sink->body->append(data, n);
  return n;
}

HttpsResult no_client(std::string error) {
  HttpsResult r;
  r.outcome = HttpsResult::Outcome::NoClient;
  r.error = std::move(error);
  return r;
}

}  // namespace

HttpsResult https_post(const HttpsPost& request) {
  // libcurl's global set-up is not safe to race with a first easy handle.
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  if (!request.url.starts_with("https://")) return no_client("only https:// addresses are allowed");
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return no_client("the HTTPS client could not be created");
  CURL* c = curl.get();

  HttpsResult result;
  Sink sink{&result.body, request.max_body_bytes};
  std::unique_ptr<curl_slist, ListFree> headers;
  // Appending to a list that has entries returns the same head, so the owner must release it
  // before reset, or reset would free the list just extended.
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return false;
    (void)headers.release();
    headers.reset(next);
    return true;
  };
  bool ok = true;
  for (const auto& [name, value] : request.headers) ok = ok && add_header(name + ": " + value);
  // No "Expect: 100-continue" round trip before a larger body.
  ok = ok && add_header("Expect:");
  if (!ok) return no_client("out of memory for the request headers");

  CURLcode set = CURLE_OK;
  // Keeps the first failure and skips the later options, so one check after the last covers them
  // all.
  auto opt = [&](CURLoption option, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(c, option, value);
  };
  opt(CURLOPT_URL, request.url.c_str());
  opt(CURLOPT_PROTOCOLS_STR, "https");
  opt(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  opt(CURLOPT_FOLLOWLOCATION, 0L);
  opt(CURLOPT_SSL_VERIFYPEER, 1L);
  opt(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) {
    opt(CURLOPT_CAINFO, request.ca_file.c_str());
    // Drops the default directory of authorities, leaving ca_file alone.
    opt(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  opt(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // Worker threads: no SIGALRM for name resolution time-outs.
  opt(CURLOPT_NOSIGNAL, 1L);
  opt(CURLOPT_HTTPHEADER, headers.get());
  opt(CURLOPT_WRITEFUNCTION, keep_body);
  opt(CURLOPT_WRITEDATA, &sink);
  opt(CURLOPT_POST, 1L);
  opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  // libcurl does not copy these bytes, so request.body must stay unchanged until the transfer
  // ends.
  opt(CURLOPT_POSTFIELDS, request.body.data());
  if (set != CURLE_OK) return no_client(curl_easy_strerror(set));

  char detail[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  const CURLcode done = curl_easy_perform(c);
  if (done != CURLE_OK) {
    result.outcome = HttpsResult::Outcome::NoResponse;
    // The flag goes first because libcurl itself would report only a write error.
    result.error = sink.too_long ? "the answer is too long" : (detail[0] ? detail : curl_easy_strerror(done));
    result.body.clear();
    return result;
  }
  result.outcome = HttpsResult::Outcome::Response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  return result;
}

}  // namespace tarnel::app
