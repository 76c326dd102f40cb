// The scrub rules. Order matters: secrets first (a token or a password is
// replaced whatever else it looks like), links before e-mail addresses (an
// address inside a link goes with the link), paths before quoted names (a
// quoted path takes its closing quote along), and paths before bare file
// names.
#include "app/report/report_scrub.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "common/error.h"
#include "common/log.h"
#include "common/log_marks.h"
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
  // card's or an IBAN's check digits, a credential's mix of characters):
  // how many of its first bytes are the value to replace, 0 when none (the
  // match then stays as it is).
  size_t (*accepts)(std::string_view) = nullptr;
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

// An IBAN at the start of the matched text: its country's length and the
// mod-97 check over its characters (the first four moved to the end,
// letters counted from A = 10), which leaves 1. The match may have taken a
// word after the number ("… 3201 EUR", "… 7034 BIC"), so the IBAN is the
// start that holds the country's count of characters, where a group ends.
// Any other code of the same shape (an invoice number, a VAT id) is not
// one. The length of the IBAN in `text`, or 0.
// The blanks, no-break spaces and hyphens an IBAN is written with between
// its groups: the length of the one at `pos`, 0 when none is.
size_t iban_gap(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  if (text[pos] == ' ' || text[pos] == '-') return 1;
  return text.substr(pos).starts_with("\u00A0") ? 2 : 0;
}

