// Rename-then-convert on real files and a real store: images and PDFs
// converted under the new name with the original kept in "Originals" or
// beside, the job row and conversion rows written for undo, a conversion
// that fails leaving nothing behind, store failures after files moved that
// keep the rows, an original moved across file systems, and the same step on
// the automatic road and on approval.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "documents.h"
#include "job_fixture.h"
#include "pipeline/approve.h"
#include "pipeline/process_file.h"
#include "pipeline/rename_step.h"
#include "pipeline/undo.h"
#include "store/conversion_files.h"
#include "store/settings.h"
#include "store/settings_store.h"
#include "sync_faults.h"
#include "zip_writer.h"

namespace tarnel::pipeline::test {
namespace {

using convert::ConvertFormat;
using Kind = RenameOutcome::Kind;
using store::ConversionRole;
using tarnel::test::read_file;
using tarnel::test::write_file;

using tarnel::test::quoted_label;
using tarnel::test::run;

// A PNG of black text on white, readable by OCR, at `path`.
fs::path make_text_image(const fs::path& path, const std::string& text) {
  return tarnel::test::make_text_image(path.parent_path(), path.filename().string(), text);
}

// A PDF of `pages` pages with a text layer, made by Ghostscript.
fs::path make_pdf(const fs::path& path, int pages) {
  fs::create_directories(path.parent_path());
  std::string ps =
      "%!PS\n<< /PageSize [595 842] >> setpagedevice\n/Helvetica findfont 14 scalefont setfont\n";
  for (int p = 1; p <= pages; ++p)
    ps += "40 780 moveto (Account statement page " + std::to_string(p) + ") show showpage\n";
  const fs::path source = path.string() + ".ps";
  write_file(source, ps);
  run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile='" + path.string() + "' '" + source.string() +
      "'");
  fs::remove(source);
  return path;
}

// A 1-bit BMP of the text, drawn small and enlarged ten times to
// 11000 × 10920 pixels: more than the 120,000,000 pixels the image decoder
// takes. ImageMagick alone cannot draw an image that large within its
// resource policy.
fs::path make_huge_text_bmp(const fs::path& path, const std::string& text) {
  constexpr int kFactor = 10;
  const fs::path pbm = path.string() + ".pbm";
  run("convert -size 1100x1092 xc:white -font DejaVu-Sans -fill black -pointsize 30 -annotate +40+80 " +
      quoted_label(text) + " -monochrome '" + pbm.string() + "'");
  const std::string small = read_file(pbm);
  fs::remove(pbm);
  // "P4", width, height, one white-space byte, then rows of bits (1 = black).
  size_t pos = 2;
  auto number = [&] {
    while (pos < small.size() &&
           (std::isspace(static_cast<unsigned char>(small[pos])) || small[pos] == '#')) {
      if (small[pos] == '#')
        pos = small.find('\n', pos);
      else
        ++pos;
    }
    size_t end = pos;
    while (end < small.size() && std::isdigit(static_cast<unsigned char>(small[end]))) ++end;
    const int value = std::stoi(small.substr(pos, end - pos));
    pos = end;
    return value;
  };
  EXPECT_EQ(small.substr(0, 2), "P4");
  const int w = number(), h = number();
  ++pos;
  const size_t small_row = (static_cast<size_t>(w) + 7) / 8;
  EXPECT_EQ(small.size() - pos, small_row * h);

  const uint32_t width = w * kFactor, height = h * kFactor;
  const uint32_t row_bytes = (width / 8 + 3) / 4 * 4;  // width is a multiple of 8
  const uint32_t data_size = row_bytes * height, offset = 14 + 40 + 8;
  std::string out;
  auto u16 = [&](uint32_t v) { out += char(v & 0xFF), out += char(v >> 8 & 0xFF); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  out += "BM";
  u32(offset + data_size), u32(0), u32(offset);
  u32(40), u32(width), u32(height), u16(1), u16(1), u32(0), u32(data_size), u32(2835), u32(2835), u32(2),
      u32(0);
  out += std::string("\xFF\xFF\xFF\x00\x00\x00\x00\x00", 8);  // palette: 0 white, 1 black
  out.reserve(out.size() + data_size);
  std::string row(row_bytes, '\0');
  for (int y = h - 1; y >= 0; --y) {  // bottom-up
    const auto* bits = reinterpret_cast<const uint8_t*>(small.data() + pos + small_row * y);
    std::fill(row.begin(), row.end(), '\0');
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t sx = x / kFactor;
      if (bits[sx / 8] >> (7 - sx % 8) & 1) row[x / 8] |= char(0x80 >> (x % 8));
    }
    for (int k = 0; k < kFactor; ++k) out += row;
  }
  write_file(path, out);
  return path;
}

// A folder on /dev/shm (tmpfs), another file system than the documents.
class ShmDir {
 public:
  ShmDir() {
    std::string templ = "/dev/shm/tarnel-convert-XXXXXX";
    if (mkdtemp(templ.data())) path_ = templ;
  }
  ~ShmDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

dev_t device_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class RenameConvertTest : public JobTest {
 protected:
  Result<RenameOutcome> convert(const fs::path& source, const fs::path& folder, const std::string& stem,
                                ConvertFormat format, bool keep_beside) {
    last_id = new_job(source);
    return rename_and_convert(*db, last_id, source, folder, stem, format, facts_of(source), keep_beside);
  }
  std::vector<store::ConversionFile> rows(int64_t id) {
    auto list = store::list_conversion_files(*db, id);
    EXPECT_TRUE(list.ok());
    return list.ok() ? *list : std::vector<store::ConversionFile>{};
  }
  std::string undo(int64_t id) {
    auto r = undo_job_change(*db, id);
    return r.ok() ? "<ok>" : r.error().display();
  }
  int64_t last_id = 0;
};

TEST_F(RenameConvertTest, ImageToPdfOriginalIntoOriginalsThenUndo) {
  const fs::path image = make_text_image(docs / "IMG_1.png", "Receipt");
  const std::string bytes = read_file(image);
  write_file(docs / "Receipt.pdf", "someone else's PDF");

  auto r = convert(image, docs.path(), "Receipt", ConvertFormat::Pdf, false);
  ASSERT_TRUE(r.ok()) << r.error().display();
  const fs::path output = docs / "Receipt (2).pdf";
  ASSERT_EQ(r->kind, Kind::Renamed) << r->text;
  EXPECT_EQ(r->path, output);
  EXPECT_TRUE(read_file(output).starts_with("%PDF-"));
  EXPECT_EQ(read_file(docs / "Receipt.pdf"), "someone else's PDF");
  EXPECT_FALSE(fs::exists(image));
  EXPECT_EQ(read_file(docs / "Originals" / "IMG_1.png"), bytes);
  EXPECT_EQ(names_in(docs.path()), (std::vector<std::string>{"Originals", "Receipt (2).pdf", "Receipt.pdf"}));

  const int64_t id = last_id;
  EXPECT_EQ(status(id), "renamed");
  EXPECT_EQ(column(id, "reason"), std::nullopt);
  EXPECT_EQ(column(id, "current_path"), output.string());
  EXPECT_EQ(column(id, "target_path"), std::nullopt);
  EXPECT_EQ(column(id, "convert_format"), "pdf");
  EXPECT_EQ(column(id, "file_id"), platform::file_identity(output));
  const auto files = rows(id);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].role, ConversionRole::Output);
  EXPECT_EQ(files[0].path, output.string());
  EXPECT_EQ(files[0].file_id, platform::file_identity(output));
  EXPECT_EQ(files[1].role, ConversionRole::Original);
  EXPECT_EQ(files[1].path, (docs / "Originals" / "IMG_1.png").string());
  EXPECT_EQ(files[1].home, image.string());

