// The vendor rules.
#include "rules/vendor.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/unicode.h"
#include "rules/lang.h"
#include "rules/parties.h"
#include "rules/patterns.h"
#include "rules/text.h"

namespace tarnel::rules {
namespace {

namespace u = tarnel::unicode;

constexpr std::string_view kPayrollProviders[] = {
    "adp",    "paychex", "gusto",     "ceridian", "dayforce",   "workday", "rippling", "paylocity",
    "paycom", "paycor",  "wagepoint", "payworks", "quickbooks", "intuit",  "xero",     "sage",
    "deel",   "onpay",   "justworks", "trinet",   "insperity",  "ukg",     "namely",   "humi",
    "wave",   "payfit",  "personio",  "datev",    "nmbrs"};
constexpr std::string_view kHonorifics[] = {"御中", "様", "殿", "귀하", "님"};
constexpr std::string_view kVendorLabelWords[] = {"vendor", "seller", "supplier", "service provider"};
// Labels that stand before a name in the documents' own languages, beside
// the issuer, recipient and party labels of the language rows: the sender
// of a letter and a plain "name" or "company".
constexpr std::string_view kNameLabels[] = {
    "name",      "company name",    "sender",    "absender",       "abs.",
    "abs",       "firmenname",      "nom",       "raison sociale", "expéditeur",
    "nombre",    "razón social",    "remitente", "nome",           "razão social",
    "remetente", "ragione sociale", "mittente",  "denominazione"};
constexpr std::string_view kCjkCompanyWords[] = {
    "株式会社", "有限会社", "合同会社", "股份有限公司", "有限公司", "有限責任公司", "集团", "集團",
    "公司",     "주식회사", "유한회사", "(주)",         "㈜"};
constexpr std::string_view kCjkCompanyMarkers[] = {"(주)", "㈜", "(유)", "(株)", "㈱", "(有)"};
constexpr std::string_view kBillNameStopWords[] = {
    "new",     "last",    "next",     "card",     "paper",     "final",     "first",  "phone",
    "latest",  "e-bill",  "online",   "annual",   "mobile",    "credit",    "card's", "monthly",
    "current", "account", "previous", "internet", "quarterly", "electronic"};
constexpr std::string_view kLetterheadStopWords[] = {
    "this", "that",   "these", "will",  "not",  "please", "your",  "our",  "you",      "we",
    "is",   "are",    "be",    "see",   "ce",   "cette",  "votre", "vous", "veuillez", "est",
    "sont", "dieser", "diese", "bitte", "ihre", "este",   "esta",  "su"};
constexpr std::string_view kContactMarks[] = {"www.", "http", "tel", "phone", "fax",
                                              "vat",  "gst",  "tva", "ust",   "siret"};

bool has_ascii_digit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), is_ascii_digit);
}

// `text` without the characters that `keep` refuses at either end.
template <class Keep>
std::string_view strip_ends(std::string_view text, Keep keep) {
  size_t b = 0, e = text.size();
  while (b < e) {
    u::Decoded d = u::decode(text, b);
    if (keep(d.cp)) break;
    b += d.len;
  }
  while (e > b) {
    u::Decoded d = u::decode_before(text, e);
    if (keep(d.cp)) break;
    e -= d.len;
  }
  return text.substr(b, e - b);
}

// English names of document kinds; the other languages' come from their
// type titles.
constexpr std::string_view kEnglishKindWords[] = {"invoice",   "receipt",  "statement", "quote",
                                                  "quotation", "estimate", "agreement", "contract",
                                                  "payslip",   "paystub"};

// One-word names of document kinds in every language, for telling a title
// such as "Warenrechnung" or "Barquittung" from a letterhead.
const std::vector<std::string_view>& kind_words() {
  static const std::vector<std::string_view> list = [] {
    std::vector<std::string_view> l(std::begin(kEnglishKindWords), std::end(kEnglishKindWords));
    for (const LanguageProfile& row : languages())
      for (const TitleEntry& t : row.titles)
        for (std::string_view p : t.phrases)
          if (p.find(' ') == std::string_view::npos && !contains_cjk(p)) l.push_back(p);
    return l;
  }();
  return list;
}

