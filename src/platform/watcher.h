// The folder-change watcher: inotify in place of the directory-change
// notifications of other systems. One watch per folder, not recursive: only
// entries directly inside an added folder are reported. Events arrive on the
// watcher's own thread, which calls one handler for each of them.
//
// inotify reports only changes made through this machine's kernel: on most
// network and FUSE mounts, files written elsewhere are never seen (a folder
// scan still finds them). When the kernel's event queue overflows, events
// were lost; the watcher then reports every entry of every added folder
// again, so the handler sees each file that may have changed.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "common/result.h"

namespace tarnel::platform {

// What happened, in the vocabulary the engine distinguishes.
enum class WatchEventKind {
  Access,          // opened, read or closed without writing
  Create,          // a new entry
  Remove,          // an entry was deleted
  ModifyData,      // content written
  ModifyMetadata,  // permissions, times, owner
  ModifyOther,     // a writer closed the file (its content is complete for now)
  ModifyName,      // renamed; see WatchRenameMode
  Any,             // something may have changed (reported after an overflow)
};

enum class WatchRenameMode { Any, To, From, Both, Other };

struct WatchEvent {
  WatchEventKind kind = WatchEventKind::Any;
  WatchRenameMode rename = WatchRenameMode::Any;  // only for ModifyName
  std::vector<std::filesystem::path> paths;       // the added folder joined with the entry's name
};

class FolderWatcher {
 public:
  // Called on the watcher's thread, one event at a time: an event, or an
  // error (a watched folder went away, the event queue could not be read).
  // A folder that was deleted, unmounted or renamed is no longer watched.
  using Handler = std::function<void(const Result<WatchEvent>&)>;

  // Starts the event thread. Fails when the system's limit of watcher
  // instances is reached or the thread cannot start.
  static Result<std::unique_ptr<FolderWatcher>> create(Handler handler);

  // Stops the event thread and waits for it, unless called on that thread
  // itself (the handler dropped the last owner), where it lets the thread
  // finish on its own after the current event.
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Watches the entries directly inside `folder`. Events for it are
  // delivered from the moment this returns. A full watch table (ENOSPC)
  // fails with a text naming the fs.inotify.max_user_watches limit.
  Result<void> add_folder(const std::filesystem::path& folder);

  struct State;

 private:
  explicit FolderWatcher(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tarnel::platform