  ASSERT_EQ(undo(id), "<ok>");
  EXPECT_EQ(read_file(image), bytes);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(fs::exists(docs / "Originals"));
  EXPECT_EQ(read_file(docs / "Receipt.pdf"), "someone else's PDF");
  EXPECT_EQ(status(id), "undone");
  EXPECT_EQ(column(id, "reason"), "Conversion undone.");
  EXPECT_EQ(column(id, "current_path"), image.string());
}

// An "Originals" that another account made in a shared folder, or one it
// can write in, never takes an original: they could swap it for another,
// and undo would bring that one back. The original stays, and the job says
// which folder and why.
TEST_F(RenameConvertTest, AnOriginalNeverGoesIntoAnOriginalsOthersCanChange) {
  struct Case {
    uid_t owner;
    mode_t mode;
    std::string why;
  };
  const Case cases[] = {
      {65534, 0777, "the folder {} belongs to another user"},
      {65534, 0755, "the folder {} belongs to another user"},
      {0, 0777, "other users can change the folder {}"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path shared = docs / ("shared" + std::to_string(n++));
    fs::create_directories(shared / "Originals");
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod((shared / "Originals").c_str(), c.mode), 0);
    ASSERT_EQ(::chown((shared / "Originals").c_str(), c.owner, c.owner), 0);
    const fs::path image = make_text_image(shared / "IMG_1.png", "Receipt");
    const std::string bytes = read_file(image);

    auto r = convert(image, shared, "Receipt", ConvertFormat::Pdf, false);
    ASSERT_TRUE(r.ok()) << r.error().display();
    ASSERT_EQ(r->kind, Kind::Renamed);
    std::string why = c.why;
    why.replace(why.find("{}"), 2, (shared / "Originals").string());
    EXPECT_EQ(r->text,
              "The original stayed where it was: it couldn't be moved to “Originals” (" + why + ").");
    EXPECT_EQ(read_file(image), bytes);
    EXPECT_TRUE(fs::is_empty(shared / "Originals"));
    EXPECT_TRUE(read_file(shared / "Receipt.pdf").starts_with("%PDF-"));
  }
}

