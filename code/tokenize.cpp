// vek-tokenize: the top-level expressions of each file named (standard input
// when none is, or for "-"), one a line, as vek prints those of sample.vek;
// with their places in the source, or as JSON Lines, on request.
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "global/util.hpp"
#include "tokenizer/detail/sink.hpp"
#include "vek.hpp"

namespace {

// Turns the command line into a list of names and one output format, then tokenizes each source in
// turn and prints its expressions. All the sources share one output object. Plain text goes
// straight from the expression list into the sink's blocks, while positions and JSON are built up
// in a string first. Since the format is settled before any source is read, a run fills only one
// of the two. Pending output is flushed before an error message and again before the process
// finishes its output.
constexpr char kUsage[] =
    "Usage: vek-tokenize [OPTION]... [FILE]...\n"
    "Print the top-level expressions of each FILE (standard input when there is\n"
    "none, or for -), one a line, as vek prints those of sample.vek: newlines and\n"
    "tabs become spaces, string literals are shown as arrays of character\n"
    "literals, a zero byte ends the text and an unbalanced tail is dropped.\n"
    "\n"
    "      --positions      start each line with FILE:LINE:COLUMN: of the\n"
    "                       expression's first byte, then a tab\n"
    "      --format=FORMAT  text (the default) or json: one object a line with\n"
    "                       file, index, begin, end, line, column, end_line,\n"
    "                       end_column and text (base64 where the bytes are not\n"
    "                       UTF-8)\n"
    "      --help           print this help and exit\n"
    "      --version        print the version and exit\n"
    "      --               end of the options\n"
    "\n"
    "A file that cannot be read is reported and the others are still read; the\n"
    "status is then 1. A wrong option gives status 2.\n";

// Positions is not a value of --format: it is what Text becomes when --positions is given.
enum class Format { Text, Positions, Json };

// Output gathered in large pieces; a write error is found at the end. Full
// blocks of lines are written by a second thread while the next one fills.
class Out {
 public:
  Out() : sink_(stdout, kPiece, true) {}
  // The body runs before sink_ is destroyed, so the sink can still take the last bytes. After an
  // explicit flush both lengths are zero.
  ~Out() { flush(); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  // Text built up by the caller, written once it is large.
  std::string& buf() { return buf_; }
  void maybeFlush() {
    if (buf_.size() >= kPiece) flush();
  }

  // The expressions of `list` as lines, copied straight into the blocks.
  void lines(const vek::Expressions& list) {
    // The cursor keeps the place in the list while one block is handed on and the next begun.
    vek::Expressions::Cursor c;
    for (;;) {
      if (kPiece - used_ < kLeast) {
        sink_.hand(used_);
        used_ = 0;
      }
      // block() is asked for again on each pass, because a block that was handed on belongs to the
      // writing thread.
      std::size_t n = list.copyLines(c, sink_.block() + used_, kPiece - used_);
      // Zero is taken as the end of the list, so the call must not be made without room; the check
      // above leaves at least 256 bytes.
      if (n == 0) return;
      used_ += n;
    }
  }

  // Everything so far to the stream, in order.
  void flush() {
    sink_.writeDirect(sink_.block(), static_cast<std::int64_t>(used_));
    used_ = 0;
    sink_.writeDirect(buf_.data(), static_cast<std::int64_t>(buf_.size()));
    buf_.clear();
  }

 private:
  // Both the size given to the sink and the measure of the room left in lines(), so the two must
  // stay the same.
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  static constexpr std::size_t kLeast = 256;  // the room below which a block is handed on
  vek::detail::BlockSink sink_;
  std::size_t used_ = 0;
  std::string buf_;
};

// The length of the valid UTF-8 sequence at s[i, n), or 0 (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF).
std::size_t utf8Length(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  // Continuation bytes (0x80 to 0xbf) cannot start a sequence, and 0xc0 and 0xc1 could only start
  // overlong ones, so these give 0.
  std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
  if (len == 0 || c > 0xf4 || i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
  }
  unsigned char d = byte(i + 1);
  // Some lead bytes narrow the range of the second byte. For example, ED A0 80 would decode to the
  // surrogate U+D800; its second byte 0xa0 is above 0x9f, so it is refused.
  if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d > 0x9f) || (c == 0xf0 && d < 0x90) ||
      (c == 0xf4 && d > 0x8f)) {
    return 0;
  }
  return len;
}

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = utf8Length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// A JSON string of s; bytes that are not UTF-8 become U+FFFD.
void appendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = utf8Length(s, i);
    if (len == 0) {
      // Only one byte is skipped, so a cut sequence such as E2 82 gives two replacement
      // characters.
      out += "\xef\xbf\xbd";
      ++i;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  out += '"';
}

