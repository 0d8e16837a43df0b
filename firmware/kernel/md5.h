// MD5 message digest computed incrementally over a caller-owned context. The
// caller starts the context with the initial state words and a zero count.
#ifndef FIRMWARE_KERNEL_MD5_H
#define FIRMWARE_KERNEL_MD5_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t state[4];   // A, B, C, D
  uint32_t count[2];   // message bits so far, low word first, modulo 2^64
  uint8_t buffer[64];  // partial block not yet transformed
} md5_ctx_type;

#define MD5_INIT_STATE_A 0x67452301u
#define MD5_INIT_STATE_B 0xEFCDAB89u
#define MD5_INIT_STATE_C 0x98BADCFEu
#define MD5_INIT_STATE_D 0x10325476u

void md5_update(md5_ctx_type* ctx, const uint8_t* data, uint32_t length);
// Writes the 16-byte digest and clears the whole context.
void md5_final(uint8_t digest[16], md5_ctx_type* ctx);

#ifdef __cplusplus
}
#endif

#endif
