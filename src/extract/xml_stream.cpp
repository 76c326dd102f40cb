// The stream of XmlStream: the part's encoding found from its first bytes
// and decoded with ICU into UTF-8 piece by piece, then markup tokens in
// order, the buffer cut down after every piece to the token or reference
// not yet ended.
#include "extract/xml_stream.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>

#include "common/utf8.h"
#include "extract/office_text.h"

namespace tarnel::extract {

namespace {

constexpr size_t kNoEnd = std::string::npos;
// A token that is no tag: the bytes up to the next '<' are passed over.
constexpr size_t kSkip = std::string::npos - 1;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool same_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The encoding the XML declaration at the start of `head` names, or empty.
std::string declared_encoding(std::string_view head) {
  if (!head.starts_with("<?xml")) return {};
  const size_t close = head.find("?>");
  const std::string_view decl = head.substr(0, close);
  const size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  size_t i = at + 8;
  while (i < decl.size() && is_blank(decl[i])) ++i;
  if (i >= decl.size() || decl[i] != '=') return {};
  ++i;
  while (i < decl.size() && is_blank(decl[i])) ++i;
  if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
  const char quote = decl[i];
  const size_t end = decl.find(quote, i + 1);
  if (end == std::string_view::npos) return {};
  return std::string(decl.substr(i + 1, end - i - 1));
}

// Blanks of an attribute value stand as spaces, as XML says; then its
// references.
std::string attribute_value(std::string_view raw) {
  std::string v(raw);
  for (char& c : v)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return decode_xml_entities(v);
}

}  // namespace

// Bytes of an encoding other than UTF-8, into UTF-8, through ICU's
// converters and a pivot that carries what one piece leaves unfinished.
struct XmlStream::Decoder {
  UConverter* from = nullptr;
  UConverter* to = nullptr;
  UChar pivot[4096];
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;

