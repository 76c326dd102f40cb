// Job rows for the command tests, written through the store as the pipeline
// would, with the moved path and the time of the last change set by hand so
// that exported files come out byte for byte the same on every run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "store/jobs.h"
#include "store/store.h"

namespace tarnel::commands::testing {

struct JobRow {
  std::string original;                  // original and, unless `current` is set, current path
  std::optional<std::string> current{};  // where the file is now
  store::JobStatus status = store::JobStatus::Renamed;
  std::optional<std::string> reason{};
  std::optional<std::string> doc_type{};
  std::optional<double> confidence{};
  std::optional<nlohmann::json> details{};
  std::optional<int64_t> folder_id{};
  std::string updated_at = "2026-01-02T03:04:05Z";
};

inline int64_t add_job(store::Store& store, const JobRow& row) {
  auto id = store::insert_job(store, row.folder_id, row.original, store::FileFacts{});
  EXPECT_TRUE(id.ok()) << id.error().display();
  store::JobOutcome outcome;
  outcome.reason = row.reason;
  outcome.doc_type = row.doc_type;
  outcome.confidence = row.confidence;
  outcome.details = row.details;
  auto saved = store::save_job_analysis(store, *id, row.status, outcome);
  EXPECT_TRUE(saved.ok()) << saved.error().display();
  auto lock = store.lock();
  auto stmt = lock->prepare("UPDATE jobs SET current_path = ?2, updated_at = ?3 WHERE id = ?1");
  EXPECT_TRUE(stmt.ok());
  EXPECT_TRUE(stmt->bind_all(*id, row.current.value_or(row.original), row.updated_at).ok());
  EXPECT_TRUE(stmt->run().ok());
  return *id;
}

// A watched folder row; returns its id.
inline int64_t add_watched_folder(store::Store& store, const std::string& path, bool enabled = true) {
  auto lock = store.lock();
  auto stmt = lock->prepare("INSERT INTO watched_folders (path, enabled) VALUES (?1, ?2)");
  EXPECT_TRUE(stmt.ok());
  EXPECT_TRUE(stmt->bind_all(path, int64_t{enabled ? 1 : 0}).ok());
  EXPECT_TRUE(stmt->run().ok());
  return lock->last_insert_rowid();
}

}  // namespace tarnel::commands::testing
