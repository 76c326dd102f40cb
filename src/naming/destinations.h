// Destination folder rules: the rule language ("{year}/{document_type}"
// below the folder the file is in, or an absolute "/Archive/{vendor}"), the
// check of a rule before it is saved, the evaluation of a rule for one
// document into a folder or a refusal, and the safety check that keeps files
// out of the file-system root and the system folders. Also the two lookups the
// proposal needs beside it: the naming rule for a document's type, and when
// two organisation names are the same.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "store/doc_fields.h"
#include "store/naming_rules.h"

namespace tarnel::naming {

inline constexpr size_t kMaxFolderLevels = 5;

// A rule split into its parts. `root` is "/" for an absolute rule. Levels
// are separated by "/" or "\" alike, trimmed of white space, empty ones left
// out.
struct FolderRule {
  std::optional<std::string> root;
  std::vector<std::string> levels;
  bool operator==(const FolderRule&) const = default;
};
FolderRule resolve_folder_rule(std::string_view rule);

// The check made before a rule is saved and before it is used; a blank rule
// passes. A refusal is AppError Invalid with a lower-case phrase without a
// final period ("folder is empty", "at most 5 folder levels", ...).
Result<void> validate_folder_rule(std::string_view rule);

// What a rule makes of one document.
struct Destination {
  enum class Kind { Stay, Move, Refused };
  Kind kind = Kind::Stay;
  std::filesystem::path folder;  // Move: the folder, which need not exist yet
  std::string refusal;           // Refused: one sentence for the user

  static Destination stay() { return {}; }
  static Destination move(std::filesystem::path f) { return {Kind::Move, std::move(f), {}}; }
  static Destination refused(std::string why) { return {Kind::Refused, {}, std::move(why)}; }
};

// Evaluates `rule` for `fields`; relative rules start at `base`, the folder
// the file is in. Stay for a blank rule or a rule that leads back to `base`.
Destination resolve_destination(std::string_view rule, const store::DocFields& fields,
                                const std::filesystem::path& base);

// Refuses the file-system root (DriveRoot) and anything in or below a system
// folder, on the path as given and as its links resolve
// (platform::in_system_folder; SystemFolder). Says nothing about existence or
// permissions.
Result<void> check_folder_location(const std::filesystem::path& path);

// True for "/" and the empty path: a path with no parent folder.
bool is_drive_root(const std::filesystem::path& path);

// The components as compared by `path_is_within`: "/" for the root, then each
// name in full lower case; repeated separators and "." inside the path do not
// count, ".." stays as written.
std::vector<std::string> normalized_components(const std::filesystem::path& path);

// True when `path` is `folder` or lies below it, comparing whole components
// ("/data2" is not within "/data").
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The rule for the document's type key, else for its document type (trimmed,
// ASCII case folded); null when none applies.
const store::TypeRule* find_type_rule(const store::NamingRules& rules, const store::DocFields& fields);

// Words joined by single spaces, in full lower case.
std::string normalize_org_name(std::string_view name);
bool same_org_name(std::string_view a, std::string_view b);

}  // namespace tarnel::naming