  ~Decoder() {
    if (from) ucnv_close(from);
    if (to) ucnv_close(to);
  }
  bool open(const std::string& name) {
    UErrorCode err = U_ZERO_ERROR;
    from = ucnv_open(name.c_str(), &err);
    if (U_FAILURE(err)) return false;
    err = U_ZERO_ERROR;
    to = ucnv_open("UTF-8", &err);
    return U_SUCCESS(err);
  }
  bool convert(std::string_view in, bool flush, std::string& out) {
    // ICU takes no null source, even for no bytes.
    static const char kNothing = 0;
    const char* source = in.empty() ? &kNothing : in.data();
    const char* const source_end = source + in.size();
    char chunk[1 << 16];
    for (;;) {
      char* target = chunk;
      UErrorCode err = U_ZERO_ERROR;
      ucnv_convertEx(to, from, &target, chunk + sizeof chunk, &source, source_end, pivot, &pivot_source,
                     &pivot_target, pivot + std::size(pivot), false, flush, &err);
      out.append(chunk, static_cast<size_t>(target - chunk));
      if (err == U_BUFFER_OVERFLOW_ERROR) continue;
      return U_SUCCESS(err);
    }
  }
};

XmlStream::XmlStream(Handler& handler) : handler_(handler) {}
XmlStream::~XmlStream() = default;

std::string_view xml_attribute(const std::vector<XmlStream::Attribute>& attributes, std::string_view name,
                               bool* found) {
  for (const auto& a : attributes) {
    if (xml_local(a.name) == name) {
      if (found) *found = true;
      return a.value;
    }
  }
  if (found) *found = false;
  return {};
}

bool XmlStream::decode(std::string_view piece, bool last) {
  if (!encoding_known_) {
    raw_head_ += piece;
    const std::string_view h = raw_head_;
    // Enough of the start to tell the encoding: its first four bytes and
    // an XML declaration's end.
    const bool declaration_open =
        std::string_view("<?xml").starts_with(h.substr(0, 5)) && h.find("?>") == std::string_view::npos;
    if (!last && (h.size() < 4 || (declaration_open && h.size() < 1024))) return true;
    encoding_known_ = true;
    std::string name;
    size_t mark = 0;
    if (h.starts_with("\xEF\xBB\xBF")) {
      mark = 3;
    } else if (h.starts_with(std::string_view("\xFF\xFE\0\0", 4))) {
      name = "UTF-32LE", mark = 4;
    } else if (h.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
      name = "UTF-32BE", mark = 4;
    } else if (h.starts_with("\xFF\xFE")) {
      name = "UTF-16LE", mark = 2;
    } else if (h.starts_with("\xFE\xFF")) {
      name = "UTF-16BE", mark = 2;
    } else if (h.starts_with(std::string_view("<\0\0\0", 4))) {
      name = "UTF-32LE";
    } else if (h.starts_with(std::string_view("\0\0\0<", 4))) {
      name = "UTF-32BE";
    } else if (h.starts_with(std::string_view("<\0", 2))) {
      name = "UTF-16LE";
    } else if (h.starts_with(std::string_view("\0<", 2))) {
      name = "UTF-16BE";
    } else {
      // Bytes of one of the encodings that write ASCII as itself: the
      // declaration says which. One that names a two- or four-byte form is
      // not what these bytes are.
      name = declared_encoding(h);
      if (same_ascii(name, "UTF-8") || same_ascii(name, "UTF8") || name.starts_with("UTF-16") ||
          name.starts_with("UTF-32") || same_ascii(name.substr(0, 6), "utf-16") ||
          same_ascii(name.substr(0, 6), "utf-32"))
        name.clear();
    }
    std::string head = std::move(raw_head_);
    raw_head_.clear();
    if (!name.empty()) {
      decoder_ = std::make_unique<Decoder>();
      if (!decoder_->open(name)) return false;
    }
    piece = std::string_view(head).substr(mark);
    if (decoder_) return decoder_->convert(piece, last, buffer_);
    buffer_ += piece;
    return true;
  }
  if (decoder_) return decoder_->convert(piece, last, buffer_);
  buffer_ += piece;
  return true;
}

void XmlStream::check_utf8(bool last) {
  if (decoder_ || invalid_utf8_) return;
  const std::string_view s = buffer_;
  size_t i = checked_;
  while (i < s.size()) {
    // Markup is mostly ASCII: eight bytes without a high bit at a time.
    while (s.size() - i >= 8) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const size_t n = utf8_sequence_length(s, i);
    if (n != 0) {
      i += n;
      continue;
    }
    // A character the next piece may finish: a lead byte and only
    // continuation bytes up to the end so far.
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    bool prefix = !last && c >= 0xC2 && c <= 0xF4 && i + need > s.size();
    for (size_t k = i + 1; prefix && k < s.size(); ++k)
      prefix = (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
    if (prefix) break;
    invalid_utf8_ = true;
    return;
  }
  checked_ = i;
}

bool XmlStream::feed(std::string_view piece) {
  if (ended_) return false;
  if (!decode(piece, false)) {
    broken_ = ended_ = true;
    return false;
  }
  check_utf8(false);
  if (buffer_.size() >= retry_at_) scan(false);
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    retry_at_ = retry_at_ > pos_ ? retry_at_ - pos_ : 0;
    checked_ = checked_ > pos_ ? checked_ - pos_ : 0;
    pos_ = 0;
  }
  return !ended_;
}

XmlStream::End XmlStream::finish(bool cut) {
  if (!ended_) {
    if (!decode({}, true)) broken_ = ended_ = true;
  }
  // The at most three bytes of a character a limit ended inside.
  if (!ended_ && cut && !decoder_ && buffer_.size() - checked_ < 4) buffer_.resize(checked_);
  if (!ended_) check_utf8(true);
  if (!ended_) {
    retry_at_ = 0;
    scan(true);
  }
  if (!ended_) {
    if (!seen_root_) broken_ = true;
    if (!open_.empty()) {
      faulted_ = true;
      close_open();
    }
  }
  if (broken_) return End::Broken;
  return faulted_ ? End::Faulted : End::Whole;
}

void XmlStream::close_open() {
  while (!open_.empty() && !ended_) {
    const std::string name = std::move(open_.back());
    const size_t depth = open_.size();
    open_.pop_back();
    if (!handler_.end(name, depth)) ended_ = true;
  }
}

void XmlStream::scan(bool last) {
  while (!ended_ && pos_ < buffer_.size()) {
    if (buffer_[pos_] != '<') {
      const size_t next = buffer_.find('<', pos_);
      size_t until = next == std::string::npos ? buffer_.size() : next;
      if (next == std::string::npos && !last) {
        // A reference or a line end the next piece may finish waits for it.
        const size_t amp = buffer_.rfind('&');
        if (amp != std::string::npos && amp >= pos_ && buffer_.find(';', amp) == std::string::npos &&
            buffer_.size() - amp < 32)
          until = amp;
        else if (buffer_.back() == '\r')
          until = buffer_.size() - 1;
        // Nor is half a character handed over.
        if (!decoder_ && !invalid_utf8_ && checked_ >= pos_) until = std::min(until, checked_);
      }
      if (until > pos_ && !emit_text(std::string_view(buffer_).substr(pos_, until - pos_))) ended_ = true;
      pos_ = until;
      if (next == std::string::npos) return;
      continue;
    }
    const size_t end = token_end(last);
    if (broken_) {
      ended_ = true;
      return;
    }
    if (end == kSkip) {
      // A '<' inside a tag: the tag never ended; read on from there.
      faulted_ = true;
      const size_t next = buffer_.find('<', pos_ + 1);
      pos_ = next == std::string::npos ? buffer_.size() : next;
      continue;
    }
    if (end == kNoEnd) {
      if (buffer_.size() - pos_ > kMaxToken) {
        broken_ = ended_ = true;
        return;
      }
      // Worth another look once the token's bytes so far have doubled, so
      // a long token is not scanned again for every piece.
      retry_at_ = buffer_.size() + std::max<size_t>(buffer_.size() - pos_, 1);
      return;
    }
    const std::string_view token(buffer_.data() + pos_, end - pos_);
    if (token[1] == '/') {
      end_tag(token);
    } else if (token[1] != '!' && token[1] != '?') {
      start_tag(token);
    } else if (token.starts_with("<![CDATA[")) {
      if (!open_.empty() && !handler_.text(token.substr(9, token.size() - 12), open_.size())) ended_ = true;
    }
    pos_ = end;
  }
}

size_t XmlStream::token_end(bool last) {
  const std::string_view rest(buffer_.data() + pos_, buffer_.size() - pos_);
  auto until = [&](std::string_view closing, size_t from) {
    const size_t at = rest.find(closing, from);
    if (at == std::string_view::npos) {
      if (last) broken_ = true;
      return kNoEnd;
    }
    return pos_ + at + closing.size();
  };
  const char second = rest.size() > 1 ? rest[1] : '\0';
  if (second != '!' && second != '?') return tag_end(rest, last);
  if (rest.starts_with("<!--")) return until("-->", 4);
  if (rest.starts_with("<![CDATA[")) return until("]]>", 9);
  if (rest.starts_with("<?")) return until("?>", 2);
  if (rest.size() < 9 && !last && std::string_view("<![CDATA[").starts_with(rest)) return kNoEnd;
  if (rest.starts_with("<!")) {
    // A document type, with the brackets of its internal subset: passed
    // over, none of its declarations used.
    int depth = 0;
    for (size_t i = 2; i < rest.size(); ++i) {
      if (rest[i] == '[') ++depth;
      if (rest[i] == ']') --depth;
      if (rest[i] == '>' && depth <= 0) return pos_ + i + 1;
    }
    if (last) broken_ = true;
    return kNoEnd;
  }
  return tag_end(rest, last);
}

size_t XmlStream::tag_end(std::string_view rest, bool last) {
  // A tag: its end is the first '>' outside a quoted value.
  const char* const data = rest.data();
  const size_t size = rest.size();
  for (size_t i = 1; i < size; ++i) {
    const char c = data[i];
    if (c == '>') return pos_ + i + 1;
    if (c == '<') return kSkip;
    if (c == '"' || c == '\'') {
      // Values are short: a loop of its own costs less than a call.
      size_t k = i + 1;
      while (k < size && data[k] != c) ++k;
      if (k == size) break;
      i = k;
    }
  }
  if (last) broken_ = true;
  return kNoEnd;
}

bool XmlStream::emit_text(std::string_view raw) {
  // Text outside the root is blanks between the declaration and it.
  if (open_.empty()) return true;
  const bool plain = raw.find('&') == std::string_view::npos && raw.find('\r') == std::string_view::npos;
  if (plain) return handler_.text(raw, open_.size());
  text_.clear();
  text_.reserve(raw.size());
  // Line ends as XML reads them: CR LF and a lone CR are one line feed.
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      text_ += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      text_ += raw[i];
    }
  }
  if (text_.find('&') != std::string::npos) text_ = decode_xml_entities(text_);
  return handler_.text(text_, open_.size());
}

