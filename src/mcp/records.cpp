// File records. Every member of a form is always written, a missing value as
// null, so the assistant can rely on the shape of every record.
#include "mcp/records.h"

#include <cmath>

#include <fmt/format.h>

namespace tarnel::mcp {
namespace {

Json text_or_null(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A member of the job's details copied as stored, or an empty array.
Json details_member(const store::Job& job, const char* key) {
  if (job.details && job.details->is_object()) {
    auto it = job.details->find(key);
    if (it != job.details->end()) return *it;
  }
  return Json::array();
}

// The confidence to whole percent, as the page shows it: a stored float
// widened to double (0.8999999761581421) reads as the 0.9 it was set to.
double shown_confidence(double confidence) {
  return std::round(confidence * 100.0) / 100.0;
}

}  // namespace

Result<store::Job> mcp_load_job(store::Store& store, int64_t id) {
  auto job = store::load_job(store, id);
  if (!job && job.error().kind() == AppError::Kind::NotFound)
    return AppError::not_found(fmt::format("There is no file with id {}.", id));
  return job;
}

store::DocFields mcp_job_fields(const store::Job& job) {
  if (!job.details || !job.details->is_object()) return {};
  auto it = job.details->find("fields");
  if (it == job.details->end()) return {};
  auto fields = store::doc_fields_from_value(*it);
  return fields ? store::usable_doc_fields(std::move(fields).value()) : store::DocFields{};
}

std::string mcp_date_text(const store::DocDate& date) {
  if (!date.month) return fmt::format("{:04}", date.year);
  if (!date.day) return fmt::format("{:04}-{:02}", date.year, *date.month);
  return fmt::format("{:04}-{:02}-{:02}", date.year, *date.month, *date.day);
}

Json mcp_file_record_json(const store::Job& job, bool full) {
  const store::DocFields fields = mcp_job_fields(job);
  Json record = Json::object();
  record["address"] = text_or_null(fields.address);
  record["amount"] = text_or_null(fields.amount);
  record["client"] = text_or_null(fields.client);
  record["currency"] = text_or_null(fields.currency);
  record["date"] = fields.date ? Json(mcp_date_text(*fields.date)) : Json(nullptr);
  record["documentType"] = text_or_null(fields.document_type);
  record["id"] = job.id;
  record["name"] = job.current_name;
  record["organization"] = text_or_null(fields.vendor);
  record["path"] = job.current_path;
  record["status"] = std::string(store::job_status_text(job.status));
  record["updatedAt"] = job.updated_at;
  if (!full) return record;

  record["concerns"] = details_member(job, "concerns");
  record["confidence"] = job.confidence && std::isfinite(*job.confidence)
                             ? Json(shown_confidence(*job.confidence))
                             : Json(nullptr);
  record["fields"] = store::serialize_doc_fields(fields);
  record["originalName"] = job.original_name;
  record["originalPath"] = job.original_path;
  record["reason"] = text_or_null(job.reason);
  record["reasons"] = details_member(job, "reasons");
  record["suggestedFolder"] = text_or_null(job.proposed_dir);
  record["suggestedName"] = text_or_null(job.proposed_name);
  return record;
}

}  // namespace tarnel::mcp
