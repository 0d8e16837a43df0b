// HMAC-SHA-256 and the pairing functions f1, g, f2, f3, h3, h4, h5. The link manager
// stores every value least significant byte first while the functions are defined
// on big-endian strings: each operand is fed from its last byte to its first and
// each result is stored reversed.
#include <cstring>
#include <initializer_list>

#include "bt_dbg.h"
#include "llm_sec.h"

// The identifiers are stored reversed like the other operands, so feeding this one from its last
// byte hashes "btlk".
const uint8_t LLM_keyIdLinkKey[4] = {'k', 'l', 't', 'b'};
const uint8_t LLM_keyIdDeviceAuth[4] = {'k', 'd', 't', 'b'};
const uint8_t LLM_keyIdAesKey[4] = {'k', 'a', 't', 'b'};

namespace {

// Shared by the HMAC and by g, so one computation must run from its Init to its Finish before
// another starts; calls cannot be nested or interleaved.
LLM_Sha256Context g_ctx;

// The test-then-decrement loop works with an unsigned index: len 3 feeds bytes 2, 1, 0, and len 0
// feeds nothing.
void feed_reversed(const uint8_t* data, uint32_t len) {
  for (uint32_t i = len; i-- > 0;) LLM_sha256Update(&g_ctx, &data[i], 1);
}

// Builds the HMAC key block with the key's last stored byte first. For a 16-byte key, block[0] is
// key[15] ^ pad, block[15] is key[0] ^ pad, and the other 48 bytes are the bare pad.
void feed_pad(const uint8_t* key, uint32_t key_len, uint8_t pad) {
  uint8_t block[64];
  for (uint32_t i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>((i < key_len ? key[key_len - 1 - i] : 0) ^ pad);
  LLM_sha256Update(&g_ctx, block, 64);
  std::memset(block, 0, sizeof block);
}

// With hex dumps on (the trace switch), f1, h3 and h5 name their operands: the
// labels alone, as the values are key material.
void trace_labels(std::initializer_list<const char*> labels) {
  if (!(BT_DBG_LogMask() & BT_DBG_MASK_LEVELS)) return;
  for (const char* l : labels) PFAL_DBG_LogString(0, 2, l);
}

}  // namespace

// The inner hash covers the key block with 0x36 and the parts in array order, the outer one the
// key block with 0x5C and the inner digest. The order of the parts is therefore part of the
// result.
void LLM_hmacSha256Parts(const uint8_t* key, uint32_t key_len, const LLM_HmacPart* parts, uint32_t part_count,
                         uint8_t* out, uint32_t out_len) {
  // A longer key counts with its first 32 stored bytes, the least significant ones.
  if (key_len > 32) key_len = 32;
  if (out_len > 32) out_len = 32;
  uint8_t digest[32];
  LLM_sha256Init(&g_ctx);
  feed_pad(key, key_len, 0x36);
  for (uint32_t p = 0; p < part_count; ++p)
    if (parts[p].len) feed_reversed(parts[p].data, parts[p].len);
  LLM_sha256Finish(&g_ctx, digest);
  LLM_sha256Init(&g_ctx);
  feed_pad(key, key_len, 0x5C);
  // The inner digest is already in big-endian order, so it goes in forwards, unlike the operands.
  LLM_sha256Update(&g_ctx, digest, 32);
  LLM_sha256Finish(&g_ctx, digest);
  // Keeps the leftmost out_len digest bytes, reversed: for 16, out[15] is digest[0] and out[0] is
  // digest[15].
  for (uint32_t i = 0; i < out_len; ++i) out[i] = digest[out_len - 1 - i];
  std::memset(digest, 0, sizeof digest);
}

void LLM_sspF1(uint32_t size, const uint8_t* u, const uint8_t* v, const uint8_t x[16], uint8_t z, uint8_t out[16]) {
  const LLM_HmacPart parts[] = {{u, size}, {v, size}, {&z, 1}};
  LLM_hmacSha256Parts(x, 16, parts, 3, out, 16);
  trace_labels({"f1- U:  ", "f1- V:  ", "f1- X:  ", "f1- Z:  ", "f1-OUT:   "});
}

// A plain hash with no key: u, v, x and y are simply concatenated, each reversed.
void LLM_sspG(uint32_t size, const uint8_t* u, const uint8_t* v, const uint8_t x[16], const uint8_t y[16],
              uint32_t* out) {
  uint8_t digest[32];
  LLM_sha256Init(&g_ctx);
  feed_reversed(u, size);
  feed_reversed(v, size);
  feed_reversed(x, 16);
  feed_reversed(y, 16);
  LLM_sha256Finish(&g_ctx, digest);
  // The last four digest bytes form a big-endian number, and the remainder keeps its six lowest
  // decimal digits: 1234567 gives 234567, and a small value has no leading zeros.
  uint32_t value = uint32_t{digest[28]} << 24 | uint32_t{digest[29]} << 16 | uint32_t{digest[30]} << 8 | digest[31];
  *out = value % 1000000;
}

void LLM_sspF2(uint32_t size, const uint8_t* w, const uint8_t n1[16], const uint8_t n2[16], const uint8_t key_id[4],
               const uint8_t a1[6], const uint8_t a2[6], uint8_t out[16]) {
  const LLM_HmacPart parts[] = {{n1, 16}, {n2, 16}, {key_id, 4}, {a1, 6}, {a2, 6}};
  LLM_hmacSha256Parts(w, size, parts, 5, out, 16);
}

void LLM_sspF3(uint32_t size, const uint8_t* w, const uint8_t n1[16], const uint8_t n2[16], const uint8_t r[16],
               const uint8_t iocap[3], const uint8_t a1[6], const uint8_t a2[6], uint8_t out[16]) {
  const LLM_HmacPart parts[] = {{n1, 16}, {n2, 16}, {r, 16}, {iocap, 3}, {a1, 6}, {a2, 6}};
  LLM_hmacSha256Parts(w, size, parts, 6, out, 16);
}

void LLM_sspH3(const uint8_t t[16], const uint8_t key_id[4], const uint8_t a1[6], const uint8_t a2[6],
               const uint8_t aco[8], uint8_t out[16]) {
  const LLM_HmacPart parts[] = {{key_id, 4}, {a1, 6}, {a2, 6}, {aco, 8}};
  LLM_hmacSha256Parts(t, 16, parts, 4, out, 16);
  trace_labels({"h3 - W:  ", "h3 - Kid:", "h3 - A1: ", "h3 - A2: ", "h3 - ACO:", "h3 - OUT:"});
}

void LLM_sspH4(const uint8_t t[16], const uint8_t key_id[4], const uint8_t a1[6], const uint8_t a2[6],
               uint8_t out[16]) {
  const LLM_HmacPart parts[] = {{key_id, 4}, {a1, 6}, {a2, 6}};
  LLM_hmacSha256Parts(t, 16, parts, 3, out, 16);
}

void LLM_sspH5(const uint8_t w[16], const uint8_t r1[16], const uint8_t r2[16], uint8_t out[16]) {
  const LLM_HmacPart parts[] = {{r1, 16}, {r2, 16}};
  trace_labels({"h5 - W:  ", "h5 - R1: ", "h5 - R2: "});
  LLM_hmacSha256Parts(w, 16, parts, 2, out, 16);
  trace_labels({"h5 - OUT:"});
}

// Derives the device key from the link key with h4, then runs h5 over both random values under it.
// Both ends must pass the master's values before the slave's, or their results differ.
void LLM_scAuthValues(const uint8_t link_key[16], const uint8_t master[6], const uint8_t au_rand_master[16],
                      const uint8_t slave[6], const uint8_t au_rand_slave[16], uint8_t out[16]) {
  uint8_t device_key[16];
  LLM_sspH4(link_key, LLM_keyIdDeviceAuth, master, slave, device_key);
  LLM_sspH5(device_key, au_rand_master, au_rand_slave, out);
  std::memset(device_key, 0, sizeof device_key);
}

void LLM_scEncryptionKey(const uint8_t link_key[16], const uint8_t aco[8], const uint8_t master[6],
                         const uint8_t slave[6], uint8_t out[16]) {
  // Same master-then-slave order as in LLM_scAuthValues, but under the AES key identifier and with
  // aco as the last operand.
  LLM_sspH3(link_key, LLM_keyIdAesKey, master, slave, aco, out);
}
