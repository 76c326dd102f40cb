// The scrub rules. Order matters: links before e-mail addresses (an address
// inside a link goes with the link), paths before quoted names (a quoted
// path takes its closing quote along), and paths before bare file names.
#include "app/report_scrub.h"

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
      {R"((?:~|/)(?:[^\s/"'“”]+/)+.*?)" PATH_END, "[path] "},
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
    out += rule.replacement;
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

}  // namespace tarnel::app
