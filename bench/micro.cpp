// Micro-benchmarks of the tokenizer's passes, in bytes of input per second,
// for finding where the driver's time goes. The input is a generated
// program of 16 MiB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vek/tokenizer/parser.hpp>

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

BENCHMARK(readFile)->Unit(benchmark::kMillisecond);
BENCHMARK(preProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(readBack)->Unit(benchmark::kMillisecond);
BENCHMARK(getExpressions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
