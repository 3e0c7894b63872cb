// vek-tokenize: the top-level expressions of each file named (standard input
// when none is, or for "-"), one a line, as vek prints those of sample.vek;
// with their places in the source, or as JSON Lines, on request.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vek/version.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include <vek/global/util.hpp>
#include <vek/vek.hpp>

#include "../common/command_line.hpp"
#include "../common/streams.hpp"
#include "writers.hpp"

namespace {

using vektokenize::Cached;
using vektokenize::Counter;
using vektokenize::pieceLength;
using vektokenize::put;
using vektokenize::putBase64Text;
using vektokenize::putDecimal;
using vektokenize::putJsonString;
using vektokenize::putJsonTextIfUtf8;
using vektokenize::putText;
using vektokenize::TextForm;
using vektokenize::textRoom;
using vektokenize::validUtf8;

constexpr char kUsage[] =
    "Usage: vek-tokenize [OPTION]... [FILE]...\n"
    "Print the top-level expressions of each FILE (standard input when there is\n"
    "none, or for -), one a line, as vek prints those of sample.vek: newlines and\n"
    "tabs become spaces, string literals are shown as arrays of character\n"
    "literals, a zero byte ends the text and an unbalanced tail is dropped.\n"
    "\n"
    "      --positions      start each line with FILE:LINE:COLUMN: of the\n"
    "                       expression's first byte, then a tab; with json,\n"
    "                       whose objects have them already, it changes nothing\n"
    "      --format=FORMAT  text (the default) or json: one object a line with\n"
    "                       file, index, begin, end, line, column, end_line,\n"
    "                       end_column and text (base64 where the bytes are not\n"
    "                       UTF-8); --format FORMAT is the same\n"
    "      --help           print this help and exit\n"
    "      --version        print the version and exit\n"
    "      --               end of the options\n"
    "\n"
    "A file that cannot be read is reported and the others are still read; the\n"
    "status is then 1. An output that cannot be written ends the run with its\n"
    "reason and status 1. A wrong option gives status 2.\n";

enum class Format { Text, Positions, Json };

// Output gathered in large pieces, each written whole to the output once it
// is full; a write that failed is seen at the next look at failed().
class Out {
 public:
  explicit Out(vektool::Output& output) : output_(output), block_(new char[kPiece]) {}
  ~Out() { flush(); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  // Room for n bytes, n <= kPiece (a line's text comes in pieces); hand the
  // end of what was written to commit().
  char* reserve(std::size_t n) {
    if (kPiece - used_ < n) flush();
    return block_.get() + used_;
  }
  void commit(char* end) { used_ = static_cast<std::size_t>(end - block_.get()); }

  // The lines waiting in `stream`, copied straight into the blocks.
  void lines(vek::LineStream& stream) {
    for (;;) {
      char* o = reserve(kLeast);
      std::size_t n = stream.copyLines(o, kPiece - used_);
      if (n == 0) return;
      commit(o + n);
    }
  }

  // Everything so far to the output, in order.
  void flush() {
    std::fwrite(block_.get(), 1, used_, output_.stream());
    std::fflush(output_.stream());
    used_ = 0;
  }

  // Whether a write has failed: nothing more will be written.
  bool failed() const { return output_.error() != 0; }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  static constexpr std::size_t kLeast = 256;  // the room below which a block is handed on
  vektool::Output& output_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
};

// ,"key": before a number, key.size() + 4 bytes.
char* putKey(char* o, std::string_view key) { return put(put(put(o, ",\""), key), "\":"); }

// The most an expression's line takes beside its text and the file name:
// seven numbers with their keys, and the rest.
constexpr std::size_t kLineRoom = 7 * 40 + 32;

// A long text is written a piece of this many bytes at a time, so that the
// room a line needs stays small however long its expression.
constexpr std::size_t kTextPiece = std::size_t{1} << 16;

// The most bytes read at once.
constexpr std::size_t kRead = std::size_t{1} << 18;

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
    for (vek::Expression e; stream.next(e); index_.next()) line(e);
  }

