// Parties, property and vehicle details.
#include "rules/parties.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/unicode.h"
#include "rules/lang.h"
#include "rules/patterns.h"
#include "rules/text.h"
#include "rules/vendor.h"

namespace tarnel::rules {
namespace {

namespace u = tarnel::unicode;

// On each line these phrases are tried in this order, so the fuller ones stand ahead of the bare
// "property". The first that is followed by a street address is the one quoted in the reason.
// `is_field_label` reads the same list to keep such a label from passing as a party's name.
constexpr std::string_view kPropertyLabels[] = {
    "property address", "address of property", "address of the property",
    "subject property", "property located at", "municipal address",
    "rental unit",      "rental property",     "premises",
    "property",         "located at"};

struct Abbreviation {
  std::string_view type, stored;
};
// Keys are lower-case and are compared with a lower-cased street type. Full and short spellings
// both have a row, so "street" and "st" are both stored as "St". A type without a row is kept as a
// title-cased word by `address_from`.
constexpr Abbreviation kStreetAbbreviations[] = {
    {"street", "St"},   {"st", "St"},       {"avenue", "Ave"},   {"ave", "Ave"},        {"road", "Rd"},
    {"rd", "Rd"},       {"drive", "Dr"},    {"dr", "Dr"},        {"boulevard", "Blvd"}, {"blvd", "Blvd"},
    {"lane", "Ln"},     {"ln", "Ln"},       {"court", "Ct"},     {"ct", "Ct"},          {"crescent", "Cres"},
    {"cres", "Cres"},   {"place", "Pl"},    {"pl", "Pl"},        {"terrace", "Ter"},    {"ter", "Ter"},
    {"trail", "Trl"},   {"trl", "Trl"},     {"parkway", "Pkwy"}, {"pkwy", "Pkwy"},      {"circle", "Cir"},
    {"cir", "Cir"},     {"highway", "Hwy"}, {"hwy", "Hwy"},      {"square", "Sq"},      {"sq", "Sq"},
    {"heights", "Hts"}, {"hts", "Hts"}};

// Words that end a model when another field follows on the same line: "Civic Color Blue" gives
// "Civic". They are compared in lower case.
constexpr std::string_view kVehicleLabelWords[] = {"vin",   "year",   "make",   "trim",    "body",    "color",
                                                   "stock", "colour", "serial", "mileage", "odometer"};

std::string_view role_name(PartyRole r) {
  switch (r) {
    case PartyRole::Buyer:
      return "Buyer";
    case PartyRole::Seller:
      return "Seller";
    case PartyRole::Client:
      return "Client";
  }
  return "";
}

// Decodes the whole character that ends or starts at byte `pos`, so an accented letter beside a
// label counts as part of a word. The start and the end of the text count as a word's edge.
bool alnum_at(std::string_view s, size_t pos, bool before) {
  if (before) return pos > 0 && u::is_alphanumeric(u::decode_before(s, pos).cp);
  return pos < s.size() && u::is_alphanumeric(u::decode(s, pos).cp);
}

// The match may come from a lower-cased line, so the case is rebuilt here part by part: "12b main
// street" becomes "12B Main St".
std::optional<std::string> address_from(const RegexMatch& m) {
  std::string out = u::to_upper(m.str(1));
  out += ' ';
  out += title_case(u::trim(m.str(2)));
  out += ' ';
  std::string type = u::to_lower(m.str(3));
  auto abbr = std::find_if(std::begin(kStreetAbbreviations), std::end(kStreetAbbreviations),
                           [&](const Abbreviation& a) { return a.type == type; });
  if (abbr != std::end(kStreetAbbreviations)) {
    out.append(abbr->stored);
    if (m.has(4)) out += fmt::format(" Unit {}", u::to_upper(m.str(4)));
  } else {
    out += title_case(type);
  }
  return out;
}

// One party found on a line. Candidates are gathered in line order and the first of a role wins;
// `evidence` is the tail of the reason shown after the role and the name.
struct PartyCandidate {
  std::string name;
  PartyRole role;
  std::string evidence;
};

// Plain labels of numbers and addresses in the ten languages; with the bank
// details' labels, the date labels, total labels and total words they are
// what a party label's value must not be: "Verkäufer:" above "Nummer:" names
// no seller.
constexpr std::string_view kFieldLabels[] = {
    // numbers
    "number", "no", "nr", "num", "nbr", "id", "ref", "reference", "numéro", "n°", "número", "nº", "numero",
    "nummer", "番号", "编号", "編號", "번호",
    // addresses
    "address", "adresse", "adresse de facturation", "anschrift", "rechnungsadresse", "lieferadresse",
    "dirección", "endereço", "indirizzo", "住所", "地址", "주소"};

// The labels of bank and card details in the ten languages: an account, its
// number and holder, the IBAN and BIC, and the codes that name a bank or its
// branch (a sort code, a Bankleitzahl, a routing number, a code banque).
// What stands as the value of one is that label's: a sort code
// "20-12-19" is no date.
constexpr std::string_view kBankDetailLabels[] = {
    // accounts, their holders and cards
    "account", "acct", "account number", "card number", "account holder", "account name", "beneficiary",
    "bénéficiaire", "compte", "numéro de compte", "n° de compte", "titulaire du compte", "cuenta",
    "número de cuenta", "número de tarjeta", "titular de la cuenta", "konto", "kto", "kontonummer",
    "kartennummer", "kontoinhaber", "conta", "número da conta", "conto", "numero di conto", "rekeningnummer",
    "口座", "口座番号", "账户", "账号", "帳戶", "帳號", "계좌", "계좌번호",
    // banks and their branches, and the heading of a block of them
    "bank", "bank details", "bank account", "bankverbindung", "coordonnées bancaires", "datos bancarios",
    "dados bancários", "coordinate bancarie", "bankgegevens", "iban", "bic", "swift", "sort code",
    "sort-code", "bank code", "routing number", "aba", "bsb", "code banque", "code guichet", "rib",
    "código de banco", "código bancario", "bankleitzahl", "blz", "nib", "agência", "支店番号", "銀行コード",
    "银行代码", "銀行代碼", "은행코드"};

// What may stand between a label and its value: "Sort code no.", "Konto-Nr.".
constexpr std::string_view kValueNumberMarks[] = {"number", "no", "nr", "n°", "nº", "#", "号", "번호"};

// Expects a lower-cased name and compares it whole, so "bank" is a label but a longer name that
// begins with it is not. The list is built on the first call and kept, since it joins several
// tables.
bool is_field_label(std::string_view lower_name) {
  static const std::vector<std::string> labels = [] {
    std::vector<std::string> l(std::begin(kFieldLabels), std::end(kFieldLabels));
    l.insert(l.end(), std::begin(kBankDetailLabels), std::end(kBankDetailLabels));
    for (std::string_view p : kPropertyLabels) l.emplace_back(p);
    for (const DateLabel& d : date_labels()) {
      // The names compared with the list carry no colon at their end, so a date phrase that has
      // one must lose it to be found.
      std::string_view p = d.phrase;
      while (p.ends_with(':')) p.remove_suffix(1);
      l.emplace_back(p);
    }
    for (std::string_view p : total_labels()) l.emplace_back(p);
    for (std::string_view p : total_words()) l.emplace_back(p);
    return l;
  }();
  while (lower_name.ends_with('.')) lower_name.remove_suffix(1);
  return std::find(labels.begin(), labels.end(), lower_name) != labels.end();
}

// The two tables run in parallel: the position of a letter in `letters` picks its value, so S at
// index 15 gives 2. I, O, Q, lower-case letters and other characters give -1, which the caller
// must test before it sums.
int vin_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  static constexpr std::string_view letters = "ABCDEFGHJKLMNPRSTUVWXYZ";
  static constexpr int values[] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 7, 9, 2, 3, 4, 5, 6, 7, 8, 9};
  size_t at = letters.find(c);
  return at == std::string_view::npos ? -1 : values[at];
}