size_t iban_length(std::string_view text) {
  if (text.size() < 2) return 0;
  // Written in capitals or in small letters alike.
  const char country_code[3] = {static_cast<char>(text[0] & ~0x20), static_cast<char>(text[1] & ~0x20), '\0'};
  const auto country =
      std::find_if(std::begin(kIbanCountries), std::end(kIbanCountries),
                   [&](const IbanCountry& each) { return std::string_view(each.code) == country_code; });
  if (country == std::end(kIbanCountries)) return 0;
  std::string iban;
  size_t end = 0;
  while (end < text.size() && iban.size() < country->length) {
    if (const size_t gap = iban_gap(text, end); gap > 0) {
      end += gap;
      continue;
    }
    const char c = text[end++];
    iban += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (iban.size() != country->length || (end < text.size() && iban_gap(text, end) == 0)) return 0;
  std::rotate(iban.begin(), iban.begin() + 4, iban.end());
  int remainder = 0;
  for (char c : iban) {
    const int value = c >= 'A' ? c - 'A' + 10 : c - '0';
    remainder = (remainder * (value >= 10 ? 100 : 10) + value) % 97;
  }
  return remainder == 1 ? end : 0;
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

// A long run of letters and digits drawn at random, as a service's key or
// token is, whatever its prefix: 20 or more characters between "_" or "-"
// (an identifier's or a file name's words are shorter), with a digit or
// more but at most half digits (a photo's or a scan's number is mostly
// digits), not hexadecimal alone (a hash or a job id in the log names no
// account), with the spread of characters of a random draw (at least 3.5
// bits of entropy a character; a word or a number repeats its characters),
// and not made of words. A random draw of both cases and digits has two
// capitals side by side somewhere and few runs of three or more lower-case
// letters; a name written in camel case ("Win32ApiHelperForX86Mode") has
// no two capitals together, and where it has them (an acronym,
// "HTTPServerConfig2024") half of it or more is such runs. So: two capitals
// together and under half in runs, or two digits and under a third in
// runs. Of random tokens of both cases and digits, this takes about 93 in
// 100 of 20 characters and 99 in 100 of 32; the whole run goes when one
// piece has this form.
bool has_random_piece(std::string_view piece) {
  if (piece.size() < 20) return false;
  // A ULID (26 characters of Crockford's base 32, a time first) names a
  // record, no account.
  if (piece.size() == 26 && piece[0] >= '0' && piece[0] <= '7' &&
      std::all_of(piece.begin(), piece.end(), [](char c) {
        return (c >= '0' && c <= '9') ||
               (c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O' && c != 'U');
      }))
    return false;
  size_t digits = 0;
  bool beyond_hex = false;
  bool capitals_together = false;
  size_t in_words = 0;
  size_t lower_run = 0;
  std::array<int, 128> counts{};
  char before = '\0';
  for (char c : piece) {
    ++counts[static_cast<unsigned char>(c) & 127];
    const bool upper = c >= 'A' && c <= 'Z';
    if (upper && before >= 'A' && before <= 'Z') capitals_together = true;
    lower_run = c >= 'a' && c <= 'z' ? lower_run + 1 : 0;
    if (lower_run == 3) in_words += 3;
    if (lower_run > 3) ++in_words;
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (!((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      beyond_hex = true;
    }
    before = c;
  }
  if (digits == 0 || digits * 2 > piece.size() || !beyond_hex) return false;
  const bool few_words =
      capitals_together ? in_words * 2 < piece.size() : digits >= 2 && in_words * 10 < piece.size() * 3;
  if (!few_words) return false;
  double entropy = 0;
  const double n = static_cast<double>(piece.size());
  for (int count : counts) {
    if (count > 0) entropy -= count / n * std::log2(count / n);
  }
  return entropy >= 3.5;
}

bool has_random_token_form(std::string_view token) {
  size_t start = 0;
  while (start <= token.size()) {
    const size_t end = std::min(token.find_first_of("_-", start), token.size());
    if (has_random_piece(token.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

// A phone number has 7 to 15 digits (the international plan's most).
bool has_phone_digits(std::string_view text) {
  const auto digits = std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits >= 7 && digits <= 15;
}

// A date written with digits alone: 2024-03-05, 05.03.2024, 05/03/2024.
bool is_numeric_date(std::string_view text) {
  std::array<size_t, 3> lengths{};
  size_t group = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++lengths[group];
    } else if ((c == '-' || c == '.' || c == '/') && group < 2) {
      ++group;
    } else {
      return false;
    }
  }
  return group == 2 &&
         ((lengths == std::array<size_t, 3>{4, 2, 2}) || (lengths == std::array<size_t, 3>{2, 2, 4}));
}

// After a phone word, a number of a phone's digits that is not a date
// ("Mobile 2024-03-05 invoice" names a plan's bill, not a number).
bool has_phone_form(std::string_view text) {
  return has_phone_digits(text) && !is_numeric_date(text);
}

// A check that takes the whole match or none of it.
template <bool (*check)(std::string_view)>
size_t whole(std::string_view text) {
  return check(text) ? text.size() : 0;
}

// Values that open an account or a service, recognised by their form:
// private keys, credentials in headers and key=value pairs, tokens, the
// usual shapes of access keys, account and card numbers, phone numbers.
struct SecretForm {
  const char* pattern;
  const char* replacement;
  size_t (*accepts)(std::string_view) = nullptr;
};

// The words that name a secret: one of them, also inside a longer name
// (DB_PASSWORD, PGPASSWORD, GITHUB_TOKEN, aws_secret_access_key,
// ENCRYPTION_KEY, Azure's AccountKey), though not as the start of a longer
// word ("tokens", "secretary"); "pass" only as the last word of a name
// written as an identifier (REDIS_PASS), since alone it is an ordinary word.
// The password's word in the page's other languages too ("Passwort",
// "Kennwort", "mot de passe", "contraseña"); in Japanese, Chinese and Korean
// it stands without a word boundary before it ("新密码"), as those scripts
// write words together.
#define SECRET_WORDS                                                                  \
  R"((?:password|passwd|passphrase|pwd|secret|token|jwt|api[_-]?key|access[_-]?key|)" \
  R"((?:private|encryption|signing|account|master)[_-]?key|passwort|kennwort|mot de passe|contraseña))"
// A value between the quotation marks `open` and `close`, the marks left
// standing: any character but the closing mark and a line feed, or one
// escaped with a backslash.
#define QUOTED_VALUE(open, close) open R"(\K(?:[^)" close R"(\\\n]|\\[^\n])+(?=)" close ")"
#define SECRET_NAME                                                                             \
  R"((?i)(?:\b[a-z0-9_\-]*?(?:)" SECRET_WORDS R"()(?:[_-][a-z0-9]+)*|(?<=[a-z0-9][_-])pass\b|)" \
  R"(パスワード|密[码碼]|비밀번호))"

constexpr SecretForm kSecretForms[] = {
    // A private key (PEM or OpenSSH), its whole block: to its end line, or
    // to the end of the text when that line is not in it.
    {R"(-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY(?: BLOCK)?-----(?:[\s\S]*?-----END (?:[A-Z0-9]+ )*PRIVATE KEY(?: BLOCK)?-----|[\s\S]*))",
     "[secret]"},
    // A body line of such a block on a line of its own, as the lines of a
    // logged key are (only the first carries the log's prefix).
    {R"((?:^|(?<=\n))[ \t]*[A-Za-z0-9+/]{16,}={0,2}[ \t]*(?=\r?\n|$))", "[secret]", whole<has_key_body_form>},
    // The value of an Authorization header, whatever its scheme, and of a
    // Cookie or Set-Cookie header.
    {R"((?i)\bauthorization\s*[:=]\s*\K[^\r\n]+)", "[secret]"},
    {R"((?i)\b(?:set-)?cookie:\s*\K[^\s=;,]+=[^\r\n]*)", "[secret]"},
    // A JSON Web Token: header and payload are base64 of JSON objects.
    {R"(\beyJ[A-Za-z0-9_\-]+\.eyJ[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]*)", "[secret]"},
    // A bearer or basic credential outside such a header.
    {R"((?i)\b(?:bearer|basic)\s+\K[A-Za-z0-9\-._~+/]{8,}=*)", "[secret]", whole<has_credential_form>},
    // password=…, "api_key": "…", a link's ?token=…: the value goes, the
    // name stays. Right after "=" or in quotes a value is one whatever it
    // looks like, and so after a colon when the name is written as an
    // identifier (refresh_token: …), which no sentence does; after a colon
    // or a blank otherwise only when it has a credential's form, since the
    // name may be a word in a sentence.
    // Blanks around "=" change nothing (password = x); the full-width
    // colon of Japanese and Chinese is a colon.
    // A quoted value is one value, blanks and all ("Egret 2025 spring"),
    // to its closing quote on the same line, in every pair of quotation
    // marks a language writes: straight, typographic (English, German,
    // Polish, French and Swiss guillemets both ways, single ones), the
    // corner brackets of Japanese and Chinese, back quotes, the full-width
    // quote. A backslash takes the character after it into the value
    // ("a\"b" is one value), as the notations that write one mean it.
    {SECRET_NAME
     R"(["']?[^\S\n]*[:=：][^\S\n]*(?:)" QUOTED_VALUE("\"", "\"") "|" QUOTED_VALUE("'", "'") "|" QUOTED_VALUE(
         "“",
         "”") "|" QUOTED_VALUE("„",
                               "“") "|" QUOTED_VALUE("„",
                                                     "”") "|" QUOTED_VALUE("«",
                                                                           "»") "|" QUOTED_VALUE("»",
                                                                                                 "«") "|" QUOTED_VALUE("‘",
                                                                                                                       "’") "|" QUOTED_VALUE("‚",
                                                                                                                                             "‘") "|" QUOTED_VALUE("「",
                                                                                                                                                                   "」") "|" QUOTED_VALUE("『",
                                                                                                                                                                                          "』") "|" QUOTED_VALUE("`",
                                                                                                                                                                                                                 "`") "|" QUOTED_VALUE("＂",
                                                                                                                                                                                                                                       "＂") ")",
     "[secret]"},
    {SECRET_NAME R"((?:[^\S\n]*=[^\S\n]*|["']?\s*[:=：]\s*["'])\K[^\s"'&;,<]+)", "[secret]"},
    {R"((?i)\b(?=[a-z0-9\-]*_[a-z0-9_\-]*["']?\s*:))" SECRET_NAME R"(["']?\s*:\s*\K[^\s"'&;,]+)", "[secret]"},
    {SECRET_NAME R"(["']?\s*[:=：]\s*\K[^\s"'&;,]+)", "[secret]", whole<has_credential_form>},
    // An element named after a secret (<password>…</password>) and a
    // command's option (--password X, --api-key=X).
    {R"((?i)<([a-z0-9_:\-]*?)" SECRET_WORDS R"([a-z0-9_\-]*)>\K[^<\n]+(?=</))", "[secret]"},
    {R"((?i)(?<![\w\-])--?(?:[a-z0-9]+-)*(?:password|passwd|passphrase|pwd|secret|token|api-key|access-key)(?:=|[^\S\n]+)\K[^\s"']+)",
     "[secret]"},
    // A shared access signature's sig=… and an OAuth code=… in a link's
    // query; elsewhere "code=" is an error's or an exit's code.
    {R"((?i)[?&;](?:sig|code)=\K[^\s"'&;,#]+)", "[secret]"},
    // API keys: sk-… (and sk-proj-…, sk-ant-…), Stripe's sk_live_…, GitHub
    // and GitLab tokens, AWS access key ids (and the secret access key
    // written after one, with a word or two between), Google API keys and
    // OAuth tokens and client secrets, Slack, SendGrid, PyPI, Shopify,
    // Hugging Face, DigitalOcean and Mailgun tokens, and Discord's and
    // Telegram's bot tokens: the forms the random-token rule below cannot
    // see whole (their body is hexadecimal, letters only, lower case and
    // digits, or split by "-", "_" or "." into short pieces).
    {R"(\bsk-[A-Za-z0-9_\-]{16,})", "[secret]"},
    {R"(\b(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{10,})", "[secret]"},
    {R"(\b(?:gh[pousr]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,}))", "[secret]"},
    {R"(\bgl(?:pat|ptt|dt|rt|cbt|imt|oas|soat|ffct|ft|agent)-[A-Za-z0-9_\-]{20,})", "[secret]"},
    {R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}(?:[\s:,;=|"']{1,3}[A-Za-z_]{1,24}){0,3}[\s:,;=|"']{1,3}\K[A-Za-z0-9/+]{40}(?![A-Za-z0-9/+=]))",
     "[secret]"},
    {R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)", "[secret]"},
    {R"(\bAIza[0-9A-Za-z_\-]{35})", "[secret]"},
    {R"(\bya29\.[A-Za-z0-9_\-]{20,})", "[secret]"},
    {R"(\bGOCSPX-[A-Za-z0-9_\-]{20,})", "[secret]"},
    {R"(\bxox[abprs]-[A-Za-z0-9\-]{10,})", "[secret]"},
    {R"(\bxapp-[0-9]+-[A-Za-z0-9\-]{20,})", "[secret]"},
    {R"(\bSG\.[A-Za-z0-9_\-]{16,}\.[A-Za-z0-9_\-]{16,})", "[secret]"},
    {R"(\bpypi-[A-Za-z0-9_\-]{40,})", "[secret]"},
    {R"(\bshp(?:at|ca|pa|ss)_[A-Fa-f0-9]{32}\b)", "[secret]"},
    {R"(\bhf_[A-Za-z0-9]{30,}\b)", "[secret]"},
    {R"(\bdop_v1_[a-f0-9]{64}\b)", "[secret]"},
    {R"(\bkey-[a-z0-9]{32}\b)", "[secret]"},
    {R"(\b[MNO][A-Za-z0-9_\-]{23,27}\.[A-Za-z0-9_\-]{6}\.[A-Za-z0-9_\-]{27,40}(?![A-Za-z0-9_\-]))",
     "[secret]"},
    {R"(\b[0-9]{8,10}:[A-Za-z0-9_\-]{30,40}(?![A-Za-z0-9_\-]))", "[secret]"},
    // Any other service's key or token, by its random form.
    {R"((?<![A-Za-z0-9_\-])[A-Za-z0-9_\-]{20,}(?![A-Za-z0-9_\-]))", "[secret]", whole<has_random_token_form>},
    // An IBAN, in capitals or small letters, its groups of four apart by a
    // blank or two, a no-break space or a hyphen, or by none.
    {R"((?i)\b[A-Z]{2}[0-9]{2}(?:(?:[ \-]|\x{A0}){0,2}[A-Z0-9]{4}){2,7}(?:(?:[ \-]|\x{A0}){0,2}[A-Z0-9]{1,3})?\b)",
     "[iban]", iban_length},
    // A card number: 13 to 19 digits, in groups split by blanks or hyphens.
    {R"((?<![0-9])[0-9](?:[ \-]?[0-9]){12,18}(?![0-9]))", "[card]", whole<passes_card_check>},
    // A phone number: in international form (+ and the country code, 8 to
    // 15 digits in all), with its area code in brackets, after a phone
    // word, or in the North American 555-123-4567 form. A date, an amount,
    // a version, a time or a size has none of these shapes; a time zone
    // ("+01:00") starts with 0, and a signed amount has its decimal comma
    // after the digits ("+1.234.567,89").
    {R"((?<![\w+])\+[1-9][0-9]{0,2}(?:[ \-./]?(?:\([0-9]{1,5}\)|[0-9]{1,8})){1,6}(?![0-9]|,[0-9]))",
     "[phone]", whole<has_phone_digits>},
    {R"((?<![\w(])\([0-9]{2,5}\)[ \-]?[0-9]{3,4}[ \-]?[0-9]{3,5}(?![\w]))", "[phone]"},
    // The phone words of the page's languages, alone or as the start of a
    // compound ("Telefonnummer", "電話番号", "전화번호"), with a colon, the
    // full-width colon or none. "cell" only before a colon or "phone": a
    // spreadsheet's message names its cells ("cell 1048576").
    {R"((?i)(?:\b(?:tel|telefon|telephone|téléphone|teléfono|telefone|telefono|phone|fax|mobile?|mobil|handy|tél|rufnummer)(?:nummer)?|\bcell(?=\s*(?:phone|[:：]))(?:\s*phone)?|電話|电话|전화|휴대폰|携帯|手机)(?:番号|号码|號碼|번호)?\.?(?:\s*(?:no|nr|number|numéro)\.?)?\s*[:.：]?\s*\K\+?[0-9(][0-9 ()\-./]{4,}[0-9](?![\w]))",
     "[phone]", whole<has_phone_form>},
    {R"((?<![\w\-.])[2-9][0-9]{2}-[0-9]{3}-[0-9]{4}(?![\w\-]))", "[phone]"},
};

#undef SECRET_WORDS
#undef SECRET_NAME
#undef QUOTED_VALUE

// A path ends at blanks followed by "to", "->" or "→" and one more blank,
// at a quotation mark or an apostrophe that stands between no two letters
// ("Mary O'Brien" is a name, "'a.pdf'" quoted), at a colon and a blank, or
// at the end of its line; the ending goes with the path, the line feed
// stays. No path goes on past a line feed: the next line of a message is
// not its path.
#define PATH_ENDING R"([^\S\n]+(?:to|->|→)[^\S\n]|["“”]|'(?!\p{L})|(?<!\p{L})'|: )"
#define PATH_END "(?:" PATH_ENDING R"(|(?=\r?\n)|$))"
// A character of a path's segment: neither blank nor separator nor quotation
// mark, or an apostrophe between two letters; SEGMENT_CHAR_NC holds no colon
// either.
#define SEGMENT_CHAR R"((?:[^\s/\\"'“”]|(?<=\p{L})'(?=\p{L})))"
#define SEGMENT_CHAR_NC R"((?:[^\s/\\"'“”:]|(?<=\p{L})'(?=\p{L})))"
// The start of a relative path: a first segment at the start of the text or
// after white space, a quotation mark, an opening bracket, "=" or ":", that
// holds none of "~", "=" and ":" (so "~/…" and "key=/…" keep their own
// starts), with a letter in the path's word, and not a source location
// (a file of the source tree, its name and its line). Its separator is a
// slash or a backslash (Clients\Mary Jones\…). Two acronyms joined by a
// slash and standing alone ("TCP/IP Stack", "I/O Error", "EUR/USD 1.08")
// are a term, not a folder and its sub-folder.
#define RELATIVE_START                                                                                     \
  R"((?<![^\s"'“”(\[<=:])(?!(?:src|tests|bench|fuzz)/(?:[\w.\-]+/)*[\w.\-]+\.(?:cpp|h):\d+(?![\w/])))" \
  R"((?![\p{Lu}\d]{1,5}/[\p{Lu}\d]{1,5}(?=[\s,.;:!?)]|$)))"                                                \
  R"((?=[^\s"'“”]*\p{L})[^\s/\\"'“”~=:(\[<]+[/\\])"
// A segment of a path that ends in a file name: up to six words with one
// blank between them (a client's folder, "Mary Jones", "Mary Anne de la
// Cruz"), none of them an ending's "to". The bounds keep the search linear
// on a line full of slashes.
#define NAMED_SEGMENT SEGMENT_CHAR_NC R"(+(?:(?! (?:to|->|→)[^\S\n]) )" SEGMENT_CHAR_NC R"(+){0,5})"
// A folder of a relative path whose name holds blanks: two to six words
// with one blank between them, the first and the last begun as a name is
// (a capital, a digit, a letter of a script without case: "Mary Jones",
// "Müller und Söhne", "BMW AG", "山田 太郎"), or a name's particles and a
// name ("van der Berg", "de la Cruz"). Between two slash-words of a
// sentence stand lower-case words ("image/jpeg and image/png", "km/h and
// n/a"), which begin no name. A version number begins none either
// ("libcurl/7.88.1 OpenSSL/3.0.11"). Acronyms with a word between ("TCP/IP
// and UDP/IP") have a name's form; a client's folder "Smith and Sons" or
// "BMW AG" looks the same, and those are what this is for.
#define NAME_START R"((?=[\p{Lu}\p{Lt}\p{Lo}\p{N}])(?!\d+(?:\.\d+)+ ))"
#define NAME_PARTICLES \
  R"((?:(?:van|von|vom|de|der|den|del|della|di|da|du|le|la|dos|das|ten|ter|al|el|bin|ibn) )+)"
#define NAME_FOLDER                                                                   \
  "(?:" NAME_START SEGMENT_CHAR_NC R"(++(?:(?! (?:to|->|→)[^\S\n]) )" SEGMENT_CHAR_NC \
  R"(++){0,4} )" NAME_START SEGMENT_CHAR_NC "++|" NAME_PARTICLES NAME_START SEGMENT_CHAR_NC "++)"

std::vector<ScrubRule> build_scrub_rules() {
  const std::string maker = R"((?i)https?://(?:www\.)?)" + regex_escape(kMakerDomain) + R"([^\s]*)";
  const std::array<std::pair<std::string, std::string>, 11> table = {{
      {maker, std::string(kMakerDomain)},
      // A link of any scheme (socks5://user:pass@host, ftp://…).
      {R"((?i)\b[a-z][a-z0-9+.\-]{1,15}://[^\s]+)", "[url]"},
      // An address in any script: its letters may carry combining marks
      // (Devanagari and Tamil vowel signs, a decomposed "é"), and an
      // apostrophe may stand inside its name (o'brien@…).
      {R"([\w\p{M}.%+\-]+(?:'[\w\p{M}.%+\-]+)*@[\w\p{M}\-]+(?:\.[\w\p{M}\-]+)*\.\p{L}[\p{L}\p{M}]+)",
       "[email]"},
      {R"([A-Za-z]:[\\/].*?)" PATH_END, "[path] "},
      {R"(\\\\[^\s\\]+\\.*?)" PATH_END, "[path] "},
      // A path from a tilde or a slash, or a relative one from a segment
      // that starts a word: at least two slashes, with no blank before the
      // second unless the folder between is a name (two slash-words in a
      // sentence, "image/jpeg and image/png", are no path); after it the
      // path may hold blanks up to its ending. From a tilde or a slash the
      // folders may hold blanks whatever their words ("~/Tax returns/…"),
      // since a sentence seldom begins a word with a slash. A slash inside
      // a word starts none (the relative path's start is before it). No
      // relative path is made of digits alone (a date, 05/03/2024), nor is
      // a source location of this program ("src/app/desktop_app.cpp:42"):
      // it names its code, not the user's files.
      {R"((?:(?<![\w.\-])(?:~|/)(?:)" SEGMENT_CHAR R"(+/|)" NAMED_SEGMENT R"(/)+|)" RELATIVE_START
       R"((?:)" SEGMENT_CHAR R"(+[/\\]|)" NAME_FOLDER R"([/\\])+).*?)" PATH_END,
       "[path] "},
      // A relative path that ends in a file name: one slash is enough
      // ("Smith/Contract.pdf"), and past the first folder its folders and
      // its file name may hold blanks ("Clients/Mary Jones/2024
      // Invoice.pdf"); "read/write" and "km/h" name no file.
      {RELATIVE_START R"((?:(?:)" NAMED_SEGMENT R"([/\\]){1,12})" NAMED_SEGMENT R"(|)" SEGMENT_CHAR_NC R"(*))"
                      R"(\.[A-Za-z][A-Za-z0-9]{0,4}(?:)" PATH_ENDING R"(|(?=[\s.,;:!?)\]]|$)))",
       "[path] "},
      {R"(“[^”]*”)", "“[name]”"},
      {R"("[^"\n]*\.[A-Za-z0-9]{1,5}")", "\"[name]\""},
      {R"((?i)[^\s"'“”/\\]+\.(?:pdf|docx?|xlsx?|pptx?|txt|csv|jpe?g|png|heic|tiff?|gif|webp|bmp|zip|eml|msg|rtf|odt|ods|json|xml|html?|ofx|qif)\b)",
       "[file]"},
      {R"(\b[0-9a-f]{32}\b)", "[id]"},
  }};
  // `$` is the end of the text only, and only a line feed ends a line for
  // `.` (a path ends before it, see PATH_END).
  const RegexOptions options{.dollar_end_only = true, .newline_lf = true};
  std::vector<ScrubRule> rules;
  for (const SecretForm& form : kSecretForms) {
    auto compiled = Regex::compile(form.pattern, {}, options);
    if (!compiled)
      throw Panic(
          log::panic_text("scrub pattern does not compile: {}", log::error_text(compiled.error().message())));
    rules.push_back({std::move(compiled).value(), form.replacement, form.accepts});
  }
  for (const auto& [pattern, replacement] : table) {
    auto compiled = Regex::compile(pattern, {}, options);
    if (!compiled)
      throw Panic(
          log::panic_text("scrub pattern does not compile: {}", log::error_text(compiled.error().message())));
    rules.push_back({std::move(compiled).value(), replacement});
  }
  return rules;
}

#undef PATH_ENDING
#undef PATH_END
#undef RELATIVE_START
#undef SEGMENT_CHAR
#undef SEGMENT_CHAR_NC
#undef NAMED_SEGMENT
#undef NAME_START
#undef NAME_PARTICLES
#undef NAME_FOLDER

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
    const size_t taken = rule.accepts == nullptr ? matched.size() : rule.accepts(matched);
    if (taken == 0) {
      out.append(matched);
    } else {
      out += rule.replacement;
      out.append(matched.substr(taken));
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
  // A value the program marked where it wrote the record goes whatever its
  // form; the rules are for what the program did not mark.
  std::string text = log::replace_marked_values(utf8_lossy(input));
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
