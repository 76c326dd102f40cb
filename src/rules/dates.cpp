// Date scanning and the date decision.
#include "rules/dates.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "common/error.h"
#include "common/log.h"
#include "common/unicode.h"
#include "rules/lang.h"
#include "rules/parties.h"
#include "rules/patterns.h"
#include "rules/text.h"

namespace tarnel::rules {
namespace {

using store::DocDate;

// Decimal value of a group of ASCII digits; nothing when the group holds any
// other character (other scripts' digits also match \d).
std::optional<uint32_t> ascii_number(std::string_view s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

bool is_leap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

bool day_exists(int64_t year, uint32_t month, uint32_t day) {
  static constexpr uint32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  uint32_t n = days[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
  return day <= n;
}

int current_year() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// A year written with two digits, in the century that puts it at most 80
// years before this year and 20 after it.
uint32_t full_year(uint32_t two_digits) {
  const int now = current_year();
  int year = now - now % 100 + static_cast<int>(two_digits);
  if (year > now + 20) year -= 100;
  if (year < now - 80) year += 100;
  return static_cast<uint32_t>(year);
}

// The claimed stretches of a line, disjoint (a stretch is claimed only when
// it overlaps none), by start: a line of thousands of dates (a CSV with
// CR-only line ends) asks for each one, so the question is a search, not a
// walk over every claim.
class Claims {
 public:
  bool overlaps(size_t start, size_t end) const {
    // Of the claims starting before `end`, the last one ends last.
    auto it = spans_.lower_bound(end);
    if (it == spans_.begin()) return false;
    return std::prev(it)->second > start;
  }
  // Claims mostly come in order of their start: the hint makes those cheap.
  void claim(size_t start, size_t end) { spans_.emplace_hint(spans_.end(), start, end); }

 private:
  std::map<size_t, size_t> spans_;  // start to end
};

// Lines at least this long are first checked for what some date patterns
// need (a month name, a numeric date's shape) before those patterns run over
// them: over a long line each pattern costs far more than the check, over a
// short one the check would not pay.
constexpr size_t kCheckLength = 1024;

// Of each month name the longest run of characters other than "s": where a
// caseless pattern finds the name, the lower-cased line holds that run as it
// is. Of the characters of the names only "s" has a case partner that does
// not lower-case to it (the long s "ſ"; the Kelvin sign lower-cases to "k").
const std::vector<std::string>& month_keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const MonthName& m : month_names()) {
      const std::string_view name = m.name;
      std::string_view best;
      size_t run = 0;  // where the current run starts
      for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != 's') continue;
        if (i - run > best.size()) best = name.substr(run, i - run);
        run = i + 1;
      }
      out.emplace_back(best);
    }
    return out;
  }();
  return keys;
}

// Whether `line` may hold a month name: false only when none can occur in
// it. Each pair of neighbouring bytes of the lower-cased line marks a bit;
// a key with a pair left unmarked does not occur in it.
bool may_name_a_month(std::string_view line, bool ascii) {
  // An ASCII line is lower-cased as its bytes are read, without a copy.
  const std::string lowered = ascii ? std::string() : unicode::to_lower(line);
  const std::string_view lower = ascii ? line : std::string_view(lowered);
  std::vector<uint64_t> pairs(65536 / 64, 0);
  auto fold = [](char c) { return static_cast<unsigned char>(ascii_lower(c)); };
  auto pair = [&](char a, char b) { return (size_t{fold(a)} << 8) | fold(b); };
  if (lower.empty()) return false;
  // The pair ending at each byte, with the byte before it.
  size_t p = fold(lower[0]);
  for (size_t i = 1; i < lower.size(); ++i) {
    p = ((p << 8) | fold(lower[i])) & 0xFFFF;
    pairs[p / 64] |= uint64_t{1} << (p % 64);
  }
  for (const std::string& key : month_keys()) {
    bool present = true;
    for (size_t i = 0; present && i + 1 < key.size(); ++i) {
      const size_t q = pair(key[i], key[i + 1]);
      present = pairs[q / 64] & (uint64_t{1} << (q % 64));
    }
    if (present) return true;
  }
  return false;
}

bool is_date_separator(char c) {
  return c == '-' || c == '/' || c == '.';
}

// Whether an ASCII line may hold a numeric date: false only when it has no
// one or two digits, separator, one or two digits, separator and two digits
// in a row, which every match of the pattern holds.
bool may_hold_numeric_date(std::string_view line) {
  auto digits = [&](size_t at, size_t n) {
    if (at + n > line.size()) return false;
    for (size_t k = at; k < at + n; ++k)
      if (!is_ascii_digit(line[k])) return false;
    return true;
  };
  for (size_t i = 1; i + 1 < line.size(); ++i) {
    if (!is_date_separator(line[i]) || !is_ascii_digit(line[i - 1]) || !is_ascii_digit(line[i + 1])) continue;
    const size_t j = i + 2 < line.size() && is_ascii_digit(line[i + 2]) ? i + 3 : i + 2;
    if (j < line.size() && is_date_separator(line[j]) && digits(j + 1, 2)) return true;
  }
  return false;
}

// The numeric dates' shapes of a line whose digits are all ASCII, as the
// NumericDate and YmdDate patterns find them (leftmost, each search going on
// after the previous match): a run of `first` digits, a separator, one or
// two digits, a separator and a run of `last` digits, the runs whole. A
// shorter run cannot be taken from a longer one, as the patterns' digits
// before and after the date are looked at.
void add_date_shapes(std::string_view line, size_t first_min, size_t first_max, size_t last_min,
                     size_t last_max, std::vector<std::pair<size_t, size_t>>& spans) {
  const size_t n = line.size();
  auto run_end = [&](size_t at) {
    while (at < n && is_ascii_digit(line[at])) ++at;
    return at;
  };
  for (size_t i = 0; i < n;) {
    if (!is_ascii_digit(line[i])) {
      ++i;
      continue;
    }
    const size_t a = run_end(i);
    size_t end = a;
    if (a - i >= first_min && a - i <= first_max && a < n && is_date_separator(line[a])) {
      const size_t b = run_end(a + 1);
      if (b - a - 1 >= 1 && b - a - 1 <= 2 && b < n && is_date_separator(line[b])) {
        const size_t c = run_end(b + 1);
        if (c - b - 1 >= last_min && c - b - 1 <= last_max) {
          spans.emplace_back(i, c);
          end = c;
        }
      }
    }
    i = end;
  }
}

}  // namespace

std::vector<std::pair<size_t, size_t>> numeric_date_spans(std::string_view line) {
  std::vector<std::pair<size_t, size_t>> spans;
  // A digit of another script is a digit to the patterns: only a line
  // without one is scanned by hand, in one pass per shape, which is what
  // this costs on every line that holds an amount.
  bool other_digits = false;
  for (size_t i = 0; i < line.size() && !other_digits;) {
    if (static_cast<unsigned char>(line[i]) < 0x80) {
      ++i;
      continue;
    }
    const unicode::Decoded d = unicode::decode(line, i);
    other_digits = unicode::is_numeric(d.cp);
    i += d.len;
  }
  if (other_digits) {
    for (const RegexMatch& m : rx_all(Rx::NumericDate, line)) spans.emplace_back(m.start(1), m.end(1));
    for (const RegexMatch& m : rx_all(Rx::YmdDate, line)) spans.emplace_back(m.start(1), m.end(1));
  } else {
    add_date_shapes(line, 1, 2, 4, 4, spans);
    add_date_shapes(line, 1, 2, 2, 2, spans);
    add_date_shapes(line, 4, 4, 1, 2, spans);
  }
  std::sort(spans.begin(), spans.end());
  return spans;
}

