// Amount parsing, totals, document numbers and account endings.
#include "rules/amounts.h"

#include <algorithm>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "common/unicode.h"
#include "rules/dates.h"
#include "rules/lang.h"
#include "rules/patterns.h"
#include "rules/text.h"

namespace tarnel::rules {
namespace {

namespace u = tarnel::unicode;

constexpr std::string_view kPreviousBalance[] = {"last bill",        "previous bill",      "previous balance",
                                                 "last statement",   "previous statement", "balance forward",
                                                 "dernière facture", "facture précédente", "solde précédent",
                                                 "solde reporté",    "relevé précédent"};
constexpr std::string_view kTotalWordStop[] = {"ht",    "tax",     "qty",      "hors",    "items",
                                               "hours", "savings", "discount", "quantity"};
constexpr std::string_view kQuoteLabels[] = {"quote", "quotation", "estimate"};
// A German total label followed by "der"/"des"/"aller" names what it sums:
// the document itself or all its lines ("Gesamtbetrag der Rechnung",
// "Summe aller Positionen", "Gesamtbetrag des Auftrags"), or one part of
// it, which is no document's total: its surcharges, deductions, discounts,
// taxes, payments ("Gesamtbetrag der Zuschläge", "Gesamtsumme der Abzüge",
// "Summe der Rabatte", "Summe der Steuern"). The words of the whole are the
// short class; every other thing summed is a part.
constexpr std::string_view kOfThe[] = {"der ", "des ", "aller ", "sämtlicher "};
// The stems of the words that name the whole document or all its lines,
// with the document's own titles (the German row's title phrases).
constexpr std::string_view kWholeStems[] = {"position",  "leistung",   "artikel", "ware",
                                            "lieferung", "bestellung", "auftrag", "beträge",
                                            "betrag",    "beleg",      "einkäufe"};

bool names_the_whole(std::string_view word) {
  for (std::string_view stem : kWholeStems)
    if (word.starts_with(stem)) return true;
  if (const LanguageProfile* de = profile_for_code("de"))
    for (const TitleEntry& title : de->titles)
      for (std::string_view phrase : title.phrases)
        if (phrase.find(' ') == std::string_view::npos && word.starts_with(phrase)) return true;
  return false;
}

// Whether the label ending at `end` of `lower_line` sums one part of the
// document, not all of it.
bool sums_surcharges(std::string_view lower_line, size_t end) {
  std::string_view rest = lower_line.substr(end);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  for (std::string_view article : kOfThe) {
    if (!rest.starts_with(article)) continue;
    std::string_view word = rest.substr(article.size());
    size_t stop = 0;
    while (stop < word.size() && is_word_char(u::decode(word, stop).cp)) stop += u::decode(word, stop).len;
    word = word.substr(0, stop);
    return !word.empty() && !names_the_whole(word);
  }
  return false;
}

// A minus sign written against the amount: "-300,00", "-€ 5.00", "€-5.00"
// or the trailing "300,00-" of some ledgers. A hyphen inside a word or a
// number ("A-300,00") is none, nor a dash set apart as a separator.
bool minus_at(std::string_view text, size_t pos) {
  for (std::string_view minus : {std::string_view("-"), std::string_view("−")})
    if (pos >= minus.size() && text.substr(pos - minus.size(), minus.size()) == minus) {
      size_t before = pos - minus.size();
      return before == 0 || !u::is_alphanumeric(u::decode_before(text, before).cp);
    }
  return false;
}

// Whether the amount of `m` carries a currency code ("USD 120.00", "120.00
// usd") rather than at most a sign ("$", "€", "円", "kr").
bool has_currency_code(const RegexMatch& m) {
  if (m.has(1)) return true;
  const std::string_view after = m.str(4);
  return after.size() == 3 && std::all_of(after.begin(), after.end(), is_ascii_letter);
}

// True when the amount of `m` is written as a negative value: with a minus
// sign, or in parentheses as accountants write it, the figure alone or with
// a currency sign against it ("(120.00)", "($120.00)", "(€ 5,00)"). A
// currency code in the parentheses makes them the amount's own brackets
// ("Amount due (USD 120.00)").
bool written_negative(std::string_view text, const RegexMatch& m) {
  if (minus_at(text, m.start())) return true;
  const size_t end = m.end();
  if (end < text.size() && text[end] == '-' &&
      (end + 1 == text.size() || !u::is_alphanumeric(u::decode(text, end + 1).cp)))
    return true;
  return m.start() > 0 && text[m.start() - 1] == '(' && end < text.size() && text[end] == ')' &&
         !has_currency_code(m);
}

}  // namespace

std::string digits_only(std::string_view text) {
  std::string out;
  for (char c : text)
    if (is_ascii_digit(c)) out += c;
  return out;
}

std::vector<LabelMatch> total_label_matches(std::string_view lower_line) {
  std::vector<LabelMatch> out;
  for (std::string_view label : total_labels())
    for (const ByteRange& r : find_phrase_matches(lower_line, label))
      out.push_back({r.first, r.second, std::string(label)});
  return out;
}

namespace {

// Common characters of invoices and receipts whose Traditional and
// Simplified forms differ, each pair Traditional first. Japanese writes many
// of the Traditional forms too: kana and the forms only Japanese writes
// (kJapaneseForms) tell a Japanese text apart.
constexpr std::pair<char32_t, char32_t> kHanForms[] = {
    {U'區', U'区'}, {U'號', U'号'}, {U'計', U'计'}, {U'費', U'费'}, {U'話', U'话'}, {U'買', U'买'},
    {U'銷', U'销'}, {U'價', U'价'}, {U'額', U'额'}, {U'應', U'应'}, {U'發', U'发'}, {U'單', U'单'},
    {U'據', U'据'}, {U'帳', U'账'}, {U'貨', U'货'}, {U'門', U'门'}, {U'這', U'这'}, {U'個', U'个'},
    {U'開', U'开'}, {U'關', U'关'}, {U'業', U'业'}, {U'務', U'务'}, {U'總', U'总'}, {U'國', U'国'},
    {U'灣', U'湾'}, {U'館', U'馆'}, {U'風', U'风'}, {U'鐵', U'铁'}, {U'電', U'电'}, {U'車', U'车'},
};

constexpr char32_t kJapaneseForms[] = {U'収', U'円', U'発', U'単', U'売', U'様',
                                       U'払', U'込', U'済', U'図', U'駅', U'県'};

// The language a text's script shows when the phrase tables named none:
// "ja" with kana or a form only Japanese writes, "zh-Hant" or "zh-Hans" by which forms of kHanForms are
// more frequent, else empty.
std::string_view script_language(std::string_view text) {
  size_t traditional = 0, simplified = 0;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const u::Decoded d = u::decode(text, i);
    i += d.len;
    if ((d.cp >= 0x3040 && d.cp <= 0x30FF) || (d.cp >= 0xFF66 && d.cp <= 0xFF9F) ||
        std::find(std::begin(kJapaneseForms), std::end(kJapaneseForms), d.cp) != std::end(kJapaneseForms))
      return "ja";
    for (auto [t, s] : kHanForms) {
      traditional += d.cp == t;
      simplified += d.cp == s;
    }
  }
  if (traditional > simplified) return "zh-Hant";
  if (simplified > traditional) return "zh-Hans";
  return {};
}

// Whether `lower` holds `word` (ASCII) with no ASCII letter against it.
bool has_ascii_word(std::string_view lower, std::string_view word) {
  for (size_t at = lower.find(word); at != std::string_view::npos; at = lower.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || !is_ascii_letter(lower[at - 1])) && (end == lower.size() || !is_ascii_letter(lower[end])))
      return true;
  }
  return false;
}

}  // namespace

