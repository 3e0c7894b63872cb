// What each byte is, in one table for every scanner of the front end: to
// the rewriting (the byte it stands for once the text is flat, whether it
// stops a run of plain bytes, how it moves the parenthesis depth) and to the
// tokens inside expressions (its class at a token's start, and whether it
// ends a word or makes it a candidate).
#pragma once

#include <cstdint>
#include <initializer_list>

namespace vek::detail {

// A byte's class at a token's start.
enum LexClass : unsigned char {
  kLexOther,
  kLexSpace,    // space, tab, newline, carriage return
  kLexOpen,     // (
  kLexClose,    // )
  kLexQuote,    // "
  kLexTick,     // '
  kLexBracket,  // [
  kLexStarts    // a digit, - or .: a candidate starts with one
};

// What a byte is inside a word: one that ends it (a space, a parenthesis, a
// double quote), or a colon, which makes it a candidate.
enum : unsigned char { kWordColon = 1, kWordEnd = 2 };

// The bytes of class kLexSpace.
inline constexpr char kSpaceBytes[] = {' ', '\t', '\n', '\r'};

struct ByteTable {
  char flat[256];
  bool stops[256];
  std::int8_t delta[256];
  unsigned char lex[256];
  unsigned char word[256];
};

inline constexpr ByteTable kBytes = [] {
  ByteTable t{};
  auto at = [](char c) { return static_cast<unsigned char>(c); };
  for (int c = 0; c < 256; ++c) t.flat[c] = static_cast<char>(c);
  t.flat[at('\n')] = ' ';
  t.flat[at('\t')] = ' ';
  t.stops[at('"')] = true;
  t.stops[0] = true;
  t.delta[at('(')] = 1;
  t.delta[at(')')] = -1;
  for (char c : kSpaceBytes) t.lex[at(c)] = kLexSpace;
  t.lex[at('(')] = kLexOpen;
  t.lex[at(')')] = kLexClose;
  t.lex[at('"')] = kLexQuote;
  t.lex[at('\'')] = kLexTick;
  t.lex[at('[')] = kLexBracket;
  for (char c : {'-', '.', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'})
    t.lex[at(c)] = kLexStarts;
  for (int c = 0; c < 256; ++c) {
    unsigned char k = t.lex[c];
    if (k == kLexSpace || k == kLexOpen || k == kLexClose || k == kLexQuote) t.word[c] = kWordEnd;
  }
  t.word[at(':')] = kWordColon;
  return t;
}();

inline char flatByte(char c) { return kBytes.flat[static_cast<unsigned char>(c)]; }
inline bool stopsRun(char c) { return kBytes.stops[static_cast<unsigned char>(c)]; }
inline int depthDelta(char c) { return kBytes.delta[static_cast<unsigned char>(c)]; }
inline LexClass lexClassOf(char c) {
  return static_cast<LexClass>(kBytes.lex[static_cast<unsigned char>(c)]);
}
inline unsigned wordBits(char c) { return kBytes.word[static_cast<unsigned char>(c)]; }

}  // namespace vek::detail
