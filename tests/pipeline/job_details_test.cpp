// The notes the pipeline adds to an analysis: photos described from their
// camera data, the photo-of-a-document choice, company names and trusted
// senders, and the first-letter capital of extraction messages.
#include "pipeline/job_details.h"

#include <gtest/gtest.h>

#include "documents.h"
#include "naming/template.h"
#include "temp_dir.h"

namespace tarnel::pipeline {
namespace {

// A missing day or month shortens the date text rather than being filled in, so 2024 with month 3
// and no day gives "2024-03". The confidence stays at 0.8 for all three precisions, and a missing
// camera model only drops its reason, without raising a concern.
TEST(PhotoAnalysis, DateAsPreciseAsTheCameraKnewIt) {
  struct Case {
    store::DocDate date;
    std::optional<std::string> camera;
    std::vector<std::string> reasons;
  };
  const Case cases[] = {
      {{2024, 3, 7}, "Pixel 8", {"Date taken 2024-03-07 from the camera's photo data", "Camera: Pixel 8"}},
      {{2024, 3, std::nullopt}, std::nullopt, {"Date taken 2024-03 from the camera's photo data"}},
      {{2024, std::nullopt, std::nullopt}, std::nullopt, {"Date taken 2024 from the camera's photo data"}},
  };
  for (const auto& c : cases) {
    // The camera comes before the date here, the reverse of their order in Case. The first text
    // comes back unchanged as the description.
    const auto a = photo_analysis({"10-30-00", c.camera, c.date});
    EXPECT_EQ(a.reasons, c.reasons);
    EXPECT_FLOAT_EQ(a.confidence, 0.8f);
    EXPECT_EQ(a.fields.type_key, "Photo");
    EXPECT_EQ(a.fields.document_type, "Photo");
    EXPECT_EQ(a.fields.description, "10-30-00");
    EXPECT_EQ(a.fields.date, c.date);
    EXPECT_TRUE(a.concerns.empty());
  }
}

// The limit is inclusive: a confidence of 0.5 passes a limit of 0.5 and fails one of 0.55. The
// later calls use 0.1, which 0.5 clears easily, so there only the type or the failure can cause
// the refusal.
TEST(KeepPhotoOcr, OnlyAConfidentDocument) {
  rules::DocAnalysis receipt;
  receipt.fields.type_key = "Receipt";
  receipt.confidence = 0.5f;
  EXPECT_TRUE(keep_photo_ocr(receipt, 0.5f).has_value());
  EXPECT_FALSE(keep_photo_ocr(receipt, 0.55f).has_value());
  rules::DocAnalysis photo = receipt;
  photo.fields.type_key = "Photo";
  EXPECT_FALSE(keep_photo_ocr(photo, 0.1f).has_value());
  rules::DocAnalysis untyped = receipt;
  untyped.fields.type_key.reset();
  EXPECT_FALSE(keep_photo_ocr(untyped, 0.1f).has_value());
  EXPECT_FALSE(keep_photo_ocr(AnalysisFailure{"unreadable", false}, 0.1f).has_value());
}

// The lookup ignores case and runs of spaces, so "Acme  Corp." with two spaces finds "ACME CORP.".
// The third entry matches as well, but the earlier one wins and "X" is never used.
TEST(CompanyNames, FirstEntryOfTheSameOrganisation) {
  const std::vector<store::CompanyName> names = {
      {"Globex", "Globex Inc"}, {"ACME CORP.", " Acme "}, {"acme corp.", "X"}};
  store::DocFields f;
  std::vector<std::string> reasons;
  f.vendor = "Acme  Corp.";
  EXPECT_TRUE(apply_company_names(names, f, reasons));
  EXPECT_EQ(f.vendor, "Acme");
  // The reason quotes the vendor as it was read, double space included, and the new name with its
  // outer spaces trimmed.
  EXPECT_EQ(reasons, std::vector<std::string>{"“Acme  Corp.” named “Acme” (your company names)"});

  // Already the entry's name, or no vendor at all: nothing happens.
  f.vendor = "Acme";
  // The entry does match, but its trimmed name equals the vendor already there, so the call
  // reports no change.
  EXPECT_FALSE(apply_company_names(std::vector<store::CompanyName>{{"Acme", " Acme "}}, f, reasons));
  f.vendor.reset();
  EXPECT_FALSE(apply_company_names(names, f, reasons));
  // All three calls share this list, so a size of one shows that the last two added nothing.
  EXPECT_EQ(reasons.size(), 1u);
}

// The second and third senders both match, yet only one reason is added, and the confidence stops
// at 1.0 after starting from 0.9.
TEST(TrustedSenders, RaiseOnceUpToOne) {
  rules::DocAnalysis a;
  a.fields.vendor = "ACME";
  a.fields.type_key = "Invoice";
  a.confidence = 0.9f;
  const std::vector<store::TrustedSender> senders = {
      {"Other", "Invoice"}, {"acme", "INVOICE"}, {"Acme", "invoice"}};
  apply_trusted_senders(senders, a);
  EXPECT_FLOAT_EQ(a.confidence, 1.0f);
  // The vendor is spelled as in the document, not as in the matching entry "acme", and the type is
  // put in lower case.
  EXPECT_EQ(a.reasons, std::vector<std::string>{"You trusted ACME for invoice documents"});

  // Whole texts are compared, so "Invoices" does not match "Invoice", nor "Acme Ltd" "Acme". Only
  // case and extra spaces are forgiven, at the ends as well as between words.
  EXPECT_FALSE(trusted_sender_matches({"Acme", "Invoices"}, "Acme", "Invoice"));
  EXPECT_FALSE(trusted_sender_matches({"Acme Ltd", "Invoice"}, "Acme", "Invoice"));
  EXPECT_TRUE(trusted_sender_matches({" Acme   Ltd ", "invoice"}, "ACME LTD", "Invoice"));
}

// The concern about a file without readable text says whether text
// recognition was tried: it was for a scan; a text or CSV file is no scan.
TEST(AnalyzeFile, NoTextConcernSaysWhetherOcrRan) {
  tarnel::test::TempDir dir;
  const std::filesystem::path blank = dir / "blank.png";
  tarnel::test::run("convert -size 200x120 xc:white '" + blank.string() + "'");
  const std::filesystem::path scan = dir / "scan.pdf";
  // The PDF wraps the blank picture and so has no text of its own, which makes it a scan. The
  // picture has to exist before this command runs.
  tarnel::test::run("img2pdf -o '" + scan.string() + "' '" + blank.string() + "'");
  const std::filesystem::path ok = dir / "ok.txt";
  tarnel::test::write_file(ok, "ok");
  const std::filesystem::path empty = dir / "empty.txt";
  // Despite its name this file has content. Two letters, or digits alone, still count as no
  // readable text.
  tarnel::test::write_file(empty, "1234 5678\n");
  const std::filesystem::path figures = dir / "figures.csv";
  tarnel::test::write_file(figures, "1;2;3\n4;5;6\n");
  struct Case {
    std::filesystem::path path;
    extract::FileKind kind;
    std::string concern;
  } cases[] = {
      {blank, extract::FileKind::Image,
       "No readable text was found. Text recognition (OCR) found none either."},
      {scan, extract::FileKind::Pdf, "No readable text was found. Text recognition (OCR) found none either."},
      {ok, extract::FileKind::Text, "No readable text was found."},
      {empty, extract::FileKind::Text, "No readable text was found."},
      {figures, extract::FileKind::Csv, "No readable text was found."},
  };
  for (const Case& c : cases) {
    const FileAnalysis result = analyze_file(c.path, c.kind, std::filesystem::file_size(c.path),
                                             std::span<const store::CustomType>());
    // A file without text still yields an analysis that carries a concern, not the failure
    // alternative. The assertion ends the test before a null pointer could be used below.
    const auto* analysis = std::get_if<rules::DocAnalysis>(&result);
    ASSERT_NE(analysis, nullptr) << c.path;
    EXPECT_EQ(analysis->concerns, std::vector<std::string>{c.concern}) << c.path;
  }
}

TEST(UpperFirst, OneCharacterFullMapping) {
  EXPECT_EQ(upper_first("this PDF is damaged."), "This PDF is damaged.");
  // One character may become two, so the result can be longer than a one-for-one replacement would
  // allow.
  EXPECT_EQ(upper_first("ßig"), "SSig");
  EXPECT_EQ(upper_first("équipe"), "Équipe");
  EXPECT_EQ(upper_first(""), "");
}

TEST(JobDetails, StoredFormAndReadBack) {
  store::DocFields f;
  f.vendor = "Acme";
  const auto d = rules_job_details(f, {"r"}, {}, "{vendor}", "", convert::ConvertFormat::Pdf);
  const std::string text = d.dump();
  // The JSON library keeps object keys sorted, which makes the start and end of the text
  // predictable. A field without a value is written as null instead of being left out.
  EXPECT_TRUE(text.starts_with(R"({"concerns":[],"convert":"pdf","fields":{"account":null,)")) << text;
  EXPECT_TRUE(text.ends_with(R"("folder":"","method":"rules","reasons":["r"],"template":"{vendor}"})"))
      << text;
  EXPECT_EQ(details_fields(d)->vendor, "Acme");
  EXPECT_EQ(details_convert(d), convert::ConvertFormat::Pdf);
  // An unknown format name, a value of the wrong type and missing details all read back as absent,
  // without an exception.
  EXPECT_EQ(details_convert(nlohmann::json{{"convert", "bmp"}}), std::nullopt);
  EXPECT_EQ(details_convert(nlohmann::json{{"convert", 3}}), std::nullopt);
  EXPECT_EQ(details_fields(nlohmann::json{{"fields", "x"}}), std::nullopt);
  EXPECT_EQ(details_fields(std::nullopt), std::nullopt);
}

// A stored date part out of range reads as absent, so a name never holds
// "2024-4294967295".
TEST(JobDetails, StoredDatePartsOutOfRangeAreAbsent) {
  // Each part is checked by itself: month 13 is dropped while day 5 stays in the date that was
  // read. The name then stops at "2024", because a day is not written without its month.
  struct Case {
    uint32_t month, day;
    store::DocDate read;
    const char* name;
  } cases[] = {
      {4, 4294967295u, {2024, 4, std::nullopt}, "2024-04"},
      {4, 0, {2024, 4, std::nullopt}, "2024-04"},
      {13, 5, {2024, std::nullopt, 5}, "2024"},
      {0, 31, {2024, std::nullopt, 31}, "2024"},
      {12, 31, {2024, 12, 31}, "2024-12-31"},
  };
  for (const auto& c : cases) {
    // The JSON is built by hand so that the bad numbers reach the reader exactly as given.
    const nlohmann::json d = {{"fields", {{"date", {{"year", 2024}, {"month", c.month}, {"day", c.day}}}}}};
    const auto fields = details_fields(d);
    ASSERT_TRUE(fields && fields->date) << c.name;
    EXPECT_EQ(*fields->date, c.read) << c.name;
    EXPECT_EQ(naming::template_value(*fields, "date"), c.name);
  }
}

}  // namespace
}  // namespace tarnel::pipeline
