// The blocking job and conversion commands through the dispatcher, on real
// files: the approval's defaults, the event before every answer (also a
// failed one), two approvals of one job at once, and work that breaks down.
#include "commands/job_work.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "command_fixture.h"
#include "documents_dir.h"
#include "pipeline/rename_step.h"
#include "platform/file_identity.h"
#include "platform/file_time.h"
#include "store/job_queries.h"
#include "store/jobs.h"

namespace tarnel::commands::testing {
namespace {

namespace fs = std::filesystem;

// Sends the job and conversion commands through the dispatcher and checks the answer, the job's
// stored status, the files on disk and the order of the lines the host recorded. review_job()
// writes a real file and its row in review, the starting point for approvals and undo. take_log()
// returns the recorded lines and empties the list, so what it gives covers just the commands since
// the last call. Where two answers are awaited or a command entry is built by hand, Answers
// collects the replies in place of call().
class JobWorkTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    register_state();
  }

  // A job waiting for review of a new file `name` with `content`.
  int64_t review_job(const std::string& name, const std::string& proposed,
                     std::optional<double> confidence = 0.9) {
    const fs::path path = docs_ / name;
    test::write_file(path, "invoice");
    // Identity, size and time are read from the file just written, so the row describes the very
    // file on disk. The write has to come first: fs::file_size() throws for a file that isn't
    // there.
    const store::FileFacts facts{platform::file_identity(path), static_cast<int64_t>(fs::file_size(path)),
                                 platform::unix_ns(fs::last_write_time(path))};
    auto id = store::insert_job(*store_, std::nullopt, path, facts);
    EXPECT_TRUE(id.ok()) << id.error().display();
    store::JobOutcome outcome;
    outcome.reason = "Waiting.";
    outcome.confidence = confidence;
    outcome.proposed_name = proposed;
    auto saved = store::save_job_analysis(*store_, *id, store::JobStatus::Review, outcome);
    EXPECT_TRUE(saved.ok()) << saved.error().display();
    return *id;
  }

  std::string status(int64_t id) {
    auto job = store::load_job(*store_, id);
    return job.ok() ? std::string(store::job_status_text(job->status)) : job.error().display();
  }

  // The recorded lines, then forgets them.
  std::vector<std::string> take_log() {
    std::lock_guard lock(host_.mutex);
    // Taking the lines and emptying the list under one lock means no line added meanwhile is lost.
    return std::exchange(host_.log, {});
  }

  test::DocumentsDir docs_;
};

TEST_F(JobWorkTest, ApprovalWithoutNameOrKeepFormatTakesTheProposal) {
  for (const char* extra : {"", R"(,"name":null,"keepFormat":null)"}) {
    const int64_t id = review_job("scan.pdf", "2024_Acme_Invoice.pdf");
    const std::string args = R"({"id":)" + std::to_string(id) + extra + "}";
    EXPECT_EQ(call("approve_job", args), ok("null")) << args;
    EXPECT_EQ(status(id), "renamed");
    EXPECT_EQ(test::read_file(docs_ / "2024_Acme_Invoice.pdf"), "invoice");
    // Cleared away because the next round proposes the same name and would find it taken.
    fs::remove(docs_ / "2024_Acme_Invoice.pdf");
    EXPECT_EQ(take_log(), (std::vector<std::string>{"event activity-changed", "answer null"}));
  }
}

