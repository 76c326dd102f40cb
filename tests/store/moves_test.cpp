// The record of a job's move in flight: written with the intent, kept as an
// undo's for the whole undo, and gone once the job leaves "renaming".
#include "store/moves.h"

#include <gtest/gtest.h>

#include "store/jobs.h"
#include "store_fixture.h"

namespace tarnel::store::test {
namespace {

class MovesTest : public StoreTest {
 protected:
  // What the job's record says: "purpose|from|to" ("-" for none), or "none".
  std::string record(int64_t id) {
    auto move = find_move(*store, id);
    EXPECT_TRUE(move.ok());
    if (!move.ok() || !*move) return "none";
    static constexpr const char* kPurposes[] = {"rename", "original", "undo"};
    return std::string(kPurposes[static_cast<int>((*move)->purpose)]) + "|" + (*move)->from.value_or("-") +
           "|" + (*move)->to.value_or("-");
  }
};

TEST_F(MovesTest, ARecordLastsWhileTheJobIsRenamingAndAnUndoKeepsItsPurpose) {
  const int64_t id = *insert_job(*store, std::nullopt, "/in/a.pdf", {"dev:1:2:ino:3", 10, 20});
  ASSERT_TRUE(set_job_renaming_to(*store, id, "/in/a.pdf", "/docs/A.pdf", {"dev:1:2:ino:3", 10, 20}).ok());
  EXPECT_EQ(record(id), "rename|/in/a.pdf|/docs/A.pdf");
  auto move = find_move(*store, id);
  ASSERT_TRUE(move.ok() && *move);
  EXPECT_EQ((*move)->source.file_id, "dev:1:2:ino:3");
  EXPECT_EQ((*move)->source.size, 10);
  EXPECT_EQ((*move)->source.modified_ns, 20);
  // A rename whose move did not happen forgets it with its target.
  ASSERT_TRUE(clear_job_target_path(*store, id).ok());
  EXPECT_EQ(record(id), "none");

  ASSERT_TRUE(set_job_renaming_to(*store, id, "/in/a.pdf", "/docs/A.pdf", {}).ok());
  ASSERT_TRUE(mark_job_renamed(*store, id, "/docs/A.pdf", std::nullopt).ok());
  EXPECT_EQ(record(id), "none") << "a settled job keeps no move";

  // An undo is one from its claim on, with no move in flight yet, and stays
  // one through each of its moves.
  EXPECT_TRUE(*claim_job_for_undo(*store, id));
  EXPECT_FALSE(*claim_job_for_undo(*store, id)) << "only a renamed job is claimed";
  EXPECT_EQ(record(id), "undo|-|-");
  ASSERT_TRUE(
      record_move(*store, id, MovePurpose::Rename, "/docs/A.pdf", "/in/a.pdf", std::nullopt, {}).ok());
  EXPECT_EQ(record(id), "undo|/docs/A.pdf|/in/a.pdf");
  ASSERT_TRUE(end_move(*store, id).ok());
  EXPECT_EQ(record(id), "undo|-|-");
  ASSERT_TRUE(set_job_status(*store, id, JobStatus::Renamed, std::nullopt).ok());
  EXPECT_EQ(record(id), "none") << "a refused undo keeps no move";

  // The record goes with its job.
  ASSERT_TRUE(*claim_job_for_undo(*store, id));
  ASSERT_TRUE(delete_job(*store, id).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM moves"), 0);
}

}  // namespace
}  // namespace tarnel::store::test
