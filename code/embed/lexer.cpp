// The tokens inside expressions, as an editor shows them, and a literal
// candidate's value. The rule is the one the README states; the string
// literals are found as the rewriting finds them (a double quote opens one
// wherever it stands), and every parenthesis counts toward the depth, inside
// literals too, as the splitting counts it. A candidate is classified on its
// text as the rewriting leaves it, by the recognisers' one implementation.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "detail/findings.hpp"
#include "detail/lex.hpp"
#include "global/detail/recognise.hpp"
#include "tokenizer/detail/bytes.hpp"
#include "tokenizer/detail/simd.hpp"
#include "tokenizer/detail/tokens.hpp"
#include "vek.hpp"

namespace vek {

Result<std::vector<Token>> tokensOf(std::string_view source) {
  source = source.substr(0, detail::liveLength(source));
  try {
    std::vector<Token> tokens;
    // About a token in five bytes of a program: room for most sources at once
    // (pages not touched cost nothing).
    tokens.reserve(source.size() / 5 + 16);
    detail::LineCounter lines;
    detail::Lexer lex;
    lex.run(source.data(), 0, source.size(), true, [&](const detail::Lexeme& x) {
      tokens.push_back({x.kind, lines.span(source.data(), 0, x.begin, x.end), x.depth});
    });
    return Result<std::vector<Token>>(std::move(tokens));
  } catch (const std::bad_alloc&) {
    return Result<std::vector<Token>>(Error::noMemory());
  }
}

Classification classifyToken(std::string_view source, const Token& token) {
  if (!token.candidate() || token.span.begin > token.span.end || token.span.end > source.size()) {
    return Classification(Error::argument("not a literal candidate of this source"));
  }
  return detail::classifyText(source.substr(token.span.begin, token.span.end - token.span.begin),
                              token.kind, token.span.begin);
}

Classification detail::classifyText(std::string_view text, TokenKind kind, std::size_t at) {
  try {
    if (kind == TokenKind::Literal) {
      // No whitespace and no double quote inside: the rewriting leaves it as
      // it is. (A character literal may hold a newline or a tab, which it
      // turns into a space.)
      Classification r = classify(text);
      if (r || r.error().kind() == ErrorKind::NoMemory) return r;
      const Error& e = r.error();
      return Classification(
          Error(e.kind(), std::string(e.message()), std::string(e.quoted()), at + e.offset()));
    }
    // The text as the rewriting leaves it: a string literal an array of
    // character literals, a newline or a tab a space.
    detail::Tokens rewritten = detail::tokenize(text);
    Classification r = classify(rewritten.list.text.view());
    if (r) return r;
    const Error& e = r.error();
    if (e.kind() == ErrorKind::NoMemory) return r;
    // The quoted piece's place in the source: the source byte its first
    // rewritten byte came from.
    auto from = static_cast<std::int64_t>(e.offset());
    std::size_t offset =
        at + static_cast<std::size_t>(from < rewritten.list.text.len
                                          ? rewritten.places.origin(from)
                                          : static_cast<std::int64_t>(text.size()));
    return Classification(
        Error(e.kind(), std::string(e.message()), std::string(e.quoted()), offset));
  } catch (const std::bad_alloc&) {
    return Classification(Error::noMemory());
  }
}

bool detail::Verdicts::checked(std::string_view text, TokenKind kind) {
  // (A zero byte in the copy ends it, as it ends the token for classify.)
  copy_.assign(text);
  detail::Context cx(copy_.data());
  // A literal is classified on its own bytes, as here: its failure is
  // classify's own. (An array's is left to the rewriting's path.)
  const bool own = kind == TokenKind::Literal;
  detail::Refusal refused;
  const detail::Verdict v = detail::accepts(copy_.data(), cx, refused);
  if (v == detail::Verdict::Refused && own) rejected_ = cx.errorOf(refused);
  return v == detail::Verdict::Accepted;
}

std::optional<Error> detail::Verdicts::rejected(std::size_t at) const {
  if (!rejected_) return std::nullopt;
  const Error& e = *rejected_;
  return Error(e.kind(), std::string(e.message()), std::string(e.quoted()), at + e.offset());
}

namespace {

// The bytes a vector judges at once.
constexpr std::size_t kBlock = 16;
#if VEK_SIMD
static_assert(kBlock == detail::simd::kWidth);
#endif

}  // namespace

bool detail::Verdicts::judgeByte(char c) {
  const char alone[] = {'"', c, '"'};
  const bool yes =
      static_cast<bool>(classifyText(std::string_view(alone, 3), TokenKind::String, 0));
  stringByte_[static_cast<unsigned char>(c)] = yes ? 1 : -1;
  return yes;
}

bool detail::Verdicts::printableJudged() {
  if (printable_ == 0 && stringBytes_ >= kJudgeAllAfter) {
    std::size_t n = 0;
    printable_ = 1;
    for (char c = ' '; c <= '~'; ++c) {
      if (c != ',' && c != ':' && byteAccepted(c)) continue;
      if (n == std::size(lookAt_)) {
        printable_ = -1;
        break;
      }
      lookAt_[n++] = c;
    }
    // The places left repeat the first byte to look at.
    std::fill(lookAt_ + n, std::end(lookAt_), lookAt_[0]);
  }
  return printable_ > 0;
}

bool detail::Verdicts::plainBlock(const char* p) const {
#if VEK_SIMD
  namespace simd = detail::simd;
  const simd::Bytes b = simd::load(p);
  // From a space to a tilde: signed, the bytes from 0x80 on are below a space.
  const std::uint32_t printable = simd::bits(simd::greater(b, simd::splat(' ' - 1))) &
                                  simd::bits(simd::greater(simd::splat('~' + 1), b));
  simd::Bytes look = simd::equal(b, simd::splat(lookAt_[0]));
  for (std::size_t i = 1; i < std::size(lookAt_); ++i) {
    look = simd::either(look, simd::equal(b, simd::splat(lookAt_[i])));
  }
  return printable == 0xFFFF && !simd::any(look);
#else
  (void)p;
  return false;
#endif
}

bool detail::Verdicts::accepted(std::string_view text, TokenKind kind) {
  rejected_.reset();
  stringRejected_ = nullptr;
  switch (kind) {
    case TokenKind::Literal:
      return detail::numberShaped(text.data(), text.size()) || checked(text, kind);
    case TokenKind::Array: {
      // Without spaces or double quotes the rewriting leaves it as it is.
      std::size_t i = 0;
#if VEK_SIMD
      namespace simd = detail::simd;
      if (text.size() >= kBlock) {
        for (std::size_t at = 0;; at = std::min(at + kBlock, text.size() - kBlock)) {
          const simd::Bytes b = simd::load(text.data() + at);
          simd::Bytes out = simd::equal(b, simd::splat('"'));
          for (char c : kSpaceBytes) out = simd::either(out, simd::equal(b, simd::splat(c)));
          if (simd::any(out)) return false;
          if (at + kBlock == text.size()) break;
        }
        i = text.size();
      }
#endif
      for (; i < text.size(); ++i) {
        if (text[i] == '"' || lexClassOf(text[i]) == kLexSpace) return false;
      }
      return detail::numberArrayShaped(text.data(), text.size()) || checked(text, kind);
    }
    case TokenKind::Character: {
      if (text.size() != 3) return false;
      signed char& v = character_[static_cast<unsigned char>(text[1])];
      if (v == 0) v = classifyText(text, kind, 0) ? 1 : -1;
      return v > 0;
    }
    case TokenKind::String: {
      // Each byte becomes a character literal of the array, judged on its own
      // as the rewriting leaves it (a newline or a tab a space, a parenthesis
      // itself, though it counts toward the depth); the pieces are judged
      // first, a comma's failing, and then the whole array meets the
      // definition test, which a colon fails.
      if (text.size() < 2 || text.back() != '"') return false;
      const std::string_view inside = text.substr(1, text.size() - 2);
      std::size_t colon = std::string_view::npos;
      // Byte i judged: false when it settles that the literal needs
      // classifyText (a zero byte, a comma, a byte rejected alone).
      auto judge = [&](std::size_t i) {
        const char c = inside[i];
        if (c == '\0') return false;
        if (c == ',') {
          if (!commaMessage_) {
            Classification alone = classifyText("\",\"", kind, 0);
            commaMessage_.emplace(alone ? std::string_view() : alone.error().message());
          }
          stringRejected_ = &*commaMessage_;
          return false;
        }
        if (c == ':') {
          if (colon == std::string_view::npos) colon = i;
          return true;
        }
        return byteAccepted(c);
      };
      std::size_t i = 0;
      // A block of plain bytes, all accepted alone, is passed over whole;
      // another is judged byte by byte. The last block ends at the end, over
      // the one before it may be: a byte judged again is judged alike.
      stringBytes_ += inside.size();
      if (VEK_SIMD && inside.size() >= kBlock && printableJudged()) {
        for (std::size_t at = 0;; at = std::min(at + kBlock, inside.size() - kBlock)) {
          if (!plainBlock(inside.data() + at)) {
            for (std::size_t j = at; j < at + kBlock; ++j) {
              if (!judge(j)) return false;
            }
          }
          if (at + kBlock == inside.size()) break;
        }
        i = inside.size();
      }
      for (; i < inside.size(); ++i) {
        if (!judge(i)) return false;
      }
      if (colon == std::string_view::npos) return true;
      // The definition test of the array ['x',':','y',...]: its type name is
      // what follows its first colon, up to the next one or to the end.
      colonMessage_.clear();
      colonMessage_.push_back('\'');
      std::size_t j = colon + 1;
      for (; j < inside.size() && inside[j] != ':'; ++j) {
        const char c = lexClassOf(inside[j]) == kLexSpace && inside[j] != '\r' ? ' ' : inside[j];
        colonMessage_.append(",'").push_back(c);
        colonMessage_.push_back('\'');
      }
      colonMessage_.append(j < inside.size() ? ",'" : "]").append(" is not a valid data type");
      stringRejected_ = &colonMessage_;
      return false;
    }
    default:
      return false;
  }
}

}  // namespace vek
