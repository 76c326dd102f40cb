/*
 * Serves canned answers over TLS from threads inside the test program. The constructor makes an
 * authority and a server certificate, opens a loopback socket and starts the acceptor, which gives
 * each connection a thread of its own. That thread reads one request, looks up its answer by
 * method and path, records the request and replies. One mutex guards the answers, the recorded
 * requests and the lists of sockets and threads. A pipe wakes the threads that wait in poll when
 * the server is destroyed.
 */
#include "https_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tarnel::test {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Throws with the oldest error in OpenSSL's queue for this thread, so call it right after the
// failing step.
[[noreturn]] void fail(const std::string& what) {
  char buf[256] = "";
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  throw std::runtime_error("https test server: " + what + ": " + buf);
}

// X509_add_ext stores a copy, so the extension made here is still freed here.
void add_ext(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
  if (!ext || !X509_add_ext(cert, ext, -1)) fail("extension " + value);
  X509_EXTENSION_free(ext);
}

// A certificate for `subject_cn` with `key`, signed by `issuer`/`issuer_key`,
// or self-signed when `issuer` is null (the authority).
Cert make_cert(EVP_PKEY* key, const std::string& subject_cn, X509* issuer, EVP_PKEY* issuer_key,
               const std::string& san, long serial) {
  Cert cert(X509_new());
  X509* x = cert.get();
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Valid from an hour ago until two days ahead, so a small clock difference doesn't make the
  // certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 2 * 86400);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(subject_cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  // The context tells the extensions below where to take values from. "hash" is computed from the
  // subject's public key, so the key must be set before; "keyid:always" copies the issuer's key
  // identifier, so the authority needs its own.
  X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
  if (!issuer) {
    add_ext(x, &ctx, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(x, &ctx, NID_subject_key_identifier, "hash");
  } else {
    add_ext(x, &ctx, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(x, &ctx, NID_key_usage, "critical,digitalSignature");
    add_ext(x, &ctx, NID_ext_key_usage, "serverAuth");
    add_ext(x, &ctx, NID_subject_key_identifier, "hash");
    add_ext(x, &ctx, NID_authority_key_identifier, "keyid:always");
    add_ext(x, &ctx, NID_subject_alt_name, san);
  }
  // Signing comes last because the signature covers all the fields and extensions set above.
  if (!X509_sign(x, issuer_key, EVP_sha256())) fail("signing");
  return cert;
}

std::string san_for(const std::string& name) {
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
    return name == "127.0.0.1" ? "IP:127.0.0.1,DNS:localhost" : "IP:" + name;
  }
  return "DNS:" + name;
}

bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, which a plain char can hold,
           // hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

const char* reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Fills `req` from the head (request line and headers, without the blank
// line). False when it is not a request line.
bool parse_head(const std::string& head, HttpsServer::Request& req) {
  size_t pos = 0;
  bool first = true;
  while (pos <= head.size()) {
    size_t end = head.find("\r\n", pos);
    // The last line has no line end; taking the rest of the head moves pos past its size, which
    // ends the loop.
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    pos = end + 2;
    if (first) {
      size_t a = line.find(' ');
      // b stays npos when there is no first space, so one check covers both. "GET /a?b HTTP/1.1"
      // gives the method "GET" and the target "/a?b".
      size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
      if (b == std::string::npos) return false;
      req.method = line.substr(0, a);
      req.target = line.substr(a + 1, b - a - 1);
      first = false;
    } else if (!line.empty()) {
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      req.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
  }
  return !first;
}

bool write_all(SSL* ssl, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    int n = SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

HttpsServer::Answer HttpsServer::Answer::redirect(const std::string& location, int status) {
  Answer a;
  a.status = status;
  a.headers = {{"Location", location}};
  return a;
}

HttpsServer::Answer HttpsServer::Answer::silent() {
  Answer a;
  a.never_answer = true;
  return a;
}

std::string HttpsServer::Request::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return "";
}

HttpsServer::HttpsServer() : HttpsServer(Options{}) {}

HttpsServer::HttpsServer(Options options) {
  // A client that hangs up mid-answer must not end the test program.
  signal(SIGPIPE, SIG_IGN);

  Key ca_key(EVP_EC_gen("P-256"));
  Key leaf_key(EVP_EC_gen("P-256"));
  if (!ca_key || !leaf_key) fail("key generation");
  // The authority signs itself, so its key is passed both as subject and as issuer key.
  Cert ca = make_cert(ca_key.get(), "tarnel test authority", nullptr, ca_key.get(), "", 1);
  Cert leaf = make_cert(leaf_key.get(), options.certificate_name, ca.get(), ca_key.get(),
                        san_for(options.certificate_name), 2);

  ca_file_ = dir_ / "ca.pem";
  FILE* f = std::fopen(ca_file_.c_str(), "w");
  if (!f) throw std::runtime_error("https test server: cannot write " + ca_file_.string());
  bool written = PEM_write_X509(f, ca.get()) == 1;
  std::fclose(f);
  if (!written) fail("writing the authority");

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) fail("SSL_CTX_new");
  ctx_ = ctx;
  // The context takes its own references to the certificate and key, so the local owners can
  // release theirs when the constructor ends.
  if (SSL_CTX_use_certificate(ctx, leaf.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, leaf_key.get()) != 1) {
    fail("loading the certificate");
  }

  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at zero, so bind picks a free one and getsockname reads back which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 16) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("https test server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("https test server: pipe");
  // Started last: the threads read the TLS context, the listening socket and the pipe without the
  // lock, so these must be ready by now.
  acceptor_ = std::thread([this] { serve(); });
}

HttpsServer::~HttpsServer() {
  {
    // With the lock held, a connection is either already listed and shut down here, or reaches
    // serve() later, which sees stopping_ and closes it.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutting down wakes a thread blocked in a read without releasing the descriptor, which its
    // handler still has to close.
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
  }
  // Nobody reads this byte, so the pipe stays readable and wakes the acceptor and all silent
  // handlers alike.
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  // The acceptor goes first, since it is the one that adds to connections_. The lock is not held
  // during the joins because finish() takes it.
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : connections_) t.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

// handle() copies the answer under the same lock, so replacing one doesn't disturb a reply already
// being sent.
void HttpsServer::answer(const std::string& method, const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[{method, path}] = std::move(answer);
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpsServer::Request> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// The port is bound but never listened on, and given back before the return, so connecting to it
// is refused as long as nobody else takes it.
int HttpsServer::closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("https test server: cannot find a free port");
  }
  close(fd);
  return ntohs(addr.sin_port);
}

void HttpsServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listening socket, so stopping wins over a connection that arrives at
    // the same moment.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A client that stalls mid-request must not hold its thread forever.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Held until the socket and its thread are both listed: the handler's finish() must find its
    // descriptor there, and the destructor must see the two together.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      close(fd);
      return;
    }
    open_fds_.push_back(fd);
    connections_.emplace_back([this, fd] { handle(fd); });
  }
}