TEST_F(RenameConvertTest, PdfPagesFiledElsewhereOriginalKeptBeside) {
  const fs::path pdf = make_pdf(docs / "in" / "scan.pdf", 2);
  const std::string bytes = read_file(pdf);
  const fs::path filed = docs / "Bank" / "2024";

  auto r = convert(pdf, filed, "Statement", ConvertFormat::Png, true);
  ASSERT_TRUE(r.ok()) << r.error().display();
  ASSERT_EQ(r->kind, Kind::Renamed) << r->text;
  EXPECT_EQ(r->path, filed / "Statement - page 1.png");
  EXPECT_EQ(names_in(filed), (std::vector<std::string>{"Statement - page 1.png", "Statement - page 2.png"}));
  EXPECT_TRUE(read_file(filed / "Statement - page 2.png").starts_with("\x89PNG"));
  EXPECT_EQ(read_file(pdf), bytes);  // beside: the original stays where it was
  EXPECT_FALSE(fs::exists(docs / "in" / "Originals"));
  EXPECT_FALSE(fs::exists(filed / "Originals"));
  EXPECT_EQ(column(last_id, "current_path"), (filed / "Statement - page 1.png").string());
  EXPECT_EQ(rows(last_id).size(), 3u);

  ASSERT_EQ(undo(last_id), "<ok>");
  EXPECT_EQ(names_in(filed), std::vector<std::string>{});
  EXPECT_EQ(read_file(pdf), bytes);
  EXPECT_EQ(column(last_id, "current_path"), pdf.string());
}

