// The settings record is read from its JSON text at every use (once per file
// processed, per tray refresh, per command), so reading and writing it must
// stay cheap: a few microseconds for a record with a trade profile's rules.
#include <benchmark/benchmark.h>

#include "store/settings.h"

namespace {

std::string full_record_text() {
  tarnel::store::Settings s;
  s.naming = tarnel::store::builtin_profiles()[3].rules;
  for (int i = 0; i < 20; ++i) {
    s.company_names.push_back(
        {"Company Number " + std::to_string(i) + " Incorporated", "C" + std::to_string(i)});
    s.trusted_senders.push_back({"Sender " + std::to_string(i), "Invoice"});
  }
  std::string text;
  (void)tarnel::store::serialize_settings(s, text);
  return text;
}

void BM_DeserializeSettings(benchmark::State& state) {
  const std::string text = full_record_text();
  for (auto _ : state) {
    auto s = tarnel::store::deserialize_settings(text);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DeserializeSettings);

void BM_SerializeSettings(benchmark::State& state) {
  auto s = tarnel::store::deserialize_settings(full_record_text());
  for (auto _ : state) {
    std::string out;
    out.reserve(128);
    (void)tarnel::store::serialize_settings(*s, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SerializeSettings);

}  // namespace

BENCHMARK_MAIN();
