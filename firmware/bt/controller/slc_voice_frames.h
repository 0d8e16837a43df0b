// The SCO and eSCO frames in the frame interrupt: the transmissions of the
// reserved slots and retransmission windows (descriptors 31 to 35), the choice of
// the voice receive-dispatch rows (2 basic-rate, 3 EDR) for a reception on the
// voice link, and their payload stage, which tells the voice path whether a good
// voice payload arrived.
#pragma once

#include <cstdint>

struct SLC_ActivityCtx;

// Control byte bits of the voice slot record.
enum : uint8_t { SLC_VOICE_TX_DUE = 0x01, SLC_VOICE_RX_DUE = 0x02, SLC_VOICE_RX_COUNTED = 0x04 };
// Receive-dispatch rows of the voice links.
enum : uint32_t { SLC_RX_ROW_ESCO = 2, SLC_RX_ROW_ESCO_EDR = 3 };

struct SLC_VoiceFrameStats {
  uint32_t sco_tx, esco_tx, header_only, dv_tx, acl_in_voice;
  uint32_t rx_good, rx_bad, windows_closed;
};
extern SLC_VoiceFrameStats SLC_voiceFrameStats;

// `txSetup` of descriptors 31 and 32 (SCO) and 33 and 34 (eSCO): the slots sent.
uint32_t SLC_ScoTx(SLC_ActivityCtx* next);
uint32_t SLC_EscoTx(SLC_ActivityCtx* next);
// `rxSetup` of descriptors 33 and 35.
uint32_t SLC_EscoRxSetup(SLC_ActivityCtx* next);
// `rxDone` of descriptors 31, 33 and 35: the ACL judgement of the header, then a
// reception on the voice link goes to the voice rows.
uint32_t SLC_VoiceRxDone(SLC_ActivityCtx* done);
// Payload stage of rows 2 and 3.
uint32_t SLC_VoiceRxPayload(SLC_ActivityCtx* done);
