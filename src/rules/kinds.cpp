// Candidate collection and the type choice.
#include "rules/kinds.h"

#include <algorithm>
#include <optional>

#include "common/log.h"
#include "common/unicode.h"
#include "rules/lang.h"
#include "rules/patterns.h"
#include "rules/text.h"

namespace tarnel::rules {
namespace {

namespace u = tarnel::unicode;

constexpr std::string_view kTax[] = {R"(\btax return\b)", R"(\bnotice of assessment\b)", R"(\bform w-2\b)",
                                     R"(\bform 1099)", R"(\bt4 (slip|statement)\b)"};
constexpr std::string_view kPayStub[] = {R"(\bpay ?stub\b)",
                                         R"(\bpay ?slip\b)",
                                         R"(\bpay statement\b)",
                                         R"(\bearnings statement\b)",
                                         R"(\bstatement of earnings\b)",
                                         R"(\bpay advice\b)",
                                         R"(\bnet pay\b)",
                                         R"(\bgross (pay|earnings)\b)"};
constexpr std::string_view kCard[] = {R"(\bcredit card statement\b)",
                                      R"(\b(visa|mastercard|american express|amex)\b.*\bstatement\b)",
                                      R"(\bminimum payment\b)"};
constexpr std::string_view kBank[] = {
    R"(\bbank statement\b)", R"(\baccount statement\b)", R"(\bstatement of account\b)",
    R"(\b(chequing|checking|savings) account\b)", R"(\b(opening|closing) balance\b)"};
// Each pattern of a kind scores on its own, so a text with "invoice number" matches both of these
// and adds 2 to the body count, where a bare "invoice" adds 1.
constexpr std::string_view kInvoice[] = {R"(\binvoice\b)", R"(\binvoice (number|no\.?|#|date))"};
// The second pattern lets one to three words stand between "your" and "bill", as in "your march
// electricity bill".
constexpr std::string_view kBill[] = {R"(\byour bill\b)", R"(\byour (?:[a-z0-9&.'’-]+ ){1,3}bill\b)",
                                      R"(\bbill date\b)", R"(\bbilling statement\b)"};
constexpr std::string_view kReceipt[] = {R"(\breceipt\b)", R"(\breceipt (number|no\.?|#))"};
constexpr std::string_view kPayment[] = {R"(\bpayment confirmation\b)", R"(\bpayment received\b)",
                                         R"(\bthank you for your payment\b)"};
constexpr std::string_view kOrder[] = {R"(\border confirmation\b)", R"(\border (number|no\.?|#))"};
constexpr std::string_view kExpense[] = {R"(\bexpense report\b)"};
// Anchored to the start of the line, with at most one of the listed words before the name: "repair
// estimate 12" matches, "your estimate" does not. This works only on single lines, which is why
// the pattern is tried on heading lines and left out of the search over the joined text.
constexpr std::string_view kQuote[] = {
    R"(^(?:sales |price |job |project |service |repair |work )?(?:quote|quotation|estimate)\b(?:$|[^a-z]))"};
constexpr std::string_view kAgreement[] = {R"(\bagreement\b)", R"(\bcontract\b)"};

// The span only points at one of the constant arrays above, which live as long as the program, so
// rows can be copied freely.
struct KindTexts {
  DocKind kind;
  std::span<const std::string_view> texts;
};
// A kind needs a single row here, because kind_pattern_texts returns the first one it finds. The
// row order sets the order in which candidates are collected, but it does not settle ties between
// kinds: those go by kind_priority, which gives each kind a different rank.
constexpr KindTexts kKindTexts[] = {
    {DocKind::TaxDocument, kTax},
    {DocKind::PayStub, kPayStub},
    {DocKind::CardStatement, kCard},
    {DocKind::BankStatement, kBank},
    {DocKind::Invoice, kInvoice},
    {DocKind::Bill, kBill},
    {DocKind::Receipt, kReceipt},
    {DocKind::PaymentConfirmation, kPayment},
    {DocKind::OrderConfirmation, kOrder},
    {DocKind::ExpenseReport, kExpense},
    {DocKind::Quote, kQuote},
    {DocKind::Agreement, kAgreement},
};

// Indexed by the numeric value of DocKind, not by the row order of kKindTexts: pay stub is 10 and
// quote is 11, so they come last. Card and bank statements share one name.
constexpr std::string_view kTypeNames[] = {
    "Tax Document",         "Statement",          "Statement",      "Invoice",   "Bill",     "Receipt",
    "Payment Confirmation", "Order Confirmation", "Expense Report", "Agreement", "Pay Stub", "Quote"};

// The entry for a kind is at its value less one: PayStub is 10, so index 9 gives it rank 2, and
// Agreement is 9, so index 8 gives it rank 12, the last of all. TaxDocument, value 0, has no entry
// and gets rank 1 in kind_priority.
constexpr uint8_t kPriorityByKind[] = {3, 4, 5, 6, 7, 8, 9, 10, 12, 2, 11};  // kinds 1..11

// No title kind leads to Bill, so bill candidates come from the English patterns alone.
DocKind doc_kind_of(TitleKind t) {
  switch (t) {
    case TitleKind::Tax:
      return DocKind::TaxDocument;
    case TitleKind::CardStatement:
      return DocKind::CardStatement;
    case TitleKind::BankStatement:
      return DocKind::BankStatement;
    case TitleKind::Invoice:
      return DocKind::Invoice;
    case TitleKind::Receipt:
      return DocKind::Receipt;
    case TitleKind::PaymentConfirmation:
      return DocKind::PaymentConfirmation;
    case TitleKind::OrderConfirmation:
      return DocKind::OrderConfirmation;
    case TitleKind::ExpenseReport:
      return DocKind::ExpenseReport;
    case TitleKind::Agreement:
      return DocKind::Agreement;
    case TitleKind::PayStub:
      return DocKind::PayStub;
    case TitleKind::Quote:
      return DocKind::Quote;
  }
  // Reached only by a value that no case names. A title kind added without a case of its own would
  // end up here and be taken for a tax document.
  return DocKind::TaxDocument;
}

// Whether `c` may stand beside `best` without making the type ambiguous. A custom type conflicts
// only with a different custom type; a built-in kind conflicts with other built-in kinds, unless
// they are paired below.
bool compatible(const TypeCandidate& best, const TypeCandidate& c) {
  if (best.custom) return !c.custom || c.custom_index == best.custom_index;
  if (c.custom || c.kind == best.kind) return true;
  using K = DocKind;
  // The pairs hold in both directions, so a new one has to be listed twice. They do not chain: a
  // payment confirmation and an order confirmation each go with a receipt, but not with each
  // other.
  auto pair = [&](K b, std::initializer_list<K> ok) {
    return best.kind == b && std::find(ok.begin(), ok.end(), c.kind) != ok.end();
  };
  return pair(K::Invoice, {K::Bill}) || pair(K::Bill, {K::Invoice}) ||
         pair(K::Receipt, {K::PaymentConfirmation, K::OrderConfirmation, K::PayStub}) ||
         pair(K::PaymentConfirmation, {K::Receipt}) || pair(K::OrderConfirmation, {K::Receipt}) ||
         pair(K::CardStatement, {K::BankStatement}) || pair(K::BankStatement, {K::CardStatement}) ||
         pair(K::PayStub, {K::Receipt});
}

}  // namespace

// The patterns are compiled once, on the first call, and the returned reference stays valid for
// the rest of the program.
const std::vector<KindPatterns>& kind_patterns() {
  static const std::vector<KindPatterns> table = [] {
    std::vector<KindPatterns> out;
    for (const KindTexts& k : kKindTexts) {
      KindPatterns entry{k.kind, {}};
      for (std::string_view t : k.texts) {
        auto r = Regex::compile(t);
        // The texts are constants, so a failure here is a mistake in the tables above and not
        // something a document can cause.
        if (!r.ok()) throw Panic(log::panic_text("kind pattern does not compile: {}", t));
        entry.patterns.push_back(std::move(r).value());
      }
      out.push_back(std::move(entry));
    }
    return out;
  }();
  return table;
}

// Returns an empty span for a value that has no row.
std::span<const std::string_view> kind_pattern_texts(DocKind kind) {
  for (const KindTexts& k : kKindTexts)
    if (k.kind == kind) return k.texts;
  return {};
}

uint8_t kind_priority(const TypeCandidate& c) {
  if (c.custom) return 0;
  auto k = static_cast<uint8_t>(c.kind);
  // The range check keeps the index inside the table; TaxDocument and any value above 11 fall
  // through to rank 1.
  if (k >= 1 && k <= 11) return kPriorityByKind[k - 1];
  return 1;
}

// There is no range check: `kind` must be one of the twelve enumerators, so NO_KIND must be ruled
// out before a cast to DocKind reaches this point.
std::string_view type_name(DocKind kind) {
  return kTypeNames[static_cast<size_t>(kind)];
}

namespace {

// A German compound ending in "rechnung" names an invoice only when its
// first part is a kind of invoice: how it is billed ("Teilrechnung",
// "Abschlagsrechnung", "Schlussrechnung", "Sammelrechnung"), what for
// ("Handelsrechnung", "Stromrechnung", "Reparaturrechnung") or by whom
// ("Arztrechnung", "Hotelrechnung"). Every other one is a reckoning of some
// other kind: a statement of accounts ("Gewinn- und Verlustrechnung",
// "Kapitalflussrechnung", "Kostenrechnung"), a calculation ("Zinsrechnung",
// "Bruchrechnung", "Wahrscheinlichkeitsrechnung"), a set-off ("Verrechnung",
// "Abrechnung"), and names no kind. A part of four letters or more also
// closes a longer first part ("Stromjahresrechnung", "Mobilfunkrechnung" is
// "Mobilfunk" itself); a shorter one stands alone.
// clang-format off
constexpr std::string_view kInvoiceKinds[] = {
    // how it is billed
    "teil", "schluss", "end", "abschlags", "anzahlungs", "vorauszahlungs", "voraus", "vorschuss", "zwischen",
    "sammel", "einzel", "monats", "quartals", "dauer", "folge", "sofort", "proforma", "storno", "korrektur",
    "original", "papier", "online", "pdf", "x", "zugferd", "ausgangs", "eingangs", "kunden", "lieferanten",
    // what is billed
    "handels", "waren", "export", "zoll", "liefer", "fracht", "speditions", "dienstleistungs", "honorar",
    "provisions", "reparatur", "werkstatt", "montage", "wartungs", "material", "miet", "strom", "gas", "erdgas",
    "wasser", "energie", "heizöl", "telefon", "handy", "mobilfunk", "internet", "kabel", "kfz", "auto",
    "hotel", "reise", "restaurant",
    // who bills
    "arzt", "zahnarzt", "tierarzt", "kranken", "klinik", "krankenhaus", "privat", "handwerker", "anwalts",
    "notar", "architekten", "steuerberater"};
// clang-format on

constexpr std::string_view kInvoiceWord = "rechnung";

// Whether `word`, a lower-case compound ending in "rechnung", names an
// invoice by its first part.
bool names_an_invoice(std::string_view word) {
  // The subtraction relies on `word` ending in "rechnung". "teilrechnung" leaves "teil", which is
  // listed, while "abrechnung" leaves "ab", which is not. Since "gas" has only three letters and
  // cannot close a longer part, "erdgas" needs an entry of its own.
  const std::string_view first = word.substr(0, word.size() - kInvoiceWord.size());
  return std::any_of(std::begin(kInvoiceKinds), std::end(kInvoiceKinds), [&](std::string_view kind) {
    return first == kind || (kind.size() >= 4 && first.ends_with(kind));
  });
}

// Where `phrase` (one word) closes a compound in `text`: a German title
// ends the word that names the document ("Handelsrechnung",
// "Schlussrechnung", "Mietvertrag"). The first such occurrence at or after
// `from`, as find_phrase_matches reports one.
std::optional<ByteRange> next_compound_end(std::string_view text, std::string_view phrase, size_t& from) {
  // An empty phrase has to be turned away here: it would be found at `from` without moving it, and
  // the loop below would not end.
  if (phrase.empty() || phrase.find(' ') != std::string_view::npos || contains_cjk(phrase))
    return std::nullopt;
  for (;;) {
    const size_t at = text.find(phrase, from);
    if (at == std::string_view::npos) {
      // One past the end, so that a further call with the same `from` finds nothing either.
      from = text.size() + 1;
      return std::nullopt;
    }
    const size_t end = at + phrase.size();
    // Moved on before the tests, so that each `continue` resumes after the rejected occurrence and
    // a hit leaves `from` ready for the next search.
    from = end;
    if (at == 0 || !is_word_char(u::decode_before(text, at).cp)) continue;  // a word of its own
    // The phrase must also end its word: "rechnungsnummer" goes on after it and is passed over.
    if (end < text.size() && is_word_char(u::decode(text, end).cp)) continue;
    // Walks back to the start of the word by whole code points, since a letter such as "ö" takes
    // more than one byte. In "ihre handelsrechnung" the phrase is found at 12 and `start` goes
    // back to 5, giving the range 5 to 20.
    size_t start = at;
    while (start > 0 && is_word_char(u::decode_before(text, start).cp))
      start -= u::decode_before(text, start).len;
    const std::string_view word = text.substr(start, end - start);
    // The compounds of the invoice's word are read by their first part;
    // those of the other titles ("Reisekostenabrechnung", "Mietvertrag")
    // name their kind whatever comes first.
    if (phrase == kInvoiceWord && !names_an_invoice(word)) continue;
    return ByteRange{start, end};
  }
}

bool has_compound_end(std::string_view text, std::string_view phrase) {
  size_t from = 0;
  return next_compound_end(text, phrase, from).has_value();
}

}  // namespace

// Candidates come out unsorted: custom types in list order, then English kinds, then titles of
// other languages. choose_document_type sorts stably, so this order decides between candidates
// equal in both score and priority, such as two custom types.
std::vector<TypeCandidate> collect_type_candidates(std::span<const store::CustomType> custom_types,
                                                   std::span<const std::string> lower_lines,
                                                   std::span<const std::string> heading_lines,
                                                   std::string_view language,
                                                   const JoinedLines* joined_lower) {
  std::vector<TypeCandidate> out;

  for (size_t i = 0; i < custom_types.size(); ++i) {
    std::vector<std::string> phrases;
    for (const std::string& p : custom_types[i].phrases) {
      std::string lower = u::to_lower(u::trim(p));
      // The length is counted in characters, not bytes, after trimming. A custom type whose
      // phrases are all shorter than four characters proposes nothing.
      if (u::char_count(lower) >= 4) phrases.push_back(std::move(lower));
    }
    if (phrases.empty()) continue;
    bool heading = false;
    uint32_t body = 0;
    for (const std::string& p : phrases) {
      for (const std::string& h : heading_lines)
        if (contains_word(h, p)) heading = true;
      for (const std::string& l : lower_lines)
        if (contains_word(l, p)) {
          // Counts phrases, not lines: the break stops at the first line that holds the phrase.
          ++body;
          break;
        }
    }
    uint32_t base = 3 * heading + body;
    if (base != 0) {
      TypeCandidate c;
      c.custom = true;
      c.custom_index = static_cast<uint32_t>(i);
      c.in_heading = heading;
      // The extra point puts a custom type ahead of a built-in kind with equal evidence. One
      // phrase found in the heading and in the lines gives 3 + 1 + 1 = 5, against 4 for a kind
      // with one matching pattern.
      c.score = base + 1;
      out.push_back(std::move(c));
    }
  }

  // The English patterns use no \s, ^ or $ in their body tests (the Quote
  // pattern, which does, has no body hits), so searching the lines joined by
  // line feeds gives the same answers as searching line by line.
  const std::optional<JoinedLines> own =
      joined_lower ? std::nullopt : std::optional<JoinedLines>(std::in_place, lower_lines);
  // A caller's joined text must be made from the same `lower_lines`, or the body counts will not
  // fit the document. `own` is filled only when none was passed, and it lives until the function
  // returns.
  const JoinedLines& joined = joined_lower ? *joined_lower : *own;
  for (const KindPatterns& entry : kind_patterns()) {
    bool heading = false;
    for (const Regex& re : entry.patterns) {
      for (const std::string& h : heading_lines)
        if (rx_search(re, h)) {
          heading = true;
          break;
        }
      if (heading) break;
    }
    // Agreements and quotes score from headings alone, so a "contract" mentioned in the text of an
    // invoice proposes nothing. For the other kinds, a heading "invoice" with "invoice number 7"
    // in the lines scores 3 + 2 = 5.
    uint32_t body = 0;
    if (entry.kind != DocKind::Agreement && entry.kind != DocKind::Quote)
      for (const Regex& re : entry.patterns) body += rx_search(re, joined.text());
    uint32_t score = 3 * heading + body;
    if (score != 0) {
      TypeCandidate c;
      c.kind = entry.kind;
      c.in_heading = heading;
      c.score = score;
      out.push_back(std::move(c));
    }
  }

  // An English document with any candidate, even just a custom one, stops here. Otherwise the
  // titles of every language but English are tried, not only those of `language`.
  if (!out.empty() && language == "en") return out;
  for (const LanguageProfile& row : languages()) {
    if (row.code == "en") continue;
    // German writes a document's kind as the last part of one word; a quote
    // is named at the start of its line, which no compound's end is.
    const bool compounds = row.code == "de";
    for (const TitleEntry& title : row.titles) {
      const bool quote = title.kind == TitleKind::Quote;
      const bool compound = compounds && !quote;
      bool heading = false;
      for (std::string_view p : title.phrases) {
        for (const std::string& h : heading_lines) {
          std::string_view line = u::trim(h);
          size_t from = 0;
          auto m = next_phrase_match(line, p, from);
          if (!m && compound) {
            // The phrase search may have moved `from`, so the compound search has to start the
            // line again.
            from = 0;
            m = next_compound_end(line, p, from);
          }
          // A quote counts only at the start of the trimmed line, the same rule the English
          // pattern keeps with its anchor.
          if (m && (!quote || m->first == 0)) {
            heading = true;
            break;
          }
        }
        if (heading) break;
      }
      // Each phrase adds at most one point, whether found as a phrase or as the end of a compound.
      // The compound scan over the whole text runs only for phrases that may_contain has not ruled
      // out.
      uint32_t body = 0;
      if (title.kind != TitleKind::Agreement && !quote)
        for (std::string_view p : title.phrases)
          body += joined.has_phrase(p) ||
                  (compound && joined.may_contain(p) && has_compound_end(joined.text(), p));
      uint32_t score = 3 * heading + body;
      if (score != 0) {
        TypeCandidate c;
        c.kind = doc_kind_of(title.kind);
        // Kept so that candidate_label shows the title's own name instead of the English type
        // name.
        c.evidence = std::string(title.name);
        c.in_heading = heading;
        c.score = score;
        out.push_back(std::move(c));
      }
    }
  }
  return out;
}

// Takes the candidates by value because it removes some and sorts the rest.
std::optional<TypeChoice> choose_document_type(std::vector<TypeCandidate> candidates,
                                               std::span<const std::string> heading_lines) {
  bool payroll_register = false;
  for (const std::string& h : heading_lines)
    if (rx_search(Rx::PayrollRegister, h)) {
      payroll_register = true;
      break;
    }
  // Pay stubs are dropped under a payroll register heading, or when a single body match is all
  // they have: "net pay" alone scores 1 and goes, while "net pay" with "gross pay" scores 2 and
  // stays. Custom types are not touched.
  std::erase_if(candidates, [&](const TypeCandidate& c) {
    if (c.custom || c.kind != DocKind::PayStub) return false;
    return payroll_register || (c.score <= 1 && !c.in_heading);
  });
  // Checked after the removal, which can empty the list; front() below needs at least one element.
  if (candidates.empty()) return std::nullopt;

  // Highest score first, then lowest rank: an invoice and a receipt both at 5 put the invoice
  // first, with rank 5 against 7.
  std::stable_sort(candidates.begin(), candidates.end(), [](const TypeCandidate& a, const TypeCandidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return kind_priority(a) < kind_priority(b);
  });

  TypeChoice choice{candidates.front(), std::nullopt};
  for (size_t i = 1; i < candidates.size(); ++i) {
    const TypeCandidate& c = candidates[i];
    if (compatible(choice.best, c)) continue;
    // Only the first incompatible candidate is weighed, and the search ends there whether or not
    // it becomes the rival. With an invoice at 5, a bill at 4 is skipped as compatible; a tax
    // document at 4 seen in a heading is then a rival, since 4 + 1 reaches 5, but at 3 it is not.
    if (c.score + 1 >= choice.best.score && c.in_heading) choice.rival = c;
    break;
  }
  return choice;
}

// `custom_types` must be the list the candidates were collected from, because the index refers to
// it. An index beyond its end gives an empty label.
std::string candidate_label(const TypeCandidate& c, std::span<const store::CustomType> custom_types) {
  if (c.custom) {
    if (c.custom_index < custom_types.size()) return std::string(u::trim(custom_types[c.custom_index].name));
    return {};
  }
  if (c.evidence) return *c.evidence;
  return std::string(type_name(c.kind));
}

std::string type_key_for(DocKind kind, std::span<const std::string> lower_lines) {
  switch (kind) {
    case DocKind::TaxDocument:
      // A plain substring search through all the lines, so "tax returns" anywhere in the document
      // also gives "Tax Return".
      for (const std::string& l : lower_lines)
        if (l.find("tax return") != std::string::npos) return "Tax Return";
      return "Tax Document";
    case DocKind::PayStub: {
      constexpr std::string_view slips[] = {"payslip", "pay slip"};
      return heading_mentions(lower_lines, slips) ? "Payslip" : "Pay Stub";
    }
    case DocKind::Quote: {
      constexpr std::string_view estimate[] = {"estimate"};
      return heading_mentions(lower_lines, estimate) ? "Estimate" : "Quote";
    }
    default:
      return std::string(type_name(kind));
  }
}

std::string indefinite_article(std::string_view word) {
  unsigned char first = word.empty() ? 0 : static_cast<unsigned char>(word[0]);
  bool ascii_letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
  // An empty word also comes here, as its first byte is taken as 0, and gives an empty pair of
  // quotes. A quoted word keeps its case, while one with an article is lower-cased: "Pay Stub"
  // becomes "a pay stub".
  if (!ascii_letter) return "“" + std::string(word) + "”";
  bool vowel = first == 'A' || first == 'E' || first == 'I' || first == 'O' || first == 'U';
  return std::string(vowel ? "an " : "a ") + u::to_lower(word);
}

}  // namespace tarnel::rules