TEST_F(RenameConvertTest, FailedConversionLeavesNothingBehind) {
  // An image by its first bytes whose data is broken: the conversion refuses
  // it with a sentence for the user.
  write_file(docs / "IMG_2.png", std::string("\x89PNG\r\n\x1a\n", 8) + "not really an image");
  auto r = convert(docs / "IMG_2.png", docs.path(), "Receipt", ConvertFormat::Pdf, false);
  ASSERT_TRUE(r.ok()) << r.error().display();
  ASSERT_EQ(r->kind, Kind::NotConverted);
  EXPECT_EQ(r->text, "This image couldn't be opened.");
  EXPECT_EQ(names_in(docs.path()), std::vector<std::string>{"IMG_2.png"});  // no temporary, no Originals
  EXPECT_EQ(status(last_id), "processing");
  EXPECT_EQ(column(last_id, "convert_format"), std::nullopt);
  EXPECT_EQ(column(last_id, "target_path"), std::nullopt);
  EXPECT_TRUE(rows(last_id).empty());

  // A target the source's kind cannot go to.
  const fs::path pdf = make_pdf(docs / "doc.pdf", 1);
  r = convert(pdf, docs.path(), "Doc", ConvertFormat::Xlsx, false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->kind, Kind::NotConverted);
  EXPECT_EQ(r->text, "This file can't be converted to that format.");
  EXPECT_TRUE(fs::exists(pdf));

  // Converted, but a 240-character folder leaves no room for the name: no
  // free name, and the converted bytes do not stay behind as a temporary.
  fs::path deep = docs / "deep";
  while (deep.string().size() + 10 < 240) deep /= "a123456789";
  deep /= std::string(240 - deep.string().size() - 1, 'b');
  const fs::path image = make_text_image(docs / "IMG_3.png", "Receipt");
  r = convert(image, deep, "Receipt", ConvertFormat::Pdf, false);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->kind, Kind::NoFreeName);
  EXPECT_EQ(names_in(deep), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(image));
  EXPECT_EQ(status(last_id), "processing");
  EXPECT_TRUE(rows(last_id).empty());
}

TEST_F(RenameConvertTest, StoreFailureAfterFilesMovedKeepsTheRows) {
  struct Case {
    const char* what;
    const char* trigger;  // when the store fails
    bool files_moved;
    std::vector<std::string> names;  // what the folder holds afterwards
  };
  const Case cases[] = {
      {"recording the first output",
       "BEFORE INSERT ON conversion_files WHEN NEW.role = 'output'",
       false,
       {"IMG_3.png"}},
      {"recording the original",
       "BEFORE INSERT ON conversion_files WHEN NEW.role = 'original'",
       true,
       {"IMG_3.png", "Receipt.pdf"}},
      {"marking the job renamed",
       "BEFORE UPDATE OF status ON jobs WHEN NEW.status = 'renamed'",
       true,
       {"Originals", "Receipt.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(docs.path());
    fs::create_directories(docs.path());
    const fs::path image = make_text_image(docs / "IMG_3.png", "Receipt");
    exec(std::string("CREATE TRIGGER broken ") + c.trigger +
         " BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    auto r = convert(image, docs.path(), "Receipt", ConvertFormat::Pdf, false);
    exec("DROP TRIGGER broken");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().display().find("disk trouble"), std::string::npos) << r.error().display();
    EXPECT_EQ(names_in(docs.path()), c.names);
    if (c.files_moved) {
      // What was placed stays known: the job keeps its conversion and rows
      // for the start-up recovery, and every file there has its row.
      EXPECT_EQ(status(last_id), "renaming");
      EXPECT_EQ(column(last_id, "convert_format"), "pdf");
      const auto files = rows(last_id);
      ASSERT_FALSE(files.empty());
      EXPECT_EQ(files[0].path, (docs / "Receipt.pdf").string());
      for (const auto& f : files) EXPECT_TRUE(fs::exists(f.path)) << f.path;
    } else {
      EXPECT_EQ(status(last_id), "processing");
      EXPECT_EQ(column(last_id, "convert_format"), std::nullopt);
      EXPECT_TRUE(rows(last_id).empty());
    }
  }
}

TEST_F(RenameConvertTest, OriginalMovedAcrossFileSystemsIsStillRecognised) {
  ShmDir shm;
  if (shm.path().empty() || device_of(shm.path()) == device_of(docs.path()))
    GTEST_SKIP() << "no second file system at /dev/shm";
  const fs::path image = make_text_image(shm.path() / "IMG_4.png", "Receipt");
  const std::string bytes = read_file(image);
  const auto identity_before = platform::file_identity(image);

  auto r = convert(image, docs.path(), "Receipt", ConvertFormat::Pdf, false);
  ASSERT_TRUE(r.ok()) << r.error().display();
  ASSERT_EQ(r->kind, Kind::Renamed) << r->text;
  const fs::path kept = docs / "Originals" / "IMG_4.png";
  EXPECT_EQ(read_file(kept), bytes);
  EXPECT_FALSE(fs::exists(image));
  const auto files = rows(last_id);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].path, kept.string());
  EXPECT_EQ(files[1].file_id, platform::file_identity(kept));
  EXPECT_NE(files[1].file_id, identity_before);

  // Undo recognises the copy as the original and takes it home.
  ASSERT_EQ(undo(last_id), "<ok>");
  EXPECT_EQ(read_file(image), bytes);
  EXPECT_FALSE(fs::exists(docs / "Receipt.pdf"));
  EXPECT_FALSE(fs::exists(docs / "Originals"));
  EXPECT_EQ(column(last_id, "file_id"), platform::file_identity(image));
}

