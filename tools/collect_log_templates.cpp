// Collects the program's own words from its sources, for the crash report's
// reader (app/report/report_templates.h): every log record's format string,
// every panic's text or format, the words passed as log::own, the log
// targets, and the source files with their lengths in lines (the
// locations a panic can name). Each is a literal in the source, so the table is complete by
// construction: a log call, a panic or an own word whose text is not a
// literal (or a constant that names one) stops the build here with its file
// and line, rather than leave the table behind the code.
//
//   collect-log-templates [-D NAME=VALUE]... OUTPUT SOURCE_FOLDER...
//
// writes OUTPUT, a C++ source defining app::program_words(). -D gives a
// macro's value where a constant is defined by one (the version).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"

namespace fs = std::filesystem;

namespace {

enum class Tok { Ident, String, Number, Punct, Char };

struct Token {
  Tok kind;
  std::string text;  // a string literal's decoded value, else its spelling
  int line;
};

struct Failure {
  std::string where;
  std::string what;
};

bool ident_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The C++ tokens of `src`: comments and preprocessor lines dropped, string
// literals (raw ones too) decoded. Only what the collector asks of the code
// is told apart; everything else is a punctuation token of one character
// ("->" and "::" of two).
class Lexer {
 public:
  Lexer(std::string_view src, std::string file) : src_(src), file_(std::move(file)) {}

  std::vector<Token> run(std::vector<Failure>& failures) {
    std::vector<Token> out;
    bool line_start = true;
    while (pos_ < src_.size()) {
      const char c = src_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
        line_start = true;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
        continue;
      }
      if (c == '#' && line_start) {
        skip_directive();
        continue;
      }
      line_start = false;
      if (src_.substr(pos_).starts_with("//")) {
        while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
        continue;
      }
      if (skip_block_comment()) continue;
      if (ident_start(c)) {
        size_t end = pos_;
        while (end < src_.size() && ident_char(src_[end])) ++end;
        const std::string_view word = src_.substr(pos_, end - pos_);
        if (end < src_.size() && (src_[end] == '"' || src_[end] == '\'') &&
            (word == "u8" || word == "u" || word == "U" || word == "L" || word == "R" || word == "u8R" ||
             word == "uR" || word == "UR" || word == "LR")) {
          const bool raw = word.ends_with('R');
          pos_ = end;
          if (src_[end] == '\'') {
            char_literal(out);
          } else if (!string_literal(out, raw)) {
            failures.push_back({where(line_), "a string literal does not end"});
            return out;
          }
          continue;
        }
        out.push_back({Tok::Ident, std::string(word), line_});
        pos_ = end;
        continue;
      }
      if (std::isdigit(static_cast<unsigned char>(c)) ||
          (c == '.' && pos_ + 1 < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_ + 1])))) {
        // A pp-number, digit separators and exponents' signs included.
        size_t end = pos_ + 1;
        while (end < src_.size()) {
          const char d = src_[end];
          if (ident_char(d) || d == '.' ||
              (d == '\'' && end + 1 < src_.size() && ident_char(src_[end + 1]))) {
            ++end;
          } else if ((d == '+' || d == '-') &&
                     (std::tolower(src_[end - 1]) == 'e' || std::tolower(src_[end - 1]) == 'p')) {
            ++end;
          } else {
            break;
          }
        }
        out.push_back({Tok::Number, std::string(src_.substr(pos_, end - pos_)), line_});
        pos_ = end;
        continue;
      }
      if (c == '"') {
        if (!string_literal(out, false)) {
          failures.push_back({where(line_), "a string literal does not end"});
          return out;
        }
        continue;
      }
      if (c == '\'') {
        char_literal(out);
        continue;
      }
      if (src_.substr(pos_).starts_with("->") || src_.substr(pos_).starts_with("::")) {
        out.push_back({Tok::Punct, std::string(src_.substr(pos_, 2)), line_});
        pos_ += 2;
        continue;
      }
      out.push_back({Tok::Punct, std::string(1, c), line_});
      ++pos_;
    }
    return out;
  }

  std::string where(int line) const { return file_ + ":" + std::to_string(line); }

 private:
  // Past a /* comment */ at pos_, counting its lines; false when none is there.
  bool skip_block_comment() {
    if (!src_.substr(pos_).starts_with("/*")) return false;
    const size_t end = src_.find("*/", pos_ + 2);
    const size_t stop = end == std::string_view::npos ? src_.size() : end + 2;
    line_ += static_cast<int>(std::count(src_.begin() + pos_, src_.begin() + stop, '\n'));
    pos_ = stop;
    return true;
  }

  void skip_directive() {
    while (pos_ < src_.size()) {
      if (skip_block_comment()) continue;
      if (src_[pos_] == '\\' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '\n') {
        pos_ += 2;
        ++line_;
        continue;
      }
      if (src_[pos_] == '\n') return;
      ++pos_;
    }
  }

  void char_literal(std::vector<Token>& out) {
    size_t end = pos_ + 1;
    while (end < src_.size() && src_[end] != '\'' && src_[end] != '\n') end += src_[end] == '\\' ? 2 : 1;
    out.push_back({Tok::Char, std::string(src_.substr(pos_, end + 1 - pos_)), line_});
    pos_ = std::min(end + 1, src_.size());
  }

  // At the opening quote.
  bool string_literal(std::vector<Token>& out, bool raw) {
    const int at = line_;
    std::string value;
    if (raw) {
      const size_t open = src_.find('(', pos_);
      if (open == std::string_view::npos) return false;
      const std::string close = ")" + std::string(src_.substr(pos_ + 1, open - pos_ - 1)) + "\"";
      const size_t end = src_.find(close, open + 1);
      if (end == std::string_view::npos) return false;
      value = std::string(src_.substr(open + 1, end - open - 1));
      line_ += static_cast<int>(std::count(src_.begin() + pos_, src_.begin() + end, '\n'));
      pos_ = end + close.size();
    } else {
      size_t i = pos_ + 1;
      for (;;) {
        if (i >= src_.size() || src_[i] == '\n') return false;
        const char c = src_[i];
        if (c == '"') break;
        if (c != '\\') {
          value += c;
          ++i;
          continue;
        }
        ++i;
        if (i >= src_.size()) return false;
        const char e = src_[i++];
        switch (e) {
          case 'n':
            value += '\n';
            break;
          case 't':
            value += '\t';
            break;
          case 'r':
            value += '\r';
            break;
          case '0':
          case '1':
          case '2':
          case '3':
          case '4':
          case '5':
          case '6':
          case '7': {
            unsigned v = static_cast<unsigned>(e - '0');
            for (int n = 0; n < 2 && i < src_.size() && src_[i] >= '0' && src_[i] <= '7'; ++n)
              v = v * 8 + static_cast<unsigned>(src_[i++] - '0');
            value += static_cast<char>(v);
            break;
          }
          case 'x': {
            unsigned v = 0;
            while (i < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[i])))
              v = v * 16 + static_cast<unsigned>(std::stoi(std::string(1, src_[i++]), nullptr, 16));
            value += static_cast<char>(v);
            break;
          }
          case 'u':
          case 'U': {
            const size_t digits = e == 'u' ? 4 : 8;
            if (i + digits > src_.size()) return false;
            tarnel::append_utf8(
                value, static_cast<uint32_t>(std::stoul(std::string(src_.substr(i, digits)), nullptr, 16)));
            i += digits;
            break;
          }
          case 'a':
            value += '\a';
            break;
          case 'b':
            value += '\b';
            break;
          case 'f':
            value += '\f';
            break;
          case 'v':
            value += '\v';
            break;
          default:
            value += e;  // \\ \" \' \?
        }
      }
      pos_ = i + 1;
    }
    out.push_back({Tok::String, std::move(value), at});
    return true;
  }

  std::string_view src_;
  std::string file_;
  size_t pos_ = 0;
  int line_ = 1;
};

