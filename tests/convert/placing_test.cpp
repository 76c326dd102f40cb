// Placing outputs and originals on real folders with a real job store: free
// names instead of replacements, the rows undo follows, the roll-back of a
// run that fails halfway, originals set aside into "Originals".
#include "convert/placing.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "documents_dir.h"
#include "platform/file_identity.h"
#include "platform/fsops.h"
#include "platform/move_seams.h"
#include "store/conversion_files.h"
#include "store/job_queries.h"
#include "store/jobs.h"
#include "temp_dir.h"
#include "writes_kept_nowhere.h"

namespace tarnel::convert {
namespace {

namespace fs = std::filesystem;
using store::ConversionRole;

// Directory order is unspecified, so the names are sorted by byte value before they are compared.
// A space sorts before a dot, which puts "Invoice (2).txt" ahead of "Invoice.pdf" in the expected
// lists.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test a fresh job store and a separate documents folder. The database lives apart from
// the documents, so listings of the documents folder show only what the test and the conversion
// put there.
class Placing : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use `store_` without
  // checking it.
  void SetUp() override {
    auto opened = store::open_store(db_dir_.path() / "tarnel.db");
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    store_ = *opened;
  }
  int64_t new_job(const fs::path& path) {
    auto id = store::insert_job(*store_, std::nullopt, path, store::FileFacts{});
    EXPECT_TRUE(id.ok());
    return *id;
  }
  // The tests index into this list: the outputs come first, in page order, and the original is the
  // last row.
  std::vector<store::ConversionFile> rows(int64_t job) {
    auto r = store::list_conversion_files(*store_, job);
    EXPECT_TRUE(r.ok());
    return *r;
  }
  // A conversion step that writes each text as one output with its suffix.
  static ConvertStep writes(std::vector<std::pair<std::string, std::string>> outputs, ConvertFormat format) {
    // The captures are copies because the step is called after this function has returned and its
    // parameters are gone.
    return [outputs, format](OutputSet& set) -> Result<std::vector<TempOutput>> {
      std::vector<TempOutput> made;
      for (const auto& [suffix, bytes] : outputs) {
        // Names come from the set that the run passes in, so whatever is not placed is cleaned up
        // with that set.
        auto path = new_temp_output(set);
        TRY(set.write(path, std::string_view(bytes)));
        made.push_back({path, suffix, format});
      }
      return made;
    };
  }

  // Members are destroyed in reverse order: this reference to the store is released before the
  // folder holding its database is removed.
  test::TempDir db_dir_;
  test::DocumentsDir docs_;
  std::shared_ptr<store::Store> store_;
};

// The extension starts after the last dot, and its case is kept. A dot that opens the name or ends
// it does not count, so ".profile" and "a." are all stem; a path ending in a slash has neither
// part.
TEST(SplitFileName, StemAndExtension) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"/d/scan.final.jpg", "scan.final", "jpg"},
      {"/d/.profile", ".profile", ""},
      {"/d/README", "README", ""},
      {"/d/a.", "a.", ""},
      {"/d/", "", ""},
      {"/d/Notes.MD", "Notes", "MD"},
  };
  for (const auto& [path, stem, ext] : cases) {
    EXPECT_EQ(split_file_name(path), std::make_pair(stem, ext)) << path;
  }
}

TEST_F(Placing, AllNineHundredNinetyNineNamesTakenIsNoFreeNameAndLeavesNothing) {
  const fs::path dir = docs_ / "full";
  fs::create_directories(dir);
  test::write_file(dir / "Invoice.txt", "1");
  // With the plain name taken above, the numbers 2 to 999 use up the other 998 candidates, 999 in
  // all. The search gives up there rather than going on to 1000.
  for (int n = 2; n <= 999; ++n) test::write_file(dir / ("Invoice (" + std::to_string(n) + ").txt"), "n");
  test::write_file(dir / "Invoice.pdf", "%PDF");
  const int64_t job = new_job(dir / "Invoice.pdf");
  // The last argument, true, leaves the original beside the outputs; false asks for it to be moved
  // into "Originals".
  auto result = run_conversion(*store_, job, dir / "Invoice.pdf", writes({{"", "text"}}, ConvertFormat::Txt),
                               dir, "Invoice", true);
  auto* error = std::get_if<ConvertError>(&result);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ConvertError::Kind::NoFreeName);
  EXPECT_FALSE(error->files_remain);
  EXPECT_TRUE(rows(job).empty());
  // The 999 text files and the PDF, exactly what was there before the run.
  EXPECT_EQ(names_in(dir).size(), 1000u);  // no temporary file left
}

