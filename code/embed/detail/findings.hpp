// What the front end finds in the tokens of a text, in one set of rules for
// every caller (the library's diagnostics given whole or as a source comes,
// and a document): a rejected literal candidate, a ")" with no partner, a
// parenthesis a literal makes count, a run of characters outside every
// expression, the expression left open at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "embed/vek.hpp"
#include "lex.hpp"

namespace vek::detail {

// A candidate's value from its bytes `text`, standing at source offset `at`:
// classifyToken's rule, with the error's offset placed in the source.
Classification classifyText(std::string_view text, TokenKind kind, std::size_t at);

// What the recognisers said of candidates, kept by a caller across the
// tokens of a text, so that most candidates are judged without making their
// values: a number, a definition or an array without spaces is checked in
// place; a character literal, and each byte of a closed string literal (as
// the literal of that byte alone), is classified once and remembered.
class Verdicts {
 public:
  // The bytes of string literals a judge sees before it judges the bytes
  // from a space to a tilde, to pass over blocks of them.
  static constexpr std::size_t kJudgeAllAfter = std::size_t{1} << 16;

  // Whether classifyText gives the candidate `text` of kind `kind` a value;
  // false where that takes classifyText itself. Throws std::bad_alloc.
  bool accepted(std::string_view text, TokenKind kind);
  // After accepted() said no to a literal that the recognisers, checking it
  // in place, rejected: their error, the one classifyText gives for it, with
  // its offset placed from source offset `at`. Otherwise nothing.
  std::optional<Error> rejected(std::size_t at) const;
  // After accepted() said no to a string literal that holds a comma or a
  // colon: the message classifyText gives it (that of the comma's pieces,
  // the first to fail, or else that of the array's definition test); null
  // otherwise.
  const std::string* stringRejected() const { return stringRejected_; }

 private:
  bool checked(std::string_view text, TokenKind kind);
  // Whether the string literal of byte c alone has a value, asked once.
  bool byteAccepted(char c) {
    const signed char v = stringByte_[static_cast<unsigned char>(c)];
    return v != 0 ? v > 0 : judgeByte(c);
  }
  // byteAccepted() for a byte not yet asked.
  bool judgeByte(char c);
  // Whether the bytes from a space to a tilde are judged, so that a block
  // of them needs a look byte by byte only where one is in lookAt_ (a
  // comma, a colon, or one rejected alone). Judged once the strings seen
  // hold kJudgeAllAfter bytes (so that a text of few pays nothing for it);
  // false before, or when too many are rejected for the blocks to pay.
  bool printableJudged();
  // Whether the 16 bytes from p each need no look byte by byte.
  bool plainBlock(const char* p) const;
  std::optional<Error> rejected_;
  const std::string* stringRejected_ = nullptr;
  std::optional<std::string> commaMessage_;
  std::string colonMessage_;
  // 0 not yet asked, 1 accepted, -1 rejected.
  signed char character_[256] = {};
  signed char stringByte_[256] = {};
  signed char printable_ = 0;    // 0 not yet judged, 1 judged, -1 no blocks
  std::size_t stringBytes_ = 0;  // in the string literals seen so far
  char lookAt_[6] = {};
  std::string copy_;
};

// The messages that never change.
extern const char kNoPartner[];
extern const char kCounted[];
extern const char kOutside[];
extern const char kLeftOpen[];

// A diagnostic placed by source bytes: those of the token it belongs to
// start at `owner` (a run's hint belongs to the run's first token). Its
// message is a fixed one, or the recognisers' own in `error`.
struct Finding {
  Severity severity;
  std::size_t owner, begin, end;
  const char* fixed;
  std::string error;
  std::string_view message() const { return fixed != nullptr ? std::string_view(fixed) : error; }
};

// Whether a token stands outside every expression, each of its bytes an
// expression of its own: any token but a parenthesis, at depth 0.
inline bool outside(TokenKind kind, std::int64_t depth) {
  return depth == 0 && kind != TokenKind::Open && kind != TokenKind::Close;
}

// Whether a run of tokens outside every expression goes on up to token t:
// the token before it stood outside every expression, and no newline
// stands between them. A token outside every expression goes on that run.
inline bool runGoesOn(bool afterOutside, const Lexeme& t) {
  return afterOutside && !t.newlineBefore;
}

// The findings of tokens given in order. Each token has its own; the tokens
// outside every expression have one hint for each run of them on a line
// (and no recogniser's error), which comes before the findings of the run's
// tokens, once the run is closed; the expression left open at the end comes
// last. Throws std::bad_alloc.
class FindingsBuilder {
 public:
  // Token t, of bytes `text`; appends to `out` what is whole.
  void token(const Lexeme& t, std::string_view text, std::vector<Finding>& out);
  // Whether token() would do nothing for t: a parenthesis or a name inside
  // an expression, no run open. (The most common tokens, told apart
  // inline: a name holds no parenthesis, and neither can be a candidate.)
  bool nothingFor(const Lexeme& t) const {
    return !run_ && t.depth != 0 && t.kind <= TokenKind::Name;
  }
  // Whether a run is open: the last token stood outside every expression
  // (so that a token after it on the same line goes on its run).
  bool runOpen() const { return run_; }
  // Where the open run starts, and the last parenthesis so far that took
  // the depth away from 0.
  std::size_t runBegin() const { return runBegin_; }
  const std::optional<std::size_t>& opener() const { return opener_; }
  // No run goes on past here: the open run's findings go out.
  void close(std::vector<Finding>& out);
  // The end of the text, at depth `depth`: the run closed, and the
  // expression left open reported.
  void finish(std::int64_t depth, std::vector<Finding>& out);

 private:
  Verdicts verdicts_;
  bool run_ = false;
  std::size_t runBegin_ = 0, runEnd_ = 0;
  std::vector<Finding> held_;  // the findings of the open run's tokens
  std::optional<std::size_t> opener_;
};

// The findings of one token alone, of kind `kind` with the depth `depth`
// before it, whose bytes `text` stand at source offset `at` and hold
// `parens` parentheses; a token outside every expression is left to its
// run's hint. Throws std::bad_alloc.
void tokenFindings(std::string_view text, TokenKind kind, std::int64_t depth, std::size_t at,
                   std::size_t parens, std::vector<Finding>& out, Verdicts& verdicts);

}  // namespace vek::detail
