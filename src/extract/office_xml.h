// The few ways the Office readers look at a parsed XML part: names without
// their prefixes, a part parsed with nothing read from outside it, and a
// walk in document order that knows the namespace of each element and can
// pass over a subtree. Internal to the readers of src/extract.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Walks the elements and texts below `root` in document order. `enter` is
// called with each element and its namespace URI and answers whether to go
// into it; `leave` follows with the same two once its contents are done
// (also for one not gone into); `text` gets each text and CDATA node. A prefix no element
// declares is looked up in `usual`, the prefixes the formats' writers use,
// so a part that forgets a declaration reads as its writer meant. The walk
// follows the tree's own links, not the call stack, however deep it nests.
template <typename Enter, typename Leave, typename Text>
void walk_xml(pugi::xml_node root, const std::vector<std::pair<std::string_view, std::string_view>>& usual,
              Enter&& enter, Leave&& leave, Text&& text) {
  // The declarations in scope, innermost last, and how many each open
  // element added.
  std::vector<std::pair<std::string_view, std::string_view>> scope;
  std::vector<size_t> added;
  std::vector<std::string_view> uris;  // of the open elements
  auto uri_of = [&](std::string_view prefix) -> std::string_view {
    for (auto it = scope.rbegin(); it != scope.rend(); ++it)
      if (it->first == prefix) return it->second;
    for (const auto& [p, uri] : usual)
      if (p == prefix) return uri;
    return {};
  };
  auto declare = [&](pugi::xml_node n) {
    size_t count = 0;
    for (auto a : n.attributes()) {
      std::string_view name = a.name();
      if (name == "xmlns") {
        scope.emplace_back("", a.value());
        ++count;
      } else if (name.starts_with("xmlns:")) {
        scope.emplace_back(name.substr(6), a.value());
        ++count;
      }
    }
    return count;
  };
  // What `root` and the elements around it declare holds below it.
  std::vector<pugi::xml_node> around;
  for (pugi::xml_node a = root; a; a = a.parent())
    if (a.type() == pugi::node_element) around.push_back(a);
  for (auto it = around.rbegin(); it != around.rend(); ++it) declare(*it);
  auto open = [&](pugi::xml_node n) {
    added.push_back(declare(n));
    std::string_view name = n.name();
    const size_t colon = name.find(':');
    uris.push_back(uri_of(colon == std::string_view::npos ? std::string_view() : name.substr(0, colon)));
    return enter(n, uris.back());
  };
  auto close = [&](pugi::xml_node n) {
    leave(n, uris.back());
    uris.pop_back();
    scope.resize(scope.size() - added.back());
    added.pop_back();
  };

  pugi::xml_node n = root.first_child();
  while (n) {
    bool descend = false;
    if (n.type() == pugi::node_element) {
      descend = open(n) && n.first_child();
      if (!descend) close(n);
    } else if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      text(n);
    }
    if (descend) {
      n = n.first_child();
      continue;
    }
    // The next sibling, else that of the nearest open element that has one,
    // closing each element left on the way up.
    while (!n.next_sibling() && n.parent() != root) {
      n = n.parent();
      close(n);
    }
    n = n.next_sibling();
  }
}

}  // namespace tarnel::extract