std::optional<uint32_t> month_number(std::string_view name) {
  std::string lower = unicode::to_lower(name);
  for (const MonthName& m : month_names())
    if (m.name == lower) return m.number;
  return std::nullopt;
}

std::string date_text(const DocDate& date, bool month_only) {
  if (date.month && (month_only || !date.day)) return fmt::format("{:04}-{:02}", date.year, *date.month);
  if (date.month && date.day) return fmt::format("{:04}-{:02}-{:02}", date.year, *date.month, *date.day);
  return fmt::format("{:04}", date.year);
}

DateScan scan_dates(std::string_view line, bool day_first) {
  DateScan scan;
  if (line.empty()) return scan;
  const int64_t year_limit = static_cast<int64_t>(current_year()) + 1;
  auto year_ok = [&](uint32_t y) { return y >= 1990 && static_cast<int64_t>(y) <= year_limit; };
  Claims claimed;
  auto add = [&](size_t pos, size_t end, DocDate d, bool two_digit_year = false) {
    scan.dates.push_back({pos, d, end, two_digit_year});
  };
  auto num = [](const RegexMatch& m, size_t g) { return ascii_number(m.str(g)).value_or(0); };

  // The CJK patterns need a year sign, the month-name ones a month name and
  // the numeric one a numeric date's shape: a pattern that cannot match is
  // not run, which on a long line saves a scan of it each.
  const bool year_sign =
      line.find("年") != std::string_view::npos || line.find("년") != std::string_view::npos;
  const bool long_line = line.size() >= kCheckLength;
  const bool ascii = long_line && std::all_of(line.begin(), line.end(),
                                              [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const bool month_name = !long_line || may_name_a_month(line, ascii);
  // Other scripts' digits are digits to the numeric pattern: only an ASCII
  // line is checked for the shape.
  const bool numeric = !ascii || may_hold_numeric_date(line);

  // Rows 1 and 2: year, month, day; an invalid match still claims its text.
  for (Rx id : {Rx::YmdDate, Rx::CjkDate}) {
    if (id == Rx::CjkDate && !year_sign) continue;
    for (const RegexMatch& m : rx_all(id, line)) {
      size_t s = m.start(1), e = m.end(1);
      if (claimed.overlaps(s, e)) continue;
      uint32_t y = num(m, 2), mo = num(m, 3);
      std::optional<uint32_t> day = ascii_number(m.str(4));
      claimed.claim(s, e);
      if (mo < 1 || mo > 12 || !year_ok(y)) continue;
      if (day && !day_exists(y, mo, *day)) continue;
      add(s, e, DocDate{static_cast<int32_t>(y), mo, day});
    }
  }
  // Row 3: year and month; an invalid one claims nothing.
  for (const RegexMatch& m : year_sign ? rx_all(Rx::CjkYearMonth, line) : std::vector<RegexMatch>()) {
    size_t s = m.start(1), e = m.end(1);
    if (claimed.overlaps(s, e)) continue;
    uint32_t y = num(m, 2), mo = num(m, 3);
    if (mo < 1 || mo > 12 || !year_ok(y)) continue;
    claimed.claim(s, e);
    add(s, e, DocDate{static_cast<int32_t>(y), mo, std::nullopt});
  }
  // Rows 4 and 5: month names with a day; invalid ones claim nothing.
  for (Rx id : {Rx::MonthDayYear, Rx::DayMonthYear}) {
    if (!month_name) break;
    const size_t month_group = id == Rx::MonthDayYear ? 1 : 2;
    const size_t day_group = id == Rx::MonthDayYear ? 2 : 1;
    for (const RegexMatch& m : rx_all(id, line)) {
      size_t s = m.start(), e = m.end();
      if (claimed.overlaps(s, e)) continue;
      auto mo = month_number(m.str(month_group));
      uint32_t y = num(m, 3);
      std::optional<uint32_t> day = ascii_number(m.str(day_group));
      if (!mo || !year_ok(y)) continue;
      if (day && !day_exists(y, *mo, *day)) continue;
      claimed.claim(s, e);
      add(s, e, DocDate{static_cast<int32_t>(y), *mo, day});
    }
  }
  // Row 6: numeric dates, read by the language's order where they are
  // ambiguous; every match claims its text. Nobody writes a month-first
  // date with dots: a dotted one is day-first whatever the language.
  for (const RegexMatch& m : numeric ? rx_all(Rx::NumericDate, line) : std::vector<RegexMatch>()) {
    size_t s = m.start(1), e = m.end(1);
    if (claimed.overlaps(s, e)) continue;
    uint32_t a = num(m, 2), b = num(m, 3), y = num(m, 4);
    claimed.claim(s, e);
    const bool dotted = line[m.end(2)] == '.';
    // A two-digit year is written day-first with dots or dashes ("18.10.14",
    // "24-01-18"); with slashes it follows the language's order as any date.
    const bool short_year = m.end(4) - m.start(4) == 2;
    // Groups of two digits are also the shape of a bank's code, a sort code
    // above all: as the value of a bank-details label it is no date. A
    // four-digit year is no such code, and is not looked at, as a line of
    // thousands of dates would ask for each.
    if (short_year && bank_label_before(line, s)) continue;
    if (short_year) y = full_year(y);
    const bool day_first_form = dotted || (short_year && line[m.end(2)] == '-');
    if (a > 12 || (b <= 12 && (day_first || day_first_form))) {
      if (b >= 1 && b <= 12 && a <= 31 && year_ok(y) && day_exists(y, b, a))
        add(s, e, DocDate{static_cast<int32_t>(y), b, a}, short_year);
    } else if (b <= 12 && b != a) {
      scan.ambiguous = true;
      scan.refused.push_back(s);
    } else if (a != 0 && b <= 31 && year_ok(y) && day_exists(y, a, b)) {
      add(s, e, DocDate{static_cast<int32_t>(y), a, b}, short_year);
    }
  }
  // Row 7: month name and year.
  for (const RegexMatch& m : month_name ? rx_all(Rx::MonthYear, line) : std::vector<RegexMatch>()) {
    size_t s = m.start(), e = m.end();
    if (claimed.overlaps(s, e)) continue;
    auto mo = month_number(m.str(1));
    uint32_t y = num(m, 2);
    if (!mo || !year_ok(y)) continue;
    claimed.claim(s, e);
    add(s, e, DocDate{static_cast<int32_t>(y), *mo, std::nullopt});
  }

  std::stable_sort(scan.dates.begin(), scan.dates.end(),
                   [](const DateCandidate& a, const DateCandidate& b) { return a.position < b.position; });
  std::sort(scan.refused.begin(), scan.refused.end());
  return scan;
}

namespace {

// Where a date is written: its line and its place among the dates that
// scan_dates finds in that line (the same in the line and in its lower-case
// form).
using DatePlace = std::pair<size_t, size_t>;

struct LabelledDate {
  std::string_view label;
  DocDate date;
  DateLabelKind kind;
  DatePlace place;
};

struct LabelHit {
  std::string_view phrase;
  DateLabelKind kind;
  size_t start, end;
};

// The label hits of every lower-cased line, found label by label over the
// joined lines; per line the same hits, in the same order, as searching each
// line for each label in list order.
std::vector<std::vector<LabelHit>> label_hits(std::span<const std::string> lower_lines,
                                              const JoinedLines& joined) {
  std::vector<std::vector<LabelHit>> hits(lower_lines.size());
  // The kept hits of each line, disjoint, for the clash test: a line of
  // thousands of labels would walk every kept hit per match.
  std::vector<Claims> kept(lower_lines.size());
  for (const DateLabel& label : date_labels()) {
    if (!joined.may_contain(label.phrase)) continue;
    size_t from = 0;
    while (auto m = next_phrase_match(joined.text(), label.phrase, from)) {
      size_t line = joined.line_of(m->first);
      size_t base = joined.line_start(line);
      size_t start = m->first - base, end = m->second - base;
      if (kept[line].overlaps(start, end)) continue;
      kept[line].claim(start, end);
      hits[line].push_back({label.phrase, label.kind, start, end});
    }
  }
  return hits;
}

// Words that say the invoice follows from another document or record:
// "Rechnung gemäß Betriebskostenrechnung vom 21.11.2011" dates the statement
// of costs, not the invoice. None of them is an ordinary preposition, so
// whatever date follows one is another thing's ("as per your letter dated",
// "conformément à nos conditions du"), unless it cites a law
// (`cites_a_law`).
// clang-format off
constexpr std::string_view kReferenceWords[] = {
    "gemäß", "gem.", "laut", "lt.",
    "according to", "as per", "further to", "referring to", "with reference to",
    "selon", "conformément à", "d'après",
    "según", "de acuerdo con",
    "come da", "in base a",
    "de acordo com",
    "volgens"};
// Words that may introduce another document too, but are also ordinary
// words ("Fattura per servizi", "Rechnung zu 50 %", "secondo acconto"): only
// before an invoice that is a thing with a date of its own ("zu unserer
// Rechnung Nr. 77 vom") do they make that invoice another.
constexpr std::string_view kAmbiguousReferenceWords[] = {
    "zu", "zur", "zum", "aus", "per", "entsprechend", "re", "suivant", "conforme", "secondo", "segundo",
    "regarding", "bezüglich", "bzgl.", "betreffend", "referente a"};
// Things that have a date of their own: a date right after one ("your
// enquiry dated", "des Rahmenvertrags vom", "du contrat du") is that thing's,
// not the invoice's. Whole words or phrases, in any of the endings of
// kThingEndings ("orders", "Vertrags", "Gesetzes"). What is billed (services,
// work, goods, a lecture, a maintenance visit) is none of them.
constexpr std::string_view kDatedThings[] = {
    // documents: orders, delivery notes, contracts, invoices, letters,
    // statements of costs, quotes and offers
    "order", "purchase order", "delivery", "delivery note", "contract", "agreement", "invoice", "bill", "letter",
    "statement", "quote", "quotation", "estimate", "offer",
    "commande", "bon de commande", "livraison", "bon de livraison", "contrat", "accord", "facture", "lettre",
    "courrier", "décompte", "devis", "offre",
    "pedido", "orden", "albarán", "albaran", "entrega", "contrato", "acuerdo", "factura", "carta",
    "presupuesto", "cotización", "cotizacion", "oferta",
    "bestellung", "bestellnummer", "auftrag", "auftragsnummer", "lieferschein", "lieferung", "vertrag",
    "vereinbarung", "rechnung", "schreiben", "brief", "abrechnung", "kostenaufstellung", "kostenvoranschlag",
    "angebot",
    "encomenda", "guia de remessa", "remessa", "acordo", "fatura", "orçamento", "orcamento", "proposta",
    "ordine", "ordinazione", "consegna", "bolla", "ddt", "documento di trasporto", "contratto", "accordo",
    "fattura", "lettera", "preventivo", "offerta",
    "factuur", "bestelling", "overeenkomst", "offerte", "pakbon", "levering",
    // messages: e-mails, enquiries, requests, reminders
    "e-mail", "email", "message", "enquiry", "inquiry", "request", "reminder",
    "courriel", "demande", "relance",
    "correo", "correo electrónico", "mensaje", "solicitud", "petición", "peticion", "recordatorio",
    "mail", "nachricht", "anfrage", "mahnung", "erinnerung",
    "mensagem", "solicitação", "solicitacao", "lembrete",
    "messaggio", "richiesta", "sollecito", "promemoria",
    // calls, talks and meetings
    "call", "phone call", "conversation", "meeting",
    "appel", "appel téléphonique", "réunion",
    "llamada", "conversación", "conversacion", "reunión", "reunion",
    "anruf", "telefonat", "gespräch", "besprechung",
    "chamada", "telefonema", "conversa", "reunião", "reuniao",
    "telefonata", "chiamata", "conversazione", "riunione",
    // laws and regulations
    "law", "regulation", "directive",
    "loi", "règlement", "décret", "decret",
    "ley", "reglamento", "decreto", "directiva",
    "gesetz", "verordnung", "richtlinie",
    "lei", "regulamento", "diretiva",
    "legge", "regolamento", "direttiva"};
// The plural and genitive endings a thing's word may carry.
constexpr std::string_view kThingEndings[] = {"", "s", "es", "n", "en", "'s", "’s"};
// German and Dutch write a compound as one word with the thing last
// ("Nebenkostenabrechnung", "Rahmenvertrags", "Umsatzsteuergesetzes"): a
// word that ends in one of these names that thing too.
constexpr std::string_view kCompoundThings[] = {
    "bestellung", "auftrag", "lieferschein", "lieferung", "vertrag", "vereinbarung", "rechnung", "schreiben",
    "brief", "abrechnung", "kostenaufstellung", "kostenvoranschlag", "angebot", "mail", "nachricht", "anfrage",
    "mahnung", "erinnerung", "anruf", "telefonat", "gespräch", "besprechung", "gesetz", "verordnung",
    "richtlinie", "factuur", "bestelling", "overeenkomst", "offerte", "pakbon", "levering"};
// Words whose last part is none of those things, though they end in one of
// their words: a calculation, a set-off, a credit against a sum.
constexpr std::string_view kNotThings[] = {
    "berechnung", "verrechnung", "anrechnung", "aufrechnung", "umrechnung", "zurechnung", "hochrechnung"};
// The words that link a thing to its date: "dated", "vom", "du", "del".
constexpr std::string_view kDateLinks[] = {"dated", "of", "from", "on", "vom", "von", "du", "del", "de", "dal", "van"};
// Those of them that date the invoice itself after its word ("Rechnung Nr.
// 4711 vom"): "Invoice payable on" names another date.
constexpr std::string_view kOwnDateLinks[] = {"dated", "vom", "du", "del", "van"};
// What stands between a thing and its number: "Rechnung Nr. 77", "ordine n.
// 12", "Invoice No. 123".
constexpr std::string_view kNumberMarks[] = {"nr.", "nr", "no.", "no", "n.", "n°", "nº", "n.º", "n.°", "núm.",
                                             "num.", "#", "number", "nummer", "numéro", "número", "numero"};
// The words that cite a law by its section or article ("gemäß § 14 UStG",
// "Paragraph 14", "Art. 226 MwStSystRL", "l'art. 289 du CGI", "l'article
// 289"), each followed by the number.
constexpr std::string_view kLawWords[] = {
    "§", "§§", "paragraph", "paragraf", "par.", "art.", "artikel", "article", "artículo", "articulo",
    "artigo", "articolo", "section", "sec."};
// What may stand between a reference word and the law word.
constexpr std::string_view kLawArticles[] = {"l'", "l’", "dem", "den", "the", "el", "del", "al", "do", "o",
                                             "il", "dell'", "dell’", "ao"};
// clang-format on

// True when a thing with a date of its own ends `s`: one of kDatedThings
// with one of its endings, standing as a word of its own or, for the
// German ones, as a compound's last part.
bool thing_ends(std::string_view s) {
  auto starts_word = [&](size_t at) { return at == 0 || !is_word_char(unicode::decode_before(s, at).cp); };
  for (std::string_view ending : kThingEndings) {
    if (!s.ends_with(ending)) continue;
    const std::string_view stem = s.substr(0, s.size() - ending.size());
    for (std::string_view thing : kDatedThings)
      if (stem.ends_with(thing) && starts_word(stem.size() - thing.size())) return true;
    for (std::string_view thing : kCompoundThings)
      if (stem.ends_with(thing) &&
          std::none_of(std::begin(kNotThings), std::end(kNotThings), [&](std::string_view n) {
            return n.size() > thing.size() && n.ends_with(thing) && stem.ends_with(n);
          }))
        return true;
  }
  return false;
}

// True when `s` names a thing with a date of its own in one of its words.
bool names_a_thing(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto [cp, len] = unicode::decode(s, i);
    i += len;
    if (is_word_char(cp) && (i == s.size() || !is_word_char(unicode::decode(s, i).cp)) &&
        thing_ends(s.substr(0, i)))
      return true;
  }
  return false;
}

// A reference word that cites a law ("Rechnung gemäß § 14 UStG vom …", the
// wording German invoices are required to carry, "gemäß Paragraph 14",
// "selon l'art. 289 du CGI") names no document by that alone: a law word,
// after an article at most, and a number.
bool cites_a_law(std::string_view rest) {
  auto skip_blanks = [&] {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  };
  skip_blanks();
  for (std::string_view a : kLawArticles) {
    // An elided article is written against the law word, the others apart.
    const bool elided = a.ends_with("'") || a.ends_with("’");
    if (rest.starts_with(a) && (elided || (rest.size() > a.size() && rest[a.size()] == ' '))) {
      rest.remove_prefix(a.size());
      skip_blanks();
      break;
    }
  }
  for (std::string_view law : kLawWords) {
    if (!rest.starts_with(law)) continue;
    std::string_view after = rest.substr(law.size());
    // "§14" and "art.226" are written without a blank; a whole word is
    // followed by one.
    const bool closed = law.starts_with("§") || law.ends_with('.');
    if (!closed && (after.empty() || after.front() != ' ')) continue;
    while (!after.empty() && after.front() == ' ') after.remove_prefix(1);
    if (!after.empty() && is_ascii_digit(after.front())) return true;
  }
  return false;
}

// True when `lower` says it follows from something else by a reference word
// that cites no law ("conformément à nos conditions").
bool refers(std::string_view lower) {
  for (std::string_view w : kReferenceWords)
    for (const ByteRange& r : find_phrase_matches(lower, w))
      if (!cites_a_law(lower.substr(r.second))) return true;
  return false;
}

// True when `lower` refers to another thing: by a reference word, or by an
// ambiguous one (or a reference word citing a law) followed, later in it,
// by the naming of a thing with a date of its own.
bool mentions_reference(std::string_view lower) {
  if (refers(lower)) return true;
  for (auto list : {std::span<const std::string_view>(kReferenceWords),
                    std::span<const std::string_view>(kAmbiguousReferenceWords)})
    for (std::string_view w : list)
      for (const ByteRange& r : find_phrase_matches(lower, w))
        if (names_a_thing(lower.substr(r.second))) return true;
  return false;
}

// The blank-separated word of `s` that ends at `end` (blanks before `end`
// skipped), and where it starts.
std::string_view word_before(std::string_view s, size_t end, size_t& start) {
  while (end > 0 && s[end - 1] == ' ') --end;
  start = end;
  while (start > 0 && s[start - 1] != ' ') --start;
  return s.substr(start, end - start);
}

bool has_ascii_digit(std::string_view w) {
  return std::any_of(w.begin(), w.end(), is_ascii_digit);
}

// The dates of a lower-cased line that has an invoice word before a date
// link: the invoice's own date and the other things' dates, with the phrases
// that date those. A date right after a thing with a date of its own and its
// link ("your enquiry dated", "des Rahmenvertrags vom") is that thing's; a
// link after the invoice's own word and number, or after what is billed
// ("Invoice No. 123 dated", "Rechnung betreffend Heizungswartung vom"),
// dates the invoice, unless a reference word says it follows from something
// else ("conformément à nos conditions du") or one of the three words before
// the invoice word makes it another invoice ("laut unserer Rechnung vom").
// The invoice's date is the first date after such a link that no other
// thing claims, also past a citation ("selon l'art. 289 du CGI, émise le").
struct InvoiceDated {
  std::optional<DocDate> own;
  std::vector<DocDate> others;
  std::vector<std::pair<size_t, size_t>> referenced;  // start, end of each phrase dating another thing
};

InvoiceDated invoice_dated(std::string_view lower, const DateScan& scan) {
  InvoiceDated out;
  const auto m = rx_first(Rx::InvoiceDated, lower);
  if (!m) return out;
  const size_t head = m->start();
  size_t head_end = head;
  while (head_end < lower.size() && is_word_char(unicode::decode(lower, head_end).cp))
    head_end += unicode::decode(lower, head_end).len;
  size_t from = head;
  for (int words = 0; words < 3 && from > 0; ++words) {
    while (from > 0 && lower[from - 1] == ' ') --from;
    while (from > 0 && lower[from - 1] != ' ') --from;
  }
  const bool another_invoice = mentions_reference(lower.substr(from, head_end - from));
  // Where the first reference word after the invoice word that cites no law
  // starts: found once, as a line of many dates asks for each.
  size_t first_reference = lower.size();
  for (std::string_view w : kReferenceWords)
    for (const ByteRange& r : find_phrase_matches(lower, w))
      if (r.first >= head_end && r.first < first_reference && !cites_a_law(lower.substr(r.second)))
        first_reference = r.first;
  // Whether what the link at `link_start` dates is the invoice, and where
  // the word it dates starts: the word before the link, past its number.
  auto dates_the_invoice = [&](size_t link_start, size_t& start) {
    size_t at = link_start;
    std::string_view word = word_before(lower, at, start);
    if (has_ascii_digit(word)) {
      at = start;
      word = word_before(lower, at, start);
      if (one_of(word, kNumberMarks)) {
        at = start;
        word = word_before(lower, at, start);
      }
    }
    while (!word.empty() && !is_word_char(unicode::decode_before(word, word.size()).cp))
      word.remove_suffix(unicode::decode_before(word, word.size()).len);
    if (start == head) return !another_invoice;
    if (word.empty() || thing_ends(lower.substr(0, start + word.size()))) return false;
    return !another_invoice && first_reference >= link_start;
  };
  // The dates right after a link that dates another thing, by position.
  std::vector<size_t> claimed;
  for (const DateCandidate& d : scan.dates) {
    if (d.position < head_end) continue;
    size_t link_start = 0, start = 0;
    if (!one_of(word_before(lower, d.position, link_start), kDateLinks) ||
        dates_the_invoice(link_start, start))
      continue;
    const size_t link_end = lower.find(' ', link_start);
    out.others.push_back(d.date);
    out.referenced.emplace_back(start, link_end == std::string_view::npos ? lower.size() : link_end);
    claimed.push_back(d.position);
  }
  // The invoice's own date is the first date no other thing claims after
  // the first link that dates the invoice ("Rechnung Nr. 4711 vom",
  // "Facture selon l'art. 289 du CGI, émise le …").
  for (size_t at = head_end; at < lower.size();) {
    size_t start = at;
    while (start < lower.size() && lower[start] == ' ') ++start;
    size_t end = start;
    while (end < lower.size() && lower[end] != ' ') ++end;
    at = end;
    size_t thing_start = 0;
    if (end == start || !one_of(lower.substr(start, end - start), kOwnDateLinks) ||
        !dates_the_invoice(start, thing_start))
      continue;
    for (const DateCandidate& d : scan.dates)
      if (d.position >= end && !std::binary_search(claimed.begin(), claimed.end(), d.position)) {
        out.own = d.date;
        break;
      }
    break;
  }
  return out;
}

// Chinese, Japanese and Korean write a thing's date before it, joined by a
// word that says "dated" ("2024年2月2日付のご注文", "2024年1月1日签订的合同",
// "2024년 1월 1일자 계약"): such a date is that thing's. A date followed by a
// thing without one ("2024年3月5日 ご注文ありがとうございます") is not.
// clang-format off
constexpr std::string_view kCjkDateJoins[] = {
    "付けの", "付の", "付け", "付", "締結の", "の",
    "签订的", "签署的", "簽訂的", "簽署的", "的",
    "자의", "자"};
constexpr std::string_view kCjkDatedThings[] = {
    // ja
    "注文", "発注", "契約", "見積", "納品書", "書面", "手紙", "メール", "問い合わせ", "依頼", "打ち合わせ",
    "会議", "電話", "通話", "法律", "政令",
    // zh-Hans
    "订单", "合同", "协议", "报价", "送货单", "信函", "邮件", "询价", "请求", "通话", "电话", "会议", "会谈",
    "法律", "条例",
    // zh-Hant
    "訂單", "合約", "協議", "報價", "送貨單", "郵件", "詢價", "會議", "會談", "條例",
    // ko
    "주문", "발주", "계약", "견적", "납품서", "서신", "편지", "이메일", "메일", "문의", "요청", "통화", "전화",
    "회의", "미팅", "법률", "규정"};
// The invoice words of a line these dates are looked for in.
constexpr std::string_view kCjkInvoiceWords[] = {"請求", "发票", "發票", "청구"};
// clang-format on

// The dates of `lower` that are a thing's by the Chinese, Japanese and
// Korean word order, in a line that names the invoice.
std::vector<DocDate> dates_before_things(std::string_view lower, const DateScan& scan) {
  std::vector<DocDate> out;
  if (std::none_of(std::begin(kCjkInvoiceWords), std::end(kCjkInvoiceWords),
                   [&](std::string_view w) { return lower.find(w) != std::string_view::npos; }))
    return out;
  for (const DateCandidate& d : scan.dates) {
    if (!d.date.day) continue;
    // A date of this script ends with its day sign.
    size_t end = std::string_view::npos;
    // Looked for in the few bytes a date takes, so that a line of many
    // dates is not searched to its end for each.
    const std::string_view near = lower.substr(d.position, 27);
    for (std::string_view sign : {std::string_view("日"), std::string_view("일")})
      if (size_t at = near.find(sign); at != std::string_view::npos)
        end = std::min(end, d.position + at + sign.size());
    if (end == std::string_view::npos) continue;
    std::string_view rest = lower.substr(end);
    auto skip_blanks = [&] {
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    };
    skip_blanks();
    const auto join = std::find_if(std::begin(kCjkDateJoins), std::end(kCjkDateJoins),
                                   [&](std::string_view j) { return rest.starts_with(j); });
    if (join == std::end(kCjkDateJoins)) continue;
    rest.remove_prefix(join->size());
    skip_blanks();
    // The polite prefix of "ご注文", "お問い合わせ".
    for (std::string_view honorific : {std::string_view("ご"), std::string_view("お")})
      if (rest.starts_with(honorific)) rest.remove_prefix(honorific.size());
    if (std::any_of(std::begin(kCjkDatedThings), std::end(kCjkDatedThings),
                    [&](std::string_view t) { return rest.starts_with(t); }))
      out.push_back(d.date);
  }
  return out;
}

// Words that join a qualifier to a bare date label: "Date of delivery",
// "Datum der Lieferung", "data di consegna", "date d'échéance".
constexpr std::string_view kQualifierLinks[] = {"of", "de", "du", "des", "del", "della", "dello", "dei",
                                                "di", "da", "do", "der", "den", "von",   "vom"};
// Links written elided against the qualifier: "date d'échéance", "data
// dell'ordine".
constexpr std::string_view kElidedLinks[] = {"d'", "d’", "dell'", "dell’", "dall'", "dall’"};
constexpr std::string_view kArticles[] = {"the", "this", "la",  "le",  "l'", "l’",
                                          "el",  "die",  "der", "das", "o",  "a"};
constexpr std::string_view kElidedArticles[] = {"l'", "l’"};

// The document itself after the link keeps the bare label as it is: "data
// del documento", "Datum des Dokuments".
constexpr std::string_view kDocumentItself[] = {"document", "documento", "dokument", "dokuments"};

// Qualifiers that the date labels name in a label of their own, with that
// label (as the English row writes it): "Date of payment" is read as
// "payment date", "Datum der Fälligkeit" as "due date". A qualifier in
// neither list makes the bare label another date's ("Date of delivery").
struct Qualifier {
  std::string_view word;
  std::string_view label;
};
// clang-format off
constexpr Qualifier kQualifiers[] = {
    {"payment", "payment date"}, {"paiement", "payment date"}, {"pago", "payment date"},
    {"zahlung", "payment date"}, {"pagamento", "payment date"},
    {"receipt", "receipt date"}, {"reçu", "receipt date"}, {"recibo", "receipt date"},
    {"quittung", "receipt date"}, {"ricevuta", "receipt date"},
    {"order", "order date"}, {"commande", "order date"}, {"pedido", "order date"},
    {"bestellung", "order date"}, {"auftrag", "order date"}, {"auftrags", "order date"},
    {"ordine", "order date"}, {"encomenda", "order date"},
    {"quote", "quote date"}, {"quotation", "quotation date"}, {"estimate", "estimate date"},
    {"devis", "quote date"}, {"presupuesto", "quote date"}, {"cotización", "quote date"},
    {"cotizacion", "quote date"}, {"angebot", "quote date"}, {"angebots", "quote date"},
    {"orçamento", "quote date"}, {"orcamento", "quote date"}, {"cotação", "quote date"},
    {"cotacao", "quote date"}, {"preventivo", "quote date"},
    {"offer", "offer date"}, {"offre", "offer date"}, {"oferta", "offer date"}, {"offerta", "offer date"},
    {"transaction", "transaction date"}, {"transacción", "transaction date"},
    {"transaccion", "transaction date"}, {"transaktion", "transaction date"},
    {"transação", "transaction date"}, {"transacao", "transaction date"},
    {"transazione", "transaction date"},
    {"purchase", "purchase date"}, {"achat", "purchase date"}, {"compra", "purchase date"},
    {"kauf", "purchase date"}, {"kaufs", "purchase date"}, {"acquisto", "purchase date"},
    {"sale", "sale date"}, {"vente", "sale date"}, {"venta", "sale date"}, {"verkauf", "sale date"},
    {"verkaufs", "sale date"}, {"venda", "sale date"}, {"vendita", "sale date"},
    {"invoice", "invoice date"}, {"facture", "invoice date"}, {"factura", "invoice date"},
    {"fatura", "invoice date"}, {"fattura", "invoice date"}, {"rechnung", "invoice date"},
    {"factuur", "invoice date"},
    {"issue", "issue date"}, {"issuance", "issue date"}, {"émission", "issue date"},
    {"emission", "issue date"}, {"emisión", "issue date"}, {"emision", "issue date"},
    {"expedición", "issue date"}, {"expedicion", "issue date"}, {"ausstellung", "issue date"},
    {"emissão", "issue date"}, {"emissao", "issue date"}, {"emissione", "issue date"},
    {"billing", "billing date"}, {"facturation", "billing date"}, {"facturación", "billing date"},
    {"facturacion", "billing date"}, {"rechnungsstellung", "billing date"},
    {"faturação", "billing date"}, {"faturamento", "billing date"}, {"fatturazione", "billing date"},
    {"acceptance", "acceptance date"}, {"acceptation", "acceptance date"},
    {"aceptación", "acceptance date"}, {"annahme", "acceptance date"},
    {"aceitação", "acceptance date"}, {"accettazione", "acceptance date"},
    {"due", "due date"}, {"échéance", "due date"}, {"echeance", "due date"},
    {"vencimiento", "due date"}, {"fälligkeit", "due date"}, {"vencimento", "due date"},
    {"scadenza", "due date"},
    {"expiry", "expiry date"}, {"expiration", "expiration date"}, {"expiración", "expiry date"},
    {"expiracion", "expiry date"}, {"ablauf", "expiry date"}, {"validité", "expiry date"},
    {"validez", "expiry date"}, {"gültigkeit", "expiry date"}, {"validade", "expiry date"},
    {"validità", "expiry date"},
    {"completion", "completion date"}, {"possession", "possession date"},
    {"statement", "statement date"}, {"relevé", "statement date"}, {"releve", "statement date"},
    {"closing", "closing date"},
    {"pay", "pay date"}, {"paie", "pay date"}, {"auszahlung", "pay date"}};
// clang-format on

// The kind of the date label `phrase` in the merged table.
DateLabelKind kind_of_label(std::string_view phrase) {
  for (const DateLabel& l : date_labels())
    if (l.phrase == phrase) return l.kind;
  throw Panic(log::panic_text("no date label \"{}\"", phrase));
}

// The next space-separated word of `s` from byte `at`, and where it ends.
std::string_view next_word(std::string_view s, size_t& at) {
  while (at < s.size() && s[at] == ' ') ++at;
  size_t b = at;
  while (at < s.size() && s[at] != ' ') ++at;
  return s.substr(b, at - b);
}

bool starts_with_letter(std::string_view w) {
  return !w.empty() && unicode::is_alphabetic(unicode::decode(w, 0).cp);
}

// `w` without the elided form in `list` it starts with, if any; true when
// there was one.
bool drop_elision(std::string_view& w, std::span<const std::string_view> list) {
  for (std::string_view e : list)
    if (w.starts_with(e)) {
      w.remove_prefix(e.size());
      return true;
    }
  return false;
}

// How a bare date label reads where it stands: as itself, as the label its
// qualifier names ("Date of payment" as "payment date"), or as the label of
// some other date ("Date of delivery"). A date or a month name after the link
// ("Datum vom 12.03.2024", "date du 5 mars") is the bare label's own date.
struct BareLabelReading {
  enum { Itself, Named, Other } how = Itself;
  DateLabelKind kind = DateLabelKind::Generic;  // of a Named reading
};

BareLabelReading read_bare_label(std::string_view lower, size_t end) {
  size_t at = end;
  std::string_view rest = next_word(lower, at);
  if (!drop_elision(rest, kElidedLinks)) {
    if (!one_of(rest, kQualifierLinks)) return {};
    rest = next_word(lower, at);
    if (one_of(rest, kArticles)) rest = next_word(lower, at);
  }
  drop_elision(rest, kElidedArticles);
  while (!rest.empty() && !unicode::is_alphanumeric(unicode::decode_before(rest, rest.size()).cp))
    rest.remove_suffix(1);
  if (!starts_with_letter(rest) || month_number(rest) || one_of(rest, kDocumentItself)) return {};
  static const std::map<std::string_view, DateLabelKind> named = [] {
    std::map<std::string_view, DateLabelKind> m;
    for (const Qualifier& q : kQualifiers) m.emplace(q.word, kind_of_label(q.label));
    return m;
  }();
  const auto it = named.find(rest);
  if (it == named.end()) return {BareLabelReading::Other};
  return {BareLabelReading::Named, it->second};
}

// What joins the two dates of a span: "01.05.2018 - 31.05.2018", "du 1 au
// 31 mai 2018", "1 May to 31 May 2018".
constexpr std::string_view kSpanJoins[] = {"-",  "–", "—",   "~",  "bis",  "to",  "until", "au",
                                           "al", "a", "até", "ao", "fino", "tot", "至"};

// True when the text from one date's start to the next date's start holds
// nothing but the first date and a word that joins a span.
bool joins_a_span(std::string_view between) {
  bool joined = false;
  size_t at = 0;
  for (std::string_view w = next_word(between, at); !w.empty(); w = next_word(between, at)) {
    if (one_of(w, kSpanJoins)) {
      joined = true;
    } else if (has_ascii_digit(w)) {
      // "01.05.2018-" before "31.05.2018", or a part of the first date.
      if (w.ends_with("-") || w.ends_with("–")) joined = true;
    } else if (!month_number(w) && !month_number(w.substr(0, w.find_last_not_of(".,") + 1))) {
      return false;
    }
  }
  return joined;
}

// Whether a date stands on its line as a date alone, with a time at most
// ("24-01-18 14:02"), and under no bank-details label: a two-digit-year
// date elsewhere is as likely a code ("Sort code 20-12-19", "Barclays
// 20-12-19 43567890"), and is the document's date only under a date label.
bool stands_alone(std::span<const std::string> lines, size_t i, const DateCandidate& d) {
  constexpr std::string_view kTimeWords[] = {"am", "pm", "a.m.", "p.m.", "h", "uhr"};
  const std::string_view line = lines[i];
  for (std::string_view rest : {line.substr(0, d.position), line.substr(d.end)}) {
    size_t at = 0;
    for (std::string_view w = next_word(rest, at); !w.empty(); w = next_word(rest, at)) {
      const bool time = std::all_of(w.begin(), w.end(), [](char c) {
        return is_ascii_digit(c) || c == ':' || c == '.' || c == ',' || c == '-' || c == '/';
      });
      if (!time && !one_of(unicode::to_lower(w), kTimeWords)) return false;
    }
  }
  return i == 0 || !bank_label_before(lines[i - 1], lines[i - 1].size());
}

struct ChoiceRule {
  std::vector<DateLabelKind> kinds;
  float weight;
  bool month_only;
};

std::vector<ChoiceRule> rules_for(std::optional<DocKind> kind) {
  using K = DateLabelKind;
  if (kind == DocKind::CardStatement || kind == DocKind::BankStatement)
    return {{{K::Period}, 0.25f, true}, {{K::StatementDate}, 0.2f, true}};
  if (kind == DocKind::PayStub)
    return {{{K::PayDate}, 0.25f, false}, {{K::IssueDate}, 0.25f, false}, {{K::Generic}, 0.2f, false}};
  return {{{K::IssueDate}, 0.25f, false}, {{K::Generic}, 0.2f, false}};
}

std::string shown_label(std::string_view label) {
  while (!label.empty() && label.back() == ':') label.remove_suffix(1);
  return title_case(label);
}

}  // namespace

void extract_dates(std::optional<DocKind> kind, std::span<const std::string> lines,
                   std::span<const std::string> lower_lines, bool day_first, DocAnalysis& analysis,
                   float& confidence, const JoinedLines* joined_lower) {
  // A. The labelled dates, line by line.
  std::vector<LabelledDate> labelled;
  // Dates that are known to be another document's ("gemäß Bestellung vom")
  // or another label's ("Date of delivery"): never the document's own, not
  // even as its only date. They are left out where they are written, not by
  // their value: an invoice delivered on the day it was issued keeps its
  // own date written elsewhere.
  std::set<DatePlace> other_dates;
  bool ambiguous = false;
  // A label of the document's own date stands over a date refused as read
  // two ways: that date is unknown, and no other date is the only one. A
  // due date's, a statement date's or another thing's label says nothing of
  // it.
  bool own_date_refused = false;
  auto refuse_own = [&](DateLabelKind label) {
    if (label != DateLabelKind::OtherThing && label != DateLabelKind::DueDate &&
        label != DateLabelKind::StatementDate)
      own_date_refused = true;
  };
  const std::optional<JoinedLines> own =
      joined_lower ? std::nullopt : std::optional<JoinedLines>(std::in_place, lower_lines);
  const std::vector<std::vector<LabelHit>> all_hits =
      label_hits(lower_lines, joined_lower ? *joined_lower : *own);
  for (size_t i = 0; i < lower_lines.size(); ++i) {
    const std::string& lower = lower_lines[i];
    // The dates of this line that equal one of `dates`.
    auto leave_out_in_line = [&](const DateScan& scan, const std::vector<DocDate>& dates) {
      for (size_t k = 0; k < scan.dates.size(); ++k)
        if (std::find(dates.begin(), dates.end(), scan.dates[k].date) != dates.end())
          other_dates.insert({i, k});
    };
    InvoiceDated dated;
    if (rx_search(Rx::InvoiceDated, lower)) {
      const DateScan line_scan = scan_dates(lower, day_first);
      dated = invoice_dated(lower, line_scan);
      leave_out_in_line(line_scan, dated.others);
      if (dated.own)
        labelled.push_back({"invoice date", *dated.own, DateLabelKind::IssueDate, {i, SIZE_MAX}});
    }
    if (lower.find("年") != std::string::npos || lower.find("년") != std::string::npos) {
      const DateScan line_scan = scan_dates(lower, day_first);
      leave_out_in_line(line_scan, dates_before_things(lower, line_scan));
    }
    std::vector<LabelHit> hits = all_hits[i];
    if (hits.empty()) continue;
    std::stable_sort(hits.begin(), hits.end(),
                     [](const LabelHit& a, const LabelHit& b) { return a.start < b.start; });
    DateScan scan = scan_dates(lower, day_first);
    if (scan.ambiguous) ambiguous = true;
    auto ordinal = [&](const DateCandidate* d) { return static_cast<size_t>(d - scan.dates.data()); };
    std::vector<const LabelHit*> pending;
    for (size_t h = 0; h < hits.size(); ++h) {
      size_t from = hits[h].end;
      size_t to = h + 1 < hits.size() ? hits[h + 1].start : lower.size();
      // The dates are in order of position: the window is found by search,
      // not by a walk over every date of the line per label.
      auto position_before = [](const DateCandidate& d, size_t p) { return d.position < p; };
      const auto first = std::lower_bound(scan.dates.begin(), scan.dates.end(), from, position_before);
      const auto last = std::lower_bound(first, scan.dates.end(), std::max(from, to), position_before);
      std::vector<const DateCandidate*> in_window;
      for (auto d = first; d != last; ++d) in_window.push_back(&*d);
      // The first date after the label was refused as read two ways: the
      // label's own date is unknown, and a later one is not it.
      const auto refused_first = std::lower_bound(scan.refused.begin(), scan.refused.end(), from);
      const bool own_refused = refused_first != scan.refused.end() && *refused_first < std::max(from, to) &&
                               (in_window.empty() || *refused_first < in_window.front()->position);
      // A delivery's or a service's date ("Liefer- und Leistungsdatum:
      // 03.06.2018") is that thing's, with the end of its span
      // ("Leistungszeitraum: 01.05.2018 - 31.05.2018"), and never the
      // document's, not even as its only date. Such a label followed by
      // other words ("Lieferdatum: nach Vereinbarung") dates nothing below
      // it; one that heads a column takes the date under it, as any label.
      if (hits[h].kind == DateLabelKind::OtherThing) {
        if (in_window.empty()) {
          const std::string_view rest = std::string_view(lower).substr(from, std::max(from, to) - from);
          if (std::any_of(rest.begin(), rest.end(), [](char c) { return c != ' ' && c != ':'; })) continue;
        } else {
          other_dates.insert({i, ordinal(in_window.front())});
          if (in_window.size() > 1 &&
              joins_a_span(
                  lower.substr(in_window[0]->position, in_window[1]->position - in_window[0]->position)))
            other_dates.insert({i, ordinal(in_window[1])});
          continue;
        }
      }
      // A bare label with a qualifier reads as the label the qualifier
      // names ("Date of payment" as "payment date"); one naming no label of
      // the table still ends the window before it, but its date belongs to
      // another label ("Date of delivery"), and so is not the document's
      // only date either.
      if (hits[h].kind == DateLabelKind::Generic) {
        const BareLabelReading reading = read_bare_label(lower, hits[h].end);
        if (reading.how == BareLabelReading::Other) {
          if (!in_window.empty()) other_dates.insert({i, ordinal(in_window.front())});
          continue;
        }
        // A qualifier naming the document's own date ("Date of payment" on a
        // receipt) leaves the bare label as it is; one naming a due, pay or
        // statement date gives it that label's kind.
        if (reading.how == BareLabelReading::Named && reading.kind != DateLabelKind::IssueDate)
          hits[h].kind = reading.kind;
      }
      // Nor does a label inside a phrase that dates another document
      // ("Invoice as per order 5512 dated 3 March 2024").
      if (std::any_of(dated.referenced.begin(), dated.referenced.end(),
                      [&](const auto& r) { return r.first <= hits[h].start && hits[h].end <= r.second; }))
        continue;
      if (own_refused) {
        refuse_own(hits[h].kind);
        continue;
      }
      if (in_window.empty()) {
        pending.push_back(&hits[h]);
        continue;
      }
      const DateCandidate* pick =
          hits[h].kind == DateLabelKind::Period ? in_window.back() : in_window.front();
      labelled.push_back({hits[h].phrase, pick->date, hits[h].kind, {i, ordinal(pick)}});
    }
    if (pending.empty()) continue;
    for (size_t j = i + 1; j < lower_lines.size() && j <= i + 2; ++j) {
      // A line with an occurrence of any label has at least one kept hit.
      if (!all_hits[j].empty()) continue;
      DateScan next = scan_dates(lower_lines[j], day_first);
      if (next.dates.empty() && next.refused.empty()) continue;
      // The labels pair with the row's dates in order, the refused ones
      // among them: a label over a refused date takes none, and the labels
      // after it keep their own.
      size_t read = 0, refused = 0;
      for (size_t k = 0; k < pending.size() && read + refused < next.dates.size() + next.refused.size();
           ++k) {
        const bool is_refused =
            refused < next.refused.size() &&
            (read == next.dates.size() || next.refused[refused] < next.dates[read].position);
        if (is_refused) {
          ++refused;
          refuse_own(pending[k]->kind);
          continue;
        }
        if (pending[k]->kind == DateLabelKind::OtherThing)
          other_dates.insert({j, read});
        else
          labelled.push_back({pending[k]->phrase, next.dates[read].date, pending[k]->kind, {j, read}});
        ++read;
      }
      break;
    }
  }

  // Scans of the document lines as written, shared by steps B and D so that
  // each line is scanned once for both.
  std::vector<std::optional<DateScan>> doc_scans(lines.size());
  auto scan_line = [&](size_t i) -> const DateScan& {
    if (!doc_scans[i]) doc_scans[i] = scan_dates(lines[i], day_first);
    return *doc_scans[i];
  };

  // B. The ambiguity flag covers every line of the document.
  if (!ambiguous)
    for (size_t i = 0; i < lines.size(); ++i)
      if (scan_line(i).ambiguous) {
        ambiguous = true;
        break;
      }

  auto finish_ambiguity = [&] {
    if (ambiguous)
      analysis.concerns.emplace_back("A date like 03/04/2026 could be read two ways; it was not used.");
  };

  // C1. The tax year of a tax document.
  if (kind == DocKind::TaxDocument) {
    for (const std::string& line : lines) {
      auto m = rx_first(Rx::TaxYear, line);
      if (!m) continue;
      auto year = ascii_number(m->str(1));
      if (!year) continue;
      if (*year >= 1990 && static_cast<int64_t>(*year) <= static_cast<int64_t>(current_year()) + 1) {
        analysis.fields.date = DocDate{static_cast<int32_t>(*year), std::nullopt, std::nullopt};
        analysis.reasons.push_back(fmt::format("Tax year {}", *year));
        confidence += 0.25f;
        return;
      }
      break;
    }
  }

  // C2. The label rules of the kind.
  bool any_selected = false;
  for (const ChoiceRule& rule : rules_for(kind)) {
    std::vector<const LabelledDate*> selected;
    for (const LabelledDate& l : labelled)
      if (std::find(rule.kinds.begin(), rule.kinds.end(), l.kind) != rule.kinds.end()) selected.push_back(&l);
    if (selected.empty()) continue;
    any_selected = true;
    std::set<std::string> texts;
    for (const LabelledDate* l : selected) texts.insert(date_text(l->date, rule.month_only));
    if (texts.size() == 1) {
      DocDate d = selected.front()->date;
      if (rule.month_only) d.day.reset();
      analysis.fields.date = d;
      analysis.reasons.push_back(fmt::format("Date {} from “{}”", date_text(d, rule.month_only),
                                             shown_label(selected.front()->label)));
      confidence += rule.weight;
      return;
    }
    analysis.concerns.push_back(
        fmt::format("Conflicting dates for “{}”; date left out.", shown_label(selected.front()->label)));
    confidence += -0.1f;
    return;
  }
  if (!any_selected && (kind == DocKind::CardStatement || kind == DocKind::BankStatement)) {
    analysis.concerns.emplace_back("No statement period found; date left out.");
    finish_ambiguity();
    return;
  }

  if (own_date_refused) {
    finish_ambiguity();
    return;
  }

  // D. The only date of the document. A second distinct date settles it, so
  // a line of thousands of dates is not read to its end; two dates with a
  // day have the same text exactly when they are equal.
  std::set<DatePlace> excluded = std::move(other_dates);
  for (const LabelledDate& l : labelled)
    if (l.kind == DateLabelKind::DueDate || l.kind == DateLabelKind::StatementDate) excluded.insert(l.place);
  std::optional<DocDate> only;
  bool several = false;
  for (size_t i = 0; i < lines.size() && !several; ++i)
    for (size_t k = 0; k < scan_line(i).dates.size(); ++k) {
      const DateCandidate& d = scan_line(i).dates[k];
      if (!d.date.day) continue;
      if (!excluded.empty() && excluded.count({i, k})) continue;
      if (d.two_digit_year && !stands_alone(lines, i, d)) continue;
      if (!only) {
        only = d.date;
      } else if (!(*only == d.date)) {
        several = true;
        break;
      }
    }
  if (only && !several) {
    analysis.fields.date = *only;
    analysis.reasons.push_back(fmt::format("Date {} is the only date in the document", date_text(*only)));
    confidence += 0.1f;
    return;
  }
  if (several) analysis.concerns.emplace_back("Several dates and none clearly labeled; date left out.");
  finish_ambiguity();
}

}  // namespace tarnel::rules
