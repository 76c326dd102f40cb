// A real database in a temporary folder and a documents folder to watch, an
// engine built on them with a stand-in for the pipeline, and helpers to set
// up rows and wait for background threads.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "documents_dir.h"
#include "engine/engine.h"
#include "store/jobs.h"
#include "store/settings_store.h"
#include "store/store.h"
#include "temp_dir.h"

namespace tarnel::engine::test {

namespace fs = std::filesystem;

// Polls `done` every 20 ms until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

class EngineTest : public ::testing::Test {
 protected:
  // Where the database is; a test may put it on a disk of its own.
  virtual fs::path database_path() { return db_dir / "tarnel.db"; }

  void SetUp() override {
    auto opened = store::open_store(database_path());
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    store = std::move(opened).value();
    set_paused(false);
    engine = std::make_shared<Engine>(
        store, [this] { changes += 1; },
        [this](store::Store& s, const store::Settings& settings, const ProcessRequest& request) {
          {
            std::lock_guard lock(processed_mutex);
            processed.push_back(request);
          }
          return process(s, settings, request);
        });
  }

  void set_paused(bool paused) {
    auto saved = store::modify_settings(*store, [&](store::Settings& s) -> Result<void> {
      s.monitoring_paused = paused;
      return {};
    });
    ASSERT_TRUE(saved.ok()) << saved.error().display();
  }

  void exec(const std::string& sql) {
    auto lock = store->lock();
    auto r = lock->exec(sql);
    ASSERT_TRUE(r.ok()) << sql << ": " << r.error().display();
  }

  // The first column of the first row as text; none for NULL or no row.
  std::optional<std::string> text(const std::string& sql) {
    auto lock = store->lock();
    auto stmt = lock->prepare("SELECT CAST((" + sql + ") AS TEXT)");
    if (!stmt.ok()) throw std::runtime_error(stmt.error().display());
    auto row = stmt->step();
    if (!row.ok() || !*row) return std::nullopt;
    return *stmt->column_opt_text(0);
  }
  int64_t count(const std::string& sql) { return std::stoll(text(sql).value_or("-1")); }

  static std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += (c == '\'') ? std::string("''") : std::string(1, c);
    return out + "'";
  }

  // A watched folder row for `path`; returns its id.
  int64_t add_folder(const fs::path& path, bool enabled = true,
                     std::optional<int64_t> last_active = std::nullopt) {
    exec("INSERT INTO watched_folders (path, enabled, last_active_at) VALUES (" + quoted(path.string()) +
         ", " + (enabled ? "1" : "0") + ", " + (last_active ? std::to_string(*last_active) : "NULL") + ")");
    return count("SELECT max(id) FROM watched_folders");
  }

  // Puts (id, path) into the watched list without a watcher, as if watching.
  void pretend_watched(int64_t id, const fs::path& path) {
    std::lock_guard lock(engine->watch_mutex);
    engine->watch.watched.push_back({id, path});
  }

  std::vector<FileJob> drain_channel() {
    std::vector<FileJob> out;
    while (auto job = engine->job_sender->receive_for(std::chrono::milliseconds(0)))
      out.push_back(std::move(*job));
    return out;
  }

  size_t pending_count() {
    std::lock_guard lock(engine->pending_mutex);
    return engine->pending.size();
  }
  std::optional<PendingFile> pending_entry(const fs::path& path) {
    std::lock_guard lock(engine->pending_mutex);
    auto it = engine->pending.find(path);
    if (it == engine->pending.end()) return std::nullopt;
    return it->second;
  }

  std::vector<ProcessRequest> processed_requests() {
    std::lock_guard lock(processed_mutex);
    return processed;
  }

  tarnel::test::TempDir db_dir;
  tarnel::test::DocumentsDir docs;
  std::shared_ptr<store::Store> store;
  std::atomic<int> changes{0};
  // What the stand-in pipeline does; by default it marks the job skipped.
  std::function<Result<void>(store::Store&, const store::Settings&, const ProcessRequest&)> process =
      [](store::Store& s, const store::Settings&, const ProcessRequest& r) -> Result<void> {
    return store::set_job_status(s, r.job_id, store::JobStatus::Skipped, std::string("test"));
  };
  std::mutex processed_mutex;
  std::vector<ProcessRequest> processed;
  std::shared_ptr<Engine> engine;
};

}  // namespace tarnel::engine::test