TEST_F(Placing, NameClashGivesANewNameAndTheSourceStaysBeside) {
  const fs::path dir = docs_.path();
  test::write_file(dir / "Invoice.pdf", "%PDF original");
  test::write_file(dir / "Invoice.txt", "someone else's");
  const int64_t job = new_job(dir / "Invoice.pdf");
  // Taken before the run, so that the recorded identity can be checked against the file as it was,
  // not as the run left it.
  const auto identity = platform::file_identity(dir / "Invoice.pdf");

  auto result = run_conversion(*store_, job, dir / "Invoice.pdf",
                               writes({{"", "converted"}}, ConvertFormat::Txt), dir, "Invoice", true);
  auto* done = std::get_if<ConvertedFiles>(&result);
  ASSERT_TRUE(done) << std::get<ConvertError>(result).message;
  // The plain name counts as the first, so the first numbered one is (2).
  EXPECT_EQ(done->outputs, std::vector<fs::path>{dir / "Invoice (2).txt"});
  EXPECT_EQ(done->originals, std::vector<fs::path>{dir / "Invoice.pdf"});
  EXPECT_EQ(test::read_file(dir / "Invoice.txt"), "someone else's");
  EXPECT_EQ(test::read_file(dir / "Invoice (2).txt"), "converted");
  EXPECT_EQ(test::read_file(dir / "Invoice.pdf"), "%PDF original");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"Invoice (2).txt", "Invoice.pdf", "Invoice.txt"}));

  const auto recorded = rows(job);
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].role, ConversionRole::Output);
  EXPECT_EQ(recorded[0].path, (dir / "Invoice (2).txt").string());
  EXPECT_EQ(recorded[0].file_id, platform::file_identity(dir / "Invoice (2).txt"));
  // An output has no earlier place to return to, so its home is empty. An original has one even
  // when it did not move; its path and home are then equal.
  EXPECT_EQ(recorded[0].home, std::nullopt);
  EXPECT_EQ(recorded[1].role, ConversionRole::Original);
  EXPECT_EQ(recorded[1].path, (dir / "Invoice.pdf").string());
  EXPECT_EQ(recorded[1].home, (dir / "Invoice.pdf").string());
  EXPECT_EQ(recorded[1].file_id, identity);
}

TEST_F(Placing, PagesAreNamedInOrderAndTheOriginalGoesToOriginals) {
  const fs::path dir = docs_.path();
  test::write_file(dir / "Scan.pdf", "%PDF");
  // The folder and a namesake exist already: the folder is reused, and the clash inside it is
  // settled by counting, just as for outputs.
  fs::create_directories(dir / "Originals");
  test::write_file(dir / "Originals" / "Scan.pdf", "an earlier original");
  const int64_t job = new_job(dir / "Scan.pdf");
  auto result =
      run_conversion(*store_, job, dir / "Scan.pdf",
                     writes({{" - page 1", "1"}, {" - page 2", "2"}, {" - page 3", "3"}}, ConvertFormat::Png),
                     dir, "Scan", false);
  auto* done = std::get_if<ConvertedFiles>(&result);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outputs, (std::vector<fs::path>{dir / "Scan - page 1.png", dir / "Scan - page 2.png",
                                                  dir / "Scan - page 3.png"}));
  EXPECT_EQ(done->originals, std::vector<fs::path>{dir / "Originals" / "Scan (2).pdf"});
  EXPECT_EQ(test::read_file(dir / "Originals" / "Scan (2).pdf"), "%PDF");
  EXPECT_EQ(test::read_file(dir / "Originals" / "Scan.pdf"), "an earlier original");
  const auto recorded = rows(job);
  ASSERT_EQ(recorded.size(), 4u);
  // Three output rows come first, so index 3 is the original. Its path is where the file is now
  // and its home is where it came from; undo needs both to take it back.
  EXPECT_EQ(recorded[3].path, (dir / "Originals" / "Scan (2).pdf").string());
  EXPECT_EQ(recorded[3].home, (dir / "Scan.pdf").string());
  auto jobs = store::query_jobs(*store_, std::nullopt, 10);
  ASSERT_TRUE(jobs.ok());
  // A job has a single target path, so with several pages it holds the first. This store has only
  // one job, which makes the front one the right one.
  EXPECT_EQ(jobs->front().target_path, (dir / "Scan - page 1.png").string());
}

