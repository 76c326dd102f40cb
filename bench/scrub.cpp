// Report scrubbing runs over every line of a problem or crash report before
// the user sees it: a two-line message full of slash-words ("ab/cd", 600 of
// them a line), or a line of 600 slash-words each followed by capitalised
// words that could start a folder's name ("ab/Cd Ef Gh Ij Kl"), is
// scrubbed, not dropped, in well under a millisecond (target: median at most
// 1 ms), as an ordinary log line is in microseconds.
#include <benchmark/benchmark.h>

#include <string>

#include "app/report/report_scrub.h"

namespace {

void BM_ScrubSlashWords(benchmark::State& state) {
  std::string line;
  for (int i = 0; i < 600; ++i) line += "ab/cd ";
  const std::string text = line + "\n" + line;
  for (auto _ : state) {
    std::string scrubbed = tarnel::app::scrub_report_text(text);
    if (scrubbed == "[removed]") state.SkipWithError("the text was dropped");
    benchmark::DoNotOptimize(scrubbed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScrubSlashWords)->Unit(benchmark::kMicrosecond);

// Each slash-word is followed by words a folder's name could be made of, but
// no slash closes them: every start is tried and given up.
void BM_ScrubSlashWordsAndNames(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += "ab/Cd Ef Gh Ij Kl ";
  for (auto _ : state) {
    std::string scrubbed = tarnel::app::scrub_report_text(text);
    if (scrubbed != text) state.SkipWithError("the line was changed");
    benchmark::DoNotOptimize(scrubbed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScrubSlashWordsAndNames)->Unit(benchmark::kMicrosecond);

void BM_ScrubLogLine(benchmark::State& state) {
  const std::string text =
      "2026-01-01 12:30:05 [info] renamed /home/ann/Clients/Mary Jones/scan 0042.pdf to "
      "2024-03-05_Invoice_Acme.pdf (job 4812, 768 KiB, 1.25 s), mail ann@example.org";
  for (auto _ : state) {
    std::string scrubbed = tarnel::app::scrub_report_text(text);
    benchmark::DoNotOptimize(scrubbed);
  }
}
BENCHMARK(BM_ScrubLogLine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
