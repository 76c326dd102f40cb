// The HTTPS client of the updater and the report upload, on libcurl. The GET
// and the POST share one set-up: the client, the https-only protocols, the
// certificate checks, the trusted authority, the headers and the bounded body.
#include "app/https_client.h"

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "common/product.h"

namespace tarnel::app {

namespace {

// Where one answer is collected. The body is borrowed from the caller's result and must outlive
// the transfer; over tells a stop at the limit from other write errors.
struct Sink {
  std::string* body = nullptr;
  uint64_t max = 0;
  bool over = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  // A chunk that would pass the limit is refused whole, never cut. With max 10 and 8 bytes held, a
  // chunk of 2 fits exactly, while a chunk of 3 makes 11 and ends the transfer with 8 bytes kept.
  if (sink->body->size() + bytes > sink->max) {
    sink->over = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  sink->body->append(data, bytes);
  return bytes;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The standard reason phrases.
constexpr std::pair<long, std::string_view> kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

void global_init() {
  // libcurl's global set-up is not safe to race with a first easy handle.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One request's client with what every request of the program sets: https
// alone (redirects too), the peer's certificate and host name checked, no
// signals (requests run on worker threads), the answer kept in `sink` up to
// its limit, and the header lines.
struct Client {
  // curl is given the addresses of error and sink, so a Client must stay where it is from set_up
  // until its transfer has ended.
  std::unique_ptr<CURL, CurlDeleter> curl;
  // curl does not copy the header list, so it is owned here and lives as long as the request.
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  char error[CURL_ERROR_SIZE] = {0};
  Sink sink;

  // The client's own text for a failed transfer.
  std::string failure(CURLcode code) const {
    // The buffer starts as an empty string, so a first byte other than zero means curl wrote a
    // detailed message; otherwise the general text for the code is used.
    return error[0] != '\0' ? std::string(error) : curl_easy_strerror(code);
  }
};

// Empty when the client could not be made; the text says why.
std::string set_up(Client& client, const std::string& url, const std::filesystem::path& ca_file,
                   const std::vector<std::string>& header_lines) {
  global_init();
  client.curl.reset(curl_easy_init());
  if (!client.curl) return "the HTTPS client could not be created";
  for (const std::string& line : header_lines) {
    // Appending to a list that has entries returns the same head. The old pointer is therefore
    // released, not reset, before the new one is stored: a plain reset would free the list just
    // extended. When appending fails, the old list is intact and still owned by the client.
    curl_slist* grown = curl_slist_append(client.headers.get(), line.c_str());
    if (grown == nullptr) return "out of memory for the request headers";
    (void)client.headers.release();
    client.headers.reset(grown);
  }
  CURL* c = client.curl.get();
  CURLcode set = CURLE_OK;
  // Remembers the first option that fails and skips the rest, so one check at the end covers them
  // all. A libcurl that does not support one of the https or certificate options thus stops the
  // request before anything is sent.
  auto opt = [&](CURLoption option, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(c, option, value);
  };
  // curl copies string options such as this one, so the url need not outlive the call.
  opt(CURLOPT_URL, url.c_str());
  opt(CURLOPT_ERRORBUFFER, client.error);
  opt(CURLOPT_NOSIGNAL, 1L);
  opt(CURLOPT_PROTOCOLS_STR, "https");
  opt(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  opt(CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 makes curl require that the certificate names the host being contacted.
  opt(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) {
    // That file alone: the system's folder of authorities stays out.
    opt(CURLOPT_CAINFO, ca_file.c_str());
    // The cast matters: curl_easy_setopt is variadic and reads a char pointer here, so the null
    // must be passed as one.
    opt(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (client.headers) opt(CURLOPT_HTTPHEADER, client.headers.get());
  opt(CURLOPT_WRITEFUNCTION, write_body);
  opt(CURLOPT_WRITEDATA, &client.sink);
  if (set != CURLE_OK) return curl_easy_strerror(set);
  return {};
}

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

// An HTTP error status is still an answer: the error result is kept for a client that could not be
// set up or a transfer that failed. Callers must look at status and over_limit themselves.
Result<HttpsAnswer> https_get(const HttpsGet& request) {
  HttpsAnswer answer;
  Client client;
  client.sink = Sink{&answer.body, request.max_body};
  if (std::string fault = set_up(client, request.url, request.ca_file, request.headers); !fault.empty())
    return AppError::invalid(std::move(fault));
  CURL* c = client.curl.get();
  // With no redirects allowed, following is switched off, so a 302 comes back as the answer
  // instead of failing as one redirect too many.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.max_redirects);
  if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  // A zero leaves curl's own default in place. The count is passed on as whole seconds, the unit
  // of this option, while https_post sets its limit in milliseconds.
  if (request.total_timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.total_timeout.count()));
  }
  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
  }
  // Ends a transfer that stays below this many bytes per second for the given time, so a stalled
  // download can stop without a cap on its total length.
  if (request.low_speed_bytes > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
  }

  const CURLcode code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  // Tested before the code, because the refused chunk also makes curl report a write error. An
  // answer over the limit is returned with its status and the part of the body that fitted, not as
  // an error.
  if (client.sink.over) {
    answer.over_limit = true;
    return answer;
  }
  if (code != CURLE_OK) return AppError::invalid(client.failure(code));
  return answer;
}

HttpsResult https_post(const HttpsPost& request) {
  HttpsResult result;
  // Covers every failure before the transfer begins, so NoClient means that nothing was sent.
  auto no_client = [&](std::string error) {
    result.outcome = HttpsResult::Outcome::NoClient;
    result.error = std::move(error);
    return result;
  };
  if (!request.url.starts_with("https://")) return no_client("only https:// addresses are allowed");
  std::vector<std::string> lines;
  for (const auto& [name, value] : request.headers) lines.push_back(name + ": " + value);
  // No "Expect: 100-continue" round trip before a larger body.
  lines.emplace_back("Expect:");
  Client client;
  client.sink = Sink{&result.body, request.max_body_bytes};
  if (std::string fault = set_up(client, request.url, request.ca_file, lines); !fault.empty())
    return no_client(std::move(fault));
  CURL* c = client.curl.get();
  CURLcode set = CURLE_OK;
  auto opt = [&](CURLoption option, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(c, option, value);
  };
  // A redirect is not followed, so the body goes to the given address alone and a 3xx status is
  // returned as the response.
  opt(CURLOPT_FOLLOWLOCATION, 0L);
  opt(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  opt(CURLOPT_POST, 1L);
  // The explicit size lets the body hold zero bytes; without it curl would measure the body with
  // strlen.
  opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  // curl keeps this pointer without copying the data, so the request's body must stay unchanged
  // until curl_easy_perform returns.
  opt(CURLOPT_POSTFIELDS, request.body.data());
  if (set != CURLE_OK) return no_client(curl_easy_strerror(set));

  const CURLcode done = curl_easy_perform(c);
  if (done != CURLE_OK) {
    result.outcome = HttpsResult::Outcome::NoResponse;
    // An answer over the limit counts as NoResponse here, unlike in https_get, and gets its own
    // text because curl's would only speak of a write error. The partial body is dropped.
    result.error = client.sink.over ? "the answer is too long" : client.failure(done);
    result.body.clear();
    return result;
  }
  result.outcome = HttpsResult::Outcome::Response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  return result;
}

std::string unreachable_text() {
  return fmt::format("{} couldn't reach {}. Check your internet connection and try again.", kProductName,
                     kMakerDomain);
}

// Gives, for example, "404 Not Found"; a code that is not in the table, such as 299, becomes "299
// <unknown status code>".
std::string status_text(long status) {
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return fmt::format("{} {}", status, reason);
  }
  return fmt::format("{} <unknown status code>", status);
}

}  // namespace tarnel::app