// What the sources give, gathered over every file.
struct Words {
  std::set<std::string> log_templates;
  std::set<std::string> message_templates;
  std::set<std::string> own_words;
  std::set<std::string> targets;
  // Constants that name a literal (`constexpr ... kName = "…";`), by name.
  std::map<std::string, std::string> constants;
  // Constants defined by a macro, resolved with -D once every file is read.
  std::map<std::string, std::string> macro_constants;
  // own(kName): resolved once every file is read.
  std::vector<std::pair<std::string, std::string>> own_constants;  // name, where
};

bool is_log_level(std::string_view word) {
  return word == "debug" || word == "info" || word == "warn" || word == "error";
}

// The adjacent literals from `at`, joined, and the index after them; none
// when `at` is no literal.
std::optional<std::string> literals_at(const std::vector<Token>& toks, size_t& at) {
  if (at >= toks.size() || toks[at].kind != Tok::String) return std::nullopt;
  std::string joined;
  while (at < toks.size() && toks[at].kind == Tok::String) joined += toks[at++].text;
  return joined;
}

bool ends_argument(const std::vector<Token>& toks, size_t at) {
  return at < toks.size() && toks[at].kind == Tok::Punct && (toks[at].text == "," || toks[at].text == ")");
}

// A panic's text as a template: a literal's braces stand for themselves.
std::string escape_braces(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '{' || c == '}') out += c;
  }
  return out;
}

