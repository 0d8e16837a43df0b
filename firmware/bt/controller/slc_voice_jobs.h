// The SCO and eSCO slot jobs: kind 1 (SCO, and the test modes' synchronous
// traffic) and kind 34 (eSCO) at each reserved instance, and kind 35, the eSCO
// retransmission window after the reserved slots. The link manager creates the
// voice slot record and the first job with its parameter block.
#pragma once

#include <cstdint>

#include "pfal_voice.h"
#include "slc_dispatcher.h"

// The parameter block of kinds 1, 34 and 35 (a dispatcher buffer at the job's
// context word). Its first word is the mark below, which is odd and so never the
// low word of a pointer: a block the link manager's own synchronous records put
// there (a record pointer first) is told apart and left to its owner.
constexpr uint32_t SLC_VOICE_PARAMS_MARK = 0x564F4301;
struct SLC_VoiceJobParams {
  uint32_t mark;
  uint16_t radio_a, radio_b;  // to the activity's radio values; B is also the voice interval
  SLC_VoiceSlot* slot;
  uint8_t tx_type, rx_type;   // low 4 bits
  uint8_t update_flags;       // bit 0 re-arm, bit 1 voice channel timing update pending
};
static_assert(sizeof(SLC_VoiceJobParams) <= BT_DISPATCH_PAYLOAD, "the block is one dispatcher buffer");

// Descriptors of the synchronous frames.
enum : uint32_t {
  SLC_DESC_SCO_MASTER = 31, SLC_DESC_SCO_TX_ONLY = 32, SLC_DESC_ESCO_MASTER = 33, SLC_DESC_ESCO_TX_ONLY = 34,
  SLC_DESC_ESCO_SLAVE = 35,
};

uint32_t SLC_VoiceSlotStart(SLC_DispatchJob* job);
uint32_t SLC_VoiceSlotLate(SLC_DispatchJob* job);
uint32_t SLC_EscoRetransmitStart(SLC_DispatchJob* job);
void SLC_PostEscoRetransmit(SLC_VoiceSlot* slot);
uint32_t SLC_EscoRetransmitSuppressed(const SLC_VoiceSlot* slot);
uint32_t SLC_VoiceChanUpdate(SLC_VoiceSlot* slot, uint16_t interval, uint8_t esco);
void SLC_VoiceChanStop(SLC_VoiceSlot* slot);
