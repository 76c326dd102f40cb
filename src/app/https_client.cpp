#include "app/https_client.h"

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

const char* reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return nullptr;
  }
}

HttpsResult no_client(std::string error) {
  HttpsResult r;
  r.outcome = HttpsResult::Outcome::NoClient;
  r.error = std::move(error);
  return r;
}

}  // namespace

std::string status_text(long status) {
  const char* phrase = reason_phrase(status);
  return fmt::format("{} {}", status, phrase ? phrase : "<unknown status code>");
}

HttpsResult https_request(const HttpsRequest& request) {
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
    opt(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  opt(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // Worker threads: no SIGALRM for name resolution time-outs.
  opt(CURLOPT_NOSIGNAL, 1L);
  opt(CURLOPT_HTTPHEADER, headers.get());
  opt(CURLOPT_WRITEFUNCTION, keep_body);
  opt(CURLOPT_WRITEDATA, &sink);
  if (request.method == "POST") {
    opt(CURLOPT_POST, 1L);
    opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    opt(CURLOPT_POSTFIELDS, request.body.data());
  } else if (request.method != "GET") {
    return no_client("unsupported method " + request.method);
  }
  if (set != CURLE_OK) return no_client(curl_easy_strerror(set));

  char detail[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  const CURLcode done = curl_easy_perform(c);
  if (done != CURLE_OK) {
    result.outcome = HttpsResult::Outcome::NoResponse;
    result.error = sink.too_long ? "the answer is too long" : (detail[0] ? detail : curl_easy_strerror(done));
    result.body.clear();
    return result;
  }
  result.outcome = HttpsResult::Outcome::Response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  return result;
}

}  // namespace tarnel::app
