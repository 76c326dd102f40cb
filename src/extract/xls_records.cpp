// The compound file's directory and sectors and the BIFF records of a legacy
// workbook.
#include "extract/xls_records.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <bit>
#include <map>
#include <optional>

#include "common/utf8.h"

namespace tarnel::extract {

namespace {

// The first bytes of a compound file.
constexpr std::string_view kSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;

// BIFF record identifiers (BIFF5 and BIFF8 alike).
constexpr uint16_t kBof = 0x0809, kEof = 0x000A, kContinue = 0x003C, kFilePass = 0x002F, kCodepage = 0x0042,
                   kDateMode = 0x0022, kBoundSheet = 0x0085, kXf = 0x00E0, kFormat = 0x041E, kSst = 0x00FC,
                   kBlank = 0x0201, kNumber = 0x0203, kLabel = 0x0204, kBoolErr = 0x0205, kFormula = 0x0006,
                   kString = 0x0207, kRk = 0x027E, kMulRk = 0x00BD, kMulBlank = 0x00BE, kLabelSst = 0x00FD,
                   kRString = 0x00D6,
                   // BIFF3's and BIFF4's FORMULA numbers, which some writers
                   // of BIFF8 use with the fields of BIFF8's.
    kFormula3 = 0x0206, kFormula4 = 0x0406;
// The substream a BOF opens.
constexpr uint16_t kGlobals = 0x0005, kWorksheet = 0x0010;

uint16_t u16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

uint32_t u32(std::string_view s, size_t at) {
  return u16(s, at) | static_cast<uint32_t>(u16(s, at + 2)) << 16;
}

double f64(std::string_view s, size_t at) {
  uint64_t bits = u32(s, at) | static_cast<uint64_t>(u32(s, at + 4)) << 32;
  return std::bit_cast<double>(bits);
}

// ---- The compound file ----

// The compound file's sectors, its allocation table and its directory.
class Compound {
 public:
  // The file's tables, or why they cannot be followed.
  static std::variant<Compound, std::string> open(std::string_view file) {
    if (file.size() < 512 || !file.starts_with(kSignature)) return "it is no compound file";
    Compound c;
    c.file_ = file;
    c.shift_ = u16(file, 0x1E);
    if ((c.shift_ != 9 && c.shift_ != 12) || u16(file, 0x20) != 6) return "its sectors are of no known size";
    c.v3_ = u16(file, 0x1A) == 3;
    const size_t per_sector = (size_t{1} << c.shift_) / 4;
    const size_t sectors = file.size() >> c.shift_;
    // Every sector holds one part of the table or of its list, once. A
    // sector named twice repeats a part of the table, so the table grows
    // past what the file holds (a list sector that names itself as the next
    // one repeats all it lists); no sound file does that.
    std::vector<bool> taken(sectors);
    auto take = [&](uint32_t sid) -> std::optional<std::string_view> {
      auto sector = c.sector(sid);
      if (!sector || taken[sid]) return std::nullopt;
      taken[sid] = true;
      return sector;
    };
    // The sectors of the allocation table: 109 listed in the header, the
    // rest in a chain of list sectors.
    std::vector<uint32_t> fat_sectors;
    const uint32_t fat_count = u32(file, 0x2C);
    if (fat_count > sectors) return "its allocation table is larger than the file";
    for (size_t i = 0; i < 109 && fat_sectors.size() < fat_count; ++i)
      fat_sectors.push_back(u32(file, 0x4C + 4 * i));
    uint32_t list = u32(file, 0x44);
    while (fat_sectors.size() < fat_count) {
      auto sector = take(list);
      if (!sector) return "its allocation table cannot be followed";
      for (size_t i = 0; i + 1 < per_sector && fat_sectors.size() < fat_count; ++i)
        fat_sectors.push_back(u32(*sector, 4 * i));
      list = u32(*sector, 4 * (per_sector - 1));
    }
    c.fat_.reserve(fat_sectors.size() * per_sector);
    for (uint32_t sid : fat_sectors) {
      auto sector = take(sid);
      if (!sector) return "its allocation table cannot be followed";
      for (size_t i = 0; i < per_sector; ++i) c.fat_.push_back(u32(*sector, 4 * i));
    }
    auto dir = chain(c.fat_, u32(file, 0x30), c.shift_, file, file.size(), true);
    if (!dir || dir->size() < 128) return "its directory cannot be followed";
    c.dir_ = std::move(*dir);
    return c;
  }

