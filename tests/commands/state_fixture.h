// What the tests of the settings, folder and naming commands share beyond the
// command fixture: a documents folder outside the system folders, a private
// XDG_CONFIG_HOME for the autostart entry, an engine whose change callback
// the host records ("engine change", the end of every watcher rebuild), and
// helpers to seed jobs and run SQL on the test's database.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "command_fixture.h"
#include "documents_dir.h"
#include "engine/engine.h"
#include "store/settings_store.h"
#include "temp_dir.h"

namespace tarnel::commands::testing {

namespace fs = std::filesystem;

class StateTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    engine_ = std::make_shared<engine::Engine>(
        store_, [this] { host_.note("engine change"); }, nullptr);
    register_state();
  }
  void TearDown() override {
    CommandTest::TearDown();
    std::lock_guard lock(engine_->watch_mutex);
    engine_->watch.watcher.reset();
  }

  fs::path autostart_entry() const { return config_.path() / "autostart" / "app.tarnel.desktop"; }

  void exec(const std::string& sql) {
    auto lock = store_->lock();
    auto r = lock->exec(sql);
    ASSERT_TRUE(r.ok()) << sql << ": " << r.error().display();
  }

  // The first column of the first row as text; none for NULL or no row.
  std::optional<std::string> text(const std::string& sql) {
    auto lock = store_->lock();
    auto stmt = lock->prepare("SELECT CAST((" + sql + ") AS TEXT)");
    EXPECT_TRUE(stmt.ok()) << sql;
    if (!stmt.ok()) return std::nullopt;
    auto row = stmt->step();
    if (!row.ok() || !*row) return std::nullopt;
    auto value = stmt->column_opt_text(0);
    return value.ok() ? *value : std::nullopt;
  }

  // A job row with `status` for the file at `path`, details as given.
  int64_t seed_job(const std::string& status, const fs::path& path, const nlohmann::json& details) {
    auto lock = store_->lock();
    auto stmt = lock->prepare(
        "INSERT INTO jobs (original_path, current_path, status, proposed_name, details) VALUES (?1, ?1, ?2, "
        "'proposed.pdf', ?3) RETURNING id");
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(
        stmt->bind_all(path.string(), status, details.is_null() ? std::string() : details.dump()).ok());
    auto row = stmt->step();
    EXPECT_TRUE(row.ok() && *row);
    int64_t id = *stmt->column_int64(0);
    EXPECT_TRUE(stmt->run().ok());
    return id;
  }

  store::Settings stored_settings() {
    auto loaded = store::load_settings(*store_);
    EXPECT_TRUE(loaded.ok()) << loaded.error().display();
    return loaded.ok() ? *loaded : store::Settings{};
  }

  void save(const store::Settings& settings) {
    auto saved = store::save_settings(*store_, settings);
    ASSERT_TRUE(saved.ok()) << saved.error().display();
  }

  size_t watched_now() {
    std::lock_guard lock(engine_->watch_mutex);
    return engine_->watch.watched.size();
  }

  bool logged(const std::string& line) {
    for (const std::string& l : host_.lines())
      if (l == line) return true;
    return false;
  }

  test::TempDir config_;
  test::DocumentsDir docs_;
};

}  // namespace tarnel::commands::testing
