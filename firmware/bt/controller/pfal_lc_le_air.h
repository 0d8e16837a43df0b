// The LE air steps the slot state machine's LE chain and the ANT chain (which
// runs on the LE radio path) both take: the coexistence words of an LE
// activity, the close of the air work and the clearing of the chain's enables.
#pragma once

#include <cstdint>

#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "slc_frame.h"

namespace pfal_lc_le_air {

constexpr uint32_t kEvent4 = 0x10, kEnables05 = 0x3F;
constexpr uint32_t kReg37C = 0x37C;

inline void coex_word(uint32_t w) { pfal_bb_out(BB_COEX_WORD, w); }
inline uint32_t le_word(const SLC_ActivityCtx& a) {
  return PFAL_LC_CoexBase(a.ap.coex_priority, true) | 0x4021 | PFAL_LC_CoexLevel(3);
}
inline uint32_t le_rx_word(const SLC_ActivityCtx& a) {
  return PFAL_LC_CoexBase(a.ap.coex_priority, false) | 0x21 | PFAL_LC_CoexLevel(4);
}
inline uint32_t le_idle_word() { return PFAL_LC_CoexLevel(6) | 0x4020 | PFAL_LC_CoexLevel(3); }

// The close of the air work: the transmit and receive bits of 0x37C and the
// receive control off, event 4 off, 0x37C bit 7 set.
inline void close_air() {
  pfal_bb_out_masked(kReg37C, 0x05, 0x00);
  pfal_bb_out_masked(BB_RX_CTRL, 0x03, 0x00);
  PFAL_LC_Disable(kEvent4);
  PFAL_LC_Ack(kEvent4);
  pfal_bb_set_bit(kReg37C, 7);
}

inline void clear_enables() {
  PFAL_LC_Disable(kEnables05);
  PFAL_LC_Ack(kEnables05);
}

}  // namespace pfal_lc_le_air
