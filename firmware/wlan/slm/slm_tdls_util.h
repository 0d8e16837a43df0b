// Helpers shared by the TDLS files: the frame layout of the templates, the
// validity of a peer and its BSS, the time in ms and the job of the indication.
#pragma once

#include <cstdint>

#include "hal_tdls.h"
#include "pwrsave_lock.h"

struct tHalBssEntry;

constexpr uint32_t SLM_TDLS_HDR_OFFSET = 44;  // the MPDU header's offset in a transmit BD
// Bytes after the header: LLC/SNAP 8, payload type, category, then the action's fields.
constexpr uint32_t SLM_TDLS_PTI_LEN = 35, SLM_TDLS_PTR_LEN = 32;
constexpr uint32_t SLM_TDLS_CHSW_REQ_LEN = 42, SLM_TDLS_CHSW_RSP_LEN = 39;
constexpr uint8_t SLM_JOB_TDLS_IND = 53;
constexpr uint32_t SLM_TDLS_BTQM_POLLS = 20000;  // of 10 us

bool slmTdlsStaValid(uint8_t sta);
// The HAL's TDLS record of a peer station, which the host's link-established request
// fills: the initiator flag, buffer-STA support, the U-APSD delivery- and
// trigger-enabled queue masks, the maximum service period and the pseudo BSS (255:
// none). An index of 41 or more reads as a peer with none of them.
inline const tHalTdlsPeer* slmTdlsHalPeer(uint8_t sta) {
  static const tHalTdlsPeer kNone = {0, 0, 0, 0, 0, 255};
  return sta < 41 ? &halTdls.peer[sta] : &kNone;
}
// The valid BSS of a valid station, else null.
tHalBssEntry* slmTdlsBssOf(uint8_t sta);
uint32_t slmTdlsNowMs();
uint32_t slmTdlsTemplateHdrLen(const uint8_t* bd);
// Copies a template (frame in air order) into `out` with the next sequence number
// and its frame words swapped to the hardware's order; the bytes in use.
uint32_t slmTdlsSwapTemplate(const uint8_t* tmpl, uint8_t* out);
// The lowest queue (below 8) of a queue mask, else 8.
inline uint8_t slmTdlsLowestQueue(uint16_t mask) {
  for (uint8_t q = 0; q < 8; ++q)
    if (mask & 1u << q) return q;
  return 8;
}
