// Name templates and file names: the variables a template may use, the value
// of each for a document's details, the cleaning of one value, the rendering of
// a template into a file-name stem, and the finishing step every name goes
// through so that it stays a portable file name (no characters that other
// systems forbid, no reserved device names, at most 100 characters and never
// more bytes than a Linux file name may hold). Pure functions: no file is
// read and no setting loaded.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_names.h"
#include "common/result.h"
#include "store/doc_fields.h"

namespace tarnel::naming {

struct TemplateVariable {
  std::string_view name;     // what stands between the braces
  std::string_view label;    // shown on the page and in messages
  std::string_view example;  // an example value
};

// The one table of template variables, in the order the page lists them.
extern const std::array<TemplateVariable, 21> TEMPLATE_VARIABLES;

// The row of `name` (exact, case-sensitive), or null.
const TemplateVariable* find_template_variable(std::string_view name);

// A finished stem has at most this many characters.
inline constexpr size_t kMaxStemChars = 100;
// The longest file name (kMaxFileNameBytes) and counter (kMaxCounterBytes)
// are those of common/file_names.h.

// The raw value of one variable for `fields`; none for an unknown name or a
// missing detail.
std::optional<std::string> template_value(const store::DocFields& fields, std::string_view name);

// The last name of a person, or the first word of a company ("Maple Holdings
// Ltd." gives Maple); none when no usable word is left.
std::optional<std::string> last_name_of(std::string_view text);

// One value made safe for a name: letters, numbers, "&", "-" and "." stay,
// white space and , / : \ _ | become "_", everything else goes; ".." runs
// shrink, separator runs collapse, "-", "." and "_" trimmed. May be empty.
std::string clean_name_part(std::string_view value);

// True when the variable has a value whose cleaned form is not empty.
bool template_variable_has_value(const store::DocFields& fields, std::string_view name);

// The names between braces in order, duplicates kept. Each "{" opens a name
// that runs to the next "}" (so "{{date}}" names "{date"); a "{" without a
// later "}" ends the scan.
std::vector<std::string> template_variables(std::string_view tmpl);

struct RenderedName {
  std::string stem;
  int filled = 0;  // variable occurrences that contributed a value
  bool operator==(const RenderedName&) const = default;
};

// The finished stem of `tmpl` for `fields`, or none when it is empty or no
// variable contributed. Missing details vanish with their braces; literal
// text outside braces stays, less the forbidden characters.
std::optional<RenderedName> render_name_template(std::string_view tmpl, const store::DocFields& fields);

// For a statement with an account: adds the account digits to the description
// unless it already ends with them.
void append_statement_account(store::DocFields& fields);

// The first `max` characters of `text`, cut back to its last "_" when that
// underscore lies beyond half of `max`, counted in bytes.
std::string truncate_at_separator(std::string_view text, size_t max);

// Every character below U+0020, U+007F to U+009F, the invisible characters
// (unicode::is_invisible_character: the bidirectional controls, zero-width
// and tag characters, line and paragraph separators, ...), and
// " * / : < > ? \ |.
bool is_forbidden_in_file_name(char32_t c);
std::string remove_forbidden_chars(std::string_view text);

// The last step of every stem: edges trimmed, at most 100 characters and 255
// bytes, reserved device names (CON, LPT1, ...) suffixed with "_file".
std::string finish_name_stem(std::string_view stem);

// A file name from a user's or a rule's stem and an extension without the
// dot (empty: no extension). The whole name fits in 255 bytes even with a
// counter " (999)" added: a long stem is cut at a character boundary, the
// extension is kept. Fails with "the
// filename is empty" or "a filename cannot contain \ or /" (AppError Invalid;
// callers put the text into their own sentences).
Result<std::string> make_file_name(std::string_view stem, std::string_view extension);

// A rendered stem (already finished) joined with its extension: the fitted
// stem, "." and the extension, or the stem alone for an empty extension. This
// is the name a rename into a folder without that name will produce.
std::string join_file_name(std::string_view stem, std::string_view extension);

}  // namespace tarnel::naming
