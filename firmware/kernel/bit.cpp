/*
 * Packs, unpacks and copies bit fields by walking them in chunks that never cross a byte of the
 * buffer. The exported functions assert their pointers, then widen to or narrow from the 64-bit
 * value that PackBits and UnpackBits work on. CopyBits joins those two, and the Plain or Swapped
 * reader passed to it decides the order of the source bytes.
 */
#include "bit.h"

#include "err_assert.h"
#include "qw.h"

namespace {

const char kFile[] = "bit";

// Writes the low len bits of value (len up to 64) at pos.
void PackBits(uint64_t value, uint8_t* dst, uint32_t pos, uint32_t len) {
  // 0xABCD at pos 4, len 16 goes out as 0xA into the low half of byte 0, 0xBC into byte 1 and 0xD
  // into the high half of byte 2. A len of 0 writes nothing.
  while (len > 0) {
    uint32_t byte = pos / 8;
    uint32_t offset = pos % 8;
    uint32_t take = 8 - offset < len ? 8 - offset : len;
    uint32_t rest = len - take;  // field bits still to write after this chunk
    // Shifting a 64-bit value by 64 or more is undefined, so such leading bits become 0.
    uint32_t chunk = rest >= 64 ? 0 : static_cast<uint32_t>(value >> rest) & ((1u << take) - 1);
    uint32_t shift = 8 - offset - take;
    uint32_t mask = ((1u << take) - 1) << shift;
    dst[byte] = static_cast<uint8_t>((dst[byte] & ~mask) | (chunk << shift));
    pos += take;
    len = rest;
  }
}

// Reads len bits (up to 64) at pos of a byte stream whose byte i is at(i).
template <typename ByteAt>
uint64_t UnpackBits(ByteAt at, uint32_t pos, uint32_t len) {
  uint64_t value = 0;
  while (len > 0) {
    uint32_t offset = pos % 8;
    uint32_t take = 8 - offset < len ? 8 - offset : len;
    uint32_t chunk = (static_cast<uint32_t>(at(pos / 8)) >> (8 - offset - take)) & ((1u << take) - 1);
    value = (value << take) | chunk;
    pos += take;
    len -= take;
  }
  return value;
}

template <typename ByteAt>
void CopyBits(ByteAt at, uint32_t src_pos, uint8_t* dst, uint32_t dst_pos, uint32_t len) {
  while (len > 0) {
    // Each piece is read in full before it is written, but pieces go front to back: if dst
    // overlaps src further on, later pieces can read bits already changed.
    uint32_t take = len < 32 ? len : 32;
    PackBits(UnpackBits(at, src_pos, take), dst, dst_pos, take);
    src_pos += take;
    dst_pos += take;
    len -= take;
  }
}

auto Plain(const uint8_t* src) {
  return [src](uint32_t i) { return src[i]; };
}

// Byte i of the stream is byte i ^ 1 of memory: each 16-bit word is swapped.
auto Swapped(const uint8_t* src) {
  // Indexes 0, 1, 2, 3 read memory bytes 1, 0, 3, 2, so even a one-byte read at index 0 needs the
  // whole first word to exist.
  return [src](uint32_t i) { return src[i ^ 1u]; };
}

}  // namespace

extern "C" {

void b_packb(uint8_t value, uint8_t* dst, uint32_t pos, uint32_t len) {
  ERR_ASSERT(kFile, dst != NULL);
  // The value is widened first, so a len above 8 puts zeros ahead of it.
  PackBits(value, dst, pos, len);
}

void b_packw(uint16_t value, uint8_t* dst, uint32_t pos, uint32_t len) {
  ERR_ASSERT(kFile, dst != NULL);
  PackBits(value, dst, pos, len);
}

void b_packd(uint32_t value, uint8_t* dst, uint32_t pos, uint32_t len) {
  ERR_ASSERT(kFile, dst != NULL);
  PackBits(value, dst, pos, len);
}

void b_packq(const void* qw, uint8_t* dst, uint32_t pos, uint32_t len) {
  ERR_ASSERT_TEXT(kFile, qw != NULL, "Assertion (uint32*)qw != NULL failed");
  ERR_ASSERT(kFile, dst != NULL);
  uint64_t value = (static_cast<uint64_t>(qw_hi(qw)) << 32) | qw_lo(qw);
  PackBits(value, dst, pos, len);
}

uint8_t b_unpackb(const uint8_t* src, uint32_t pos, uint32_t len) {
  ERR_ASSERT(kFile, src != NULL);
  // A field longer than 8 bits keeps only its last 8.
  return static_cast<uint8_t>(UnpackBits(Plain(src), pos, len));
}

uint16_t b_unpackw(const uint8_t* src, uint32_t pos, uint32_t len) {
  ERR_ASSERT(kFile, src != NULL);
  return static_cast<uint16_t>(UnpackBits(Plain(src), pos, len));
}

uint32_t b_unpackd(const uint8_t* src, uint32_t pos, uint32_t len) {
  ERR_ASSERT(kFile, src != NULL);
  return static_cast<uint32_t>(UnpackBits(Plain(src), pos, len));
}

void b_unpackq(const uint8_t* src, uint32_t pos, uint32_t len, void* qw) {
  ERR_ASSERT(kFile, src != NULL);
  ERR_ASSERT_TEXT(kFile, qw != NULL, "Assertion (uint32*)qw != NULL failed");
  uint64_t value = UnpackBits(Plain(src), pos, len);
  // A field shorter than 64 bits ends up right-aligned, with zeros above it.
  qw_set(qw, static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value));
}

void b_copy(const uint8_t* src, uint32_t src_pos, uint8_t* dst, uint32_t dst_pos, uint32_t len) {
  ERR_ASSERT(kFile, src != NULL);
  ERR_ASSERT(kFile, dst != NULL);
  CopyBits(Plain(src), src_pos, dst, dst_pos, len);
}

void b_copy_swapped(const uint8_t* src, uint32_t src_pos, uint8_t* dst, uint32_t dst_pos,
                    uint32_t len) {
  ERR_ASSERT(kFile, src != NULL);
  ERR_ASSERT(kFile, dst != NULL);
  CopyBits(Swapped(src), src_pos, dst, dst_pos, len);
}

void b_copy_swapped_shift1(const uint8_t* src, uint8_t* dst, uint32_t len) {
  ERR_ASSERT(kFile, src != NULL);
  ERR_ASSERT(kFile, dst != NULL);
  // Position 9 passes over the first logical byte, which lies at src[1], and the top bit of the
  // second, at src[0].
  CopyBits(Swapped(src), 8 + 1, dst, 0, len);
}

void b_copy_swapped_shift2(const uint8_t* src, uint8_t* dst, uint32_t len) {
  ERR_ASSERT(kFile, src != NULL);
  ERR_ASSERT(kFile, dst != NULL);
  CopyBits(Swapped(src), 8 + 2, dst, 0, len);
}

}  // extern "C"
