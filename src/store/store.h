// The database handle shared by the whole back end, and the opening of the
// database file: connection settings and the numbered schema steps.
//
// One process keeps one connection for its whole life. The connection is
// opened without SQLite's own mutex, so the Store's mutex is the only thing
// between two threads using it: every store operation holds a Store::Lock
// from its first statement until its last row has been read.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/held_lock.h"
#include "store/sqlite.h"

namespace tarnel::store {

// The current UTC time in the stored time format, computed by SQLite; spliced
// into every UPDATE of jobs as the new updated_at and used by the column
// defaults, so stored times never come from the program's clock.
inline constexpr std::string_view NOW_SQL = "strftime('%Y-%m-%dT%H:%M:%SZ', 'now')";

// The schema steps 1 to 6, each one batch; user_version holds how many have
// been applied, so their count is the current schema version.
extern const std::array<std::string_view, 9> MIGRATIONS;

// Every connection of a Store has the SQL function tarnel_actor(), the
// store's actor name (NULL for a store without one): every write of a job's
// status also writes it to jobs.actor, so a job in "processing" or
// "renaming" names the store that holds it.

class Store {
 public:
  // A store without an actor (its jobs in progress look like those of an
  // ended process to every recovery).
  explicit Store(Connection connection);
  // A store that acts on jobs as `actor`, held alive by `lock`, the lock
  // file of that name in `claims`.
  Store(Connection connection, std::string actor, std::filesystem::path claims, platform::HeldLock lock);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Exclusive use of the connection for as long as the guard lives. The
  // guard always unlocks, also when an exception (a Panic) unwinds through
  // it, so a failed job never leaves the store unusable for other threads.
  class Lock {
   public:
    Connection& connection() { return *connection_; }
    Connection* operator->() { return connection_; }

   private:
    friend class Store;
    Lock(std::mutex& mutex, Connection& connection) : guard_(mutex), connection_(&connection) {}
    std::unique_lock<std::mutex> guard_;
    Connection* connection_;
  };

  Lock lock() { return Lock(mutex_, connection_); }

  // What emit_activity_changed calls: the desktop shell registers its
  // page-and-tray refresh here; a store without a listener (the assistant
  // connector's) does nothing on a change.
  void set_activity_listener(std::function<void()> listener);
  void notify_activity() const;

  // Whether the actor that last wrote a job's status still runs: a store
  // whose lock file is still held, in this process or another one. False
  // for no actor, or one that ended (crashed or killed included).
  bool actor_is_live(const std::optional<std::string>& actor) const;

  // Job holds: a job in "processing" or "renaming" is a live actor's work
  // only while that actor holds it. The status writes of the store take the
  // hold before they put a job into one of those statuses and let go once a
  // write settled it; an actor whose work ends with the job still in
  // progress (a commit refused after the file moved) lets go with
  // release_job, and the recovery then finishes the job during the run. A
  // store with an actor marks its holds in its lock file too, so another
  // process sees them; the kernel drops them with the process.
  // Whether `id` was held already.
  Result<bool> hold_job(int64_t id);
  void release_job(int64_t id);
  // Whether `actor`, the one that last wrote the job's status, holds job
  // `id` now.
  bool job_is_held(const std::optional<std::string>& actor, int64_t id) const;

 private:
  void register_actor_function();

  std::mutex mutex_;
  Connection connection_;
  std::string actor_;
  std::filesystem::path claims_;
  std::optional<platform::HeldLock> actor_lock_;
  mutable std::mutex holds_mutex_;
  std::set<int64_t> holds_;
  mutable std::mutex listener_mutex_;
  std::function<void()> listener_;
};

// Opens (creating when missing) the database file at `path`, creates its
// parent folders, sets up the connection and applies the schema steps it is
// missing. Blocks for the whole set-up. The connection has no actor: wrap it
// in a Store.
Result<Connection> open_database(const std::filesystem::path& path);

// open_database wrapped into a shared Store with an actor of its own: a
// name made of the process id and a random number, whose lock file it holds
// in the folder "claims" beside the database (lock files of actors that
// ended are deleted there first).
Result<std::shared_ptr<Store>> open_store(const std::filesystem::path& path);

}  // namespace tarnel::store