LocalCurrencies local_currencies(std::string_view language, std::string_view normalized_text) {
  LocalCurrencies local;
  // Most documents hold neither sign: their text is not read again.
  if (normalized_text.find("元") == std::string_view::npos &&
      normalized_text.find("¥") == std::string_view::npos)
    return local;
  if (language == "en") language = script_language(normalized_text);
  if (language == "ja") {
    local.yen_sign = "JPY";
  } else if (language == "zh-Hans") {
    local.yen_sign = "CNY";
  } else if (language == "zh-Hant") {
    const std::string lower = u::to_lower(normalized_text);
    const bool renminbi = lower.find("人民幣") != std::string::npos ||
                          lower.find("人民币") != std::string::npos || has_ascii_word(lower, "rmb") ||
                          has_ascii_word(lower, "cny");
    if (!renminbi) local.yuan = "TWD";
  }
  return local;
}

std::optional<Amount> parse_amount(const RegexMatch& m, const LocalCurrencies& local) {
  std::optional<std::string> currency;
  const std::string_view sign = m.str(2), after = m.str(4);
  if (m.has(1)) {
    std::string code = u::to_upper(m.str(1));
    currency = code == "RMB" ? "CNY" : code;
  } else if (m.has(4) && u::to_upper(after) != "KR") {
    if (after == "円")
      currency = "JPY";
    else if (after == "元")
      currency = std::string(local.yuan);
    else if (after == "원")
      currency = "KRW";
    else if (after == "€")
      currency = "EUR";
    else if (u::to_upper(after) == "RMB")
      currency = "CNY";
    else
      currency = u::to_upper(after);
  } else if (m.has(2)) {
    std::string s = u::to_lower(sign);
    if (s == "£")
      currency = "GBP";
    else if (s == "r$")
      currency = "BRL";
    else if (s == "c$")
      currency = "CAD";
    else if (s == "a$")
      currency = "AUD";
    else if (s == "€")
      currency = "EUR";
    else if (s == "₩")
      currency = "KRW";
    else if (s == "us$")
      currency = "USD";
    else if (s == "hk$")
      currency = "HKD";
    else if (s == "nt$")
      currency = "TWD";
    else if (s == "¥" && !local.yen_sign.empty())
      currency = std::string(local.yen_sign);
  }

  const std::string_view n = m.str(3);
  Amount amount;
  amount.currency = currency;
  if (n.size() > 3 && (n[n.size() - 3] == '.' || n[n.size() - 3] == ',') && is_ascii_digit(n[n.size() - 2]) &&
      is_ascii_digit(n[n.size() - 1])) {
    amount.value = digits_only(n.substr(0, n.size() - 3)) + "." + std::string(n.substr(n.size() - 2));
    return amount;
  }
  const bool no_minor_unit =
      (currency && (*currency == "JPY" || *currency == "KRW" || *currency == "CNY" || *currency == "TWD")) ||
      sign == "¥" || sign == "₩" || after == "円" || after == "元" || after == "원";
  if (!no_minor_unit) return std::nullopt;
  amount.value = digits_only(n);
  if (amount.value.empty()) return std::nullopt;
  return amount;
}