  // Calls `visit(entry, named)` for each stream and storage at the top of
  // the directory's tree. False, with the reason, for an entry this reader
  // cannot take for sure (a name past its field, a tree that loops or names
  // no entry), or when `visit` refuses the file by setting `why`.
  template <typename Visit>
  bool each_top_entry(std::string& why, Visit&& visit) const {
    const size_t entries = dir_.size() / 128;
    const std::string_view root = entry(0);
    auto refuse = [&](const char* reason) {
      why = reason;
      return false;
    };
    if (root[0x42] != 5) return refuse("its directory has no root");
    std::vector<bool> seen(entries);
    std::vector<uint32_t> todo{u32(root, 0x4C)};
    while (!todo.empty()) {
      const uint32_t id = todo.back();
      todo.pop_back();
      if (id == kNoEntry) continue;
      if (id == 0 || id >= entries || seen[id]) return refuse("its directory cannot be followed");
      seen[id] = true;
      const std::string_view e = entry(id);
      const uint16_t length = u16(e, 0x40);
      if (length > 64 || length % 2 != 0 || e[0x42] < 1 || e[0x42] > 2)
        return refuse("its directory cannot be followed");
      // The name up to its NUL, against the length the entry states: they
      // disagree in no sound file, and a reader that trusts either could
      // take another stream than the one meant.
      size_t chars = 0;
      while (chars < 32 && u16(e, 2 * chars) != 0) ++chars;
      const StreamName named = stream_name(e, chars);
      if (named != stream_name(e, length >= 2 ? length / 2 - 1 : 0) ||
          (named != StreamName::Other && length != 2 * (chars + 1)))
        return refuse("its directory cannot be followed");
      visit(e, named);
      if (!why.empty()) return false;
      todo.push_back(u32(e, 0x44));
      todo.push_back(u32(e, 0x48));
    }
    return true;
  }

  // The workbook stream: the stream named "Workbook" or, without one, the
  // one named "Book", among the entries at the top of the directory's tree
  // (Excel's save for 97-2003 and 5.0/95 holds both, of the same workbook;
  // the BIFF8 one loses nothing of it). None, or two of one name, refuse
  // the file, as does a directory each_top_entry cannot follow.
  std::optional<std::string> workbook_stream(std::string& why) const {
    std::optional<std::string_view> workbook, book;
    const bool followed = each_top_entry(why, [&](std::string_view e, StreamName named) {
      if (e[0x42] != 2 || (named != StreamName::Workbook && named != StreamName::Book)) return;
      auto& slot = named == StreamName::Workbook ? workbook : book;
      if (slot) why = "it holds two workbook streams of one name";
      slot = e;
    });
    if (!followed) return std::nullopt;
    if (!workbook) workbook = book;
    if (!workbook) {
      why = "it holds no workbook stream";
      return std::nullopt;
    }
    return read_entry(*workbook, entry(0), why);
  }

  // Whether the top of the directory holds the two streams of an Office
  // Open XML package saved with a password: "EncryptionInfo" and
  // "EncryptedPackage".
  CompoundContent content() const {
    bool info = false, package = false, word = false, slides = false, workbook = false;
    std::string why;
    const bool followed = each_top_entry(why, [&](std::string_view e, StreamName named) {
      if (e[0x42] != 2) return;
      info = info || named == StreamName::EncryptionInfo;
      package = package || named == StreamName::EncryptedPackage;
      word = word || named == StreamName::WordDocument;
      slides = slides || named == StreamName::PowerPointDocument;
      workbook = workbook || named == StreamName::Workbook || named == StreamName::Book;
    });
    if (!followed) return CompoundContent::Damaged;
    if (info && package) return CompoundContent::EncryptedPackage;
    if (word) return CompoundContent::WordDocument;
    if (slides) return CompoundContent::PowerPointDocument;
    if (workbook) return CompoundContent::Workbook;
    return CompoundContent::Other;
  }

 private:
  // Sector `sid` of the file (the header takes the place of sector -1).
  std::optional<std::string_view> sector(uint32_t sid) const {
    const uint64_t size = uint64_t{1} << shift_;
    const uint64_t at = (uint64_t{sid} + 1) << shift_;
    if (sid >= kEndOfChain - 4 || at + size > file_.size()) return std::nullopt;
    return file_.substr(at, size);
  }

  std::string_view entry(size_t i) const { return std::string_view(dir_).substr(128 * i, 128); }

