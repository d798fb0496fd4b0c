// Typed reading of issue search answers and pretty writing of the records, measured beside
// nlohmann::json (parse, dump(2)) and simdjson's DOM parser on the very same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <simdjson.h>
#include <string>
#include <vector>

#include "bench/search_answer.hpp"
#include "platform/json/record.hpp"
#include "tallis/records.hpp"

namespace {

// Each size is generated once per process. Entries in std::map never move, so the returned
// reference stays valid after later insertions.
const std::string& answer(std::size_t issues) {
  static std::map<std::size_t, std::string> cache;
  auto it = cache.find(issues);
  if (it == cache.end()) it = cache.emplace(issues, bench::search_answer(issues)).first;
  return it->second;
}

// This reads the records once, outside any timing, as input for pretty_write. It aborts if the
// generated text does not read, since there would be nothing to write.
std::vector<tallis::Issue> typed(std::size_t issues) {
  auto read = platform::json::from_text<std::vector<tallis::Issue>>(answer(issues));
  if (!read) {
    std::fprintf(stderr, "generated answer does not read: %s\n", to_text(read.error()).c_str());
    std::abort();
  }
  return std::move(*read);
}

// The rate counts input bytes, so it can be compared directly with the other parsers on the same
// text.
void typed_read(benchmark::State& state) {
  const std::string& text = answer(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto issues = platform::json::from_text<std::vector<tallis::Issue>>(text);
    benchmark::DoNotOptimize(issues);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The rate counts output bytes. Every iteration writes the same records, so the size of the last
// output holds for all of them.
void pretty_write(benchmark::State& state) {
  const auto issues = typed(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = platform::json::to_pretty_text(issues);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void nlohmann_parse(benchmark::State& state) {
  const std::string& text = answer(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The document is parsed once, outside the loop, so only dump(2) is timed.
void nlohmann_dump(benchmark::State& state) {
  const auto doc = nlohmann::json::parse(answer(static_cast<std::size_t>(state.range(0))));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = doc.dump(2);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void simdjson_dom(benchmark::State& state) {
  // The copy into a padded buffer happens outside the loop. The parser is reused, so its internal
  // buffers are allocated only once.
  const simdjson::padded_string text(answer(static_cast<std::size_t>(state.range(0))));
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto doc = parser.parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Each benchmark runs with 100 and with 10000 issues. Its reported names become "typed_read/100"
// and so on, which the rate lookup in main builds by hand.
BENCHMARK(typed_read)->Arg(100)->Arg(10000);
BENCHMARK(nlohmann_parse)->Arg(100)->Arg(10000);
BENCHMARK(simdjson_dom)->Arg(100)->Arg(10000);
BENCHMARK(pretty_write)->Arg(100)->Arg(10000);
BENCHMARK(nlohmann_dump)->Arg(100)->Arg(10000);

// Collects bytes per second by benchmark name, so the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // SetBytesProcessed produces the bytes_per_second counter read here. Runs that have it are
  // stored under the run name, and then the normal console output follows.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

// Runs first, then prints a ratio table. A benchmark left out by a filter has rate 0, and the
// guards then print 0 for its ratios instead of dividing by zero.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto rate = [&](const std::string& name) {
    auto it = reporter.rates.find(name);
    return it == reporter.rates.end() ? 0.0 : it->second;
  };
  std::printf("\n%-8s %12s %12s %12s %10s %10s | %12s %12s %10s\n", "issues", "typed MB/s",
              "nlohmann", "simdjson", "x nlohm", "x simd", "pretty MB/s", "dump(2)", "x dump");
  for (const char* n : {"100", "10000"}) {
    const std::string arg = std::string("/") + n;
    const double typed_rate = rate("typed_read" + arg), nl = rate("nlohmann_parse" + arg);
    const double simd = rate("simdjson_dom" + arg), pretty = rate("pretty_write" + arg);
    const double dump = rate("nlohmann_dump" + arg);
    // The rates are divided by 10^6, so the table shows decimal megabytes per second.
    const double mb = 1e6;
    std::printf("%-8s %12.1f %12.1f %12.1f %10.2f %10.2f | %12.1f %12.1f %10.2f\n", n,
                typed_rate / mb, nl / mb, simd / mb, nl > 0 ? typed_rate / nl : 0,
                simd > 0 ? typed_rate / simd : 0, pretty / mb, dump / mb,
                dump > 0 ? pretty / dump : 0);
  }
  // The targets are only printed. Nothing compares the rates against them, and the exit status is
  // always 0.
  std::printf("targets: typed >= 4x nlohmann parse and >= 0.35x simdjson DOM; pretty >= 3x dump(2)\n");
  return 0;
}
