/*
 * Lets one instance per user run and turns later starts into a request to the first. A file lock
 * in a private folder decides who is first; the winner then listens on a Unix socket beside it,
 * while a loser connects and sends one line, "show" with an optional activation token. The winner
 * accepts each connection, checks the sender's user and collects the line piece by piece without
 * blocking. The lock guards the socket path: a stale socket file may be removed only while the
 * lock is held, so it is taken first and released last.
 */
#include "platform/instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/product.h"
#include "platform/fatal_signal.h"
#include "platform/os_error.h"

namespace tarnel::platform {

namespace {

// Counts the line without its newline. The sender keeps to the same limit: "show " takes 5 bytes,
// leaving 4091 for the token.
constexpr size_t kMaxLine = 4096;
// "show " and the token must fit in one line the running program accepts.
constexpr size_t kMaxToken = kMaxLine - 5;
// The flock on this file is what counts, not its existence, so it is left in place on release.
constexpr std::string_view kLockName = "instance.lock";
constexpr std::string_view kSocketName = "instance.sock";

// The folder must be ours alone: a folder another user made (or could write
// to) would let that user take the guard or answer in our place.
Result<void> make_private_dir(const std::filesystem::path& dir) {
  // An existing folder is fine at this point, because the checks below apply to it just as to a
  // new one.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return last_os_error();
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the folder's place is refused as not a
  // folder.
  if (::lstat(dir.c_str(), &st) != 0) return last_os_error();
  if (!S_ISDIR(st.st_mode)) return AppError::invalid("the instance folder is not a folder: " + dir.string());
  if (st.st_uid != ::getuid()) {
    return AppError::invalid("the instance folder belongs to another user: " + dir.string());
  }
  // Any permission for group or others is refused: 0750 & 077 leaves 050.
  if ((st.st_mode & 077) != 0)
    return AppError::invalid("the instance folder is open to others: " + dir.string());
  return {};
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The comparison is >= because the terminating zero must fit as well; it is copied along by
  // size() + 1.
  if (text.size() >= sizeof(addr.sun_path)) {
    return AppError::invalid("the instance socket path is too long: " + text);
  }
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

// To be called only with the instance lock held, since it removes whatever socket file is at the
// path. Without that removal, bind would fail on a leftover file.
Result<UniqueFd> listen_at(const std::filesystem::path& path) {
  TRY_ASSIGN(sockaddr_un addr, socket_address(path));
  // A socket file left by an instance that was killed; the lock we hold
  // says nobody listens there any more.
  ::unlink(path.c_str());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return last_os_error();
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return last_os_error();
  if (::listen(fd.get(), 8) != 0) return last_os_error();
  return fd;
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error return in place of a SIGPIPE that would end the process, and errno is left for the caller
// to report.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Connects and sends the line; false when nobody listens yet.
Result<bool> send_request(const std::filesystem::path& path, std::string_view token) {
  TRY_ASSIGN(sockaddr_un addr, socket_address(path));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return last_os_error();
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    // These are the states of a winner that has the lock but isn't listening yet: no socket file,
    // or a file nobody answers on. They mean try again and not failure.
    if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN) return false;
    return last_os_error();
  }
  std::string line = "show";
  if (!token.empty()) line += " " + std::string(token);
  line += "\n";
  if (!write_all(fd.get(), line)) return last_os_error();
  // True says that the line was sent. No reply is read, so it does not say that the request was
  // carried out.
  return true;
}

// Activation tokens are printable ASCII; anything else (a byte of 0x80 or
// above included) is not handed to the toolkit, which expects UTF-8.
bool printable_token(std::string_view token) {
  for (unsigned char c : token) {
    // The range leaves out space and newline too, so a token can't split the request line. An
    // empty token passes.
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

}  // namespace

Result<std::filesystem::path> instance_guard_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return AppError::invalid("XDG_RUNTIME_DIR is not set");
  std::filesystem::path base(runtime);
  // A relative path would depend on the working directory, and two instances started from
  // different places would not find each other.
  if (!base.is_absolute()) return AppError::invalid("XDG_RUNTIME_DIR is not an absolute path");
  return base / std::string(kAppIdentifier);
}

// The socket file stays on disk here, unlike in release(); the next holder of the lock removes it
// in listen_at.
InstanceGuard::~InstanceGuard() {
  // A fatal signal later must not shut whatever socket takes the number.
  if (listener_.valid()) set_listener_to_stop_at_fatal_signal(-1);
}

// The order matters: the socket file is removed while the lock is still held. With the lock gone
// first, a new instance could bind its own socket at this path and have it deleted here.
void InstanceGuard::release() {
  if (listener_.valid()) {
    set_listener_to_stop_at_fatal_signal(-1);
    listener_.reset();
    ::unlink(socket_path_.c_str());
  }
  lock_.reset();
}

Result<std::variant<InstanceGuard, HandedOver>> acquire_instance_guard(const std::filesystem::path& dir,
                                                                       std::string_view token,
                                                                       std::chrono::milliseconds wait) {
  TRY(make_private_dir(dir));
  const auto lock_path = dir / std::string(kLockName);
  const auto socket_path = dir / std::string(kSocketName);
  // A token the running program would refuse would cost the whole hand-over
  // (no window shown); without one the window still comes up, only perhaps
  // not raised above others.
  if (!printable_token(token) || token.size() > kMaxToken) token = {};
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.valid()) return last_os_error();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    // The kernel drops the lock when its holder dies, so a crash leaves no stale lock behind. Each
    // round tries again, so this process takes over if the running instance exits in the meantime.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      TRY_ASSIGN(UniqueFd listener, listen_at(socket_path));
      set_listener_to_stop_at_fatal_signal(listener.get());
      return InstanceGuard(std::move(lock), std::move(listener), socket_path);
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return last_os_error();
    // The holder may be between taking the lock and listening; false then leads to a short sleep
    // and another round.
    TRY_ASSIGN(bool sent, send_request(socket_path, token));
    if (sent) return HandedOver{};
    // Tested after the attempt, so even a wait of 0 tries the lock and the hand-over once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return AppError::invalid("the running instance did not answer within " +
                               std::to_string(wait.count() / 1000) + " seconds");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Result<InstanceConnection> accept_instance_connection(int listener) {
  UniqueFd conn(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!conn.valid()) return last_os_error();
  ucred peer{};
  socklen_t size = sizeof(peer);
  // The kernel records these credentials when the peer connects, so the sender can't choose them.
  if (::getsockopt(conn.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return last_os_error();
  if (peer.uid != ::getuid()) {
    return AppError::invalid("refused a request from user " + std::to_string(peer.uid));
  }
  return InstanceConnection(std::move(conn));
}

// Meant to be called each time the connection becomes readable. An empty optional means the line
// is still incomplete, and line_ keeps what has come so far; otherwise the result is the finished
// request or the error that ends it.
std::optional<Result<InstanceRequest>> InstanceConnection::read_more() {
  while (true) {
    char buffer[512];
    const ssize_t n = ::read(fd_.get(), buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
      return Result<InstanceRequest>(last_os_error());
    }
    if (n == 0) {
      if (line_.find('\n') == std::string::npos)
        return Result<InstanceRequest>(AppError::invalid("the request ended without a line"));
      break;
    }
    line_.append(buffer, static_cast<size_t>(n));
    if (line_.find('\n') != std::string::npos) break;
    // Bounds what a sender that omits the newline can make this process store.
    if (line_.size() > kMaxLine) return Result<InstanceRequest>(AppError::invalid("the request is too long"));
  }
  std::string line = line_.substr(0, line_.find('\n'));
  // The check in the loop is skipped when the newline arrives, so the length is tested again: 4090
  // stored bytes plus a chunk with 11 more before its newline make 4101.
  if (line.size() > kMaxLine) return Result<InstanceRequest>(AppError::invalid("the request is too long"));
  InstanceRequest request;
  const auto blank = line.find(' ');
  request.command = line.substr(0, blank);
  // Splits at the first blank only: "show abc" gives the token abc, while a second blank stays in
  // the token and makes printable_token refuse it.
  if (blank != std::string::npos) request.token = line.substr(blank + 1);
  if (request.command != "show" || !printable_token(request.token)) {
    return Result<InstanceRequest>(AppError::invalid("unknown request"));
  }
  return Result<InstanceRequest>(std::move(request));
}

}  // namespace tarnel::platform