  // Which of the names this reader looks for, in any case, the first
  // `chars` characters of an entry's name are.
  enum class StreamName {
    Other,
    Workbook,
    Book,
    EncryptionInfo,
    EncryptedPackage,
    WordDocument,
    PowerPointDocument
  };
  static StreamName stream_name(std::string_view entry, size_t chars) {
    auto is = [&](std::string_view name) {
      if (chars != name.size()) return false;
      for (size_t i = 0; i < chars; ++i) {
        uint16_t ch = u16(entry, 2 * i);
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<uint16_t>(ch - 'A' + 'a');
        if (ch != static_cast<uint8_t>(name[i])) return false;
      }
      return true;
    };
    if (is("workbook")) return StreamName::Workbook;
    if (is("encryptioninfo")) return StreamName::EncryptionInfo;
    if (is("encryptedpackage")) return StreamName::EncryptedPackage;
    if (is("worddocument")) return StreamName::WordDocument;
    if (is("powerpoint document")) return StreamName::PowerPointDocument;
    return is("book") ? StreamName::Book : StreamName::Other;
  }

  // The bytes of a stream's entry: in the mini stream (the root's) when it
  // is smaller than the header's cutoff, else in the file's sectors.
  std::optional<std::string> read_entry(std::string_view entry, std::string_view root,
                                        std::string& why) const {
    auto refuse = [&](const char* reason) -> std::optional<std::string> {
      why = reason;
      return std::nullopt;
    };
    const uint32_t start = u32(entry, 0x74);
    const uint64_t size = v3_ ? u32(entry, 0x78) : u32(entry, 0x78) | uint64_t(u32(entry, 0x7C)) << 32;
    if (size > file_.size()) return refuse("its workbook stream is larger than the file");
    std::optional<std::string> bytes;
    if (size < u32(file_, 0x38)) {
      const uint64_t mini_size = v3_ ? u32(root, 0x78) : u32(root, 0x78) | uint64_t(u32(root, 0x7C)) << 32;
      if (mini_size > file_.size()) return refuse("its mini stream is larger than the file");
      auto mini_stream = chain(fat_, u32(root, 0x74), shift_, file_, mini_size, true);
      auto mini_fat_bytes = chain(fat_, u32(file_, 0x3C), shift_, file_, file_.size(), true);
      if (!mini_stream || !mini_fat_bytes) return refuse("its mini stream cannot be followed");
      if (mini_stream->size() > mini_size) mini_stream->resize(mini_size);
      std::vector<uint32_t> mini_fat;
      mini_fat.reserve(mini_fat_bytes->size() / 4);
      for (size_t i = 0; i + 4 <= mini_fat_bytes->size(); i += 4) mini_fat.push_back(u32(*mini_fat_bytes, i));
      bytes = chain(mini_fat, start, 6, *mini_stream, size, false);
    } else {
      bytes = chain(fat_, start, shift_, file_, size, true);
    }
    if (!bytes || bytes->size() < size) return refuse("its workbook stream cannot be followed");
    bytes->resize(size);
    return bytes;
  }

  // The sectors of a chain from `start` through `table`, each 1 << `shift`
  // bytes of `space` (the file, after its header, or the mini stream), up
  // to `want` bytes. A chain that leaves the table, loops or points past the
  // bytes is damaged. A chain longer than the sectors `space` holds has
  // looped, however long the table: so none reads more than `space`.
  static std::optional<std::string> chain(const std::vector<uint32_t>& table, uint32_t start, uint16_t shift,
                                          std::string_view space, uint64_t want, bool after_header) {
    std::string out;
    const uint64_t size = uint64_t{1} << shift;
    const uint64_t in_space = (space.size() + size - 1) / size;
    const uint64_t sectors =
        std::min<uint64_t>(table.size(), after_header && in_space > 0 ? in_space - 1 : in_space);
    uint32_t sid = start;
    for (uint64_t steps = 0; sid != kEndOfChain && out.size() < want; ++steps) {
      const uint64_t at = (uint64_t{sid} + (after_header ? 1 : 0)) << shift;
      if (sid >= table.size() || steps >= sectors || at >= space.size()) return std::nullopt;
      out.append(space.substr(at, size));
      sid = table[sid];
    }
    return out;
  }

