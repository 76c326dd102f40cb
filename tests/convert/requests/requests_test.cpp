// Conversion requests end to end on real folders: every refusal before
// anything is written, the job that records a conversion, the job deleted
// after a failure (and kept when files it placed remain), and undo bringing
// the original back from "Originals", on disk and on tmpfs.
#include "convert/requests.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "pipeline/undo.h"
#include "platform/file_identity.h"
#include "request_fixture.h"
#include "zip_writer.h"

namespace tarnel::convert::testing {
namespace {

namespace fs = std::filesystem;
using store::JobStatus;

class Requests : public RequestTest {
 protected:
  Result<ConvertOutcome> request(std::vector<fs::path> paths, ConvertFormat target) {
    return convert_on_request(*store_, paths, target);
  }
};

TEST_F(Requests, RefusalsComeBeforeAnythingIsWritten) {
  const fs::path dir = docs_ / "in";
  fs::create_directories(dir / "folder");
  make_png(dir / "a.png", 4, 4);
  make_png(dir / ".hidden.jpg", 4, 4);
  fs::create_symlink(dir / "a.png", dir / "link.png");
  test::write_file(dir / "notes.bin", std::string("\x7f"
                                                  "ELF\0\0",
                                                  6));
  struct Case {
    std::vector<fs::path> paths;
    ConvertFormat target;
    std::string message;
  };
  const std::string odd = "This file can't be converted (it is a link, hidden, or online only).";
  const std::vector<Case> cases = {
      {{}, ConvertFormat::Pdf, "Choose a file to convert."},
      {{dir / "a.png", dir / "gone.png"}, ConvertFormat::Pdf, "The file no longer exists."},
      {{dir / ".hidden.jpg"}, ConvertFormat::Png, odd},
      {{dir / "folder"}, ConvertFormat::Pdf, odd},
      {{dir / "link.png"}, ConvertFormat::Pdf, odd},
      {{dir / "notes.bin"}, ConvertFormat::Txt, "This file type can't be converted."},
      {{dir / "a.png"}, ConvertFormat::Png, "The file is already in that format."},
      {{dir / "a.png", dir / "a.png", dir / "a.png"},
       ConvertFormat::Jpg,
       "Only images can be combined into one PDF."},
      {{"a.png"}, ConvertFormat::Jpg, "The file no longer exists."},
  };
  for (const auto& c : cases) {
    auto r = request(c.paths, c.target);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().kind(), AppError::Kind::Invalid);
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_TRUE(jobs().empty());
  EXPECT_EQ(names_in(dir),
            (std::vector<std::string>{".hidden.jpg", "a.png", "folder", "link.png", "notes.bin"}));
}

TEST_F(Requests, AFileTheEngineIsWorkingOnIsBusy) {
  make_png(docs_ / "Receipt.png", 4, 4);
  // The engine's job spells the path in other ASCII letter case.
  std::string other = (docs_ / "RECEIPT.PNG").string();
  auto id = store::insert_job(*store_, std::nullopt, other, store::FileFacts{});
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(store::set_job_status(*store_, *id, JobStatus::Renaming, std::nullopt).ok());
  auto r = request({docs_ / "Receipt.png"}, ConvertFormat::Jpg);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "tarnel is working on this file; try again in a moment.");
  EXPECT_EQ(jobs().size(), 1u);
}

TEST_F(Requests, AFolderThatTakesNoNewFileIsNamed) {
  const fs::path dir = docs_ / "locked";
  fs::create_directories(dir);
  make_png(dir / "a.png", 4, 4);
  std::optional<Result<ConvertOutcome>> r;
  std::string cause;
  if (geteuid() != 0) {
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    r = request({dir / "a.png"}, ConvertFormat::Jpg);
    fs::permissions(dir, fs::perms::owner_all);
    cause = "Permission denied (os error 13)";
  } else {
    // Root writes into any folder, but not into a read-only mount: one made
    // in a private mount namespace of a thread of its own, which the rest of
    // the system (and of this test program) never sees.
    std::string setup;
    std::thread([&] {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        setup = std::strerror(errno);
        return;
      }
      r = request({dir / "a.png"}, ConvertFormat::Jpg);
      (void)::umount(dir.c_str());
    }).join();
    if (!r) GTEST_SKIP() << "no private read-only mount: " << setup;
    cause = "Read-only file system (os error 30)";
  }
  ASSERT_FALSE(r->ok());
  EXPECT_EQ(r->error().message(), "tarnel can't save files in " + dir.string() + ": " + cause);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"a.png"});
  EXPECT_TRUE(jobs().empty());
}

