// A reader is handed its files and its answers are bounded: the program
// opens each file itself and the reader reads the descriptor it was handed
// (the file as it was opened, even once no name leads to it), what cannot be
// opened safely never reaches a reader, and an answer past what the caller
// keeps, or one that carries a descriptor back, is a breakdown that costs
// the program no more memory than the bound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "documents.h"
#include "extract/extract.h"
#include "extract/reader_client.h"
#include "platform/file_read.h"
#include "resident_peak.h"
#include "sanitizers.h"
#include "temp_dir.h"
#include "zip_writer.h"

namespace tarnel::extract {
namespace {

namespace fs = std::filesystem;
using test::peak_resident;
using test::reset_peak;

// Every conversion and extraction that parses a file of the kind, through
// the real reader, on a file whose name was pointed at another file and then
// removed, with its folder, between the open and the hand-over: what comes
// back is the text of the file that was opened.
TEST(ReaderHandoff, TheReaderReadsTheFileItWasHandedWhateverItsNameBecame) {
  auto docx = [](const std::string& words) {
    return test::ZipMembers{{"word/document.xml", "<w:p><w:r><w:t>" + words + "</w:t></w:r></w:p>"}};
  };
  auto xlsx = [](const std::string& words) {
    return test::xlsx_members(
        {{"Sheet1", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + words + "</t></is></c></row>"}});
  };
  auto odt = [](const std::string& words) {
    return test::ZipMembers{{"content.xml", "<office:text><text:p>" + words + "</text:p></office:text>"}};
  };
  auto ods = [](const std::string& words) {
    return test::ods_members(
        "<table:table table:name=\"S\"><table:table-row><table:table-cell "
        "office:value-type=\"string\"><text:p>" +
        words + "</text:p></table:table-cell></table:table-row></table:table>");
  };
  struct Case {
    std::string op, name;
    nlohmann::json params;
    std::function<void(const fs::path&, const std::string&)> write;
  };
  auto zip_of = [](auto members) {
    return [members](const fs::path& p, const std::string& words) { test::write_zip(p, members(words)); };
  };
  auto text = [](const fs::path& p, const std::string& words) { test::write_file(p, words + ";1\n"); };
  auto pdf = [](const fs::path& p, const std::string& words) {
    const auto made =
        test::make_text_pdf(p.parent_path(), "made.pdf", words + " in a layer of enough letters");
    fs::rename(made, p);
  };
  const Case cases[] = {
      {"extract_text", "a.docx", {{"kind", int(FileKind::Word)}, {"size", 1000}}, zip_of(docx)},
      {"extract_text", "a.xlsx", {{"kind", int(FileKind::Spreadsheet)}, {"size", 1000}}, zip_of(xlsx)},
      {"extract_text", "a.pdf", {{"kind", int(FileKind::Pdf)}, {"size", 100000}}, pdf},
      {"convert_docx_text", "a.docx", nlohmann::json::object(), zip_of(docx)},
      {"convert_odt_text", "a.odt", nlohmann::json::object(), zip_of(odt)},
      {"convert_pdf_text", "a.pdf", {{"limit", 1 << 20}}, pdf},
      {"convert_read_table", "a.csv", {{"csv", true}}, text},
      {"convert_read_table", "a.ods", {{"csv", false}}, zip_of(ods)},
  };
  ReaderPool pool({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op + " " + c.name);
    test::TempDir outer;
    const auto folder = outer / "inbox";
    fs::create_directory(folder);
    c.write(folder / c.name, "original");
    auto file = platform::open_for_parsing(folder / c.name);
    ASSERT_TRUE(file.ok());
    c.write(folder / "next", "replaced");
    fs::rename(folder / "next", folder / c.name);
    fs::remove_all(folder);

    ReaderRequest request{.op = c.op, .params = c.params, .max_payload = 1 << 20};
    request.files.push_back(std::move(*file));
    auto answer = pool.call(request);
    ASSERT_TRUE(std::holds_alternative<ReaderResponse>(answer)) << std::get<ReaderBreakdown>(answer).detail;
    const auto& response = std::get<ReaderResponse>(answer);
    ASSERT_TRUE(response.ok) << response.message;
    EXPECT_NE(response.payload.find("original"), std::string::npos) << response.payload;
    EXPECT_EQ(response.payload.find("replaced"), std::string::npos) << response.payload;
  }
}

// What is not a regular file of its own (a FIFO, which would block the
// reader, or a link, which may lead anywhere) is refused by the program's
// own open, with the reading's sentence, and no reader is even started.
TEST(ReaderHandoff, WhatIsNoRegularFileNeverReachesAReader) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  test::write_file(dir / "real.docx", "content");
  fs::create_symlink(dir / "real.docx", dir / "link");
  const std::string invalid = "Invalid argument (os error 22)";
  const std::pair<FileKind, std::string> cases[] = {
      {FileKind::Pdf, "could not read file: " + invalid},
      {FileKind::Word, "could not read file: " + invalid},
      {FileKind::Spreadsheet, "The spreadsheet is damaged or not the format its name says."},
      {FileKind::Image, invalid},
  };
  ReaderPool pool({.argv = {TARNEL_STAND_IN_READER}, .fork = false});
  for (const char* name : {"pipe", "link"}) {
    for (const auto& [kind, message] : cases) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(int(kind)));
      auto o = extract_text(dir / name, kind, 10, pool);
      ASSERT_TRUE(std::holds_alternative<ExtractFailure>(o));
      EXPECT_EQ(std::get<ExtractFailure>(o).message, message);
    }
  }
  EXPECT_EQ(pool.live_readers(), 0u);
}

