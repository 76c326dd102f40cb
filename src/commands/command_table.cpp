// The table of the page's 47 commands, in the order of the page's table of
// backend calls. A row whose body is not in this build answers "This isn't
// available in this build." after reading its arguments, so the page's
// refusals for bad arguments are the same whichever bodies are built.
#include "commands/command_table.h"

#include <array>

#include "commands/diagnostics.h"
#include "commands/exports.h"
#include "commands/folder_commands.h"
#include "commands/job_actions.h"
#include "commands/job_work.h"
#include "commands/naming_file.h"
#include "commands/naming_help.h"
#include "commands/open_folders.h"
#include "commands/scans.h"
#include "commands/settings_commands.h"
#include "commands/shell_bodies.h"
#include "commands/status_commands.h"

namespace tarnel::commands {

namespace {

// Marks a row whose body may use `env.state` without checking it. Before such a body runs, the
// dispatcher fetches the shared state and answers with state_refusal if there is none yet, so the
// body meets a non-null pointer. An AsyncJob row needs this flag for a second reason:
// "activity-changed" is sent through the state's store, and without a state the dispatcher skips
// the event. In each row the flag stands beside a `handle` instantiation whose three parts must
// agree: the argument struct, the reader that fills it and the body that takes it.
constexpr bool kState = true;
// For these rows the dispatcher never fetches the state, so `env.state` is null even after the
// set-up step has registered one. A body that starts to use the state must have its row changed to
// kState in the same edit; the compiler cannot notice the mismatch, and the body would dereference
// null. In return, these commands work before registration, as get_product_info and
// get_capabilities do.
constexpr bool kNoState = false;

// clang-format off
const std::array kTable = {
  CommandEntry{"get_product_info",         Form::Sync,     kNoState, &handle<NoArgs, read_no_args, get_product_info>},
  CommandEntry{"get_naming_presets",       Form::Sync,     kNoState, &handle<NoArgs, read_no_args, get_naming_presets>},
  CommandEntry{"get_status",               Form::Sync,     kState,   &handle<NoArgs, read_no_args, get_status>},
  CommandEntry{"get_settings",             Form::Sync,     kState,   &handle<NoArgs, read_no_args, get_settings>},
  CommandEntry{"update_settings",          Form::Sync,     kState,   &handle<SettingsArgs, read_settings_args, update_settings>},
  CommandEntry{"list_folders",             Form::Sync,     kState,   &handle<NoArgs, read_no_args, list_folders>},
  CommandEntry{"add_folder",               Form::Sync,     kState,   &handle<PathArgs, read_path_args, add_folder>},
  CommandEntry{"remove_folder",            Form::Sync,     kState,   &handle<IdArgs, read_id_args, remove_folder>},
  CommandEntry{"set_folder_enabled",       Form::Sync,     kState,   &handle<FolderEnabledArgs, read_folder_enabled_args, set_folder_enabled>},
  CommandEntry{"suggested_folder",         Form::Sync,     kNoState, &handle<NoArgs, read_no_args, suggested_folder>},
  CommandEntry{"get_capabilities",         Form::Sync,     kNoState, &handle<NoArgs, read_no_args, get_capabilities>},
  CommandEntry{"get_connector_info",       Form::Sync,     kNoState, &handle<NoArgs, read_no_args, get_connector_info>},
  CommandEntry{"get_ocr_languages",        Form::Async,    kNoState, &handle<NoArgs, read_no_args, get_ocr_languages>},
  CommandEntry{"get_diagnostics",          Form::Sync,     kNoState, &handle<NoArgs, read_no_args, get_diagnostics>},
  CommandEntry{"open_logs_folder",         Form::Sync,     kNoState, &handle<NoArgs, read_no_args, open_logs_folder>},
  CommandEntry{"get_pending_crash_report", Form::Sync,     kNoState, &handle<NoArgs, read_no_args, get_pending_crash_report>},
  CommandEntry{"discard_crash_report",     Form::Sync,     kNoState, &handle<NoArgs, read_no_args, discard_crash_report>},
  CommandEntry{"get_problem_report",       Form::Sync,     kState,   &handle<NoArgs, read_no_args, get_problem_report>},
  CommandEntry{"send_report",              Form::Async,    kNoState, &handle<SendReportArgs, read_send_report_args, send_report>},
  CommandEntry{"remember_folder",          Form::Sync,     kState,   &handle<PathArgs, read_path_args, remember_folder>},
  CommandEntry{"check_for_updates",        Form::Async,    kNoState, &handle<NoArgs, read_no_args, check_for_updates>},
  CommandEntry{"get_pending_update",       Form::Sync,     kNoState, &handle<NoArgs, read_no_args, get_pending_update>},
  CommandEntry{"install_update",           Form::Async,    kNoState, &handle<NoArgs, read_no_args, install_update>},
  CommandEntry{"export_history",           Form::Sync,     kState,   &handle<PathArgs, read_path_args, export_history>},
  CommandEntry{"export_years",             Form::Sync,     kState,   &handle<NoArgs, read_no_args, export_years>},
  CommandEntry{"export_year",              Form::Sync,     kState,   &handle<ExportYearArgs, read_export_year_args, export_year>},
  CommandEntry{"export_naming",            Form::Sync,     kState,   &handle<PathArgs, read_path_args, export_naming>},
  CommandEntry{"import_naming",            Form::Sync,     kState,   &handle<PathArgs, read_path_args, import_naming>},
  CommandEntry{"get_profiles",             Form::Sync,     kNoState, &handle<NoArgs, read_no_args, get_profiles>},
  CommandEntry{"get_template_variables",   Form::Sync,     kNoState, &handle<NoArgs, read_no_args, get_template_variables>},
  CommandEntry{"preview_naming",           Form::Sync,     kState,   &handle<PreviewNamingArgs, read_preview_naming_args, preview_naming>},
  CommandEntry{"list_jobs",                Form::Sync,     kState,   &handle<ListJobsArgs, read_list_jobs_args, list_jobs>},
  CommandEntry{"undo_job",                 Form::AsyncJob, kState,   &handle<IdArgs, read_id_args, undo_job>},
  CommandEntry{"retry_job",                Form::Sync,     kState,   &handle<IdArgs, read_id_args, retry_job>},
  CommandEntry{"approve_job",              Form::AsyncJob, kState,   &handle<ApproveArgs, read_approve_args, approve_job>},
  CommandEntry{"convert_options",          Form::Sync,     kNoState, &handle<PathsArgs, read_paths_args, convert_options>},
  CommandEntry{"convert_files",            Form::AsyncJob, kState,   &handle<ConvertFilesArgs, read_convert_files_args, convert_files>, Breakdown::Conversion},
  CommandEntry{"convert_job",              Form::AsyncJob, kState,   &handle<ConvertJobArgs, read_convert_job_args, convert_job>, Breakdown::Conversion},
  CommandEntry{"reject_job",               Form::Sync,     kState,   &handle<IdArgs, read_id_args, reject_job>},
  CommandEntry{"approve_and_trust",        Form::AsyncJob, kState,   &handle<ApproveTrustArgs, read_approve_trust_args, approve_and_trust>},
  CommandEntry{"set_company_name",         Form::Sync,     kState,   &handle<CompanyNameArgs, read_company_name_args, set_company_name>},
  CommandEntry{"approve_all",              Form::AsyncJob, kState,   &handle<ApproveAllArgs, read_approve_all_args, approve_all>},
  CommandEntry{"scan_folder",              Form::Sync,     kState,   &handle<IdArgs, read_id_args, scan_folder>},
  CommandEntry{"cancel_scan",              Form::Sync,     kState,   &handle<NoArgs, read_no_args, cancel_scan>},
  CommandEntry{"clear_history",            Form::Sync,     kState,   &handle<NoArgs, read_no_args, clear_history>},
  CommandEntry{"reveal_job",               Form::Sync,     kState,   &handle<IdArgs, read_id_args, reveal_job>},
  CommandEntry{"take_page_state",          Form::Sync,     kNoState, &handle<NoArgs, read_no_args, take_page_state>},
};
// clang-format on

static_assert(kTable.size() == 47);

}  // namespace

// Gives a view of the one table, not a copy. The table has static storage, so the span, its rows
// and pointers to them stay valid for the rest of the program. The dispatcher depends on this:
// run_async captures the row by reference in work that runs later on a pool thread.
std::span<const CommandEntry> command_table() {
  // The array's length travels with the span, so a caller sees a new row without further change.
  // Only the static_assert above has to be raised with it, which makes adding or dropping a row a
  // deliberate step.
  return kTable;
}

// Searches from the first row down and stops at the first match. Names must therefore be unique: a
// second row with the same name would compile, since the static_assert counts rows and does not
// compare them, but it could not be reached from here. With 47 short names a plain scan is enough,
// and the rows can keep the page's order instead of a sorted one.
const CommandEntry* find_command(std::string_view name) {
  // The loop variable has to be a reference, because its address is what the caller receives. A
  // copy would die at the end of each turn and leave that pointer dangling.
  for (const CommandEntry& entry : kTable) {
    // The comparison covers length and bytes, so case counts and a prefix is no match. Looking up
    // "export_year" passes over the earlier row "export_years", which is one character longer, and
    // stops at the row after it.
    if (entry.name == name) return &entry;
  }
  // Null is an ordinary outcome here, not an error with a text. dispatch_command turns it into
  // false and sends no reply for the request.
  return nullptr;
}

}  // namespace tarnel::commands