// An output made of only the start of its source does not stand in for
// it: the original stays where it is, recorded as an original all the same
// (so undo takes the output away), and the result says so.
TEST_F(Placing, ACutOutputLeavesTheOriginalWhereItWasAndSaysSo) {
  const fs::path dir = docs_.path();
  test::write_file(dir / "Long.docx", "PK long");
  const int64_t job = new_job(dir / "Long.docx");
  const ConvertStep cut = [](OutputSet& set) -> Result<std::vector<TempOutput>> {
    auto path = new_temp_output(set);
    TRY(set.write(path, std::string_view("the start")));
    // The fourth field, true, marks the output as cut. The steps built by `writes` leave it at its
    // default.
    return std::vector<TempOutput>{{path, "", ConvertFormat::Txt, true}};
  };
  // The call asks for the original to be moved, and the mark on the output overrules that.
  auto result = run_conversion(*store_, job, dir / "Long.docx", cut, dir, "Long", false);
  auto* done = std::get_if<ConvertedFiles>(&result);
  ASSERT_TRUE(done) << std::get<ConvertError>(result).message;
  EXPECT_EQ(done->originals, std::vector<fs::path>{dir / "Long.docx"});
  EXPECT_EQ(
      done->note,
      "Only the start of the document was converted, as its text is too long; the original stayed where "
      "it was.");
  // The "Originals" folder is not even created when nothing is going into it.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"Long.docx", "Long.txt"}));
  const auto recorded = rows(job);
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[1].role, ConversionRole::Original);
  EXPECT_EQ(recorded[1].path, (dir / "Long.docx").string());
}

TEST_F(Placing, OriginalsFolderNamesAndBareNames) {
  // A target folder that is itself named Originals gets no nested one.
  const fs::path named = docs_ / "Originals";
  // The source already lies in a folder called "Originals", so setting it aside means leaving it
  // where it is.
  fs::create_directories(named);
  test::write_file(named / "photo.jpg", "jpg");
  const int64_t job = new_job(named / "photo.jpg");
  auto result = run_conversion(*store_, job, named / "photo.jpg", writes({{"", "png"}}, ConvertFormat::Png),
                               named, "photo", false);
  auto* done = std::get_if<ConvertedFiles>(&result);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->originals, std::vector<fs::path>{named / "photo.jpg"});
  EXPECT_FALSE(fs::exists(named / "Originals"));
  // Equal path and home tell undo that the original has not moved.
  EXPECT_EQ(rows(job).back().path, rows(job).back().home);

  // An original without an extension keeps its bare name, counted on a clash.
  test::write_file(named / "README", "older");
  // This time the target is the parent folder, so the original goes into the same "Originals"
  // folder as above, where "README" is taken. With no extension the number ends the name and no
  // dot is added.
  test::write_file(docs_ / "README", "readme");
  const int64_t second = new_job(docs_ / "README");
  auto moved = run_conversion(*store_, second, docs_ / "README", writes({{"", "<p>"}}, ConvertFormat::Html),
                              docs_.path(), "README", false);
  auto* placed = std::get_if<ConvertedFiles>(&moved);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->originals, std::vector<fs::path>{named / "README (2)"});
  EXPECT_EQ(test::read_file(named / "README (2)"), "readme");
}

