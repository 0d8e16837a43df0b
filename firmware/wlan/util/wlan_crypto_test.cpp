// AES-128 and the CMAC subkey against the published vectors and, for random keys,
// against an independent implementation (Debian's python3-cryptography).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "wlan_crypto.h"
#include "wlan_crypto_test_support.h"

namespace {

using crypto_test::hex;
using crypto_test::to_hex;

TEST(WlanCrypto, Aes128AndCmacSubkeyMatchThePublishedVectors) {
  // AES-128 example of the standard's appendix C.1.
  const auto key = hex("000102030405060708090a0b0c0d0e0f");
  const auto plain = hex("00112233445566778899aabbccddeeff");
  tWlanAes128Key k;
  WLAN_Crypto_Aes128SetKey(key.data(), &k);
  uint8_t out[16];
  WLAN_Crypto_Aes128Encrypt(&k, plain.data(), out);
  EXPECT_EQ(to_hex(out, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
  // The CMAC example key: L = AES(K, 0) and K1 = L << 1 (top bit clear, no Rb).
  const auto cmac_key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  uint8_t k1[17];
  k1[16] = 0xee;
  EXPECT_EQ(WLAN_Crypto_CmacSubkey(cmac_key.data(), 16, k1, 17), 0u);
  EXPECT_EQ(to_hex(k1, 16), "fbeed618357133667c85e08f7236a8de");
  EXPECT_EQ(k1[16], 0xee);  // nothing written past the subkey
}

TEST(WlanCrypto, CmacSubkeyRefusesOtherSizesAndWritesNothing) {
  const uint8_t key[32] = {1};
  for (uint32_t key_len : {0u, 15u, 17u, 32u}) {
    uint8_t out[16] = {0x5a};
    EXPECT_EQ(WLAN_Crypto_CmacSubkey(key, key_len, out, 16), 1u) << key_len;
    EXPECT_EQ(out[0], 0x5a);
  }
  uint8_t out[16] = {0x5a};
  EXPECT_EQ(WLAN_Crypto_CmacSubkey(key, 16, out, 15), 1u);
  EXPECT_EQ(out[0], 0x5a);
}

// 1,000 seeded random keys and blocks: the block encryption and the subkey (which
// exercises the Rb branch for about half of them) against the reference library.
TEST(WlanCrypto, RandomKeysAgreeWithAnIndependentImplementation) {
  std::mt19937 rng(20261227);
  const std::string input = ::testing::TempDir() + "wlan_crypto_vectors.txt";
  std::vector<std::string> expected;
  {
    FILE* f = std::fopen(input.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 1000; ++i) {
      uint8_t key[16], block[16], enc[16], k1[16];
      for (auto& b : key) b = static_cast<uint8_t>(rng());
      for (auto& b : block) b = static_cast<uint8_t>(rng());
      tWlanAes128Key k;
      WLAN_Crypto_Aes128SetKey(key, &k);
      WLAN_Crypto_Aes128Encrypt(&k, block, enc);
      ASSERT_EQ(WLAN_Crypto_CmacSubkey(key, 16, k1, 16), 0u);
      std::fprintf(f, "%s %s\n", to_hex(key, 16).c_str(), to_hex(block, 16).c_str());
      expected.push_back(to_hex(enc, 16) + " " + to_hex(k1, 16));
    }
    std::fclose(f);
  }
  const std::string script =
      "import sys\n"
      "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
      "for line in open(sys.argv[1]):\n"
      "  k, b = (bytes.fromhex(x) for x in line.split())\n"
      "  e = Cipher(algorithms.AES(k), modes.ECB()).encryptor()\n"
      "  enc = e.update(b); l = int.from_bytes(e.update(bytes(16)), 'big')\n"
      "  k1 = ((l << 1) & ((1 << 128) - 1)) ^ (0x87 if l >> 127 else 0)\n"
      "  print(enc.hex(), k1.to_bytes(16, 'big').hex())\n";
  const std::string cmd = "python3 -c \"" + script + "\" " + input;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[128];
  size_t n = 0, mismatches = 0;
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (n < expected.size() && s != expected[n]) ++mismatches;
    ++n;
  }
  ASSERT_EQ(pclose(p), 0) << "python3-cryptography is needed (scripts/install-deps.sh)";
  EXPECT_EQ(n, expected.size());
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