  std::string_view file_;
  uint16_t shift_ = 9;
  bool v3_ = true;
  std::vector<uint32_t> fat_;
  std::string dir_;
};

// ---- Records ----

// One record of the workbook stream.
struct Record {
  uint16_t id = 0;
  std::string_view data;
  size_t next = 0;  // offset of the record after it
};

// The record at `at`; nullopt at the stream's end or for one the stream
// ends inside.
std::optional<Record> record_at(std::string_view stream, size_t at) {
  if (at + 4 > stream.size()) return std::nullopt;
  const uint16_t length = u16(stream, at + 2);
  if (at + 4 + length > stream.size()) return std::nullopt;
  return Record{u16(stream, at), stream.substr(at + 4, length), at + 4 + length};
}

// BIFF8 characters: one byte each (the first 256 code points) or UTF-16LE.
// A surrogate that is not half of a pair becomes U+FFFD; a pair cut by a
// CONTINUE record is joined by `pending`, the high half carried over.
void append_chars(std::string& out, std::string_view bytes, bool wide, char16_t& pending) {
  if (!wide) {
    if (pending) append_utf8(out, 0xFFFD);
    pending = 0;
    for (unsigned char c : bytes) append_utf8(out, c);
    return;
  }
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = u16(bytes, i);
    if (pending) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((char32_t(pending) - 0xD800) << 10) + (unit - 0xDC00));
        pending = 0;
        continue;
      }
      append_utf8(out, 0xFFFD);
      pending = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF)
      pending = unit;
    else
      append_utf8(out, unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
  }
}

// A BIFF8 string that may go on in CONTINUE records: the record data it
// starts in, then each CONTINUE's, read in order. Where a string's
// characters go on in the next part, that part starts with their width
// flag; the other fields run on from part to part as they are.
class Parts {
 public:
  Parts(std::string_view stream, const Record& first)
      : stream_(stream), data_(first.data), next_(first.next) {}

  // Whether every byte of the parts is read, no CONTINUE record following.
  bool at_end() const {
    if (at_ < data_.size()) return false;
    auto r = record_at(stream_, next_);
    return !r || r->id != kContinue;
  }

  // The offset of the record after the last part read.
  size_t next() const { return next_; }

  bool bytes(size_t n, std::string* out = nullptr) {
    while (n > 0) {
      if (at_ == data_.size() && !advance()) return false;
      const size_t take = std::min(n, data_.size() - at_);
      if (out) out->append(data_.substr(at_, take));
      at_ += take;
      n -= take;
    }
    return true;
  }

  std::optional<uint16_t> u16_field() {
    std::string b;
    if (!bytes(2, &b)) return std::nullopt;
    return u16(b, 0);
  }

  // An XLUnicodeRichExtendedString (the shared strings, a text result): its
  // count, flags, the counts of formatting runs and extra bytes, the
  // characters, then the runs and the extra bytes, which are passed over.
  std::optional<std::string> unicode_string() {
    auto count = u16_field();
    std::string flags_byte;
    if (!count || !bytes(1, &flags_byte)) return std::nullopt;
    const uint8_t flags = static_cast<uint8_t>(flags_byte[0]);
    uint64_t skip = 0;
    if (flags & 0x08) {
      auto runs = u16_field();
      if (!runs) return std::nullopt;
      skip += uint64_t{*runs} * 4;
    }
    if (flags & 0x04) {
      std::string ext;
      if (!bytes(4, &ext)) return std::nullopt;
      skip += u32(ext, 0);
    }
    bool wide = flags & 0x01;
    std::string text;
    char16_t pending = 0;
    for (size_t left = *count; left > 0;) {
      if (at_ == data_.size()) {
        if (!advance() || data_.empty()) return std::nullopt;
        wide = data_[0] & 0x01;
        at_ = 1;
      }
      const size_t width = wide ? 2 : 1;
      const size_t take = std::min(left, (data_.size() - at_) / width);
      if (take == 0) return std::nullopt;  // half a character before the record's end
      append_chars(text, data_.substr(at_, take * width), wide, pending);
      at_ += take * width;
      left -= take;
    }
    if (pending) append_utf8(text, 0xFFFD);
    // The runs and extra bytes lie in the parts read: a count past them
    // is damage, found without reading so far.
    while (skip > 0) {
      if (at_ == data_.size() && !advance()) return std::nullopt;
      const uint64_t take = std::min<uint64_t>(skip, data_.size() - at_);
      at_ += take;
      skip -= take;
    }
    return text;
  }

 private:
  bool advance() {
    auto r = record_at(stream_, next_);
    if (!r || r->id != kContinue) return false;
    data_ = r->data;
    next_ = r->next;
    at_ = 0;
    return true;
  }

  std::string_view stream_;
  std::string_view data_;
  size_t next_;
  size_t at_ = 0;
};

