// The job counters the page's status, the tray, the review notification and
// the assistant connector's summary show, and the format of the newest
// automatic conversion, read fresh by one statement on every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "store/store.h"

namespace tarnel::store {

struct JobStats {
  int64_t total = 0;  // every status but processing and renaming, unknown texts included
  // renamed, less the conversions on request (their details say
  // "method":"convert"): those renamed nothing
  int64_t renamed = 0;
  int64_t review = 0;   // review
  int64_t skipped = 0;  // skipped, rejected and undone
  int64_t failed = 0;   // exactly "failed"
  // The convert_format of the highest-id job that is renamed, converted and
  // was processed by the rules (its details say "method":"rules").
  std::optional<std::string> last_auto_convert;
  bool operator==(const JobStats&) const = default;
};

// One statement under the store lock; any failure is AppError::Db.
Result<JobStats> query_job_stats(Store& store);

}  // namespace tarnel::store
