// A real database in a temporary folder and a documents folder for the job
// action tests, with helpers that create a job for a real file as the worker
// would (identity, size and time recorded) and read columns back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "documents_dir.h"
#include "pipeline/rename_step.h"
#include "platform/file_identity.h"
#include "platform/file_time.h"
#include "store/jobs.h"
#include "store/store.h"
#include "temp_dir.h"

namespace tarnel::pipeline::test {

// An invoice the analysis reads as ACME Supplies, 2024-03-07, 1250.00.
inline const char* const kInvoice =
    "ACME Supplies Ltd\n"
    "INVOICE\n"
    "Invoice number: INV-2024-0042\n"
    "Invoice date: 2024-03-07\n"
    "Bill to: Jane Doe\n"
    "Description: Office chairs\n"
    "Total due: $1,250.00\n";

namespace fs = std::filesystem;

// What the worker records about a file when it takes it.
inline ExpectedIdentity facts_of(const fs::path& path) {
  ExpectedIdentity e;
  e.file_id = platform::file_identity(path);
  e.size = fs::file_size(path);
  e.modified_ns = platform::unix_ns(fs::last_write_time(path));
  return e;
}

// Puts another file with `content` in the place of `path`, as a program
// that saves by writing a new file and renaming it over the old one. The new
// file is made while the old one still exists, so it never inherits the old
// inode: a file deleted and made again within one timestamp tick of the
// file system could otherwise carry the very same identity.
inline void replace_file(const fs::path& path, std::string_view content) {
  const fs::path fresh = path.string() + ".new";
  tarnel::test::write_file(fresh, content);
  fs::rename(fresh, path);
}

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::open_store(db_dir / "tarnel.db");
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db = std::move(opened).value();
  }

  // A new job for the file at `path` in "processing".
  int64_t new_job(const fs::path& path) {
    const auto e = facts_of(path);
    auto id = store::insert_job(*db, std::nullopt, path,
                                store::FileFacts{e.file_id, static_cast<int64_t>(e.size), e.modified_ns});
    EXPECT_TRUE(id.ok()) << id.error().display();
    return *id;
  }

  // A job waiting for review with a proposed name (and folder, details).
  int64_t review_job(const fs::path& path, const std::string& proposed, const std::string& details = "null",
                     const std::optional<fs::path>& folder = std::nullopt, double confidence = 0.9) {
    const int64_t id = new_job(path);
    store::JobOutcome outcome;
    outcome.reason = "Confidence 60% is below the automatic threshold.";
    outcome.confidence = confidence;
    outcome.proposed_name = proposed;
    if (folder) outcome.proposed_dir = folder->string();
    if (details != "null") outcome.details = nlohmann::json::parse(details);
    auto saved = store::save_job_analysis(*db, id, store::JobStatus::Review, outcome);
    EXPECT_TRUE(saved.ok()) << saved.error().display();
    return id;
  }

  void exec(const std::string& sql) {
    auto lock = db->lock();
    auto r = lock->exec(sql);
    ASSERT_TRUE(r.ok()) << sql << ": " << r.error().display();
  }

  // One column of the job as text; nullopt for NULL.
  std::optional<std::string> column(int64_t id, const std::string& name) {
    auto lock = db->lock();
    auto stmt = lock->prepare("SELECT CAST(" + name + " AS TEXT) FROM jobs WHERE id = ?1");
    if (!stmt.ok()) throw std::runtime_error(stmt.error().display());
    (void)stmt->bind_all(id);
    auto row = stmt->step();
    if (!row.ok() || !*row) return std::nullopt;
    return *stmt->column_opt_text(0);
  }

  std::string status(int64_t id) { return column(id, "status").value_or("<none>"); }

  tarnel::test::TempDir db_dir;
  tarnel::test::DocumentsDir docs;
  std::shared_ptr<store::Store> db;
};

}  // namespace tarnel::pipeline::test
