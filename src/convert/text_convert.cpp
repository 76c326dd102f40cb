// HTML, Markdown and text conversions. Each is one left-to-right pass plus a
// rebuild of the lines, linear in the input (inputs are at most 16 MiB).
#include "convert/text_convert.h"

#include <md4c-html.h>
#include <md4c.h>

#include <fmt/format.h>

#include "common/markup.h"
#include "common/unicode.h"
#include "convert/formats.h"
#include "extract/office_text.h"
#include "extract/text_decode.h"
#include "platform/file_read.h"
#include "platform/loaded_library.h"

namespace tarnel::convert {

namespace {

// Lines as Rust's `str::lines` gives them: split at LF, a CR before the LF
// dropped, no empty last line after a final LF.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (next != text.size() || end != text.size()) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    f(line);
    start = next;
  }
}

bool ends_with_two_lf(const std::string& s) {
  return s.size() >= 2 && s.ends_with("\n\n");
}

std::string finish(const std::string& out) {
  return std::string(unicode::trim(out)) + "\n";
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace

Result<std::string> read_text_file(const std::filesystem::path& path) {
  auto fail = [](const AppError& e) {
    return AppError::invalid(fmt::format("Couldn't read the file: {}", e.message()));
  };
  auto fd = platform::open_regular_file(path);
  if (!fd) return fail(fd.error());
  if (auto refused = check_convert_size(*fd, MAX_TEXT_READ)) return AppError::invalid(std::move(*refused));
  auto bytes = platform::read_up_to(fd->get(), MAX_TEXT_READ);
  if (!bytes) return fail(bytes.error());
  return extract::decode_text_bytes(*bytes);
}

std::string escape_html(std::string_view text) {
  return escape_markup(text);
}

std::string html_document(std::string_view title, std::string_view body) {
  return fmt::format(
      "<!DOCTYPE html>\n<html>\n<head>\n<meta "
      "charset=\"utf-8\">\n<title>{}</title>\n</head>\n<body>\n{}\n</body>\n"
      "</html>\n",
      escape_html(title), body);
}

std::string text_to_html(std::string_view input) {
  const std::string text = replace_all(std::string(input), "\r\n", "\n");
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    std::string_view piece = std::string_view(text).substr(start, end - start);
    while (!piece.empty() && piece.front() == '\n') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
    if (!unicode::trim(piece).empty()) {
      if (!out.empty()) out += '\n';
      out += "<p>";
      size_t ls = 0;
      while (true) {
        const size_t le = piece.find('\n', ls);
        out += escape_html(piece.substr(ls, le == std::string_view::npos ? std::string_view::npos : le - ls));
        if (le == std::string_view::npos) break;
        out += "<br>\n";
        ls = le + 1;
      }
      out += "</p>";
    }
    if (end == text.size()) break;
    start = end + 2;
  }
  return out;
}

