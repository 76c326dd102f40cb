// The document readers of Word, slides and OpenDocument text: each part is
// parsed (pugixml) and walked with the format's own names; the XML
// reference decoder is xml_entities.cpp.
#include "extract/office_text.h"

#include <algorithm>

#include "common/utf8.h"
#include "extract/file_signature.h"
#include "extract/office_package.h"
#include "extract/office_xml.h"
#include "extract/xls_records.h"
#include "extract/zip_archive.h"

namespace tarnel::extract {

namespace {

// The most of a compound file read to see whether it is an encrypted
// package; the callers' size limits are below it.
constexpr uint64_t kCompoundReadLimit = 64ull << 20;

using Prefixes = std::vector<std::pair<std::string_view, std::string_view>>;

// The namespaces of the elements read, in the transitional and the strict
// vocabularies, and the prefixes their writers give them.
constexpr std::string_view kWord = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kWordStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr std::string_view kDrawing = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kDrawingStrict = "http://purl.oclc.org/ooxml/drawingml/main";
constexpr std::string_view kCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr std::string_view kOdfText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kOdfOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kOdfDraw = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
constexpr std::string_view kOdfSvg = "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0";

const Prefixes kOoxmlPrefixes = {{"w", kWord}, {"a", kDrawing}, {"mc", kCompatibility}};
const Prefixes kOdfPrefixes = {
    {"text", kOdfText}, {"office", kOdfOffice}, {"draw", kOdfDraw}, {"svg", kOdfSvg}};

// The text being built: bounded, with the paragraph rules every format
// shares.
class TextOut {
 public:
  explicit TextOut(uint64_t max_bytes) : max_(max_bytes) {}

  void add(std::string_view text) {
    if (cut_) return;
    if (target().size() + text.size() > max_) {
      cut_ = true;
      text = text.substr(0, max_ - std::min<uint64_t>(max_, target().size()));
      // Never half a character.
      while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.remove_suffix(1);
      if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.remove_suffix(1);
    }
    target() += text;
  }
  void add(char c) { add(std::string_view(&c, 1)); }

  // A paragraph starts on a line of its own: one anchored inside another
  // (a text box, a frame) does not run on from the words before it.
  void start_paragraph() {
    if (!target().empty() && target().back() != '\n') add('\n');
  }
  void end_paragraph() { add('\n'); }

  // Text put aside (a note) goes to a buffer of its own until it is taken.
  void begin_aside() { asides_.emplace_back(); }
  std::string end_aside() {
    std::string text = std::move(asides_.back());
    asides_.pop_back();
    return text;
  }
  bool in_aside() const { return !asides_.empty(); }

  std::string& target() { return asides_.empty() ? main_ : asides_.back(); }
  std::string take() { return std::move(main_); }
  bool cut() const { return cut_; }