TEST_F(Requests, ProbeNamesTakenByOtherRequestsAreNoRefusal) {
  // Other requests of this process probing the same folder right now hold
  // probe names; this one takes a name of its own and leaves theirs alone.
  const fs::path dir = docs_ / "busy";
  fs::create_directories(dir);
  make_png(dir / "a.png", 4, 4);
  std::vector<std::string> taken = {fmt::format(".tarnel-convert-probe-{}.tmp", ::getpid())};
  for (int n = 0; n < 50; ++n) taken.push_back(fmt::format(".tarnel-convert-probe-{}-{}.tmp", ::getpid(), n));
  for (const auto& name : taken) test::write_file(dir / name, "");
  auto r = request({dir / "a.png"}, ConvertFormat::Jpg);
  ASSERT_TRUE(r.ok()) << r.error().message();
  for (const auto& name : taken) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

TEST_F(Requests, FailedConversionsLeaveNoJob) {
  const fs::path dir = docs_.path();
  make_png(dir / "a.png", 4, 4);
  make_png(dir / "b.png", 4, 4);
  ASSERT_EQ(run_tool("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o '" + (dir / "doc.pdf").string() +
                     "' -c '/Helvetica findfont 20 scalefont setfont 72 700 moveto (Hello) show showpage'"),
            0);
  for (int n = 2; n <= 999; ++n) test::write_file(dir / ("a (" + std::to_string(n) + ").jpg"), "x");
  test::write_file(dir / "a.jpg", "x");
  struct Case {
    std::vector<fs::path> paths;
    ConvertFormat target;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{dir / "a.png"}, ConvertFormat::Txt, "This file can't be converted to that format."},
      {{dir / "doc.pdf", dir / "a.png", dir / "b.png"},
       ConvertFormat::Pdf,
       "Only images can be combined into one PDF."},
      {{dir / "a.png"}, ConvertFormat::Jpg, "No free filename was available."},
  };
  const auto before = names_in(dir);
  for (const auto& c : cases) {
    auto r = request(c.paths, c.target);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_TRUE(jobs().empty());
  EXPECT_EQ(names_in(dir), before);
}

// A photo cut off by an interrupted download is no picture: converted
// alone or into one PDF, it is refused with the sentence of an unreadable
// image, and nothing is placed or moved.
TEST_F(Requests, ACutImageIsRefusedAndItsOriginalStays) {
  const fs::path dir = docs_.path();
  ASSERT_EQ(
      run_tool("convert -size 800x600 plasma:fractal -quality 90 '" + (dir / "full.jpg").string() + "'"), 0);
  ASSERT_EQ(run_tool("convert -size 200x150 plasma:fractal '" + (dir / "full.png").string() + "'"), 0);
  const std::string jpeg = test::read_file(dir / "full.jpg");
  const std::string png = test::read_file(dir / "full.png");
  test::write_file(dir / "scan_broken.jpg", jpeg.substr(0, 2000));
  test::write_file(dir / "chart_broken.png", png.substr(0, png.size() / 2));
  fs::remove(dir / "full.jpg");
  fs::remove(dir / "full.png");
  make_png(dir / "good.png", 4, 4);
  const auto before = names_in(dir);
  const std::vector<std::pair<std::vector<fs::path>, ConvertFormat>> cases = {
      {{dir / "scan_broken.jpg"}, ConvertFormat::Webp},
      {{dir / "chart_broken.png"}, ConvertFormat::Jpg},
      {{dir / "scan_broken.jpg"}, ConvertFormat::Pdf},
      {{dir / "good.png", dir / "scan_broken.jpg"}, ConvertFormat::Pdf},
  };
  for (const auto& [paths, target] : cases) {
    SCOPED_TRACE(paths.back().filename().string() + " of " + std::to_string(paths.size()));
    auto r = request(paths, target);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), paths.size() > 1 ? "“scan_broken.jpg”: This image couldn't be opened."
                                                    : "This image couldn't be opened.");
    EXPECT_EQ(names_in(dir), before);
  }
  EXPECT_TRUE(jobs().empty());
}

