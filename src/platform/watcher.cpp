// inotify behind FolderWatcher: one instance per watcher, one watch per
// added folder, a thread that waits on the instance and on a stop signal.
#include "platform/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "common/log.h"
#include "platform/os_error.h"
#include "platform/threads.h"

namespace tarnel::platform {

namespace fs = std::filesystem;

struct FolderWatcher::State {
  int inotify_fd = -1;
  int stop_fd = -1;
  Handler handler;
  std::atomic<bool> stopping{false};
  std::mutex mutex;                           // guards `folders`
  std::unordered_map<int, fs::path> folders;  // watch descriptor -> folder as added
  std::thread thread;

  ~State() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }
};

namespace {

// Changes an observer needs, nothing for reads: a read-only open or close
// says nothing about a document's content.
constexpr uint32_t kMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

void deliver(FolderWatcher::State& state, const Result<WatchEvent>& event) {
  // An exception must not end the thread with std::terminate; the handler
  // is the engine's, which has nothing to unwind here.
  try {
    state.handler(event);
  } catch (...) {
  }
}

// After an overflow: every entry of every watched folder, as "may have
// changed".
void report_everything(FolderWatcher::State& state) {
  std::vector<fs::path> folders;
  {
    std::lock_guard lock(state.mutex);
    for (const auto& [wd, folder] : state.folders) folders.push_back(folder);
  }
  for (const auto& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end && !state.stopping; it.increment(ec)) {
      WatchEvent event;
      event.kind = WatchEventKind::Any;
      event.paths.push_back(folder / it->path().filename());
      deliver(state, event);
    }
  }
}

WatchEvent event_for(uint32_t mask, fs::path path) {
  WatchEvent event;
  if (mask & IN_CREATE) {
    event.kind = WatchEventKind::Create;
  } else if (mask & IN_DELETE) {
    event.kind = WatchEventKind::Remove;
  } else if (mask & IN_MOVED_FROM) {
    event.kind = WatchEventKind::ModifyName;
    event.rename = WatchRenameMode::From;
  } else if (mask & IN_MOVED_TO) {
    event.kind = WatchEventKind::ModifyName;
    event.rename = WatchRenameMode::To;
  } else if (mask & IN_MODIFY) {
    event.kind = WatchEventKind::ModifyData;
  } else if (mask & IN_ATTRIB) {
    event.kind = WatchEventKind::ModifyMetadata;
  } else if (mask & IN_CLOSE_WRITE) {
    event.kind = WatchEventKind::ModifyOther;
  } else {
    event.kind = WatchEventKind::Access;
  }
  event.paths.push_back(std::move(path));
  return event;
}

void run_events(std::shared_ptr<FolderWatcher::State> state) {
  set_current_thread_name("tarnel-watcher");
  alignas(struct inotify_event) char buffer[64 * 1024];
  while (!state->stopping) {
    pollfd fds[2] = {{state->inotify_fd, POLLIN, 0}, {state->stop_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      deliver(*state, last_os_error());
      return;
    }
    if (fds[1].revents != 0 || state->stopping) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    ssize_t length = ::read(state->inotify_fd, buffer, sizeof buffer);
    if (length < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      deliver(*state, last_os_error());
      return;
    }
    for (char* at = buffer; at < buffer + length && !state->stopping;) {
      auto* raw = reinterpret_cast<struct inotify_event*>(at);
      at += sizeof(struct inotify_event) + raw->len;
      if (raw->mask & IN_Q_OVERFLOW) {
        report_everything(*state);
        continue;
      }
      fs::path folder;
      {
        std::lock_guard lock(state->mutex);
        auto it = state->folders.find(raw->wd);
        if (it == state->folders.end()) continue;
        folder = it->second;
        if (raw->mask & IN_IGNORED) state->folders.erase(it);
      }
      if (raw->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        if (raw->mask & IN_MOVE_SELF) {
          // A moved folder keeps its watch, and what happens inside would be
          // reported under a path that no longer exists: the watch goes, and
          // the next reconfiguration finds the folder missing and says so.
          std::lock_guard lock(state->mutex);
          if (state->folders.erase(raw->wd) > 0) ::inotify_rm_watch(state->inotify_fd, raw->wd);
        }
        deliver(*state, AppError::io(fmt::format("the watched folder {} went away", folder.string())));
        continue;
      }
      if (raw->len == 0 || raw->name[0] == '\0') continue;
      deliver(*state, event_for(raw->mask, folder / raw->name));
    }
  }
}

// File systems whose changes made on other machines inotify never sees.
bool is_remote_file_system(const fs::path& folder) {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return false;
  switch (static_cast<uint64_t>(info.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x5346414F:  // AFS
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9p
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<std::unique_ptr<FolderWatcher>> FolderWatcher::create(Handler handler) {
  auto state = std::make_shared<State>();
  state->handler = std::move(handler);
  state->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->inotify_fd < 0) {
    int code = errno;
    if (code == EMFILE) {
      return AppError::io(
          "the system's limit of file watchers is reached (fs.inotify.max_user_instances) (os error 24)",
          code);
    }
    return os_error(code);
  }
  state->stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (state->stop_fd < 0) return last_os_error();
  try {
    state->thread = start_program_thread([state] { run_events(state); });
  } catch (const std::system_error& e) {
    return os_error(e.code().value());
  }
  return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(state)));
}

FolderWatcher::~FolderWatcher() {
  state_->stopping = true;
  uint64_t one = 1;
  (void)!::write(state_->stop_fd, &one, sizeof one);
  if (!state_->thread.joinable()) return;
  if (state_->thread.get_id() == std::this_thread::get_id()) {
    state_->thread.detach();  // the thread holds its own reference to the state
  } else {
    state_->thread.join();
  }
}

Result<void> FolderWatcher::add_folder(const fs::path& folder) {
  std::lock_guard lock(state_->mutex);
  int wd = ::inotify_add_watch(state_->inotify_fd, folder.c_str(), kMask);
  if (wd < 0) {
    int code = errno;
    if (code == ENOSPC) {
      return AppError::io(
          "the system's limit of watched folders is reached (fs.inotify.max_user_watches) (os error 28)",
          code);
    }
    return os_error(code);
  }
  state_->folders[wd] = folder;
  if (is_remote_file_system(folder)) {
    log::get("tarnel_lib::platform")
        ->warn(
            "{} is on a network or FUSE file system: files written there by other machines are not noticed",
            folder);
  }
  return {};
}

}  // namespace tarnel::platform
