// Micro-benchmarks of the tokenizer's passes, in bytes of input per second,
// for finding where the driver's time goes (a generated program of 16 MiB),
// and of the tokenizer in memory on each kind of source at 50 MB: beside a
// memcpy of its output, without its span indexes, walking every expression
// with its span, and a span by index; and of a document of each: an edit,
// an edit with everything its report names read, and a span by index.
// `memory/KIND` reports the peak memory beyond the source and the rewritten
// text, per source byte.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vek/vek.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <vek/tokenizer/detail/tokens.hpp>
#include <vek/tokenizer/parser.hpp>
#include <vek/vek.hpp>

#include "generator.hpp"

namespace {

constexpr std::uint64_t kSize = 16u << 20;

const std::string& source() {
  static const std::string text = [] {
    vekbench::Generator g(kSize, 1);
    g.program();
    return g.text();
  }();
  return text;
}

const std::string& sourceFile() {
  static const std::string path = [] {
    char name[] = "/tmp/vek-micro-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0 ||
        write(fd, source().data(), source().size()) != static_cast<ssize_t>(source().size())) {
      std::abort();
    }
    close(fd);
    std::atexit([] { unlink(sourceFile().c_str()); });
    return std::string(name);
  }();
  return path;
}

vek::Text copyOf(const std::string& s) {
  auto* data = static_cast<char*>(vek::CheckedMalloc(static_cast<std::int64_t>(s.size()) + 1));
  std::memcpy(data, s.c_str(), s.size() + 1);
  return vek::Text(data, static_cast<std::int64_t>(s.size()));
}

void readFile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vek::readFile(sourceFile().c_str()).len);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source().size()));
}

void preProcess(benchmark::State& state) {
  vek::Text flat = vek::readFile(sourceFile().c_str());
  for (auto _ : state) vek::Stream scratch = vek::preProcess(flat);
  state.SetBytesProcessed(state.iterations() * flat.len);
}

void readBack(benchmark::State& state) {
  vek::Text flat = vek::readFile(sourceFile().c_str());
  for (auto _ : state) {
    state.PauseTiming();
    vek::Stream scratch = vek::preProcess(flat);
    state.ResumeTiming();
    benchmark::DoNotOptimize(vek::readBack(std::move(scratch)).len);
  }
  state.SetBytesProcessed(state.iterations() * flat.len);
}

void getExpressions(benchmark::State& state) {
  vek::Text flat = vek::readFile(sourceFile().c_str());
  vek::Text text = vek::readBack(vek::preProcess(flat));
  std::string rewritten(text.view());
  std::FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    state.PauseTiming();
    vek::Text input = copyOf(rewritten);
    state.ResumeTiming();
    benchmark::DoNotOptimize(vek::getExpressions(std::move(input), sink).size());
  }
  std::fclose(sink);
  state.SetBytesProcessed(state.iterations() * text.len);
}

// --- The tokenizer in memory, 50 MB of each kind -----------------------------

const std::string& sourceOf(const std::string& kind) {
  static std::map<std::string, std::string> made;
  auto found = made.find(kind);
  if (found != made.end()) return found->second;
  vekbench::Generator g(50'000'000, 1);
  if (kind == "program") g.program();
  if (kind == "spaces") g.spaces();
  if (kind == "strings") g.strings();
  if (kind == "onebig") g.onebig();
  if (kind == "deep") g.deep();
  return made[kind] = g.text();
}

void memcpyOfOutput(benchmark::State& state, const std::string& kind) {
  const std::string& src = sourceOf(kind);
  std::int64_t size = vek::detail::tokenize(src).list.text.len;
  std::string from(static_cast<std::size_t>(size), 'x');
  for (auto _ : state) {
    char* to = static_cast<char*>(std::malloc(static_cast<std::size_t>(size)));
    std::memcpy(to, from.data(), from.size());
    benchmark::DoNotOptimize(to);
    std::free(to);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(src.size()));
}

// The scan in memory, with or without the marks of places (for what they
// cost).
template <bool spans>
std::int64_t scanned(const std::string& src) {
  auto n = static_cast<std::int64_t>(src.size());
  vek::detail::TokensBuilder<spans> build(n + n / 8 + 64);
  build.feed(src);
  return build.finish().list.count;
}

void tokenizeInMemory(benchmark::State& state, const std::string& kind, bool spans) {
  const std::string& src = sourceOf(kind);
  for (auto _ : state) benchmark::DoNotOptimize(spans ? scanned<true>(src) : scanned<false>(src));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(src.size()));
}

void walkWithSpans(benchmark::State& state, const std::string& kind) {
  vek::Result<vek::Expressions> r = vek::tokenize(sourceOf(kind));
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const vek::Expression& e : r.value()) sum += e.span.end + e.text.size();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(r.value().size()));
}

void spanByIndex(benchmark::State& state, const std::string& kind) {
  const std::string& src = sourceOf(kind);
  vek_expressions* e = nullptr;
  if (vek_tokenize(src.data(), src.size(), &e, nullptr) != VEK_OK) std::abort();
  std::size_t n = vek_expressions_count(e);
  std::mt19937_64 rng(5);
  for (auto _ : state) benchmark::DoNotOptimize(vek_expression_span(e, rng() % n).line);
  state.SetItemsProcessed(state.iterations());
  vek_expressions_free(e);
}

// A one-byte edit in the middle of a document of the kind, and its undoing:
// the time of each edit, against tokenize/KIND for the whole.
void documentEdit(benchmark::State& state, const std::string& kind) {
  vek::Result<vek::Document> d = vek::Document::make(sourceOf(kind));
  if (!d) std::abort();
  std::size_t middle = d.value().size() / 2;
  for (auto _ : state) {
    if (!d.value().edit(middle, middle, " ") || !d.value().edit(middle, middle + 1, ""))
      std::abort();
  }
  state.SetItemsProcessed(state.iterations() * 2);
}