void appendBase64(std::string& out, std::string_view s) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out += '"';
  for (std::size_t i = 0; i < s.size(); i += 3) {
    // Three bytes make 24 bits, cut into four digits, and missing bytes count as zero. "Hi" gives
    // 0x486900, so digits 18, 6 and 36, then padding: SGk=.
    std::uint32_t v = static_cast<unsigned char>(s[i]) << 16;
    if (i + 1 < s.size()) v |= static_cast<unsigned char>(s[i + 1]) << 8;
    if (i + 2 < s.size()) v |= static_cast<unsigned char>(s[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < s.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < s.size() ? kDigits[v & 63] : '=';
  }
  out += '"';
}

// The leading comma means another member must come before this one. The key is written unescaped.
void appendNumber(std::string& out, const char* key, std::size_t value) {
  out += ",\"";
  out += key;
  out += "\":";
  out += std::to_string(value);
}

void print(const vek::Expressions& list, const std::string& name, Format format, Out& out) {
  std::string& o = out.buf();
  if (format == Format::Text) {
    out.lines(list);
    return;
  }
  std::string jsonName;
  appendJsonString(jsonName, name);
  // Counts from 0 again for each source.
  std::size_t index = 0;
  for (const vek::Expression& e : list) {
    if (format == Format::Positions) {
      o += name;
      o += ':';
      o += std::to_string(e.span.line);
      o += ':';
      o += std::to_string(e.span.column);
      o += ":\t";
      o.append(e.text);
    } else {
      o += "{\"file\":";
      o += jsonName;
      appendNumber(o, "index", index);
      appendNumber(o, "begin", e.span.begin);
      appendNumber(o, "end", e.span.end);
      appendNumber(o, "line", e.span.line);
      appendNumber(o, "column", e.span.column);
      appendNumber(o, "end_line", e.span.end_line);
      appendNumber(o, "end_column", e.span.end_column);
      bool utf8 = validUtf8(e.text);
      // The key tells the reader which encoding follows, so the bytes can be recovered exactly
      // either way.
      o += utf8 ? ",\"text\":" : ",\"base64\":";
      if (utf8) {
        appendJsonString(o, e.text);
      } else {
        appendBase64(o, e.text);
      }
      o += '}';
    }
    o += '\n';
    ++index;
    // Checked after each whole line, so the buffer passes the limit by less than one line.
    out.maybeFlush();
  }
}

// Called only while the arguments are parsed, before any source is read or any expression printed.
[[noreturn]] void usageError(const std::string& what) {
  std::fprintf(stderr, "vek-tokenize: %s\nTry 'vek-tokenize --help' for more information.\n",
               what.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  vek::BeginProcess();
  Format format = Format::Text;
  bool positions = false;
  std::vector<std::string> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--help") {
      std::fputs(kUsage, stdout);
      vek::FinishOutput();
      return 0;
    } else if (options && a == "--version") {
      std::printf("vek-tokenize %s\n", VEK_VERSION);
      vek::FinishOutput();
      return 0;
    } else if (options && a == "--positions") {
      positions = true;
    } else if (options && a.rfind("--format=", 0) == 0) {
      std::string_view f = a.substr(9);
      if (f == "json") {
        format = Format::Json;
      } else if (f == "text") {
        format = Format::Text;
      } else {
        usageError("unknown format '" + std::string(f) + "' (text or json)");
      }
    } else if (options && a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short to come here and is kept as a name, meaning standard input.
      usageError("unknown option '" + std::string(a) + "'");
    } else {
      files.emplace_back(a);
    }
  }
  // Decided after the loop, so the order of the options does not matter. JSON wins over
  // --positions, as its objects already hold the places.
  if (positions && format == Format::Text) format = Format::Positions;
  if (files.empty()) files.emplace_back("-");

  int status = 0;
  Out out;
  for (const std::string& name : files) {
    // "-" means standard input even after "--"; a file of that name can be given as "./-".
    vek::Result<vek::Expressions> r =
        name == "-" ? vek::tokenizeDescriptor(0, "-") : vek::tokenizeFile(name.c_str());
    if (!r) {
      out.flush();
      std::fflush(stdout);  // what came before stays before the message
      std::fprintf(stderr, "vek-tokenize: %.*s\n", static_cast<int>(r.error().message().size()),
                   r.error().message().data());
      status = 1;
      continue;
    }
    // The lines are copied out before r, which owns the list, goes at the end of this pass.
    print(r.value(), name, format, out);
  }
  // Must come before FinishOutput, so that the last lines have reached the stream by then.
  out.flush();
  vek::FinishOutput();
  return status;
}
