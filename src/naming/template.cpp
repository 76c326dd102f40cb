/*
 * Fills name templates from document fields and shapes the result into file-name stems. Each value
 * is looked up and cleaned on its own, then joined with the template's literal text; the whole
 * loses forbidden characters, repeated separators and repeated parts before it is trimmed and cut
 * to length. A name that is typed in rather than rendered skips the collapsing but shares the
 * finishing step. The functions keep no state between calls, and apart from the one that adds
 * statement digits they leave their input unchanged.
 */
#include "naming/template.h"

#include <fmt/format.h>

#include "common/ascii.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace tarnel::naming {

// Must be kept in step with template_value: an entry without a branch there is found by
// find_template_variable but never has a value. The examples show values as they look after
// cleaning, such as "123_Maple_St".
const std::array<TemplateVariable, 21> TEMPLATE_VARIABLES = {{
    {"date", "Date (as precise as the document)", "2026-10-18"},
    {"year", "Year", "2026"},
    {"month", "Year and month", "2026-10"},
    {"document_type", "Document type", "Invoice"},
    {"vendor", "Organization", "Telus"},
    {"document_number", "Document number", "INV-1042"},
    {"amount", "Total amount", "84.99"},
    {"currency", "Currency", "CAD"},
    {"description", "Detail (e.g. account type)", "Chequing"},
    {"account_last4", "Account (last 4 digits)", "4821"},
    {"address", "Property address", "123_Maple_St"},
    {"buyer", "Buyer(s)", "John_Smith"},
    {"buyer_last", "Buyer last name", "Smith"},
    {"seller", "Seller(s)", "Mary_Jones"},
    {"seller_last", "Seller last name", "Jones"},
    {"client", "Client, customer, or tenant", "John_Smith"},
    {"client_last", "Client last name", "Smith"},
    {"mls", "MLS number", "W1234567"},
    {"vin", "VIN", "1M8GDM9AXKP042788"},
    {"vehicle", "Vehicle (year make model)", "2024_Sedan"},
    {"stock_number", "Stock number", "A1234"},
}};

// The match is exact, case included. The pointer leads into the static table, so it stays valid.
const TemplateVariable* find_template_variable(std::string_view name) {
  for (const auto& v : TEMPLATE_VARIABLES)
    if (v.name == name) return &v;
  return nullptr;
}