// A letter changed inside a word in the middle of a document of the kind,
// and everything its report names read: each reported expression's text
// and span, each reported token and diagnostic. Against tokenize/KIND.
void documentEditRead(benchmark::State& state, const std::string& kind) {
  vek::Result<vek::Document> made = vek::Document::make(sourceOf(kind));
  if (!made) std::abort();
  vek::Document& d = made.value();
  auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  std::size_t at = d.size() / 2;
  for (char c[3]; at + 2 < d.size(); ++at) {
    d.copySource(at - 1, 3, c);
    if (letter(c[0]) && letter(c[1]) && letter(c[2])) break;
  }
  if (at + 2 >= d.size()) {
    state.SkipWithError("no word to edit");
    return;
  }
  std::vector<vek::Token> tokens;
  std::vector<vek::DiagnosticRef> diagnostics;
  std::size_t items = 0, read = 0;
  for (auto _ : state) {
    if (!d.edit(at, at + 1, items % 2 == 0 ? "q" : "w")) std::abort();
    const vek::Document::Changes& c = d.lastChange();
    for (std::size_t i = c.expressions.first; i < c.expressions.first + c.expressions.added; ++i) {
      const vek::Expression e = d.expressions()[i];
      read += e.text.size() + e.span.end_column;
    }
    tokens.resize(c.tokens.added);
    read += d.tokens(c.tokens.first, c.tokens.added, tokens.data());
    diagnostics.resize(c.diagnostics.added);
    read += d.diagnostics(c.diagnostics.first, c.diagnostics.added, diagnostics.data());
    items += c.expressions.added + c.tokens.added + c.diagnostics.added;
  }
  benchmark::DoNotOptimize(read);
  state.counters["items_read"] =
      benchmark::Counter(static_cast<double>(items), benchmark::Counter::kAvgIterations);
}

// A span of a document's expression by index, after an edit in its middle.
void documentSpan(benchmark::State& state, const std::string& kind) {
  vek::Result<vek::Document> made = vek::Document::make(sourceOf(kind));
  if (!made) std::abort();
  vek::Document& d = made.value();
  if (!d.edit(d.size() / 2, d.size() / 2, " ")) std::abort();
  const vek::Expressions& e = d.expressions();
  std::mt19937_64 rng(5);
  for (auto _ : state) benchmark::DoNotOptimize(e[rng() % e.size()].span.line);
  state.SetItemsProcessed(state.iterations());
}

// The resident peak of a child that tokenizes, less the source, the
// rewritten text and what the child held before, per source byte.
void peakMemory(benchmark::State& state, const std::string& kind) {
  const std::string& src = sourceOf(kind);
  std::int64_t rewritten = vek::detail::tokenize(src).list.text.len;
  double perByte = 0;
  for (auto _ : state) {
    int link[2];
    if (pipe(link) != 0) std::abort();
    pid_t pid = fork();
    if (pid == 0) {
      auto kilobytes = [](const char* field) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
          if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
        }
        return 0L;
      };
      malloc_trim(0);  // what the parent freed must not be counted as reused
      long before = kilobytes("VmRSS:");
      vek::Result<vek::Expressions> r = vek::tokenize(src);
      long peak = kilobytes("VmHWM:");
      double extra = (static_cast<double>(peak - before) * 1024 - static_cast<double>(rewritten)) /
                     static_cast<double>(src.size());
      if (write(link[1], &extra, sizeof extra) != sizeof extra) _exit(1);
      _exit(r.ok() ? 0 : 1);
    }
    if (read(link[0], &perByte, sizeof perByte) != sizeof perByte) std::abort();
    waitpid(pid, nullptr, 0);
    close(link[0]);
    close(link[1]);
  }
  state.counters["bytes_per_byte"] = perByte;
}

// Spans by index in one string literal of 50 MB, where each byte is an
// expression of its own: a span's cost must not grow with the literal.
void spanInLiteral(benchmark::State& state) {
  static const std::string literal = "\"" + std::string(50'000'000, 'a') + "\"";
  vek_expressions* e = nullptr;
  if (vek_tokenize(literal.data(), literal.size(), &e, nullptr) != VEK_OK) std::abort();
  std::size_t n = vek_expressions_count(e);
  std::mt19937_64 rng(5);
  for (auto _ : state) benchmark::DoNotOptimize(vek_expression_span(e, rng() % n).begin);
  state.SetItemsProcessed(state.iterations());
  vek_expressions_free(e);
}

void registerInMemory() {
  benchmark::RegisterBenchmark("span_by_index/one_literal", spanInLiteral);
  for (const char* kind : {"program", "spaces", "strings", "onebig", "deep"}) {
    std::string k = kind;
    benchmark::RegisterBenchmark(("memcpy/" + k).c_str(), memcpyOfOutput, k)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("tokenize/" + k).c_str(), tokenizeInMemory, k, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("tokenize_no_spans/" + k).c_str(), tokenizeInMemory, k, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("walk_with_spans/" + k).c_str(), walkWithSpans, k)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("span_by_index/" + k).c_str(), spanByIndex, k);
    benchmark::RegisterBenchmark(("memory/" + k).c_str(), peakMemory, k)->Iterations(1);
    benchmark::RegisterBenchmark(("document_edit/" + k).c_str(), documentEdit, k)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("document_edit_read/" + k).c_str(), documentEditRead, k)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("document_span/" + k).c_str(), documentSpan, k);
  }
}

BENCHMARK(readFile)->Unit(benchmark::kMillisecond);
BENCHMARK(preProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(readBack)->Unit(benchmark::kMillisecond);
BENCHMARK(getExpressions)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  registerInMemory();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
