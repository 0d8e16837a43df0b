// Debug messages of the diag service: the subsystem-id ranges with their masks,
// the message state and the mask operations of the control channel and commands.
// The entries themselves are declared in msg_const.h.
#pragma once

#include <cstdint>

#include "msg_const.h"

constexpr uint8_t MSG_CMD_CODE = 126;        // compact message in the diag buffer
constexpr uint8_t MSG_EXT_CMD_CODE = 121;    // extended message as framed
constexpr uint8_t MSG_KSR_CMD_CODE = 146;    // compressed message
constexpr uint8_t MSG_LEGACY_CMD_CODE = 31;  // legacy record
constexpr uint32_t MSG_SSID_RANGES = 23;
constexpr uint32_t MSG_MAX_STRING = 512;

struct msg_ssid_range {
  uint16_t first;
  uint16_t last;
  const uint32_t* build_masks;
  uint32_t* rt_masks;  // stream 1 (last - first + 1 words), then stream 2
};
extern const msg_ssid_range msg_ssid_table[MSG_SSID_RANGES];

struct msg_state_type {
  uint8_t enabled;  // bit 0 stream 1, bit 1 stream 2
  uint8_t mode;     // 0 normal, 2 legacy
  uint32_t framed;
  uint32_t dropped_total;
  uint32_t dropped_since;
  uint32_t ksr_framed;
  uint32_t ksr_dropped_total;
  uint32_t ksr_dropped_since;
};
extern msg_state_type msg_state;
constexpr uint8_t MSG_MODE_NORMAL = 0;
constexpr uint8_t MSG_MODE_LEGACY = 2;

// Copies the build-time (build = true) or stream-1 run-time masks of first..last;
// 0 when some id lies in no range (its word is then 0).
int msg_get_ssid_masks(bool build, uint16_t first, uint16_t last, uint32_t* out);
int msg_set_rt_mask(uint16_t ss_id, uint32_t mask, uint32_t stream);
void msg_set_all_rt_masks(uint32_t value, uint32_t stream);
// The range whose first id is `first`; null when none.
const msg_ssid_range* msg_find_range_first(uint16_t first);
void msg_masks_enabled_check(uint32_t stream);
void msg_sleep_vote_update(void);
void msg_set_mode(uint8_t mode);
// The descriptor a compact message packet refers to.
const msg_const_record* msg_packet_desc(const uint8_t* pkt);
