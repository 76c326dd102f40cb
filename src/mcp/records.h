// The connector's description of one job (one processed file) to the
// assistant, in a short form (what and where the file is) and a full form
// (also how it got its name). Built from the job in memory alone: it touches
// neither the database nor the file and never fails. The job a tool names by
// its id is loaded by mcp_load_job.
#pragma once

#include <optional>
#include <string>

#include "mcp/json_text.h"
#include "store/doc_fields.h"
#include "store/job_queries.h"

namespace tarnel::mcp {

// The document details kept in the job's details ("fields"); all absent when
// there are none or they cannot be read.
store::DocFields mcp_job_fields(const store::Job& job);

// "YYYY", "YYYY-MM" or "YYYY-MM-DD" (each part padded to a minimum width
// only); a day without a month is ignored.
std::string mcp_date_text(const store::DocDate& date);

// The short record, or with `full` the full record.
Json mcp_file_record_json(const store::Job& job, bool full);

// The job of `id`; for an id no job has, NotFound "There is no file with id
// {id}." (the store's own "job {id}" reads as if a job 1 existed).
Result<store::Job> mcp_load_job(store::Store& store, int64_t id);

}  // namespace tarnel::mcp
