// The content table: serving every entry (path resolution, Brotli decoding,
// content type) against plain BrotliDecoderDecompress of the same bytes.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <string>
#include <vector>

#include "content/content_table.hpp"

namespace {

using dorvelle::content::embedded_table;
using dorvelle::content::Entry;

// Sums the decompressed sizes, the bytes one pass over the table yields, so both benchmarks report
// throughput against the same total.
std::size_t served_bytes() {
  std::size_t total = 0;
  for (const Entry& e : embedded_table()) total += e.size;
  return total;
}

// Asks for each entry by its own path. The size check catches a body that came back short or from
// a fallback entry of another size.
void LookupEveryEntry(benchmark::State& state) {
  const auto table = embedded_table();
  for (auto _ : state) {
    for (const Entry& e : table) {
      auto served = dorvelle::content::lookup(e.path);
      if (!served || served->body.size() != e.size) state.SkipWithError("an entry did not serve");
      benchmark::DoNotOptimize(served);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * served_bytes()));
  state.counters["entries"] = static_cast<double>(table.size());
}

// Output strings live outside the timed loop, so after the first pass resize allocates nothing,
// while lookup builds a new body on each call; that difference is part of what is compared.
void PlainBrotliEveryEntry(benchmark::State& state) {
  const auto table = embedded_table();
  std::vector<std::string> out(table.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      const Entry& e = table[i];
      out[i].resize(e.size);
      // In-out argument: buffer capacity going in, bytes written coming out, hence set afresh for
      // each entry.
      std::size_t size = e.size;
      const auto result = BrotliDecoderDecompress(
          e.compressed.size(), reinterpret_cast<const std::uint8_t*>(e.compressed.data()), &size,
          reinterpret_cast<std::uint8_t*>(out[i].data()));
      if (result != BROTLI_DECODER_RESULT_SUCCESS || size != e.size) state.SkipWithError("brotli failed");
      benchmark::DoNotOptimize(out[i].data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * served_bytes()));
  state.counters["entries"] = static_cast<double>(table.size());
}

// Registration runs during static initialisation, before the main that BENCHMARK_MAIN supplies.
BENCHMARK(LookupEveryEntry)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainBrotliEveryEntry)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