std::string html_to_text(std::string_view html) {
  const std::string lower = ascii_lower(html);
  std::string raw;
  raw.reserve(html.size());
  size_t pos = 0;
  while (pos < html.size()) {
    const size_t lt = html.find('<', pos);
    if (lt == std::string_view::npos) {
      raw.append(html.substr(pos));
      break;
    }
    raw.append(html.substr(pos, lt - pos));
    const size_t gt = html.find('>', lt + 1);
    if (gt == std::string_view::npos) break;  // an unclosed tag drops the rest
    const std::string_view tag = std::string_view(lower).substr(lt + 1, gt - lt - 1);
    size_t i = 0;
    while (i < tag.size() && tag[i] == '/') ++i;
    const bool closing = !tag.empty() && tag[0] == '/';
    size_t j = i;
    while (j < tag.size() && is_ascii_alnum(tag[j])) ++j;
    const std::string_view name = tag.substr(i, j - i);
    pos = gt + 1;
    static constexpr std::string_view LINE_TAGS[] = {"p",   "br",    "li",      "tr",     "h1", "h2",
                                                     "h3",  "h4",    "h5",      "h6",     "ul", "ol",
                                                     "div", "table", "section", "article"};
    bool line = false;
    for (auto t : LINE_TAGS) line = line || name == t;
    if (line) {
      raw += '\n';
    } else if (name == "td" || name == "th") {
      raw += '\t';
    } else if (!closing && (name == "head" || name == "style" || name == "script")) {
      // Skip to the element's end; the closing tag itself is scanned next
      // and adds nothing. Without one, the rest of the page goes.
      const size_t close = lower.find(fmt::format("</{}", name), pos);
      if (close == std::string::npos) {
        pos = html.size();
      } else {
        pos = close;
      }
    }
  }
  // Entities only now that the tags are gone, so "&lt;" never opens a tag.
  const std::string decoded = extract::decode_xml_entities(replace_all(std::move(raw), "&nbsp;", " "));
  std::string out;
  for_each_line(decoded, [&](std::string_view line) {
    std::string joined;
    for (std::string_view word : unicode::split_white(line)) {
      if (!joined.empty()) joined += ' ';
      joined += word;
    }
    if (!joined.empty()) {
      out += joined;
      out += '\n';
    } else if (!out.empty() && !ends_with_two_lf(out)) {
      out += '\n';
    }
  });
  return finish(out);
}

namespace {

// md4c's two functions, taken from its libraries when the first Markdown file
// is converted, so that a run that converts none loads neither.
struct Markdown {
  decltype(&::md_parse) md_parse = nullptr;
  decltype(&::md_html) md_html = nullptr;
};

Result<Markdown> load_markdown() {
  Markdown md;
  TRY_ASSIGN(void* parse, platform::library_function(TARNEL_MD4C_SONAME, "md_parse"));
  TRY_ASSIGN(void* html, platform::library_function(TARNEL_MD4C_HTML_SONAME, "md_html"));
  md.md_parse = reinterpret_cast<decltype(md.md_parse)>(parse);
  md.md_html = reinterpret_cast<decltype(md.md_html)>(html);
  return md;
}

// The failure names the conversion, as every conversion's sentence does.
Result<const Markdown*> markdown_library() {
  static const Result<Markdown> loaded = load_markdown();
  if (!loaded) return AppError::invalid("Couldn't convert the Markdown file: " + loaded.error().message());
  return &*loaded;
}

struct TextWalk {
  const Markdown* md;
  std::string buffer;
};

void md_out(const MD_CHAR* text, MD_SIZE size, void* user) {
  static_cast<std::string*>(user)->append(text, size);
}

// An entity the parser recognised: numeric ones and XML's five directly, any
// other HTML name (&copy;, &euro;, ...) through md4c's own HTML rendering,
// which turns it into its character.
std::string decode_entity(const Markdown& md, std::string_view entity) {
  std::string decoded = extract::decode_xml_entities(entity);
  if (decoded != entity) return decoded;
  std::string html;
  md.md_html(entity.data(), MD_SIZE(entity.size()), md_out, &html, 0, 0);
  if (html.starts_with("<p>") && html.ends_with("</p>\n")) {
    std::string inner = html.substr(3, html.size() - 8);
    if (inner.find('&') == std::string::npos && inner.find('<') == std::string::npos) return inner;
  }
  return decoded;
}

int md_enter_block(MD_BLOCKTYPE, void*, void*) {
  return 0;
}
int md_leave_block(MD_BLOCKTYPE type, void*, void* user) {
  auto* w = static_cast<TextWalk*>(user);
  if (type == MD_BLOCK_P || type == MD_BLOCK_H || type == MD_BLOCK_CODE || type == MD_BLOCK_LI)
    w->buffer += '\n';
  return 0;
}
int md_span(MD_SPANTYPE, void*, void*) {
  return 0;
}
int md_text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
  auto* w = static_cast<TextWalk*>(user);
  switch (type) {
    case MD_TEXT_NORMAL:
    case MD_TEXT_CODE:
    case MD_TEXT_LATEXMATH:
      w->buffer.append(text, size);
      break;
    case MD_TEXT_NULLCHAR:
      w->buffer += "\xEF\xBF\xBD";
      break;
    case MD_TEXT_BR:
    case MD_TEXT_SOFTBR:
      w->buffer += '\n';
      break;
    case MD_TEXT_ENTITY:
      w->buffer += decode_entity(*w->md, std::string_view(text, size));
      break;
    case MD_TEXT_HTML:
      break;  // raw HTML is dropped
  }
  return 0;
}

}  // namespace