// The automatic road: a photographed invoice read by OCR becomes a PDF.
class AutomaticConvertTest : public RenameConvertTest {
 protected:
  void SetUp() override {
    RenameConvertTest::SetUp();
    settings.automation_level = store::AutomationLevel::ReviewUncertain;
    settings.auto_threshold = 0.75f;
    settings.review_threshold = 0.45f;
    settings.convert_photos = true;
  }
  int64_t process(const fs::path& path) {
    const int64_t id = new_job(path);
    auto r = process_file(*db, settings, id, path, facts_of(path), false);
    EXPECT_TRUE(r.ok()) << r.error().display();
    return id;
  }
  // The proposed name without its ".pdf".
  std::string proposed_stem(int64_t id) {
    std::string name = column(id, "proposed_name").value_or("");
    EXPECT_TRUE(name.ends_with(".pdf")) << name;
    return name.substr(0, name.size() - 4);
  }
  store::Settings settings;
};

TEST_F(AutomaticConvertTest, PhotographedInvoiceBecomesAPdf) {
  const fs::path image = make_text_image(docs / "in" / "photo.png", kInvoice);
  const std::string bytes = read_file(image);
  const int64_t id = process(image);
  ASSERT_EQ(status(id), "renamed") << column(id, "reason").value_or("");
  EXPECT_EQ(column(id, "doc_type"), "Invoice");
  EXPECT_EQ(column(id, "reason"), std::nullopt);
  const fs::path output = docs / "in" / (proposed_stem(id) + ".pdf");
  EXPECT_EQ(column(id, "current_path"), output.string());
  EXPECT_TRUE(read_file(output).starts_with("%PDF-"));
  EXPECT_EQ(read_file(docs / "in" / "Originals" / "photo.png"), bytes);
  EXPECT_EQ(column(id, "convert_format"), "pdf");

  ASSERT_EQ(undo(id), "<ok>");
  EXPECT_EQ(read_file(image), bytes);
  EXPECT_EQ(names_in(docs / "in"), std::vector<std::string>{"photo.png"});
}

// A scan past the image decoder's pixel limit is read neither by OCR nor by
// conversion: it is skipped as it is, never renamed or converted.
TEST_F(AutomaticConvertTest, AScanPastThePixelLimitIsSkippedUnread) {
  const fs::path image = make_huge_text_bmp(docs / "scan.bmp", kInvoice);
  const std::string bytes = read_file(image);
  const int64_t id = process(image);
  EXPECT_EQ(status(id), "skipped");
  EXPECT_EQ(column(id, "reason"), "OCR failed: the image has more pixels than allowed");
  EXPECT_EQ(names_in(docs.path()), std::vector<std::string>{"scan.bmp"});
  EXPECT_EQ(read_file(image), bytes);
  EXPECT_EQ(column(id, "convert_format"), std::nullopt);
  EXPECT_TRUE(rows(id).empty());
}