TEST_F(JobWorkTest, AFailedJobIsStillFollowedByTheEventBeforeItsError) {
  const int64_t id = review_job("scan.pdf", "Acme.pdf");
  ASSERT_EQ(call("approve_job", R"({"id":)" + std::to_string(id) + R"(,"name":"Mine.pdf"})"), ok("null"));
  take_log();
  struct Case {
    const char* command;
    std::string args;
    std::string text;
  };
  // The first two cases use the job already renamed; the others with an id use 12, which has no
  // row. approve_and_trust answers about the missing sender and type although the job isn't
  // waiting either, so that check comes first.
  const std::vector<Case> cases = {
      {"approve_job", R"({"id":)" + std::to_string(id) + "}", "This item is no longer waiting for review."},
      {"approve_and_trust", R"({"id":)" + std::to_string(id) + "}",
       "No sender and document type were found, so there's nothing to trust."},
      {"undo_job", R"({"id":12})", "Only renamed files can be undone."},
      {"convert_files", R"({"paths":[],"format":"pdf"})", "Choose a file to convert."},
      {"convert_files", R"({"paths":["/x.png"],"format":"gif"})",
       "This file can't be converted to that format."},
      {"convert_job", R"({"id":12,"format":"pdf"})", "job 12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.command, c.args), error(c.text)) << c.command << " " << c.args;
    EXPECT_EQ(take_log(),
              (std::vector<std::string>{"event activity-changed", "answer " + error(c.text).json}))
        << c.command;
  }
  // A refused argument runs nothing and sends nothing.
  EXPECT_FALSE(call("undo_job", R"({"id":"12"})")->ok);
  EXPECT_EQ(take_log().size(), 1u);
}

TEST_F(JobWorkTest, TwoApprovalsOfOneJobAtOnceApproveItOnce) {
  const int64_t id = review_job("scan.pdf", "Acme.pdf");
  Answers answers;
  answers.expect(2);
  for (size_t i = 0; i < 2; ++i) {
    // The second request goes out without waiting for the first answer, so both may find the job
    // in review; one must win and the other be refused.
    ASSERT_TRUE(dispatch_command(commands(), {"approve_job", json::Value{{"id", id}}, answers.responder(i)}));
  }
  ASSERT_TRUE(answers.wait());
  std::vector<Answer> got;
  for (const auto& one : answers.all()) {
    ASSERT_EQ(one.size(), 1u);
    got.push_back(one[0]);
  }
  // Either request may win, so the answers are sorted with the accepted one first (true counts as
  // greater than false) before comparing.
  std::sort(got.begin(), got.end(), [](const Answer& a, const Answer& b) { return a.ok > b.ok; });
  EXPECT_EQ(got, (std::vector<Answer>{ok("null"), error("This item is no longer waiting for review.")}));
  const auto log = take_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "event activity-changed"), 2);
  EXPECT_EQ(test::read_file(docs_ / "Acme.pdf"), "invoice");
}

TEST_F(JobWorkTest, ApproveAllTakesTheStoredConfidences) {
  const int64_t high = review_job("a.pdf", "A.pdf", 0.9);
  const int64_t gone = review_job("b.pdf", "B.pdf", 0.8);
  // 0.45f widened to double is about 0.44999999, just below 0.45. Against a threshold of 0.45 this
  // job would be left out; against the same widened float it is equal and qualifies.
  const int64_t at_float = review_job("c.pdf", "C.pdf", double(0.45f));
  const int64_t low = review_job("d.pdf", "D.pdf", 0.3);
  const int64_t none = review_job("e.pdf", "E.pdf", std::nullopt);
  // Removed after its row was stored: 0.8 passes the threshold, the rename then fails, and the job
  // counts as the one failure.
  fs::remove(docs_ / "b.pdf");
  // The threshold as the page holds it: the float setting widened, so the
  // job stored at that very float qualifies.
  const std::string min = json::Value(double(0.45f)).dump();
  // The failure's reason comes with its count: the page says why.
  EXPECT_EQ(call("approve_all", R"({"minConfidence":)" + min + "}"),
            ok(R"([2,1,[["The file is no longer at its last known location.",1]]])"));
  // The answer reads two renamed, one failed, then the reasons. The jobs at 0.3 and without a
  // confidence are in neither count and stay in review.
  EXPECT_EQ(status(high), "renamed");
  EXPECT_EQ(status(gone), "review");
  EXPECT_EQ(status(at_float), "renamed");
  EXPECT_EQ(status(low), "review");
  EXPECT_EQ(status(none), "review");
  EXPECT_EQ(take_log().front(), "event activity-changed");
}

// A card whose name the user edited is left for the user's own approval: its
// suggestion is not what the user wants any more.
TEST_F(JobWorkTest, ApproveAllLeavesTheEditedCardsWaiting) {
  const int64_t plain = review_job("a.pdf", "A.pdf", 0.9);
  const int64_t edited = review_job("b.pdf", "B.pdf", 0.9);
  const int64_t also_edited = review_job("c.pdf", "C.pdf", 0.95);
  // All three pass the threshold of 0.5, so it is keepWaiting that holds two of them back. They
  // count neither as approved nor as failed, hence 1 and 0.
  EXPECT_EQ(call("approve_all", R"({"minConfidence":0.5,"keepWaiting":[)" + std::to_string(edited) + "," +
                                    std::to_string(also_edited) + "]}"),
            ok("[1,0,[]]"));
  EXPECT_EQ(status(plain), "renamed");
  EXPECT_EQ(status(edited), "review");
  EXPECT_EQ(status(also_edited), "review");
  EXPECT_TRUE(fs::exists(docs_ / "b.pdf"));
  EXPECT_TRUE(fs::exists(docs_ / "c.pdf"));
}