// Whether `line` holds 17 VIN characters ([A-HJ-NPR-Z0-9]) in a row, as
// every match of the VIN pattern does: this pass over a long line costs far
// less than the pattern's.
bool has_vin_run(std::string_view line) {
  auto vin_char = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O' && c != 'Q');
  };
  // A run starting at `start` needs its 17th character first: where that
  // one is no VIN character, no run starts at or before it.
  for (size_t start = 0; start + 17 <= line.size();) {
    // The window of 17 bytes is read from its end backwards, and `end` stops just after the last
    // character that cannot be in a VIN.
    size_t end = start + 17;
    while (end > start && vin_char(line[end - 1])) --end;
    if (end == start) return true;
    // No run can cross that character, so the search resumes right after it. With `start` at 0 and
    // a blank at index 10, `end` stops at 11 and the next window begins there. `end` is greater
    // than `start` here, so the loop moves on.
    start = end;
  }
  return false;
}

}  // namespace

// `value_start` is a byte offset that must lie within `line`. The text before it is stripped from
// the back, first of blanks, a colon and dots, then if needed of a number mark, and what remains
// must end with a bank label.
bool bank_label_before(std::string_view line, size_t value_start) {
  // Only the end of the text before the value is looked at: the longest
  // label with a number mark, a colon and blanks is far shorter.
  size_t from = value_start > 64 ? value_start - 64 : 0;
  while (from < value_start && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80) ++from;
  // The 64-byte limit can fall inside a UTF-8 character, so `from` has first been moved past
  // continuation bytes and the piece starts on a whole character.
  const std::string lower = u::to_lower(line.substr(from, value_start - from));
  std::string_view head = lower;
  // Compares single bytes, so `chars` may hold ASCII characters only; the full-width colon takes
  // several bytes and is removed as a suffix below.
  auto drop_back = [&](std::string_view chars) {
    while (!head.empty() && chars.find(head.back()) != std::string_view::npos) head.remove_suffix(1);
  };
  drop_back(" ");
  for (std::string_view colon : {std::string_view(":"), std::string_view("：")})
    if (head.ends_with(colon)) head.remove_suffix(colon.size());
  drop_back(" .");
  auto ends_with_label = [](std::string_view text) {
    for (std::string_view label : kBankDetailLabels) {
      if (!text.ends_with(label)) continue;
      const size_t at = text.size() - label.size();
      // Chinese, Japanese and Korean labels are written without blanks, so they may follow other
      // text directly. Other labels must start a word: "Burbank" does not end with the label
      // "bank". A label that fails here does not end the search, as another may still fit.
      if (contains_cjk(label) || at == 0 || !is_word_char(u::decode_before(text, at).cp)) return true;
    }
    return false;
  };
  if (ends_with_label(head)) return true;
  // A number mark after the label: "Sort code no.", "Konto-Nr.", "口座番号".
  for (std::string_view mark : kValueNumberMarks) {
    if (!head.ends_with(mark)) continue;
    std::string_view rest = head.substr(0, head.size() - mark.size());
    // A mark in Latin letters must stand apart from the word before it, or "casino" would be read
    // as "casi" with the mark "no". Marks such as "号" may be attached directly.
    if (!contains_cjk(mark) && !rest.empty() && rest.back() != ' ' && rest.back() != '-' &&
        rest.back() != '.')
      continue;
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '-' || rest.back() == '.'))
      rest.remove_suffix(1);
    // For "konto-nr" the mark "nr" is taken off, then the hyphen, and "konto" is found as a label.
    // The first mark that fits decides the result.
    return ends_with_label(rest);
  }
  return false;
}