namespace {

// Where the next match of the amount pattern that can parse may start, from
// byte `pos` where the last match ended; npos when none can follow. A line
// of labels holds tens of thousands of figures, and each search of the
// pattern, most of all over the words between them, cost more than the rest
// of the line's analysis. Two rules find the same matches without it:
//
// - Every match holds a digit, and before its first digit only a currency
//   code (three letters), white space, a sign ("us$" at the longest) and
//   white space again: so a match starts at most six ASCII letters or "$"
//   before the next digit, with white space among them. A non-ASCII
//   character may be a sign, white space or a digit itself, so it is passed
//   over, never ruled out.
// - Where no match can start before a run of ASCII digits and the run ends
//   the line or is followed by a character no part of a longer match can
//   begin with (not a digit, letter, white space, control or non-ASCII
//   character, nor a separator followed by a digit), the match is that run
//   alone, a bare number without cents that never parses: it is stepped
//   over.
size_t next_amount_start(std::string_view text, size_t pos) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  for (;;) {
    size_t digit = pos;
    while (digit < text.size() && !is_ascii_digit(at(digit)) && at(digit) < 0x80) ++digit;
    if (digit == text.size()) return std::string_view::npos;
    size_t start = digit, lead = 0;
    while (start > pos) {
      const unsigned char c = at(start - 1);
      if (c < 0x80 && !is_ascii_white(c)) {
        if (lead == 6 || !(is_ascii_letter(c) || c == '$')) break;
        ++lead;
      }
      --start;
    }
    if (start != digit || !is_ascii_digit(at(digit))) return start;
    size_t end = digit;
    while (end < text.size() && is_ascii_digit(at(end))) ++end;
    if (end < text.size()) {
      const unsigned char c = at(end);
      if (c >= 0x80 || c <= 0x20 || c == 0x7F || is_ascii_letter(c)) return start;
      const bool separator = c == '.' || c == ',' || c == '\'';
      if (separator && end + 1 < text.size() && (is_ascii_digit(at(end + 1)) || at(end + 1) >= 0x80))
        return start;
    }
    pos = end;
  }
}

