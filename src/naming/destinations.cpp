/*
 * Turns a folder rule, text whose levels are split at slashes or backslashes, into one of three
 * outcomes for a document: stay, move to a path, or refused with a reason. resolve_destination
 * drives this: it validates the rule, splits it, fills each level from the document's fields, then
 * checks the finished path. Paths are compared by whole components, so "/a/bc" does not count as
 * lying in "/a/b". Type rules and organization names are matched here too, without regard to outer
 * white space or ASCII case.
 */
#include "naming/destinations.h"

#include <fmt/format.h>

#include "common/ascii.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "naming/template.h"
#include "platform/system_folders.h"

namespace tarnel::naming {

namespace fs = std::filesystem;

namespace {

bool is_blank(std::string_view s) {
  return unicode::trim(s).empty();
}

// The components of a path as written: "/" first for an absolute path, then
// the names; empty names (doubled or trailing "/") and "." after the first
// component are dropped, so "/a//b/./" and "/a/b" compare equal.
std::vector<std::string> raw_components(const fs::path& path) {
  const std::string& s = path.native();
  std::vector<std::string> parts;
  size_t i = 0;
  if (!s.empty() && s[0] == '/') {
    parts.emplace_back("/");
    i = 1;
  }
  // The bound is <= so that a path without a final "/" still yields its last name; an empty path
  // runs once and yields no components.
  while (i <= s.size()) {
    size_t end = s.find('/', i);
    if (end == std::string::npos) end = s.size();
    std::string part = s.substr(i, end - i);
    // A leading "." is kept, so "./a" and "a" differ, and ".." stays as a plain name: nothing is
    // resolved here.
    if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(std::move(part));
    i = end + 1;
  }
  return parts;
}

// Every level of a relative rule is a cleaned name, but one may name an
// existing symbolic link ("Archive" pointing anywhere), which would take the
// file wherever it leads: the real path of the nearest existing level must
// lie in the real watched folder. A level that cannot be resolved (a
// dangling link) counts as outside.
bool stays_inside(const fs::path& path, const fs::path& base) {
  const auto real = platform::nearest_existing_real_path(path);
  const auto real_base = platform::nearest_existing_real_path(base);
  if (!real || !real_base) return false;
  const auto inside = raw_components(*real), top = raw_components(*real_base);
  // The size test must come first, since std::equal reads top.size() elements of the longer list.
  // Case counts here, unlike in path_is_within.
  return inside.size() >= top.size() && std::equal(top.begin(), top.end(), inside.begin());
}

bool all_dots(std::string_view s) {
  return !s.empty() && s.find_first_not_of('.') == std::string_view::npos;
}

}  // namespace

FolderRule resolve_folder_rule(std::string_view rule) {
  std::string_view rest = unicode::trim(rule);
  FolderRule parsed;
  if (!rest.empty() && rest[0] == '/') {
    parsed.root = "/";
    rest.remove_prefix(1);
  }
  size_t i = 0;
  while (i <= rest.size()) {
    size_t end = rest.find_first_of("/\\", i);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view level = unicode::trim(rest.substr(i, end - i));
    if (!level.empty()) parsed.levels.emplace_back(level);
    i = end + 1;
  }
  return parsed;
}

// Checks what can be known without a document, so a rule that passes can still be refused by
// resolve_destination. A blank rule is valid and means that the file stays.
Result<void> validate_folder_rule(std::string_view rule) {
  if (is_blank(rule)) return {};
  const std::string_view lead = unicode::trim(rule);
  // A share is mounted under a local folder on Linux; a rule written as a
  // network path would otherwise name a folder at the file-system root.
  if (lead.starts_with("\\\\") || lead.starts_with("//"))
    return AppError::invalid("network paths (//server/share) are not supported yet");
  const FolderRule parsed = resolve_folder_rule(rule);
  // "/" alone arrives here with a root and no levels, a single backslash with neither.
  if (parsed.levels.empty())
    return AppError::invalid(parsed.root ? "cannot move files to the top of a drive or home folder"
                                         : "folder is empty");
  if (parsed.levels.size() > kMaxFolderLevels)
    return AppError::invalid(fmt::format("at most {} folder levels", kMaxFolderLevels));
  for (const std::string& level : parsed.levels) {
    // Longer runs such as "..." are refused as well.
    if (all_dots(level))
      return AppError::invalid("\u201c.\u201d and \u201c..\u201d are not allowed in folder rules");
    if (level.find(':') != std::string::npos)
      return AppError::invalid(fmt::format("\u201c{}\u201d contains \u201c:\u201d", level));
    // The value of a variable is known only per document, so just its name is checked; a literal
    // level goes through the same make_file_name call that later builds the path.
    const auto names = template_variables(level);
    if (!names.empty()) {
      for (const auto& name : names)
        if (!find_template_variable(name))
          return AppError::invalid(fmt::format("unknown detail {{{}}}", name));
    } else if (auto made = make_file_name(level, ""); !made) {
      return AppError::invalid(fmt::format("\u201c{}\u201d: {}", level, made.error().message()));
    }
  }
  return {};
}

Destination resolve_destination(std::string_view rule, const store::DocFields& fields, const fs::path& base) {
  if (is_blank(rule)) return Destination::stay();
  if (auto checked = validate_folder_rule(rule); !checked)
    return Destination::refused(checked.error().message());
  const FolderRule parsed = resolve_folder_rule(rule);
  // A relative rule grows from the watched folder, an absolute one from "/".
  fs::path path = parsed.root ? fs::path("/") : base;
  for (const std::string& level : parsed.levels) {
    const auto names = template_variables(level);
    for (const auto& name : names) {
      // Tested before rendering, so that the refusal can name the missing detail.
      if (!template_variable_has_value(fields, name)) {
        const TemplateVariable* var = find_template_variable(name);
        return Destination::refused(
            fmt::format("The folder rule needs {}, which wasn't found.",
                        unicode::to_lower(var ? var->label : std::string_view(name))));
      }
    }
    if (!names.empty()) {
      auto rendered = render_name_template(level, fields);
      if (!rendered) return Destination::refused("The folder rule produced an empty folder name.");
      path /= rendered->stem;
    } else {
      auto made = make_file_name(level, "");
      if (!made) return Destination::refused(made.error().message());
      path /= *made;
    }
  }
  if (auto location = check_folder_location(path); !location)
    return Destination::refused("Not moved: " + location.error().display());
  // Only a relative rule is held to the watched folder; an absolute one may lead elsewhere.
  if (!parsed.root && !stays_inside(path, base))
    return Destination::refused("The folder rule points outside the watched folder.");
  // A target that is the watched folder itself means no move: with base "/data/Inbox", a path
  // "/data/inbox" has the same three components apart from ASCII case.
  const auto a = raw_components(path), b = raw_components(base);
  if (a.size() == b.size() &&
      std::equal(a.begin(), a.end(), b.begin(),
                 [](const std::string& x, const std::string& y) { return equal_ascii_ci(x, y); }))
    return Destination::stay();
  return Destination::move(std::move(path));
}

// An empty path counts as a root too, as do "//" and "/.".
bool is_drive_root(const fs::path& path) {
  const auto parts = raw_components(path);
  return parts.empty() || (parts.size() == 1 && parts[0] == "/");
}

Result<void> check_folder_location(const fs::path& path) {
  // "/Docs" passes with its two components, while a lone relative name such as "Docs" is refused.
  if (raw_components(path).size() < 2 || is_drive_root(path))
    return AppError::folder(FolderError::drive_root(path.string()));
  if (platform::in_system_folder(path)) return AppError::folder(FolderError::system_folder(path.string()));
  return {};
}

// For comparison only: the lower-cased names may not exist on disk.
std::vector<std::string> normalized_components(const fs::path& path) {
  auto parts = raw_components(path);
  for (auto& part : parts) part = unicode::to_lower(part);
  return parts;
}

// Compares text alone and follows no symbolic links, unlike stays_inside. A folder lies within
// itself, and "/A/Docs/x" lies within "/a/docs".
bool path_is_within(const fs::path& path, const fs::path& folder) {
  const auto a = normalized_components(path), b = normalized_components(folder);
  return a.size() >= b.size() && std::equal(b.begin(), b.end(), a.begin());
}

// The type key is tried first, and the document type only when the key is absent or matches no
// rule. The first match in list order wins; null means none. The pointer leads into `rules`, so it
// must not outlive that list or a change to it.
const store::TypeRule* find_type_rule(const store::NamingRules& rules, const store::DocFields& fields) {
  auto find = [&](const std::optional<std::string>& wanted) -> const store::TypeRule* {
    if (!wanted) return nullptr;
    const std::string_view key = unicode::trim(*wanted);
    for (const auto& rule : rules.by_type)
      if (equal_ascii_ci(unicode::trim(rule.document_type), key)) return &rule;
    return nullptr;
  };
  if (const auto* rule = find(fields.type_key)) return rule;
  return find(fields.document_type);
}

std::string normalize_org_name(std::string_view name) {
  std::string joined;
  std::string word;
  // Doing nothing for an empty word is what drops leading white space and folds runs of it: "
  // ACME   Corp " becomes "acme corp".
  auto flush = [&] {
    if (word.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined += word;
    word.clear();
  };
  for (char32_t c : unicode::decode_all(name)) {
    if (unicode::is_white_space(c))
      flush();
    else
      append_utf8(word, c);
  }
  // The last word has no white space after it to end it; without this call "Acme Corp" would give
  // "acme".
  flush();
  return unicode::to_lower(joined);
}

// Punctuation still counts, so "Acme, Inc." and "Acme Inc." differ; two blank names are equal.
bool same_org_name(std::string_view a, std::string_view b) {
  return normalize_org_name(a) == normalize_org_name(b);
}

}  // namespace tarnel::naming
