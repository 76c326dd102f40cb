// What the command tests share: a real job store in a temporary folder, a
// real engine whose threads are never started, a host that records what the
// commands send it, and a way to call a command and wait for its answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "engine/engine.h"
#include "store/store.h"
#include "temp_dir.h"

namespace tarnel::commands::testing {

// Sets an environment variable for one test (unset with null) and puts the
// old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Records the events and tray refreshes, and the order of events against
// answers in `log` ("event activity-changed", "answer <json>").
class RecordingHost : public CommandHost {
 public:
  void emit(std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mutex);
    log.push_back("emit " + std::string(event) + " " + std::string(payload));
  }
  void refresh_tray() override {
    std::lock_guard lock(mutex);
    log.push_back("tray");
  }
  void note(std::string line) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(line));
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex);
    return log;
  }

  std::mutex mutex;
  std::vector<std::string> log;
};

// One answer as the page would see it.
struct Answer {
  bool ok = false;
  std::string json;
  bool operator==(const Answer&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << (a.ok ? "ok " : "error ") << a.json;
}

// Collects the answers of requests that may come from other threads.
class Answers {
 public:
  Responder responder(size_t index) {
    return [this, index](Reply reply) {
      std::lock_guard lock(mutex_);
      answers_[index].push_back({reply.ok, reply.json});
      changed_.notify_all();
    };
  }
  void expect(size_t count) {
    std::lock_guard lock(mutex_);
    answers_.resize(count);
  }
  // Waits until every request has at least one answer (at most 60 s).
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const auto& a : answers_)
        if (a.empty()) return false;
      return true;
    });
  }
  std::vector<std::vector<Answer>> all() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<Answer>> answers_;
};

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::open_store(db_dir_.path() / "tarnel.db");
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    store_ = *opened;
    store_->set_activity_listener([this] { host_.note("event activity-changed"); });
    engine_ = std::make_shared<engine::Engine>(store_, nullptr, nullptr);
  }
  void TearDown() override { commands_.reset(); }

  Commands& commands() {
    if (!commands_) commands_ = std::make_unique<Commands>(host_, pool_threads_);
    return *commands_;
  }
  void register_state() { ASSERT_TRUE(commands().register_app_state({store_, engine_})); }

  // Dispatches `name` with `args` (JSON text) and waits for its one answer;
  // none when the dispatcher did not handle the name.
  std::optional<Answer> call(const std::string& name, const std::string& args = "{}") {
    Answers answers;
    answers.expect(1);
    Request request{name, json::Value::parse(args), answers.responder(0)};
    if (!dispatch_command(commands(), std::move(request))) return std::nullopt;
    EXPECT_TRUE(answers.wait()) << name << " was not answered";
    auto all = answers.all();
    EXPECT_EQ(all[0].size(), 1u) << name << " was answered more than once";
    if (all[0].empty()) return std::nullopt;
    host_.note("answer " + all[0][0].json);
    return all[0][0];
  }

  void exec(const std::string& sql) {
    auto lock = store_->lock();
    auto done = lock->exec(sql);
    ASSERT_TRUE(done.ok()) << done.error().display() << "\n" << sql;
  }

  static Answer ok(std::string json) { return {true, std::move(json)}; }
  static Answer error(const std::string& text) { return {false, json::Value(text).dump()}; }

  test::TempDir db_dir_;
  std::shared_ptr<store::Store> store_;
  std::shared_ptr<engine::Engine> engine_;
  RecordingHost host_;
  size_t pool_threads_ = BlockingPool::kDefaultMaxThreads;
  std::unique_ptr<Commands> commands_;
};

}  // namespace tarnel::commands::testing