std::optional<std::string> error_text(uint8_t code) {
  switch (code) {
    case 0x00:
      return "#NULL!";
    case 0x07:
      return "#DIV/0!";
    case 0x0F:
      return "#VALUE!";
    case 0x17:
      return "#REF!";
    case 0x1D:
      return "#NAME?";
    case 0x24:
      return "#NUM!";
    case 0x2A:
      return "#N/A";
    case 0x2B:
      return "#GETTING_DATA";
  }
  return std::nullopt;
}

Cell error_cell(uint8_t code) {
  auto text = error_text(code);
  if (!text) return {};
  return {Cell::Type::Error, *text, 0, false, {}};
}

Cell bool_cell(bool value) {
  return {Cell::Type::Boolean, {}, 0, value, {}};
}

Cell text_cell(std::string text) {
  if (text.empty()) return {};
  return {Cell::Type::Text, std::move(text), 0, false, {}};
}

// An RK value: a whole number of 30 bits or the high 30 bits of a double,
// either divided by 100.
double rk_number(uint32_t rk) {
  double v = 0;
  if (rk & 2)
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  else
    v = std::bit_cast<double>(uint64_t{rk & 0xFFFFFFFC} << 32);
  return rk & 1 ? v / 100 : v;
}

// The fields a value record of a sheet holds before its text, and for a
// row of values the bytes each value takes.
struct Shape {
  size_t fields = 0, each = 0;
};

std::optional<Shape> cell_shape(uint16_t id) {
  switch (id) {
    case kBlank:
      return Shape{6, 0};
    case kBoolErr:
      return Shape{8, 0};
    case kLabel:
    case kRString:
      return Shape{8, 0};  // the count of the text's characters included
    case kRk:
    case kLabelSst:
      return Shape{10, 0};
    case kNumber:
      return Shape{14, 0};
    case kFormula:
      return Shape{20, 0};  // through the formula's length
    case kFormula3:
    case kFormula4:
      return Shape{14, 0};  // through the stored result, as the cells read before it were
    case kMulRk:
      return Shape{6, 6};
    case kMulBlank:
      return Shape{6, 2};
    default:
      return std::nullopt;
  }
}

// ---- Code pages ----

// ICU's name for the converter of a CODEPAGE record's value. ICU knows the
// IBM PC pages by "ibm-" (its "cp720" is none), Windows' Thai page as
// "windows-874" ("cp874" is IBM's, without the euro and the quotes) and the
// Mac pages by their "x-mac-" names; a value the format does not name is
// tried as "cp" and its number. Korean Johab (1361) and the Mac pages of
// East Asian scripts are not in ICU's data: their texts keep their ASCII.
std::string codepage_converter(uint16_t page) {
  switch (page) {
    case 367:
      return "US-ASCII";
    case 437:
    case 720:
    case 737:
    case 775:
    case 850:
    case 852:
    case 855:
    case 857:
    case 858:
    case 860:
    case 861:
    case 862:
    case 863:
    case 864:
    case 865:
    case 866:
    case 869:
      return "ibm-" + std::to_string(page);
    case 874:
      return "windows-874";
    case 932:
      return "windows-31j";
    case 936:
    case 949:
    case 950:
      return "windows-" + std::to_string(page);
    // 1200 stands for UTF-16, which BIFF5's byte texts cannot be: they are
    // read as Windows Latin.
    case 1200:
    case 32769:
      return "windows-1252";
    case 10000:
    case 32768:
      return "macintosh";
    case 10006:
      return "x-mac-greek";
    case 10007:
      return "x-mac-cyrillic";
    case 10029:
      return "x-mac-centraleurroman";
    case 10081:
      return "x-mac-turkish";
    default:
      return (page >= 1250 && page <= 1258 ? "windows-" : "cp") + std::to_string(page);
  }
}

}  // namespace

// The converter of a BIFF5 workbook's code page (ICU's), made once.
struct XlsRecords::Codepage {
  UConverter* converter = nullptr;
  ~Codepage() {
    if (converter) ucnv_close(converter);
  }

  explicit Codepage(uint16_t page) {
    const std::string name = codepage_converter(page);
    UErrorCode status = U_ZERO_ERROR;
    converter = ucnv_open(name.c_str(), &status);
    if (U_FAILURE(status)) converter = nullptr;
  }

