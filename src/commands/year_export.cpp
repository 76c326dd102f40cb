// Commands export_years and export_year, and the selection they share.
#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <unordered_set>

#include <fmt/format.h>

#include "commands/exports.h"
#include "common/file_names.h"
#include "naming/template.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/fsops.h"
#include "platform/opener.h"
#include "store/jobs.h"
#include "store/naming_rules.h"

namespace tarnel::commands {

namespace fs = std::filesystem;
using store::JobStatus;

namespace {

// YYYY-MM-DD, YYYY-MM or YYYY, as far as month and day are known. A month or
// day outside its range came from a damaged record and is left out.
std::string date_text(const store::DocDate& date) {
  const bool month = date.month && *date.month >= 1 && *date.month <= 12;
  const bool day = month && date.day && *date.day >= 1 && *date.day <= 31;
  if (day) return fmt::format("{:04}-{:02}-{:02}", date.year, *date.month, *date.day);
  if (month) return fmt::format("{:04}-{:02}", date.year, *date.month);
  return fmt::format("{:04}", date.year);
}

// The subfolder of a document: its type made safe as one folder name (a
// type read from a document can hold "/" or ".."), "Other" when nothing is
// left, underscores shown as blanks.
std::string type_label(const store::DocFields& fields) {
  std::string label =
      naming::clean_name_part(fields.type_key.value_or(fields.document_type.value_or("Other")));
  if (label.empty()) label = "Other";
  std::replace(label.begin(), label.end(), '_', ' ');
  return label;
}

Result<fs::path> create_export_folder(const fs::path& parent, int32_t year, unsigned mode) {
  const std::string base = fmt::format("{} documents", year);
  for (int n = 1; n <= kMaxNameNumber; ++n) {
    fs::path folder = parent / numbered_name(base, {}, n);
    TRY_ASSIGN(const bool created, platform::create_folder(folder, mode));
    if (created) return folder;
  }
  return AppError::invalid("Too many export folders with this name already.");
}

struct NewCopy {
  std::string name;
  platform::UniqueFd fd;
};

Result<NewCopy> create_copy(const fs::path& folder, const std::string& name, unsigned mode) {
  for (int n = 1; n <= kMaxNameNumber; ++n) {
    std::string candidate = numbered_file_name(name, n);
    auto created = platform::create_new_file(folder / candidate, mode);
    if (created) return NewCopy{std::move(candidate), std::move(created).value()};
    if (!platform::is_already_exists(created.error())) return created.error();
  }
  return AppError::invalid(fmt::format("Too many files named {}.", name));
}

// A regular file at the path, links followed; anything else (gone, a
// folder, a FIFO, unreadable metadata) is a document no longer there.
bool is_file_now(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && !ec;
}

// Copies the original into a new file under `folder` (made with
// `folder_mode` when missing), with the original's own permission bits; the
// new file's name, or the error after the new file was removed again.
Result<std::string> copy_document(const fs::path& folder, const store::Job& job, unsigned folder_mode) {
  TRY_ASSIGN(platform::UniqueFd original, platform::open_regular_file(job.current_path));
  TRY(platform::create_folder(folder, folder_mode));
  TRY_ASSIGN(NewCopy copy,
             create_copy(folder, job.current_name, platform::copy_mode_of_open(original.get())));
  auto written = [&]() -> Result<void> {
    TRY(platform::copy_data(original.get(), copy.fd.get()));
    return platform::sync_and_close(std::move(copy.fd));
  }();
  if (!written) {
    std::error_code ignored;
    fs::remove(folder / copy.name, ignored);
    return written.error();
  }
  return std::move(copy.name);
}

Result<void> write_index(const fs::path& path, std::string_view text, unsigned mode) {
  TRY_ASSIGN(platform::UniqueFd fd, platform::create_new_file(path, mode));
  auto written = [&]() -> Result<void> {
    TRY(platform::write_all(fd.get(), text));
    return platform::sync_and_close(std::move(fd));
  }();
  if (!written) {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  return written;
}

}  // namespace

Result<std::vector<ExportDocument>> collect_export_documents(store::Store& store) {
  const JobStatus renamed[] = {JobStatus::Renamed};
  TRY_ASSIGN(auto jobs, store::query_jobs(store, std::span<const JobStatus>(renamed),
                                          std::numeric_limits<int64_t>::max()));
  std::vector<ExportDocument> documents;
  std::unordered_set<std::string> seen;
  for (store::Job& job : jobs) {
    // A repaired path names some other file or none: nothing is copied by it.
    if (job.paths_repaired) continue;
    // Only the newest job of a path speaks for the file there, even when it
    // is then left out.
    if (!seen.insert(job.current_path).second) continue;
    if (!job.details || !job.details->is_object()) continue;
    const auto member = job.details->find("fields");
    if (member == job.details->end()) continue;
    auto fields = store::doc_fields_from_value(*member);
    if (!fields) continue;
    const auto& type = fields->type_key ? fields->type_key : fields->document_type;
    if (!type || *type == "Photo" || !fields->date) continue;
    documents.push_back({std::move(job), std::move(fields).value()});
  }
  return documents;
}

Result<std::string> export_years(CommandEnv& env, const NoArgs&) {
  TRY_ASSIGN(const auto documents, collect_export_documents(*env.state->store));
  std::map<int32_t, uint64_t, std::greater<>> years;
  for (const ExportDocument& document : documents) years[document.fields.date->year] += 1;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& [year, count] : years) list.push_back({{"year", year}, {"documents", count}});
  return store::dump_compact(list);
}

Result<std::string> export_year(CommandEnv& env, const ExportYearArgs& args) {
  std::error_code ec;
  if (args.parent.empty() || !fs::is_directory(args.parent, ec) || ec)
    return AppError::invalid("Choose an existing folder to export into.");
  TRY_ASSIGN(auto documents, collect_export_documents(*env.state->store));
  std::erase_if(documents, [&](const ExportDocument& d) { return d.fields.date->year != args.year; });
  if (documents.empty()) return AppError::invalid(fmt::format("No renamed documents from {}.", args.year));

  // The folders and the index show the names, vendors and amounts of all
  // the documents together: they are as private as the most private of the
  // originals (0600 ones make 0700 folders and a 0600 index), so that one
  // private invoice does not become readable through its line in the index.
  std::vector<fs::path> originals;
  for (const ExportDocument& document : documents) {
    if (is_file_now(document.job.current_path)) originals.emplace_back(document.job.current_path);
  }
  const unsigned index_mode = platform::copy_mode_of(originals) & 0666;
  const unsigned folder_mode = platform::folder_mode_for(index_mode);
  TRY_ASSIGN(const fs::path folder, create_export_folder(args.parent, args.year, folder_mode));
  std::string index = "\xEF\xBB\xBF";
  index += YEAR_CSV_COLUMNS;
  index += "\r\n";
  uint64_t copied = 0;
  uint64_t missing = 0;
  for (const ExportDocument& document : documents) {
    const store::Job& job = document.job;
    if (!is_file_now(job.current_path)) {
      ++missing;
      continue;
    }
    const std::string label = type_label(document.fields);
    TRY_ASSIGN(const std::string name, copy_document(folder / label, job, folder_mode));
    const store::DocFields& f = document.fields;
    append_csv_row(
        index, {label + "/" + name, f.document_type.value_or(""), date_text(*f.date), f.vendor.value_or(""),
                f.amount.value_or(""), f.currency.value_or(""), f.document_number.value_or(""),
                job.original_name, fs::path(job.current_path).parent_path().string()});
    ++copied;
  }
  // Last, so an index always lists copies that are all there.
  TRY(write_index(folder / fmt::format("{} documents.csv", args.year), index, index_mode));
  (void)platform::reveal_in_file_manager(folder);

  nlohmann::ordered_json result;
  result["folder"] = folder.string();
  result["copied"] = copied;
  result["missing"] = missing;
  return store::dump_compact(result);
}

}  // namespace tarnel::commands
