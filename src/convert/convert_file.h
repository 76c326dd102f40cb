// Converting one file: the source is read, never changed, and everything it
// becomes is written as temporary files of the run's OutputSet in the target
// folder. Giving those files their final names, keeping the original and
// recording it all for undo is placing.h's run_conversion; the pipeline's
// rename-then-convert and the conversion requests both go through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "convert/formats.h"
#include "convert/output_set.h"
#include "platform/file_read.h"

namespace tarnel::convert {

// The temporary outputs of converting `source` (of `kind`, in format
// `current`) to `target`, in order; the first is the main one. A target the
// kind cannot go to is refused ("This file can't be converted to that
// format.") before the file is looked at, then the kind's size limit is
// checked. Every failure is AppError::Invalid carrying the user's sentence
// (the converters' own sentences pass through unchanged); temporary files
// written before a failure stay in `set` and go with it.
Result<std::vector<TempOutput>> convert_file(const std::filesystem::path& source, ConvertKind kind,
                                             CurrentFormat current, ConvertFormat target, OutputSet& set);

// The texts a document becomes as a .txt file. Each parses the outside file in
// a tarnel-reader process and runs its `_here` twin there; failures are the
// user's sentences, as Invalid, and a reader that breaks down on the file
// gives that file's damaged sentence instead.
//
// pdf_text: the PDF's text layer (at most `limit` bytes of the file read),
// trimmed; fewer than 3 letters, or a text layer that cannot be extracted, is
// "This PDF has no text to save (it looks scanned).", and so is a breakdown.
Result<std::string> pdf_text(const std::filesystem::path& source, uint64_t limit);
// The `_here` twins read a file opened already.
Result<std::string> pdf_text_here(const platform::OpenedFile& source, uint64_t limit);

// A document's text as its conversion reads it. `cut`: the document's body
// part is longer than is read of it (16 MiB), so the text is only its start.
struct DocumentText {
  std::string text;
  bool cut = false;
  bool operator==(const DocumentText&) const = default;
};

// docx_text: the text of a Word document's body as extract::read_office_text
// reads it, trimmed, with its sentences. A breakdown: "The document is damaged and
// could not be read."
Result<DocumentText> docx_text(const std::filesystem::path& source);
Result<DocumentText> docx_text_here(const platform::OpenedFile& source);

// read_odt_text: the text of an OpenDocument text file's body as
// extract::read_odf_text reads it, trimmed of white space. A breakdown:
// "The document is damaged and could not be read."
Result<DocumentText> read_odt_text(const std::filesystem::path& source);
Result<DocumentText> read_odt_text_here(const platform::OpenedFile& source);

}  // namespace tarnel::convert
