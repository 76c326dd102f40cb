// Commands get_capabilities, get_diagnostics, get_ocr_languages and
// get_connector_info: what the settings page and the first-run wizard show
// about the program itself. None of them needs the shared state.
#pragma once

#include <string>
#include <string_view>

#include "commands/arguments.h"
#include "commands/command_table.h"

namespace tarnel::commands {

// The ten rows of file types, {"label", "extensions", "supported", "note"}.
Result<std::string> get_capabilities(CommandEnv& env, const NoArgs&);
// {"version", "logDir", "dataDir", "os", "readerLayers"}; a folder that
// cannot be resolved is "". readerLayers: the file reader's confinement,
// [{"name", "holds"}] per layer, as the latest reader was started (before
// any, as the system offers them).
Result<std::string> get_diagnostics(CommandEnv& env, const NoArgs&);
// The installed recognition languages as English names, in the order the
// recogniser tries them; a code without a known name as it is.
Result<std::string> get_ocr_languages(CommandEnv& env, const NoArgs&);
// {"command", "args", "claudeConfig", "claudeConfigPath"}.
Result<std::string> get_connector_info(CommandEnv& env, const NoArgs&);

// The operating system and the processor architecture the program is built
// for, "linux x86_64": the diagnostics' and the reports' "os".
std::string os_text();

// The English name of a Tesseract language code ("chi_sim" -> "Chinese
// (Simplified)"), or the code itself.
std::string_view ocr_language_name(std::string_view code);

// The Claude Desktop configuration snippet that starts `executable` as the
// assistant connector, in the indented form the page shows.
std::string claude_config_snippet(std::string_view executable);

}  // namespace tarnel::commands
