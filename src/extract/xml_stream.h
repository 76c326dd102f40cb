// An XML part read as a stream of elements and texts, in pieces as its
// member is decompressed, so that a reader keeps what it wants of each
// element as it is met and never holds the part, a row or any element
// whole. The part's bytes are first decoded from the encoding it declares
// (a byte-order mark, the form of its first characters, the XML
// declaration's encoding: UTF-8, UTF-16, UTF-32, ISO-8859-1 or any other
// that ICU knows) into UTF-8; the scan then knows tags with their
// attributes, texts with their references decoded (the five entities of
// XML and character references: nothing is read from outside the part, a
// document type is passed over), CDATA sections, comments and processing
// instructions. A markup fault (an end tag that does not match, a tag that
// does not end) is noted and the scan reads on where it can, so a reader
// may keep what came before and after. Internal to the readers of
// src/extract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::extract {

class XmlStream {
 public:
  struct Attribute {
    std::string_view name, value;  // the value with its references decoded
  };
  // What a reader is told; each answers false to end the scan there.
  class Handler {
   public:
    virtual ~Handler() = default;
    // An element's start tag, at `depth` (the root is 1); an empty element
    // is followed at once by its end.
    virtual bool start(std::string_view name, const std::vector<Attribute>& attributes, size_t depth) = 0;
    virtual bool end(std::string_view name, size_t depth) = 0;
    // Text inside the element at `depth`, possibly in several calls.
    virtual bool text(std::string_view text, size_t depth) = 0;
  };

  explicit XmlStream(Handler& handler);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Scans `piece` on from the last; false once the scan has ended (the
  // handler asked, or the part cannot be read on): no more pieces are
  // needed.
  bool feed(std::string_view piece);

  enum class End {
    Whole,    // read to its end, or as far as the handler wanted, its markup sound
    Faulted,  // read on past a markup fault: what the handler was given is all there was to read
    Broken,   // ended at a fault it could not read past, or an encoding not known
  };
  // After the last piece: the elements still open are ended. `cut` says
  // the part was read up to a limit: the character the limit ended inside
  // is dropped.
  End finish(bool cut = false);

  // Whether the part, read as UTF-8 (it declared no other encoding), held
  // bytes that are no UTF-8; they are handed over as they are.
  bool invalid_utf8() const { return invalid_utf8_; }

  // The longest tag read (its attributes' values in it): a longer one is a
  // part that cannot be read on.
  static constexpr size_t kMaxToken = 16u << 20;

 private:
  bool decode(std::string_view piece, bool last);
  void check_utf8(bool last);
  void scan(bool last);
  size_t token_end(bool last);
  size_t tag_end(std::string_view rest, bool last);
  bool emit_text(std::string_view raw);
  void start_tag(std::string_view tag);
  void end_tag(std::string_view tag);
  void close_open();

  struct Decoder;
  Handler& handler_;
  std::unique_ptr<Decoder> decoder_;
  std::string raw_head_;  // bytes before the encoding is known
  std::string buffer_;    // UTF-8 not yet scanned
  size_t pos_ = 0;
  size_t retry_at_ = 0;
  size_t checked_ = 0;  // of buffer_, found to be UTF-8
  std::vector<std::string> open_;
  std::vector<Attribute> attributes_;
  std::vector<std::pair<std::string_view, std::pair<size_t, size_t>>> spans_;
  std::string values_;  // the decoded attribute values of the tag read
  std::string text_;
  bool invalid_utf8_ = false, encoding_known_ = false, ended_ = false, broken_ = false, faulted_ = false,
       seen_root_ = false;
};

// The local name of an element or attribute, without its namespace prefix.
inline std::string_view xml_local(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The value of the attribute of local name `name`, or empty.
std::string_view xml_attribute(const std::vector<XmlStream::Attribute>& attributes, std::string_view name,
                               bool* found = nullptr);

}  // namespace tarnel::extract