void collect(const std::vector<Token>& toks, const Lexer& lexer, Words& words,
             std::vector<Failure>& failures) {
  const auto is = [&](size_t i, std::string_view text) {
    return i < toks.size() && toks[i].kind != Tok::String && toks[i].text == text;
  };
  for (size_t i = 0; i < toks.size(); ++i) {
    const Token& t = toks[i];
    if (t.kind != Tok::Ident) continue;

    // A record: `->warn("…", …)`, the only way a logger's records are
    // reached (common/log.h). A call without arguments (a Result's error()
    // through a pointer) is no record.
    if (is_log_level(t.text) && i > 0 && is(i - 1, "->") && is(i + 1, "(")) {
      if (is(i + 2, ")")) continue;
      size_t at = i + 2;
      auto format = literals_at(toks, at);
      if (!format || !ends_argument(toks, at)) {
        failures.push_back({lexer.where(t.line), "the format of a log record is not a literal"});
        continue;
      }
      if (format->find_first_of("\r\n") != std::string::npos) {
        failures.push_back({lexer.where(t.line), "the format of a log record breaks its line"});
        continue;
      }
      words.log_templates.insert(*format);
      continue;
    }

    // A panic: `Panic("…")` or `Panic(log::panic_text("…", …))`. Its
    // declarations (`explicit Panic(`, `Panic::Panic(`) are no panics.
    if (t.text == "Panic" && is(i + 1, "(") && !(i > 0 && (is(i - 1, "explicit") || is(i - 1, "::")))) {
      size_t at = i + 2;
      if (auto text = literals_at(toks, at)) {
        if (ends_argument(toks, at)) {
          words.message_templates.insert(escape_braces(*text));
          continue;
        }
      } else if (is(i + 2, "log") && is(i + 3, "::") && is(i + 4, "panic_text")) {
        continue;  // collected below, as panic_text
      } else if (is(i + 2, "panic_text")) {
        continue;
      }
      failures.push_back({lexer.where(t.line), "the text of a panic is not a literal (use log::panic_text)"});
      continue;
    }
    if (t.text == "panic_text" && is(i + 1, "(")) {
      // Its declaration takes a format, not a literal.
      if (i > 0 && toks[i - 1].kind == Tok::Ident) continue;
      size_t at = i + 2;
      auto format = literals_at(toks, at);
      if (!format || !ends_argument(toks, at)) {
        failures.push_back({lexer.where(t.line), "the format of a panic is not a literal"});
        continue;
      }
      words.message_templates.insert(*format);
      continue;
    }

    // An own word: `log::own("…")` or `log::own(kName)`; `Own own(` is its
    // declaration.
    if (t.text == "own" && is(i + 1, "(") && !(i > 0 && toks[i - 1].kind == Tok::Ident)) {
      size_t at = i + 2;
      if (auto text = literals_at(toks, at); text && ends_argument(toks, at)) {
        words.own_words.insert(*text);
      } else if (at < toks.size() && toks[at].kind == Tok::Ident && is(at + 1, ")")) {
        words.own_constants.push_back({toks[at].text, lexer.where(t.line)});
      } else {
        failures.push_back({lexer.where(t.line), "a word passed as log::own is not a literal or a constant"});
      }
      continue;
    }

    // A target: `log::get("…")`.
    if (t.text == "get" && i > 1 && is(i - 1, "::") && is(i - 2, "log") && is(i + 1, "(")) {
      size_t at = i + 2;
      if (auto text = literals_at(toks, at); text && ends_argument(toks, at)) {
        words.targets.insert(*text);
      } else {
        failures.push_back({lexer.where(t.line), "a log target is not a literal"});
      }
      continue;
    }

    // A constant naming a literal: `kName = "…";` or `kName[] = "…";`
    // after `constexpr` on the same declaration.
    if (t.text.size() > 1 && t.text[0] == 'k' && std::isupper(static_cast<unsigned char>(t.text[1]))) {
      size_t at = i + 1;
      if (is(at, "[") && is(at + 1, "]")) at += 2;
      if (!is(at, "=")) continue;
      bool declared_constexpr = false;
      for (size_t back = i; back-- > 0;) {
        if (is(back, ";") || is(back, "{") || is(back, "}")) break;
        if (is(back, "constexpr")) declared_constexpr = true;
      }
      if (!declared_constexpr) continue;
      ++at;
      if (auto text = literals_at(toks, at); text && is(at, ";")) {
        words.constants[t.text] = *text;
      } else if (at < toks.size() && toks[at].kind == Tok::Ident && is(at + 1, ";")) {
        words.macro_constants[t.text] = toks[at].text;
      }
    }
  }
}

