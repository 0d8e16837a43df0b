// Block cipher primitives of the WLAN firmware: AES-128 block encryption
// (FIPS-197, four-table form) and the AES-CMAC subkey K1 (RFC 4493) that the key
// installation writes into a second key descriptor. No function keeps or logs key
// material; every state lives on the caller's stack.
#pragma once

#include <cstdint>

// An expanded AES-128 encryption key: 11 round keys of four big-endian words.
struct tWlanAes128Key {
  uint32_t rk[44];
};

void WLAN_Crypto_Aes128SetKey(const uint8_t key[16], tWlanAes128Key* out);
void WLAN_Crypto_Aes128Encrypt(const tWlanAes128Key* key, const uint8_t in[16], uint8_t out[16]);
// The inverse cipher over the same (encryption) schedule: the round keys are used
// from the last to the first. In and out may be the same block.
void WLAN_Crypto_Aes128Decrypt(const tWlanAes128Key* key, const uint8_t in[16], uint8_t out[16]);

// K1 of the 16-byte key into the output: 0; a key length other than 16 or an output
// shorter than 16 bytes: 1, nothing written.
uint32_t WLAN_Crypto_CmacSubkey(const uint8_t* key, uint32_t keyLength, uint8_t* out, uint32_t outLength);
// The key installation's name of the same routine: one definition, two names.
inline constexpr auto& wlan_sec_cmac_subkey = WLAN_Crypto_CmacSubkey;