// A single word that ends in the name of a document kind names the document,
// not its issuer.
bool is_kind_compound(std::string_view lower_line) {
  std::string_view word = u::trim(lower_line);
  if (word.empty() || u::split_white(word).size() != 1) return false;
  word = strip_ends(word, [](char32_t c) { return u::is_alphanumeric(c); });
  for (std::string_view k : kind_words())
    if (word.ends_with(k)) return true;
  return false;
}

// A row may open with the document's title as a sentence of its own, a word
// closed by a period, and the sender's name after it ("INVOICE. Acme",
// "RECHNUNG. Hafenblick GmbH"). The title is no part of the name: `part`
// after it when the word names a document kind; nothing when it is another
// word in capitals ("FACTUUR. Coolblue", "BOSCH. Invented for life"), which
// may be a title the rules do not know as well as the sender's own name;
// else `part` as it is.
std::optional<std::string_view> without_title_sentence(std::string_view part) {
  const std::string_view text = u::trim(part);
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot + 1 >= text.size() ||
      !u::is_white_space(u::decode(text, dot + 1).cp))
    return part;
  const std::string_view word = text.substr(0, dot), rest = u::trim(text.substr(dot + 1));
  bool letters = !word.empty(), capitals = true;
  for (size_t i = 0; i < word.size() && letters;) {
    const u::Decoded d = u::decode(word, i);
    i += d.len;
    letters = u::is_alphabetic(d.cp);
    capitals = capitals && u::is_uppercase(d.cp);
  }
  if (!letters || rest.empty()) return part;
  if (is_kind_compound(u::to_lower(word))) return rest;
  // Fewer letters make an abbreviation that opens a name ("ST. JAMES").
  if (capitals && u::letter_count(word) >= 4) return std::nullopt;
  return part;
}

// Whether `s` holds three ASCII digits in a row: a number or a date, not
// the digit of a name ("Q1", "Top 10").
bool holds_figure(std::string_view s) {
  size_t run = 0;
  for (char c : s)
    if ((run = is_ascii_digit(c) ? run + 1 : 0) == 3) return true;
  return false;
}

// Whether a column of `lower_line` (its columns two blanks apart) is the
// name of a document kind alone: the title of the document.
bool names_kind(std::string_view lower_line) {
  for (size_t from = 0; from <= lower_line.size();) {
    size_t gap = lower_line.find("  ", from);
    if (gap == std::string_view::npos) gap = lower_line.size();
    if (is_kind_compound(lower_line.substr(from, gap - from))) return true;
    from = gap + 2;
  }
  return false;
}

// Whether `s` reads as a label: at most three words of letters (with the
// dots, hyphens, apostrophes, brackets and slashes of abbreviations), no
// digit, at most 30 characters.
bool reads_as_label(std::string_view s) {
  s = u::trim(s);
  if (s.empty() || u::char_count(s) > 30 || u::split_white(s).size() > 3) return false;
  bool letter = false;
  for (size_t i = 0; i < s.size();) {
    const u::Decoded d = u::decode(s, i);
    i += d.len;
    if (u::is_alphabetic(d.cp)) {
      letter = true;
      continue;
    }
    if (u::is_white_space(d.cp)) continue;
    if (d.cp != U'.' && d.cp != U'-' && d.cp != U'\'' && d.cp != U'’' && d.cp != U'(' && d.cp != U')' &&
        d.cp != U'/')
      return false;
  }
  return letter;
}

// The name of a rule that reads a line's text as the name, where the line may
// be a "label: name" pair ("Name: Lieferant GmbH"). The rules whose pattern
// reads the label take the name after it as it stands.
std::string clean_line_name(std::string_view line) {
  return clean_org_name(name_after_label(u::trim(line)));
}

// Whether `label` (the text before a colon) is one of the labels the rules
// know, in any language and case.
bool is_known_label(std::string_view label) {
  const std::string lower = u::to_lower(u::trim(label));
  const std::string_view l = lower;
  auto named = [&](std::string_view known) {
    while (known.ends_with(':')) known.remove_suffix(1);
    return l == known;
  };
  return std::any_of(std::begin(kNameLabels), std::end(kNameLabels), named) ||
         std::any_of(std::begin(kVendorLabelWords), std::end(kVendorLabelWords), named) ||
         std::any_of(all_issuer_labels().begin(), all_issuer_labels().end(), named) ||
         std::any_of(all_recipient_labels().begin(), all_recipient_labels().end(), named) ||
         std::any_of(all_party_labels().begin(), all_party_labels().end(),
                     [&](const PartyLabel& p) { return named(p.phrase); });
}

}  // namespace

