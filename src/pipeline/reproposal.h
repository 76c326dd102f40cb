// Re-proposal of waiting suggestions: when the user teaches a company name,
// the suggestions in the review queue follow at once. The fields stored with
// each job get the current company names, and a job whose vendor changes gets
// its name and folder rendered again from its own template and folder rule.
// No document is read again and no file is touched.
#pragma once

#include <cstdint>

#include "common/result.h"
#include "store/store.h"

namespace tarnel::pipeline {

// Rewrites the proposal of every job in review whose vendor the company
// names change; returns how many were rewritten. A job is written only while
// it is still in review: one approved, rejected, retried or deleted during
// the walk is passed over. Reading the settings or the queue fails the call
// before any write; a store error of a write ends it (earlier writes stay).
Result<int64_t> repropose_job(store::Store& store);

}  // namespace tarnel::pipeline
