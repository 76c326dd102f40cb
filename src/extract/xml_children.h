// The children of one element of an XML part that comes in pieces (a
// worksheet's rows as its member is decompressed), each handed over as the
// bytes of a whole element once its end tag has come, so that a reader
// parses one child at a time and never holds the part or its tree whole.
// The scan knows tags, comments, CDATA sections, processing instructions
// and the document type, checks that end tags match their start tags, and
// leaves everything inside a child to the parser it is handed to. Internal
// to the readers of src/extract.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::extract {

class XmlChildren {
 public:
  // Takes one child, its start tag to its end tag; false ends the scan.
  using Take = std::function<bool(std::string_view element)>;

  // The children named `child` (a local name, any prefix) of the
  // elements named `parent` that are children of the root, or of the root
  // itself when `parent` is empty. The scan ends with the first such
  // parent.
  XmlChildren(std::string_view parent, std::string_view child, Take take);

  // Scans `piece` on from the last; false once the scan has ended (taken
  // enough, or broken markup): no more pieces are needed. After the
  // parent's end the pieces are passed over unread, still wanted so that
  // the member is read to its end and its checksum checked.
  bool feed(std::string_view piece);

  enum class End {
    Whole,    // the part was read as far as was needed, its markup sound
    Broken,   // a tag did not end, an end tag did not match, the root was left open
    Foreign,  // the part is not UTF-8 (a UTF-16 one): for a parser that knows other encodings
  };
  // After the last piece.
  End finish();

 private:
  void scan();
  // The end of the token at pos_, past its '>'; npos while it may go on
  // in the next piece. Sets broken_ for markup that can end no token.
  size_t token_end();
  void start_tag(size_t end);
  void end_tag(size_t end);
  void take_child(size_t end);

  std::string parent_, child_;
  Take take_;
  std::string buffer_;
  size_t pos_ = 0;                          // scanned up to here
  size_t child_start_ = std::string::npos;  // of the child being gathered
  size_t retry_at_ = 0;                     // buffer size worth a new try at an unfinished token
  size_t child_depth_;                      // open elements above a child
  std::vector<std::string> open_;           // names of the open elements, the root first
  size_t inside_ = 0;                       // elements open inside the child being gathered
  bool in_parent_ = false, seen_root_ = false, last_piece_ = false, encoding_checked_ = false;
  bool ended_ = false, broken_ = false, foreign_ = false, passing_ = false;
};

}  // namespace tarnel::extract