void XmlStream::start_tag(std::string_view tag) {
  const bool empty = tag.size() >= 3 && tag[tag.size() - 2] == '/';
  const std::string_view inner = tag.substr(1, tag.size() - (empty ? 3 : 2));
  size_t i = 0;
  while (i < inner.size() && !is_blank(inner[i])) ++i;
  const std::string_view name = inner.substr(0, i);
  if (name.empty()) {
    faulted_ = true;
    return;
  }
  if (open_.empty() && seen_root_) faulted_ = true;  // a second root, read all the same
  seen_root_ = true;
  // The attributes: their values decoded into one buffer, then viewed.
  attributes_.clear();
  values_.clear();
  auto& spans = spans_;
  spans.clear();
  while (i < inner.size()) {
    while (i < inner.size() && is_blank(inner[i])) ++i;
    if (i >= inner.size()) break;
    const size_t name_start = i;
    while (i < inner.size() && inner[i] != '=' && !is_blank(inner[i])) ++i;
    const std::string_view attribute = inner.substr(name_start, i - name_start);
    while (i < inner.size() && is_blank(inner[i])) ++i;
    if (i >= inner.size() || inner[i] != '=') {
      faulted_ = true;
      break;
    }
    ++i;
    while (i < inner.size() && is_blank(inner[i])) ++i;
    if (i >= inner.size() || (inner[i] != '"' && inner[i] != '\'')) {
      faulted_ = true;
      break;
    }
    const char quote = inner[i];
    size_t close = i + 1;
    while (close < inner.size() && inner[close] != quote) ++close;
    if (close == inner.size()) {
      faulted_ = true;
      break;
    }
    const std::string_view raw = inner.substr(i + 1, close - i - 1);
    const size_t at = values_.size();
    // One look at each byte: a set searched for each byte costs a call a byte.
    if (std::none_of(raw.begin(), raw.end(),
                     [](char c) { return c == '&' || c == '\t' || c == '\n' || c == '\r'; }))
      values_ += raw;
    else
      values_ += attribute_value(raw);
    spans.push_back({attribute, {at, values_.size() - at}});
    i = close + 1;
  }
  for (const auto& [attribute, span] : spans)
    attributes_.push_back({attribute, std::string_view(values_).substr(span.first, span.second)});
  const size_t depth = open_.size() + 1;
  if (!handler_.start(name, attributes_, depth)) {
    ended_ = true;
    return;
  }
  if (empty) {
    if (!handler_.end(name, depth)) ended_ = true;
  } else {
    open_.emplace_back(name);
  }
}

void XmlStream::end_tag(std::string_view tag) {
  std::string_view name = tag.substr(2, tag.size() - 3);
  while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
  if (!open_.empty() && open_.back() == name) {
    const size_t depth = open_.size();
    if (!handler_.end(name, depth)) ended_ = true;
    open_.pop_back();
    return;
  }
  // An end tag that does not match: it closes the open element it names,
  // and those inside it; one that names none is passed over.
  faulted_ = true;
  const auto it = std::find(open_.rbegin(), open_.rend(), name);
  if (it == open_.rend()) return;
  const size_t keep = static_cast<size_t>(open_.rend() - it) - 1;
  while (open_.size() > keep && !ended_) {
    const size_t depth = open_.size();
    const std::string closed = std::move(open_.back());
    open_.pop_back();
    if (!handler_.end(closed, depth)) ended_ = true;
  }
}

}  // namespace tarnel::extract
