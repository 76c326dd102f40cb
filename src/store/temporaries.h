// Where a conversion's temporary files will be, recorded before the first is
// made: its outputs are written as hidden files beside their final names, and
// its write probe as one in the folder it probes, before any job row says
// where they are. A run killed meanwhile leaves them; the start-up removes
// what the records of actors that ended name, and the records with them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "store/store.h"

namespace tarnel::store {

// The temporaries of one tag in one folder (their names are the convert
// module's: output_set.h), and the actor that made them.
struct TemporariesRecord {
  int64_t id = 0;
  std::string folder;
  std::string tag;
};

// Records that this actor is about to make temporaries of `tag` in `folder`;
// returns the record's id. A folder that is not valid UTF-8 is refused with
// an AppError::Db before anything is written.
Result<int64_t> record_temporaries(Store& store, const std::filesystem::path& folder, const std::string& tag);

// The temporaries of the record are gone (placed or removed).
Result<void> forget_temporaries(Store& store, int64_t id);

// The temporaries of the record could not all be removed by the run that
// made them (a stick pulled out with them on it): the record is no longer
// that run's, so the recovery of this run, like that of any later one,
// removes them once they can be reached.
Result<void> leave_temporaries(Store& store, int64_t id);

// The records that actors which are no longer running left, and those
// left to the recovery.
Result<std::vector<TemporariesRecord>> left_temporaries(Store& store);

}  // namespace tarnel::store