Result<std::string> markdown_to_text(std::string_view markdown) {
  TRY_ASSIGN(const Markdown* md, markdown_library());
  TextWalk walk{md, {}};
  MD_PARSER parser = {};
  parser.abi_version = 0;
  parser.flags = 0;  // plain CommonMark: no tables, no strikethrough, nothing else
  parser.enter_block = md_enter_block;
  parser.leave_block = md_leave_block;
  parser.enter_span = md_span;
  parser.leave_span = md_span;
  parser.text = md_text;
  md->md_parse(markdown.data(), MD_SIZE(markdown.size()), &parser, &walk);
  std::string out;
  for_each_line(walk.buffer, [&](std::string_view line) {
    if (!unicode::trim(line).empty()) {
      std::string_view t = line;
      while (!t.empty()) {
        auto d = unicode::decode_before(t, t.size());
        if (!unicode::is_white_space(d.cp)) break;
        t.remove_suffix(d.len);
      }
      out += t;
      out += '\n';
    } else if (!ends_with_two_lf(out)) {
      out += '\n';
    }
  });
  return finish(out);
}

namespace {

// A target the page may link to: http, https or mailto, or a relative
// reference (no scheme before the first "/", "?" or "#"). Anything else
// (javascript:, data:, vbscript:, file:, ...) would run or open something
// when the user clicks it in the browser. The target is md4c's output, so
// entities are decoded already and spaces and controls percent-escaped.
bool is_safe_target(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || url.find_first_of("/?#") < colon) return true;
  const std::string scheme = ascii_lower(url.substr(0, colon));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// The value of the attribute `name` (as in ` alt="`) in `tag`, which md4c
// wrote with every quote inside a value escaped.
std::string_view attribute(std::string_view tag, std::string_view name) {
  const size_t at = tag.find(name);
  if (at == std::string_view::npos) return {};
  const size_t start = at + name.size();
  return tag.substr(start, tag.find('"', start) - start);
}

// md4c's HTML with the links and images whose target is not safe written as
// their text alone. With raw HTML off, every "<a " and "<img " in the output
// is a tag md4c made (text "<" comes out as "&lt;"), and links never nest,
// so the next "</a>" closes the dropped link.
std::string drop_unsafe_targets(const std::string& html) {
  std::string out;
  out.reserve(html.size());
  bool drop_close = false;
  size_t pos = 0;
  while (pos < html.size()) {
    const size_t lt = html.find('<', pos);
    if (lt == std::string::npos) break;
    out.append(html, pos, lt - pos);
    std::string_view rest = std::string_view(html).substr(lt);
    const size_t gt = rest.find('>');
    if (gt == std::string_view::npos) break;
    const std::string_view tag = rest.substr(0, gt + 1);
    pos = lt + tag.size();
    if (tag.starts_with("<a href=\"") && !is_safe_target(attribute(tag, "href=\""))) {
      drop_close = true;
    } else if (tag.starts_with("<img src=\"") && !is_safe_target(attribute(tag, "src=\""))) {
      out += attribute(tag, " alt=\"");
    } else if (tag == "</a>" && drop_close) {
      drop_close = false;
    } else {
      out += tag;
    }
  }
  if (pos < html.size()) out.append(html, pos, std::string::npos);
  return out;
}

}  // namespace

Result<std::string> markdown_to_html(std::string_view markdown) {
  TRY_ASSIGN(const Markdown* md, markdown_library());
  std::string out;
  md->md_html(markdown.data(), MD_SIZE(markdown.size()), md_out, &out,
              MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_NOHTML, 0);
  return drop_unsafe_targets(out);
}

}  // namespace tarnel::convert