namespace {

constexpr std::string_view kStemEdges = " -._";

std::optional<std::string> last_name_value(const std::optional<std::string>& member) {
  if (!member) return std::nullopt;
  return last_name_of(*member);
}

// Whatever is neither kept here nor turned into an underscore is dropped: "O'Brien" becomes
// "OBrien".
bool is_kept(char32_t c) {
  return c == U'&' || c == U'-' || c == U'.' || unicode::is_alphanumeric(c);
}

// These stand between words, so dropping them would run the words together: "A/B" becomes "A_B",
// not "AB".
bool becomes_underscore(char32_t c) {
  switch (c) {
    case U',':
    case U'/':
    case U':':
    case U'\\':
    case U'_':
    case U'|':
      return true;
    default:
      return unicode::is_white_space(c);
  }
}

// In every run of spaces and underscores only the run's first character stays.
std::string collapse_separators(std::string_view s) {
  // Working on bytes is enough, since a space or underscore byte never occurs inside a longer
  // UTF-8 character.
  std::string out;
  out.reserve(s.size());
  bool in_run = false;
  for (char c : s) {
    const bool sep = c == ' ' || c == '_';
    if (sep && in_run) continue;
    in_run = sep;
    out += c;
  }
  return out;
}

// Drops a "_"-separated part equal (ASCII case folded) to the part kept just
// before it: Invoice_invoice_2026 becomes Invoice_2026.
std::string drop_repeated_parts(std::string_view s) {
  std::string out;
  std::string_view previous;
  bool first = true;
  size_t start = 0;
  while (true) {
    const size_t end = s.find('_', start);
    const std::string_view part = s.substr(start, end == std::string_view::npos ? s.npos : end - start);
    // Only neighbours are compared, so "A_B_A" stays whole. The separate flag keeps an empty first
    // part from counting as a repeat of the empty `previous`, which would lose a leading "_".
    if (first || !equal_ascii_ci(part, previous)) {
      if (!first) out += '_';
      out += part;
      previous = part;
      first = false;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// The finishing step with room for `max_bytes` bytes of stem; file names
// leave room for their extension, folder names take the whole name limit.
std::string finish_stem(std::string_view stem, size_t max_bytes) {
  // Trimmed before counting so that edge characters do not use up the limit, and again after a
  // cut, which can leave one at the new end.
  std::string out(trim_ascii(stem, kStemEdges));
  if (unicode::char_count(out) > kMaxStemChars)
    out = std::string(trim_ascii(truncate_at_separator(out, kMaxStemChars), kStemEdges));
  // A stem of long characters (CJK takes three bytes each) can pass 100
  // characters' worth of bytes.
  return fit_stem_bytes(std::move(out), max_bytes);
}

}  // namespace

// Gives the raw value, not yet cleaned; an unknown name and a missing detail both give nullopt. A
// date is written only as far as it is known: 2026 and 10 without a day give "2026-10", and a day
// without a month is ignored.
std::optional<std::string> template_value(const store::DocFields& f, std::string_view name) {
  if (name == "date") {
    if (!f.date) return std::nullopt;
    std::string s = fmt::format("{:04}", f.date->year);
    if (f.date->month) {
      s += fmt::format("-{:02}", *f.date->month);
      if (f.date->day) s += fmt::format("-{:02}", *f.date->day);
    }
    return s;
  }
  if (name == "year") {
    if (!f.date) return std::nullopt;
    return fmt::format("{:04}", f.date->year);
  }
  if (name == "month") {
    if (!f.date || !f.date->month) return std::nullopt;
    return fmt::format("{:04}-{:02}", f.date->year, *f.date->month);
  }
  if (name == "document_type") return f.document_type;
  if (name == "vendor") return f.vendor;
  if (name == "document_number") return f.document_number;
  if (name == "amount") return f.amount;
  if (name == "currency") return f.currency;
  if (name == "description") return f.description;
  if (name == "account_last4") return f.account;
  if (name == "address") return f.address;
  if (name == "buyer") return f.buyer;
  if (name == "buyer_last") return last_name_value(f.buyer);
  if (name == "seller") return f.seller;
  if (name == "seller_last") return last_name_value(f.seller);
  if (name == "client") return f.client;
  if (name == "client_last") return last_name_value(f.client);
  if (name == "mls") return f.mls;
  if (name == "vin") return f.vin;
  if (name == "vehicle") return f.vehicle;
  if (name == "stock_number") return f.stock_number;
  return std::nullopt;
}

// Only the first party counts: "John Smith and Jane Smith" is cut to "John Smith" and gives
// "Smith". The spaces around "and" keep a name like "Anderson" whole.
std::optional<std::string> last_name_of(std::string_view input) {
  std::string_view s = input.substr(0, input.find_first_of("&,;"));
  s = s.substr(0, s.find(" and "));

  std::vector<std::u32string> words;
  std::u32string current;
  auto flush = [&] {
    size_t b = 0, e = current.size();
    // Punctuation at a word's edges goes, so "Jr." is recognised as "jr" below, while hyphens and
    // apostrophes stay. A word of punctuation alone disappears.
    auto keep = [](char32_t c) { return c == U'-' || c == U'\'' || unicode::is_alphanumeric(c); };
    while (b < e && !keep(current[b])) ++b;
    while (e > b && !keep(current[e - 1])) --e;
    if (e > b) words.push_back(current.substr(b, e - b));
    current.clear();
  };
  for (char32_t c : unicode::decode_all(unicode::trim(s))) {
    if (unicode::is_white_space(c))
      flush();
    else
      current += c;
  }
  // The last word has no white space after it to trigger a flush.
  flush();
  if (words.empty()) return std::nullopt;

  static constexpr std::string_view kCompanyWords[] = {"co",      "inc",     "ltd",      "llc",        "corp",
                                                       "limited", "company", "holdings", "corporation"};
  static constexpr std::string_view kSuffixes[] = {"jr", "sr", "ii", "iii", "iv"};
  auto lower = [](const std::u32string& w) { return unicode::to_lower(unicode::encode(w)); };
  // A company has no last name, so one company word anywhere makes the first word the answer:
  // "Acme Holdings Ltd." gives "Acme". This must come before the search from the end, which would
  // give "Ltd".
  for (const auto& w : words) {
    const std::string l = lower(w);
    for (auto company : kCompanyWords)
      if (l == company) return unicode::encode(words.front());
  }
  // From the end, the first word that is no suffix wins: "John Smith Jr." gives "Smith". Suffixes
  // alone give nullopt.
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    const std::string l = lower(*it);
    bool suffix = false;
    for (auto sfx : kSuffixes) suffix = suffix || l == sfx;
    if (!suffix) return unicode::encode(*it);
  }
  return std::nullopt;
}

// For example, "$1,234.50" becomes "1_234.50": the dollar sign is dropped and the comma becomes an
// underscore. The result may be empty, which callers treat as no value.
std::string clean_name_part(std::string_view value) {
  std::string s;
  s.reserve(value.size());
  for (char32_t c : unicode::decode_all(value)) {
    if (is_kept(c))
      append_utf8(s, c);
    else if (becomes_underscore(c))
      s += '_';
  }
  // One pass replaces each pair of dots by one, so longer runs need several: "...." becomes "..",
  // then ".". Every pass shortens the text, so the loop ends.
  for (size_t pos; (pos = s.find("..")) != std::string::npos;) {
    std::string shrunk;
    shrunk.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '.' && i + 1 < s.size() && s[i + 1] == '.') {
        shrunk += '.';
        ++i;
      } else {
        shrunk += s[i];
      }
    }
    s = std::move(shrunk);
  }
  return std::string(trim_ascii(collapse_separators(s), "-._"));
}

