// The fatal exit, checked allocation, and the recognisers as util.hpp gives
// them: the shared implementation of recognise.cpp with failures that print
// and end the process.
#include "util.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "detail/allocate.hpp"
#include "detail/recognise.hpp"

namespace vek {

// --- Fatal exit and checked allocation ------------------------------------

namespace {

constexpr char kDieMessage[] = "error occured, bringing down the program\n";
// Set from any thread while Die may read it on another.
std::atomic<FatalHandler> fatalHandler{nullptr};

}  // namespace

void Die() {
  if (FatalHandler handler = fatalHandler.load(std::memory_order_acquire)) handler();
  std::fwrite(kDieMessage, 1, sizeof kDieMessage - 1, stderr);
  std::exit(1);  // the normal exit path flushes what standard output holds
}

FatalHandler SetFatalHandler(FatalHandler handler) {
  return fatalHandler.exchange(handler, std::memory_order_acq_rel);
}

void* CheckedMalloc(std::int64_t size) { return CheckedRealloc(nullptr, size); }

void* CheckedRealloc(void* orig, std::int64_t size) {
  try {
    return detail::reallocate(orig, size);
  } catch (const std::bad_alloc&) {
    Die();
  }
}

// --- Recognisers: the shared implementation, ending the process on failure --

namespace {

// Runs a recogniser; a failure prints its message, with a newline, and
// ends in Die (an exhausted heap has no message but Die's).
template <class Recognise>
auto orDie(const char* text, Recognise recognise) {
  detail::Context cx(text);
  try {
    return recognise(cx);
  } catch (const detail::Failed& f) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(f.error.message().size()),
                 f.error.message().data());
  } catch (const std::bad_alloc&) {
  }
  Die();
}

}  // namespace

I64* isNum(const char* str) {
  return orDie(str, [&](detail::Context& cx) { return detail::recogniseNum(str, cx); });
}

Float* isFloat(const char* str) {
  return orDie(str, [&](detail::Context& cx) { return detail::recogniseFloat(str, cx); });
}

Char* isChar(char* str) {
  return orDie(str, [&](detail::Context& cx) { return detail::recogniseChar(str, cx); });
}

Vdef* isVdef(char* str) {
  return orDie(str, [&](detail::Context& cx) { return detail::recogniseVdef(str, cx); });
}

Arr* isArr(const char* str) {
  return orDie(str, [&](detail::Context& cx) { return detail::recogniseArr(str, cx); });
}

literal giveType(char* tok) {
  return orDie(tok, [&](detail::Context& cx) { return detail::recognise(tok, cx); });
}

types typeOf(literal value) { return detail::kindOf(value); }

void freeLiteral(literal value) { detail::release(value); }

}  // namespace vek
