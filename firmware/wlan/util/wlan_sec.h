// The WLAN firmware's security primitives for the group-key handshake it answers
// itself while the host sleeps (the EAPOL-Key MIC and the key-data decryption) and
// for the key installation (the AES-CMAC subkey). No function logs or keeps key
// material: the entry logs show the algorithm number only.
#pragma once

#include <cstdint>

#include "wlan_crypto.h"

constexpr uint32_t WLAN_SEC_HMAC_MD5 = 0;
constexpr uint32_t WLAN_SEC_HMAC_SHA1 = 1;

// HMAC of the data into out (16 bytes for MD5, 20 for SHA-1): 0; any other
// algorithm: 1, nothing computed. Keys above 64 bytes are hashed first.
uint32_t wlan_sec_hmac(uint32_t algorithm, const uint8_t* key, uint32_t keyLength, const uint8_t* data,
                       uint32_t dataLength, uint8_t* out);
// The EAPOL-Key MIC: the first 16 bytes of the HMAC under the 16-byte key; the MIC
// is written only when the HMAC succeeded.
uint32_t wlan_sec_cal_keymic(uint32_t algorithm, const uint8_t* key, const uint8_t* data, uint32_t dataLength,
                             uint8_t mic[16]);
// ARC4 with the first 256 keystream bytes dropped; always 0. The first argument is
// not used. The state is one static buffer (the WLAN control task's only).
uint32_t wlan_sec_arc4(uint32_t unused, const uint8_t* key, uint32_t keyLength, const uint8_t* in, uint32_t length,
                       uint8_t* out);
// AES key unwrap under a 128-bit key: length a multiple of 8 in 24..136; on an
// integrity value of A6A6A6A6A6A6A6A6 the length - 8 plain bytes go to out and the
// result is 0. A zero enable, a bad length or a failed check: 1, out untouched.
uint32_t wlan_sec_aes_unwrap(uint32_t enable, const uint8_t kek[16], const uint8_t* in, uint32_t length, uint8_t* out);
// The AES-CMAC subkey K1: wlan_sec_cmac_subkey, declared with the block cipher.

// SHA-1 of a message (used by the HMAC; exposed for its tests).
void wlan_sec_sha1(const uint8_t* data, uint32_t length, uint8_t digest[20]);