TEST_F(Placing, OriginalFolderThatCannotBeCreatedKeepsTheOriginalInPlace) {
  // Whatever is at "Originals" and is not a real folder keeps the original
  // beside: a link would send it wherever the link points. So does a folder
  // with no free name left. Each road says so, with its cause.
  const fs::path elsewhere = docs_ / "elsewhere";
  fs::create_directories(elsewhere);
  const std::string not_a_folder =
      "The original stayed where it was: it couldn't be moved to “Originals” (Not a directory (os error "
      "20)).";
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> make;
    std::string note;
  };
  // The first three cases expect the same error although the obstacles differ: links are not
  // followed, whether or not their target exists, so each is simply something that is not a
  // directory.
  const std::vector<Case> cases = {
      {"a plain file", [](const fs::path& at) { test::write_file(at, "not a folder"); }, not_a_folder},
      {"a link to a folder", [&](const fs::path& at) { fs::create_directory_symlink(elsewhere, at); },
       not_a_folder},
      {"a dangling link", [&](const fs::path& at) { fs::create_symlink(elsewhere / "gone", at); },
       not_a_folder},
      {"no free name",
       [](const fs::path& at) {
         fs::create_directory(at);
         test::write_file(at / "photo.jpg", "an earlier one");
         // Together with "photo.jpg" this takes all 999 candidate names, so the search for a free
         // one fails inside a folder that is otherwise usable.
         for (int n = 2; n <= 999; ++n) test::write_file(at / ("photo (" + std::to_string(n) + ").jpg"), "n");
       },
       "The original stayed where it was: it couldn't be moved to “Originals” (no free filename was "
       "available)."},
  };
  int n = 0;
  for (const auto& [what, make, note] : cases) {
    // Each case gets its own folder, as each puts something different at "Originals".
    const fs::path dir = docs_ / ("in" + std::to_string(n++));
    fs::create_directories(dir);
    test::write_file(dir / "photo.jpg", "jpg");
    make(dir / "Originals");
    const int64_t job = new_job(dir / "photo.jpg");
    auto result = run_conversion(*store_, job, dir / "photo.jpg", writes({{"", "png"}}, ConvertFormat::Png),
                                 dir, "photo", false);
    // Failing to set the original aside does not fail the conversion. The run still returns its
    // files, and the problem appears only in the note.
    auto* done = std::get_if<ConvertedFiles>(&result);
    ASSERT_TRUE(done) << what;
    EXPECT_EQ(done->originals, std::vector<fs::path>{dir / "photo.jpg"}) << what;
    EXPECT_EQ(test::read_file(dir / "photo.jpg"), "jpg") << what;
    const auto recorded = rows(job);
    ASSERT_EQ(recorded.size(), 2u) << what;
    EXPECT_EQ(recorded[1].path, (dir / "photo.jpg").string()) << what;
    EXPECT_EQ(recorded[1].home, (dir / "photo.jpg").string()) << what;
    EXPECT_EQ(done->note, note) << what;
  }
  // Had either link been followed, the original or a new folder would have turned up here.
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(Placing, AnOriginalMovedWithoutWhatAProgramWroteIsRecordedWhereItIsAndTheResultSaysSo) {
  // The original comes from another file system (the tmpfs of /dev/shm); a
  // program opens it for writing just as its move removed it. With room in
  // "Originals" only, what it wrote is a second version beside the original
  // there; with room on neither drive from then on, it is lost. Either way
  // the original is in "Originals", its row says so with the identity of
  // the file there, and the result tells what became of what was written.
  struct Case {
    const char* what;
    bool room_in_originals;
    const char* note;
  };
  const Case cases[] = {
      {"room in Originals", true,
       "A program wrote to “photo.jpg” as it was moved; what it wrote is kept beside it as “photo (2).jpg”."},
      {"room nowhere", false,
       "The original was moved to “Originals”, but what a program wrote to it meanwhile could not be "
       "kept (No space left on device (os error 28))."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::AwayFolder away_folder;
    const fs::path& away = away_folder.path();
    // The test depends on file leases to meet a program that opens the original during the move.
    // Not every system or file system grants them, and the skip leaves the whole test, not just
    // this case.
    if (!test::leases_available_in(away)) GTEST_SKIP() << "no leases on " << away;
    test::write_file(away / "photo.jpg", "jpg");
    const int64_t job = new_job(away / "photo.jpg");
    const fs::path dir = docs_.path() / c.what;
    fs::create_directories(dir);
    // The result has to outlive the inner block, so it starts as an error that the run overwrites.
    ConversionResult result = ConvertError::no_free_name();
    {
      // The writer exists only for the length of the run. It is gone before the checks below open
      // the files themselves.
      const test::LateWriter late(away, true, std::nullopt, c.room_in_originals);
      result = run_conversion(*store_, job, away / "photo.jpg", writes({{"", "png"}}, ConvertFormat::Png),
                              dir, "photo", false);
    }
    auto* done = std::get_if<ConvertedFiles>(&result);
    ASSERT_TRUE(done);
    const fs::path kept = dir / "Originals" / "photo.jpg";
    EXPECT_EQ(done->originals, std::vector<fs::path>{kept});
    // The original's content is what it was before the program wrote; the late bytes are not mixed
    // into it.
    EXPECT_EQ(test::read_file(kept), "jpg");
    EXPECT_FALSE(fs::exists(away / "photo.jpg"));
    EXPECT_EQ(rows(job).back().path, kept.string());
    // A move between file systems makes a new file with a new identity, so the row has to hold the
    // one read at the destination. The identity from before the move would not match the file undo
    // finds.
    EXPECT_EQ(rows(job).back().file_id, platform::file_identity(kept));
    EXPECT_EQ(fs::exists(dir / "Originals" / "photo (2).jpg"), c.room_in_originals);
    EXPECT_EQ(done->note, c.note);
  }
}

TEST_F(Placing, AnOriginalThatDoesNotFitInOriginalsStaysAndTheResultSaysWhy) {
  // The output fits, the original does not (the disk fills between the
  // two): it stays where it was with its row, and the result says so, for
  // the job's reason.
  const fs::path dir = docs_.path();
  test::write_file(dir / "photo.jpg", "jpg");
  const int64_t job = new_job(dir / "photo.jpg");
  // Only the move into "Originals" is made to fail, recognised by its destination path. Every
  // other rename, including the one that places the output, goes to the real call. Setting `errno`
  // and returning -1 imitates how the system call reports a full disk.
  platform::set_rename_calls(
      {.renameat2 =
           [](int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
             if (std::string_view(to).find("/Originals/") != std::string_view::npos) {
               errno = ENOSPC;
               return -1;
             }
             return ::renameat2(from_dir, from, to_dir, to, flags);
           },
       .linkat = {}});
  auto result = run_conversion(*store_, job, dir / "photo.jpg", writes({{"", "png"}}, ConvertFormat::Png),
                               dir, "photo", false);
  // Reset before the first assertion: a fatal one returns from the test, and the replacement would
  // stay in force for the tests after it.
  platform::set_rename_calls({});
  auto* done = std::get_if<ConvertedFiles>(&result);
  ASSERT_TRUE(done);
  // The output keeps its final name; the failed move of the original does not roll it back.
  EXPECT_EQ(done->outputs, std::vector<fs::path>{dir / "photo.png"});
  EXPECT_EQ(done->originals, std::vector<fs::path>{dir / "photo.jpg"});
  EXPECT_EQ(test::read_file(dir / "photo.jpg"), "jpg");
  EXPECT_EQ(rows(job).back().path, (dir / "photo.jpg").string());
  EXPECT_EQ(done->note,
            "The original stayed where it was: it couldn't be moved to “Originals” (No space left "
            "on device (os error 28)).");
}

TEST_F(Placing, AFailureHalfwayRollsBackAndLeavesNoOutputRowOrTemporary) {
  const fs::path dir = docs_ / "half";
  fs::create_directories(dir);
  test::write_file(dir / "Scan.pdf", "%PDF");
  const int64_t job = new_job(dir / "Scan.pdf");
  // The second page's temporary file vanishes before it is placed.
  ConvertStep step = [](OutputSet& set) -> Result<std::vector<TempOutput>> {
    auto first = new_temp_output(set);
    TRY(set.write(first, std::string_view("page 1")));
    // The second name is handed out but no file is written to it. Placing page 2 therefore fails
    // with "No such file or directory" after page 1 has been dealt with.
    auto second = new_temp_output(set);
    return std::vector<TempOutput>{{first, " - page 1", ConvertFormat::Png},
                                   {second, " - page 2", ConvertFormat::Png}};
  };
  auto result = run_conversion(*store_, job, dir / "Scan.pdf", step, dir, "Scan", false);
  auto* error = std::get_if<ConvertError>(&result);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ConvertError::Kind::Message);
  EXPECT_EQ(error->message, "Couldn't save the new file: No such file or directory (os error 2)");
  EXPECT_FALSE(error->files_remain);
  // The roll-back covers the store as well as the folder: page 1 leaves neither a row nor a file,
  // and the original has not been moved.
  EXPECT_TRUE(rows(job).empty());
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"Scan.pdf"});
}

