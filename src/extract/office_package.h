// What an Office document's package says of itself before any of its text
// is read: which part is its main one (an Office Open XML package names it
// in its relationships, whatever the part is called), which parts a part
// refers to, and whether a part is encrypted (an OpenDocument file saved
// with a password keeps its manifest readable and its parts encrypted).
// Word documents, presentations, workbooks and OpenDocument files share it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "extract/xml_stream.h"
#include "extract/zip_archive.h"

namespace tarnel::extract {

// The most bytes of a package's own parts (relationships, manifest) read;
// no sound package comes near it.
inline constexpr uint64_t PACKAGE_PART_LIMIT = 4ull << 20;

// One relationship of a part: its type (the URI) and its target, resolved
// to a member name of the archive.
struct PackageRelation {
  std::string type;
  std::string target;
};

// The relationships of `part` ("" for the package's own, _rels/.rels), by
// id; empty when it has none or they cannot be read. External targets
// (links to the web or other files) are left out.
std::map<std::string, PackageRelation> read_relations(const ZipArchive& zip, const std::string& part);

// Whether a relationship type names `kind` ("officeDocument", "styles",
// "sharedStrings", ...): the last segment of its URI, in the transitional
// and the strict vocabularies alike.
bool relation_is(const PackageRelation& relation, std::string_view kind);

// The package's main part as its relationships name it, or `usual` when
// they name none that the archive holds.
std::string main_part(const ZipArchive& zip, const std::string& usual);

// The parts of a presentation's first `count` slides, in the order it
// shows them: the first `count` entries of its slide list (p:sldIdLst in
// the main part), each a part the main part's relationships name,
// whatever it is called. An entry that names no slide gives none, and a
// part named here may still be missing from the archive. A presentation
// whose main part or slide list cannot be read has the usual names
// ppt/slides/slide1.xml to slide{count}.xml.
std::vector<std::string> slide_parts(const ZipArchive& zip, size_t count);

// The content type the package's [Content_Types].xml gives `part` by name
// (an override), or empty when it names none or cannot be read.
std::string part_content_type(const ZipArchive& zip, const std::string& part);

// Whether the manifest of an OpenDocument package says that `part` is
// encrypted.
bool odf_part_encrypted(const ZipArchive& zip, std::string_view part);

// How a part streamed through `handler` ended: the member's own read and
// the scan's.
struct StreamedPart {
  ZipArchive::ReadStatus status = ZipArchive::ReadStatus::Missing;
  bool cut = false;  // the member goes on past `limit`
  XmlStream::End end = XmlStream::End::Broken;
  bool invalid_utf8 = false;  // XmlStream::invalid_utf8
};
// Reads member `part` up to `limit` bytes as a stream of elements, piece by
// piece, into `handler`; the scan ends where the handler asks.
StreamedPart stream_part(const ZipArchive& zip, const std::string& part, uint64_t limit,
                         XmlStream::Handler& handler);

// "xl/worksheets/sheet1.xml" from a target relative to the folder `base`
// ("xl/"), or absolute ("/xl/worksheets/sheet1.xml").
std::string resolve_target(const std::string& base, const std::string& target);

}  // namespace tarnel::extract