// A document whose body is longer than is read of it becomes a text of
// only its start: the outcome says so, and the original stays where it was
// even where the setting sets originals aside. A document read whole goes
// to "Originals" as any other.
TEST_F(Requests, ADocumentConvertedOnlyInPartSaysSoAndItsOriginalStays) {
  const fs::path dir = docs_.path();
  keep_originals_beside(false);
  const size_t kLong = (16u << 20) / 40 + 1000;  // paragraphs of 40 bytes and more: past 16 MiB
  std::string word = "<w:document><w:body>", odt = "<office:document-content><office:body><office:text>";
  for (size_t i = 0; i < kLong; ++i) {
    word += "<w:p><w:r><w:t>Paragraph</w:t></w:r></w:p>";
    odt += "<text:p>Paragraph of the letter</text:p>";
  }
  word += "<w:p><w:r><w:t>The end</w:t></w:r></w:p></w:body></w:document>";
  odt += "<text:p>The end</text:p></office:text></office:body></office:document-content>";
  test::write_zip(dir / "long.docx", {{"word/document.xml", word}});
  test::write_zip(dir / "letter.odt", {{"content.xml", odt}});
  test::write_zip(dir / "short.docx", {{"word/document.xml", "<w:p><w:r><w:t>Dear Ann,</w:t></w:r></w:p>"}});
  const std::string cut_reason =
      "Converted. Only the start of the document was converted, as its text is too long; the original "
      "stayed where it was.";
  struct Case {
    std::string name;
    fs::path original;  // where it is afterwards
    std::string reason;
    std::string starts;  // what the text starts with
  };
  const Case cases[] = {
      {"long.docx", dir / "long.docx", cut_reason, "Paragraph\nParagraph\n"},
      {"letter.odt", dir / "letter.odt", cut_reason, "Paragraph of the letter\nParagraph of the letter\n"},
      {"short.docx", dir / "Originals" / "short.docx", "Converted.", "Dear Ann,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = request({dir / c.name}, ConvertFormat::Txt);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->original, c.original.string());
    EXPECT_TRUE(fs::exists(c.original));
    const fs::path output = dir / (fs::path(c.name).stem().string() + ".txt");
    ASSERT_EQ(r->outputs, std::vector<std::string>{output.filename().string()});
    const std::string text = test::read_file(output);
    EXPECT_TRUE(text.starts_with(c.starts));
    EXPECT_EQ(text.find("The end"), std::string::npos);  // past what is read of the long ones
    const auto all = jobs();
    const auto job = std::find_if(all.begin(), all.end(), [&](const store::Job& j) {
      return j.original_path == (dir / c.name).string();
    });
    ASSERT_NE(job, all.end());
    EXPECT_EQ(job->reason, c.reason);
    // The result says it too, where the page shows what became of the file.
    const std::string_view converted = "Converted. ";
    EXPECT_EQ(r->note, c.reason.starts_with(converted)
                           ? std::optional<std::string>(c.reason.substr(converted.size()))
                           : std::nullopt);
  }
  EXPECT_EQ(names_in(dir / "Originals"), std::vector<std::string>{"short.docx"});
}

TEST_F(Requests, AStoreFailureAfterPlacingKeepsTheJobAndItsRows) {
  const fs::path dir = docs_.path();
  make_png(dir / "scan.png", 4, 4);
  {
    auto lock = store_->lock();
    ASSERT_TRUE(lock->exec("CREATE TRIGGER refuse_originals BEFORE INSERT ON conversion_files "
                           "WHEN NEW.role = 'original' BEGIN SELECT RAISE(ABORT, 'disk is full'); END")
                    .ok());
  }
  auto r = request({dir / "scan.png"}, ConvertFormat::Jpg);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Db);
  // The placed output is still known through its job, for the recovery and undo.
  const auto all = jobs();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].status, JobStatus::Renaming);
  EXPECT_EQ(all[0].target_path, (dir / "scan.jpg").string());
  const auto recorded = rows(all[0].id);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].path, (dir / "scan.jpg").string());
  EXPECT_TRUE(fs::exists(dir / "scan.jpg"));
  EXPECT_TRUE(fs::exists(dir / "scan.png"));
}