std::string_view name_after_label(std::string_view text) {
  for (std::string_view colon : {std::string_view(":"), std::string_view("：")}) {
    const size_t at = text.find(colon);
    if (at == std::string_view::npos) continue;
    const std::string_view label = text.substr(0, at), rest = text.substr(at + colon.size());
    // A label's ASCII colon mostly has a blank after it; one without is
    // part of the name ("Re:Store GmbH") unless the text before it is a
    // label the rules know ("Absender:Müller GmbH"). CJK text sets no
    // blanks, and its full-width colon reaches the rules as an ASCII one.
    if (colon == ":" && !contains_cjk(label) && (rest.empty() || !u::is_white_space(u::decode(rest, 0).cp)) &&
        !is_known_label(label))
      continue;
    const std::string_view name = u::trim(rest);
    if (!name.empty() && reads_as_label(label)) return name;
  }
  return text;
}

std::string clean_org_name(std::string_view text) {
  std::string_view core = strip_ends(u::trim(text), [](char32_t c) { return u::is_alphanumeric(c); });
  std::vector<std::string_view> words = u::split_white(core);
  std::string joined;
  for (std::string_view w : words) {
    if (!joined.empty()) joined += ' ';
    joined.append(w);
  }
  for (size_t i = 0; i < joined.size();) {
    u::Decoded d = u::decode(joined, i);
    if (u::is_lowercase(d.cp)) return joined;
    i += d.len;
  }
  if (words.size() < 2 || u::letter_count(joined) < 5) return joined;
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t sp = joined.find(' ', pos);
    std::string_view piece =
        std::string_view(joined).substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
    if (pos > 0) out += ' ';
    if (u::char_count(piece) > 3)
      out += title_case(piece);
    else
      out.append(piece);
    if (sp == std::string::npos) break;
    pos = sp + 1;
  }
  return out;
}

bool is_plausible_org_name(std::string_view text) {
  if (text.empty()) return false;
  // A character that could not be read (U+FFFD) makes the name unknown.
  if (text.find("\xEF\xBF\xBD") != std::string_view::npos) return false;
  if (u::letter_count(text) < 2) return false;
  if (u::split_white(text).size() > 6) return false;
  if (u::char_count(text) > 60) return false;
  std::string lower = u::to_lower(text);
  for (std::string_view bad : {"authorized signatory", "authorised signatory", "signature", "unterschrift"})
    if (lower.find(bad) != std::string::npos) return false;
  return true;
}

bool is_acceptable_org_name(std::string_view text) {
  return is_plausible_org_name(text) && !has_common_word(u::to_lower(text));
}

bool mentions_payroll_provider(std::string_view text) {
  std::string lower = u::to_lower(text);
  size_t word = std::string::npos;
  auto check = [&](size_t end) {
    return word != std::string::npos &&
           one_of(std::string_view(lower).substr(word, end - word), kPayrollProviders);
  };
  for (size_t i = 0; i < lower.size();) {
    u::Decoded d = u::decode(lower, i);
    if (u::is_alphanumeric(d.cp)) {
      if (word == std::string::npos) word = i;
    } else {
      if (check(i)) return true;
      word = std::string::npos;
    }
    i += d.len;
  }
  return check(lower.size());
}

bool is_contact_line(std::span<const std::string> lower_lines, size_t index) {
  const std::string& l = lower_lines[index];
  for (std::string_view mark : kContactMarks)
    if (l.find(mark) != std::string::npos) return true;
  return false;
}