// The line must already be lower-cased.
bool is_bank_label_line(std::string_view lower_line) {
  std::string_view line = u::trim(lower_line);
  for (std::string_view label : kBankDetailLabels) {
    if (!line.starts_with(label)) continue;
    std::string_view rest = u::trim(line.substr(label.size()));
    // A label followed by other words is not enough, and the loop goes on to the longer labels:
    // "bank details" fails as "bank" but passes as "bank details", while "bank charges" passes as
    // neither.
    if (rest.empty() || rest.starts_with(":") || rest.starts_with("：")) return true;
  }
  return false;
}

std::optional<PartyRole> party_role_of_word(std::string_view word) {
  // Plural endings are stripped before the comparison, so "Purchaser(s)" and "Purchasers" both
  // become "purchaser". None of the words below ends in "s", so the stripping cannot hide one of
  // them.
  std::string w = u::to_lower(word);
  while (w.ends_with("(s)")) w.resize(w.size() - 3);
  while (!w.empty() && w.back() == 's') w.pop_back();
  for (std::string_view b : {"buyer", "purchaser", "co-buyer"})
    if (w == b) return PartyRole::Buyer;
  for (std::string_view s : {"seller", "vendor", "lessor", "landlord"})
    if (w == s) return PartyRole::Seller;
  for (std::string_view c : {"client", "tenant", "lessee", "customer", "customer name", "client name"})
    if (w == c) return PartyRole::Client;
  return std::nullopt;
}

