// The document text tool, offered only when the user allows document text:
// the text of one processed file, extracted as the desktop program does,
// marked as untrusted content of the file.
#pragma once

#include "common/result.h"
#include "mcp/json_text.h"

namespace tarnel::store {
class Store;
}

namespace tarnel::mcp {

// {"id", "name", "truncated", "untrustedText"} for the job named by the
// arguments' "id", at most "max_chars" characters (200 to 30000, 8000 by
// default); for a PDF also "pageCount" and "pagesRead". Where the text
// ends before the document's does (cut at "max_chars", or OCR read a scan's
// first pages only) "truncated" is true and a "note" says where it ends. Reads only: nothing is
// written to the database.
Result<Json> read_document_text(store::Store& store, const Json& args);

// The first `limit` characters (code points) of `text`, and whether it had
// more.
std::pair<std::string, bool> first_characters(std::string_view text, size_t limit);

}  // namespace tarnel::mcp