void HttpsServer::handle(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  auto finish = [&] {
    SSL_free(ssl);
    // Removing and closing under one lock keeps the destructor from shutting down a number that
    // was closed and already reused for another connection.
    std::lock_guard lock(mutex_);
    open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
    close(fd);
  };
  // A client that refuses the certificate ends the handshake here.
  if (SSL_accept(ssl) != 1) return finish();

  std::string data;
  char buf[16384];
  size_t head_end;
  // A read may bring part of the body along with the head; those bytes stay in data and count
  // towards the length below.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return finish();
    data.append(buf, static_cast<size_t>(n));
  }
  Request req;
  if (!parse_head(data.substr(0, head_end), req)) return finish();
  size_t length = 0;
  std::string cl = req.header("Content-Length");
  if (!cl.empty()) length = std::stoul(cl);
  // A client that sends Expect may hold its body back until this interim reply, so it is sent only
  // while body bytes are missing.
  if (iequals(req.header("Expect"), "100-continue") && data.size() - head_end - 4 < length) {
    if (!write_all(ssl, "HTTP/1.1 100 Continue\r\n\r\n")) return finish();
  }
  // The 4 is the blank line's "\r\n\r\n": with head_end 100 and length 10, reading goes on until
  // 114 bytes are there.
  while (data.size() - head_end - 4 < length) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return finish();
    data.append(buf, static_cast<size_t>(n));
  }
  req.body = data.substr(head_end + 4, length);
  req.bytes = data.substr(0, head_end + 4 + length);

  Answer answer(404, "not found");
  {
    std::lock_guard lock(mutex_);
    // Without a '?' find returns npos and the whole target is kept; "/a?x=1" is looked up as "/a".
    std::string path = req.target.substr(0, req.target.find('?'));
    auto it = answers_.find({req.method, path});
    if (it != answers_.end()) answer = it->second;
    // Recorded before anything of the answer is sent, so a test whose client has its answer finds
    // the request in requests().
    requests_.push_back(req);
  }
  if (answer.never_answer) {
    // Waits on the pipe alone, so a client that gives up doesn't end this thread; the destructor
    // does.
    pollfd wake{wake_[0], POLLIN, 0};
    while (poll(&wake, 1, -1) < 0 && errno == EINTR) {
    }
    return finish();
  }
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
  for (const auto& [k, v] : answer.headers) out += k + ": " + v + "\r\n";
  // HTTP allows no body with 204 and 304, so both the length and the body are left out.
  if (answer.status != 204 && answer.status != 304) {
    out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  }
  out += "Connection: close\r\n\r\n";
  if (answer.status != 204 && answer.status != 304) out += answer.body;
  // The close notice tells the client that the answer ended here and was not cut off.
  if (write_all(ssl, out)) SSL_shutdown(ssl);
  finish();
}

}  // namespace tarnel::test
