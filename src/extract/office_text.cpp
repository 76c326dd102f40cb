// The document readers of Word, slides and OpenDocument text: each part is
// read as a stream of elements (xml_stream.h) and walked with the format's
// own names; the XML reference decoder is xml_entities.cpp.
#include "extract/office_text.h"

#include <algorithm>
#include <charconv>
#include <deque>

#include "common/utf8.h"
#include "extract/file_signature.h"
#include "extract/office_package.h"
#include "extract/xls_records.h"
#include "extract/xml_stream.h"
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

// The elements of a part as a walk in document order that knows the
// namespace of each element and can pass over a subtree: `enter` answers
// whether to go into an element, `leave` follows once its contents are
// done (only for one gone into), `text` gets each text of an element gone
// into. A prefix no element declares is looked up in `usual`, the prefixes
// the formats' writers use, so a part that forgets a declaration reads as
// its writer meant.
class XmlWalk : public XmlStream::Handler {
 public:
  explicit XmlWalk(const Prefixes& usual) : usual_(usual) {}

  bool start(std::string_view name, const std::vector<XmlStream::Attribute>& attributes,
             size_t depth) override {
    if (skip_ != 0) return true;
    size_t added = 0;
    for (const auto& a : attributes) {
      if (a.name == "xmlns") {
        scope_.emplace_back(std::string(), std::string(a.value));
        ++added;
      } else if (a.name.starts_with("xmlns:")) {
        scope_.emplace_back(std::string(a.name.substr(6)), std::string(a.value));
        ++added;
      }
    }
    added_.push_back(added);
    const size_t colon = name.find(':');
    uris_.push_back(uri_of(colon == std::string_view::npos ? std::string_view() : name.substr(0, colon)));
    locals_.emplace_back(xml_local(name));
    if (!enter(locals_.back(), uris_.back(), attributes, depth)) {
      skip_ = depth;
      pop();
    }
    return !stopped_;
  }
  bool end(std::string_view, size_t depth) override {
    if (skip_ != 0) {
      if (depth == skip_) skip_ = 0;
      return true;
    }
    if (locals_.empty()) return true;
    leave(locals_.back(), uris_.back(), depth);
    pop();
    return !stopped_;
  }
  bool text(std::string_view text, size_t depth) override {
    if (skip_ == 0 && !locals_.empty()) on_text(text, locals_.back(), depth);
    return !stopped_;
  }

 protected:
  virtual bool enter(std::string_view local, std::string_view uri,
                     const std::vector<XmlStream::Attribute>& attributes, size_t depth) = 0;
  virtual void leave(std::string_view local, std::string_view uri, size_t depth) = 0;
  virtual void on_text(std::string_view text, std::string_view parent, size_t depth) = 0;
  // Ends the walk: nothing more of the part is wanted.
  void stop() { stopped_ = true; }

 private:
  std::string_view uri_of(std::string_view prefix) const {
    for (auto it = scope_.rbegin(); it != scope_.rend(); ++it)
      if (it->first == prefix) return it->second;
    for (const auto& [p, uri] : usual_)
      if (p == prefix) return uri;
    return {};
  }
  void pop() {
    for (size_t k = 0; k < added_.back(); ++k) scope_.pop_back();
    added_.pop_back();
    uris_.pop_back();
    locals_.pop_back();
  }

  const Prefixes& usual_;
  // The declarations in scope, innermost last (a deque: what the open
  // elements' URIs point into stays), and how many each open element added.
  std::deque<std::pair<std::string, std::string>> scope_;
  std::vector<size_t> added_;
  std::vector<std::string_view> uris_;
  std::vector<std::string> locals_;
  size_t skip_ = 0;  // the depth of the element passed over
  bool stopped_ = false;
};

// The text of a Word body or a slide, as its part is read: `is_main` tells
// the namespace of its runs' elements; with `check_root`, a part whose root
// is of another vocabulary is `foreign_root` and read no further.
class OoxmlText : public XmlWalk {
 public:
  OoxmlText(bool (*is_main)(std::string_view), bool check_root, uint64_t max_bytes)
      : XmlWalk(kOoxmlPrefixes), out(max_bytes), is_main_(is_main), check_root_(check_root) {}
  TextOut out;
  bool foreign_root = false;  // the part's root is no element of its kind