// A conversion that refuses on the automatic road: the file is renamed as it
// is, and the reason says which format was not written and why. Here the
// analysis reads the invoice on the first sheet, while the conversion, which
// takes every sheet, cannot read a second one of 30 million cells.
TEST_F(AutomaticConvertTest, ARefusedConversionRenamesTheFileAsItIs) {
  settings.convert_spreadsheets = true;
  std::string table;
  for (const char* line : {"ACME Supplies Ltd", "INVOICE", "Invoice number: INV-2024-0042",
                           "Invoice date: 2024-03-07", "Bill to: Jane Doe", "Total due: $1,250.00"})
    table += std::string("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>") + line +
             "</text:p></table:table-cell></table:table-row>";
  const fs::path book = docs / "export.ods";
  tarnel::test::write_zip(
      book, tarnel::test::ods_members(
                "<table:table table:name=\"Invoice\">" + table +
                "</table:table><table:table table:name=\"Log\"><table:table-row "
                "table:number-rows-repeated=\"1000000\"><table:table-cell office:value-type=\"float\" "
                "office:value=\"1\" table:number-columns-repeated=\"30\"/></table:table-row></table:table>"));
  const std::string bytes = read_file(book);
  const int64_t id = process(book);
  ASSERT_EQ(status(id), "renamed") << column(id, "reason").value_or("");
  EXPECT_EQ(column(id, "reason"),
            "Couldn't save it as Excel: The spreadsheet could not be read. Renamed it as it is.");
  // The name proposed for the workbook, with its own extension.
  const std::string proposed = column(id, "proposed_name").value_or("");
  ASSERT_TRUE(proposed.ends_with(".xlsx")) << proposed;
  const fs::path renamed = docs / (proposed.substr(0, proposed.size() - 5) + ".ods");
  EXPECT_EQ(column(id, "current_path"), renamed.string());
  EXPECT_EQ(read_file(renamed), bytes);
  EXPECT_EQ(names_in(docs.path()), std::vector<std::string>{renamed.filename().string()});
  EXPECT_EQ(column(id, "convert_format"), std::nullopt);
  EXPECT_TRUE(rows(id).empty());

  ASSERT_EQ(undo(id), "<ok>");
  EXPECT_EQ(read_file(book), bytes);
}

// Approval of a review item with a planned conversion.
class ApproveConvertTest : public RenameConvertTest {
 protected:
  int64_t receipt_job(const fs::path& path) {
    return review_job(path, "Acme_Receipt.pdf",
                      R"({"method":"rules","fields":{"vendor":"Acme"},"convert":"pdf"})");
  }
  std::string approve(int64_t id) {
    auto r = approve_review_item(*db, id, std::nullopt, false);
    return r.ok() ? "<ok>" : r.error().display();
  }
};

TEST_F(ApproveConvertTest, ApprovalConvertsWithTheChosenOriginalsSetting) {
  const fs::path image = make_text_image(docs / "IMG_5.png", "Receipt");
  const std::string bytes = read_file(image);
  const int64_t id = receipt_job(image);
  ASSERT_EQ(approve(id), "<ok>");
  EXPECT_EQ(status(id), "renamed");
  EXPECT_EQ(column(id, "reason"), "Approved.");
  EXPECT_EQ(column(id, "current_path"), (docs / "Acme_Receipt.pdf").string());
  EXPECT_EQ(read_file(docs / "Originals" / "IMG_5.png"), bytes);

  // Originals kept beside.
  auto saved = store::modify_settings(*db, [](store::Settings& s) -> Result<void> {
    s.convert_originals = store::ConvertOriginals::Beside;
    return {};
  });
  ASSERT_TRUE(saved.ok()) << saved.error().display();
  const fs::path second = make_text_image(docs / "IMG_6.png", "Receipt two");
  const int64_t next = receipt_job(second);
  ASSERT_EQ(approve(next), "<ok>");
  EXPECT_EQ(column(next, "current_path"), (docs / "Acme_Receipt (2).pdf").string());
  EXPECT_TRUE(fs::exists(second));
}

