// The scrub rules. Order matters: secrets first (a token or a password is
// replaced whatever else it looks like), links before e-mail addresses (an
// address inside a link goes with the link), paths before quoted names (a
// quoted path takes its closing quote along), and paths before bare file
// names.
#include "app/report/report_scrub.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "common/error.h"
#include "common/product.h"
#include "common/regex.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace tarnel::app {
namespace {

struct ScrubRule {
  Regex pattern;
  std::string replacement;
  // A check of the matched text where its form alone says too little (a
  // card's or an IBAN's check digits, a credential's mix of characters); a
  // match it refuses stays as it is.
  bool (*accepts)(std::string_view) = nullptr;
};

// The country codes that have IBANs and the length of an IBAN in each
// (the IBAN registry, with the countries that use IBANs outside it): an
// invoice or policy number that starts with two letters and two digits is
// seldom as long as an IBAN of its letters' country.
struct IbanCountry {
  char code[3];
  uint8_t length;
};
constexpr IbanCountry kIbanCountries[] = {
    {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AO", 25}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16},
    {"BF", 28}, {"BG", 22}, {"BH", 22}, {"BI", 27}, {"BJ", 28}, {"BR", 29}, {"BY", 28}, {"CF", 27},
    {"CG", 27}, {"CH", 21}, {"CI", 28}, {"CM", 27}, {"CR", 22}, {"CV", 25}, {"CY", 28}, {"CZ", 24},
    {"DE", 22}, {"DJ", 27}, {"DK", 18}, {"DO", 28}, {"DZ", 26}, {"EE", 20}, {"EG", 29}, {"ES", 24},
    {"FI", 18}, {"FK", 18}, {"FO", 18}, {"FR", 27}, {"GA", 27}, {"GB", 22}, {"GE", 22}, {"GI", 23},
    {"GL", 18}, {"GQ", 27}, {"GR", 27}, {"GT", 28}, {"GW", 25}, {"HN", 28}, {"HR", 21}, {"HU", 28},
    {"IE", 22}, {"IL", 23}, {"IQ", 23}, {"IR", 26}, {"IS", 26}, {"IT", 27}, {"JO", 30}, {"KM", 27},
    {"KW", 30}, {"KZ", 20}, {"LB", 28}, {"LC", 32}, {"LI", 21}, {"LT", 20}, {"LU", 20}, {"LV", 21},
    {"LY", 25}, {"MA", 28}, {"MC", 27}, {"MD", 24}, {"ME", 22}, {"MG", 27}, {"MK", 19}, {"ML", 28},
    {"MN", 20}, {"MR", 27}, {"MT", 31}, {"MU", 30}, {"MZ", 25}, {"NE", 28}, {"NI", 28}, {"NL", 18},
    {"NO", 15}, {"OM", 23}, {"PK", 24}, {"PL", 28}, {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24},
    {"RS", 22}, {"RU", 33}, {"SA", 24}, {"SC", 31}, {"SD", 18}, {"SE", 24}, {"SI", 19}, {"SK", 24},
    {"SM", 27}, {"SN", 28}, {"SO", 23}, {"ST", 25}, {"SV", 28}, {"TD", 27}, {"TG", 28}, {"TL", 23},
    {"TN", 24}, {"TR", 26}, {"UA", 29}, {"VA", 22}, {"VG", 24}, {"XK", 20}, {"YE", 30},
};

// An IBAN: its country's length and the mod-97 check over its characters
// (the first four moved to the end, letters counted from A = 10), which
// leaves 1. Any other code of the same shape (an invoice number, a VAT id)
// is not one.
bool passes_iban_check(std::string_view text) {
  std::string iban;
  for (char c : text) {
    if (c != ' ') iban += c;
  }
  const auto country = std::find_if(std::begin(kIbanCountries), std::end(kIbanCountries),
                                    [&](const IbanCountry& each) { return iban.starts_with(each.code); });
  if (country == std::end(kIbanCountries) || iban.size() != country->length) return false;
  std::rotate(iban.begin(), iban.begin() + 4, iban.end());
  int remainder = 0;
  for (char c : iban) {
    const int value = c >= 'A' ? c - 'A' + 10 : c - '0';
    remainder = (remainder * (value >= 10 ? 100 : 10) + value) % 97;
  }
  return remainder == 1;
}

constexpr uint32_t digits_long(int from, int to) {
  uint32_t lengths = 0;
  for (int n = from; n <= to; ++n) lengths |= 1u << n;
  return lengths;
}

// The leading digits of the card networks and the lengths of their numbers.
struct CardRange {
  const char* low;  // first and last prefix, of the same number of digits
  const char* high;
  uint32_t lengths;  // bit n set: n digits long
};
constexpr CardRange kCardRanges[] = {
    {"4", "4", digits_long(13, 13) | digits_long(16, 16) | digits_long(19, 19)},  // Visa
    {"51", "55", digits_long(16, 16)},                                            // Mastercard
    {"2221", "2720", digits_long(16, 16)},                                        // Mastercard
    {"34", "34", digits_long(15, 15)},                                            // American Express
    {"37", "37", digits_long(15, 15)},                                            // American Express
    {"300", "305", digits_long(14, 19)},                                          // Diners Club
    {"36", "36", digits_long(14, 19)},                                            // Diners Club
    {"38", "39", digits_long(16, 19)},                                            // Diners Club
    {"3528", "3589", digits_long(16, 19)},                                        // JCB
    {"6011", "6011", digits_long(16, 19)},                                        // Discover
    {"644", "649", digits_long(16, 19)},                                          // Discover
    {"65", "65", digits_long(16, 19)},                                            // Discover
    {"62", "62", digits_long(16, 19)},                                            // UnionPay
    {"50", "50", digits_long(13, 19)},                                            // Maestro
    {"56", "69", digits_long(13, 19)},                                            // Maestro
    {"2200", "2204", digits_long(16, 19)},                                        // Mir
};

// A card number: a network's leading digits and length, and the Luhn check
// digit. Any other run of 13 to 19 digits (a size, a time in milliseconds, a
// document number) is not one, also when its last digit happens to pass.
bool passes_card_check(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const bool known = std::any_of(std::begin(kCardRanges), std::end(kCardRanges), [&](const CardRange& range) {
    const std::string_view prefix = std::string_view(digits).substr(0, std::strlen(range.low));
    return prefix >= range.low && prefix <= range.high && (range.lengths >> digits.size() & 1) != 0;
  });
  if (!known) return false;
  int sum = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    int d = digits[digits.size() - 1 - i] - '0';
    if (i % 2 == 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return sum % 10 == 0;
}

// A value with a credential's form rather than a word's: it holds a digit,
// or its letters change case inside it (not just a capital first letter).
// After "basic", "bearer" or a secret's name in a sentence ("Basic settings
// were saved", "the secret: in the heading") the next word is no value.
bool has_credential_form(std::string_view value) {
  // Sentence punctuation after a word is not part of it.
  while (!value.empty() && std::string_view(".,:;!?)").find(value.back()) != std::string_view::npos) {
    value.remove_suffix(1);
  }
  bool lower = false;
  bool upper_after_first = false;
  bool first = true;
  for (size_t pos = 0; pos < value.size();) {
    const unicode::Decoded each = unicode::decode(value, pos);
    pos += each.len;
    if (unicode::is_numeric(each.cp)) return true;
    if (unicode::is_lowercase(each.cp)) lower = true;
    if (unicode::is_uppercase(each.cp) && !first) upper_after_first = true;
    first = false;
  }
  return lower && upper_after_first;
}

// A line of a key's body: base64 of random bytes, so upper- and lower-case
// letters and digits all in it, where a long word or a number alone on a
// line lacks one of them.
bool has_key_body_form(std::string_view line) {
  const auto has = [&](char low, char high) {
    return std::any_of(line.begin(), line.end(), [&](char c) { return c >= low && c <= high; });
  };
  return has('A', 'Z') && has('a', 'z') && has('0', '9');
}

// Values that open an account or a service, recognised by their form:
// private keys, credentials in headers and key=value pairs, tokens, the
// usual shapes of access keys, account and card numbers.
struct SecretForm {
  const char* pattern;
  const char* replacement;
  bool (*accepts)(std::string_view) = nullptr;
};

// The name of a secret in a key=value pair: one of the words below, also
// inside a longer name (DB_PASSWORD, PGPASSWORD, GITHUB_TOKEN,
// aws_secret_access_key), though not as the start of a longer word
// ("tokens", "secretary").
#define SECRET_NAME \
  R"((?i)\b[a-z0-9_\-]*?(?:password|passwd|passphrase|pwd|secret|token|jwt|api[_-]?key|access[_-]?key)(?:[_-][a-z0-9]+)*)"

constexpr SecretForm kSecretForms[] = {
    // A private key (PEM or OpenSSH), its whole block: to its end line, or
    // to the end of the text when that line is not in it.
    {R"(-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY(?: BLOCK)?-----(?:[\s\S]*?-----END (?:[A-Z0-9]+ )*PRIVATE KEY(?: BLOCK)?-----|[\s\S]*))",
     "[secret]"},
    // A body line of such a block on a line of its own, as the lines of a
    // logged key are (only the first carries the log's prefix).
    {R"((?:^|(?<=\n))[ \t]*[A-Za-z0-9+/]{16,}={0,2}[ \t]*(?=\r?\n|$))", "[secret]", has_key_body_form},
    // The value of an Authorization header, whatever its scheme, and of a
    // Cookie or Set-Cookie header.
    {R"((?i)\bauthorization\s*[:=]\s*\K[^\r\n]+)", "[secret]"},
    {R"((?i)\b(?:set-)?cookie:\s*\K[^\s=;,]+=[^\r\n]*)", "[secret]"},
    // A JSON Web Token: header and payload are base64 of JSON objects.
    {R"(\beyJ[A-Za-z0-9_\-]+\.eyJ[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]*)", "[secret]"},
    // A bearer or basic credential outside such a header.
    {R"((?i)\b(?:bearer|basic)\s+\K[A-Za-z0-9\-._~+/]{8,}=*)", "[secret]", has_credential_form},
    // password=…, "api_key": "…", a link's ?token=…: the value goes, the
    // name stays. Right after "=" or in quotes a value is one whatever it
    // looks like; after a colon or a blank only when it has a credential's
    // form, since the name may be a word in a sentence.
    {SECRET_NAME R"((?:=|["']?\s*[:=]\s*["'])\K[^\s"'&;,]+)", "[secret]"},
    {SECRET_NAME R"(["']?\s*[:=]\s*\K[^\s"'&;,]+)", "[secret]", has_credential_form},
    // API keys: sk-… (and sk-proj-…, sk-ant-…), Stripe's sk_live_…, GitHub
    // and GitLab tokens, AWS access key ids (and the secret access key
    // written after one), Google API keys, Slack tokens.
    {R"(\bsk-[A-Za-z0-9_\-]{16,})", "[secret]"},
    {R"(\b(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{10,})", "[secret]"},
    {R"(\b(?:gh[pousr]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,}))", "[secret]"},
    {R"(\bglpat-[A-Za-z0-9_\-]{20,})", "[secret]"},
    {R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}[\s:,;=|"']{1,3}\K[A-Za-z0-9/+]{40}(?![A-Za-z0-9/+=]))", "[secret]"},
    {R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)", "[secret]"},
    {R"(\bAIza[0-9A-Za-z_\-]{35})", "[secret]"},
    {R"(\bxox[abprs]-[A-Za-z0-9\-]{10,})", "[secret]"},
    // An IBAN, with blanks every four characters or none.
    {R"(\b[A-Z]{2}[0-9]{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,3})?\b)", "[iban]", passes_iban_check},
    // A card number: 13 to 19 digits, in groups split by blanks or hyphens.
    {R"((?<![0-9])[0-9](?:[ \-]?[0-9]){12,18}(?![0-9]))", "[card]", passes_card_check},
};

#undef SECRET_NAME

// A path ends at white space followed by "to", "->" or "→" and one more
// white-space character, at a quotation mark or apostrophe, at a colon and
// a blank, or at the very end of the text; the ending goes with the path.
#define PATH_ENDING R"(\s+(?:to|->|→)\s|["'“”]|: )"
#define PATH_END "(?:" PATH_ENDING "|$)"
// The start of a relative path: a first segment at the start of the text or
// after white space, a quotation mark, an opening bracket, "=" or ":", that
// holds none of "~", "=" and ":" (so "~/…" and "key=/…" keep their own
// starts), with a letter in the path's word, and not a source location
// (a file of the source tree, its name and its line).
#define RELATIVE_START                                                                                     \
  R"((?<![^\s"'“”(\[<=:])(?!(?:src|tests|bench|fuzz)/(?:[\w.\-]+/)*[\w.\-]+\.(?:cpp|h):\d+(?![\w/])))" \
  R"((?=[^\s"'“”]*\p{L})[^\s/"'“”~=:(\[<]+/)"

std::vector<ScrubRule> build_scrub_rules() {
  const std::string maker = R"((?i)https?://(?:www\.)?)" + regex_escape(kMakerDomain) + R"([^\s]*)";
  const std::array<std::pair<std::string, std::string>, 10> table = {{
      {maker, std::string(kMakerDomain)},
      {R"((?i)https?://[^\s]+)", "[url]"},
      {R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})", "[email]"},
      {R"([A-Za-z]:[\\/].*?)" PATH_END, "[path] "},
      {R"(\\\\[^\s\\]+\\.*?)" PATH_END, "[path] "},
      // A path from a tilde or a slash, or a relative one from a segment
      // that starts a word; either has at least two slashes, and the
      // relative one may have blanks after its first (a client's folder,
      // "Clients/Mary Jones/…"), though no ending before its second. A
      // slash inside a word starts none (the relative path's start is
      // before it). No
      // relative path is made of digits alone (a date, 05/03/2024), nor is a
      // source location of this program ("src/app/desktop_app.cpp:42"): it
      // names its code, not the user's files.
      {R"((?:(?<![\w.\-])(?:~|/)(?:[^\s/"'“”]+/)+|)" RELATIVE_START R"((?:(?!)" PATH_ENDING
       R"().)*?/).*?)" PATH_END,
       "[path] "},
      {R"(“[^”]*”)", "“[name]”"},
      {R"("[^"\n]*\.[A-Za-z0-9]{1,5}")", "\"[name]\""},
      {R"((?i)[^\s"'“”/\\]+\.(?:pdf|docx?|xlsx?|pptx?|txt|csv|jpe?g|png|heic|tiff?|gif|webp|bmp|zip|eml|msg|rtf|odt|ods|json|xml|html?|ofx|qif)\b)",
       "[file]"},
      {R"(\b[0-9a-f]{32}\b)", "[id]"},
  }};
  // `$` is the end of the text only, and only a line feed ends a line for
  // `.`, so a path that goes on after a line break is not taken as ended.
  const RegexOptions options{.dollar_end_only = true, .newline_lf = true};
  std::vector<ScrubRule> rules;
  for (const SecretForm& form : kSecretForms) {
    auto compiled = Regex::compile(form.pattern, {}, options);
    if (!compiled) throw Panic("scrub pattern does not compile: " + compiled.error().message());
    rules.push_back({std::move(compiled).value(), form.replacement, form.accepts});
  }
  for (const auto& [pattern, replacement] : table) {
    auto compiled = Regex::compile(pattern, {}, options);
    if (!compiled) throw Panic("scrub pattern does not compile: " + compiled.error().message());
    rules.push_back({std::move(compiled).value(), replacement});
  }
  return rules;
}

