// Strict reading of a command's named arguments, the one place that words
// every "invalid args" refusal. The page sends one JSON object of camelCase
// members; each command declares a small struct of its arguments and one
// function that fills it, key by key in the command's order, stopping at the
// first argument that cannot be read. Members that no argument names are
// ignored. Arguments that are not a JSON object read as an empty object.
//
// This reader is strict by design: an id written as "12", 12.5, 12.0 or 1e2
// is refused, as is a number outside the argument's range. The assistant
// connector's reader (mcp/arguments.h) is lenient on purpose; they are not
// interchangeable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_reader.h"
#include "common/result.h"
#include "store/naming_rules.h"
#include "store/settings.h"

namespace tarnel::commands {

// "invalid args `{key}` for command `{command}`: {reason}", as AppError
// Invalid.
AppError argument_refusal(std::string_view command, std::string_view key, std::string_view reason);

// The refusal of a command that needs the shared state before the set-up
// step registered it.
AppError state_refusal(std::string_view command);

class ArgReader {
 public:
  // `args` must outlive the reader.
  ArgReader(std::string_view command, const json::Value& args) : command_(command), args_(args) {}

  std::string_view command() const { return command_; }

  // A JSON number without fraction or exponent, in range.
  Result<int64_t> i64(std::string_view key);
  Result<int32_t> i32(std::string_view key);
  // Any JSON number.
  Result<double> f64(std::string_view key);
  Result<std::string> text(std::string_view key);
  Result<bool> boolean(std::string_view key);
  // Absent or null gives none.
  Result<std::optional<std::string>> optional_text(std::string_view key);
  Result<std::optional<bool>> optional_boolean(std::string_view key);
  // A JSON array of strings.
  Result<std::vector<std::string>> texts(std::string_view key);
  // A JSON array of whole numbers; absent or null gives an empty one.
  Result<std::vector<int64_t>> optional_ids(std::string_view key);
  // Read with the settings record's own reader; its fault is the reason.
  Result<store::Settings> settings(std::string_view key);
  // Read with the naming rules' reader (absent members from the general
  // profile); its fault is the reason.
  Result<store::NamingRules> naming_rules(std::string_view key);
  // Any JSON value, handed on whole to a body that reads it with its own
  // record reader and refuses it with argument_refusal.
  Result<json::Value> value(std::string_view key);

 private:
  // The member, or the missing-key refusal.
  Result<const json::Value*> required(std::string_view key);
  // The member, or null when absent.
  const json::Value* find(std::string_view key) const;
  AppError refuse(std::string_view key, std::string_view reason) const;

  std::string_view command_;
  const json::Value& args_;
};

// ---- the arguments of each command ----

struct NoArgs {};
Result<NoArgs> read_no_args(ArgReader& in);

// remove_folder, undo_job, retry_job, reject_job, scan_folder, reveal_job.
struct IdArgs {
  int64_t id = 0;
};
Result<IdArgs> read_id_args(ArgReader& in);

// add_folder, remember_folder, export_history, export_naming, import_naming.
struct PathArgs {
  std::string path;
};
Result<PathArgs> read_path_args(ArgReader& in);

struct SettingsArgs {
  store::Settings settings;
};
Result<SettingsArgs> read_settings_args(ArgReader& in);

struct FolderEnabledArgs {
  int64_t id = 0;
  bool enabled = false;
};
Result<FolderEnabledArgs> read_folder_enabled_args(ArgReader& in);

// `report` is read by the report's own reader in the body, which refuses it
// with this reader's "invalid args `report`" text before anything is sent.
struct SendReportArgs {
  json::Value report;
  std::string note;
  std::string email;
};
Result<SendReportArgs> read_send_report_args(ArgReader& in);

struct ExportYearArgs {
  int32_t year = 0;
  std::string parent;
};
Result<ExportYearArgs> read_export_year_args(ArgReader& in);

struct PreviewNamingArgs {
  store::NamingRules rules;
};
Result<PreviewNamingArgs> read_preview_naming_args(ArgReader& in);

struct ListJobsArgs {
  bool review_only = false;
};
Result<ListJobsArgs> read_list_jobs_args(ArgReader& in);

// approve_job; an absent or null keepFormat is false.
struct ApproveArgs {
  int64_t id = 0;
  std::optional<std::string> name;
  bool keep_format = false;
};
Result<ApproveArgs> read_approve_args(ArgReader& in);

struct PathsArgs {
  std::vector<std::string> paths;
};
Result<PathsArgs> read_paths_args(ArgReader& in);

struct ConvertFilesArgs {
  std::vector<std::string> paths;
  std::string format;
};
Result<ConvertFilesArgs> read_convert_files_args(ArgReader& in);

struct ConvertJobArgs {
  int64_t id = 0;
  std::string format;
};
Result<ConvertJobArgs> read_convert_job_args(ArgReader& in);

struct ApproveTrustArgs {
  int64_t id = 0;
  std::optional<std::string> name;
};
Result<ApproveTrustArgs> read_approve_trust_args(ArgReader& in);

struct CompanyNameArgs {
  std::string found;
  std::string name;
};
Result<CompanyNameArgs> read_company_name_args(ArgReader& in);

struct ApproveAllArgs {
  double min_confidence = 0;
  // Jobs left waiting whatever their confidence.
  std::vector<int64_t> keep_waiting;
};
Result<ApproveAllArgs> read_approve_all_args(ArgReader& in);

}  // namespace tarnel::commands