 private:
  void line(const vek::Expression& e) {
    // Room for all but a long text, which comes in pieces.
    const bool whole = e.text.size() <= kTextPiece;
    char* o = out_.reserve(head_.size() + kLineRoom + (whole ? textRoom(e.text.size()) : 0));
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
      // line, and one of a byte ends in its first column: those numbers are
      // written once.
      o = index_.put(putKey(o, "index"));
      o = (e.span.begin == end_.value() ? end_ : begin_).put(putKey(o, "begin"), e.span.begin);
      o = end_.put(putKey(o, "end"), e.span.end);
      o = (e.span.line == endLine_.value() ? endLine_ : line_).put(putKey(o, "line"), e.span.line);
      o = column_.put(putKey(o, "column"), e.span.column);
      o = endLine_.put(putKey(o, "end_line"), e.span.end_line);
      o = column_.put(putKey(o, "end_column"), e.span.end_column);
      if (whole) {
        // Checked as it is written, in one pass; in base64 over it when it
        // is not UTF-8.
        char* t = putJsonTextIfUtf8(put(o, ",\"text\":\""), e.text);
        o = put(t != nullptr ? t : putBase64Text(put(o, ",\"base64\":\""), e.text), "\"}");
      } else {
        // A long text goes in pieces, so its form is settled first.
        bool utf8 = validUtf8(e.text);
        out_.commit(put(o, utf8 ? ",\"text\":\"" : ",\"base64\":\""));
        text(e.text, utf8 ? TextForm::Json : TextForm::Base64);
        o = put(out_.reserve(3), "\"}");
      }
    }
    *o++ = '\n';
    out_.commit(o);
  }

  // Writes `s` in the given form a piece at a time.
  void text(std::string_view s, TextForm form) {
    while (!s.empty()) {
      std::size_t n = pieceLength(s, kTextPiece, form);
      out_.commit(putText(out_.reserve(textRoom(n)), s.substr(0, n), form));
      s.remove_prefix(n);
    }
  }

  Format format_;
  Out& out_;
  std::string head_;  // what every line starts with
  Counter index_;
  Cached begin_, end_, line_, endLine_;
  Cached column_;  // and the end's, the same for an expression of one byte
};

// Whether a read of `fd` would not wait: a piece, the end or an error has
// come.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// The expressions of what `fd` gives, printed as they are found, a piece at
// a time: the source is never held whole. From a pipe, a FIFO or a
// terminal, whose next piece may be long in coming, the lines printed so
// far are written out before a read that would wait for it; from a file on
// disk, and while pieces come faster than they are printed, lines go in
// large blocks. Returns an errno value for a source that cannot be read
// (what was read before the error has been printed). Reading stops when the
// output has failed. `piece` holds kRead bytes.
int printFile(int fd, char* piece, Printer& printer, Out& out) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  const bool onDisk = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
  vek::LineStream stream = printer.wantsSpans() ? vek::LineStream::withSpans() : vek::LineStream();
  while (!stream.ended() && !out.failed()) {
    const ssize_t r = read(fd, piece, kRead);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) {
      stream.finish();
    } else if (!stream.feed(std::string_view(piece, static_cast<std::size_t>(r)))) {
      return ENOMEM;
    }
    printer.print(stream);
    if (!onDisk && !readable(fd)) out.flush();
  }
  return 0;
}

constexpr std::string_view kValued[] = {"--format"};
const vektool::Tool kTool{"vek-tokenize", kUsage, VEK_VERSION, kValued};

}  // namespace

int main(int argc, char** argv) {
  vektool::holdClosedInput();
  vektool::beginProcess();
  vektool::Output output(false);
  Format format = Format::Text;
  bool positions = false;
  std::vector<std::string> files;
  auto option = [&](std::string_view a) {
    if (a == "--positions") {
      positions = true;
    } else if (a.starts_with("--format=")) {
      std::string_view f = a.substr(9);
      if (f != "json" && f != "text") {
        vektool::usageError(kTool, "unknown format '" + std::string(f) + "' (text or json)");
      }
      format = f == "json" ? Format::Json : Format::Text;
    } else {
      return false;
    }
    return true;
  };
  vektool::readArguments(argc, argv, kTool, output, vektool::dashed, option,
                         [&](std::string_view a) { files.emplace_back(a); });
  if (positions && format == Format::Text) format = Format::Positions;
  if (files.empty()) files.emplace_back("-");

  int status = 0;
  {
    Out out(output);
    auto report = [&](std::string_view message) {
      out.flush();  // what came before stays before the message
      std::fprintf(stderr, "vek-tokenize: %.*s\n", static_cast<int>(message.size()),
                   message.data());
      status = 1;
    };
    // On a cache line: the system copies into such a block faster.
    alignas(64) static char piece[kRead];
    for (const std::string& name : files) {
      if (out.failed()) break;
      int fd = name == "-" ? 0 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
      Printer printer(name, format, out);
      int error = fd < 0 ? errno : printFile(fd, piece, printer, out);
      if (fd > 0) close(fd);
      if (error != 0)
        report(name + ": " + std::error_code(error, std::system_category()).message());
    }
  }  // all written, the writing thread gone
  if (!output.finish("vek-tokenize")) status = 1;
  return status;
}