// Cuts the text down to a name, then applies tests that reject what is more likely a label or a
// sentence. An empty result means that the caller drops the candidate.
std::optional<std::string> clean_party_name(std::string_view text) {
  // What follows the first of these marks is taken as an address or a remark: "Jane Doe, 12 Main
  // St" leaves "Jane Doe".
  size_t cut = text.find_first_of(";(,");
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  size_t of = text.find(" of the ");
  if (of != std::string_view::npos) text = text.substr(0, of);
  text = u::trim(text);
  // A value that ends like a label ("Nummer:") is the next field's label;
  // one that starts with a label ("Name: Lieferant GmbH") holds the name
  // after it, unless the label is a party's or a field's own: "Kunde: Hans
  // Meier" below "Verkäufer:" names the client, not the seller.
  if (text.ends_with(':')) return std::nullopt;
  // The pointers tell whether a label was skipped, and their distance gives the label's length.
  // This needs `name_after_label` to return a view into `text` itself, not into a copy.
  if (const std::string_view name = name_after_label(text); name.data() != text.data()) {
    std::string_view label = u::trim(text.substr(0, name.data() - text.data()));
    for (std::string_view colon : {std::string_view(":"), std::string_view("：")})
      if (label.ends_with(colon)) label = u::trim(label.substr(0, label.size() - colon.size()));
    const std::string lower_label = u::to_lower(label);
    if (is_field_label(lower_label) ||
        std::any_of(all_party_labels().begin(), all_party_labels().end(),
                    [&](const PartyLabel& l) { return l.phrase == lower_label; }))
      return std::nullopt;
    text = name;
  }
  size_t b = 0, e = text.size();
  // A full stop is kept at the edges so that "Acme Inc." does not lose its last character; other
  // punctuation is trimmed from both ends.
  auto keep = [](char32_t c) { return u::is_alphanumeric(c) || c == U'.'; };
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
  text = u::trim(text.substr(b, e - b));
  // Eight words still pass as a name; nine or more are treated as running text.
  if (text.empty() || u::split_white(text).size() > 8) return std::nullopt;
  // A single ASCII digit rejects the value, which keeps out dates, amounts and account numbers but
  // also names that contain a digit.
  if (u::letter_count(text) < 2 || std::any_of(text.begin(), text.end(), is_ascii_digit)) return std::nullopt;
  if (has_common_word(u::to_lower(text))) return std::nullopt;
  std::string name = clean_org_name(text);
  // Catches a label that stands without a colon, such as "Nummer", which the label test above does
  // not see. It is applied to the cleaned name, the form that would be stored.
  if (is_field_label(u::to_lower(name))) return std::nullopt;
  return name;
}

// Takes at most three words and stops early at the next field: "Civic EX Color: Blue" gives
// "Civic" and "EX". The views point into `text`, which must outlive them.
std::vector<std::string_view> vehicle_model_words(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view w : u::split_white(text)) {
    if (out.size() == 3) break;
    if (w.ends_with(":")) break;
    if (one_of(u::to_lower(w), kVehicleLabelWords)) break;
    out.push_back(w);
  }
  return out;
}

bool vin_check_digit_ok(std::string_view vin) {
  // The ninth weight is 0, so the check digit has no part in its own sum.
  static constexpr int weights[] = {8, 7, 6, 5, 4, 3, 2, 10, 0, 9, 8, 7, 6, 5, 4, 3, 2};
  if (vin.size() != 17) return false;
  int sum = 0;
  for (size_t i = 0; i < 17; ++i) {
    int v = vin_value(vin[i]);
    if (v < 0) return false;  // I, O, Q and anything else outside the alphabet
    sum += v * weights[i];
  }
  // Seventeen ones give a sum of 89, and 89 modulo 11 is 1, which matches the ninth character. A
  // remainder of 10 has no single digit and is written as X.
  int rest = sum % 11;
  char expected = rest == 10 ? 'X' : static_cast<char>('0' + rest);
  return vin[8] == expected;
}

std::vector<std::string> next_verified_vin(std::span<const std::string> lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines)
    for (const RegexMatch& m : has_vin_run(line) ? rx_all(Rx::Vin, line) : std::vector<RegexMatch>()) {
      std::string_view v = m.str();
      // The check digit alone is not proof enough: a row of seventeen ones passes it, so a letter
      // is required as well. A number printed on two lines is returned twice.
      bool letter = std::any_of(v.begin(), v.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
      bool digit = std::any_of(v.begin(), v.end(), is_ascii_digit);
      if (letter && digit && vin_check_digit_ok(v)) out.emplace_back(v);
    }
  return out;
}