TEST_F(ApproveConvertTest, AnApprovalKeepsWhatTheJobMustTellAboutItsOriginal) {
  // "Originals" is taken by a file: the original stays beside, and the
  // approval's word does not replace the sentence that says so.
  write_file(docs / "Originals", "not a folder");
  const fs::path image = make_text_image(docs / "IMG_9.png", "Receipt");
  const int64_t id = receipt_job(image);
  auto approved = approve_review_item(*db, id, std::nullopt, false);
  ASSERT_TRUE(approved.ok()) << approved.error().display();
  const std::string stayed =
      "The original stayed where it was: it couldn't be moved to “Originals” (Not a directory (os error "
      "20)).";
  EXPECT_EQ(*approved, stayed);
  EXPECT_EQ(status(id), "renamed");
  EXPECT_EQ(column(id, "reason"), "Approved. " + stayed);
  EXPECT_TRUE(fs::exists(image));
}

TEST_F(ApproveConvertTest, FailedConversionWaitsInReview) {
  write_file(docs / "IMG_7.png", std::string("\x89PNG\r\n\x1a\n", 8) + "broken");
  const int64_t id = receipt_job(docs / "IMG_7.png");
  EXPECT_EQ(approve(id), "This image couldn't be opened.");
  EXPECT_EQ(status(id), "review");
  EXPECT_EQ(column(id, "reason"), "Confidence 60% is below the automatic threshold.");
  EXPECT_EQ(column(id, "convert_format"), std::nullopt);
  EXPECT_TRUE(rows(id).empty());
  EXPECT_EQ(names_in(docs.path()), std::vector<std::string>{"IMG_7.png"});
}

// The database's disk full at each commit of a converting approval in turn,
// the record of the conversion's temporaries among them: a commit refused
// before the file changed is a full disk to wait out, never a file that
// could not be written, and the file waits in review as it was.
TEST_F(ApproveConvertTest, AFullDiskAtTheRecordOfTheTemporariesIsAWaitForRoom) {
  constexpr const char* kFull =
      "The database could not be written because the disk of the data folder is full. The file stays in "
      "review as it was; approve it again when there is space.";
  const fs::path image = make_text_image(docs / "IMG_20.png", "Receipt");
  const std::string bytes = read_file(image);
  bool met_review = false;
  for (int commit = 0;; ++commit) {
    SCOPED_TRACE(commit);
    const int64_t id = receipt_job(image);
    std::string answer;
    int failed = 0;
    {
      tarnel::test::FailingSyncs failing(ENOSPC, commit);
      answer = approve(id);
      failed = failing.failed();
    }
    if (failed == 0) {
      EXPECT_EQ(answer, "<ok>");
      break;
    }
    EXPECT_EQ(answer.find("Couldn't write the new file"), std::string::npos) << answer;
    if (status(id) != "review") break;
    met_review = true;
    EXPECT_EQ(answer, kFull);
    EXPECT_EQ(read_file(image), bytes);
    EXPECT_EQ(column(id, "convert_format"), std::nullopt);
  }
  EXPECT_TRUE(met_review);
}

TEST_F(ApproveConvertTest, StoreFailureAfterPlacementStaysForTheRecovery) {
  // Review would hide the placed files from undo and from the recovery: the
  // job stays "renaming" with its conversion and rows, and the error is told.
  const fs::path image = make_text_image(docs / "IMG_8.png", "Receipt");
  const int64_t id = receipt_job(image);
  exec(
      "CREATE TRIGGER broken BEFORE UPDATE OF status ON jobs WHEN NEW.status = 'renamed' "
      "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  const std::string answer = approve(id);
  exec("DROP TRIGGER broken");
  EXPECT_NE(answer.find("disk trouble"), std::string::npos) << answer;
  EXPECT_EQ(status(id), "renaming");
  EXPECT_EQ(column(id, "convert_format"), "pdf");
  const auto files = rows(id);
  ASSERT_EQ(files.size(), 2u);
  for (const auto& f : files) EXPECT_TRUE(fs::exists(f.path)) << f.path;
}

}  // namespace
}  // namespace tarnel::pipeline::test
