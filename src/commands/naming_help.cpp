// The naming help commands.
#include "commands/naming_help.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "naming/preview.h"
#include "naming/template.h"
#include "pipeline/proposal.h"
#include "store/doc_fields.h"
#include "store/folders.h"
#include "store/job_queries.h"
#include "store/naming_rules.h"
#include "store/profiles.h"
#include "store/settings_store.h"

namespace tarnel::commands {
namespace {

namespace fs = std::filesystem;

// Supplies the page's naming editor with its fixed choices and with a preview of the rules being
// edited. The presets, template variables and profiles are constant lists turned into JSON without
// touching the store. The preview takes the rules from the request and the other settings from the
// store, runs them over recent jobs and then over built-in sample documents, and answers one list
// of rows. It saves nothing, so it can be asked for again after each edit.
struct NamingPreset {
  std::string_view id;
  std::string_view label;
  // The trailing underscore is needed because template is a C++ keyword.
  std::string_view template_;
  std::string_view example;
};

// The examples are literals, not results of the templates, so a changed template needs its example
// changed by hand.
constexpr std::array<NamingPreset, 4> kNamingPresets = {{
    {"descriptive", "Descriptive", "{vendor}_{description}_{document_type}_{date}",
     "RBC_Chequing_Statement_2026-10.pdf"},
    {"dateFirst", "Date first", "{date}_{vendor}_{description}_{document_type}",
     "2026-10_RBC_Chequing_Statement.pdf"},
    {"financial", "Financial", "{date}_{vendor}_{document_type}_{amount}",
     "2026-10-18_Telus_Invoice_84.99.pdf"},
    {"minimal", "Minimal", "{vendor}_{document_type}", "Telus_Invoice.pdf"},
}};

// More jobs are read than shown, because those without usable fields or with a repeated name are
// passed over.
constexpr int64_t kRecentJobsRead = 60;
constexpr size_t kRecentRowsShown = 6;

// The fields of a job whose analysis found a document type; none for any
// other job (no details, no "fields", fields that do not read).
std::optional<store::DocFields> previewable_fields(const store::Job& job) {
  // The object test must come before find, since details may hold another kind of JSON value.
  if (!job.details || !job.details->is_object()) return std::nullopt;
  auto member = job.details->find("fields");
  if (member == job.details->end()) return std::nullopt;
  auto fields = store::doc_fields_from_value(*member);
  if (!fields || !fields->document_type) return std::nullopt;
  return std::move(fields).value();
}

// The text after the last dot of a file name; empty without one. A leading
// dot starts a hidden file's name, not an extension.
std::string_view extension_of(std::string_view name) {
  // "scan.2026.pdf" gives "pdf", while ".profile" and "README" give nothing; "notes." also gives
  // an empty text, as the dot is its last character.
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

}  // namespace

Result<std::string> get_naming_presets(CommandEnv&, const NoArgs&) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const NamingPreset& preset : kNamingPresets) {
    // A braced list of pairs that each start with a string becomes a JSON object, so this appends
    // one object and not nested arrays.
    out.push_back({{"id", preset.id},
                   {"label", preset.label},
                   {"template", preset.template_},
                   {"example", preset.example}});
  }
  return store::dump_compact(out);
}

Result<std::string> get_template_variables(CommandEnv&, const NoArgs&) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const naming::TemplateVariable& variable : naming::TEMPLATE_VARIABLES) {
    out.push_back({{"name", variable.name}, {"label", variable.label}, {"example", variable.example}});
  }
  return store::dump_compact(out);
}

Result<std::string> get_profiles(CommandEnv&, const NoArgs&) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const store::Profile& profile : store::builtin_profiles()) {
    out.push_back({{"id", profile.id},
                   {"name", profile.name},
                   {"description", profile.description},
                   {"rules", store::naming_rules_to_json(profile.rules)}});
  }
  return store::dump_compact(out);
}

Result<std::string> preview_naming(CommandEnv& env, const PreviewNamingArgs& args) {
  store::Store& store = *env.state->store;
  TRY_ASSIGN(std::vector<store::WatchedFolder> folders, store::list_watched_folders(store));
  std::optional<fs::path> base;
  // Only the sample rows use this folder, the first in the list; without watched folders it stays
  // unset.
  if (!folders.empty()) base = fs::path(folders.front().path);
  TRY_ASSIGN(store::Settings settings, store::load_settings(store));
  TRY_ASSIGN(std::vector<store::Job> jobs, store::query_jobs(store, std::nullopt, kRecentJobsRead));

  const bool digits = settings.statement_account_digits;
  std::vector<naming::NamingPreviewRow> rows;
  for (const store::Job& job : jobs) {
    // Jobs come newest first, so stopping here keeps the most recent usable ones.
    if (rows.size() == kRecentRowsShown) break;
    std::optional<store::DocFields> fields = previewable_fields(job);
    if (!fields) continue;
    // One row per original name: if "invoice.pdf" arrived twice, the newer job is shown and the
    // older one skipped, even when they came from different folders.
    if (std::any_of(rows.begin(), rows.end(),
                    [&](const auto& row) { return row.source == job.original_name; })) {
      continue;
    }
    // A recent job is previewed against the folder it came from: "/home/a/in/x.pdf" gives
    // "/home/a/in". A bare name has no parent, and the base then stays unset.
    fs::path folder = fs::path(job.original_path).parent_path();
    std::optional<fs::path> job_base;
    if (!folder.empty()) job_base = folder;
    // The fields are moved out here and must not be read afterwards. The extension is a view into
    // the job's name, which outlives the call.
    naming::NamingPreviewRow row =
        naming::preview_naming_rows(args.rules, digits, job.original_name, false, std::move(*fields),
                                    extension_of(job.original_name), job_base);
    // The file's own confidence decides before any rule: one processing
    // would leave unchanged says so, rather than that it would wait in
    // Review. The rules cannot change it, as the analysis made it.
    if (job.confidence) {
      const pipeline::Decision decision =
          pipeline::decide(settings, static_cast<float>(*job.confidence), false, false, {});
      // Any other decision leaves the note as the preview made it.
      if (decision.kind == pipeline::Decision::Kind::Skipped) row.note = decision.reason;
    }
    rows.push_back(std::move(row));
  }
  // The samples follow the real jobs and do not count towards the limit of six, so they are added
  // even when the history is empty.
  for (const naming::PreviewSample& sample : naming::preview_sample_documents()) {
    rows.push_back(naming::preview_naming_rows(args.rules, digits, std::string(sample.source), true,
                                               sample.fields, "pdf", base));
  }

  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const naming::NamingPreviewRow& row : rows) out.push_back(naming::preview_row_json(row));
  return store::dump_compact(out);
}

}  // namespace tarnel::commands