 protected:
  bool enter(std::string_view name, std::string_view uri, const std::vector<XmlStream::Attribute>&,
             size_t depth) override {
    // A root of another vocabulary (a theme's, a drawing's) is no part of
    // this kind; one of no namespace is read for what it holds.
    if (depth == 1 && check_root_ && !uri.empty() && !is_main_(uri)) {
      foreign_root = true;
      stop();
      return false;
    }
    if (choices_.size() <= depth + 1) choices_.resize(depth + 2);
    choices_[depth + 1] = false;
    if (uri == kCompatibility) {
      // Of the choices an Office file offers for one thing, a reader takes
      // one: the first mc:Choice, never the others nor the mc:Fallback
      // (which repeats a text box's text for older programs).
      if (name == "Fallback") return false;
      if (name == "Choice") {
        if (choices_[depth]) return false;
        choices_[depth] = true;
      }
      return true;
    }
    if (!is_main_(uri)) return true;
    if (name == "t") {
      ++in_text_;
    } else if (name == "p") {
      out.start_paragraph();
    } else if (name == "tab" || name == "ptab") {
      // A tab of a run; the tabs of a paragraph's properties are its tab
      // stops, which are passed over below.
      out.add('\t');
    } else if (name == "br" || name == "cr") {
      out.add('\n');
    } else if (name == "pPr" || name == "rPr" || name == "sdtPr" || name == "sdtEndPr" ||
               name == "moveFrom" || name == "del") {
      // Properties hold no text of the document's, and tracked deletions
      // and moved-away text are no longer part of it.
      return false;
    }
    return true;
  }
  void leave(std::string_view name, std::string_view uri, size_t) override {
    if (!is_main_(uri)) return;
    if (name == "t" && in_text_ > 0) --in_text_;
    if (name == "p") out.end_paragraph();
  }
  void on_text(std::string_view text, std::string_view parent, size_t) override {
    if (in_text_ > 0 && parent == "t") out.add(text);
  }

 private:
  bool (*is_main_)(std::string_view);
  bool check_root_;
  int in_text_ = 0;            // inside a w:t or a:t
  std::vector<bool> choices_;  // by depth: a Choice taken among the siblings there
};

// The text of an OpenDocument content part's body: office:text, in
// office:body as the format puts it, or wherever a writer left it.
class OdfText : public XmlWalk {
 public:
  explicit OdfText(uint64_t max_bytes) : XmlWalk(kOdfPrefixes), out(max_bytes) {}
  TextOut out;

  void finish() {
    for (const auto& note : notes_) {
      out.add(note);
      out.end_paragraph();
    }
    notes_.clear();
  }

