// vek-tokenize: the top-level expressions of each file named (standard input
// when none is, or for "-"), one a line, as vek prints those of sample.vek;
// with their places in the source, or as JSON Lines, on request.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "embed/vek.hpp"
#include "global/detail/aligned.hpp"
#include "global/util.hpp"
#include "tokenizer/detail/sink.hpp"
#include "vek/version.h"

namespace {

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

enum class Format { Text, Positions, Json };

// Output gathered in large pieces; a write error is found at the end. Full
// blocks of lines are written by a second thread while the next one fills.
class Out {
 public:
  Out() : sink_(stdout, kPiece, true) {}
  ~Out() { flush(); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  // Room for n bytes, n <= kPiece (a line's text comes in pieces); hand the
  // end of what was written to commit().
  char* reserve(std::size_t n) {
    if (kPiece - used_ < n) {
      sink_.hand(static_cast<std::int64_t>(used_));
      used_ = 0;
    }
    return sink_.block() + used_;
  }
  void commit(char* end) { used_ = static_cast<std::size_t>(end - sink_.block()); }

  // The lines waiting in `stream`, copied straight into the blocks.
  void lines(vek::LineStream& stream) {
    for (;;) {
      char* o = reserve(kLeast);
      std::size_t n = stream.copyLines(o, kPiece - used_);
      if (n == 0) return;
      commit(o + n);
    }
  }

  // Everything so far to the stream, in order.
  void flush() {
    sink_.writeDirect(sink_.block(), static_cast<std::int64_t>(used_));
    used_ = 0;
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  static constexpr std::size_t kLeast = 256;  // the room below which a block is handed on
  vek::detail::BlockSink sink_;
  std::size_t used_ = 0;
};

// The length of the valid UTF-8 sequence at s[i, n), or 0 (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF).
std::size_t utf8Length(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
  if (len == 0 || c > 0xf4 || i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
  }
  unsigned char d = byte(i + 1);
  if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d > 0x9f) || (c == 0xf0 && d < 0x90) ||
      (c == 0xf4 && d > 0x8f)) {
    return 0;
  }
  return len;
}

// Bytes that stand for themselves in a JSON string: printable ASCII but for
// the quote and the backslash.
constexpr struct PlainTable {
  bool plain[256];
} kJsonPlain = [] {
  PlainTable t{};
  for (int c = 0x20; c < 0x80; ++c) t.plain[c] = c != '"' && c != '\\';
  return t;
}();

// Whether any byte of the word is not plain: below 0x20, above 0x7f, a
// quote or a backslash (each test is exact for "any").
bool anyNotPlain(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  auto anyZero = [](std::uint64_t y) { return (y - kOnes) & ~y & kHigh; };
  return (((x - 0x20 * kOnes) & ~x) | x | anyZero(x ^ ('"' * kOnes)) |
          anyZero(x ^ ('\\' * kOnes))) &
         kHigh;
}

// The length of the run of such bytes at s[i, n): eight at a time, then one
// by one.
std::size_t plainRun(std::string_view s, std::size_t i) {
  std::size_t j = i;
  for (std::uint64_t x; j + 8 <= s.size(); j += 8) {
    std::memcpy(&x, s.data() + j, 8);
    if (anyNotPlain(x)) break;
  }
  while (j < s.size() && kJsonPlain.plain[static_cast<unsigned char>(s[j])]) ++j;
  return j - i;
}

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    i += plainRun(s, i);
    if (i == s.size()) break;
    std::size_t len = utf8Length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// The writers below put their bytes at `o` and return the end; each says
// the most it can write.

char* put(char* o, std::string_view s) {
  std::memcpy(o, s.data(), s.size());
  return o + s.size();
}

// Two decimal digits for each value below 100.
constexpr struct DigitPairs {
  char pair[200];
} kDigitPairs = [] {
  DigitPairs t{};
  for (std::size_t v = 0; v < 100; ++v) {
    t.pair[2 * v] = static_cast<char>('0' + v / 10);
    t.pair[2 * v + 1] = static_cast<char>('0' + v % 10);
  }
  return t;
}();

// The powers of ten that fit in 64 bits.
constexpr struct Powers {
  std::uint64_t of[20];
} kPowers = [] {
  Powers t{};
  std::uint64_t p = 1;
  for (std::uint64_t& v : t.of) {
    v = p;
    p *= 10;
  }
  return t;
}();

// How many decimal digits `value` has: about 1233/4096 of its bits, then a
// look at the power of ten on the line (0 counts as 1, as 1 does).
int digitsOf(std::uint64_t value) {
  value |= 1;
  auto guess = static_cast<int>((std::bit_width(value) * 1233) >> 12);
  return guess + static_cast<int>(value >= kPowers.of[guess]);
}

// At most 20 bytes: the digits written from the last, two at a time.
char* putDecimal(char* o, std::size_t value) {
  const int digits = digitsOf(value);
  char* p = o + digits;
  for (; value >= 100; value /= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs.pair + 2 * (value % 100), 2);
  }
  if (value >= 10) {
    std::memcpy(p - 2, kDigitPairs.pair + 2 * value, 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return o + digits;
}

// A number written once and copied while it is asked for again, as the
// spans of expressions side by side share their ends and lines.
class Cached {
 public:
  // At most 20 bytes, and may write 20 bytes at o whatever the number.
  char* put(char* o, std::size_t value) {
    if (value != value_ || length_ == 0) {
      length_ = putDecimal(digits_, value) - digits_;
      value_ = value;
    }
    std::memcpy(o, digits_, sizeof digits_);
    return o + length_;
  }
  std::size_t value() const { return length_ == 0 ? SIZE_MAX : value_; }

 private:
  std::size_t value_ = 0;
  std::ptrdiff_t length_ = 0;
  char digits_[20] = {};
};

// The inside of a JSON string of s, at most 6 * s.size() bytes; bytes that
// are not UTF-8 become U+FFFD.
char* putJsonText(char* o, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < s.size();) {
    std::size_t run = plainRun(s, i);
    o = put(o, s.substr(i, run));  // most bytes, in runs
    i += run;
    if (i == s.size()) break;
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = utf8Length(s, i);
    if (len == 0) {
      o = put(o, "\xef\xbf\xbd");
      ++i;
    } else if (c == '"' || c == '\\') {
      *o++ = '\\';
      *o++ = static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      o = put(o, "\\u00");
      *o++ = kHex[c >> 4];
      *o++ = kHex[c & 15];
      ++i;
    } else {
      o = put(o, s.substr(i, len));
      i += len;
    }
  }
  return o;
}

// A JSON string of s, at most 6 * s.size() + 2 bytes.
char* putJsonString(char* o, std::string_view s) {
  *o++ = '"';
  o = putJsonText(o, s);
  *o++ = '"';
  return o;
}

// The bytes of s in base64: at most 4 * s.size() / 3 + 4 bytes.
char* putBase64Text(char* o, std::string_view s) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < s.size(); i += 3) {
    std::uint32_t v = static_cast<unsigned char>(s[i]) << 16;
    if (i + 1 < s.size()) v |= static_cast<unsigned char>(s[i + 1]) << 8;
    if (i + 2 < s.size()) v |= static_cast<unsigned char>(s[i + 2]);
    *o++ = kDigits[(v >> 18) & 63];
    *o++ = kDigits[(v >> 12) & 63];
    *o++ = i + 1 < s.size() ? kDigits[(v >> 6) & 63] : '=';
    *o++ = i + 2 < s.size() ? kDigits[v & 63] : '=';
  }
  return o;
}

