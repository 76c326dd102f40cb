// The desktop program's single-instance guard: one running program per user
// session. The first start holds an flock on a lock file in a private folder
// under $XDG_RUNTIME_DIR and listens on a Unix socket beside it; a second
// start finds the lock taken, connects, hands over one line ("show" and its
// activation token) and ends. The folder is the user's own (created 0700,
// its owner and mode checked, never a link), and the running program reads
// only from peers of its own user (SO_PEERCRED), so no other account can
// poke it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"
#include "platform/file_read.h"

namespace tarnel::platform {

// $XDG_RUNTIME_DIR/app.tarnel.desktop; an error when XDG_RUNTIME_DIR is unset
// or not absolute.
Result<std::filesystem::path> instance_guard_dir();

// Held by the running instance for its whole life.
class InstanceGuard {
 public:
  InstanceGuard(UniqueFd lock, UniqueFd listener, std::filesystem::path socket_path)
      : lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)) {}
  InstanceGuard(InstanceGuard&&) = default;
  InstanceGuard& operator=(InstanceGuard&&) = default;
  ~InstanceGuard();

  // The listening socket (non-blocking), for the event loop to watch.
  int listener() const { return listener_.get(); }
  bool held() const { return lock_.valid(); }

  // Gives the guard up: the socket is closed and removed, the lock released,
  // so a process started next takes it (a restart hands it on this way).
  void release();

 private:
  UniqueFd lock_;
  UniqueFd listener_;
  std::filesystem::path socket_path_;
};

// A second start's hand-over was delivered to the running instance.
struct HandedOver {};

// Takes the guard in `dir`, or, when another process holds it, connects to
// that process (retrying for at most `wait` while it is still starting or
// ending by a fatal signal, whose handler shuts the socket and may take 10
// seconds to let go, and taking the guard itself should that process end
// meanwhile) and sends it
// "show" with `token` (an activation token, may be empty; one that is not
// printable ASCII or too long for the request line is dropped, not sent).
Result<std::variant<InstanceGuard, HandedOver>> acquire_instance_guard(
    const std::filesystem::path& dir, std::string_view token,
    std::chrono::milliseconds wait = std::chrono::seconds(20));

// What a second start asked for.
struct InstanceRequest {
  std::string command;  // "show"
  std::string token;    // the activation token, or ""
};

// One second start's connection, read as its bytes arrive: the event loop
// watches `fd()` and calls `read_more()` whenever it is readable, so a peer
// that sends nothing, or sends slowly, never holds the loop. The caller
// decides how long to wait for the line (and drops the connection after).
class InstanceConnection {
 public:
  explicit InstanceConnection(UniqueFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }

  // Reads what has arrived, never waiting: nothing while the line is not
  // complete yet; then the request, or an error when the peer ended before a
  // line, sent more than 4096 bytes, or sent anything but "show" or
  // "show <token>" with a token of printable ASCII (0x21 to 0x7E).
  std::optional<Result<InstanceRequest>> read_more();

 private:
  UniqueFd fd_;
  std::string line_;
};

// Accepts one connection on `listener` (non-blocking). A peer of another user
// is refused.
Result<InstanceConnection> accept_instance_connection(int listener);

}  // namespace tarnel::platform
