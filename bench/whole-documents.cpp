// whole-documents [-v] [TABLE]: builds every document of the table of whole
// documents (tests/fixtures/whole-documents/documents.json unless TABLE is
// given), files each through the same steps as the program (screening, the
// reader, the analysis with the text's origin) and prints a line per
// document, then the tallies: per field, how many rows got the value they
// must (right), none where one is expected (absent), or another (wrong).
// With -v, a row that does not pass is followed by its analysis's reasons
// and concerns and the text the reader gave.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string_view>

#include "extract/extract.h"
#include "pipeline/job_details.h"
#include "pipeline/screening.h"
#include "rules/analyze.h"
#include "whole_documents.h"

namespace {

namespace test = tarnel::test;

const char* verdict_word(test::Verdict v) {
  switch (v) {
    case test::Verdict::Right:
      return "right";
    case test::Verdict::Absent:
      return "absent";
    case test::Verdict::Wrong:
      return "wrong";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const bool verbose = argc > arg && std::string_view(argv[arg]) == "-v";
  arg += verbose;
  const std::filesystem::path table =
      argc > arg ? std::filesystem::path(argv[arg]) : test::whole_documents_file();
  std::string error;
  const auto docs = test::read_whole_documents(table, error);
  if (!error.empty()) {
    std::fprintf(stderr, "whole-documents: %s\n", error.c_str());
    return 2;
  }
  tarnel::rules::prepare_analysis();
  std::error_code ec;
  const auto dir = std::filesystem::temp_directory_path() / ("whole-documents-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::array<std::array<int, 3>, 5> tally{};
  int failed_rows = 0;
  for (const auto& doc : docs) {
    if (std::string e = test::write_whole_document(doc, dir); !e.empty()) {
      std::fprintf(stderr, "whole-documents: %s\n", e.c_str());
      std::filesystem::remove_all(dir, ec);
      return 2;
    }
    const auto path = dir / doc.name;
    const uint64_t size = std::filesystem::file_size(path, ec);
    std::array<std::optional<std::string>, 5> got;
    std::string said;
    auto screened = tarnel::pipeline::screen_file(path, size);
    if (screened.ok() && screened->kind) {
      const auto result = tarnel::pipeline::analyze_file(path, *screened->kind, size, {});
      if (const auto* a = std::get_if<tarnel::rules::DocAnalysis>(&result)) {
        got = test::field_values(*a);
        for (const std::string& r : a->reasons) said += "\n    reason: " + r;
        for (const std::string& c : a->concerns) said += "\n    concern: " + c;
      }
      if (verbose) {
        auto text = tarnel::extract::extract_text(path, *screened->kind, size);
        if (auto* t = std::get_if<tarnel::extract::ExtractedText>(&text)) {
          std::string_view rest = t->text;
          while (!rest.empty()) {
            const size_t nl = rest.find('\n');
            said += "\n    | " + std::string(rest.substr(0, nl));
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
          }
        }
      }
    }
    std::string line = doc.name;
    bool row_passes = true;
    for (size_t i = 0; i < test::kDocFields.size(); ++i) {
      const test::Verdict v = test::judge(doc.expected[i], got[i]);
      ++tally[i][static_cast<size_t>(v)];
      row_passes = row_passes && test::passes(doc.expected[i], v);
      if (v != test::Verdict::Right)
        line += "  " + std::string(test::field_key(test::kDocFields[i])) + " " + verdict_word(v) + ": " +
                got[i].value_or("(none)");
    }
    failed_rows += !row_passes;
    if (verbose && !row_passes) line += said;
    std::printf("%s\n", line.c_str());
  }
  std::filesystem::remove_all(dir, ec);
  std::printf("\n%zu documents, %d failing\n%-8s %6s %6s %6s\n", docs.size(), failed_rows, "field", "right",
              "absent", "wrong");
  for (size_t i = 0; i < test::kDocFields.size(); ++i)
    std::printf("%-8s %6d %6d %6d\n", std::string(test::field_key(test::kDocFields[i])).c_str(), tally[i][0],
                tally[i][1], tally[i][2]);
  return 0;
}