// Where the match from `start` (where no match can start before it) is a
// run of ASCII digits with two decimals and nothing that could lengthen it
// after them ("12.50,"), its end; else npos. It is the match the pattern
// gives there, and the most common figure of a line of labels.
size_t plain_decimal_end(std::string_view text, size_t start) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  size_t end = start;
  while (end < text.size() && is_ascii_digit(at(end))) ++end;
  if (end == start || end + 2 >= text.size() || (at(end) != '.' && at(end) != ',') ||
      !is_ascii_digit(at(end + 1)) || !is_ascii_digit(at(end + 2)))
    return std::string_view::npos;
  end += 3;
  if (end < text.size()) {
    const unsigned char c = at(end);
    if (is_ascii_digit(c) || c >= 0x80 || c <= 0x20 || c == 0x7F || is_ascii_letter(c))
      return std::string_view::npos;
  }
  return end;
}

// The amounts of one line, found once: a line full of labels (a CSV row of
// "Total" columns) asks for the amount after each label, and rescanning the
// line per label made such a line quadratic. Only the matches that parse are
// kept (the others are skipped by every question), in order of their start,
// so each question is a binary search and a table lookup.
class LineAmounts {
 public:
  explicit LineAmounts(std::string_view line, const LocalCurrencies& local = {}) {
    auto take = [&](const RegexMatch& m) {
      std::optional<Amount> a = parse_amount(m, local);
      if (!a) return;
      starts_.push_back(m.start());
      ends_.push_back(m.end());
      amounts_.push_back(std::move(*a));
      total_.push_back(!written_negative(line, m));
    };
    constexpr size_t unset = std::string_view::npos;
    const bool whole = rx_each(Rx::Amount, line, take, [&](size_t pos) {
      for (;;) {
        const size_t start = next_amount_start(line, pos);
        const size_t end = start == unset ? unset : plain_decimal_end(line, start);
        if (end == unset) return start;
        // The match the pattern gives: the number alone, as group 3.
        take(RegexMatch(line, {start, end, unset, unset, unset, unset, start, end, unset, unset}));
        pos = end;
      }
    });
    // A line the pattern gave up on counts as holding no amount.
    if (!whole) starts_.clear(), ends_.clear(), amounts_.clear(), total_.clear();
    drop_date_figures(line);
    const size_t n = starts_.size();
    next_total_.assign(n + 1, n);
    for (size_t k = n; k-- > 0;) next_total_[k] = total_[k] ? k : next_total_[k + 1];
  }

  // The first amount that starts at most 4 bytes before `position` and can
  // be a total: a negative figure (a deduction, a down payment) never is.
  const Amount* first_from(size_t position) const {
    const size_t k = next_total_[first_starting_at(position < 4 ? 0 : position - 4)];
    return k < amounts_.size() ? &amounts_[k] : nullptr;
  }

  // Whether an amount (negative ones too) starts at or after `position`.
  bool any_after(size_t position) const { return first_starting_at(position) < starts_.size(); }

 private:
  size_t first_starting_at(size_t position) const {
    return size_t(std::lower_bound(starts_.begin(), starts_.end(), position) - starts_.begin());
  }

