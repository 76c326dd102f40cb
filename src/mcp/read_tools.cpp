// The read tools. The search takes the newest jobs one by one from the store
// and filters them as they come, until its answer is full; it keeps no
// index, so a search costs one query and one pass over at most 5000 rows
// (and one more, to tell whether older jobs were left out).
#include "mcp/read_tools.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/unicode.h"
#include "mcp/arguments.h"
#include "mcp/records.h"
#include "store/folders.h"
#include "store/job_queries.h"
#include "store/job_stats.h"
#include "store/settings_store.h"

namespace tarnel::mcp {
namespace {

constexpr int kSearchedJobs = 5000;

struct SearchFilter {
  std::vector<std::string> words;
  std::optional<std::string> document_type;  // lower-cased, NFC
  std::optional<std::string> status;
  std::string date_from, date_to;
  int limit = 20;
};

// A text in the form the search compares: as the assistant is shown it (its
// invisible characters as marks, mcp_tool_result), lower case, composed
// (NFC), underscores as blanks. Names and queries both go through here, so a
// name found in an answer finds its file when searched as it was shown, and
// a query sent decomposed finds what it shows.
std::string searched_form(std::string_view text) {
  std::string form = unicode::to_nfc(unicode::to_lower(unicode::confine_invisible_characters(text)));
  std::replace(form.begin(), form.end(), '_', ' ');
  return form;
}

SearchFilter read_search_arguments(const Json& args) {
  SearchFilter f;
  std::string query = searched_form(text_argument(args, "query").value_or(""));
  // Each word once: a query of one word said many times costs one word.
  std::vector<std::string_view> words = unicode::split_white(query);
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  f.words.assign(words.begin(), words.end());
  if (auto type = text_argument(args, "document_type"))
    f.document_type = unicode::to_nfc(unicode::to_lower(*type));
  f.status = text_argument(args, "status");
  f.date_from = text_argument(args, "date_from").value_or("");
  f.date_to = text_argument(args, "date_to").value_or("");
  if (auto limit = count_argument(args, "limit"))
    f.limit = static_cast<int>(std::clamp<uint64_t>(*limit, 1, 100));
  return f;
}

// "date_to" holds at its own precision: 2024-05 admits 2024-05-17 and the
// year-only 2024, as far as the shorter of the two texts goes.
bool date_matches(const std::optional<store::DocDate>& date, const SearchFilter& f) {
  if (f.date_from.empty() && f.date_to.empty()) return true;
  if (!date) return false;
  const std::string d = mcp_date_text(*date);
  if (!f.date_from.empty() && d < f.date_from) return false;
  if (!f.date_to.empty()) {
    const size_t m = std::min(d.size(), f.date_to.size());
    if (d.compare(0, m, f.date_to, 0, m) > 0) return false;
  }
  return true;
}

std::string search_text(const store::Job& job, const store::DocFields& fields) {
  std::string text;
  const auto add = [&](const std::optional<std::string>& value) {
    if (!value) return;
    if (!text.empty()) text.push_back(' ');
    text += *value;
  };
  add(job.current_name);
  add(job.original_name);
  add(job.proposed_name);
  for (const auto* value : {&fields.document_type, &fields.vendor, &fields.description, &fields.address,
                            &fields.buyer, &fields.seller, &fields.client, &fields.mls, &fields.vin,
                            &fields.vehicle, &fields.stock_number, &fields.document_number, &fields.amount})
    add(*value);
  return searched_form(text);
}

bool job_matches(const store::Job& job, const SearchFilter& f) {
  if (job.status == store::JobStatus::Processing || job.status == store::JobStatus::Renaming) return false;
  const store::DocFields fields = mcp_job_fields(job);
  if (f.status && store::job_status_text(job.status) != *f.status) return false;
  if (f.document_type && (!fields.document_type ||
                          unicode::to_nfc(unicode::to_lower(*fields.document_type)) != *f.document_type))
    return false;
  if (!date_matches(fields.date, f)) return false;
  if (f.words.empty()) return true;
  const std::string text = search_text(job, fields);
  return std::all_of(f.words.begin(), f.words.end(),
                     [&](const std::string& word) { return text.find(word) != std::string::npos; });
}

Json list_result(Json files) {
  Json result = Json::object();
  result["count"] = files.size();
  result["files"] = std::move(files);
  return result;
}

}  // namespace

Result<Json> search_files(store::Store& store, const Json& args) {
  const SearchFilter filter = read_search_arguments(args);
  // The newest jobs one by one, each read only until the answer is full: a
  // search that finds its matches early reads a few rows, not 5000. One row
  // past the end tells whether any older job was left unsearched.
  Json files = Json::array();
  int searched = 0;
  bool older_left = false;
  TRY(store::visit_newest_jobs(store, kSearchedJobs + 1, [&](const store::Job& job) {
    if (searched == kSearchedJobs || files.size() == static_cast<size_t>(filter.limit)) {
      older_left = true;
      return false;
    }
    ++searched;
    if (job_matches(job, filter)) files.push_back(mcp_file_record_json(job, false));
    return true;
  }));
  const bool full = files.size() == static_cast<size_t>(filter.limit);
  Json result = list_result(std::move(files));
  result["searchedJobs"] = searched;
  result["olderJobsNotSearched"] = older_left;
  // Said in words as well: an assistant that reads only the count would tell
  // the user a document does not exist when it was never looked at.
  if (older_left) {
    result["note"] =
        full ? fmt::format(
                   "The answer reached its limit of {} files within the newest {} jobs; older jobs "
                   "were not searched.",
                   filter.limit, searched)
             : fmt::format(
                   "Only the newest {} jobs were searched; older jobs were not, so a file not found "
                   "here may still exist.",
                   searched);
  }
  return result;
}

Result<Json> get_file(store::Store& store, int64_t id) {
  TRY_ASSIGN(auto job, mcp_load_job(store, id));
  return mcp_file_record_json(job, true);
}

Result<Json> list_review_queue(store::Store& store, const Json& args) {
  int limit = 25;
  if (auto asked = whole_number_argument(args, "limit"))
    limit = static_cast<int>(std::clamp<int64_t>(*asked, 1, 100));
  const store::JobStatus review[] = {store::JobStatus::Review};
  TRY_ASSIGN(auto jobs, store::query_jobs(store, std::span<const store::JobStatus>(review), limit));
  Json files = Json::array();
  for (const auto& job : jobs) files.push_back(mcp_file_record_json(job, true));
  return list_result(std::move(files));
}

Result<Json> get_summary(store::Store& store) {
  TRY_ASSIGN(auto stats, store::query_job_stats(store));
  TRY_ASSIGN(auto settings, store::load_settings(store));
  TRY_ASSIGN(auto folders, store::list_watched_folders(store));
  Json watched = Json::array();
  for (const auto& folder : folders) {
    Json entry = Json::object();
    entry["active"] = folder.enabled && folder.available;
    entry["path"] = folder.path;
    watched.push_back(std::move(entry));
  }
  Json summary = Json::object();
  summary["failed"] = stats.failed;
  summary["leftUnchanged"] = stats.skipped;
  summary["monitoringPaused"] = settings.monitoring_paused;
  summary["namingProfile"] = settings.naming.profile;
  summary["processed"] = stats.total;
  summary["renamed"] = stats.renamed;
  summary["waitingForReview"] = stats.review;
  summary["watchedFolders"] = std::move(watched);
  return summary;
}

}  // namespace tarnel::mcp