// Each thing a private document becomes, an image as a PDF, JPEG or WebP,
// several images as one PDF, a text as HTML, a sheet as .xlsx, has the
// original's permission bits (the strictest of a merge's), whatever the
// umask lets through.
TEST_F(Requests, WhatAPrivateDocumentBecomesIsAsPrivate) {
  const mode_t umask_before = ::umask(0);
  struct Case {
    std::vector<std::string> sources;
    std::vector<fs::perms> modes;
    ConvertFormat target;
    std::string output;
    fs::perms expected;
  };
  using fs::perms;
  const perms owner = perms::owner_read | perms::owner_write;
  const perms group = owner | perms::group_read;
  const std::vector<Case> cases = {
      {{"a.png"}, {owner}, ConvertFormat::Pdf, "a.pdf", owner},
      {{"b.png"}, {group}, ConvertFormat::Jpg, "b.jpg", group},
      {{"c.png"}, {owner}, ConvertFormat::Webp, "c.webp", owner},
      {{"d.png", "e.png"}, {group, owner}, ConvertFormat::Pdf, "d.pdf", owner},
      {{"notes.md"}, {owner}, ConvertFormat::Html, "notes.html", owner},
      {{"sheet.csv"}, {group}, ConvertFormat::Xlsx, "sheet.xlsx", group},
  };
  keep_originals_beside(true);
  for (const Case& c : cases) {
    std::vector<fs::path> paths;
    for (size_t i = 0; i < c.sources.size(); ++i) {
      const fs::path path = docs_ / c.sources[i];
      if (path.extension() == ".png") {
        make_png(path, 4, 4);
      } else {
        test::write_file(path, path.extension() == ".md" ? "# Notes\n\nprivate" : "a,b\n1,2\n");
      }
      fs::permissions(path, c.modes[i]);
      paths.push_back(path);
    }
    auto r = request(paths, c.target);
    ASSERT_TRUE(r.ok()) << c.output << ": " << r.error().display();
    EXPECT_EQ(fs::status(docs_ / c.output).permissions(), c.expected) << c.output;
  }
  ::umask(umask_before);
}

