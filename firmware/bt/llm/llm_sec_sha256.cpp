// SHA-256 (FIPS 180-4) on the link manager's single context.
#include <cstring>

#include "bt_dbg.h"
#include "llm_sec.h"

namespace {

// Starting state of each digest; LLM_sha256Init copies it into the context, so the table itself
// stays constant.
constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

void LLM_sha256Init(LLM_Sha256Context* ctx) {
  std::memcpy(ctx->state, kInitial, sizeof kInitial);
  ctx->length = 0;
  std::memset(ctx->block, 0, sizeof ctx->block);
}

// Folds one 64-byte block into ctx->state and leaves ctx->length alone, which is the caller's to
// keep. The block is only read, so ctx->block itself may be passed.
void LLM_sha256Block(LLM_Sha256Context* ctx, const uint8_t block[64]) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 | uint32_t{block[4 * i + 2]} << 8 |
           block[4 * i + 3];
  uint32_t s[8];
  std::memcpy(s, ctx->state, sizeof s);
  for (int t = 0; t < 64; ++t) {
    if (t >= 16) {
      uint32_t w15 = w[(t - 15) & 15], w2 = w[(t - 2) & 15];
      uint32_t s0 = rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3);
      uint32_t s1 = rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10);
      // The message schedule lives in a ring of 16 words. At t = 16 slot 0 still holds the word
      // from 16 rounds earlier, so += supplies that term, while the other terms come from slots 1,
      // 9 and 14.
      w[t & 15] += s0 + w[(t - 7) & 15] + s1;
    }
    uint32_t e = s[4], a = s[0];
    uint32_t t1 = s[7] + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & s[5]) ^ (~e & s[6])) + kRound[t] + w[t & 15];
    uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & s[1]) ^ (a & s[2]) ^ (s[1] & s[2]));
    // t1 and t2 must be computed before this shift. After it s[4] holds the former s[3], so adding
    // t1 completes the new s[4], and s[0] is free to be overwritten.
    std::memmove(s + 1, s, 7 * sizeof s[0]);
    s[4] += t1;
    s[0] = t1 + t2;
  }
  for (int i = 0; i < 8; ++i) ctx->state[i] += s[i];
  std::memset(w, 0, sizeof w);
}

void LLM_sha256Update(LLM_Sha256Context* ctx, const uint8_t* data, uint32_t len) {
  if (!len) return;
  if (!ctx || !data) return PFAL_DBG_Fault("LLM_sp_sha2", 484);
  // The fill level of ctx->block is derived from the bit count, so it must be read before the
  // count grows: after 70 bytes the count is 560 and pos is 6.
  uint32_t pos = static_cast<uint32_t>(ctx->length / 8 % 64);
  ctx->length += uint64_t{len} * 8;
  if (pos) {
    uint32_t take = len < 64 - pos ? len : 64 - pos;
    std::memcpy(ctx->block + pos, data, take);
    data += take;
    len -= take;
    if (pos + take < 64) return;
    LLM_sha256Block(ctx, ctx->block);
  }
  for (; len >= 64; data += 64, len -= 64) LLM_sha256Block(ctx, data);
  // Fewer than 64 bytes remain here, and the block buffer is empty, so the tail starts at offset
  // 0.
  std::memcpy(ctx->block, data, len);
}

void LLM_sha256Final(uint32_t digest_words[8], LLM_Sha256Context* ctx) {
  if (!ctx) return PFAL_DBG_Fault("LLM_sp_sha2", 534);
  uint32_t pos = static_cast<uint32_t>(ctx->length / 8 % 64);
  ctx->block[pos++] = 0x80;
  // The last 8 bytes of a block are for the length. A 55-byte message gives pos 56 and fits in one
  // block; 56 bytes give pos 57 and need a second.
  if (pos > 56) {
    std::memset(ctx->block + pos, 0, 64 - pos);
    LLM_sha256Block(ctx, ctx->block);
    pos = 0;
  }
  std::memset(ctx->block + pos, 0, 56 - pos);
  for (int i = 0; i < 8; ++i) ctx->block[56 + i] = static_cast<uint8_t>(ctx->length >> (56 - 8 * i));
  LLM_sha256Block(ctx, ctx->block);
  if (digest_words) {
    // Big-endian words, so that their bytes in memory are the digest in order.
    for (int i = 0; i < 8; ++i) {
      uint8_t* b = reinterpret_cast<uint8_t*>(&digest_words[i]);
      for (int k = 0; k < 4; ++k) b[k] = static_cast<uint8_t>(ctx->state[i] >> (24 - 8 * k));
    }
  }
  // The context no longer holds a usable state, so LLM_sha256Init must run before the next
  // message.
  ctx->state[0] = 0;
}

void LLM_sha256Finish(LLM_Sha256Context* ctx, uint8_t digest[32]) {
  if (!ctx) return PFAL_DBG_Fault("LLM_sp_sha2", 603);
  if (!digest) {
    ctx->state[0] = 0;
    return;
  }
  uint32_t words[8];
  LLM_sha256Final(words, ctx);
  std::memcpy(digest, words, 32);
  // Volatile writes keep the compiler from dropping the clearing of a local that is not read
  // again.
  volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(words);
  for (size_t i = 0; i < sizeof words; ++i) wipe[i] = 0;
}