#undef PATH_ENDING
#undef PATH_END
#undef RELATIVE_START

const std::vector<ScrubRule>& scrub_rules() {
  static const std::vector<ScrubRule> rules = build_scrub_rules();
  return rules;
}

// Every match replaced, scanning on after each match; false when the matcher
// gave up.
bool apply(const ScrubRule& rule, std::string& text) {
  std::string out;
  const Utf8View view = Utf8View::trusted(text);
  size_t pos = 0;
  while (pos <= text.size()) {
    auto found = rule.pattern.find(view, pos);
    if (!found) return false;
    if (!*found) break;
    out.append(text, pos, (*found)->start() - pos);
    const std::string_view matched(text.data() + (*found)->start(), (*found)->end() - (*found)->start());
    if (rule.accepts != nullptr && !rule.accepts(matched)) {
      out.append(matched);
    } else {
      out += rule.replacement;
    }
    pos = (*found)->end();
    // No pattern matches empty text; were one to, the rest stays as it is.
    if ((*found)->end() == (*found)->start()) break;
  }
  if (pos < text.size()) out.append(text, pos);
  text = std::move(out);
  return true;
}

}  // namespace

std::string scrub_report_text(std::string_view input) {
  std::string text = utf8_lossy(input);
  for (const ScrubRule& rule : scrub_rules()) {
    if (!apply(rule, text)) return "[removed]";
  }
  return text;
}

void scrub_report(Report& report) {
  for (std::string* text : {&report.version, &report.os, &report.time, &report.message}) {
    *text = scrub_report_text(*text);
  }
  if (report.location) report.location = scrub_report_text(*report.location);
  for (auto* lines : {&report.frames, &report.log, &report.app}) {
    for (std::string& line : *lines) line = scrub_report_text(line);
  }
}

}  // namespace tarnel::app
