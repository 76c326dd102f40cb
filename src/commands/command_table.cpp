// The table of the page's 46 commands, in the order of the page's table of
// backend calls. A row whose body is not in this build answers "This isn't
// available in this build." after reading its arguments, so the page's
// refusals for bad arguments are the same whichever bodies are built.
#include "commands/command_table.h"

#include <array>

#include "commands/shell_bodies.h"

namespace tarnel::commands {

namespace {

constexpr bool kState = true;
constexpr bool kNoState = false;

// clang-format off
const std::array kTable = {
  CommandEntry{"get_product_info",         Form::Sync,     kNoState, &not_built<NoArgs, read_no_args>},
  CommandEntry{"get_naming_presets",       Form::Sync,     kNoState, &not_built<NoArgs, read_no_args>},
  CommandEntry{"get_status",               Form::Sync,     kState,   &not_built<NoArgs, read_no_args>},
  CommandEntry{"get_settings",             Form::Sync,     kState,   &not_built<NoArgs, read_no_args>},
  CommandEntry{"update_settings",          Form::Sync,     kState,   &not_built<SettingsArgs, read_settings_args>},
  CommandEntry{"list_folders",             Form::Sync,     kState,   &not_built<NoArgs, read_no_args>},
  CommandEntry{"add_folder",               Form::Sync,     kState,   &not_built<PathArgs, read_path_args>},
  CommandEntry{"remove_folder",            Form::Sync,     kState,   &not_built<IdArgs, read_id_args>},
  CommandEntry{"set_folder_enabled",       Form::Sync,     kState,   &not_built<FolderEnabledArgs, read_folder_enabled_args>},
  CommandEntry{"suggested_folder",         Form::Sync,     kNoState, &not_built<NoArgs, read_no_args>},
  CommandEntry{"get_capabilities",         Form::Sync,     kNoState, &not_built<NoArgs, read_no_args>},
  CommandEntry{"get_connector_info",       Form::Sync,     kNoState, &not_built<NoArgs, read_no_args>},
  CommandEntry{"get_ocr_languages",        Form::Async,    kNoState, &not_built<NoArgs, read_no_args>},
  CommandEntry{"get_diagnostics",          Form::Sync,     kNoState, &not_built<NoArgs, read_no_args>},
  CommandEntry{"open_logs_folder",         Form::Sync,     kNoState, &not_built<NoArgs, read_no_args>},
  CommandEntry{"get_pending_crash_report", Form::Sync,     kNoState, &handle<NoArgs, read_no_args, get_pending_crash_report>},
  CommandEntry{"discard_crash_report",     Form::Sync,     kNoState, &handle<NoArgs, read_no_args, discard_crash_report>},
  CommandEntry{"get_problem_report",       Form::Sync,     kState,   &handle<NoArgs, read_no_args, get_problem_report>},
  CommandEntry{"send_report",              Form::Async,    kNoState, &handle<SendReportArgs, read_send_report_args, send_report>},
  CommandEntry{"remember_folder",          Form::Sync,     kState,   &not_built<PathArgs, read_path_args>},
  CommandEntry{"check_for_updates",        Form::Async,    kNoState, &handle<NoArgs, read_no_args, check_for_updates>},
  CommandEntry{"get_pending_update",       Form::Sync,     kNoState, &handle<NoArgs, read_no_args, get_pending_update>},
  CommandEntry{"install_update",           Form::Async,    kNoState, &handle<NoArgs, read_no_args, install_update>},
  CommandEntry{"export_history",           Form::Sync,     kState,   &not_built<PathArgs, read_path_args>},
  CommandEntry{"export_years",             Form::Sync,     kState,   &not_built<NoArgs, read_no_args>},
  CommandEntry{"export_year",              Form::Sync,     kState,   &not_built<ExportYearArgs, read_export_year_args>},
  CommandEntry{"export_naming",            Form::Sync,     kState,   &not_built<PathArgs, read_path_args>},
  CommandEntry{"import_naming",            Form::Sync,     kState,   &not_built<PathArgs, read_path_args>},
  CommandEntry{"get_profiles",             Form::Sync,     kNoState, &not_built<NoArgs, read_no_args>},
  CommandEntry{"get_template_variables",   Form::Sync,     kNoState, &not_built<NoArgs, read_no_args>},
  CommandEntry{"preview_naming",           Form::Sync,     kState,   &not_built<PreviewNamingArgs, read_preview_naming_args>},
  CommandEntry{"list_jobs",                Form::Sync,     kState,   &not_built<ListJobsArgs, read_list_jobs_args>},
  CommandEntry{"undo_job",                 Form::AsyncJob, kState,   &not_built<IdArgs, read_id_args>},
  CommandEntry{"retry_job",                Form::Sync,     kState,   &not_built<IdArgs, read_id_args>},
  CommandEntry{"approve_job",              Form::AsyncJob, kState,   &not_built<ApproveArgs, read_approve_args>},
  CommandEntry{"convert_options",          Form::Sync,     kNoState, &not_built<PathsArgs, read_paths_args>},
  CommandEntry{"convert_files",            Form::AsyncJob, kState,   &not_built<ConvertFilesArgs, read_convert_files_args>, Breakdown::Conversion},
  CommandEntry{"convert_job",              Form::AsyncJob, kState,   &not_built<ConvertJobArgs, read_convert_job_args>, Breakdown::Conversion},
  CommandEntry{"reject_job",               Form::Sync,     kState,   &not_built<IdArgs, read_id_args>},
  CommandEntry{"approve_and_trust",        Form::AsyncJob, kState,   &not_built<ApproveTrustArgs, read_approve_trust_args>},
  CommandEntry{"set_company_name",         Form::Sync,     kState,   &not_built<CompanyNameArgs, read_company_name_args>},
  CommandEntry{"approve_all",              Form::AsyncJob, kState,   &not_built<ApproveAllArgs, read_approve_all_args>},
  CommandEntry{"scan_folder",              Form::Sync,     kState,   &not_built<IdArgs, read_id_args>},
  CommandEntry{"cancel_scan",              Form::Sync,     kState,   &not_built<NoArgs, read_no_args>},
  CommandEntry{"clear_history",            Form::Sync,     kState,   &not_built<NoArgs, read_no_args>},
  CommandEntry{"reveal_job",               Form::Sync,     kState,   &not_built<IdArgs, read_id_args>},
};
// clang-format on

static_assert(kTable.size() == 46);

}  // namespace

std::span<const CommandEntry> command_table() {
  return kTable;
}

const CommandEntry* find_command(std::string_view name) {
  for (const CommandEntry& entry : kTable) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace tarnel::commands
