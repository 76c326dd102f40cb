// The scan of XmlChildren: markup tokens in order, the names of the open
// elements kept to match end tags, and the buffer cut down to what is not
// yet handed over after every piece.
#include "extract/xml_children.h"

#include <algorithm>
#include <cstring>

namespace tarnel::extract {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view without_prefix(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The element name of a tag starting at `from`, up to a blank, '/' or '>'.
std::string_view tag_name(std::string_view tag, size_t from) {
  size_t end = from;
  while (end < tag.size() && !is_blank(tag[end]) && tag[end] != '/' && tag[end] != '>') ++end;
  return tag.substr(from, end - from);
}

}  // namespace

XmlChildren::XmlChildren(std::string_view parent, std::string_view child, Take take)
    : parent_(parent), child_(child), take_(std::move(take)), child_depth_(parent.empty() ? 1 : 2) {}

bool XmlChildren::feed(std::string_view piece) {
  if (passing_) return true;
  if (ended_) return false;
  buffer_ += piece;
  if (!encoding_checked_ && buffer_.size() >= 2) {
    encoding_checked_ = true;
    // A byte-order mark of UTF-16, or its "<" as two bytes.
    const std::string_view head(buffer_.data(), 2);
    if (head == "\xFF\xFE" || head == "\xFE\xFF" || head == std::string_view("<\0", 2) ||
        head == std::string_view("\0<", 2)) {
      foreign_ = ended_ = true;
      return false;
    }
  }
  if (buffer_.size() >= retry_at_) scan();
  // What is handed over or passed goes: the buffer holds the child being
  // gathered, or the token not yet ended.
  const size_t keep = std::min(pos_, child_start_);
  if (keep > 0) {
    buffer_.erase(0, keep);
    pos_ -= keep;
    if (child_start_ != std::string::npos) child_start_ -= keep;
    retry_at_ = retry_at_ > keep ? retry_at_ - keep : 0;
  }
  if (passing_) buffer_.clear();
  return !ended_ || passing_;
}

XmlChildren::End XmlChildren::finish() {
  if (foreign_) return End::Foreign;
  if (!ended_) {
    last_piece_ = true;
    scan();
  }
  if (broken_) return End::Broken;
  // Stopped by the taker or at the parent's end: the rest is not needed.
  if (ended_) return End::Whole;
  // The part ran out inside a token or an element.
  if (pos_ < buffer_.size() || !open_.empty() || !seen_root_) return End::Broken;
  return End::Whole;
}

void XmlChildren::scan() {
  while (!ended_ && pos_ < buffer_.size()) {
    if (buffer_[pos_] != '<') {
      const size_t next = buffer_.find('<', pos_);
      pos_ = next == std::string::npos ? buffer_.size() : next;
      continue;
    }
    const size_t end = token_end();
    if (broken_) {
      ended_ = true;
      return;
    }
    if (end == std::string::npos) {
      // Worth another look once the token's bytes so far have doubled, so
      // a long tag is not scanned again for every piece.
      retry_at_ = buffer_.size() + std::max<size_t>(buffer_.size() - pos_, 1);
      return;
    }
    const std::string_view rest(buffer_.data() + pos_, end - pos_);
    if (rest.starts_with("</")) {
      end_tag(end);
    } else if (!rest.starts_with("<!") && !rest.starts_with("<?")) {
      start_tag(end);
    }
    pos_ = end;
  }
}

size_t XmlChildren::token_end() {
  constexpr size_t npos = std::string::npos;
  const std::string_view rest(buffer_.data() + pos_, buffer_.size() - pos_);
  auto until = [&](std::string_view closing, size_t from) {
    const size_t at = rest.find(closing, from);
    if (at == npos) {
      if (last_piece_) broken_ = true;
      return npos;
    }
    return pos_ + at + closing.size();
  };
  if (rest.starts_with("<!--")) return until("-->", 4);
  if (rest.starts_with("<![CDATA[")) return until("]]>", 9);
  if (rest.starts_with("<?")) return until("?>", 2);
  if (rest.starts_with("<!")) {
    // A document type, with the brackets of its internal subset.
    int depth = 0;
    for (size_t i = 2; i < rest.size(); ++i) {
      if (rest[i] == '[') ++depth;
      if (rest[i] == ']') --depth;
      if (rest[i] == '>' && depth <= 0) return pos_ + i + 1;
    }
    if (last_piece_) broken_ = true;
    return npos;
  }
  // A tag: its end is the first '>' outside a quoted value; a '<' there
  // can end no tag.
  const char* const data = rest.data();
  const size_t size = rest.size();
  for (size_t i = 1; i < size; ++i) {
    const char c = data[i];
    if (c == '>') return pos_ + i + 1;
    if (c == '<') {
      broken_ = true;
      return npos;
    }
    if (c == '"' || c == '\'') {
      const void* closing = std::memchr(data + i + 1, c, size - i - 1);
      if (!closing) break;
      i = static_cast<size_t>(static_cast<const char*>(closing) - data);
    }
  }
  if (last_piece_) broken_ = true;
  return npos;
}

void XmlChildren::start_tag(size_t end) {
  const std::string_view tag(buffer_.data() + pos_, end - pos_);
  const bool empty = tag.size() >= 2 && tag[tag.size() - 2] == '/';
  if (child_start_ != std::string::npos) {
    // Inside a child only its end is looked for: the parser it goes to
    // checks what it holds.
    if (!empty) ++inside_;
    return;
  }
  const std::string_view name = tag_name(tag, 1);
  if (name.empty()) {
    broken_ = ended_ = true;
    return;
  }
  const size_t depth = open_.size();
  if (depth == 0) {
    if (seen_root_) {
      broken_ = ended_ = true;  // a second root
      return;
    }
    seen_root_ = true;
  }
  if (depth + 1 == child_depth_ && (parent_.empty() || without_prefix(name) == parent_)) in_parent_ = !empty;
  const bool is_child = in_parent_ && depth == child_depth_ && without_prefix(name) == child_;
  if (is_child) child_start_ = pos_;
  if (!empty) {
    open_.emplace_back(name);
  } else if (is_child) {
    take_child(end);
  }
}

void XmlChildren::end_tag(size_t end) {
  if (inside_ > 0) {
    --inside_;
    return;
  }
  const std::string_view tag(buffer_.data() + pos_, end - pos_);
  const std::string_view name = tag_name(tag, 2);
  if (open_.empty() || open_.back() != name) {
    broken_ = ended_ = true;
    return;
  }
  open_.pop_back();
  if (open_.size() == child_depth_ && child_start_ != std::string::npos) {
    take_child(end);
  } else if (open_.size() + 1 == child_depth_ && in_parent_) {
    // The rest of the part is not the parent's: passed over unread, but
    // still wanted, so that the member's checksum at its end is checked.
    in_parent_ = false;
    ended_ = passing_ = true;
  }
}

void XmlChildren::take_child(size_t end) {
  const size_t start = child_start_;
  child_start_ = std::string::npos;
  if (!take_(std::string_view(buffer_.data() + start, end - start))) ended_ = true;
}

}  // namespace tarnel::extract
