// The security functions per host second: P-192 and P-256 public keys and DH keys
// (one scalar multiplication each, the cost the pairing procedures plan for), E1,
// and the random generator on a chip model (its clock latch).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "chip.h"
#include "llm_sec.h"

namespace {

void BM_PublicKey(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  uint8_t d[32], q[64];
  std::memcpy(d, LLM_eccDebugPrivateKey(size), size);
  for (auto _ : state) {
    LLM_sspPublicKey(size, q, d);
    benchmark::DoNotOptimize(q);
    d[0] ^= q[0];
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublicKey)->Arg(24)->Arg(32);

void BM_DhKey(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  uint8_t d[32], out[32];
  std::memcpy(d, LLM_eccDebugPrivateKey(size), size);
  for (auto _ : state) {
    benchmark::DoNotOptimize(LLM_sspDhKey(size, d, LLM_eccDebugPublicKey(size), out));
    d[1] ^= out[0];
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DhKey)->Arg(24)->Arg(32);

void BM_E1(benchmark::State& state) {
  uint8_t key[16] = {1}, rand[16] = {2}, addr[6] = {3}, out[16];
  for (auto _ : state) {
    LLM_E1(key, rand, addr, out);
    rand[0] ^= out[0];
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_E1);

void BM_GenerateRandom(benchmark::State& state) {
  sim::Chip chip;
  for (uint32_t i = 0; i < 64; ++i) LLM_rngStoreNoiseSample(static_cast<uint8_t>(i * 7), i);
  uint8_t out[16];
  for (auto _ : state) {
    LLM_SP_generateRandom(out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GenerateRandom);

}  // namespace