 private:
  uint64_t max_;
  bool cut_ = false;
  std::string main_;
  std::vector<std::string> asides_;
};

bool is_word(std::string_view uri) {
  return uri == kWord || uri == kWordStrict;
}
bool is_drawing(std::string_view uri) {
  return uri == kDrawing || uri == kDrawingStrict;
}

// Of the choices an Office file offers for one thing, a reader takes one:
// the first mc:Choice, never the others nor the mc:Fallback (which repeats
// a text box's text for older programs).
bool alternative_taken(pugi::xml_node n, std::string_view name) {
  if (name == "Fallback") return false;
  if (name != "Choice") return true;
  for (auto s = n.previous_sibling(); s; s = s.previous_sibling())
    if (s.type() == pugi::node_element && local_name(s.name()) == "Choice") return false;
  return true;
}

// The text of a Word body or a slide: `is_main` tells the namespace of its
// runs' elements.
std::string ooxml_part_text(std::string_view xml, bool (*is_main)(std::string_view), bool* cut) {
  pugi::xml_document doc;
  parse_part(doc, xml, false);
  TextOut out(xml.size());
  int in_text = 0;  // inside a w:t or a:t
  walk_xml(
      doc, kOoxmlPrefixes,
      [&](pugi::xml_node n, std::string_view uri) {
        const std::string_view name = local_name(n.name());
        if (uri == kCompatibility) return alternative_taken(n, name);
        if (!is_main(uri)) return true;
        if (name == "t") {
          ++in_text;
        } else if (name == "p") {
          out.start_paragraph();
        } else if (name == "tab" || name == "ptab") {
          // A tab of a run; the tabs of a paragraph's properties are its
          // tab stops, which are passed over below.
          out.add('\t');
        } else if (name == "br" || name == "cr") {
          out.add('\n');
        } else if (name == "pPr" || name == "rPr" || name == "sdtPr" || name == "sdtEndPr" ||
                   name == "moveFrom" || name == "del") {
          // Properties hold no text of the document's, and tracked
          // deletions and moved-away text are no longer part of it.
          return false;
        }
        return true;
      },
      [&](pugi::xml_node n, std::string_view uri) {
        if (!is_main(uri)) return;
        const std::string_view name = local_name(n.name());
        if (name == "t" && in_text > 0) --in_text;
        if (name == "p") out.end_paragraph();
      },
      [&](pugi::xml_node n) {
        if (in_text > 0 && local_name(n.parent().name()) == "t") out.add(decode_xml_entities(n.value()));
      });
  if (cut && out.cut()) *cut = true;
  return out.take();
}

// Whether the file is an Office compound file rather than a ZIP package,
// and if so what it is: an encrypted package says it is protected.
std::optional<OfficeFailure> compound_refusal(const platform::OpenedFile& file) {
  auto head = platform::read_opened(file, 8);
  if (!head.ok() || !head->starts_with(kCompoundSignature)) return std::nullopt;
  auto bytes = platform::read_opened(file, kCompoundReadLimit);
  if (bytes.ok() && holds_encrypted_package(*bytes))
    return OfficeFailure{std::string(DOCUMENT_PROTECTED_MESSAGE)};
  return OfficeFailure{"The document is damaged or not an Office file."};
}

// The archive of a document, or the sentence that says why none.
std::variant<ZipArchive, OfficeFailure> open_package(const platform::OpenedFile& file) {
  if (auto refusal = compound_refusal(file)) return *refusal;
  auto opened = ZipArchive::open(file);
  if (auto* f = std::get_if<ZipArchive::Failure>(&opened)) {
    if (f->kind == ZipArchive::OpenError::Io) return OfficeFailure{"could not read file: " + f->io_text};
    return OfficeFailure{"The document is damaged or not an Office file."};
  }
  auto& zip = std::get<ZipArchive>(opened);
  if (zip.entry_count() > OFFICE_MAX_ENTRIES)
    return OfficeFailure{"The document has an unusual structure (too many parts); left unchanged."};
  return std::move(zip);
}

}  // namespace

std::string word_part_text(std::string_view xml) {
  return ooxml_part_text(xml, is_word, nullptr);
}

std::string slide_part_text(std::string_view xml) {
  return ooxml_part_text(xml, is_drawing, nullptr);
}

std::string odf_content_text(std::string_view xml, uint64_t max_bytes, bool* cut) {
  pugi::xml_document doc;
  parse_part(doc, xml, false);
  // The body: office:text, in office:body as the format puts it, or
  // wherever a writer left it.
  pugi::xml_node body = child_local(child_local(child_local(doc, "document-content"), "body"), "text");
  if (!body)
    body = doc.find_node([](pugi::xml_node n) {
      return n.type() == pugi::node_element && std::string_view(n.name()) == "office:text";
    });
  TextOut out(max_bytes);
  if (!body) return {};
  int in_paragraph = 0;
  // Notes cited in the paragraph being read, each on a line after it.
  std::vector<std::string> notes;
  std::string citation;  // of the note being read
  walk_xml(
      body, kOdfPrefixes,
      [&](pugi::xml_node n, std::string_view uri) {
        const std::string_view name = local_name(n.name());
        if (uri == kOdfText) {
          if (name == "p" || name == "h") {
            out.start_paragraph();
            ++in_paragraph;
          } else if (name == "tab" && in_paragraph > 0) {
            out.add('\t');
          } else if (name == "line-break" && in_paragraph > 0) {
            out.add('\n');
          } else if (name == "s" && in_paragraph > 0) {
            // text:c spaces, one when it says none; at most as many as
            // the text has room for.
            const uint64_t count = std::max<uint64_t>(1, attr_local(n, "c").as_ullong(1));
            out.add(std::string(std::min<uint64_t>(count, xml.size()), ' '));
          } else if (name == "note" || name == "note-citation") {
            out.begin_aside();
          } else if (name == "tracked-changes" || name.ends_with("-source")) {
            // The changes' authors, dates and deleted text; an index's
            // templates, shown only through the index it makes.
            return false;
          }
        } else if (uri == kOdfOffice) {
          // Comments, and pictures' embedded data.
          if (name == "annotation" || name == "annotation-end" || name == "binary-data") return false;
        } else if (uri == kOdfSvg) {
          // A picture's name and description are no text on the page.
          if (name == "title" || name == "desc") return false;
        }
        return true;
      },
      [&](pugi::xml_node n, std::string_view uri) {
        if (uri != kOdfText) return;
        const std::string_view name = local_name(n.name());
        if (name == "note-citation" && out.in_aside()) {
          citation = out.end_aside();
        } else if (name == "note" && out.in_aside()) {
          std::string note = out.end_aside();
          while (!note.empty() && (note.back() == '\n' || note.back() == ' ')) note.pop_back();
          // The note behind its mark.
          if (!citation.empty()) note = citation + (note.empty() ? "" : " ") + note;
          citation.clear();
          notes.push_back(std::move(note));
        } else if ((name == "p" || name == "h") && in_paragraph > 0) {
          --in_paragraph;
          out.end_paragraph();
          if (!out.in_aside()) {
            for (const auto& note : notes) {
              out.add(note);
              out.end_paragraph();
            }
            notes.clear();
          }
        }
      },
      [&](pugi::xml_node n) {
        if (in_paragraph == 0) return;
        // Blanks of the markup collapse to one space, as the format says;
        // spaces it means are text:s elements.
        std::string text = decode_xml_entities(n.value());
        std::string collapsed;
        collapsed.reserve(text.size());
        for (char c : text) {
          const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
          if (!blank) {
            collapsed += c;
            continue;
          }
          const std::string& before = collapsed.empty() ? out.target() : collapsed;
          if (!before.empty() && before.back() != ' ' && before.back() != '\n') collapsed += ' ';
        }
        out.add(collapsed);
      });
  for (const auto& note : notes) {
    out.add(note);
    out.end_paragraph();
  }
  if (cut && out.cut()) *cut = true;
  return out.take();
}

std::variant<std::string, OfficeFailure> read_office_text(const std::filesystem::path& path,
                                                          OfficeDocument kind) {
  auto file = platform::open_for_parsing(path);
  if (!file.ok()) return OfficeFailure{"could not read file: " + file.error().display()};
  return read_office_text(*file, kind);
}

bool settle_cut_utf8(std::string& bytes, bool cut) {
  if (is_valid_utf8(bytes)) return true;
  for (size_t drop = 1; cut && drop <= 3 && drop <= bytes.size(); ++drop) {
    if (is_valid_utf8(std::string_view(bytes).substr(0, bytes.size() - drop))) {
      bytes.resize(bytes.size() - drop);
      return true;
    }
  }
  return false;
}

std::variant<std::string, OfficeFailure> read_office_text(const platform::OpenedFile& file,
                                                          OfficeDocument kind, bool* cut) {
  auto opened = open_package(file);
  if (auto* f = std::get_if<OfficeFailure>(&opened)) return *f;
  const auto& zip = std::get<ZipArchive>(opened);

  std::vector<std::string> part_names;
  if (kind == OfficeDocument::Word)
    part_names = {main_part(zip, "word/document.xml")};
  else
    part_names = slide_parts(zip, 3);
  std::string result;
  bool found = false;
  for (const auto& name : part_names) {
    auto member = zip.read(name, OFFICE_PART_LIMIT);
    if (member.status == ZipArchive::ReadStatus::Missing ||
        member.status == ZipArchive::ReadStatus::Unopenable)
      continue;
    if (member.status == ZipArchive::ReadStatus::Damaged || !settle_cut_utf8(member.bytes, member.cut))
      return OfficeFailure{"The document is damaged and could not be read."};
    if (member.cut && cut) *cut = true;
    result += kind == OfficeDocument::Word ? word_part_text(member.bytes) : slide_part_text(member.bytes);
    result += '\n';
    found = true;
  }
  if (!found) return OfficeFailure{"The document is damaged or not the format its name says."};
  return result;
}

std::variant<std::string, OfficeFailure> read_odf_text(const platform::OpenedFile& file, bool* cut) {
  auto opened = open_package(file);
  if (auto* f = std::get_if<OfficeFailure>(&opened)) return *f;
  const auto& zip = std::get<ZipArchive>(opened);
  if (odf_part_encrypted(zip, "content.xml")) return OfficeFailure{std::string(DOCUMENT_PROTECTED_MESSAGE)};
  auto member = zip.read("content.xml", OFFICE_PART_LIMIT);
  if (member.status == ZipArchive::ReadStatus::Missing)
    return OfficeFailure{"The document is damaged or not the format its name says."};
  if (member.status != ZipArchive::ReadStatus::Ok || !settle_cut_utf8(member.bytes, member.cut))
    return OfficeFailure{"The document is damaged and could not be read."};
  bool longer = false;
  std::string text = odf_content_text(member.bytes, OFFICE_PART_LIMIT, &longer);
  if (cut && (member.cut || longer)) *cut = true;
  return text;
}

}  // namespace tarnel::extract
