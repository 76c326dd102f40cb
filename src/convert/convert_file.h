// Converting one file: the source is read, never changed, and everything it
// becomes is written as temporary files of the run's OutputSet in the target
// folder. Giving those files their final names, keeping the original and
// recording it all for undo is placing.h's run_conversion; the pipeline's
// rename-then-convert and the conversion requests both go through it.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "convert/formats.h"
#include "convert/output_set.h"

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

// The text of an OpenDocument text file's body: paragraph and heading ends
// and line breaks become line feeds, tabs tabs, each space element one space;
// trimmed of white space. Failures are the user's sentences, as Invalid.
Result<std::string> read_odt_text(const std::filesystem::path& source);

// The text of the ODT body XML `content` as scanned for read_odt_text,
// untrimmed.
std::string odt_content_text(std::string_view content);

}  // namespace tarnel::convert
