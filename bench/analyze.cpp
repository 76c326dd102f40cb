// Analysis time: a typical one- to three-page invoice (target: median at most
// 1 ms) and a 200,000-character text (target: median at most 30 ms, of which
// only the first 400 non-empty lines are analysed), an invoice of 400 dated
// and priced rows, and the same length as one single line, and one line
// full of total labels.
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

// The typical invoice's shape in each of the ten languages: heading, number,
// date, recipient, 60 item rows and the total.
struct InvoiceWords {
  const char* language;
  const char* head;  // issuer lines and the heading
  const char* row;   // an item row's description
  const char* tail;  // the total line and the closing words
};
constexpr InvoiceWords kInvoices[] = {
    {"en",
     "Acme Widgets Inc.\n123 Main Street\nSpringfield, IL 62704\n\nINVOICE\nInvoice No: INV-2024-0042\n"
     "Invoice date: March 5, 2024\nBill to:\nJane Smith\n",
     "Widget model", "Total due: $1,332.72\nThank you for your business.\n"},
    {"fr",
     "Exemple SARL\n2 rue de la Paix\n75002 Paris\n\nFACTURE\nFacture n° F-2024-042\n"
     "Date de facture : 05/03/2024\nFacturé à :\nJean Dupont\n",
     "Article modèle", "Total TTC : 1 332,72 €\nMerci de votre confiance.\n"},
    {"es",
     "Ejemplo S.L.\nCalle Mayor 3\n28013 Madrid\n\nFACTURA\nNúmero de factura: F-2024-042\n"
     "Fecha de factura: 05/03/2024\nFacturar a:\nAna García\n",
     "Artículo modelo", "Total a pagar: 1.332,72 €\nGracias por su compra.\n"},
    {"de",
     "Beispiel GmbH\nHauptstraße 4\n10115 Berlin\n\nRECHNUNG\nRechnungsnummer: R-2024-042\n"
     "Rechnungsdatum: 05.03.2024\nRechnungsempfänger:\nMax Muster\n",
     "Artikel Modell", "Gesamtbetrag: 1.332,72 €\nVielen Dank für Ihren Auftrag.\n"},
    {"pt",
     "Exemplo Lda\nRua Augusta 5\n1100-048 Lisboa\n\nFATURA\nFatura n.º FT-2024-042\n"
     "Data da fatura: 05/03/2024\nCliente:\nJoão Silva\n",
     "Artigo modelo", "Valor total: 1.332,72 €\nObrigado pela preferência.\n"},
    {"it",
     "Esempio S.r.l.\nVia Roma 6\n00184 Roma\n\nFATTURA\nNumero fattura: FT-2024-042\n"
     "Data fattura: 05/03/2024\nCliente:\nMario Rossi\n",
     "Articolo modello", "Totale da pagare: 1.332,72 €\nGrazie per la fiducia.\n"},
    {"zh_sim",
     "示例有限公司\n北京市朝阳区建国路 88 "
     "号\n\n电子发票\n发票号码：2024042\n开票日期：2024年3月5日\n购买方：张三\n",
     "商品型号", "价税合计：¥1,332.72\n感谢您的惠顾。\n"},
    {"zh_tra",
     "範例有限公司\n台北市信義區松仁路 100 "
     "號\n\n統一發票\n發票號碼：AB-2024042\n開立日期：2024年3月5日\n買受人：王小明\n",
     "商品型號", "總金額：NT$1,332.72\n感謝您的惠顧。\n"},
    {"ja",
     "サンプル株式会社\n東京都千代田区丸の内 "
     "1-1\n\n請求書\n請求書番号：2024-042\n請求日：2024年3月5日\n山田太郎 様\n",
     "商品モデル", "ご請求金額：¥133,272\nありがとうございました。\n"},
    {"ko",
     "예시 주식회사\n서울특별시 중구 세종대로 110\n\n청구서\n청구서 번호: 2024-042\n청구일: 2024년 3월 "
     "5일\n고객: 홍길동\n",
     "상품 모델", "청구금액: ₩1,332,720\n감사합니다.\n"},
};

std::string invoice_in(const InvoiceWords& w) {
  std::string text = w.head;
  for (int i = 1; i <= 60; ++i)
    text += std::string(w.row) + " " + std::to_string(i) + "   " + std::to_string(i % 7 + 1) + "   12.50   " +
            std::to_string((i % 7 + 1) * 12) + ".50\n";
  return text + w.tail;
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

// The same invoice in each of the ten languages (target: median at most 1 ms
// each).
void BM_AnalyzeInvoiceByLanguage(benchmark::State& state) {
  const InvoiceWords& words = kInvoices[state.range(0)];
  const std::string text = invoice_in(words);
  tarnel::rules::analyze_document(text, {});
  for (auto _ : state) benchmark::DoNotOptimize(tarnel::rules::analyze_document(text, {}));
  state.SetLabel(std::string(words.language) + ", " + std::to_string(text.size()) + " bytes");
}
BENCHMARK(BM_AnalyzeInvoiceByLanguage)
    ->DenseRange(0, 9)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_Analyze200kText(benchmark::State& state) {
  const std::string text = long_text();
  tarnel::rules::analyze_document(text, {});
  for (auto _ : state) benchmark::DoNotOptimize(tarnel::rules::analyze_document(text, {}));
  state.SetLabel(std::to_string(text.size()) + " chars");
}
BENCHMARK(BM_Analyze200kText)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// An invoice as long as the line limit, every row dated and priced with a
// total label: each row's figures are checked against the dates written in
// it, and the amount steps read every row.
void BM_AnalyzeLongDatedInvoice(benchmark::State& state) {
  std::string text = "Acme Widgets Inc.\nINVOICE\nInvoice No: INV-2024-0042\nInvoice date: 05/03/2024\n";
  for (int i = 0; i < 400; ++i)
    text += "Delivery of " + std::to_string(i % 28 + 1) + ".03.2024 and 2024-03-" +
            std::to_string(i % 28 + 1) + ", line total 1" + std::to_string(i % 90 + 10) + ".50 EUR, paid 0" +
            std::to_string(i % 9 + 1) + "/03/2024\n";
  tarnel::rules::analyze_document(text, {});
  for (auto _ : state) benchmark::DoNotOptimize(tarnel::rules::analyze_document(text, {}));
  state.SetLabel(std::to_string(text.size()) + " chars");
}
BENCHMARK(BM_AnalyzeLongDatedInvoice)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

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
