// Whole documents through analyze_document: kind, fields, language,
// confidence and reasons together.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "rules/analyze.h"
#include "rules/dates.h"

namespace tarnel::rules {
namespace {

using store::DocDate;
using store::DocFields;

// One row of the whole-document table: a text and all that analyze_document must return for it.
// The test compares reasons and concerns as whole vectors, so wording, order and count matter, and
// compares fields as one struct, so a field the row leaves unset must also be unset in the result.
// A change to any rule that touches one of these texts shows up here even if the other parts of
// the result stay the same.
struct DocCase {
  const char* name;
  const char* text;
  // Expected language tag. Chinese carries its script, as in "zh-Hans", while the other rows use a
  // bare code.
  const char* language;
  // Expected confidence after rounding to two decimals, compared with EXPECT_FLOAT_EQ so that the
  // last bits of a float sum do not matter.
  float confidence;
  // One sentence for each finding, in the order the analysis reports them: kind first, then for an
  // invoice the date, the organization, the parties, the amount and the document number. Swapping
  // two steps breaks the rows even if the values stay right.
  std::vector<std::string> reasons;
  std::vector<std::string> concerns;
  DocFields fields;
};

// Builds the expected fields inside a table row. It starts from a default DocFields and lets the
// callback set what the row expects, so anything not mentioned stays at its default and is thereby
// asserted to be absent.
DocFields fields(std::function<void(DocFields&)> fill) {
  DocFields f;
  fill(f);
  return f;
}

TEST(AnalyzeDocument, WholeDocuments) {
  // Each row puts distractors beside the right answer: due dates next to issue dates, subtotals
  // next to totals, a second number next to the document's own. When adding a row, work out every
  // field, since one that is forgotten counts as expected to be empty.
  const DocCase cases[] = {
      {"English invoice",
       "Acme Widgets Inc.\n123 Main Street\nSpringfield, IL 62704\nTel: 555-1234\n\nINVOICE\n"
       "Invoice No: INV-2024-0042/\nInvoice date: 2024-03-05\nDue date: 2024-04-04\nBill to:\nJane Smith\n"
       "45 Oak Avenue\n\nWidgets x 3   100.00\nSubtotal 100.00\nTax 15.00\nTotal due: $115.00\n"
       "Thank you for your business, USD only\n",
       "en",
       1.0f,
       {"Looks like an invoice (named in the heading)", "Date 2024-03-05 from “Invoice Date”",
        "Organization “Acme Widgets” from the company name", "Amount 115.00 USD from “Total Due”",
        "Document number INV-2024-0042 from “Invoice #”"},
       {},
       fields([](DocFields& f) {
         // For an English title the displayed type and the key are the same word. The rows in
         // other languages set them apart.
         f.document_type = f.type_key = "Invoice";
         // The invoice date wins over the due date 2024-04-04, which stands one line below it.
         f.date = DocDate{2024, 3, 5};
         // The legal form is cut from a vendor found by its company name: "Acme Widgets Inc."
         // becomes "Acme Widgets". The reason line quotes the shortened name too.
         f.vendor = "Acme Widgets";
         // The text has "INV-2024-0042/", so the trailing slash must be dropped. The reason calls
         // the label “Invoice #” although the text says "Invoice No", because labels are reported
         // in one common form.
         f.document_number = "INV-2024-0042";
         // Total due is taken, not the subtotal of 100.00 or the tax of 15.00. Amounts are kept as
         // text with a point before the decimals and no grouping or currency sign.
         f.amount = "115.00";
         f.currency = "USD";
       })},
      {"French invoice",
       "FACTURE\nSociété Dupont SARL\nTél. 01 23 45 67 89\nFacture n° F-2024-118\nDate de facture : "
       "05/03/2024\n"
       "Date d'échéance : 04/04/2024\nClient : Martin Durand\nTotal HT 100,00 €\nTotal TTC 120,00 €\n"
       "Merci de votre confiance.\n",
       "fr",
       1.0f,
       {"Looks like a facture (named in the heading)", "Date 2024-03-05 from “Date De Facture”",
        "Organization “Société Dupont” from the company name", "Client “Martin Durand” from “Client”",
        "Amount 120.00 EUR from “Total Ttc”"},
       {},
       fields([](DocFields& f) {
         // document_type keeps the document's own word, while type_key holds the English kind, so
         // a facture and a Rechnung can be handled as the same type.
         f.document_type = "Facture";
         f.type_key = "Invoice";
         // "05/03/2024" is 5 March here, not May 3: both numbers could be a month, and in this
         // French document the day comes first.
         f.date = DocDate{2024, 3, 5};
         f.vendor = "Société Dupont";
         // The total with tax (TTC, 120,00) is chosen over the one before tax (HT, 100,00), and
         // the decimal comma becomes a point.
         f.amount = "120.00";
         f.currency = "EUR";
         f.client = "Martin Durand";
       })},
      {"German invoice",
       "Rechnung\nMüller GmbH · Hauptstr. 5 · 10115 Berlin\nRechnungsnummer: 2024-0815\nRechnungsdatum: "
       "12.03.2024\n"
       "Kunde: Hans Meier\nGesamtbetrag: 1.190,00 EUR\nZahlbar bis 26.03.2024 ohne Abzug.\n",
       "de",
       1.0f,
       {"Looks like a rechnung (named in the heading)", "Date 2024-03-12 from “Rechnungsdatum”",
        "Organization “Müller GmbH” from the sender line above the address",
        "Client “Hans Meier” from “Kunde”", "Amount 1190.00 EUR from “Gesamtbetrag”"},
       {},
       fields([](DocFields& f) {
         f.document_type = "Rechnung";
         f.type_key = "Invoice";
         f.date = DocDate{2024, 3, 12};
         // GmbH stays in this name, unlike SARL in the French row: this vendor comes from the
         // sender line above the address, not from the company-name step. Of that line, the part
         // before the first "·" is used.
         f.vendor = "Müller GmbH";
         // "1.190,00" has a point for grouping and a comma for decimals, so it becomes "1190.00".
         // Reading the point as the decimal sign would give about one euro.
         f.amount = "1190.00";
         f.currency = "EUR";
         f.client = "Hans Meier";
       })},
      {"Japanese invoice",
       "請求書\n株式会社サンプル商事\n請求日 2024年3月5日\nお支払期限 2024年4月30日\n山田太郎様\nご請求金額 "
       "¥33,000\n"
       "合計 ¥33,000\nいつもご利用いただきありがとうございます。今後ともよろしくお願いいたします。\n",
       "ja",
       0.95f,
       {"Looks like “請求書” (named in the heading)", "Date 2024-03-05 from “請求日”",
        "Organization “株式会社サンプル商事” from the company name", "Amount 33000 JPY from “ご請求金額”"},
       {},
       fields([](DocFields& f) {
         // A Japanese title is kept as printed, and the reason puts it in quotes instead of after
         // an English article.
         f.document_type = "請求書";
         f.type_key = "Invoice";
         f.date = DocDate{2024, 3, 5};
         // Here the company form 株式会社 stands in front of the name and is kept, whereas a trailing
         // "Inc." or "SARL" is cut in the rows above.
         f.vendor = "株式会社サンプル商事";
         // "¥33,000" has a grouping comma and no decimals, so the result is "33000" with no ".00"
         // added.
         f.amount = "33000";
         // The sign ¥ stands for two currencies. In this Japanese text it means JPY; the Chinese
         // invoice below has the same sign and expects CNY.
         f.currency = "JPY";
       })},
      {"English receipt",
       "Coffee Corner\nReceipt\nReceipt # 88121\n2 Latte 9.00\nMuffin 3.50\nTotal: 12.50\nPaid by Visa\n"
       "Thank you and see you soon, have a great day!\n05/14/2024 08:31\n",
       "en",
       0.75f,
       {"Looks like a receipt (named in the heading)", "Date 2024-05-14 is the only date in the document",
        "Organization “Coffee Corner” from the letterhead (first line)", "Amount 12.50 from “Total”",
        "Document number 88121 from “Receipt #”"},
       {},
       fields([](DocFields& f) {
         f.document_type = f.type_key = "Receipt";
         // "05/14/2024" can be read one way, since 14 is no month. It has no label and is accepted
         // because it is the only date in the text, which the reason says.
         f.date = DocDate{2024, 5, 14};
         f.vendor = "Coffee Corner";
         f.document_number = "88121";
         // The currency stays unset: the text has "12.50" with no sign or code, and none is
         // assumed from the language.
         f.amount = "12.50";
       })},
      {"Spanish receipt",
       "Recibo\nCafetería Sol S.L.\nFecha: 14/05/2024\n2 cafés 3,00\nTotal a pagar: 3,00 €\n"
       "Gracias por su visita, vuelva pronto.\n",
       "es",
       0.8f,
       {"Looks like a recibo (named in the heading)", "Date 2024-05-14 from “Fecha”",
        "Organization “Cafetería Sol” from the company name", "Amount 3.00 EUR from “Total A Pagar”"},
       {"Very little text to work with."},
       fields([](DocFields& f) {
         // The text is short enough to raise the concern about very little text, yet type, date,
         // vendor and amount are still found. That concern lowers the confidence and does not stop
         // the analysis.
         f.document_type = "Recibo";
         f.type_key = "Receipt";
         f.date = DocDate{2024, 5, 14};
         f.vendor = "Cafetería Sol";
         f.amount = "3.00";
         f.currency = "EUR";
       })},
      {"card statement",
       "Northern Trust Bank\nVisa Platinum Credit Card Statement\nCard ending in 4821\n"
       "Statement period 01/01/2024 - 01/31/2024\nPrevious balance 120.00\nNew balance 340.25\n"
       "Minimum payment 25.00\nPayment due date 02/25/2024\n",
       "en",
       0.8f,
       {"Looks like a statement (named in the heading)", "Account ending 4821",
        "Date 2024-01 from “Statement Period”", "Organization “Northern Trust Bank” from the bank name"},
       {},
       fields([](DocFields& f) {
         f.document_type = f.type_key = "Statement";
         // For a card statement the description is the card brand, taken from "Visa Platinum
         // Credit Card Statement".
         f.description = "Visa";
         f.account = "4821";
         // A statement is dated by its period. 01/01/2024 to 01/31/2024 gives January 2024 with no
         // day, and the payment due date 02/25/2024 is not used.
         f.date = DocDate{2024, 1, std::nullopt};
         // Neither balance nor the minimum payment is expected as an amount: the row sets none, so
         // the struct comparison fails if one appears.
         f.vendor = "Northern Trust Bank";
       })},
      {"bank statement",
       "First National Bank\nChequing Account Statement\nAccount number: ****5678\n"
       "Statement period: March 1, 2024 to March 31, 2024\nOpening balance 1,000.00\nClosing balance "
       "1,250.00\n",
       "en",
       0.8f,
       {"Looks like a statement (named in the heading)", "Account ending 5678",
        "Date 2024-03 from “Statement Period”", "Organization “First National Bank” from the bank name"},
       {},
       fields([](DocFields& f) {
         f.document_type = f.type_key = "Statement";
         // For a bank account the description is the account word in the title, here "Chequing",
         // in the place where a card statement has its brand.
         f.description = "Chequing";
         // The mask is dropped: "****5678" gives the same kind of value as "ending in 4821" in the
         // row above.
         f.account = "5678";
         // The period is written out in words here and is cut to its month just as the numeric one
         // is.
         f.date = DocDate{2024, 3, std::nullopt};
         f.vendor = "First National Bank";
       })},
      {"pay stub",
       "Acme Widgets Ltd.\nEarnings Statement\nEmployer: Acme Widgets\nEmployee: Jane Smith\nPay date: "
       "2024-03-15\n"
       "Period ending 2024-03-10\nGross pay 4,000.00\nNet pay 3,100.00\n",
       "en",
       0.8f,
       {"Looks like a pay stub (named in the heading)", "Date 2024-03-15 from “Pay Date”",
        "Organization “Acme Widgets” from “Employer”"},
       {},
       fields([](DocFields& f) {
         f.document_type = f.type_key = "Pay Stub";
         // The pay date is preferred to the end of the pay period, 2024-03-10. Gross and net pay
         // are not reported as an amount.
         f.date = DocDate{2024, 3, 15};
         f.vendor = "Acme Widgets";
       })},
      {"German pay stub",
       "Gehaltsabrechnung März 2024\nArbeitgeber: Beispiel AG\nAuszahlungsdatum: 28.03.2024\nBrutto "
       "4.000,00\n"
       "Netto 2.650,00 EUR\nSteuerklasse I, Lohnsteuer und Sozialversicherung wurden abgezogen.\n",
       "de",
       0.8f,
       {"Looks like a gehaltsabrechnung (named in the heading)", "Date 2024-03-28 from “Auszahlungsdatum”",
        "Organization “Beispiel AG” from “Arbeitgeber”"},
       {},
       fields([](DocFields& f) {
         f.document_type = "Gehaltsabrechnung";
         f.type_key = "Pay Stub";
         // The labeled payment date, 28.03.2024, is more exact than "März 2024" in the title and
         // replaces it.
         f.date = DocDate{2024, 3, 28};
         // A name that follows a label keeps its legal form, so AG stays.
         f.vendor = "Beispiel AG";
       })},
      {"lease agreement",
       "Residential Lease Agreement\n"
       "This agreement is made between Jane Doe (the \"Landlord\") and John Roe (the \"Tenant\").\n"
       "Property address: 12 Maple Avenue, Unit 4\nEffective date: 2024-04-01\nMonthly rent 1,500.00\n",
       "en",
       0.85f,
       {"Looks like an agreement (named in the heading)", "Date 2024-04-01 from “Effective Date”",
        "Property address “12 Maple Ave Unit 4” from “Property Address”",
        "Seller “Jane Doe” from the parties named in the contract",
        "Client “John Roe” from the parties named in the contract"},
       {},
       fields([](DocFields& f) {
         f.document_type = f.type_key = "Agreement";
         // The description is what the title says besides the type: "Residential Lease Agreement"
         // without "Agreement".
         f.description = "Residential Lease";
         f.date = DocDate{2024, 4, 1};
         // The address is normalized: "12 Maple Avenue, Unit 4" loses its comma, and "Avenue" is
         // shortened to "Ave".
         f.address = "12 Maple Ave Unit 4";
         // A lease has no seller or client by name. The landlord goes into seller and the tenant
         // into client, both read from the sentence that names the parties. The monthly rent is
         // not taken as an amount.
         f.seller = "Jane Doe";
         f.client = "John Roe";
       })},
      {"Chinese invoice",
       "发票\n销售方：上海示例科技有限公司\n开票日期：2024年3月5日\n价税合计 "
       "¥1,130.00\n购买方：北京某某公司\n"
       "感谢您的惠顾，欢迎再次光临本店，祝您生活愉快，万事如意。\n",
       "zh-Hans",
       1.0f,
       {"Looks like “发票” (named in the heading)", "Date 2024-03-05 from “开票日期”",
        "Organization “上海示例科技有限公司” from “销售方”", "Buyer “北京某某公司” from “购买方”",
        "Amount 1130.00 CNY from “价税合计”"},
       {},
       fields([](DocFields& f) {
         f.document_type = "发票";
         f.type_key = "Invoice";
         f.date = DocDate{2024, 3, 5};
         f.vendor = "上海示例科技有限公司";
         f.amount = "1130.00";
         f.currency = "CNY";
         // The buyer label fills both buyer and client, but the reasons list it once, as the
         // buyer.
         f.buyer = f.client = "北京某某公司";
       })},
      {"estimate",
       "Estimate No. 42\nBob the Builder Renovations\nEstimate date: 2024-06-01\nValid until 2024-07-01\n"
       "Kitchen cabinets installed 2,400.00\nTotal 2,400.00\nQuote # Q-1001\n"
       "Thank you for considering our services for your home.\n",
       "en",
       0.9f,
       {"Looks like a quote (named in the heading)", "Date 2024-06-01 from “Estimate Date”",
        "Organization “Bob the Builder Renovations” from the letterhead (first line)",
        "Amount 2400.00 from “Total”", "Document number 42 from “Estimate #”"},
       {},
       fields([](DocFields& f) {
         // The reason says "quote" while the fields say "Estimate": the sentence names the general
         // kind and the fields keep the document's own word.
         f.document_type = f.type_key = "Estimate";
         f.date = DocDate{2024, 6, 1};
         // The first line is the title "Estimate No. 42", so the letterhead is found on the second
         // line. The reason still says "first line".
         f.vendor = "Bob the Builder Renovations";
         f.amount = "2400.00";
         // The number beside the document's own title wins over "Quote # Q-1001" further down.
         f.document_number = "42";
       })},
      {"tax document",
       "Canada Revenue Agency\nNotice of Assessment\nTax year 2023\nDate issued: 2024-05-02\nTotal refund "
       "512.00\n"
       "This notice explains the result of your assessment.\n",
       "en",
       0.7f,
       {"Looks like a tax document (named in the heading)", "Tax year 2023",
        "Organization “Canada Revenue Agency” from the letterhead (first line)"},
       {},
       fields([](DocFields& f) {
         f.document_type = f.type_key = "Tax Document";
         // A tax document is dated by its tax year, so the result is 2023 alone, with neither
         // month nor day, and not the issue date 2024-05-02. The refund is not reported as an
         // amount.
         f.date = DocDate{2023, std::nullopt, std::nullopt};
         f.vendor = "Canada Revenue Agency";
       })},
  };
  for (const DocCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty second argument means no custom types, so these rows depend on the built-in kinds
    // alone.
    DocAnalysis a = analyze_document(c.text, {});
    EXPECT_EQ(a.language, c.language);
    EXPECT_EQ(a.reasons, c.reasons);
    EXPECT_EQ(a.concerns, c.concerns);
    EXPECT_EQ(a.fields, c.fields);
    EXPECT_FLOAT_EQ(a.confidence, c.confidence);
  }
}

TEST(AnalyzeDocument, ReadableTextThresholds) {
  // An empty text, one of white space, and one of digits and punctuation must all end the same
  // way: one concern, no reasons, no language, default fields and a confidence of exactly zero.
  // The third has plenty of characters but not a single letter.
  for (const char* empty : {"", "  \n\t\n", "12345 67890 !!! ---"}) {
    DocAnalysis a = analyze_document(empty, {});
    EXPECT_EQ(a.concerns,
              std::vector<std::string>{
                  "No readable text was found. The file may be a scan; OCR is not available yet."});
    EXPECT_TRUE(a.reasons.empty());
    EXPECT_EQ(a.language, "");
    EXPECT_EQ(a.fields, DocFields{});
    EXPECT_EQ(a.confidence, 0.0f);
  }
  // Letters only count; nine letters and a space per ten characters.
  auto count = [](size_t n) {
    // Builds a text with exactly n letters, with spaces that must not count. For 29 it makes three
    // groups of nine and then "qq"; for 30 the rest is "qqq". The letter q spells no word or
    // label, so nothing but the length can affect the result.
    std::string s;
    while (n >= 9) {
      s += "qqqqqqqqq ";
      n -= 9;
    }
    return s + std::string(n, 'q');
  };
  // 29 letters are one too few, so no language is reported. The next checks show 30 to be the
  // first count that is analyzed, with a concern, and 80 to be enough for no concern.
  EXPECT_EQ(analyze_document(count(29), {}).language, "");
  DocAnalysis thirty = analyze_document(count(30), {});
  EXPECT_EQ(thirty.concerns, std::vector<std::string>{"Very little text to work with."});
  // A text without a single known word still gets "en", which is therefore the result when nothing
  // points to another language.
  EXPECT_EQ(thirty.language, "en");
  EXPECT_TRUE(analyze_document(count(80), {}).concerns.empty());
  // Very little text starts at -0.1: -0.1 + 0.35 (heading) + 0.1 (the second
  // line taken as a weak letterhead).
  DocAnalysis small = analyze_document("Invoice\n" + count(30), {});
  EXPECT_EQ(small.concerns, std::vector<std::string>{"Very little text to work with."});
  EXPECT_FLOAT_EQ(small.confidence, 0.35f);
}

// The same document in English, Japanese, Chinese and Korean lands on the
// same side of each floor of readable text, although it takes two to three
// times fewer characters in the three CJK languages.
TEST(AnalyzeDocument, ReadableTextThresholdsInEveryScript) {
  // The three outcomes the two floors can give: not analyzed, analyzed with a concern, and
  // analyzed without one.
  enum Side { NoText, LittleText, Enough };
  struct Document {
    const char* name;
    Side side;
    std::vector<std::pair<const char*, const char*>> texts;  // language, text
  };
  // The floors must weigh a CJK character more than a Latin letter. The first English text has 29
  // letters and the Simplified Chinese one 9 characters, and both must count as no text. The
  // Simplified Chinese invoice has 49 characters and must be enough, although a Latin text of 42
  // letters, used in the next test, is still too little. Changing a floor or the weight of one
  // script can therefore break a single language.
  const Document documents[] = {
      {"the top of a receipt",
       NoText,
       {{"en", "RECEIPT\nHome Center Yama\nTotal 2,242 JPY\n"},
        {"ja", "領収書\nホームセンター山\n合計 2,242円\n"},
        {"zh-Hans", "收据\n家居中心山\n合计 ¥2,242\n"},
        {"zh-Hant", "收據\n家居中心山\n合計 ¥2,242\n"},
        {"ko", "영수증\n홈센터 야마\n합계 2,242원\n"}}},
      {"a short receipt",
       LittleText,
       {{"en",
         "RECEIPT\nHome Center Yama\nOctober 5, 2024 14:32\nHammer 1,280\nScrews 2 x 398\nSubtotal 2,076\n"
         "Total 2,242 JPY\nThank you\n"},
        {"ja",
         "領収書\nホームセンター山\n2024年10月5日 14:32\nハンマー 1,280\nネジ 2 x 398\n小計 2,076\n"
         "合計 2,242円\nありがとうございました\n"},
        {"zh-Hans",
         "收据\n家居中心山\n2024年10月5日 14:32\n锤子 1,280\n螺丝 2 x 398\n小计 2,076\n合计 ¥2,242\n"
         "谢谢惠顾\n"},
        {"zh-Hant",
         "收據\n家居中心山\n2024年10月5日 14:32\n錘子 1,280\n螺絲 2 x 398\n小計 2,076\n合計 ¥2,242\n"
         "謝謝惠顧\n"},
        {"ko",
         "영수증\n홈센터 야마\n2024년 10월 5일 14:32\n망치 1,280\n나사 2 x 398\n소계 2,076\n합계 2,242원\n"
         "감사합니다\n"}}},
      {"an invoice",
       Enough,
       {{"en",
         "INVOICE\nTokyo Electric Services Co., Ltd.\nInvoice date: August 14, 2024\nInvoice number: "
         "2024-0814\n"
         "To: Yamada Trading Co., Ltd.\nElectrical inspection 12,800 JPY\nTotal 12,800 JPY\n"
         "Payment due: September 30, 2024\n"},
        {"ja",
         "請求書\n東京電力サービス株式会社\n請求日: 2024年8月14日\n請求書番号: 2024-0814\n山田商事株式会社 "
         "御中\n"
         "電気設備点検 12,800円\n合計 12,800円\nお支払期限: 2024年9月30日\n"},
        {"zh-Hans",
         "发票\n东京电力服务有限公司\n开票日期: 2024年8月14日\n发票号码: 2024-0814\n购买方: "
         "山田商事有限公司\n"
         "电气设备检查 ¥12,800\n合计 ¥12,800\n付款期限: 2024年9月30日\n"},
        {"zh-Hant",
         "發票\n東京電力服務有限公司\n開票日期: 2024年8月14日\n發票號碼: 2024-0814\n買受人: "
         "山田商事有限公司\n"
         "電氣設備檢查 ¥12,800\n合計 ¥12,800\n付款期限: 2024年9月30日\n"},
        {"ko",
         "청구서\n도쿄전력서비스 주식회사\n청구일: 2024년 8월 14일\n청구서 번호: 2024-0814\n"
         "야마다상사 주식회사 귀하\n전기설비 점검 12,800엔\n합계 12,800엔\n납부기한: 2024년 9월 30일\n"}}},
  };
  const std::string no_text = "No readable text was found. The file may be a scan; OCR is not available yet.";
  const std::string little_text = "Very little text to work with.";
  for (const Document& d : documents)
    for (const auto& [language, text] : d.texts) {
      SCOPED_TRACE(std::string(d.name) + ", " + language);
      const std::vector<std::string> concerns = analyze_document(text, {}).concerns;
      // Looks for one concern among possibly several, because a longer text may raise others that
      // do not matter here.
      auto has = [&](const std::string& c) {
        return std::find(concerns.begin(), concerns.end(), c) != concerns.end();
      };
      // Both concerns are checked for each text, so a result that carried both would fail, and a
      // text that is enough must have neither.
      EXPECT_EQ(has(no_text), d.side == NoText);
      EXPECT_EQ(has(little_text), d.side == LittleText);
    }
}

// The concern about a text without readable content says what is true of
// where the text came from: text recognition found none either, or the file
// is of a kind it never reads, or (a PDF's text layer, or not said) the file
// may be a scan. The floors are the same for all.
TEST(AnalyzeDocument, NoTextConcernByOrigin) {
  // Pairs each origin with the exact sentence it must give. The MaybeScan sentence is also what a
  // call without an origin gives in the threshold tests above, so a caller that does not say where
  // the text came from gets that one.
  struct Case {
    TextOrigin origin;
    const char* concern;
  } cases[] = {
      {TextOrigin::Ocr, "No readable text was found. Text recognition (OCR) found none either."},
      {TextOrigin::NotAScan, "No readable text was found."},
      {TextOrigin::MaybeScan,
       "No readable text was found. The file may be a scan; OCR is not available yet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.concern);
    // The last of these texts has 29 letters, one under the floor: 7 in the first line, 14 in the
    // second and 8 in the third. It would show a floor that moved for one origin, while the
    // shorter texts would not.
    for (const char* text :
         {"", "ok", "12345 67890 !!! ---", "RECEIPT\nHome Center Yama\nTotal 2,242 JPY\n"}) {
      const DocAnalysis a = analyze_document(text, {}, c.origin);
      EXPECT_EQ(a.concerns, std::vector<std::string>{c.concern}) << text;
      EXPECT_EQ(a.language, "") << text;
      EXPECT_EQ(a.confidence, 0.0f) << text;
    }
    // This text has 42 letters, between the two floors. The concern is then the same for each
    // origin, so the origin changes the wording of the no-text case alone.
    EXPECT_EQ(
        analyze_document("Invoice\nThe quick brown fox jumps over the lazy dog\n", {}, c.origin).concerns,
        std::vector<std::string>{"Very little text to work with."});
  }
}

TEST(AnalyzeDocument, DriverDetails) {
  // Neutral filler with no label, date or figure. Its 110 letters keep the texts below clear of
  // the concern about little text and its effect on confidence. It starts with a line break, so
  // whatever is put in front of it stands on a line of its own.
  const std::string body =
      "\nThe quick brown fox jumps over the lazy dog near the river bank today.\n"
      "Nothing else of note happened in the whole of that long afternoon.\n";
  // Full-width capitals are read as ASCII.
  DocAnalysis wide = analyze_document("ＩＮＶＯＩＣＥ" + body, {});
  // A failed ASSERT leaves the test here, since indexing an empty vector on the next line would be
  // undefined behavior.
  ASSERT_FALSE(wide.reasons.empty());
  EXPECT_EQ(wide.reasons[0], "Looks like an invoice (named in the heading)");

  // Only the first 400 non-empty lines are read.
  std::string long_text = "Invoice\n";
  // With the title and these 448 lines, the total that follows is the 450th non-empty line, well
  // past the 400 that are read.
  for (int i = 0; i < 448; ++i) long_text += "item line number " + std::to_string(i) + " quantity one\n\n";
  DocAnalysis cut = analyze_document(long_text + "Total due: 99.00\n", {});
  EXPECT_EQ(cut.fields.amount, std::nullopt);
  DocAnalysis seen = analyze_document("Invoice\nTotal due: 99.00" + body, {});
  // The counterpart of the check above: the same label and figure on the second line are found, so
  // it is the position that hides the amount there, not the wording.
  EXPECT_EQ(seen.fields.amount, "99.00");

  // Heading kind with a rival: +0.35 - 0.2.
  DocAnalysis rival = analyze_document("Invoice\nReceipt" + body, {});
  // The first title decides the type and the second one becomes a concern, which names the rival
  // kind.
  EXPECT_EQ(rival.concerns,
            std::vector<std::string>{"Could also be a receipt — document type is ambiguous."});
  EXPECT_FLOAT_EQ(rival.confidence, 0.15f);

  // Card brands by table order; no brand gives "Credit Card"; no account word
  // gives no description for a bank statement.
  EXPECT_EQ(
      analyze_document("Credit card statement\nMastercard and Visa accepted" + body, {}).fields.description,
      "Visa");
  // The generic wording stands in when no brand is named; a brand anywhere in the text, as above,
  // replaces it.
  EXPECT_EQ(analyze_document("Credit card statement" + body, {}).fields.description, "Credit Card");
  EXPECT_EQ(analyze_document("Bank statement" + body, {}).fields.description, std::nullopt);
}

// One long line, as a CSV with CR-only line ends or a crafted text gives:
// the steps scan such a line for what their patterns need before running
// them over it, and give what they gave when every pattern ran over all of
// it (the results pinned here are from that time).
TEST(AnalyzeDocument, LongSingleLines) {
  // Repeats a row until the text has at least 20,000 bytes. No row contains a line break, so
  // everything after the title is one line. The callback gets the row number, so rows can differ
  // or be identical.
  auto csv = [](std::function<std::string(int)> row) {
    std::string text = "INVOICE\n";
    for (int i = 0; text.size() < 20'000; ++i) text += row(i);
    return text;
  };
  // Puts the interesting part at the very end of a line of at least 20,000 bytes. A scan that gave
  // up early, or lost its offset on the way, would miss it.
  auto after_filler = [](std::string_view head, std::string_view tail) {
    std::string text(head);
    while (text.size() < 20'000) text += "Coffee, tea; ";
    return text + std::string(tail);
  };
  // Fields are not compared here. The reasons carry the values, so they show a wrong amount or
  // date just as well.
  struct Case {
    const char* name;
    std::string text;
    float confidence;
    std::vector<std::string> reasons;
    std::vector<std::string> concerns;
  };
  const std::string invoice = "Looks like an invoice (named in the heading)";
  // The confidences follow from the findings. A title gives 0.35, so a labeled date adds 0.25 (0.6
  // for "a short month name") and an amount 0.15 (0.5 for "one amount in many labels"); with both,
  // "capitals" has 0.75. Repeating a finding hundreds of times adds nothing. In "figures in many
  // forms" the Kelvin sign in the currency code is three bytes long but its lower case, k, is one,
  // so offsets found in lower-cased text do not fit the original.
  const Case cases[] = {
      {"a line of labels",
       csv([](int i) { return "2024-03-" + std::to_string(i % 28 + 1) + ",Coffee,Total,12.50,"; }),
       0.5f,
       {invoice, "Amount 12.50 from “Total”"},
       {"Several dates and none clearly labeled; date left out."}},
      {"a line of labels with one date",
       csv([](int) { return std::string("2024-03-05,Coffee,Total,12.50,"); }),
       0.6f,
       {invoice, "Date 2024-03-05 is the only date in the document", "Amount 12.50 from “Total”"},
       {}},
      {"figures in many forms",
       csv([](int) {
         return std::string(
             "Coffee and tea; Total due: USD 1,234.56; Total -5.00 then 7.00; Amount due us$ 3.00; "
             "Total: EUR   12.50; Total € 5,00; Total\u00a0CZ\u212a\u00a01\u00a0000,00; Total ¥12,000; "
             "Total (8.00) 9.00; 합계 ₩12,000; Total USD\t\t15.00; ");
       }),
       0.1f,
       {invoice},
       {"Conflicting totals (1234.56, 3.00); amount left out."}},
      {"one amount in many labels",
       csv([](int) { return std::string("Coffee;Total: EUR 12.50;"); }),
       0.5f,
       {invoice, "Amount 12.50 EUR from “Total”"},
       {}},
      {"a short month name",
       after_filler("INVOICE\n", "Invoice date: Sept. 5, 2024"),
       0.6f,
       {invoice, "Date 2024-09-05 from “Invoice Date”"},
       {}},
      {"capitals",
       after_filler("INVOICE\n", "Invoice date: 5 DÉC. 2024. Total due: EUR 9.00"),
       0.75f,
       {invoice, "Date 2024-12-05 from “Invoice Date”", "Amount 9.00 EUR from “Total Due”"},
       {}},
      {"month and year",
       after_filler("INVOICE\n", "Invoice date: MÄRZ 2024"),
       0.6f,
       {invoice, "Date 2024-03 from “Invoice Date”"},
       {}},
      {"year signs",
       after_filler("請求書\n", "請求日：2024年3月5日 ご請求金額：¥1,250"),
       0.75f,
       {"Looks like “請求書” (named in the heading)", "Date 2024-03-05 from “請求日”",
        "Amount 1250 JPY from “ご請求金額”"},
       {}},
      {"a trade name",
       after_filler("Report\n", "Globex Is A Trade Name Of Foo Industries"),
       0.2f,
       {"Organization “Globex” from “is a trade name of”"},
       {}},
      {"a VIN",
       after_filler("Bill of sale\n", "1HGCM82633A004352"),
       0.1f,
       {"VIN 1HGCM82633A004352 (check digit verified)"},
       {}},
      {"prose",
       [] {
         // This text has no title, so all of it is one line. 12/03/2024 could be March or December
         // and is left out. The date quoted in the concern is part of its fixed wording, not taken
         // from the text.
         std::string text;
         while (text.size() < 20'000) text += "lorem ipsum dolor sit amet, consectetur 12.50 on 12/03/2024 ";
         return text;
       }(),
       0.0f,
       {},
       {"A date like 03/04/2026 could be read two ways; it was not used."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DocAnalysis a = analyze_document(c.text, {});
    EXPECT_EQ(a.reasons, c.reasons);
    EXPECT_EQ(a.concerns, c.concerns);
    EXPECT_FLOAT_EQ(a.confidence, c.confidence);
  }
}

TEST(AnalyzeDocument, CustomTypesAndAmountSteps) {
  // The article follows the capital vowel rule, so "an utility notice".
  std::vector<store::CustomType> custom = {{" Utility Notice ", {"utility notice", "meter reading"}}};
  const std::string text =
      "Utility Notice\nMeter reading taken this month for your home.\nAmount due: 54.20\nReference # 7781\n"
      "Please keep this notice for your records and pay on time.\n";
  DocAnalysis a = analyze_document(text, custom);
  EXPECT_EQ(a.fields.document_type, "Utility Notice");
  EXPECT_EQ(a.fields.type_key, "Utility Notice");
  // Uses at() so that an empty list throws and fails the test instead of being read out of bounds.
  EXPECT_EQ(a.reasons.at(0), "Looks like an utility notice (named in the heading)");
  EXPECT_EQ(a.fields.amount, "54.20");  // custom types run the amount steps
  // A reference number serves as the document number for a custom type, just as an invoice number
  // does for an invoice.
  EXPECT_EQ(a.fields.document_number, "7781");

  // A pay stub never runs them.
  DocAnalysis stub = analyze_document(
      "Pay stub\nNet pay 1,234.00\nAmount due: 54.20\nInvoice # 7781\nThe quick brown fox jumps over the "
      "dog.\n",
      {});
  // The text holds an amount label and an invoice number on purpose. Checking the kind first shows
  // that both are missing because it is a pay stub, not because the document was not recognized.
  EXPECT_EQ(stub.fields.type_key, "Pay Stub");
  EXPECT_EQ(stub.fields.amount, std::nullopt);
  EXPECT_EQ(stub.fields.document_number, std::nullopt);
}

TEST(AnalyzeDocument, FinalConfidence) {
  // Running sum and expected result. The sum is limited to the range 0 to 1 and rounded to two
  // decimals: -0.15 gives 0, 1.3 gives 1, 0.724 goes down to 0.72 and 0.725 up to 0.73. The last
  // case adds up steps the way an analysis does, where float error can leave a sum slightly off
  // 0.8.
  struct Case {
    float running, final;
  } cases[] = {{-0.15f, 0.0f}, {1.3f, 1.0f}, {0.724f, 0.72f}, {0.725f, 0.73f}, {0.35f + 0.25f + 0.2f, 0.8f}};
  // Compares exactly, unlike the other tests, so rounding must yield the same float as the literal
  // and not merely one close to it.
  for (const auto& c : cases) EXPECT_EQ(final_confidence(c.running), c.final) << c.running;
}

// Steps that once gave a value plainly not what the field means now give a
// better one or none, so the document waits for review; beside them the same
// steps' ordinary readings, which keep their results.
TEST(AnalyzeDocument, NoWrongValueWhereNoneIsRight) {
  // Each case checks a single field and ignores the rest of the result. An empty value means the
  // field must stay unset, which is the point of most cases added for a wrong reading.
  struct Case {
    const char* name;
    const char* text;
    const char* field;  // date, amount, vendor, seller or buyer
    std::optional<std::string> value;
  };
  // Most refusals stand near a similar text that must still give a value, so a rule made too
  // strict fails as well as one made too loose. Take the signs: "-300,00 421,50 EUR" on the
  // label's line skips the negative figure and gives 421.50, the same figures on two lines below
  // the label give nothing, and in "Total - $115.00" the dash with a space after it is a
  // separator, not a minus. When changing a rule, look at both sides of its pair.
  const Case cases[] = {
      // The date of a document the text refers to is not the document's own.
      {"order's date", "Rechnung\nRechnung gemäß Bestellung Nr. 99 vom 02.02.2021.\n", "date", std::nullopt},
      {"earlier invoice's date",
       "Zahlungserinnerung\nlaut unserer Rechnung Nr. 77 vom 02.02.2021 ist offen\n", "date", std::nullopt},
      {"order's date in English", "Invoice\nInvoice as per order 5512 dated 3 March 2024\nThank you\n",
       "date", std::nullopt},
      {"invoice's own date", "Rechnung\nRechnung Nr. 4711 vom 12.04.2021\nGesamtbetrag: 119,00 EUR\n", "date",
       "2021-04-12"},
      {"statement of costs' date",
       "Rechnung\nRechnung gemäß Betriebskostenrechnung vom 21.11.2011.\nGesamtbetrag: 119,00 EUR\n", "date",
       std::nullopt},
      {"statement of costs' date beside the invoice date",
       "Rechnung\nRechnungsdatum: 05.03.2018\nRechnung gemäß Betriebskostenrechnung vom 21.11.2011.\n"
       "Gesamtbetrag: 119,00 EUR\n",
       "date", "2018-03-05"},
      {"invoice dated", "INVOICE\nInvoice No. 123 dated 5 March 2024\nPayment terms: thirty days net\n",
       "date", "2024-03-05"},
      // A reference word dates another document only when a document word
      // follows it; otherwise it is an ordinary word.
      {"ordinary per",
       "Fattura\nRossi Srl\nFattura per servizi di consulenza del 05/03/2024\nTotale da pagare: 120,00 EUR\n",
       "date", "2024-03-05"},
      {"per and an order",
       "Fattura\nRossi Srl\nFattura per l'ordine n. 12 del 01/02/2024\nTotale da pagare: 120,00 EUR\n",
       "date", std::nullopt},
      {"ordinary zu", "Rechnung\nRechnung zu 50 Prozent vom 12.04.2021\nGesamtbetrag: 119,00 EUR\n", "date",
       "2021-04-12"},
      // A bare date label followed by a qualifier is another label.
      {"date of delivery", "Invoice # A-1 issued at 2021-06-20\nDate of delivery 2021-06-14\n", "date",
       "2021-06-20"},
      {"date d'echeance alone", "Facture\nFacture pour travaux de peinture\nDate d'echeance : 2024-04-04\n",
       "date", std::nullopt},
      {"Datum der Lieferung", "Lieferschein für Ihre Bestellung\nDatum der Lieferung 28.04.2021\n", "date",
       std::nullopt},
      {"date of the document itself",
       "Invoice for consulting services\nDate of delivery: 2021-06-14\nDate of invoice: 2021-06-20\n", "date",
       "2021-06-20"},
      {"date of the document",
       "Fattura per servizi di pulizia\nData del documento: 05/03/2024\nScadenza il 04/04/2024\n", "date",
       "2024-03-05"},
      // A qualifier the table has a label for reads as that label.
      {"date of payment", "RECEIPT\nCorner Market\nDate of payment: 2024-03-05\nTotal: 12.50 EUR\n", "date",
       "2024-03-05"},
      {"date of receipt", "RECEIPT\nCorner Market\nDate of receipt: 2024-03-05\nTotal: 12.50 EUR\n", "date",
       "2024-03-05"},
      {"date of quote", "QUOTE\nCorner Builders\nDate of quote: 2024-03-05\nTotal: 12.50 EUR\n", "date",
       "2024-03-05"},
      {"date of transaction", "RECEIPT\nCorner Market\nDate of transaction: 2024-03-05\nTotal: 12.50 EUR\n",
       "date", "2024-03-05"},
      {"payment date", "RECEIPT\nCorner Market\nPayment date: 2024-03-05\nTotal: 12.50 EUR\n", "date",
       "2024-03-05"},
      {"date de paiement", "Reçu\nMarché du coin\nDate de paiement : 05/03/2024\nTotal TTC : 12,50 €\n",
       "date", "2024-03-05"},
      {"fecha de pago", "Recibo\nMercado de la esquina\nFecha de pago: 05/03/2024\nTotal a pagar: 12,50 €\n",
       "date", "2024-03-05"},
      {"Datum der Zahlung", "Quittung\nEckladen\nDatum der Zahlung: 05.03.2024\nGesamtbetrag: 12,50 EUR\n",
       "date", "2024-03-05"},
      {"data di pagamento",
       "Ricevuta\nBar Roma\nData di pagamento: 05/03/2024\nTotale da pagare: 12,50 EUR\n", "date",
       "2024-03-05"},
      // "Date of order" reads as "Order date", an issue date: here the only one.
      {"date of order", "Invoice # A-1 issued at 2021-06-20\nDate of order 2021-06-14\nThank you\n", "date",
       "2021-06-14"},
      {"Datum der Fälligkeit",
       "Rechnung für Ihren Einkauf\nDatum der Fälligkeit: 04.04.2024\nGesamtbetrag: 12,50 EUR\n", "date",
       std::nullopt},
      {"date after vom", "Lieferschein über Ware\nDatum vom 12.03.2024\nBestellt am 1. März 2024\n", "date",
       "2024-03-12"},
      {"plain date label", "Invoice for consulting services\nDate: 2024-03-05\nPaid on 2024-03-09\n", "date",
       "2024-03-05"},
      {"invoice and due date", "Invoice for services\nInvoice date: 2024-03-05\nDue date: 2024-04-04\n",
       "date", "2024-03-05"},
      // A negative figure is never the total.
      {"minus sign", "Rechnung\nErhaltene Anzahlungen\nZahlbetrag\n-300,00\n421,50\n", "amount",
       std::nullopt},
      {"parentheses", "Receipt\nStore credit issued today\nAmount due: (120.00)\nThank you\n", "amount",
       std::nullopt},
      {"trailing minus", "Rechnung\nGutschrift zu Ihrem Einkauf\nGesamtbetrag 1.250,00-\n", "amount",
       std::nullopt},
      {"negative then positive", "Rechnung\nWarenwert und Anzahlung\nZahlbetrag -300,00 421,50 EUR\n",
       "amount", "421.50"},
      {"dash as separator", "Receipt for your purchase today\nTotal - $115.00\n", "amount", "115.00"},
      {"dollar total", "Invoice for consulting services\nTotal: $1,234.56\n", "amount", "1234.56"},
      // Accountants' negatives are the figure alone in parentheses, at most
      // with a currency sign; with a currency code it is the amount.
      {"code in parentheses",
       "INVOICE\nAcme Widgets Inc.\nInvoice date: 2024-03-05\nAmount due (USD 120.00)\n", "amount", "120.00"},
      {"code after the figure in parentheses",
       "INVOICE\nAcme Widgets Inc.\nInvoice date: 2024-03-05\nAmount due (120.00 USD)\n", "amount", "120.00"},
      {"dollar sign in parentheses", "Receipt\nStore credit issued today\nAmount due: ($120.00)\n", "amount",
       std::nullopt},
      {"euro sign in parentheses", "Receipt\nStore credit issued today\nAmount due: (€ 5,00)\n", "amount",
       std::nullopt},
      {"amount on the next line", "Invoice for consulting services\nAmount due\n€ 45,90\n", "amount",
       "45.90"},
      // The document's own title is not its issuer.
      {"title compound", "Page 1 of 2\nNo. 123 of 06.08.2021\nWARENRECHNUNG\nRechnung\n", "vendor",
       std::nullopt},
      {"letterhead", "Jane Smith\nInvoice for consulting services\nInvoice date: 2024-03-05\n", "vendor",
       "Jane Smith"},
      // A label is not a party's name.
      {"label below the party label", "Kaufvertrag über ein Fahrzeug\nVerkäufer:\nNummer:\n549910\n",
       "seller", std::nullopt},
      {"label and number below",
       "Kaufvertrag über ein Fahrzeug\nVerkäufer:\nNummer: 549910\nName: Lieferant\n", "seller",
       std::nullopt},
      {"account label", "Kaufvertrag über ein Fahrzeug\nKäufer:\nIBAN\nDE89 3704 0044 0532 0130 00\n",
       "buyer", std::nullopt},
      {"label on the same line", "Kaufvertrag über ein Fahrzeug\nVerkäufer: Nummer\n", "seller",
       std::nullopt},
      {"names cut at the comma", "Purchase agreement\nBuyer(s): John Smith, Mary Smith\n", "buyer",
       "John Smith"},
      {"name on the next line", "Purchase agreement for the house\nBuyer:\nJohn Smith\n", "buyer",
       "John Smith"},
      {"estate", "Purchase agreement for the house\nSeller: The Estate of the late J. Doe\n", "seller",
       "The Estate"},
      // A label before the colon is not part of the name.
      {"label in the vendor line",
       "請求書\n発行元: 東京電力サービス株式会社\n請求日: 2024年8月14日\n合計 12,800円\n"
       "お支払期限: 2024年9月30日\n",
       "vendor", "東京電力サービス株式会社"},
      {"label in a company line",
       "Rechnung\nName: Lieferant GmbH\nRechnungsdatum: 01.02.2021\nGesamtbetrag: 100,00 EUR\n", "vendor",
       "Lieferant"},
      {"label in the party line", "Kaufvertrag über ein Fahrzeug\nVerkäufer:\nName: Lieferant GmbH\n",
       "seller", "Lieferant GmbH"},
      // A colon inside a name is no label's.
      {"colon in the letterhead",
       "Re:Store GmbH\nRechnung\nRechnungsdatum: 01.02.2021\nGesamtbetrag: 100,00 EUR\n", "vendor",
       "Re:Store"},
      {"colon in the party's name", "Kaufvertrag über ein Fahrzeug\nVerkäufer:\nRe:Store GmbH\n", "seller",
       "Re:Store GmbH"},
      {"another party's label below", "Kaufvertrag über ein Fahrzeug\nVerkäufer:\nKunde: Hans Meier\n",
       "seller", std::nullopt},
      {"contract sentence",
       "This agreement is made between Jane Doe (the “Seller”) and John Roe (the “Buyer”)\n", "seller",
       "Jane Doe"},
  };
  for (const Case& c : cases) {
    const DocFields f = analyze_document(c.text, {}).fields;
    // Copied into a string so that the comparisons below compare the text; on the plain pointers,
    // == would compare addresses.
    const std::string field = c.field;
    // Brings each kind of field to the same form. A date becomes text such as "2024-03-05", and
    // one without a day would be shorter, so the precision is compared too. A misspelled field
    // name reports a failure of its own; without that, got would stay empty and a case expecting
    // no value would pass unnoticed.
    std::optional<std::string> got;
    if (field == "date")
      got = f.date ? std::optional(date_text(*f.date)) : std::nullopt;
    else if (field == "amount")
      got = f.amount;
    else if (field == "vendor")
      got = f.vendor;
    else if (field == "seller")
      got = f.seller;
    else if (field == "buyer")
      got = f.buyer;
    else
      ADD_FAILURE() << "no field " << field;
    EXPECT_EQ(got, c.value) << c.name;
  }
}

TEST(AnalyzeDocument, InvalidUtf8IsReadLossily) {
  // The bytes FF and FE never occur in valid UTF-8. They stand on the title line itself, so the
  // title must be recognized despite the damage next to it.
  DocAnalysis a =
      analyze_document("Invoice \xFF\xFE\nThe quick brown fox jumps over the lazy dog today.\n", {});
  EXPECT_EQ(a.fields.type_key, "Invoice");
}

}  // namespace
}  // namespace tarnel::rules

namespace tarnel::rules {
namespace {

// Texts assembled from pieces that stress offsets and boundaries: characters
// whose lower case has another byte length, CJK, labels, separators, digits.
TEST(AnalyzeDocument, NeverFailsOnAwkwardText) {
  // Joined without separators, these pieces form words, labels and figures that run into each
  // other. Lower-casing changes their length in both directions: İ grows from two bytes to three,
  // while the Kelvin sign shrinks from three to one. 2024-02-30 is no real date, \xFF is never
  // valid, and \xE2\x82 is the beginning of a euro sign without its last byte, so the next piece
  // starts in the middle of a character.
  const char* pieces[] = {"İ",
                          "ẞ",
                          "\u212A",
                          "請求書",
                          "御中",
                          "발행일",
                          "Invoice",
                          "total",
                          "Buyer:",
                          "from:",
                          "Bill to",
                          "2024-02-30",
                          "03/04/2026",
                          "1.234,56",
                          "€",
                          "¥",
                          "(",
                          ")",
                          "“",
                          "”",
                          ":",
                          "-",
                          " ",
                          "\n",
                          "\t",
                          "\xFF",
                          "\xE2\x82",
                          "ＡＢＣ",
                          "\u3000",
                          "VIN",
                          "1HGCM82633A004352",
                          "Total due",
                          "Sub-total",
                          "x",
                          "Müller GmbH",
                          "·",
                          "10115 Berlin",
                          "Tel"};
  // A small generator with a fixed start value, so each run builds the same 300 texts and a
  // failure can be repeated. The unsigned arithmetic wraps around by definition. Adding, removing
  // or moving a piece changes all the texts.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    // Gives 15 bits, 0 to 32767, from the upper half of the state, because the low bits of such a
    // generator repeat after a short cycle.
    return (seed >> 16) & 0x7FFF;
  };
  // The custom type takes the same strain as the text: its name and one of its words contain İ,
  // and the other word is Chinese with a space in the middle.
  const std::vector<store::CustomType> custom = {{"Custom İ Type", {"İnvoice", "请求 书"}}};
  for (int doc = 0; doc < 300; ++doc) {
    std::string text;
    // Between 20 and 219 pieces, so both short texts and ones with many labels and figures come
    // up.
    int n = 20 + static_cast<int>(next() % 200);
    for (int i = 0; i < n; ++i) text += pieces[next() % std::size(pieces)];
    DocAnalysis a = analyze_document(text, custom);
    // What is found does not matter here. The call has to return without a crash or an exception,
    // and the confidence must lie in its range; a NaN would fail both checks.
    EXPECT_GE(a.confidence, 0.0f);
    EXPECT_LE(a.confidence, 1.0f);
  }
}

}  // namespace
}  // namespace tarnel::rules

namespace tarnel::rules {
namespace {

TEST(AnalyzeDocument, SameResultsFromSeveralThreads) {
  // Three languages, so that threads work on different labels and scripts at the same time.
  const std::string texts[] = {
      "Invoice\nInvoice date: 2024-03-05\nTotal due: 99.00 EUR\nThe quick brown fox jumps over the lazy "
      "dog.\n",
      "Rechnung\nRechnungsdatum: 12.03.2024\nGesamtbetrag: 1.190,00 EUR\nVielen Dank für Ihren Einkauf bei "
      "uns.\n",
      "請求書\n請求日 2024年3月5日\nご請求金額 "
      "¥33,000\nいつもご利用いただきありがとうございます。今後ともよろしく。\n"};
  std::vector<DocAnalysis> expected;
  // The expected results come from calls made one after the other before a thread exists. The
  // vector is complete by then, and the threads only read it.
  for (const auto& t : texts) expected.push_back(analyze_document(t, {}));
  // The threads only count, and the check comes after they are joined, so there is one report with
  // the total rather than up to 200 failures from different threads.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < 4; ++n)
    threads.emplace_back([&, n] {
      for (int i = 0; i < 50; ++i) {
        // Each thread starts at another offset and moves on by one text per round: thread 1 takes
        // texts 1, 2, 0, 1 and so on. Different texts are thus likely to be analyzed side by side.
        // The counter n is captured by value because the loop goes on changing it while the
        // threads run.
        size_t k = static_cast<size_t>(n + i) % std::size(texts);
        // Compares the whole result, not just the fields, so a difference in a reason, a concern
        // or the confidence counts as well.
        if (!(analyze_document(texts[k], {}) == expected[k])) ++mismatches;
      }
    });
  // The threads hold references to the local texts, expected results and counter, so all must
  // finish before the function returns. Destroying a thread that was not joined would end the
  // program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace tarnel::rules