void extract_parties(std::span<const std::string> lines, std::span<const std::string> lower_lines,
                     DocAnalysis& analysis, float& confidence) {
  const size_t n = lines.size();
  store::DocFields& f = analysis.fields;

  // 1. Property address.
  [&] {
    // The loops sit in a lambda so that `return` leaves both at the first address found and the
    // later steps still run.
    for (size_t i = 0; i < n; ++i) {
      std::string_view lower = lower_lines[i];
      for (std::string_view label : kPropertyLabels) {
        size_t at = lower.find(label);
        if (at == std::string_view::npos) continue;
        // The label must be a word of its own, so "property" inside a longer word does not count.
        // Only its first place in the line is tested.
        if (alnum_at(lower, at, true) || alnum_at(lower, at + label.size(), false)) continue;
        auto m = rx_first(Rx::StreetAddress, lower.substr(at + label.size()));
        // Covers a label with the address on the line below it. A label with no address in either
        // place is passed over, and the search goes on.
        if (!m && i + 1 < n) m = rx_first(Rx::StreetAddress, lines[i + 1]);
        if (!m) continue;
        std::optional<std::string> address = address_from(*m);
        f.address = *address;
        analysis.reasons.push_back(
            fmt::format("Property address “{}” from “{}”", *address, title_case(label)));
        confidence += 0.15f;
        return;
      }
    }
  }();

  // 2. Parties.
  std::vector<PartyCandidate> candidates;
  // Party labels are looked for in the first 80 lines only; a party named further down is not
  // found.
  for (size_t j = 0; j < n && j < 80; ++j) {
    std::string_view next = j + 1 < n ? std::string_view(lines[j + 1]) : std::string_view();
    // A line that fits this pattern is not tried against the labels of the language tables, even
    // when its word gives no role or its value is rejected.
    if (auto m = rx_first(Rx::PartyLabelLine, lines[j])) {
      auto role = party_role_of_word(m->str(1));
      std::string_view value = u::trim(m->str(2)).empty() ? next : m->str(2);
      if (role)
        if (auto name = clean_party_name(value))
          candidates.push_back({*name, *role, fmt::format("from “{}”", title_case(m->str(1)))});
    } else {
      std::string_view lower = skip_leading_white(lower_lines[j]);
      // The label is found in the lower-cased line but the name is cut from the original, so the
      // skipped blanks are counted to carry the position over.
      const size_t lead = lower_lines[j].size() - lower.size();
      std::string_view line = lines[j];
      for (const PartyLabel& label : all_party_labels()) {
        if (!lower.starts_with(label.phrase)) continue;
        size_t pos = lead + label.phrase.size();
        // Lower-casing can change the number of bytes of a character, so the position may lie past
        // the end of the original line or inside a character. The labels then give no party for
        // this line.
        if (pos > line.size() || !u::is_char_boundary(line, pos)) break;
        std::string_view rest = skip_leading_white(line.substr(pos));
        if (rest.empty()) continue;
        size_t sep = 0;
        std::string_view value;
        if (contains_cjk(label.phrase)) {
          // These labels may be followed by the name directly, so a separator is skipped if there
          // is one but is not required.
          value = starts_with_separator(rest, sep) ? rest.substr(sep) : rest;
        } else {
          // Without a separator the label may be just the start of a longer word or of a sentence,
          // so a shorter label is tried instead.
          if (!starts_with_separator(rest, sep)) continue;
          value = u::trim(rest.substr(sep));
        }
        if (u::trim(value).empty()) value = next;
        if (auto name = clean_party_name(value))
          candidates.push_back({*name, label.role, fmt::format("from “{}”", title_case(label.phrase))});
        // The labels come longest first, so the first that fits decides for the line, even when
        // its value is no usable name. Going on would let a shorter label claim the same text.
        break;
      }
    }
    // Runs on each line read, whichever branch was taken above, and one line can name several
    // parties this way.
    for (const RegexMatch& m : rx_all(Rx::BetweenParties, lines[j])) {
      auto role = party_role_of_word(m.str(2));
      auto name = clean_party_name(m.str(1));
      if (role && name) candidates.push_back({*name, *role, "from the parties named in the contract"});
    }
  }
  bool any_party = false;
  for (const PartyCandidate& c : candidates) {
    std::optional<std::string>& member = c.role == PartyRole::Buyer    ? f.buyer
                                         : c.role == PartyRole::Seller ? f.seller
                                                                       : f.client;
    // The first candidate of a role is kept, as is a value that was in the fields before; later
    // ones add no reason.
    if (member) continue;
    member = c.name;
    analysis.reasons.push_back(fmt::format("{} “{}” {}", role_name(c.role), c.name, c.evidence));
    any_party = true;
  }
  // Added once, however many parties were found.
  if (any_party) confidence += 0.1f;
  // A client is filled in from the buyer, or else from the seller. This comes after the candidates
  // so that a client named in the text goes first, and it adds neither a reason nor confidence.
  if (!f.client) f.client = f.buyer ? f.buyer : f.seller;

  // 3. MLS number.
  for (const std::string& line : lines)
    if (auto m = rx_first(Rx::MlsNumber, line)) {
      f.mls = u::to_upper(m->str(1));
      analysis.reasons.push_back(fmt::format("MLS number {}", *f.mls));
      confidence += 0.05f;
      break;
    }

  // 4. VIN, labelled or with a verified check digit.
  std::optional<std::string> vin;
  std::string vin_evidence;
  for (const std::string& line : lines)
    if (auto m = rx_first(Rx::VinLabel, line)) {
      vin = u::to_upper(m->str(1));
      vin_evidence = "from “VIN”";
      break;
    }
  // A labelled number is accepted without the check-digit test. Bare numbers are searched only
  // when no label was found, and the first that passes is used.
  if (!vin) {
    std::vector<std::string> verified = next_verified_vin(lines);
    if (!verified.empty()) {
      vin = verified.front();
      vin_evidence = "(check digit verified)";
    }
  }
  if (vin) {
    f.vin = vin;
    analysis.reasons.push_back(fmt::format("VIN {} {}", *vin, vin_evidence));
    confidence += 0.1f;
  }

  // 5. Vehicle.
  std::optional<std::string> vehicle;
  std::string vehicle_evidence;
  for (const std::string& line : lines)
    if (auto m = rx_first(Rx::Vehicle, line)) {
      vehicle = std::string(u::trim(m->str(1)));
      vehicle_evidence = "from “Vehicle”";
      break;
    }
  // Without a line for the whole vehicle it is put together from three fields, which may stand on
  // different lines; the first match of each is used.
  if (!vehicle) {
    std::optional<std::string> year, make, model;
    for (const std::string& line : lines)
      if (auto m = rx_first(Rx::VehicleYear, line)) {
        year = std::string(m->str(1));
        break;
      }
    for (const std::string& line : lines)
      if (auto m = rx_first(Rx::VehicleMake, line)) {
        make = std::string(m->str(1));
        break;
      }
    for (const std::string& line : lines)
      if (auto m = rx_first(Rx::VehicleModel, line)) {
        std::string words;
        for (std::string_view w : vehicle_model_words(m->str(1))) {
          if (!words.empty()) words += ' ';
          words.append(w);
        }
        model = words;
        break;
      }
    // The first model line may yield no words at all, for instance when another label follows at
    // once, so the model is also tested for being empty. If one of the three parts is missing, no
    // vehicle is stored.
    if (year && make && model && !model->empty()) {
      // The make is title-cased while the model keeps its own spelling: "2019", "honda" and "Civic
      // EX" give "2019 Honda Civic EX".
      vehicle = fmt::format("{} {} {}", *year, title_case(*make), *model);
      vehicle_evidence = "from Year / Make / Model";
    }
  }
  if (vehicle) {
    f.vehicle = vehicle;
    analysis.reasons.push_back(fmt::format("Vehicle “{}” {}", *vehicle, vehicle_evidence));
    confidence += 0.05f;
  }

  // 6. Stock number.
  for (const std::string& line : lines)
    if (auto m = rx_first(Rx::StockNumber, line)) {
      f.stock_number = u::to_upper(m->str(1));
      analysis.reasons.push_back(fmt::format("Stock number {}", *f.stock_number));
      confidence += 0.05f;
      break;
    }
}

}  // namespace tarnel::rules
