// Small helpers shared by the coexistence files of the link manager: the HAL's BSS
// entries by session, their validity, the microsecond counter, TSFs and logging.
#pragma once

#include <cstdint>

#include "hal_context.h"
#include "hal_table_entries.h"
#include "slm_coex.h"
#include "slm_common.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace slm_coex {

inline slmCoexSessionInfo& S(uint8_t s) { return slmCoexContext.session[s < SLM_COEX_SESSIONS ? s : 0]; }
inline tHalBssEntry& bss(uint8_t s) { return hal_table::g_bss[s < SLM_COEX_SESSIONS ? s : 0]; }
inline bool bss_valid(uint8_t s) {
  return s < SLM_COEX_SESSIONS && hal_table::bss_valid(halGetMacContext(), s);
}
inline uint32_t now_us() { return WLAN_Util_RegRead(COEX_REG_USEC); }
inline bool on_2g(uint8_t s) { return S(s).channel < 16; }
inline uint8_t active() { return slmCoex_getActiveSessionBssIdx(); }
inline bool in_ps(uint8_t s) {
  return s < SLM_COEX_SESSIONS && (slmCommonGetBssPrivInfo(s)->pwr.uBssPsFlags & 1);
}
inline uint32_t bits(uint32_t value, uint32_t lo, uint32_t width) { return value >> lo & ((1u << width) - 1); }

// The BSS's TSF (the TSF register pair for an invalid one).
uint64_t tsf(uint8_t s);
// The NULL frame with `pm` through the PM-frame sender (source 4) to the session's
// access point, unless a coexistence frame for the BSS is queued already (its PM
// bit then becomes `pm`); 1 when a frame was sent or updated.
uint32_t send_pm(uint8_t s, uint8_t pm, uint32_t queueOnly);
// 1 when a coexistence frame for the session's BSS waits in the PM defer queue
// (its PM bit is then set to `pm`).
uint32_t pm_queued(uint8_t s, uint8_t pm);
// Posts a coexistence job: type, then the parameter bytes from byte 4 of the job.
uint32_t post_job(uint8_t type, const void* params, uint32_t length);
// The session whose BSS is in multi-channel concurrency with a non-zero MCC context.
bool mcc_ctx_blocks();

}  // namespace slm_coex