// The Originals folder a conversion makes is no more open than the folder
// it is made in, whatever the umask: under 000 it was 0777, and any account
// could swap an original kept there.
TEST_F(Requests, TheOriginalsFolderIsNoMoreOpenThanTheDocumentsFolder) {
  struct Case {
    mode_t umask;
    mode_t documents;
    mode_t made;
  };
  const Case cases[] = {{000, 0755, 0755}, {000, 0700, 0700}, {022, 0775, 0755}, {002, 0770, 0770}};
  keep_originals_beside(false);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << "umask " << c.umask << ", documents " << c.documents);
    const fs::path dir = docs_ / ("in" + std::to_string(n++));
    fs::create_directories(dir);
    make_png(dir / "receipt.png", 4, 4);
    ASSERT_EQ(::chmod(dir.c_str(), c.documents), 0);
    const mode_t before = ::umask(c.umask);
    auto r = request({dir / "receipt.png"}, ConvertFormat::Jpg);
    ::umask(before);
    ASSERT_TRUE(r.ok()) << r.error().display();
    struct stat st {};
    ASSERT_EQ(::stat((dir / "Originals").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.made);
  }
}

// On disk and on tmpfs: the original goes to Originals and comes back by undo.
class RequestRoundTrip : public Requests, public ::testing::WithParamInterface<bool> {};

TEST_P(RequestRoundTrip, ConvertedThenUndone) {
  ShmDir shm;
  if (GetParam() && !shm.ok()) GTEST_SKIP() << "no /dev/shm";
  const fs::path dir = GetParam() ? shm.path() : docs_.path();
  make_png(dir / "receipt.png", 8, 6);
  const std::string source_bytes = test::read_file(dir / "receipt.png");
  keep_originals_beside(false);

  auto r = request({dir / "receipt.png"}, ConvertFormat::Jpg);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->outputs, std::vector<std::string>{"receipt.jpg"});
  EXPECT_EQ(r->original, (dir / "Originals" / "receipt.png").string());
  EXPECT_EQ(r->needs_folder, std::nullopt);
  EXPECT_EQ(convert_outcome_json(*r).dump(),
            "{\"jobId\":" + std::to_string(*r->job_id) + ",\"outputs\":[\"receipt.jpg\"],\"original\":\"" +
                (dir / "Originals" / "receipt.png").string() + "\",\"needsFolder\":null,\"note\":null}");
  EXPECT_EQ(test::read_file(dir / "Originals" / "receipt.png"), source_bytes);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"Originals", "receipt.jpg"}));

  auto all = jobs();
  ASSERT_EQ(all.size(), 1u);
  const store::Job& job = all[0];
  EXPECT_EQ(job.id, *r->job_id);
  EXPECT_EQ(job.status, JobStatus::Renamed);
  EXPECT_EQ(job.current_path, (dir / "receipt.jpg").string());
  EXPECT_EQ(job.original_path, (dir / "receipt.png").string());
  EXPECT_EQ(job.reason, "Converted.");
  EXPECT_EQ(job.convert_format, "jpg");
  EXPECT_EQ(job.file_kind, "Image");
  EXPECT_EQ(job.file_id, platform::file_identity(dir / "receipt.jpg"));
  ASSERT_TRUE(job.details);
  EXPECT_EQ((*job.details)["method"], "convert");

  auto undone = pipeline::undo_job_change(*store_, job.id);
  ASSERT_TRUE(undone.ok()) << undone.error().display();
  EXPECT_EQ(test::read_file(dir / "receipt.png"), source_bytes);
  EXPECT_FALSE(fs::exists(dir / "Originals"));
  const store::Job after = jobs()[0];
  EXPECT_EQ(after.status, JobStatus::Undone);
  EXPECT_EQ(after.current_path, (dir / "receipt.png").string());
  // The private Trash lives on the documents' disk; tmpfs may have none, and
  // then the output stays and the reason says so.
  if (!GetParam()) {
    EXPECT_FALSE(fs::exists(dir / "receipt.jpg"));
  }
  EXPECT_EQ(after.reason, fs::exists(dir / "receipt.jpg")
                              ? "Conversion undone. “receipt.jpg” couldn't be moved to the Trash and is "
                                "still there."
                              : "Conversion undone.");
}

INSTANTIATE_TEST_SUITE_P(DiskAndTmpfs, RequestRoundTrip, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "tmpfs" : "disk"; });

}  // namespace
}  // namespace tarnel::convert::testing