// ,"key":value, at most key.size() + 24 bytes.
// ,"key": and a number.
char* putKey(char* o, std::string_view key) { return put(put(put(o, ",\""), key), "\":"); }

// The most an expression's line takes beside its text and the file name:
// seven numbers with their keys, and the rest.
constexpr std::size_t kLineRoom = 7 * 40 + 32;

// A long text is written a piece of this many bytes at a time, so that the
// room a line needs stays small however long its expression.
constexpr std::size_t kTextPiece = std::size_t{1} << 16;

// The most bytes read at once.
constexpr std::size_t kRead = std::size_t{1} << 18;

// How a text is written: as it is, as the inside of a JSON string, or as
// base64 (the inside of a JSON string too).
enum class TextForm { Raw, Json, Base64 };

// Prints the lines of `format` for expressions as they come.
class Printer {
 public:
  Printer(const std::string& name, Format format, Out& out)
      : format_(format), out_(out), head_(6 * name.size() + 16, '\0') {
    char* h = format == Format::Json ? putJsonString(put(head_.data(), "{\"file\":"), name)
                                     : put(head_.data(), name);
    head_.resize(static_cast<std::size_t>(h - head_.data()));
  }

  bool wantsSpans() const { return format_ != Format::Text; }

  // The waiting expressions of `stream`, each on its line.
  void print(vek::LineStream& stream) {
    if (format_ == Format::Text) {
      out_.lines(stream);
      return;
    }
    for (vek::Expression e; stream.next(e); ++index_) line(e);
  }