bool template_variable_has_value(const store::DocFields& fields, std::string_view name) {
  auto v = template_value(fields, name);
  return v && !clean_name_part(*v).empty();
}

// Names come in template order, duplicates included, and are not checked against the table. An
// opening brace without a closing one ends the search.
std::vector<std::string> template_variables(std::string_view tmpl) {
  std::vector<std::string> names;
  size_t i = 0;
  while (true) {
    const size_t open = tmpl.find('{', i);
    if (open == std::string_view::npos) break;
    const size_t close = tmpl.find('}', open + 1);
    if (close == std::string_view::npos) break;
    names.emplace_back(tmpl.substr(open + 1, close - open - 1));
    i = close + 1;
  }
  return names;
}

std::optional<RenderedName> render_name_template(std::string_view tmpl, const store::DocFields& fields) {
  std::string out;
  int filled = 0;
  size_t i = 0;
  while (i < tmpl.size()) {
    const size_t open = tmpl.find('{', i);
    // A missing brace of either kind makes `close` npos, and the rest of the template is then
    // taken as literal text.
    const size_t close = open == std::string_view::npos ? open : tmpl.find('}', open + 1);
    if (close == std::string_view::npos) {
      out += tmpl.substr(i);
      break;
    }
    out += tmpl.substr(i, open - i);
    if (auto value = template_value(fields, tmpl.substr(open + 1, close - open - 1))) {
      std::string cleaned = clean_name_part(*value);
      if (!cleaned.empty()) {
        out += cleaned;
        // Counts filled places, not distinct variables: one variable used twice counts as two.
        ++filled;
      }
    }
    i = close + 1;
  }
  // The order matters. Removing a forbidden character can bring separators together ("a_:_b"
  // becomes "a__b"), so collapsing follows it; an empty part left between two equal ones would
  // hide the repeat, so dropping comes after that.
  std::string stem = finish_name_stem(drop_repeated_parts(collapse_separators(remove_forbidden_chars(out))));
  // Literal text alone makes no name, since every document would get the same one.
  if (stem.empty() || filled == 0) return std::nullopt;
  return RenderedName{std::move(stem), filled};
}