// A step can end without outputs in two ways. Its own error reaches the result word for word,
// while a successful but empty list is turned into an error, so a run never reports success with
// nothing made.
TEST_F(Placing, MessagesOfTheStepAndAnEmptyStep) {
  const fs::path dir = docs_.path();
  test::write_file(dir / "a.png", "png");
  const int64_t job = new_job(dir / "a.png");
  ConvertStep refuses = [](OutputSet&) -> Result<std::vector<TempOutput>> {
    return AppError::invalid("The image is too large to convert.");
  };
  ConvertStep nothing = [](OutputSet&) -> Result<std::vector<TempOutput>> {
    return std::vector<TempOutput>{};
  };
  // Both steps are declared as `ConvertStep` rather than `auto`: each lambda has its own type, and
  // the elements of this braced list must all have the same one.
  for (const auto& [step, text] : {std::pair{refuses, "The image is too large to convert."},
                                   std::pair{nothing, "Nothing was converted."}}) {
    // One job serves both turns, since a refused run leaves no rows that could disturb the next.
    auto result = run_conversion(*store_, job, dir / "a.png", step, dir, "a", false);
    auto* error = std::get_if<ConvertError>(&result);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ConvertError::Kind::Message);
    EXPECT_EQ(error->message, text);
  }
  EXPECT_TRUE(rows(job).empty());
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"a.png"});
}

}  // namespace
}  // namespace tarnel::convert
