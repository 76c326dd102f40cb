// Commands export_naming and import_naming: the naming configuration carried
// from one installation to another as a file.
//
// The file is one JSON object, written with a two-space indent and every
// object's keys in byte order: "format" "tarnel-naming", "rules" (byType,
// customTypes, defaultFolder, defaultTemplate, financeVersion, profile) and
// "version" 1. Reading looks only at "format" and "rules".
#pragma once

#include <cstdint>
#include <string>

#include "commands/arguments.h"
#include "commands/command_table.h"
#include "store/naming_rules.h"

namespace tarnel::commands {

// The largest naming file that is read: 1 MiB.
inline constexpr uint64_t kMaxNamingFileBytes = 1'048'576;

// The file's text for `rules`.
std::string naming_file_text(const store::NamingRules& rules);

// Writes the stored configuration to `path` through a temporary beside it,
// so a failed write leaves an existing file whole. Answers null.
Result<std::string> export_naming(CommandEnv& env, const PathArgs& args);

// Reads a regular file of at most 1 MiB, following a link to the file it
// names (a FIFO is refused, never waited on; a file that grew past the limit
// after its size was checked is still too large), checks its format and rules, and makes the rules the stored
// configuration inside one settings transaction, so a change saved
// meanwhile is kept. Sends "activity-changed"; answers the rules.
Result<std::string> import_naming(CommandEnv& env, const PathArgs& args);

}  // namespace tarnel::commands