  // A figure that is part of a date ("03.10" of "03.10.2018") is the
  // date's, never an amount. Asked only of a line that holds an amount.
  void drop_date_figures(std::string_view line) {
    if (starts_.empty()) return;
    const std::vector<std::pair<size_t, size_t>> dates = numeric_date_spans(line);
    if (dates.empty()) return;
    size_t kept = 0, d = 0;
    for (size_t k = 0; k < starts_.size(); ++k) {
      while (d < dates.size() && dates[d].second <= starts_[k]) ++d;
      // The spans are in order of their start and the figures too: a span
      // passed over ends before this figure and every later one starts.
      if (d < dates.size() && dates[d].first < ends_[k]) continue;
      if (kept != k) {
        starts_[kept] = starts_[k];
        ends_[kept] = ends_[k];
        amounts_[kept] = std::move(amounts_[k]);
        total_[kept] = total_[k];
      }
      ++kept;
    }
    starts_.resize(kept), ends_.resize(kept), amounts_.resize(kept), total_.resize(kept);
  }

  std::vector<size_t> starts_;
  std::vector<size_t> ends_;
  std::vector<Amount> amounts_;
  std::vector<bool> total_;
  std::vector<size_t> next_total_;  // first amount from k on that can be a total
};

// Lines' amounts, found on first use: most lines hold no label. Both the
// strict and the loose pass ask the same lines.
class LineAmountsCache {
 public:
  explicit LineAmountsCache(std::span<const std::string> lines, LocalCurrencies local = {})
      : lines_(lines), local_(local), cache_(lines.size()) {}
  const LineAmounts& of(size_t i) {
    if (!cache_[i]) cache_[i] = std::make_unique<LineAmounts>(lines_[i], local_);
    return *cache_[i];
  }

 private:
  std::span<const std::string> lines_;
  LocalCurrencies local_;
  std::vector<std::unique_ptr<LineAmounts>> cache_;
};