// `text` as a C++ literal, every byte outside printable ASCII as an octal
// escape (three digits, so no following character can extend it).
std::string cxx_literal(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7F && c != '?') {
      out += ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

void write_table(std::ostream& out, std::string_view name, const std::set<std::string>& items) {
  if (items.empty()) {
    out << "constexpr std::span<const std::string_view> " << name << "{};\n";
    return;
  }
  out << "constexpr std::string_view " << name << "[] = {\n";
  for (const std::string& item : items) out << "    " << cxx_literal(item) << ",\n";
  out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> defines;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-D" && i + 1 < argc) {
      const std::string def = argv[++i];
      const size_t eq = def.find('=');
      if (eq == std::string::npos) {
        std::cerr << "collect-log-templates: -D takes NAME=VALUE\n";
        return 2;
      }
      defines[def.substr(0, eq)] = def.substr(eq + 1);
    } else {
      args.push_back(arg);
    }
  }
  if (args.size() < 2) {
    std::cerr << "usage: collect-log-templates [-D NAME=VALUE]... OUTPUT SOURCE_FOLDER...\n";
    return 2;
  }

  // Each file, and its path as a panic's location names it: from the
  // source folder's own name on ("src/app/logging.cpp").
  std::vector<std::pair<fs::path, std::string>> files;
  for (size_t i = 1; i < args.size(); ++i) {
    std::error_code ec;
    const fs::path folder = fs::path(args[i]).lexically_normal();
    const fs::path named = folder.has_filename() ? folder.filename() : folder.parent_path().filename();
    for (fs::recursive_directory_iterator it(args[i], ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      if (it->is_regular_file() && (p.extension() == ".cpp" || p.extension() == ".h"))
        files.emplace_back(p, (named / p.lexically_relative(folder)).generic_string());
    }
    if (ec) {
      std::cerr << "collect-log-templates: " << args[i] << ": " << ec.message() << "\n";
      return 2;
    }
  }
  std::sort(files.begin(), files.end());

  Words words;
  // The default target, which the desktop program's set-up names.
  words.targets.insert("tarnel_lib");
  std::vector<Failure> failures;
  std::vector<std::pair<std::string, size_t>> source_lines;
  for (const auto& [file, location] : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string src = buffer.str();
    source_lines.emplace_back(
        location, std::count(src.begin(), src.end(), '\n') + (!src.empty() && src.back() != '\n' ? 1 : 0));
    Lexer lexer(src, file.string());
    const auto toks = lexer.run(failures);
    collect(toks, lexer, words, failures);
  }
  for (const auto& [name, macro] : words.macro_constants) {
    if (auto it = defines.find(macro); it != defines.end()) words.constants[name] = it->second;
  }
  for (const auto& [name, where] : words.own_constants) {
    auto it = words.constants.find(name);
    if (it == words.constants.end()) {
      failures.push_back({where, "the constant " + name + " passed as log::own names no literal"});
      continue;
    }
    words.own_words.insert(it->second);
  }
  if (!failures.empty()) {
    for (const Failure& f : failures) std::cerr << f.where << ": " << f.what << "\n";
    return 1;
  }

  std::ostringstream out;
  out << "// Made by tools/collect_log_templates.cpp from the program's sources.\n"
      << "#include \"app/report/report_templates.h\"\n\n"
      << "namespace tarnel::app {\nnamespace {\n\n";
  write_table(out, "kLogTemplates", words.log_templates);
  write_table(out, "kMessageTemplates", words.message_templates);
  write_table(out, "kOwnWords", words.own_words);
  write_table(out, "kTargets", words.targets);
  out << "constexpr SourceFile kSourceFiles[] = {\n";
  for (const auto& [location, lines] : source_lines)
    out << "    {" << cxx_literal(location) << ", " << lines << "},\n";
  out << "};\n";
  out << "\n}  // namespace\n\n"
      << "const ProgramWords& program_words() {\n"
      << "  static const ProgramWords words{kLogTemplates, kMessageTemplates, kOwnWords, kTargets, "
         "kSourceFiles};\n"
      << "  return words;\n}\n\n}  // namespace tarnel::app\n";

  // Written only when it changes, so an edit elsewhere rebuilds nothing.
  const std::string text = out.str();
  {
    std::ifstream old(args[0], std::ios::binary);
    std::stringstream was;
    was << old.rdbuf();
    if (old && was.str() == text) return 0;
  }
  const fs::path tmp = args[0] + ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) {
      std::cerr << "collect-log-templates: cannot write " << tmp << "\n";
      return 2;
    }
  }
  std::error_code ec;
  fs::rename(tmp, args[0], ec);
  if (ec) {
    std::cerr << "collect-log-templates: cannot write " << args[0] << ": " << ec.message() << "\n";
    return 2;
  }
  return 0;
}
