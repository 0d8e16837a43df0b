// Key-value buffers and the byte arrays under them.
#include <cstring>

#include "core_work.h"
#include "err.h"
#include "rpmclient.h"

namespace {
constexpr const char* kFile = "kvp";
// Rounds up to a multiple of 4, so 5 gives 8 and 8 stays 8. Inputs above 0xFFFFFFFC wrap to 0,
// which kvp_get has to allow for.
uint32_t pad4(uint32_t n) { return (n + 3) & ~3u; }
}  // namespace

void bytearray_init(bytearray* b, uint32_t capacity) {
  b->external = 0;
  b->size = 0;
  b->capacity = capacity;
  b->data = capacity ? static_cast<uint8_t*>(Core_Malloc(capacity)) : nullptr;
  if (capacity && !b->data) ERR_FATAL_FILE(kFile, "bytearray not allocated", capacity, 0, 0);
}

void bytearray_free(bytearray* b) {
  // External memory belongs to the caller, so only the pointer is dropped here. The external flag
  // itself is left as it was.
  if (!b->external && b->data) Core_Free(b->data);
  b->data = nullptr;
  b->size = b->capacity = 0;
}

void bytearray_clear(bytearray* b) {
  if (!b->external) b->size = 0;
}

void bytearray_put(bytearray* b, const void* data, uint32_t length) {
  // Writes to an external buffer are silently dropped, so a kvp laid over foreign memory is
  // read-only.
  if (b->external || !length) return;
  if (length > 0xFFFFFFFFu - b->size) ERR_FATAL_FILE(kFile, "bytearray overflow", b->size, length, 0);
  const uint32_t need = b->size + length;
  if (need > b->capacity) {
    // Growth takes the larger of twice the current size and the exact need. With size 8, adding 4
    // to a full buffer allocates 16, while adding 100 allocates 108. Doubling saturates instead of
    // wrapping.
    const uint32_t doubled = b->size > 0x7FFFFFFFu ? 0xFFFFFFFFu : 2 * b->size;
    const uint32_t cap = doubled > need ? doubled : need;
    auto* p = static_cast<uint8_t*>(Core_Malloc(cap));
    if (!p) ERR_FATAL_FILE(kFile, "bytearray not allocated", cap, 0, 0);
    if (b->size) std::memcpy(p, b->data, b->size);
    if (b->data) Core_Free(b->data);
    b->data = p;
    b->capacity = cap;
  }
  if (data) {
    std::memcpy(b->data + b->size, data, length);
  } else {
    // A null source means zero fill; kvp_put relies on this for its padding.
    std::memset(b->data + b->size, 0, length);
  }
  b->size = need;
}

kvp* kvp_create(uint32_t capacity) {
  // The kvp and its bytearray share one allocation, so freeing k in kvp_destroy releases both.
  auto* k = static_cast<kvp*>(Core_Malloc(sizeof(kvp) + sizeof(bytearray)));
  if (!k) ERR_FATAL_FILE(kFile, "kvp not allocated", capacity, 0, 0);
  k->buffer = reinterpret_cast<bytearray*>(k + 1);
  bytearray_init(k->buffer, capacity);
  k->read_offset = 0;
  return k;
}

kvp* kvp_create_over(void* data, uint32_t length) {
  kvp* k = kvp_create(0);
  kvp_swapbuffer(k, data, length);
  return k;
}

void kvp_destroy(kvp* k) {
  if (!k) return;
  bytearray_free(k->buffer);
  Core_Free(k);
}

void kvp_swapbuffer(kvp* k, void* data, uint32_t length) {
  bytearray_free(k->buffer);
  k->buffer->external = 1;
  k->buffer->data = static_cast<uint8_t*>(data);
  k->buffer->size = k->buffer->capacity = length;
  k->read_offset = 0;
}

// A record is key, length, value, then zero padding to 4 bytes. The stored length excludes the
// padding: a 5-byte value stores 5 and takes 8 + 5 + 3 = 16 bytes.
void kvp_put(kvp* k, uint32_t key, uint32_t length, const void* value) {
  const uint32_t header[2] = {key, length};
  bytearray_put(k->buffer, header, sizeof header);
  bytearray_put(k->buffer, value, length);
  if (pad4(length) != length) bytearray_put(k->buffer, nullptr, pad4(length) - length);
}

void kvp_clear(kvp* k) {
  bytearray_clear(k->buffer);
  k->read_offset = 0;
}

void kvp_reset(kvp* k) { k->read_offset = 0; }

int kvp_get(kvp* k, uint32_t* key, uint32_t* length, const uint8_t** value) {
  const uint32_t size = k->buffer->size;
  const uint32_t at = k->read_offset;
  // The first test keeps the subtraction from wrapping. A failed read leaves the offset alone, so
  // kvp_eof can still be false after a truncated record; loops should stop on a 0 result.
  if (at > size || size - at < 8) return 0;
  uint32_t kl[2];
  std::memcpy(kl, k->buffer->data + at, 8);
  if (kl[1] > size - at - 8) return 0;
  *key = kl[0];
  *length = kl[1];
  *value = k->buffer->data + at + 8;
  const uint32_t padded = pad4(kl[1]) < kl[1] ? kl[1] : pad4(kl[1]);
  // The last value may lack its padding, in which case the offset stops at size rather than beyond
  // it.
  k->read_offset = padded > size - at - 8 ? size : at + 8 + padded;
  return 1;
}

int kvp_eof(const kvp* k) { return k->read_offset >= k->buffer->size; }
uint32_t kvp_get_size(const kvp* k) { return k->buffer->size; }
const uint8_t* kvp_get_raw_bytes(const kvp* k) { return k->buffer->data; }
