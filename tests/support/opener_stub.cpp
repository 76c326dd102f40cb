/*
 * Puts a shell script in place of xdg-open in a private folder, points two environment variables
 * away from the real desktop, and reads back what the script wrote. The constructor saves both
 * variables before it sets them, and the destructor puts them back. The record file is the only
 * link between the script and arguments(), which polls it.
 */
#include "opener_stub.h"

#include <stdlib.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace tarnel::test {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> get_env(const char* name) {
  const char* value = getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// A variable that was unset is removed again, not left behind as an empty string.
void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

}  // namespace

OpenerStub::OpenerStub(Mode mode) : bin_(dir_ / "bin"), record_(dir_ / "xdg-open.args") {
  const fs::path script = bin_ / "xdg-open";
  write_file(script,
             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + record_.string() + "'\n");
  // Without the execute bit the script is still found in PATH, but running it fails.
  fs::permissions(script, mode == Mode::Records ? fs::perms::owner_all : fs::perms::owner_read);
  old_path_ = get_env("PATH");
  old_bus_ = get_env("DBUS_SESSION_BUS_ADDRESS");
  setenv("PATH", bin_.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
}

OpenerStub::~OpenerStub() {
  restore_env("PATH", old_path_);
  restore_env("DBUS_SESSION_BUS_ADDRESS", old_bus_);
}

std::vector<std::string> OpenerStub::arguments(size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> lines;
  for (;;) {
    // Each round reads the whole file anew, so lines seen before are not counted twice. A record
    // that doesn't exist yet reads as empty.
    lines.clear();
    std::istringstream in(read_file(record_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // After the deadline the caller gets what there is, which may be fewer than `count`.
    if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace tarnel::test