 protected:
  bool enter(std::string_view name, std::string_view uri, const std::vector<XmlStream::Attribute>& attributes,
             size_t depth) override {
    if (body_ == 0) {
      if (uri == kOdfOffice && name == "text" && !body_seen_) body_ = depth, body_seen_ = true;
      return true;
    }
    if (uri == kOdfText) {
      if (name == "p" || name == "h") {
        out.start_paragraph();
        ++in_paragraph_;
      } else if (name == "tab" && in_paragraph_ > 0) {
        out.add('\t');
      } else if (name == "line-break" && in_paragraph_ > 0) {
        out.add('\n');
      } else if (name == "s" && in_paragraph_ > 0) {
        // text:c spaces, one when it says none, each counted against the
        // bound as it is added.
        uint64_t count = 1;
        const std::string_view c = xml_attribute(attributes, "c");
        std::from_chars(c.data(), c.data() + c.size(), count);
        count = std::max<uint64_t>(count, 1);
        static const std::string kSpaces(4096, ' ');
        while (count > 0 && !out.cut()) {
          const uint64_t n = std::min<uint64_t>(count, kSpaces.size());
          out.add(std::string_view(kSpaces).substr(0, n));
          count -= n;
        }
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
  }
  void leave(std::string_view name, std::string_view uri, size_t depth) override {
    if (body_ == 0) return;
    if (depth == body_) {
      body_ = 0;
      stop();
      return;
    }
    if (uri != kOdfText) return;
    if (name == "note-citation" && out.in_aside()) {
      citation_ = out.end_aside();
    } else if (name == "note" && out.in_aside()) {
      std::string note = out.end_aside();
      while (!note.empty() && (note.back() == '\n' || note.back() == ' ')) note.pop_back();
      // The note behind its mark.
      if (!citation_.empty()) note = citation_ + (note.empty() ? "" : " ") + note;
      citation_.clear();
      notes_.push_back(std::move(note));
    } else if ((name == "p" || name == "h") && in_paragraph_ > 0) {
      --in_paragraph_;
      out.end_paragraph();
      if (!out.in_aside()) finish();
    }
  }
  void on_text(std::string_view text, std::string_view, size_t) override {
    if (body_ == 0 || in_paragraph_ == 0) return;
    // Blanks of the markup collapse to one space, as the format says;
    // spaces it means are text:s elements.
    collapsed_.clear();
    collapsed_.reserve(text.size());
    for (char c : text) {
      const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
      if (!blank) {
        collapsed_ += c;
        continue;
      }
      const std::string& before = collapsed_.empty() ? out.target() : collapsed_;
      if (!before.empty() && before.back() != ' ' && before.back() != '\n') collapsed_ += ' ';
    }
    out.add(collapsed_);
  }

 private:
  size_t body_ = 0;  // the depth of the body, while in it
  bool body_seen_ = false;
  int in_paragraph_ = 0;
  // Notes cited in the paragraph being read, each on a line after it.
  std::vector<std::string> notes_;
  std::string citation_;  // of the note being read
  std::string collapsed_;
};

// `xml` whole through `handler`.
XmlStream::End stream_text(std::string_view xml, XmlStream::Handler& handler) {
  XmlStream stream(handler);
  stream.feed(xml);
  return stream.finish();
}

// Whether the file is an Office compound file rather than a ZIP package,
// and if so what it is: an encrypted package says it is protected.
std::optional<OfficeFailure> compound_refusal(const platform::OpenedFile& file) {
  auto head = platform::read_opened(file, 8);
  if (!head.ok() || !head->starts_with(kCompoundSignature)) return std::nullopt;
  auto bytes = platform::read_opened(file, kCompoundReadLimit);
  if (!bytes.ok()) return OfficeFailure{"could not read file: " + bytes.error().display()};
  switch (compound_content(*bytes)) {
    case CompoundContent::EncryptedPackage:
      return OfficeFailure{std::string(DOCUMENT_PROTECTED_MESSAGE)};
    case CompoundContent::WordDocument:
    case CompoundContent::PowerPointDocument:
      // An older Office document under a newer name: told as what it is.
      return OfficeFailure{std::string(OLDER_OFFICE_MESSAGE)};
    default:
      return OfficeFailure{"The document is damaged or not an Office file."};
  }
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
  OoxmlText reader(is_word, false, xml.size());
  stream_text(xml, reader);
  return reader.out.take();
}

std::string slide_part_text(std::string_view xml) {
  OoxmlText reader(is_drawing, false, xml.size());
  stream_text(xml, reader);
  return reader.out.take();
}

std::string odf_content_text(std::string_view xml, uint64_t max_bytes, bool* cut) {
  OdfText reader(max_bytes);
  stream_text(xml, reader);
  reader.finish();
  if (cut && reader.out.cut()) *cut = true;
  return reader.out.take();
}

std::variant<std::string, OfficeFailure> read_office_text(const std::filesystem::path& path,
                                                          OfficeDocument kind) {
  auto file = platform::open_for_parsing(path);
  if (!file.ok()) return OfficeFailure{"could not read file: " + file.error().display()};
  return read_office_text(*file, kind);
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
    // A Word body is w:document, in the part's content type and its root;
    // a slide's root is p:sld, whose runs are DrawingML's, so only its
    // text is looked at.
    const bool word = kind == OfficeDocument::Word;
    if (word) {
      const std::string type = part_content_type(zip, name);
      if (!type.empty() && type.find("wordprocessingml") == std::string::npos &&
          type.find("ms-word") == std::string::npos)
        return OfficeFailure{"The document is damaged or not the format its name says."};
    }
    OoxmlText reader(word ? is_word : is_drawing, word, OFFICE_PART_LIMIT);
    const auto read = stream_part(zip, name, OFFICE_PART_LIMIT, reader);
    if (read.status == ZipArchive::ReadStatus::Missing || read.status == ZipArchive::ReadStatus::Unopenable)
      continue;
    // A markup fault keeps what came before it and what could be read on
    // after it; bytes that are no text of the encoding the part declares
    // are damage.
    if (read.status == ZipArchive::ReadStatus::Damaged || read.invalid_utf8)
      return OfficeFailure{"The document is damaged and could not be read."};
    if (reader.foreign_root) return OfficeFailure{"The document is damaged or not the format its name says."};
    if (read.cut && cut) *cut = true;
    result += reader.out.take();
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
  OdfText reader(OFFICE_PART_LIMIT);
  const auto read = stream_part(zip, "content.xml", OFFICE_PART_LIMIT, reader);
  if (read.status == ZipArchive::ReadStatus::Missing)
    return OfficeFailure{"The document is damaged or not the format its name says."};
  if (read.status != ZipArchive::ReadStatus::Ok || read.invalid_utf8)
    return OfficeFailure{"The document is damaged and could not be read."};
  reader.finish();
  if (cut && (read.cut || reader.out.cut())) *cut = true;
  return reader.out.take();
}

}  // namespace tarnel::extract
