// The scrub rules. Order matters: secrets first (a token or a password is
// replaced whatever else it looks like), links before e-mail addresses (an
// address inside a link goes with the link), paths before quoted names (a
// quoted path takes its closing quote along), and paths before bare file
// names.
#include "app/report/report_scrub.h"

#include <array>
#include <vector>

#include "common/error.h"
#include "common/product.h"
#include "common/regex.h"
#include "common/utf8.h"

namespace tarnel::app {
namespace {

struct ScrubRule {
  Regex pattern;
  std::string replacement;
  // A check of the matched text where its form alone says too little (a
  // card number's digits); a match it refuses stays as it is.
  bool (*accepts)(std::string_view) = nullptr;
};

// The Luhn check digit of a card number: any run of 13 to 19 digits is not
// one (a size, a time in milliseconds), one whose check digit is right is.
bool passes_luhn(std::string_view text) {
  int sum = 0;
  int digits = 0;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    if (*it < '0' || *it > '9') continue;
    int d = *it - '0';
    if (digits % 2 == 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    ++digits;
  }
  return digits >= 13 && sum % 10 == 0;
}

// Values that open an account or a service, recognised by their form:
// account numbers, credentials in headers and key=value pairs, the usual
// shapes of access keys, and card numbers.
struct SecretForm {
  const char* pattern;
  const char* replacement;
  bool (*accepts)(std::string_view) = nullptr;
};
constexpr SecretForm kSecretForms[] = {
    // The value of an Authorization header, whatever its scheme.
    {R"((?i)\bauthorization\s*[:=]\s*\K[^\r\n]+)", "[secret]"},
    // A bearer or basic credential outside such a header.
    {R"((?i)\b(?:bearer|basic)\s+\K[A-Za-z0-9\-._~+/]{8,}=*)", "[secret]"},
    // password=…, "api_key": "…" and the like: the value goes, the name stays.
    {R"((?i)\b(?:password|passwd|passphrase|pwd|secret|client[_-]?secret|api[_-]?key|access[_-]?key|(?:access|auth|refresh)[_-]?token)["']?\s*[:=]\s*["']?\K[^\s"'&;,]+)",
     "[secret]"},
    // API keys: sk-… (and sk-proj-…, sk-ant-…), GitHub tokens, AWS access
    // key ids, Google API keys, Slack tokens.
    {R"(\bsk-[A-Za-z0-9_\-]{16,})", "[secret]"},
    {R"(\b(?:gh[pousr]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,}))", "[secret]"},
    {R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)", "[secret]"},
    {R"(\bAIza[0-9A-Za-z_\-]{35})", "[secret]"},
    {R"(\bxox[abprs]-[A-Za-z0-9\-]{10,})", "[secret]"},
    // An IBAN, with blanks every four characters or none.
    {R"(\b[A-Z]{2}[0-9]{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,3})?\b)", "[iban]"},
    // A card number: 13 to 19 digits, in groups split by blanks or hyphens.
    {R"((?<![0-9])[0-9](?:[ \-]?[0-9]){12,18}(?![0-9]))", "[card]", passes_luhn},
};

// A path ends at white space followed by "to", "->" or "→" and one more
// white-space character, at a quotation mark or apostrophe, at a colon and
// a blank, or at the very end of the text; the ending goes with the path.
#define PATH_END R"((?:\s+(?:to|->|→)\s|["'“”]|: |$))"

std::vector<ScrubRule> build_scrub_rules() {
  const std::string maker = R"((?i)https?://(?:www\.)?)" + regex_escape(kMakerDomain) + R"([^\s]*)";
  const std::array<std::pair<std::string, std::string>, 10> table = {{
      {maker, std::string(kMakerDomain)},
      {R"((?i)https?://[^\s]+)", "[url]"},
      {R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})", "[email]"},
      {R"([A-Za-z]:[\\/].*?)" PATH_END, "[path] "},
      {R"(\\\\[^\s\\]+\\.*?)" PATH_END, "[path] "},
      // A slash inside a word is no path's start: a crash location
      // ("src/app/desktop_app.cpp:42") names the source, not the user's files.
      {R"((?<![\w.\-])(?:~|/)(?:[^\s/"'“”]+/)+.*?)" PATH_END, "[path] "},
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

#undef PATH_END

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