  // The text of `bytes`; without a converter, its ASCII, U+FFFD for the
  // rest.
  std::string decode(std::string_view bytes) const {
    std::string out;
    if (!converter) {
      for (unsigned char c : bytes) append_utf8(out, c < 0x80 ? c : 0xFFFD);
      return out;
    }
    ucnv_reset(converter);
    std::u16string units(bytes.size() * 2 + 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) {
      for (unsigned char c : bytes) append_utf8(out, c < 0x80 ? c : 0xFFFD);
      return out;
    }
    std::string le;
    le.reserve(2 * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      le += static_cast<char>(units[i] & 0xFF);
      le += static_cast<char>(units[i] >> 8);
    }
    char16_t pending = 0;
    append_chars(out, le, true, pending);
    if (pending) append_utf8(out, 0xFFFD);
    return out;
  }
};

XlsRecords::XlsRecords() = default;
XlsRecords::XlsRecords(XlsRecords&&) noexcept = default;
XlsRecords& XlsRecords::operator=(XlsRecords&&) noexcept = default;
XlsRecords::~XlsRecords() = default;

namespace {

// A text of a LABEL or RSTRING record from `at` of its data: BIFF8's
// 16-bit count, width flag and characters; BIFF5's 16-bit count and bytes
// of the code page. nullopt when the characters run past the record.
template <class Decode>
std::optional<std::string> record_text(std::string_view d, size_t at, bool biff8, Decode decode) {
  if (at + 2 > d.size()) return std::nullopt;
  const uint16_t count = u16(d, at);
  if (!biff8) {
    if (at + 2 + count > d.size()) return std::nullopt;
    return decode(d.substr(at + 2, count));
  }
  if (at + 3 > d.size()) return std::nullopt;
  const bool wide = d[at + 2] & 0x01;
  const size_t bytes = size_t{count} * (wide ? 2 : 1);
  if (at + 3 + bytes > d.size()) return std::nullopt;
  std::string text;
  char16_t pending = 0;
  append_chars(text, d.substr(at + 3, bytes), wide, pending);
  if (pending) append_utf8(text, 0xFFFD);
  return text;
}

XlsRefusal damaged(std::string why) {
  return {XlsRefusal::Kind::Damaged, std::move(why)};
}

}  // namespace

CompoundContent compound_content(std::string_view file) {
  auto compound = Compound::open(file);
  if (!std::holds_alternative<Compound>(compound)) return CompoundContent::Damaged;
  return std::get<Compound>(compound).content();
}

bool holds_encrypted_package(std::string_view file) {
  return compound_content(file) == CompoundContent::EncryptedPackage;
}