// Calls `visit(amount, label, loose)` for every total candidate in order; a
// loose candidate's label is the bare word, to be title-cased. The candidates
// are visited, not collected: a line of labels has tens of thousands. Two
// languages may share a label ("total" is four languages' word); with
// `repeats` false a label's second listing, which repeats the first one's
// candidates, is skipped.
template <class Visit>
void visit_total_candidates(std::span<const std::string> lower_lines, bool strict, bool repeats,
                            LineAmountsCache& amounts, const JoinedLines* joined_lower, Visit&& visit) {
  auto repeated = [&](std::span<const std::string_view> list, size_t k) {
    return !repeats && std::find(list.begin(), list.begin() + k, list[k]) != list.begin() + k;
  };
  // The strict label matches of every line, found label by label over the
  // joined lines and then taken line by line through a cursor per label:
  // per line the same matches in the same order as `total_label_matches`.
  struct LabelRanges {
    std::string_view label;
    std::vector<ByteRange> ranges;  // in the joined text, in order
    size_t next = 0;
  };
  std::optional<JoinedLines> own;
  const JoinedLines* joined = joined_lower;
  std::vector<LabelRanges> strict_ranges;
  if (strict) {
    if (!joined) joined = &own.emplace(lower_lines);
    const std::vector<std::string_view>& labels = total_labels();
    for (size_t k = 0; k < labels.size(); ++k) {
      const std::string_view label = labels[k];
      if (repeated(labels, k) || !joined->may_contain(label)) continue;
      std::vector<ByteRange> ranges = find_phrase_matches(joined->text(), label);
      if (!ranges.empty()) strict_ranges.push_back({label, std::move(ranges)});
    }
  }
  struct Match {
    size_t start, end;
    std::string_view label;
  };
  for (size_t i = 0; i < lower_lines.size(); ++i) {
    const std::string& line = lower_lines[i];
    // A line that names a previous balance gives no candidate; asked only
    // of lines with a label.
    std::optional<bool> previous;
    auto names_previous = [&] {
      if (!previous) {
        previous = false;
        for (std::string_view p : kPreviousBalance)
          if ((!joined || joined->may_contain(p)) && line.find(p) != std::string::npos) previous = true;
      }
      return *previous;
    };
    auto candidate = [&](const Match& m) {
      if (sums_surcharges(line, m.end)) return;
      const Amount* amount = amounts.of(i).first_from(m.end);
      if (!amount) {
        // Only when no amount at all follows the label on its line does the
        // next line's first amount count.
        if (amounts.of(i).any_after(m.end)) return;
        if (i + 1 < lower_lines.size()) amount = amounts.of(i + 1).first_from(0);
      }
      if (amount) visit(*amount, m.label, !strict);
    };
    if (strict) {
      const size_t base = joined->line_start(i), line_end = base + line.size();
      for (LabelRanges& l : strict_ranges)
        for (; l.next < l.ranges.size() && l.ranges[l.next].first <= line_end; ++l.next)
          if (!names_previous())
            candidate({l.ranges[l.next].first - base, l.ranges[l.next].second - base, l.label});
      continue;
    }
    // Loose matches word by word, each in text order, visited as found: a
    // line of labels holds tens of thousands.
    const std::vector<std::string_view>& words = total_words();
    for (size_t k = 0; k < words.size(); ++k) {
      const std::string_view word = words[k];
      if (repeated(words, k)) continue;
      const bool cjk = contains_cjk(word);
      size_t from = 0;
      while (auto r = next_phrase_match(line, word, from)) {
        bool take;
        if (cjk) {
          take = true;
        } else {
          const bool dash = r->first > 0 && line[r->first - 1] == '-';
          size_t p = r->second;
          while (p < line.size() && (line[p] == ':' || line[p] == ' ')) ++p;
          if (p >= line.size()) {
            take = !dash;
          } else {
            size_t q = p;
            while (q < line.size()) {
              u::Decoded d = u::decode(line, q);
              if (!u::is_alphabetic(d.cp)) break;
              q += d.len;
            }
            take = !dash && !one_of(std::string_view(line).substr(p, q - p), kTotalWordStop);
          }
        }
        if (!take) continue;
        if (names_previous()) break;
        candidate({r->first, r->second, word});
      }
      if (previous && *previous) break;
    }
  }
}

}  // namespace

std::optional<Amount> first_amount_after(std::string_view text, size_t position) {
  const LineAmounts amounts(text);
  const Amount* a = amounts.first_from(position);
  return a ? std::optional<Amount>(*a) : std::nullopt;
}

std::vector<TotalCandidate> find_total_candidates(std::span<const std::string> lower_lines, bool strict) {
  std::vector<TotalCandidate> out;
  LineAmountsCache amounts(lower_lines);
  visit_total_candidates(
      lower_lines, strict, true, amounts, nullptr, [&](const Amount& a, std::string_view label, bool loose) {
        out.push_back({a.value, loose ? title_case(label) : std::string(label), a.currency});
      });
  return out;
}

namespace {

// What the amount step needs of the candidates: the first one, and every
// value and currency among them. Candidates of a zero value are left out.
struct TotalSummary {
  size_t count = 0;  // candidates, zero values included
  std::optional<TotalCandidate> first;
  std::set<std::string> values;
  std::set<std::string> currencies;
  const std::string* last_value = nullptr;
  const std::string* last_currency = nullptr;

  void add(const Amount& a, std::string_view label, bool loose) {
    ++count;
    if (a.value.find_first_not_of("0.") == std::string::npos) return;
    if (!first) first = TotalCandidate{a.value, loose ? title_case(label) : std::string(label), a.currency};
    // Runs of the same value (a column of totals) skip the set's search.
    if (!last_value || *last_value != a.value) last_value = &*values.insert(a.value).first;
    if (a.currency && (!last_currency || *last_currency != *a.currency))
      last_currency = &*currencies.insert(*a.currency).first;
  }
};

}  // namespace

