// The run-pattern reader of Office parts; the XML reference decoder is
// xml_entities.cpp.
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

}  // namespace

std::variant<std::string, OfficeFailure> read_office_text(const std::filesystem::path& path,
                                                          const std::vector<std::string>& part_names,
                                                          std::string_view text_tag,
                                                          std::string_view paragraph_tag) {
  auto file = platform::open_for_parsing(path);
  if (!file.ok()) return OfficeFailure{"could not read file: " + file.error().display()};
  return read_office_text(*file, part_names, text_tag, paragraph_tag);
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
                                                          const std::vector<std::string>& part_names,
                                                          std::string_view text_tag,
                                                          std::string_view paragraph_tag, bool* cut) {
  auto opened = ZipArchive::open(file);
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
    if (member.status == ZipArchive::ReadStatus::Damaged || !settle_cut_utf8(member.bytes, member.cut))
      return OfficeFailure{"The document is damaged and could not be read."};
    if (member.cut && cut) *cut = true;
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
