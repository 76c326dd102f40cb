// The local HTTPS test server answers what a test set, records what reached
// it, and can be refused by a client that checks certificates: driven here
// with plain libcurl so its own faults don't hide behind the program's client.
#include "https_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

namespace tarnel::test {
namespace {

// What one fetch leaves behind. A failed transfer shows in code, and status stays 0 if no response
// arrived. The head holds the raw header lines, line ends included, so tests can search it for
// "\r\n".
struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string head;
  std::string body;
};

// Serves both the body and the header callback, told apart only by the string passed as out. The
// data has no terminating null, so its length is given; returning any other count would make
// libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Sends a GET, or a JSON POST when post is given, on a fresh handle, so no connection or setting
// carries over. Failures are returned rather than asserted, since some tests expect them.
Reply fetch(const std::string& url, const std::string& ca_file, const std::string* post = nullptr,
            long timeout_ms = 5000) {
  Reply r;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  // Turns off libcurl's default certificate directory, leaving ca_file to decide which authority
  // is accepted.
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.head);
  curl_slist* headers = nullptr;
  if (post) {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps this pointer without copying the bytes, so the string must outlive the
    // transfer.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, post->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
  }
  r.code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  // The handle refers to the list during the transfer, so it is freed only afterwards; for a GET
  // it is null, which is allowed.
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  return r;
}

TEST(HttpsServer, AnswersEachPathAndMethodAsSetAndRecordsTheRequestBytes) {
  HttpsServer server;
  server.answer("GET", "/a", {200, "hello", {{"X-Test", "yes"}}});
  server.answer("POST", "/a", {599, "odd"});

  Reply get = fetch(server.url("/a?q=1"), server.ca_file());
  ASSERT_EQ(get.code, CURLE_OK) << curl_easy_strerror(get.code);
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, "hello");
  EXPECT_NE(get.head.find("X-Test: yes\r\n"), std::string::npos);

  // Large enough that curl asks for "100 Continue" first.
  std::string body(200000, 'x');
  body.front() = '{';
  Reply post = fetch(server.url("/a"), server.ca_file(), &body);
  ASSERT_EQ(post.code, CURLE_OK) << curl_easy_strerror(post.code);
  EXPECT_EQ(post.status, 599);
  EXPECT_EQ(post.body, "odd");

  Reply missing = fetch(server.url("/none"), server.ca_file());
  // No answer was set for this path, yet the request is still recorded, as the third one below.
  EXPECT_EQ(missing.status, 404);

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/a?q=1");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, body);
  EXPECT_EQ(seen[1].header("content-type"), "application/json");
  // The request line has 16 characters, and the 17th is the carriage return after it.
  EXPECT_EQ(seen[1].bytes.substr(0, 17), "POST /a HTTP/1.1\r");
  EXPECT_EQ(seen[1].bytes.substr(seen[1].bytes.size() - body.size()), body);
}

TEST(HttpsServer, RedirectAnswerCarriesTheLocation) {
  HttpsServer server;
  server.answer("GET", "/old", HttpsServer::Answer::redirect("https://127.0.0.1/new", 301));
  // fetch doesn't ask libcurl to follow redirects, so the 301 itself comes back and nothing need
  // listen at the new address.
  Reply r = fetch(server.url("/old"), server.ca_file());
  ASSERT_EQ(r.code, CURLE_OK);
  EXPECT_EQ(r.status, 301);
  EXPECT_NE(r.head.find("Location: https://127.0.0.1/new\r\n"), std::string::npos);
}

TEST(HttpsServer, IsTrustedOnlyThroughItsOwnAuthorityAndName) {
  HttpsServer server;
  server.answer("GET", "/", {});
  HttpsServer other;  // another run's authority
  EXPECT_EQ(fetch(server.url(), other.ca_file().string()).code, CURLE_PEER_FAILED_VERIFICATION);

  HttpsServer wrong_name({.certificate_name = "another.example"});
  wrong_name.answer("GET", "/", {});
  EXPECT_EQ(fetch(wrong_name.url(), wrong_name.ca_file()).code, CURLE_PEER_FAILED_VERIFICATION);
  // The client gives up during the TLS handshake, before it sends any HTTP request.
  EXPECT_TRUE(wrong_name.requests().empty());
}

TEST(HttpsServer, SilentAnswerTimesTheClientOutAndClosedPortRefuses) {
  HttpsServer server;
  server.answer("POST", "/slow", HttpsServer::Answer::silent());
  std::string body = "{}";
  Reply r = fetch(server.url("/slow"), server.ca_file(), &body, 500);
  EXPECT_EQ(r.code, CURLE_OPERATION_TIMEDOUT);
  // The request arrived in full, so the timeout came from the missing answer.
  EXPECT_EQ(server.requests().size(), 1u);

  Reply refused =
      fetch("https://127.0.0.1:" + std::to_string(HttpsServer::closed_port()) + "/", server.ca_file());
  EXPECT_EQ(refused.code, CURLE_COULDNT_CONNECT);
}

}  // namespace
}  // namespace tarnel::test
