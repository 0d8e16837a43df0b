/*
 * Checks a model blob against one fixed layout and hands out typed pointers into it without
 * copying, so the blob has to outlive every set parsed from it. fotActiveModels picks the set: an
 * installed test blob takes precedence, otherwise the embedded bytes between the two symbols are
 * parsed on first use. Both routes go through fotParseModelBlob, and a failed check ends in null
 * instead of a partly filled set.
 */
#include "fot_models.h"

#include <string.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the model blob is read in place and stores little-endian values");

extern "C" const unsigned char fot_model_blob_begin[];
extern "C" const unsigned char fot_model_blob_end[];

namespace {

uint32_t ReadU32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t Fnv1a(const unsigned char* p, uint32_t n) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// Installed test blob, parsed when installed so readers never write.
const void* g_testBlob = nullptr;
bool g_testValid = false;
FotModelSet g_testSet;

}  // namespace

extern "C" {

int32_t fotParseModelBlob(const void* blob, uint32_t size, FotModelSet* out) {
  static const uint32_t kCounts[FOT_MODEL_SECTIONS] = {
      FOT_MODEL_START39_COUNT, FOT_MODEL_FOLLOW39_COUNT, FOT_MODEL_SET10_COUNT, FOT_MODEL_SET5_COUNT,
      FOT_MODEL_SCORE39_COUNT, FOT_MODEL_SCORE10_COUNT,  FOT_MODEL_YAW_COUNT};
  static const uint32_t kWidths[FOT_MODEL_SECTIONS] = {2, 2, 2, 2, 4, 4, 4};
  const auto* p = static_cast<const unsigned char*>(blob);
  if (!p || !out || size < FOT_MODEL_HEADER_BYTES) return -1;
  if (reinterpret_cast<uintptr_t>(p) % 4 != 0) return -1;
  if (ReadU32(p) != FOT_MODEL_MAGIC || ReadU32(p + 4) != FOT_MODEL_LAYOUT_VERSION ||
      ReadU32(p + 8) != FOT_MODEL_HEADER_BYTES)
    return -1;
  uint32_t payload = 0;
  for (uint32_t s = 0; s < FOT_MODEL_SECTIONS; ++s) {
    if (ReadU32(p + 12 + 4 * s) != kCounts[s]) return -1;
    payload += kCounts[s] * kWidths[s];
  }
  // The subtraction cannot wrap because size was checked against the header length above. Bytes
  // past the payload are accepted and stay outside the checksum.
  if (ReadU32(p + 40) != payload || size - FOT_MODEL_HEADER_BYTES < payload) return -1;
  const unsigned char* body = p + FOT_MODEL_HEADER_BYTES;
  if (Fnv1a(body, payload) != ReadU32(p + 44)) return -1;
  // Sections lie back to back with no padding. The i16 ones come first and each fills a multiple
  // of 4 bytes (set5: 14440 values, 28880 bytes), so the 4-byte alignment of p carries over to the
  // i32 and float sections.
  const unsigned char* at = body;
  out->start39 = reinterpret_cast<const int16_t*>(at);
  at += FOT_MODEL_START39_COUNT * 2;
  out->follow39 = reinterpret_cast<const int16_t*>(at);
  at += FOT_MODEL_FOLLOW39_COUNT * 2;
  out->set10 = reinterpret_cast<const int16_t*>(at);
  at += FOT_MODEL_SET10_COUNT * 2;
  out->set5 = reinterpret_cast<const int16_t*>(at);
  at += FOT_MODEL_SET5_COUNT * 2;
  out->score39 = reinterpret_cast<const int32_t*>(at);
  at += FOT_MODEL_SCORE39_COUNT * 4;
  out->score10 = reinterpret_cast<const int32_t*>(at);
  at += FOT_MODEL_SCORE10_COUNT * 4;
  out->yaw = reinterpret_cast<const float*>(at);
  return 0;
}

const FotModelSet* fotActiveModels(void) {
  // A test blob that failed its check gives null here, with no fallback to the built-in set.
  if (g_testBlob) return g_testValid ? &g_testSet : nullptr;
  // Checked once; the blob is read-only, so the outcome never changes.
  static FotModelSet builtIn;
  static const bool valid =
      fotParseModelBlob(fot_model_blob_begin, uint32_t(fot_model_blob_end - fot_model_blob_begin),
                        &builtIn) == 0;
  return valid ? &builtIn : nullptr;
}

void fotSetModelBlobForTesting(const void* blob, uint32_t size) {
  g_testBlob = blob;
  g_testValid = blob && fotParseModelBlob(blob, size, &g_testSet) == 0;
}

}  // extern "C"