std::vector<bool> recipient_zone(std::span<const std::string> lines, std::span<const std::string> lower_lines,
                                 const std::vector<bool>& set_right) {
  const size_t n = lines.size();
  std::vector<bool> flags(n, false);
  for (size_t i = 0; i < n; ++i) {
    for (std::string_view label : all_recipient_labels())
      if (std::string_view(lower_lines[i]).starts_with(label)) {
        for (size_t k = i; k < n && k <= i + 4; ++k) flags[k] = true;
        break;
      }
  }
  for (size_t i = 0; i < n; ++i) {
    std::string_view l = strip_ends(lower_lines[i], [](char32_t c) { return !u::is_white_space(c); });
    // Only the right end matters; strip_ends also trimmed the left, which
    // cannot change what the line ends with.
    for (std::string_view h : kHonorifics)
      if (l.ends_with(h)) {
        flags[i] = true;
        break;
      }
  }
  // A postal address block (a postcode line beside a street line) is the
  // addressee's, with the lines around it, unless a contact line shows it
  // to be the sender's, or it is the letterhead. A business letter begins
  // with its sender's block (the name, the street, the town), then the
  // addressee's, then the title; an invoice or a receipt begins with its
  // sender's block over its title. So the first block, when it stands at
  // the top of the page (its postcode line among the first six), is the
  // sender's unless something marks it as the addressee's: a recipient
  // label or an honorific in it, a return-address line above it, a title
  // above it (a contract's parties), or its place away from the left margin,
  // where a letter's window for the addressee stands when the letterhead is
  // a printed image. Every later block is the addressee's, and claims none
  // of the sender's lines.
  constexpr size_t kTopLines = 6;
  bool first_block = true;
  size_t sender_end = 0;  // the lines before it are the sender's block
  for (size_t p = 0; p < std::min<size_t>(n, 30); ++p) {
    // The cheap tests first and the postal code pattern after them: on a
    // long line the pattern is the costly one.
    size_t lo = std::max(p >= 4 ? p - 4 : 0, sender_end), hi = std::min(p + 3, n - 1);
    bool block = false, contact = false;
    for (size_t k = lo; k <= hi && !block; ++k)
      if (k != p && has_ascii_digit(lines[k]) && u::letter_count(lines[k], 3) >= 3) block = true;
    if (!block || !rx_search(Rx::PostalCode, lines[p])) continue;
    if (first_block) {
      first_block = false;
      bool marked = false, right = set_right.size() > p;
      for (size_t k = 0; k <= p; ++k) {
        // A return-address line ("Muster GmbH · Hauptstr. 5 · 10115
        // Berlin") stands over the addressee's block.
        marked = marked || flags[k] || rx_search(Rx::SenderLine, lines[k]);
        right = right && set_right[k];
      }
      if (p < kTopLines && !marked && !right && !is_kind_compound(lower_lines[0])) {
        sender_end = p + 1;
        continue;
      }
    }
    for (size_t k = lo; k <= hi; ++k)
      if (is_contact_line(lower_lines, k)) contact = true;
    if (!contact)
      for (size_t k = lo; k <= hi; ++k) flags[k] = true;
  }
  return flags;
}