std::variant<XlsRecords, XlsRefusal> XlsRecords::read(std::string_view file) {
  auto compound = Compound::open(file);
  if (auto* why = std::get_if<std::string>(&compound)) return damaged(std::move(*why));
  std::string why;
  auto stream = std::get<Compound>(compound).workbook_stream(why);
  if (!stream) return damaged(std::move(why));

  XlsRecords records;
  records.stream_ = std::move(*stream);
  records.budget_.set_shared_bytes(records.stream_.size());
  const std::string_view s = records.stream_;
  auto first = record_at(s, 0);
  if (!first || first->id != kBof || first->data.size() < 4) return damaged("its workbook stream has no BOF");
  const uint16_t version = u16(first->data, 0);
  if ((version != 0x0600 && version != 0x0500) || u16(first->data, 2) != kGlobals)
    return damaged("its workbook stream is of no BIFF5 or BIFF8 workbook");
  records.biff8_ = version == 0x0600;
  const bool biff8 = records.biff8_;

  // The globals, up to their EOF.
  struct Listed {
    uint32_t start;
    uint8_t type;
    std::string_view name;
  };
  std::vector<Listed> listed;
  std::vector<uint16_t> xf_formats;
  std::map<uint16_t, FormatKind> custom;
  uint16_t codepage = 1252;
  size_t at = first->next;
  for (;;) {
    auto r = record_at(s, at);
    if (!r) return damaged("it ends inside its globals");
    at = r->next;
    const auto& d = r->data;
    if (r->id == kEof) break;
    if (r->id == kBof) return damaged("a sheet begins inside its globals");
    if (r->id == kFilePass) return XlsRefusal{XlsRefusal::Kind::Encrypted, "it is encrypted"};
    if (r->id == kCodepage && d.size() >= 2) codepage = u16(d, 0);
    if (r->id == kDateMode && d.size() >= 2) records.date1904_ = u16(d, 0) == 1;
    if (r->id == kXf && d.size() >= 4) xf_formats.push_back(u16(d, 2));
    if (r->id == kBoundSheet) {
      if (d.size() < 7 || d.size() < 7u + (biff8 ? 1 : 0)) return damaged("a sheet's entry is cut short");
      const uint8_t count = static_cast<uint8_t>(d[6]);
      // A BIFF8 name is one byte a character or UTF-16, by its flag.
      const size_t bytes = biff8 ? size_t{count} * (d[7] & 0x01 ? 2 : 1) : count;
      const size_t from = biff8 ? 8 : 7;
      if (from + bytes > d.size()) return damaged("a sheet's entry is cut short");
      listed.push_back({u32(d, 0), static_cast<uint8_t>(d[5]), d.substr(6)});
    }
    if (r->id == kFormat && d.size() >= 3) {
      // Only the letters of the code matter, which are ASCII in either
      // width; a wide code is read by its low bytes.
      std::string code;
      if (biff8 && d.size() >= 5) {
        const uint16_t count = u16(d, 2);
        const bool wide = d[4] & 1;
        std::string_view chars = d.substr(5);
        for (size_t i = 0; i < count && (i + 1) * (wide ? 2 : 1) <= chars.size(); ++i)
          code += chars[wide ? 2 * i : i];
      } else if (!biff8) {
        code = d.substr(3, static_cast<uint8_t>(d[2]));
      }
      custom[u16(d, 0)] = format_code_kind(code);
    }
    if (r->id == kSst && biff8) {
      if (d.size() < 8) return damaged("its shared strings are cut short");
      // The count stated is no bound of what follows: the strings are read
      // as far as they go, each at least three bytes.
      const uint32_t unique = u32(d, 4);
      Parts parts(s, *r);
      std::string header;
      parts.bytes(8, &header);
      records.strings_.reserve(std::min<size_t>(unique, d.size() / 3));
      while (records.strings_.size() < unique && !parts.at_end()) {
        auto text = parts.unicode_string();
        if (!text) return damaged("its shared strings are cut short");
        records.strings_.push_back(std::move(*text));
      }
      at = parts.next();
    }
  }
  if (!biff8) records.codepage_ = std::make_unique<Codepage>(codepage);
  for (uint16_t id : xf_formats) {
    auto it = custom.find(id);
    records.xf_kinds_.push_back(it != custom.end() ? it->second : builtin_format_kind(id));
  }

  // The sheets: every substream after the globals, each record of a
  // worksheet's own (not of a chart inside it) holding its fields.
  // Where each begins: its type, and whether a listed sheet is there.
  struct Substream {
    uint16_t type;
    bool listed;
  };
  std::map<uint32_t, Substream> substreams;
  const auto decode = [&](std::string_view bytes) { return records.codepage_->decode(bytes); };
  int depth = 0;
  uint16_t type = 0;
  for (;;) {
    auto r = record_at(s, at);
    if (!r) break;
    const size_t here = at;
    at = r->next;
    const auto& d = r->data;
    if (r->id == kBof) {
      if (depth++ == 0) {
        type = d.size() >= 4 ? u16(d, 2) : 0;
        substreams[static_cast<uint32_t>(here)] = {type, false};
      }
      continue;
    }
    if (r->id == kEof) {
      depth = std::max(depth - 1, 0);
      continue;
    }
    if (depth != 1 || type != kWorksheet) continue;
    const auto shape = cell_shape(r->id);
    if (!shape) continue;
    if (d.size() < shape->fields + shape->each ||
        (shape->each && (d.size() - shape->fields) % shape->each != 0))
      return damaged("a cell record is cut short");
    if (shape->each) {
      // Row, first column, the values, last column.
      const size_t count = (d.size() - shape->fields) / shape->each;
      if (u16(d, d.size() - 2) != u16(d, 2) + count - 1) return damaged("a row of cells is cut short");
    }
    if (r->id == kLabelSst && u32(d, 6) >= records.strings_.size())
      return damaged("a cell names a shared string that is not there");
    if ((r->id == kLabel || r->id == kRString) && !record_text(d, 6, biff8, decode))
      return damaged("a cell's text is cut short");
  }
  std::vector<uint32_t> starts;
  for (const Listed& sheet : listed) {
    // A chart sheet, a macro sheet or a module is no table of cells.
    if (sheet.type != 0) continue;
    auto it = substreams.find(sheet.start);
    if (it == substreams.end()) return damaged("a sheet it lists is not where it says");
    if (it->second.type != kWorksheet) continue;
    if (it->second.listed) return damaged("it lists a sheet twice");
    it->second.listed = true;
    starts.push_back(sheet.start);
    const std::string_view n = sheet.name;
    const uint8_t count = static_cast<uint8_t>(n[0]);
    if (biff8) {
      std::string name;
      char16_t pending = 0;
      const bool wide = n[1] & 0x01;
      append_chars(name, n.substr(2, size_t{count} * (wide ? 2 : 1)), wide, pending);
      if (pending) append_utf8(name, 0xFFFD);
      records.names_.push_back(std::move(name));
    } else {
      records.names_.push_back(decode(n.substr(1, count)));
    }
  }
  records.starts_ = std::move(starts);
  return records;
}

