// The few ways the Office readers look at a small XML part parsed whole (a
// package's relationships and manifest, a workbook's book and styles):
// names without their prefixes and a part parsed with nothing read from
// outside it. Parts of any size are read as streams (xml_stream.h).
// Internal to the readers of src/extract.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace tarnel::extract {

// The local name of an element or attribute, without its namespace prefix.
inline std::string_view local_name(const char* name) {
  std::string_view s(name);
  auto colon = s.find(':');
  return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

inline pugi::xml_node child_local(pugi::xml_node node, std::string_view name) {
  for (auto c : node.children())
    if (local_name(c.name()) == name) return c;
  return {};
}

inline pugi::xml_attribute attr_local(pugi::xml_node node, std::string_view name) {
  for (auto a : node.attributes())
    if (local_name(a.name()) == name) return a;
  return {};
}

// Parses `bytes` (UTF-8) into `doc`. pugixml never reads a DTD or expands
// entities beyond the five of XML and character references, so a part
// cannot pull in outside content; text of blanks alone is kept (a run of
// one space is a space of the document). Without `decode_references` the
// texts keep their references, for decode_xml_entities, which keeps a
// "&#0;" that a C string would end at. On malformed XML the tree holds
// what came before the fault, and the result says so.
inline pugi::xml_parse_result parse_part(pugi::xml_document& doc, std::string_view bytes,
                                         bool decode_references = true) {
  unsigned options = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_doctype;
  if (!decode_references) options &= ~pugi::parse_escapes;
  return doc.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_utf8);
}

}  // namespace tarnel::extract
