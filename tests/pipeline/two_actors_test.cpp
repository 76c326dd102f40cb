// Two actors on one database file, as the desktop program and the assistant
// connector are: an undo through a second store that claims and finishes a
// job between an approval's rename and the approval's own reason, and undo
// and rename records that say where the file is in one statement.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "job_fixture.h"
#include "pipeline/approve.h"
#include "pipeline/undo.h"
#include "store/settings_store.h"

namespace tarnel::pipeline::test {
namespace {

// An action's answer without the notice it carries.
Result<void> done(Result<JobNotice> answer) {
  if (!answer) return std::move(answer).error();
  return {};
}

using store::JobStatus;
using tarnel::test::write_file;

// Runs `action` once, right after the first commit on `store` for which
// `when` holds. SQLite calls the hook of a WAL database after the commit,
// with the write lock already released: the moment another process gets its
// turn between two statements of this one.
class AfterCommit {
 public:
  AfterCommit(store::Store& store, std::function<bool()> when, std::function<void()> action)
      : handle_(store.lock()->handle()), when_(std::move(when)), action_(std::move(action)) {
    sqlite3_wal_hook(handle_, &AfterCommit::hook, this);
  }
  ~AfterCommit() { sqlite3_wal_hook(handle_, nullptr, nullptr); }
  bool ran() const { return ran_; }

 private:
  static int hook(void* self, sqlite3*, const char*, int) {
    auto* me = static_cast<AfterCommit*>(self);
    if (!me->ran_ && me->when_()) {
      me->ran_ = true;
      me->action_();
    }
    return SQLITE_OK;
  }
  sqlite3* handle_;
  std::function<bool()> when_;
  std::function<void()> action_;
  bool ran_ = false;
};

class TwoActorsTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    auto opened = store::open_store(db_dir / "tarnel.db");
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    other = std::move(opened).value();
  }

  // The job as the other store reads it.
  store::Job read_other(int64_t id) {
    auto job = store::load_job(*other, id);
    EXPECT_TRUE(job.ok());
    return job.ok() ? *job : store::Job{};
  }

  std::shared_ptr<store::Store> other;
};

TEST_F(TwoActorsTest, AnUndoBetweenTheRenameAndTheApprovalsReasonStands) {
  const nlohmann::json details = {
      {"method", "rules"},
      {"fields", {{"vendor", "Acme Ltd"}, {"typeKey", "Invoice"}, {"documentType", "Invoice"}}}};
  struct Case {
    const char* label;
    std::function<Result<void>(store::Store&, int64_t)> approve;
  };
  const Case cases[] = {
      {"approve",
       [](store::Store& s, int64_t id) { return done(approve_review_item(s, id, std::nullopt, false)); }},
      {"approve with an edit",
       [](store::Store& s, int64_t id) {
         return done(approve_review_item(s, id, std::string("Mine"), false));
       }},
      {"approve and trust",
       [](store::Store& s, int64_t id) { return approve_and_trust(s, id, std::nullopt); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path original = docs / ("scan" + std::to_string(++n) + ".pdf");
    write_file(original, c.label);
    const int64_t id = review_job(original, "Acme " + std::to_string(n) + ".pdf", details.dump());

    // The connector undoes the job as soon as it reads "renamed" at the new
    // name, before the approval writes its reason.
    Result<void> undone = AppError::invalid("no undo ran");
    AfterCommit meanwhile(
        *db,
        [&] {
          const store::Job job = read_other(id);
          return job.status == JobStatus::Renamed && job.current_path != original.string();
        },
        [&] { undone = done(undo_job_change(*other, id)); });

    auto approved = c.approve(*db, id);
    ASSERT_TRUE(approved.ok()) << approved.error().display();
    ASSERT_TRUE(meanwhile.ran());
    ASSERT_TRUE(undone.ok()) << undone.error().display();

    // The record says what the disk says: undone, back at the original.
    const store::Job job = read_other(id);
    EXPECT_EQ(job.status, JobStatus::Undone);
    EXPECT_EQ(job.reason, "Rename undone.");
    EXPECT_EQ(job.current_path, original.string());
    EXPECT_TRUE(fs::exists(original));
    EXPECT_EQ(job.file_id, platform::file_identity(original));
  }
  // The trust itself was not lost with the reason.
  auto settings = store::load_settings(*other);
  ASSERT_TRUE(settings.ok());
  EXPECT_EQ(settings->trusted_senders.size(), 1u);
}

// A move across file systems makes a new file: the other store never sees
// a renamed or undone job with the identity of the file it left.
TEST_F(TwoActorsTest, MovesAcrossFileSystemsWritePathAndIdentityTogether) {
  char shm_name[] = "/dev/shm/tarnel-actors-XXXXXX";
  if (!::mkdtemp(shm_name)) GTEST_SKIP() << "no /dev/shm";
  const fs::path shm(shm_name);
  const fs::path original = shm / "scan.pdf";
  write_file(original, "scanned");
  const int64_t id = review_job(original, "Acme.pdf", "null", docs.path());

  // Every commit of the rename and of the undo is read from the other store:
  // a settled job's identity is always that of the file at its path.
  bool mismatch = false;
  AfterCommit watch(
      *db,
      [&] {
        const store::Job job = read_other(id);
        if ((job.status == JobStatus::Renamed || job.status == JobStatus::Undone) &&
            job.file_id != platform::file_identity(job.current_path))
          mismatch = true;
        return false;
      },
      [] {});
  ASSERT_TRUE(approve_review_item(*db, id, std::nullopt, false).ok());
  EXPECT_EQ(column(id, "current_path"), (docs / "Acme.pdf").string());
  ASSERT_TRUE(undo_job_change(*db, id).ok());
  EXPECT_FALSE(mismatch);
  EXPECT_EQ(status(id), "undone");
  EXPECT_EQ(column(id, "file_id"), platform::file_identity(original));
  std::error_code ec;
  fs::remove_all(shm, ec);
}

}  // namespace
}  // namespace tarnel::pipeline::test
