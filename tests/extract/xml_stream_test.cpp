// The streamed XML reader: the same elements and texts however the part is
// cut into pieces, in each encoding a part may declare, and markup faults
// read past where they can be.
#include "extract/xml_stream.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <string>
#include <vector>

namespace tarnel::extract {
namespace {

// Every event as a line: "<name a=v>" at its depth, "</name>", "'text'"
// (texts in a row joined, as pieces may split them).
struct Events : XmlStream::Handler {
  std::vector<std::string> lines;
  bool start(std::string_view name, const std::vector<XmlStream::Attribute>& attributes,
             size_t depth) override {
    std::string line = std::to_string(depth) + "<" + std::string(name);
    for (const auto& a : attributes) line += " " + std::string(a.name) + "=" + std::string(a.value);
    lines.push_back(line + ">");
    return true;
  }
  bool end(std::string_view name, size_t) override {
    lines.push_back("</" + std::string(name) + ">");
    return true;
  }
  bool text(std::string_view text, size_t) override {
    if (!lines.empty() && lines.back().front() == '\'') {
      lines.back().pop_back();
      lines.back() += std::string(text) + "'";
    } else {
      lines.push_back("'" + std::string(text) + "'");
    }
    return true;
  }
};

struct Read {
  std::vector<std::string> lines;
  XmlStream::End end;
  bool invalid_utf8;
};

Read read(std::string_view xml, size_t piece, bool cut = false) {
  Events events;
  XmlStream stream(events);
  for (size_t at = 0; at < xml.size(); at += piece) stream.feed(xml.substr(at, piece));
  const auto end = stream.finish(cut);
  return {events.lines, end, stream.invalid_utf8()};
}

std::string encoded(const std::string& utf8, const char* encoding) {
  UErrorCode err = U_ZERO_ERROR;
  std::string out(utf8.size() * 4 + 8, '\0');
  const int32_t n = ucnv_convert(encoding, "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                 static_cast<int32_t>(utf8.size()), &err);
  out.resize(U_SUCCESS(err) ? static_cast<size_t>(n) : 0);
  return out;
}

TEST(XmlStream, PiecesOfAnySizeGiveTheSameElements) {
  const std::string body =
      "<!DOCTYPE r [<!ENTITY e \"no\">]><!-- a comment --><r a=\"x &amp; y\" b='1&#x41;'>"
      "t\xC3\xA9&lt;&e;\r\nu<![CDATA[<raw> & ]]><?pi data?><c/><d>&#233;</d></r>";
  const std::vector<std::string> want = {"1<r a=x & y b=1A>",
                                         "'t\xC3\xA9<&e;\nu<raw> & '",
                                         "2<c>",
                                         "</c>",
                                         "2<d>",
                                         "'\xC3\xA9'",
                                         "</d>",
                                         "</r>"};
  struct Case {
    const char* encoding;
    std::string bytes;
  };
  const Case cases[] = {
      {"UTF-8", "<?xml version=\"1.0\"?>" + body},
      {"UTF-16LE", "\xFF\xFE" + encoded("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body, "UTF-16LE")},
      {"UTF-32BE", encoded("<?xml version=\"1.0\" encoding=\"UTF-32\"?>" + body, "UTF-32BE")},
      {"ISO-8859-15", encoded("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>" + body, "ISO-8859-15")},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(1) << 16}) {
      SCOPED_TRACE(std::string(c.encoding) + " in pieces of " + std::to_string(piece));
      const Read r = read(c.bytes, piece);
      EXPECT_EQ(r.lines, want);
      EXPECT_EQ(r.end, XmlStream::End::Whole);
      EXPECT_FALSE(r.invalid_utf8);
    }
  }
}

TEST(XmlStream, FaultsAreReadPastWhereTheyCanBe) {
  // An end tag that names an open element closes it and those inside it;
  // one that names none is passed over; a tag broken by a '<' is dropped.
  const Read r = read("<r><a><b>x</a><c>y</q></c><d <e>z</e></r>", 3);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"1<r>", "2<a>", "3<b>", "'x'", "</b>", "</a>", "2<c>", "'y'",
                                               "</c>", "2<e>", "'z'", "</e>", "</r>"}));
  EXPECT_EQ(r.end, XmlStream::End::Faulted);
  // Elements left open at the end are ended.
  EXPECT_EQ(read("<r><a>x", 2).lines, (std::vector<std::string>{"1<r>", "2<a>", "'x'", "</a>", "</r>"}));
  EXPECT_EQ(read("<r><a>x", 2).end, XmlStream::End::Faulted);
  // A tag that never ends, an encoding no converter knows, no root at all.
  EXPECT_EQ(read("<r><a x=\"1", 2).end, XmlStream::End::Broken);
  EXPECT_EQ(read("<?xml version=\"1.0\" encoding=\"x-no-such\"?><r/>", 4).end, XmlStream::End::Broken);
  EXPECT_EQ(read("just text", 4).end, XmlStream::End::Broken);
}

TEST(XmlStream, BytesThatAreNoUtf8AreToldAndACutCharacterDropped) {
  EXPECT_TRUE(read("<r>\xFF</r>", 1).invalid_utf8);
  // A part cut inside "é" at its limit: the half character goes.
  const Read cut = read("<r>a\xC3", 1, true);
  EXPECT_FALSE(cut.invalid_utf8);
  EXPECT_EQ(cut.lines, (std::vector<std::string>{"1<r>", "'a'", "</r>"}));
  EXPECT_TRUE(read("<r>a\xC3", 1, false).invalid_utf8);
}

}  // namespace
}  // namespace tarnel::extract
