// The link manager's data helpers: the local feature pages as advertised, instants
// on a link's piconet clock, interval compatibility, the extended inquiry response
// store (up to four chunks) and the store for host-written byte blocks.
#pragma once

#include <cstdint>

#include "bt_llm.h"

// Little-endian fields of HCI events and LMP PDUs.
inline void LLM_put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void LLM_put32(uint8_t* p, uint32_t v) {
  LLM_put16(p, v);
  LLM_put16(p + 2, v >> 16);
}

// The local device's stored feature bytes (written by the configuration) and the
// host features byte (page 1 byte 0: bit 0 SSP host support, bit 3 SC host support).
struct LLM_LocalDevice {
  uint8_t features[8];     // LMP features page 0
  uint8_t le_features[8];
  uint8_t page2[2];        // first two bytes of extended page 2
  uint8_t host_features;
};
extern LLM_LocalDevice LLM_localDevice;
extern const uint8_t LLM_featureMask[8];
extern const uint8_t LLM_leFeatureMask[8];

// Page 0 masked in place by its enable mask; the stored copy becomes the masked one.
const uint8_t* LLM_getLocalFeatures(void);
const uint8_t* LLM_getLocalLeFeatures(void);
// Pages 0, 1 and 2 (other pages are all zero).
void LLM_getLocalFeaturePage(uint8_t page, uint8_t out[8]);

// Instants in slots against a half-slot clock (28 bits).
uint32_t LLM_slotsUntilInstant(uint32_t clock, uint32_t instant);
uint32_t LLM_instantAfter(uint32_t clock, uint32_t multiplier, uint32_t interval, uint32_t minimum,
                          uint32_t* distance);
bool LLM_instantReachable(uint32_t clock, uint32_t instant, uint32_t* distance);
bool LLM_intervalsCompatible(uint32_t a, uint32_t b);

// The EIR: up to four chunk buffers taken from the heap on first use and kept, the
// fourth taking what the first three left of 240 bytes.
constexpr uint32_t LLM_EIR_CHUNKS = 4;
constexpr uint32_t LLM_EIR_TOTAL = 240;
struct LLM_EirChunk {
  uint8_t* buffer;
  uint8_t size;
  uint8_t in_use;
};
struct LLM_EirRecord {
  uint8_t* chunk[LLM_EIR_CHUNKS];
  uint16_t length[LLM_EIR_CHUNKS];
  uint8_t count;
};
extern LLM_EirChunk LLM_eirChunks[LLM_EIR_CHUNKS];
extern LLM_EirRecord LLM_eir;
// Marks and returns a chunk; *size asks for a new buffer's size and returns the
// chunk's size (0 when none is left).
uint8_t* LLM_eirTakeChunk(uint8_t* size);
bool LLM_eirStore(const uint8_t* data, uint32_t length);
void LLM_eirRelease(void);
void LLM_eirClearMarks(void);

// A host-written byte block of at most `capacity` bytes.
struct LLM_ByteBlock {
  uint8_t* buffer;
  uint8_t length;
  uint8_t capacity;
};
bool LLM_byteBlockStore(const uint8_t* data, uint32_t length, LLM_ByteBlock* block, uint8_t capacity);