// A second call changes nothing: "Chequing" with account "4821" becomes "Chequing 4821", which
// already ends with the account.
void append_statement_account(store::DocFields& fields) {
  if (fields.type_key != "Statement" || !fields.account) return;
  const std::string& account = *fields.account;
  if (!fields.description)
    fields.description = account;
  else if (!fields.description->ends_with(account))
    *fields.description += " " + account;
}

// Call this only for text longer than `max` characters: shorter text would still lose what follows
// a late underscore.
std::string truncate_at_separator(std::string_view text, size_t max) {
  size_t end = 0;
  for (size_t count = 0; end < text.size() && count < max; ++count) {
    // Steps over a lead byte and its continuation bytes, so the cut never splits a UTF-8
    // character.
    ++end;
    while (end < text.size() && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) ++end;
  }
  std::string_view kept = text.substr(0, end);
  const size_t underscore = kept.rfind('_');
  // An early underscore would cost too much of the name. With max 20, "Invoice_Telus_Statem" has
  // its last one at 13, past 10, and becomes "Invoice_Telus"; with only the one at 7 the text
  // would keep all 20 characters.
  if (underscore != std::string_view::npos && underscore > max / 2) kept = kept.substr(0, underscore);
  return std::string(kept);
}

bool is_forbidden_in_file_name(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  // The invisible characters: a bidirectional control changes the order in
  // which the characters around it are shown ("Invoice_\u202Efdp.exe" shows
  // as "Invoice_exe.pdf"), a separator breaks the name's line
  // ("Invoice.pdf\u2029.exe.txt"), the others hide in it.
  if (unicode::is_invisible_character(c)) return true;
  // The replacement character stands for text that could not be read: it
  // is no part of what the name says.
  if (c == 0xFFFD) return true;
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return false;
  }
}

std::string remove_forbidden_chars(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : unicode::decode_all(s))
    if (!is_forbidden_in_file_name(c)) append_utf8(out, c);
  return out;
}

// Leaves no room for an extension; join_file_name shortens the stem further where needed.
std::string finish_name_stem(std::string_view stem) {
  return finish_stem(stem, kMaxFileNameBytes);
}

std::string join_file_name(std::string_view stem, std::string_view extension) {
  std::string name = fit_numbered_stem(stem, extension);
  if (!extension.empty()) {
    name += '.';
    name += extension;
  }
  return name;
}

Result<std::string> make_file_name(std::string_view stem, std::string_view extension) {
  std::string_view s = unicode::trim(stem);
  // A typed "Report.PDF" for extension "pdf" loses its ending here and comes out as "Report.pdf",
  // not "Report.PDF.pdf". The size test keeps the index from wrapping below zero.
  if (!extension.empty() && s.size() > extension.size() && s[s.size() - extension.size() - 1] == '.' &&
      equal_ascii_ci(s.substr(s.size() - extension.size()), extension))
    s.remove_suffix(extension.size() + 1);
  // Must come before remove_forbidden_chars, which would silently turn "a/b" into "ab".
  if (s.find_first_of("/\\") != std::string_view::npos)
    return AppError::invalid("a filename cannot contain \\ or /");
  std::string name = finish_stem(unicode::trim(remove_forbidden_chars(s)), numbered_stem_budget(extension));
  if (name.empty()) return AppError::invalid("the filename is empty");
  if (!extension.empty()) {
    name += '.';
    name += extension;
  }
  return name;
}

}  // namespace tarnel::naming
