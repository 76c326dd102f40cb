// A name, path or text from outside (a file's name, a document's vendor)
// where it stands inside one of the program's sentences. The sentence goes
// to the page, the log and the assistant as plain text, so the value is
// marked where it is written: in typographic quotes, with the quotes, the
// backslash and every control or line-breaking character inside it escaped,
// so that no value can close its quotes early or start a line of its own
// and pass for the program's words.
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// “value”, escaped as above: \“ \” \" \\ for the quotes and the backslash,
// \n \r \t, and \uXXXX for the other characters below U+0020, U+007F to
// U+009F and the line and paragraph separators. Ill-formed UTF-8 is kept as
// it is (the writers of each channel replace it).
std::string quoted_value(std::string_view value);

// `text` with its control and line-breaking characters escaped as quoted_value()
// escapes them, and nothing else: for a whole sentence that must stay one
// line whatever a value in it held.
std::string controls_escaped(std::string_view text);

}  // namespace tarnel
