// The capabilities, diagnostics, OCR language and connector set-up commands.
#include "commands/diagnostics.h"

#include <array>

#include "common/product.h"
#include "platform/confined_start.h"
#include "platform/dirs.h"
#include "platform/executable_path.h"
#include "platform/ocr.h"
#include "store/naming_rules.h"

namespace tarnel::commands {

using Json = nlohmann::ordered_json;

namespace {

// One row of the capabilities answer. The views point at string literals, so a row owns nothing
// and can be constexpr.
struct FileType {
  std::string_view label;
  // Several extensions share one string, separated by spaces, and reach the page in that form
  // rather than as a JSON array.
  std::string_view extensions;
  bool supported;
  // Empty when there is nothing to add; the member is still sent, so every row has the same four.
  std::string_view note;
};

// The page translates label and note by these exact English texts.
constexpr std::array<FileType, 10> kFileTypes = {{
    {"PDF", ".pdf", true, "Scanned PDFs are read with the built-in OCR."},
    {"Word", ".docx", true, ""},
    {"Excel", ".xlsx .xlsm .xls .ods", true, "First sheet."},
    {"PowerPoint", ".pptx", true, "First slides."},
    {"Text and CSV", ".txt .csv", true, ""},
    {"Photos", ".jpg .png .heic .tiff .webp", true,
     "Named by the date taken (camera data). Photos of receipts and documents are read and named by what "
     "they "
     "say. GPS is never used."},
    {"Screenshots and scanned images", ".png .jpg", true,
     "Read with the built-in OCR in the languages installed on this computer."},
    {"Older Office formats", ".doc .ppt", false, "Not supported; left unchanged."},
    {"Archives", ".zip .7z .rar", false, "Never opened or extracted; left unchanged."},
    {"Programs and installers", ".exe .msi", false, "Never opened or parsed; left unchanged."},
}};

// Pairs a recogniser code with the name shown for it. Codes are compared exactly, so "chi_sim" and
// "chi_tra" need a row each.
struct LanguageName {
  std::string_view code;
  std::string_view name;
};

// The size is written out, so an eleventh row does not compile until it is raised. Too few rows
// would compile and leave blank entries at the end, which an empty code would then match.
constexpr std::array<LanguageName, 10> kLanguageNames = {{
    {"eng", "English"},
    {"fra", "French"},
    {"spa", "Spanish"},
    {"deu", "German"},
    {"por", "Portuguese"},
    {"ita", "Italian"},
    {"chi_sim", "Chinese (Simplified)"},
    {"chi_tra", "Chinese (Traditional)"},
    {"jpn", "Japanese"},
    {"kor", "Korean"},
}};

#if defined(__x86_64__)
// Chosen when the program is built, so it names the build's target and not the machine: a 32-bit
// x86 build reports "x86" on a 64-bit processor too.
constexpr std::string_view kArchitecture = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArchitecture = "aarch64";
#elif defined(__i386__)
constexpr std::string_view kArchitecture = "x86";
#elif defined(__arm__)
constexpr std::string_view kArchitecture = "arm";
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::string_view kArchitecture = "riscv64";
#else
#error "name this processor architecture for the diagnostics"
#endif

// Drops the error on purpose of the answer's shape: a folder that cannot be resolved becomes "",
// and the other diagnostics still reach the page.
std::string folder_text(const Result<std::filesystem::path>& folder) {
  return folder ? folder->string() : std::string();
}

// The layers a file reader is confined by, each with whether it holds: as
// the latest reader was started, or, before any, as the system offers them.
// The page translates each name by this exact English text.
Json reader_layers() {
  platform::ConfinementState state;
  // The probe runs only when no reader's state is recorded. What a real reader got takes
  // precedence over what the system offers.
  if (!platform::latest_confinement(state)) state = platform::probe_confinement();
  const std::pair<std::string_view, bool> layers[] = {
      {"Own namespaces and file view", state.namespaces.held},
      {"Landlock file rules", state.landlock.held},
      {"Landlock signal and socket scopes", state.landlock_scopes.held},
      {"System-call filter", state.seccomp.held},
  };
  Json out = Json::array();
  for (const auto& [name, holds] : layers) out.push_back(Json{{"name", name}, {"holds", holds}});
  return out;
}

}  // namespace

// The ordered JSON type keeps members in the order they are assigned, so the assignments below fix
// the order in the text.
Result<std::string> get_capabilities(CommandEnv&, const NoArgs&) {
  Json out = Json::array();
  for (const FileType& type : kFileTypes) {
    Json row = Json::object();
    row["label"] = type.label;
    row["extensions"] = type.extensions;
    row["supported"] = type.supported;
    row["note"] = type.note;
    out.push_back(std::move(row));
  }
  return store::dump_compact(out);
}

std::string os_text() {
  return "linux " + std::string(kArchitecture);
}

Result<std::string> get_diagnostics(CommandEnv&, const NoArgs&) {
  Json out = Json::object();
  out["version"] = kProductVersion;
  out["logDir"] = folder_text(platform::log_dir());
  out["dataDir"] = folder_text(platform::data_dir());
  out["os"] = os_text();
  out["readerLayers"] = reader_layers();
  return store::dump_compact(out);
}

// The result refers either to the static table or to the caller's own `code`. In the second case
// it is valid only as long as the text behind `code`.
std::string_view ocr_language_name(std::string_view code) {
  for (const LanguageName& language : kLanguageNames) {
    if (language.code == code) return language.name;
  }
  return code;
}

Result<std::string> get_ocr_languages(CommandEnv&, const NoArgs&) {
  Json out = Json::array();
  // An unlisted code passes through, so "pol" is shown as "pol". The name may refer to `code`, but
  // push_back copies it into the JSON string before the loop moves on.
  for (const std::string& code : platform::installed_ocr_languages()) out.push_back(ocr_language_name(code));
  return store::dump_compact(out);
}

std::string claude_config_snippet(std::string_view executable) {
  // Keys sorted ("args" before "command"), two spaces a level, no line feed
  // at the end: the form the assistant's own configuration files use.
  const nlohmann::json snippet = {
      {"mcpServers",
       {{std::string(kProductName), {{"args", {"--mcp"}}, {"command", std::string(executable)}}}}}};
  // Sorted keys come from using plain nlohmann::json here instead of the ordered `Json`. The
  // replace handler substitutes bytes that are not valid UTF-8, which a Linux path may contain;
  // the default handler would throw.
  return snippet.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An executable path that cannot be resolved ends the command with its error, since nothing could
// be started without it. A missing configuration folder only empties claudeConfigPath.
Result<std::string> get_connector_info(CommandEnv&, const NoArgs&) {
  TRY_ASSIGN(const std::filesystem::path executable, platform::stable_executable_path());
  const auto config = platform::config_home();
  Json out = Json::object();
  out["command"] = executable.string();
  out["args"] = Json::array({"--mcp"});
  // The snippet goes in as a string, not a nested object, so its line breaks and indentation
  // survive for display.
  out["claudeConfig"] = claude_config_snippet(executable.string());
  out["claudeConfigPath"] =
      config ? (*config / "Claude" / "claude_desktop_config.json").string() : std::string();
  return store::dump_compact(out);
}

}  // namespace tarnel::commands