void extract_amount(std::span<const std::string> lower_lines, std::string_view normalized_text,
                    DocAnalysis& analysis, float& confidence, const JoinedLines* joined_lower) {
  LineAmountsCache amounts(lower_lines, local_currencies(analysis.language, normalized_text));
  TotalSummary summary;
  auto add = [&](const Amount& a, std::string_view label, bool loose) { summary.add(a, label, loose); };
  visit_total_candidates(lower_lines, true, false, amounts, joined_lower, add);
  if (summary.count == 0) visit_total_candidates(lower_lines, false, false, amounts, joined_lower, add);
  if (!summary.first) return;

  const std::set<std::string>& values = summary.values;
  if (values.size() >= 2) {
    std::string list;
    for (const std::string& v : values) {
      if (!list.empty()) list += ", ";
      list += v;
    }
    analysis.concerns.push_back(fmt::format("Conflicting totals ({}); amount left out.", list));
    confidence += -0.25f;
    return;
  }

  std::optional<std::string> currency;
  const std::set<std::string>& currencies = summary.currencies;
  if (currencies.size() == 1) {
    currency = *currencies.begin();
  } else if (currencies.size() >= 2) {
    analysis.concerns.emplace_back("The total is stated in more than one currency; currency left out.");
  } else {
    std::set<std::string> codes;
    for (const RegexMatch& m : rx_all(Rx::CurrencyCode, normalized_text)) codes.insert(std::string(m.str(1)));
    if (codes.size() == 1) currency = *codes.begin();
  }

  const TotalCandidate& first = *summary.first;
  analysis.reasons.push_back(fmt::format("Amount {}{} from “{}”", first.value,
                                         currency ? " " + *currency : std::string(),
                                         title_case(first.label)));
  analysis.fields.amount = first.value;
  analysis.fields.currency = currency;
  confidence += 0.15f;
}

void extract_document_number(std::span<const std::string> lines, bool day_first, bool is_quote,
                             DocAnalysis& analysis, float& confidence) {
  for (const std::string& line : lines) {
    for (const RegexMatch& m : rx_all(Rx::DocumentNumber, line)) {
      std::string label = u::to_lower(m.str(1));
      bool quote_word = one_of(label, kQuoteLabels);
      if (is_quote ? !(quote_word || label == "ref" || label == "reference") : quote_word) continue;
      std::string_view number = m.str(2);
      while (!number.empty() && (number.back() == '_' || number.back() == '-' || number.back() == '/'))
        number.remove_suffix(1);
      if (std::none_of(number.begin(), number.end(), is_ascii_digit)) continue;
      if (!scan_dates(number, day_first).dates.empty()) continue;
      analysis.fields.document_number = std::string(number);
      analysis.reasons.push_back(
          fmt::format("Document number {} from “{}”", number, fmt::format("{} #", title_case(m.str(1)))));
      confidence += 0.05f;
      return;
    }
  }
}

void extract_account_ending(std::span<const std::string> lower_lines, DocAnalysis& analysis) {
  std::set<std::string> endings;
  for (size_t i = 0; i < lower_lines.size() && i < 80; ++i) {
    for (const RegexMatch& m : rx_all(Rx::AccountEnding, lower_lines[i])) {
      std::string_view text = u::trim(m.str(1));
      while (!text.empty() && (text.back() == '-' || text.back() == ' ')) text.remove_suffix(1);
      if (rx_search(Rx::IsoDateLine, text)) continue;
      bool masked = text.find_first_of("*x") != std::string_view::npos ||
                    text.find("•") != std::string_view::npos || text.find("·") != std::string_view::npos;
      std::string digits = digits_only(text);
      size_t trailing = 0;
      while (trailing < text.size() && is_ascii_digit(text[text.size() - 1 - trailing])) ++trailing;
      if (digits.size() >= 4 && (masked || trailing >= 4)) endings.insert(digits.substr(digits.size() - 4));
    }
  }
  if (endings.size() == 1) {
    analysis.fields.account = *endings.begin();
    analysis.reasons.push_back(fmt::format("Account ending {}", *endings.begin()));
  }
}

}  // namespace tarnel::rules
