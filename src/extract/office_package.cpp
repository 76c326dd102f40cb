// Relationships, main parts and manifests of Office packages, on pugixml.
#include "extract/office_package.h"

#include <strings.h>

#include <vector>

#include "extract/office_xml.h"

namespace tarnel::extract {

namespace {

// The part parsed, or false when it is missing, too long or no XML.
bool load_small_part(const ZipArchive& zip, const std::string& name, pugi::xml_document& doc) {
  auto m = zip.read(name, PACKAGE_PART_LIMIT);
  if (m.status != ZipArchive::ReadStatus::Ok || m.cut) return false;
  return static_cast<bool>(parse_part(doc, m.bytes));
}

}  // namespace

std::string part_content_type(const ZipArchive& zip, const std::string& part) {
  pugi::xml_document doc;
  if (!load_small_part(zip, "[Content_Types].xml", doc)) return {};
  // Part names in the content types start with a slash and archive member names here do not, so
  // "word/document.xml" is sought as "/word/document.xml", ignoring ASCII case. Only Override
  // elements are looked at, so a part typed by its extension alone gives an empty answer.
  const std::string name = "/" + part;
  for (auto n : doc.document_element().children())
    if (local_name(n.name()) == "Override" && strcasecmp(n.attribute("PartName").value(), name.c_str()) == 0)
      return n.attribute("ContentType").value();
  return {};
}

StreamedPart stream_part(const ZipArchive& zip, const std::string& part, uint64_t limit,
                         XmlStream::Handler& handler) {
  XmlStream stream(handler);
  StreamedPart out;
  out.status = zip.read_pieces(
      part, limit, [&](std::string_view piece) { return stream.feed(piece); }, &out.cut);
  // The scan is finished only after a sound read; with any other status `end` keeps its initial
  // Broken. The cut flag is passed on so that the scan knows whether the part stopped at the
  // limit.
  if (out.status == ZipArchive::ReadStatus::Ok) out.end = stream.finish(out.cut);
  out.invalid_utf8 = stream.invalid_utf8();
  return out;
}

// Splits the joined path at slashes and rebuilds it: base "ppt/slides/" with "../media/a.png"
// gives "ppt/media/a.png". An absolute target drops the base and starts again from the root.
std::string resolve_target(const std::string& base, const std::string& target) {
  if (!target.empty() && target.front() == '/') return resolve_target("", target.substr(1));
  std::vector<std::string> parts;
  const std::string path = base + target;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      // A ".." with nothing left to remove is ignored, so the result never climbs above the
      // archive's root.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

std::map<std::string, PackageRelation> read_relations(const ZipArchive& zip, const std::string& part) {
  // A part's relationships are in _rels/<its name>.rels beside it.
  const size_t slash = part.rfind('/');
  // The base keeps its trailing slash, so "word/document.xml" gives
  // "word/_rels/document.xml.rels", and the empty part name gives "_rels/.rels". Targets are
  // resolved against the same base.
  const std::string base = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  const std::string rels = base + "_rels/" + part.substr(base.size()) + ".rels";
  std::map<std::string, PackageRelation> out;
  pugi::xml_document doc;
  if (!load_small_part(zip, rels, doc)) return out;
  for (auto rel : child_local(doc, "Relationships").children()) {
    if (local_name(rel.name()) != "Relationship") continue;
    if (std::string_view(rel.attribute("TargetMode").value()) == "External") continue;
    // When an id is repeated, the last relationship with it replaces the earlier ones.
    out[rel.attribute("Id").value()] = {rel.attribute("Type").value(),
                                        resolve_target(base, rel.attribute("Target").value())};
  }
  return out;
}

bool relation_is(const PackageRelation& relation, std::string_view kind) {
  const std::string_view type = relation.type;
  // The slash before the kind makes it a whole segment: "slide" matches ".../slide" but not
  // ".../myslide". The strict size test comes first because the index of that slash would wrap
  // round for a type no longer than the kind.
  return type.size() > kind.size() && type.ends_with(kind) && type[type.size() - kind.size() - 1] == '/';
}

std::string main_part(const ZipArchive& zip, const std::string& usual) {
  for (const auto& [id, relation] : read_relations(zip, "")) {
    (void)id;
    // Relationships come in the order of their ids, not of the file, and the first fit wins. The
    // read with limit 0 is only to learn whether the member is there: any status but Missing is
    // accepted, so a damaged main part is still named and its fault shows when it is read.
    if (relation_is(relation, "officeDocument") &&
        zip.read(relation.target, 0).status != ZipArchive::ReadStatus::Missing)
      return relation.target;
  }
  return usual;
}

std::vector<std::string> slide_parts(const ZipArchive& zip, size_t count) {
  std::vector<std::string> parts;
  const std::string presentation = main_part(zip, "ppt/presentation.xml");
  pugi::xml_document doc;
  pugi::xml_node list;
  if (load_small_part(zip, presentation, doc)) list = child_local(doc.document_element(), "sldIdLst");
  if (list) {
    const auto rels = read_relations(zip, presentation);
    size_t seen = 0;
    for (auto slide : list.children()) {
      if (local_name(slide.name()) != "sldId") continue;
      // Entries are counted, not parts found: with a count of 3 and a second entry that names no
      // slide, two parts come back and the fourth entry is not taken in its place.
      if (seen++ == count) break;
      // The relationship's id is the prefixed attribute (r:id); the plain
      // id is the slide's number within the presentation.
      for (auto a : slide.attributes()) {
        if (local_name(a.name()) != "id" || std::string_view(a.name()).find(':') == std::string_view::npos)
          continue;
        auto it = rels.find(a.value());
        if (it != rels.end() && relation_is(it->second, "slide")) parts.push_back(it->second.target);
        break;
      }
    }
    // A list that was found is final, even when it yields no parts; the usual names below are only
    // for a presentation without a readable list.
    return parts;
  }
  for (size_t i = 1; i <= count; ++i) parts.push_back("ppt/slides/slide" + std::to_string(i) + ".xml");
  return parts;
}

bool odf_part_encrypted(const ZipArchive& zip, std::string_view part) {
  auto m = zip.read("META-INF/manifest.xml", PACKAGE_PART_LIMIT);
  // A missing, unreadable or overlong manifest counts as not encrypted, so the caller goes on to
  // the part itself and meets any fault there.
  if (m.status != ZipArchive::ReadStatus::Ok || m.cut) return false;
  // A manifest without the element encrypts nothing: parsed only when it
  // has one, since parsing it cost a small document a quarter of its read.
  if (m.bytes.find("encryption-data") == std::string::npos) return false;
  pugi::xml_document doc;
  if (!parse_part(doc, m.bytes)) return false;
  for (auto entry : child_local(doc, "manifest").children()) {
    if (local_name(entry.name()) != "file-entry") continue;
    if (std::string_view(attr_local(entry, "full-path").value()) != part) continue;
    // An entry without the element does not end the search, so a later entry for the same path can
    // still report encryption. Paths are compared exactly, case included.
    if (child_local(entry, "encryption-data")) return true;
  }
  return false;
}

}  // namespace tarnel::extract
