// Test support: what the HAL hands the link manager, kept for the tests. The test
// programs link with -Wl,--wrap on the HAL's two link-manager entries (firmware/CMakeLists.txt),
// so every HAL-to-SLM message and every P2P message passes through here on its way to
// the link manager; the image itself keeps no record.
#pragma once

#include <cstdint>
#include <cstring>

#include "wconn_util.h"

constexpr uint32_t PENDING_SLM_KEPT = 16;
struct pending_slm_msg {
  uint16_t id;
  uint16_t length;
  uint8_t body[164];
};
// The HAL-to-SLM messages in order: the first PENDING_SLM_KEPT since the program began.
struct pending_hal_record {
  uint32_t slm_kept;
  pending_slm_msg slm[PENDING_SLM_KEPT];
};
inline pending_hal_record pending_hal_calls;
// The P2P messages: their count and the first 48 bytes of the last one.
struct pending_stats_record {
  uint32_t p2p_msgs;
  uint8_t p2p_msg[48];
};
inline pending_stats_record pending_stats_calls;

// The link manager's own entries, reached under the names the wrap gives them.
extern "C" __attribute__((weak)) void __real__Z16slmMsgDispatcherPvj(void* msg, uint32_t len);
extern "C" __attribute__((weak)) uint32_t __real__Z16slmP2pMsgHandlerPKhjPh(const uint8_t* msg, uint32_t len,
                                                                           uint8_t* freeFlag);

extern "C" __attribute__((used)) inline void __wrap__Z16slmMsgDispatcherPvj(void* msg, uint32_t len) {
  if (msg && len >= 4) {
    const uint8_t* m = static_cast<const uint8_t*>(msg);
    const uint32_t k = pending_hal_calls.slm_kept++;
    if (k < PENDING_SLM_KEPT) {
      pending_slm_msg& r = pending_hal_calls.slm[k];
      r.id = static_cast<uint16_t>(m[0] | m[1] << 8);
      r.length = static_cast<uint16_t>(len);
      std::memcpy(r.body, m, len < sizeof r.body ? len : sizeof r.body);
    }
  }
  if (__real__Z16slmMsgDispatcherPvj)
    __real__Z16slmMsgDispatcherPvj(msg, len);
  else if (msg)
    WCONN_Util_CommandBufferFree(msg);
}

extern "C" __attribute__((used)) inline uint32_t __wrap__Z16slmP2pMsgHandlerPKhjPh(const uint8_t* msg, uint32_t len,
                                                                                  uint8_t* freeFlag) {
  ++pending_stats_calls.p2p_msgs;
  if (msg) std::memcpy(pending_stats_calls.p2p_msg, msg, len < 48 ? len : 48);
  return __real__Z16slmP2pMsgHandlerPKhjPh ? __real__Z16slmP2pMsgHandlerPKhjPh(msg, len, freeFlag) : 0;
}
