// Analysis time: a typical one- to three-page invoice (target: median at most
// 1 ms) and a 200,000-character text (target: median at most 30 ms, of which
// only the first 400 non-empty lines are analysed), and the same length as
// one single line, and one line full of total labels.
#include <benchmark/benchmark.h>

#include <string>

#include "rules/analyze.h"

namespace {

std::string typical_invoice() {
  std::string text =
      "Acme Widgets Inc.\n123 Main Street\nSpringfield, IL 62704\nTel: (555) 123-4567 www.acme.example\n\n"
      "INVOICE\nInvoice No: INV-2024-0042\nInvoice date: March 5, 2024\nDue date: 2024-04-04\n"
      "Bill to:\nJane Smith\nGlobex Corporation\n45 Oak Avenue\nShelbyville, IL 62565\n\n"
      "Description                Qty   Unit price   Amount\n";
  for (int i = 1; i <= 60; ++i)
    text += "Widget model " + std::to_string(i) + " with fittings and assembly   " +
            std::to_string(i % 7 + 1) + "   12.50   " + std::to_string((i % 7 + 1) * 12) + ".50\n";
  text +=
      "\nSubtotal 1,234.00\nSales tax 8% 98.72\nTotal due: $1,332.72\n\n"
      "Payment terms: net 30 days. Please include the invoice number with your payment.\n"
      "Thank you for your business. Questions? Write to billing@acme.example.\n";
  return text;
}

std::string long_text() {
  std::string text = "Quarterly report\n";
  int i = 0;
  while (text.size() < 200'000)
    text += "Paragraph " + std::to_string(++i) +
            ": the committee reviewed the figures of 12.03.2024 and noted a total of 1,234.56 EUR for the "
            "period, "
            "with further remarks on the budget, the staff and the plans for next year.\n";
  return text;
}

void BM_AnalyzeTypicalInvoice(benchmark::State& state) {
  const std::string text = typical_invoice();
  tarnel::rules::analyze_document(text, {});  // build the shared tables first
  for (auto _ : state) benchmark::DoNotOptimize(tarnel::rules::analyze_document(text, {}));
  state.SetLabel(std::to_string(text.size()) + " chars");
}
BENCHMARK(BM_AnalyzeTypicalInvoice)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_Analyze200kText(benchmark::State& state) {
  const std::string text = long_text();
  tarnel::rules::analyze_document(text, {});
  for (auto _ : state) benchmark::DoNotOptimize(tarnel::rules::analyze_document(text, {}));
  state.SetLabel(std::to_string(text.size()) + " chars");
}
BENCHMARK(BM_Analyze200kText)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The worst case for the line limit: 200,000 characters without a line break,
// so the one line is the whole text.
void BM_Analyze200kOneLine(benchmark::State& state) {
  std::string text;
  while (text.size() < 200'000) text += "lorem ipsum dolor sit amet, consectetur 12.50 on 12.03.2024 ";
  tarnel::rules::analyze_document(text, {});
  for (auto _ : state) benchmark::DoNotOptimize(tarnel::rules::analyze_document(text, {}));
  state.SetLabel(std::to_string(text.size()) + " chars");
}
BENCHMARK(BM_Analyze200kOneLine)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One line of labels under an invoice heading, as a CSV with CR-only line
// ends reads: every "Total" asks for the amount after it. Must take no
// longer than the same length in normal lines.
void BM_Analyze200kLineOfLabels(benchmark::State& state) {
  std::string text = "INVOICE\n";
  for (int i = 0; text.size() < 200'000; ++i)
    text += "2024-03-" + std::to_string(i % 28 + 1) + ",Coffee,Total,12.50,";
  tarnel::rules::analyze_document(text, {});
  for (auto _ : state) benchmark::DoNotOptimize(tarnel::rules::analyze_document(text, {}));
  state.SetLabel(std::to_string(text.size()) + " chars");
}
BENCHMARK(BM_Analyze200kLineOfLabels)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