std::optional<VendorCandidate> extract_vendor(std::span<const std::string> lines,
                                              std::span<const std::string> lower_lines,
                                              std::span<const std::string> first_columns,
                                              const std::vector<bool>& set_right) {
  const size_t n = lines.size();
  auto group_name = [](const std::optional<RegexMatch>& m, size_t g,
                       bool whole_line = false) -> std::optional<std::string> {
    if (!m) return std::nullopt;
    std::string name = whole_line ? clean_line_name(m->str(g)) : clean_org_name(m->str(g));
    if (!is_acceptable_org_name(name)) return std::nullopt;
    return name;
  };

  // 1. Sender line above the address.
  for (size_t i = 0; i < n && i < 15; ++i)
    if (auto name = group_name(rx_first(Rx::SenderLine, lines[i]), 1, true))
      return VendorCandidate{*name, true, "from the sender line above the address"};
  // 2. Sold by.
  for (size_t i = 0; i < n; ++i)
    if (auto name = group_name(rx_first(Rx::SoldBy, lines[i]), 1))
      return VendorCandidate{*name, true, "from “sold by”"};
  // 3. A vendor label alone on its line, the name below it.
  for (size_t i = 0; i < n; ++i) {
    std::string_view label = u::trim(lower_lines[i]);
    while (!label.empty() && label.back() == ':') label.remove_suffix(1);
    if (!one_of(label, kVendorLabelWords)) continue;
    for (size_t k = i + 1; k < n && k <= i + 3; ++k) {
      if (std::string_view(lines[k]).starts_with("(")) continue;
      std::string name = clean_line_name(lines[k]);
      if (is_acceptable_org_name(name))
        return VendorCandidate{name, true, fmt::format("from “{}”", title_case(label))};
    }
  }
  // 4. Bank account holder.
  for (size_t i = 0; i < n; ++i)
    if (auto name = group_name(rx_first(Rx::AccountHolder, lines[i]), 1))
      if (!has_ascii_digit(*name)) return VendorCandidate{*name, true, "from the bank account holder"};
  // 5. Trade name. The pattern is costly over a long line, and a line
  // without its words cannot match it.
  for (size_t i = 0; i < n; ++i)
    if (contains_ascii_caseless(lines[i], "a trade"))
      if (auto name = group_name(rx_first(Rx::TradeName, lines[i]), 1))
        return VendorCandidate{*name, true, "from “is a trade name of”"};

  const std::vector<bool> zone = recipient_zone(lines, lower_lines, set_right);

  // 6. Issuer label followed by the name.
  for (size_t i = 0; i < n && i < 40; ++i) {
    if (zone[i]) continue;
    std::string_view lower = skip_leading_white(lower_lines[i]);
    const size_t lead = lower_lines[i].size() - lower.size();
    std::string_view line = lines[i];
    std::optional<std::string> found;
    std::string_view found_label;
    for (std::string_view label : all_issuer_labels()) {
      if (!lower.starts_with(label)) continue;
      size_t pos = lead + label.size();
      // Lower-casing may have changed byte lengths: the position must still
      // fall on a character of the line as written.
      if (pos > line.size() || !u::is_char_boundary(line, pos)) break;
      std::string_view rest = skip_leading_white(line.substr(pos));
      if (rest.empty()) continue;
      size_t sep = 0;
      std::string_view candidate;
      if (contains_cjk(label)) {
        candidate = starts_with_separator(rest, sep) ? u::trim(rest.substr(sep)) : rest;
      } else {
        if (!starts_with_separator(rest, sep)) continue;
        candidate = u::trim(rest.substr(sep));
      }
      found = clean_org_name(candidate);
      found_label = label;
      break;
    }
    if (found && is_plausible_org_name(*found) && !has_common_word(u::to_lower(*found)))
      return VendorCandidate{*found, true, fmt::format("from “{}”", title_case(found_label))};
  }
  // 7. A CJK company word.
  for (size_t i = 0; i < n && i < 15; ++i) {
    if (zone[i]) continue;
    std::string_view line = u::trim(lines[i]);
    if (has_ascii_digit(line) || u::char_count(line) >= 41 || !contains_cjk(line)) continue;
    line = name_after_label(line);
    bool company = false;
    for (std::string_view w : kCjkCompanyWords)
      if (line.find(w) != std::string_view::npos) company = true;
    if (!company) continue;
    if (has_common_word(lower_lines[i])) continue;
    std::string name(line);
    for (std::string_view marker : kCjkCompanyMarkers)
      for (size_t at; (at = name.find(marker)) != std::string::npos;) name.erase(at, marker.size());
    std::string trimmed(u::trim(name));
    if (!trimmed.empty()) return VendorCandidate{trimmed, true, "from the company name"};
  }
  // The first column of line `i` when the line has more than one and the
  // others hold words: a row whose other columns are figures ("January
  // 2400 950") is a table's, not a letterhead beside the document's title.
  auto first_column = [&](size_t i) -> std::string_view {
    if (i >= first_columns.size() || first_columns[i].empty()) return {};
    const std::string_view line = lines[i], column = first_columns[i];
    if (column.size() >= line.size() || !line.starts_with(column) ||
        u::letter_count(line.substr(column.size())) == 0)
      return {};
    return column;
  };
  // 8. Legal-form suffix, or a bank's name near the top. A name in a block
  // of bank details ("Bank: Barclays Bank plc", or below "Bank details") is
  // the bank the sender is paid through, not the sender.
  for (size_t i = 0; i < n && i < 15; ++i) {
    if (zone[i] || is_bank_label_line(lower_lines[i]) || (i > 0 && is_bank_label_line(lower_lines[i - 1])))
      continue;
    const std::optional<std::string_view> own = without_title_sentence(lines[i]);
    for (std::optional<std::string_view> part : {own, without_title_sentence(first_column(i))}) {
      if (!part || part->empty() || has_ascii_digit(*part)) continue;
      while (!part->empty() && (part->back() == ' ' || part->back() == '-' || part->back() == ':'))
        part->remove_suffix(1);
      if (auto m = rx_first(Rx::CompanySuffix, *part)) {
        std::string name = clean_line_name(m->str(1));
        if (is_plausible_org_name(name)) return VendorCandidate{name, true, "from the company name"};
      }
    }
    if (!own || has_ascii_digit(lines[i])) continue;
    if (i <= 4 && u::split_white(lower_lines[i]).size() <= 6 &&
        (contains_word(lower_lines[i], "bank") || contains_word(lower_lines[i], "credit union")) &&
        !has_common_word(lower_lines[i])) {
      std::string name = clean_line_name(*own);
      if (is_plausible_org_name(name)) return VendorCandidate{name, true, "from the bank name"};
    }
  }
  // 9. "Your … bill".
  for (size_t i = 0; i < n && i < 40; ++i) {
    if (zone[i]) continue;
    auto m = rx_first(Rx::YourBill, lines[i]);
    if (!m) continue;
    std::string name = clean_org_name(m->str(1));
    bool telling = false;
    for (std::string_view w : u::split_white(name))
      if (!one_of(u::to_lower(w), kBillNameStopWords)) telling = true;
    if (!telling || name.empty() || !u::is_uppercase(u::decode(name, 0).cp) || !is_plausible_org_name(name))
      continue;
    return VendorCandidate{name, true, fmt::format("from “Your … {}”", u::to_lower(m->str(2)))};
  }
  // 10. Letterhead: a short, wordy first line, or the first column of a
  // row that holds more.
  auto letterhead = [](std::string_view line, std::string_view lower) -> std::optional<std::string> {
    // The length first: a long line is ruled out without splitting it (more
    // than 160 bytes are more than 40 characters).
    if (line.size() > 160) return std::nullopt;
    const std::optional<std::string_view> own = without_title_sentence(line);
    if (!own) return std::nullopt;
    std::string own_lower;
    if (own->size() != line.size()) {
      line = *own;
      own_lower = u::to_lower(line);
      lower = own_lower;
    }
    const size_t chars = u::char_count(line);
    if (chars > 40) return std::nullopt;
    const size_t words = u::split_white(line).size();
    if (words < 1 || words > 4 || u::letter_count(line) * 10 < chars * 7) return std::nullopt;
    if (line.find('@') != std::string_view::npos || has_ascii_digit(line) ||
        line.find(':') != std::string_view::npos)
      return std::nullopt;
    if (has_common_word(lower) || is_kind_compound(lower)) return std::nullopt;
    for (std::string_view w : u::split_white(lower))
      if (one_of(w, kLetterheadStopWords)) return std::nullopt;
    std::string name = clean_org_name(line);
    if (!is_plausible_org_name(name)) return std::nullopt;
    return name;
  };
  // A row of several columns is never a letterhead as a whole, and its
  // first column only beside the document's title or a value (a number, a
  // date: three digits in a row, which a column's name such as "Q1" has
  // not): a row whose other columns are words alone names its columns
  // ("Month  Rent  Food", a sheet's header row, "Hotel Details  Guest
  // Details" over a table), not a sender.
  for (size_t i = 0; i < n && i < 3; ++i) {
    if (zone[i]) continue;
    const std::string_view line = lines[i], lower = lower_lines[i];
    const size_t gap = line.find("  ");
    std::optional<std::string> name;
    if (gap == std::string_view::npos) {
      name = letterhead(line, lower);
    } else if (const std::string_view column = first_column(i); !column.empty()) {
      const std::string_view rest = line.substr(column.size());
      if (holds_figure(rest) || (lower.find("  ") == gap && names_kind(lower.substr(gap + 2))))
        name = letterhead(column, u::to_lower(column));
    }
    if (name) return VendorCandidate{*name, false, "from the letterhead (first line)"};
  }
  // 11. Two address blocks side by side at the top of the page, the
  // sender's on the left and the addressee's on the right of the same rows,
  // as many invoices print them. The left block is the sender's: its name
  // stands on the row above its first street or town row (a header of the
  // blocks, "Hotel Details  Guest Details", may stand above the name), and
  // its town row has a postcode, as one of the right block's rows beside it.
  // A row of two address lines is short: a longer one is not searched for
  // a postcode, which over a long line is the costly test.
  constexpr size_t kBlockTop = 8, kBlockRowBytes = 240;
  auto block_row = [&](size_t k) {
    return lines[k].size() <= kBlockRowBytes ? first_column(k) : std::string_view();
  };
  for (size_t p = 0; p < n && p < kBlockTop; ++p) {
    const std::string_view column = block_row(p);
    if (column.empty() || !rx_search(Rx::PostalCode, column)) continue;
    bool beside = false;
    for (size_t k = p; k < n && k <= p + 2 && !beside; ++k) {
      const std::string_view left = block_row(k);
      beside = !left.empty() && rx_search(Rx::PostalCode, std::string_view(lines[k]).substr(left.size()));
    }
    if (!beside) break;
    // The rows of the block: the run of two-column rows ending at the town
    // row; its first row with a figure is the street's or the town's.
    size_t top = p;
    while (top > 0 && !block_row(top - 1).empty()) --top;
    size_t street = top;
    while (street < p && !has_ascii_digit(first_column(street))) ++street;
    if (street == 0) break;
    const size_t at = street - 1;
    if (zone[at] || lines[at].size() > kBlockRowBytes) break;
    // A recipient's label over the blocks ("Lieferadresse
    // Rechnungsadresse") makes both of them the addressee's.
    bool addressee = false;
    for (size_t k = std::min(top, at); k <= at && !addressee; ++k)
      for (std::string_view label : all_recipient_labels())
        if (has_phrase_match(lower_lines[k], label)) {
          addressee = true;
          break;
        }
    if (addressee) break;
    // A contact line (a telephone, a website) in the right block and none in
    // the left marks the right one as the sender's: no name is guessed.
    bool left_contact = false, right_contact = false;
    // A mark opens a word ("Telefon", "USt-IdNr."), which "Mustermann" is not.
    auto contact = [](std::string_view text) {
      const std::string lower = u::to_lower(text);
      for (std::string_view mark : kContactMarks)
        for (size_t at = lower.find(mark); at != std::string::npos; at = lower.find(mark, at + 1))
          if (at == 0 || !is_word_char(u::decode_before(lower, at).cp)) return true;
      return false;
    };
    for (size_t k = top; k < n && k <= p + 3; ++k) {
      if (lines[k].size() > kBlockRowBytes) continue;
      const std::string_view line = lines[k], left = block_row(k);
      if (!left.empty()) {
        left_contact = left_contact || contact(left);
        right_contact = right_contact || contact(line.substr(left.size()));
      } else if (k > p) {
        (k < set_right.size() && set_right[k] ? right_contact : left_contact) |= contact(line);
      }
    }
    if (right_contact && !left_contact) break;
    const std::string_view name_column = at >= top ? first_column(at) : std::string_view(lines[at]);
    if (at < top && name_column.find("  ") != std::string_view::npos) break;
    if (auto name = letterhead(name_column, u::to_lower(name_column)))
      return VendorCandidate{*name, false, "from the sender's address block"};
    break;
  }
  return std::nullopt;
}

