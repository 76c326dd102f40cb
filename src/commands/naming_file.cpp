// The naming configuration file.
#include "commands/naming_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "common/json_reader.h"
#include "naming/naming_config.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/os_error.h"
#include "store/jobs.h"
#include "store/settings_store.h"

namespace tarnel::commands {
namespace {

constexpr std::string_view kFormat = "tarnel-naming";

AppError too_large() {
  return AppError::invalid("That file is too large to be a naming configuration.");
}

AppError not_a_naming_file() {
  return AppError::invalid("That file isn't a tarnel naming configuration.");
}

std::optional<json::Value> parse_naming_file(const std::string& text) {
  // Checked on the text before parsing, so a hostile file never makes the
  // parsed value's walks go a million levels down.
  if (!json::nesting_within(text)) return std::nullopt;
  json::Value value = json::Value::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

Result<std::string> read_naming_file(const std::string& path) {
  // The user picked this file in a dialog, so a link is followed to the file
  // it names; the checks and the open then apply to that file, and the open
  // still refuses a link swapped in for it meanwhile.
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::canonical(path, ec);
  if (ec) return platform::os_error(ec.value());
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return platform::last_os_error();
  if (static_cast<uint64_t>(st.st_size) > kMaxNamingFileBytes) return too_large();
  TRY_ASSIGN(platform::UniqueFd fd, platform::open_regular_file(file));
  TRY_ASSIGN(std::string text, platform::read_up_to(fd.get(), kMaxNamingFileBytes + 1));
  if (text.size() > kMaxNamingFileBytes) return too_large();
  return text;
}

}  // namespace

std::string naming_file_text(const store::NamingRules& rules) {
  // nlohmann::json keeps object keys sorted by bytes: the file's key order.
  json::Value file = {
      {"format", kFormat},
      {"rules", json::Value::parse(store::dump_compact(store::naming_rules_to_json(rules)))},
      {"version", 1},
  };
  return file.dump(2, ' ', false, json::Value::error_handler_t::replace);
}

Result<std::string> export_naming(CommandEnv& env, const PathArgs& args) {
  TRY_ASSIGN(store::Settings settings, store::load_settings(*env.state->store));
  TRY(platform::replace_file(args.path, naming_file_text(settings.naming)));
  return std::string("null");
}

Result<std::string> import_naming(CommandEnv& env, const PathArgs& args) {
  TRY_ASSIGN(std::string text, read_naming_file(args.path));
  std::optional<json::Value> file = parse_naming_file(text);
  if (!file || !file->is_object()) return not_a_naming_file();
  auto format = file->find("format");
  if (format == file->end() || !format->is_string() || format->get_ref<const std::string&>() != kFormat) {
    return not_a_naming_file();
  }
  auto member = file->find("rules");
  TRY_ASSIGN(store::NamingRules rules,
             naming::read_imported_naming_rules(member == file->end() ? json::Value() : *member));

  store::Store& store = *env.state->store;
  TRY(store::modify_settings(store, [&](store::Settings& settings) -> Result<void> {
    settings.naming = rules;
    return {};
  }));
  store::emit_activity_changed(store);
  return store::dump_compact(store::naming_rules_to_json(rules));
}

}  // namespace tarnel::commands
