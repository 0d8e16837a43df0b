// AES-128 blocks and CMAC subkeys per host second.
#include <benchmark/benchmark.h>

#include "wlan_crypto.h"

namespace {

void BM_Aes128Block(benchmark::State& state) {
  const uint8_t key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
  tWlanAes128Key k;
  WLAN_Crypto_Aes128SetKey(key, &k);
  uint8_t block[16] = {};
  for (auto _ : state) {
    // Each pass encrypts the previous pass's output in place, so the calls form a dependency chain
    // and none can start before the last has finished.
    WLAN_Crypto_Aes128Encrypt(&k, block, block);
    benchmark::DoNotOptimize(block);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Aes128Block);

void BM_CmacSubkey(benchmark::State& state) {
  uint8_t key[16] = {1, 2, 3}, k1[16];
  for (auto _ : state) {
    WLAN_Crypto_CmacSubkey(key, 16, k1, 16);
    // Feeding a byte of K1 back changes the key, so the key schedule cannot be computed once and
    // reused.
    key[0] = k1[0];
    benchmark::DoNotOptimize(k1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CmacSubkey);

}  // namespace