// Descriptors open in this process now.
size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A reader taken over by a file answers a gigabyte for a text the caller
// cuts to 200,000 characters, or sends a descriptor back with its answer:
// each is the file's breakdown, the reader is replaced, and the program's
// peak grows by far less than the answer (it is refused on its length
// field) and keeps no descriptor of the reader's.
TEST(ReaderHandoff, AnAnswerPastItsBoundOrCarryingADescriptorIsABreakdown) {
#ifdef TARNEL_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer's own memory makes the peak meaningless";
#else
  test::TempDir dir;
  test::write_zip(dir / "a.docx", {{"word/document.xml", "<w:p><w:r><w:t>fine</w:t></w:r></w:p>"}});
  const struct {
    const char* what;
    std::string arg;
  } cases[] = {
      {"a gigabyte of answer", "--answer-bytes=" + std::to_string(1ull << 30)},
      {"a descriptor sent back", "--attach-fd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing started ahead, so that the descriptors counted are the call's.
    ReaderPool pool(
        {.argv = {TARNEL_STAND_IN_READER, c.arg}, .max_readers = 1, .ready_ahead = 0, .fork = false});
    // A first file takes the reader's start out of the figures.
    (void)extract_text(dir / "a.docx", FileKind::Word, 100, pool);
    // An ended reader's error pipe is closed by the pool's thread once it
    // has read the pipe's end: counted only when that is done.
    ASSERT_TRUE(pool.wait_readers_gone(std::chrono::seconds(30)));
    const size_t descriptors = open_descriptors();
    reset_peak();
    const uint64_t before = peak_resident();
    auto o = extract_text(dir / "a.docx", FileKind::Word, 100, pool);
    const uint64_t grown = peak_resident() - before;
    ASSERT_TRUE(std::holds_alternative<ExtractFailure>(o)) << std::get<ExtractedText>(o).text;
    EXPECT_EQ(std::get<ExtractFailure>(o).message, damaged_message(FileKind::Word));
    EXPECT_LT(grown, 16ull << 20) << "peak grew by " << grown << " bytes";
    EXPECT_EQ(pool.live_readers(), 0u);  // ended with its document
    ASSERT_TRUE(pool.wait_readers_gone(std::chrono::seconds(30)));
    EXPECT_EQ(open_descriptors(), descriptors);
  }
  // Within its bound, the same stand-in's answer is taken.
  ReaderPool fitting({.argv = {TARNEL_STAND_IN_READER, "--answer-bytes=1000"}, .fork = false});
  auto o = extract_text(dir / "a.docx", FileKind::Word, 100, fitting);
  ASSERT_TRUE(std::holds_alternative<ExtractedText>(o)) << std::get<ExtractFailure>(o).message;
  EXPECT_EQ(std::get<ExtractedText>(o).text, std::string(1000, 'x'));
#endif
}

}  // namespace
}  // namespace tarnel::extract
