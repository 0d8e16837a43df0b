#include "llm_data.h"

#include <cstring>

#include "bt_buf.h"

// Stored page 0 is all ones, so the advertised page is the enable mask itself; the
// LE features and page 2 are the controller's configured values.
LLM_LocalDevice LLM_localDevice = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x1F, 0x03},
    0};
const uint8_t LLM_featureMask[8] = {0xFF, 0xFE, 0x8F, 0xFE, 0xDB, 0xFF, 0x5B, 0x87};
const uint8_t LLM_leFeatureMask[8] = {0x1F, 0, 0, 0, 0, 0, 0, 0};
LLM_EirChunk LLM_eirChunks[LLM_EIR_CHUNKS];
LLM_EirRecord LLM_eir;

namespace {
const uint8_t* mask_in_place(uint8_t* bytes, const uint8_t* mask) {
  for (uint32_t i = 0; i < 8; ++i) bytes[i] &= mask[i];
  return bytes;
}
constexpr uint32_t kClockMask = 0x0FFFFFFF;
}  // namespace

const uint8_t* LLM_getLocalFeatures(void) { return mask_in_place(LLM_localDevice.features, LLM_featureMask); }
const uint8_t* LLM_getLocalLeFeatures(void) {
  return mask_in_place(LLM_localDevice.le_features, LLM_leFeatureMask);
}

void LLM_getLocalFeaturePage(uint8_t page, uint8_t out[8]) {
  std::memset(out, 0, 8);
  if (page == 0) std::memcpy(out, LLM_getLocalFeatures(), 8);
  if (page == 1) out[0] = LLM_localDevice.host_features;
  if (page == 2) std::memcpy(out, LLM_localDevice.page2, 2);
}

uint32_t LLM_slotsUntilInstant(uint32_t clock, uint32_t instant) {
  return ((((2 * instant) | 0x10000000u) - clock) & kClockMask) / 2;
}

uint32_t LLM_instantAfter(uint32_t clock, uint32_t multiplier, uint32_t interval, uint32_t minimum,
                          uint32_t* distance) {
  uint32_t d = multiplier * interval;
  if (d < minimum) d = minimum;
  *distance = d;
  return (clock / 2 + d) & 0x7FFFFFE;
}

bool LLM_instantReachable(uint32_t clock, uint32_t instant, uint32_t* distance) {
  *distance = LLM_slotsUntilInstant(clock, instant);
  return *distance <= 0xFFFF;
}

bool LLM_intervalsCompatible(uint32_t a, uint32_t b) {
  if (a == b) return true;
  uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
  return lo != 0 && hi % lo == 0;
}

uint8_t* LLM_eirTakeChunk(uint8_t* size) {
  uint32_t used = 0;
  for (uint32_t i = 0; i < LLM_EIR_CHUNKS; ++i) {
    LLM_EirChunk& c = LLM_eirChunks[i];
    if (c.buffer) {
      used += c.size;
      if (c.in_use) continue;
      c.in_use = 1;
      *size = c.size;
      return c.buffer;
    }
    uint32_t want = i == LLM_EIR_CHUNKS - 1 ? (used < LLM_EIR_TOTAL ? LLM_EIR_TOTAL - used : 0) : *size;
    if (want > LLM_EIR_TOTAL - used) want = LLM_EIR_TOTAL - used;  // never more than the 240 in all
    c.buffer = want ? static_cast<uint8_t*>(BT_BufRawAlloc(want)) : nullptr;
    c.size = c.buffer ? static_cast<uint8_t>(want) : 0;
    if (!c.buffer) break;
    c.in_use = 1;
    *size = c.size;
    return c.buffer;
  }
  *size = 0;
  return nullptr;
}

bool LLM_eirStore(const uint8_t* data, uint32_t length) {
  uint32_t done = 0;
  while (done < length && LLM_eir.count < LLM_EIR_CHUNKS) {
    uint8_t size = static_cast<uint8_t>(length - done > 255 ? 255 : length - done);
    uint8_t* chunk = LLM_eirTakeChunk(&size);
    if (!chunk || size == 0) break;
    uint32_t n = length - done < size ? length - done : size;
    std::memcpy(chunk, data + done, n);
    LLM_eir.chunk[LLM_eir.count] = chunk;
    LLM_eir.length[LLM_eir.count] = static_cast<uint16_t>(n);
    ++LLM_eir.count;
    done += n;
  }
  return done == length;
}

void LLM_eirClearMarks(void) {
  for (LLM_EirChunk& c : LLM_eirChunks) c.in_use = 0;
}

void LLM_eirRelease(void) {
  BT_BufLock();  // the database lock
  LLM_eirClearMarks();
  LLM_eir = {};
  BT_BufUnlock();
}

bool LLM_byteBlockStore(const uint8_t* data, uint32_t length, LLM_ByteBlock* block, uint8_t capacity) {
  if (length > capacity || (block->buffer && length > block->capacity)) return false;
  if (length == 0) {
    block->length = 0;
    return true;
  }
  if (!block->buffer) {
    block->buffer = static_cast<uint8_t*>(BT_BufRawAlloc(capacity));
    if (!block->buffer) return false;
    block->capacity = capacity;
  }
  std::memcpy(block->buffer, data, length);
  std::memset(block->buffer + length, 0, block->capacity - length);
  block->length = static_cast<uint8_t>(length);
  return true;
}