void find_vendor(std::optional<DocKind> kind, std::span<const std::string> lines,
                 std::span<const std::string> lower_lines, DocAnalysis& analysis, float& confidence,
                 std::span<const std::string> first_columns, const std::vector<bool>& set_right) {
  std::optional<VendorCandidate> vendor;
  const bool pay_stub = kind == DocKind::PayStub;
  if (pay_stub) {
    for (size_t i = 0; i < lines.size() && i < 40; ++i) {
      auto m = rx_first(Rx::Employer, lines[i]);
      if (!m) continue;
      std::string name = clean_org_name(m->str(2));
      if (!is_plausible_org_name(name) || has_common_word(u::to_lower(name)) ||
          mentions_payroll_provider(name))
        continue;
      vendor = VendorCandidate{name, true, fmt::format("from “{}”", title_case(m->str(1)))};
      break;
    }
  }
  if (!vendor) {
    vendor = extract_vendor(lines, lower_lines, first_columns, set_right);
    if (vendor && pay_stub) {
      std::string evidence = u::to_lower(vendor->evidence);
      if (!vendor->strong || evidence.find("pay to") != std::string::npos ||
          evidence.find("payee") != std::string::npos || mentions_payroll_provider(vendor->name))
        vendor.reset();
    }
  }
  if (!vendor) return;
  analysis.reasons.push_back(fmt::format("Organization “{}” {}", vendor->name, vendor->evidence));
  confidence += vendor->strong ? 0.2f : 0.1f;
  analysis.fields.vendor = vendor->name;
}

}  // namespace tarnel::rules
