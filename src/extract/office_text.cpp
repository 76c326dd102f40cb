// The run-pattern reader of Office parts and the XML reference decoder.
#include "extract/office_text.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "common/regex.h"
#include "common/utf8.h"
#include "extract/zip_archive.h"

namespace tarnel::extract {

namespace {

// One compiled pattern per (text tag, paragraph tag) pair for the life of the
// process; the program uses two pairs, so a list is enough.
std::mutex g_cache_mutex;
std::vector<std::pair<std::string, Regex>> g_cache;

Regex run_pattern(std::string_view text_tag, std::string_view paragraph_tag) {
  std::string key = std::string(text_tag) + "|" + std::string(paragraph_tag);
  std::lock_guard lock(g_cache_mutex);
  for (const auto& [cached, regex] : g_cache)
    if (cached == key) return regex;
  const std::string t = regex_escape(text_tag), p = regex_escape(paragraph_tag);
  auto regex = Regex::compile("<" + t + "(?:\\s[^>]*)?>([^<]*)</" + t + ">|</" + p + ">");
  if (!regex.ok()) throw std::logic_error("run pattern does not compile");
  g_cache.emplace_back(std::move(key), *regex);
  return std::move(regex).value();
}

// Appends the runs and paragraph ends of one part (valid UTF-8) to `out`.
// False when the pattern engine reports an error (a limit), which is never
// taken for "no more matches".
bool scan_part(const Regex& pattern, std::string_view part, std::string& out) {
  const Utf8View text = Utf8View::trusted(part);
  size_t start = 0;
  while (start <= part.size()) {
    auto found = pattern.find(text, start);
    if (!found.ok()) return false;
    if (!*found) return true;
    const RegexMatch& match = **found;
    if (match.has(1))
      out += decode_xml_entities(match.str(1));
    else
      out += '\n';
    // Neither alternative can match empty, so the end always moves on.
    start = match.end();
  }
  return true;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_dec(char c) {
  return c >= '0' && c <= '9';
}

// The length of the reference at text[i] ("&...;") and what replaces it
// (possibly nothing), or 0 when no complete reference starts there.
size_t match_reference(std::string_view text, size_t i, std::string& replacement) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
  for (auto [name, value] : kNamed) {
    if (text.substr(i, name.size()) == name) {
      replacement = value;
      return name.size();
    }
  }
  if (i + 1 >= text.size() || text[i + 1] != '#') return 0;
  bool hex = i + 2 < text.size() && text[i + 2] == 'x';
  size_t k = i + (hex ? 3 : 2), digits_start = k;
  // Saturate: a number past U+10FFFF is removed however many digits it has.
  uint64_t value = 0;
  while (k < text.size() && (hex ? is_hex(text[k]) : is_dec(text[k]))) {
    char c = text[k];
    uint32_t d = is_dec(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    value = std::min<uint64_t>(value * (hex ? 16 : 10) + d, 0x110000);
    ++k;
  }
  if (k == digits_start || k >= text.size() || text[k] != ';') return 0;
  replacement.clear();
  if (value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
    append_utf8(replacement, static_cast<uint32_t>(value));
  return k + 1 - i;
}

}  // namespace

std::string decode_xml_entities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::string replacement;
  size_t i = 0;
  while (i < text.size()) {
    size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    if (size_t len = match_reference(text, amp, replacement)) {
      out += replacement;
      i = amp + len;
    } else {
      out += '&';
      i = amp + 1;
    }
  }
  return out;
}

std::variant<std::string, OfficeFailure> read_office_text(const std::filesystem::path& path,
                                                          const std::vector<std::string>& part_names,
                                                          std::string_view text_tag,
                                                          std::string_view paragraph_tag) {
  auto opened = ZipArchive::open(path);
  if (auto* f = std::get_if<ZipArchive::Failure>(&opened)) {
    if (f->kind == ZipArchive::OpenError::Io) return OfficeFailure{"could not read file: " + f->io_text};
    return OfficeFailure{"The document is damaged or not an Office file."};
  }
  const auto& zip = std::get<ZipArchive>(opened);
  if (zip.entry_count() > OFFICE_MAX_ENTRIES)
    return OfficeFailure{"The document has an unusual structure (too many parts); left unchanged."};

  std::string result;
  bool found = false;
  for (const auto& name : part_names) {
    auto member = zip.read(name, OFFICE_PART_LIMIT);
    if (member.status == ZipArchive::ReadStatus::Missing ||
        member.status == ZipArchive::ReadStatus::Unopenable)
      continue;
    // A part cut at the limit inside a character fails the UTF-8 check too.
    if (member.status == ZipArchive::ReadStatus::Damaged || !is_valid_utf8(member.bytes))
      return OfficeFailure{"The document is damaged and could not be read."};
    const Regex pattern = run_pattern(text_tag, paragraph_tag);
    std::string part_text;
    if (!scan_part(pattern, member.bytes, part_text))
      return OfficeFailure{"The document is damaged and could not be read."};
    result += part_text;
    result += '\n';
    found = true;
  }
  if (!found) return OfficeFailure{"The document is damaged or not the format its name says."};
  return result;
}

}  // namespace tarnel::extract
