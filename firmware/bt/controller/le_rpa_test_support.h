// Test side: the Bluetooth random address hash ah (AES-128
// under the IRK over 13 zero bytes and prand; the low 24 bits of the result),
// computed with OpenSSL, and the resolvable private addresses made with it.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <vector>

namespace le_rpa_test {

// `irk_msb`: the IRK, most significant byte first.
inline uint32_t ah(const std::vector<uint8_t>& irk_msb, uint32_t prand) {
  uint8_t plain[16] = {};
  plain[13] = static_cast<uint8_t>(prand >> 16);
  plain[14] = static_cast<uint8_t>(prand >> 8);
  plain[15] = static_cast<uint8_t>(prand);
  uint8_t out[32];
  int n = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, irk_msb.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out, &n, plain, 16);
  EVP_CIPHER_CTX_free(ctx);
  return uint32_t{out[13]} << 16 | uint32_t{out[14]} << 8 | out[15];
}
// A resolvable private address (air order, least significant byte first) of
// prand under the IRK.
inline std::array<uint8_t, 6> rpa(const std::vector<uint8_t>& irk_msb, uint32_t prand) {
  prand = (prand & 0x3FFFFF) | 0x400000;
  const uint32_t hash = ah(irk_msb, prand);
  return {static_cast<uint8_t>(hash), static_cast<uint8_t>(hash >> 8), static_cast<uint8_t>(hash >> 16),
          static_cast<uint8_t>(prand), static_cast<uint8_t>(prand >> 8), static_cast<uint8_t>(prand >> 16)};
}

}  // namespace le_rpa_test
