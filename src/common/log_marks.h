// The marks a log record puts around each value from outside the program (a
// path, a file's or folder's name, a vendor, a document's text, an error
// text from a library), so that a report can leave out every such value
// whatever it looks like, while the program's own words, numbers and error
// codes stay. A mark is light enough for the user to read the log through:
//   moved ⟦p:/home/ann/Clients/a.pdf⟧ after 3 tries
// An opening ⟦, the kind's letter, an error's code where it has one
// ("⟦e13:…⟧"), a colon, the value, a closing ⟧. Inside the value the writer
// doubles every ⟧ (so a value can neither close its mark early nor leave
// the rest of itself outside it) and writes line breaks, other control
// characters and bytes that are not UTF-8 as backslash escapes (so a value
// never continues on a line of its own, where no mark would hold it), and
// so too the C1 controls, the bidirectional marks and overrides, the
// characters of no width and U+2028/U+2029 ("\u202e"): a value can neither
// turn the line it stands in around nor hide a part of itself.
#pragma once

#include <string>
#include <string_view>

namespace tarnel::log {

enum class Kind : char {
  Value = 'x',  // any other value: a text whose kind the record does not say
  Path = 'p',
  Name = 'n',  // a file's or a folder's name
  Vendor = 'v',
  Text = 't',   // a document's text
  Error = 'e',  // an error text, ours or a library's
};

inline constexpr std::string_view kMarkOpen = "\u27E6";
inline constexpr std::string_view kMarkClose = "\u27E7";

// Appends `value` in its mark of `kind`; `code`, when not 0, is the error's
// code that the mark keeps in the open.
void append_marked(std::string& out, Kind kind, std::string_view value, int code = 0);

// `text` with each mark replaced by its kind's placeholder ("[path]",
// "[name]", "[vendor]", "[text]", "[error]", "[value]"; an error's code as
// "[error: os error 13]"). A mark whose head does not read is a "[value]";
// one that is not closed takes the rest of the text. What stands outside
// the marks is left as it is, and a text without marks is returned whole.
std::string replace_marked_values(std::string_view text);

}  // namespace tarnel::log
