// The children of an element of an XML part that comes in pieces: the same
// children and the same end however the part is cut into pieces, markup
// that only looks like a child's end passed over, broken markup found.
#include "extract/xml_children.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnel::extract {
namespace {

using End = XmlChildren::End;

struct Case {
  const char* name;
  const char* parent;
  std::string xml;
  std::vector<std::string> children;
  End end;
};

TEST(XmlChildren, TheSameChildrenWhateverThePieces) {
  const std::string row1 = "<w:row r=\"1\"><w:c><w:v>1</w:v></w:c></w:row>";
  const std::string row3 = "<w:row a='>' b=\"</w:row>\"><![CDATA[</w:row>]]><?pi </w:row>?></w:row >";
  const Case cases[] = {
      {"rows among other markup",
       "sheetData",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- <w:row/> --><w:worksheet xmlns:w=\"x\"><w:dimension "
       "ref=\"A1\"/><w:sheetData>" +
           row1 + "<!-- </w:row> --><w:row r=\"2\"/>" + row3 +
           "<w:other/></w:sheetData><w:row/></w:worksheet>",
       {row1, "<w:row r=\"2\"/>", row3},
       End::Whole},
      {"a row inside a row is part of it",
       "sheetData",
       "<ws><sheetData><row><x><row/></x></row></sheetData></ws>",
       {"<row><x><row/></x></row>"},
       End::Whole},
      {"rows of another element are none",
       "sheetData",
       "<ws><other><row/></other><a><sheetData><row/></sheetData></a></ws>",
       {},
       End::Whole},
      {"the root's own children",
       "",
       "<sst><si><t>a</t></si><si/></sst>",
       {"<si><t>a</t></si>", "<si/>"},
       End::Whole},
      {"a document type",
       "",
       "<!DOCTYPE sst [<!ENTITY x \"<si/>\">]><sst><si/></sst>",
       {"<si/>"},
       End::Whole},
      {"an end tag that does not match",
       "sheetData",
       "<ws><sheetData><row/><row></rox></sheetData></ws>",
       {"<row/>"},
       End::Broken},
      {"a '<' inside a tag",
       "sheetData",
       "<ws><sheetData><row a=\"1\" <b/></row></sheetData></ws>",
       {},
       End::Broken},
      {"cut inside a row", "sheetData", "<ws><sheetData><row/><row><c>", {"<row/>"}, End::Broken},
      {"cut inside a comment", "", "<sst><si/><!-- ", {"<si/>"}, End::Broken},
      {"the root never closed", "", "<sst><si/>", {"<si/>"}, End::Broken},
      {"two roots", "", "<sst/><sst><si/></sst>", {}, End::Broken},
      {"UTF-16", "", std::string("\xFF\xFE<\0s\0s\0t\0/\0>\0", 14), {}, End::Foreign},
  };
  for (const auto& c : cases) {
    for (size_t piece : {c.xml.size(), size_t(1), size_t(3), size_t(64)}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      std::vector<std::string> got;
      XmlChildren children(c.parent, c.parent[0] ? "row" : "si", [&](std::string_view child) {
        got.emplace_back(child);
        return true;
      });
      for (size_t at = 0; at < c.xml.size(); at += piece)
        if (!children.feed(std::string_view(c.xml).substr(at, piece))) break;
      EXPECT_EQ(children.finish(), c.end);
      EXPECT_EQ(got, c.children);
    }
  }
}

// A taker that has enough ends the scan: no piece after is wanted, and the
// part is not called broken for what was never read. After the parent's
// end the rest is passed over, but still wanted, so that the member's
// checksum at its end is checked.
TEST(XmlChildren, ATakerThatHasEnoughEndsTheScan) {
  int taken = 0;
  XmlChildren children("sheetData", "row", [&](std::string_view) { return ++taken < 2; });
  EXPECT_TRUE(children.feed("<ws><sheetData><row/>"));
  EXPECT_FALSE(children.feed("<row/><row/></sheetData>"));
  EXPECT_EQ(children.finish(), End::Whole);
  EXPECT_EQ(taken, 2);
  XmlChildren rest("sheetData", "row", [&](std::string_view) { return true; });
  EXPECT_TRUE(rest.feed("<ws><sheetData><row/></sheetData>"));
  EXPECT_TRUE(rest.feed("<unread <</ws>"));
  EXPECT_EQ(rest.finish(), End::Whole);
}

}  // namespace
}  // namespace tarnel::extract
