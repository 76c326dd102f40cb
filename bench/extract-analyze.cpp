// extract-analyze [--cold] FILE...: for each file, the kind screening gives
// it, the time of extract_text (reader round trip included) and of
// analyze_document, and the analysis, as one JSON line per file. Used to
// compare extraction with the pdftotext and tesseract commands on the same
// files. Before the first file the analysis and a reader are warmed as the
// engine's start does; --cold leaves them to the first file.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "extract/extract.h"
#include "extract/reader_client.h"
#include "pipeline/job_details.h"
#include "pipeline/screening.h"
#include "platform/file_read.h"
#include "rules/analyze.h"

namespace {

using tarnel::extract::ExtractedText;
using tarnel::extract::ExtractFailure;

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

nlohmann::ordered_json text_or_null(const std::optional<std::string>& s) {
  return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
}

size_t chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

nlohmann::ordered_json run_one(const std::filesystem::path& path) {
  nlohmann::ordered_json line;
  line["file"] = path.string();
  line["kind"] = nullptr;
  line["usedOcr"] = false;
  line["chars"] = 0;
  line["extractMs"] = nullptr;
  line["analyzeMs"] = nullptr;
  line["error"] = nullptr;
  line["analysis"] = nullptr;

  auto head = tarnel::platform::read_file_head(path, tarnel::pipeline::kHeadBytes);
  if (!head.ok()) {
    line["error"] = head.error().display();
    return line;
  }
  auto screened = tarnel::pipeline::screen_file_kind(path, *head);
  if (auto* rejection = std::get_if<tarnel::extract::FileKindRejection>(&screened)) {
    line["kind"] = rejection->label;
    line["error"] = rejection->message;
    return line;
  }
  auto kind = std::get<tarnel::extract::FileKind>(screened);
  line["kind"] = std::string(tarnel::extract::label(kind));
  std::error_code ec;
  uint64_t size = std::filesystem::file_size(path, ec);

  auto start = std::chrono::steady_clock::now();
  auto outcome = tarnel::extract::extract_text(path, kind, size);
  line["extractMs"] = ms_since(start);
  if (auto* f = std::get_if<ExtractFailure>(&outcome)) {
    line["error"] = f->message;
    return line;
  }
  const auto& text = std::get<ExtractedText>(outcome);
  line["usedOcr"] = text.used_ocr;
  line["chars"] = chars(text.text);

  start = std::chrono::steady_clock::now();
  // Told where the text came from, as the program tells it: a workbook's
  // first line is its sheet's name, never a letterhead.
  auto analysis =
      tarnel::rules::analyze_document(text.text, {}, tarnel::pipeline::text_origin(kind, text.used_ocr));
  line["analyzeMs"] = ms_since(start);
  const auto& f = analysis.fields;
  nlohmann::ordered_json a;
  a["documentType"] = text_or_null(f.document_type);
  a["typeKey"] = text_or_null(f.type_key);
  a["language"] = analysis.language;
  if (f.date) {
    nlohmann::ordered_json d;
    d["year"] = f.date->year;
    d["month"] = f.date->month ? nlohmann::ordered_json(*f.date->month) : nlohmann::ordered_json(nullptr);
    d["day"] = f.date->day ? nlohmann::ordered_json(*f.date->day) : nlohmann::ordered_json(nullptr);
    a["date"] = d;
  } else {
    a["date"] = nullptr;
  }
  a["vendor"] = text_or_null(f.vendor);
  a["documentNumber"] = text_or_null(f.document_number);
  a["amount"] = text_or_null(f.amount);
  a["currency"] = text_or_null(f.currency);
  // The float's shortest form (0.45), not its widening (0.449999988...).
  char buf[32];
  auto [end, rc] = std::to_chars(buf, buf + sizeof buf, analysis.confidence);
  a["confidence"] = rc == std::errc() ? std::strtod(std::string(buf, end).c_str(), nullptr) : 0.0;
  line["analysis"] = a;
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool cold = argc > 1 && std::string_view(argv[1]) == "--cold";
  if (cold) ++first;
  if (argc <= first) {
    std::fprintf(stderr, "usage: extract-analyze [--cold] FILE...\n");
    return 2;
  }
  if (!cold) {
    tarnel::rules::prepare_analysis();
    tarnel::extract::default_reader_pool().warm_up();
  }
  for (int i = first; i < argc; ++i) {
    auto line = run_one(argv[i]);
    std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    std::fflush(stdout);
  }
  return 0;
}
