// The notice a job keeps under the word of the action that settled it.
#include "pipeline/job_claim.h"

#include <fmt/format.h>

namespace tarnel::pipeline {

std::string with_notice(std::string_view word, const JobNotice& notice) {
  if (!notice || notice->empty()) return std::string(word);
  return fmt::format("{} {}", word, *notice);
}

}  // namespace tarnel::pipeline