 private:
  void line(const vek::Expression& e) {
    // Room for all but a long text, which comes in pieces.
    const bool whole = e.text.size() <= kTextPiece;
    char* o = out_.reserve(head_.size() + kLineRoom + (whole ? e.text.size() : 0));
    o = put(o, head_);
    if (format_ == Format::Positions) {
      *o++ = ':';
      o = putDecimal(o, e.span.line);
      *o++ = ':';
      o = putDecimal(o, e.span.column);
      o = put(o, ":\t");
      out_.commit(o);
      text(e.text, TextForm::Raw);
      o = out_.reserve(1);
    } else {
      // An expression mostly begins where the one before it ended, on its
      // line: those numbers are written once.
      o = putDecimal(putKey(o, "index"), index_);
      o = (e.span.begin == end_.value() ? end_ : begin_).put(putKey(o, "begin"), e.span.begin);
      o = end_.put(putKey(o, "end"), e.span.end);
      o = (e.span.line == endLine_.value() ? endLine_ : line_).put(putKey(o, "line"), e.span.line);
      o = putDecimal(putKey(o, "column"), e.span.column);
      o = endLine_.put(putKey(o, "end_line"), e.span.end_line);
      o = putDecimal(putKey(o, "end_column"), e.span.end_column);
      if (whole && plainRun(e.text, 0) == e.text.size()) {
        o = put(put(put(o, ",\"text\":\""), e.text), "\"}");  // most texts, in one piece
      } else {
        bool utf8 = validUtf8(e.text);
        out_.commit(put(o, utf8 ? ",\"text\":\"" : ",\"base64\":\""));
        text(e.text, utf8 ? TextForm::Json : TextForm::Base64);
        o = put(out_.reserve(3), "\"}");
      }
    }
    *o++ = '\n';
    out_.commit(o);
  }

  // Writes `s` in the given form a piece at a time. Pieces of JSON end where
  // a UTF-8 sequence does (the text is valid), those of base64 on a whole
  // group of three bytes.
  void text(std::string_view s, TextForm form) {
    while (!s.empty()) {
      std::size_t n = std::min(s.size(), kTextPiece);
      if (form == TextForm::Json) {
        while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xc0) == 0x80) --n;
      } else if (form == TextForm::Base64 && n < s.size()) {
        n -= n % 3;
      }
      std::string_view piece = s.substr(0, n);
      char* o = out_.reserve(6 * n + 6);
      switch (form) {
        case TextForm::Raw:
          o = put(o, piece);
          break;
        case TextForm::Json:
          o = putJsonText(o, piece);
          break;
        case TextForm::Base64:
          o = putBase64Text(o, piece);
          break;
      }
      out_.commit(o);
      s.remove_prefix(n);
    }
  }

  Format format_;
  Out& out_;
  std::string head_;  // what every line starts with
  std::size_t index_ = 0;
  Cached begin_, end_, line_, endLine_;
};

// The expressions of what `fd` gives, printed as they are found, a piece at
// a time: the source is never held whole. Returns an errno value for a
// source that cannot be read (what was read before the error has been
// printed). `piece` holds kRead bytes.
int printFile(int fd, char* piece, Printer& printer) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  vek::LineStream stream = printer.wantsSpans() ? vek::LineStream::withSpans() : vek::LineStream();
  while (!stream.ended()) {
    ssize_t r = read(fd, piece, kRead);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) {
      stream.finish();
    } else if (!stream.feed(std::string_view(piece, static_cast<std::size_t>(r)))) {
      return ENOMEM;
    }
    printer.print(stream);
  }
  return 0;
}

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
      usageError("unknown option '" + std::string(a) + "'");
    } else {
      files.emplace_back(a);
    }
  }
  if (positions && format == Format::Text) format = Format::Positions;
  if (files.empty()) files.emplace_back("-");

  int status = 0;
  Out out;
  auto report = [&](std::string_view message) {
    out.flush();
    std::fflush(stdout);  // what came before stays before the message
    std::fprintf(stderr, "vek-tokenize: %.*s\n", static_cast<int>(message.size()), message.data());
    status = 1;
  };
  vek::detail::AlignedBytes piece = vek::detail::makeAligned(kRead);
  for (const std::string& name : files) {
    int fd = name == "-" ? 0 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    Printer printer(name, format, out);
    int error = fd < 0 ? errno : printFile(fd, piece.get(), printer);
    if (fd > 0) close(fd);
    if (error != 0) report(name + ": " + std::error_code(error, std::system_category()).message());
  }
  out.flush();
  vek::FinishOutput();
  return status;
}