bool XlsRecords::each_cell(size_t index, const std::function<bool(uint32_t, uint32_t, Cell&&)>& visit) const {
  if (index >= starts_.size()) return true;
  const std::string_view s = stream_;
  const bool biff8 = biff8_;
  budget_.start(index);
  auto number_cell = [&](double number, uint16_t xf) {
    Cell cell{Cell::Type::Number, {}, number, false, {}};
    if (xf < xf_kinds_.size() && xf_kinds_[xf] == FormatKind::Date)
      cell.date_serial = number + (date1904_ ? kDays1904 : 0);
    return cell;
  };
  auto decode = [&](std::string_view bytes) { return codepage_->decode(bytes); };
  // The cell of a formula whose text result follows in a STRING record.
  bool text_result = false;
  uint32_t text_row = 0, text_col = 0;
  int depth = 0;
  for (size_t at = starts_[index];;) {
    auto r = record_at(s, at);
    if (!r) return true;
    const Record record = *r;
    at = record.next;
    const auto& d = record.data;
    if (record.id == kBof) {
      // Charts inside a sheet are substreams of their own, between their
      // own BOF and EOF.
      ++depth;
      continue;
    }
    if (record.id == kEof) {
      if (--depth <= 0) return true;
      continue;
    }
    if (depth != 1) continue;
    const auto shape = cell_shape(record.id);
    if (record.id != kString && shape) text_result = false;
    uint32_t row = d.size() >= 4 ? u16(d, 0) : 0, col = d.size() >= 4 ? u16(d, 2) : 0;
    Cell cell;
    switch (record.id) {
      case kNumber:
        cell = number_cell(f64(d, 6), u16(d, 4));
        break;
      case kRk:
        cell = number_cell(rk_number(u32(d, 6)), u16(d, 4));
        break;
      case kMulRk: {
        const size_t count = (d.size() - 6) / 6;
        for (size_t i = 0; i < count; ++i)
          if (!visit(row, col + static_cast<uint32_t>(i),
                     number_cell(rk_number(u32(d, 4 + 6 * i + 2)), u16(d, 4 + 6 * i))))
            return true;
        continue;
      }
      case kLabelSst:
        cell = text_cell(strings_[u32(d, 6)]);
        break;
      case kLabel:
      case kRString:
        cell = text_cell(record_text(d, 6, biff8, decode).value_or(""));
        break;
      case kBoolErr:
        cell = d[7] ? error_cell(static_cast<uint8_t>(d[6])) : bool_cell(d[6] != 0);
        break;
      case kFormula:
      case kFormula3:
      case kFormula4:
        if (u16(d, 12) != 0xFFFF) {
          cell = number_cell(f64(d, 6), u16(d, 4));
        } else if (d[6] == 0) {
          text_result = true;
          text_row = row;
          text_col = col;
        } else if (d[6] == 1) {
          cell = bool_cell(d[8] != 0);
        } else if (d[6] == 2) {
          cell = error_cell(static_cast<uint8_t>(d[8]));
        }
        break;
      case kString: {
        if (!text_result) continue;
        std::optional<std::string> text;
        if (biff8) {
          Parts parts(s, record);
          text = parts.unicode_string();
          at = parts.next();
        } else {
          text = record_text(d, 0, false, decode);
        }
        row = text_row;
        col = text_col;
        text_result = false;
        cell = text_cell(text.value_or(""));
        break;
      }
      default:
        continue;
    }
    if (cell.type == Cell::Type::Empty) continue;
    if (!budget_.take(cell.text.size())) return false;
    if (!visit(row, col, std::move(cell))) return true;
  }
}

std::vector<XlsCell> XlsRecords::sheet_cells(size_t index, uint64_t limit) const {
  std::vector<XlsCell> cells;
  each_cell(index, [&](uint32_t row, uint32_t col, Cell&& cell) {
    cells.push_back({row, col, std::move(cell)});
    return cells.size() <= limit;
  });
  return cells;
}

}  // namespace tarnel::extract