TEST_F(JobWorkTest, UndoAndConversionsAnswerWithTheirOutcome) {
  const int64_t id = review_job("scan.pdf", "Acme.pdf");
  ASSERT_EQ(call("approve_job", R"({"id":)" + std::to_string(id) + "}"), ok("null"));
  EXPECT_EQ(call("undo_job", R"({"id":)" + std::to_string(id) + "}"), ok("null"));
  EXPECT_EQ(status(id), "undone");
  EXPECT_EQ(test::read_file(docs_ / "scan.pdf"), "invoice");

  test::write_file(docs_ / "notes.txt", "Hello");
  auto converted =
      call("convert_files",
           R"({"paths":[)" + json::Value((docs_ / "notes.txt").string()).dump() + R"(],"format":"html"})");
  ASSERT_TRUE(converted && converted->ok) << *converted;
  // Parsed with the order of the keys kept, so the check on the first nine characters really tests
  // that jobId comes first in the answer.
  const auto outcome = nlohmann::ordered_json::parse(converted->json);
  EXPECT_EQ(outcome.dump().substr(0, 9), R"({"jobId":)");
  EXPECT_EQ(outcome["outputs"], nlohmann::ordered_json::array({"notes.html"}));
  EXPECT_TRUE(fs::exists(docs_ / "notes.html"));

  const int64_t job = outcome["jobId"];
  auto again = call("convert_job", R"({"id":)" + std::to_string(job) + R"(,"format":"txt"})");
  ASSERT_TRUE(again && again->ok) << *again;
  EXPECT_EQ(nlohmann::json::parse(again->json)["outputs"].size(), 1u);
}

TEST_F(JobWorkTest, ConversionOffersReadTheFilesOnTheCallingThread) {
  EXPECT_EQ(call("convert_options", R"({"paths":[]})"), ok(R"({"files":[],"common":[],"onePdf":false})"));
  test::write_file(docs_ / "notes.txt", "Hello");
  const std::string args =
      R"({"paths":[)" + json::Value((docs_ / "notes.txt").string()).dump() + R"(,"/nowhere/x"]})";
  auto answer = call("convert_options", args);
  ASSERT_TRUE(answer && answer->ok) << *answer;
  const auto options = nlohmann::ordered_json::parse(answer->json);
  EXPECT_EQ(options["files"][0]["kind"], "Text");
  // A file that is gone gets its own entry with the problem named instead of failing the whole
  // request. As it offers no format, nothing is common to both files.
  EXPECT_EQ(options["files"][1].dump(),
            R"({"path":"/nowhere/x","name":"x","kind":null,"formats":[],"problem":"gone"})");
  EXPECT_EQ(options["common"], nlohmann::ordered_json::array());
  EXPECT_TRUE(take_log().back().starts_with("answer"));
}

Result<std::string> conversion_that_breaks(CommandEnv&, const NoArgs&) {
  throw Panic("index out of range");
}

TEST_F(JobWorkTest, AConversionThatBreaksDownIsAnsweredWithoutTheEvent) {
  // Built by hand with the name convert_files but a handler that throws. With
  // Breakdown::Conversion the thrown text reaches the answer behind the words "The conversion
  // stopped unexpectedly".
  const CommandEntry broken{"convert_files", Form::AsyncJob, true,
                            &handle<NoArgs, read_no_args, conversion_that_breaks>, Breakdown::Conversion};
  Answers answers;
  answers.expect(1);
  run_command(commands(), broken, {"convert_files", json::Value::object(), answers.responder(0)});
  ASSERT_TRUE(answers.wait());
  EXPECT_EQ(answers.all()[0],
            std::vector<Answer>{error("The conversion stopped unexpectedly: index out of range")});
  // Unlike a conversion that is refused, one that throws sends no activity event.
  EXPECT_TRUE(take_log().empty());
}

}  // namespace
}  // namespace tarnel::commands::testing
