// The voice path: the audio of one SCO or eSCO link between the baseband and the
// audio processor. The audio processor reads speaker samples from and writes
// microphone samples to a shared audio buffer once per voice period (told where
// and how often through the audio command mailbox); three baseband comparators
// (microphone, speaker, low-power audio) interrupt at the link's period, and at
// each the codec runs between the buffer and the air payloads. On the air side
// the frame interrupt takes the payload to send from here, lands received copies
// in the copy buffers chosen here, and the speaker interrupt combines the up to
// three copies of an eSCO instance into one payload with an erasure mask.
#pragma once

#include <cstdint>

#include "nbplc.h"
#include "pfal_lc.h"
#include "slc_dispatcher.h"

struct LLM_LinkRecord;
struct SLC_VoiceSlot;

// A voice channel: owned by the link manager, embedded in the voice slot record.
struct PFAL_VOICE_Channel {
  SLC_VoiceSlot* slot;
  uint8_t air_coding;  // 0 CVSD, 1 u-law, 2 A-law, 3 transparent data (wide-band)
};

// The voice slot record of one synchronous link (the link manager's; the slot
// jobs, the frame interrupt and the voice path read and write it).
struct SLC_VoiceSlot {
  uint8_t toggle;           // flips at each eSCO instance
  uint8_t retransmit_mask;  // bit 0 the last window transmitted, bit 1 received (bit 2 cleared with it)
  SLC_DispatchJob* slot_job;        // kind 1 or 34
  SLC_DispatchJob* retransmit_job;  // kind 35 of the current instance, or none
  uint32_t window_end;
  LLM_LinkRecord* connection;  // the synchronous link's ACL
  SLC_PeriodicTiming timing;   // anchor, next instant, offset, interval (ticks)
  uint8_t retransmit_step;
  uint8_t esco;  // non-zero: the link has a retransmission window
  PFAL_VOICE_Channel channel;
  uint16_t remaining;
  uint8_t control_flags;  // bit 3: instances are skipped (link suspended)
  // Frame fields.
  uint8_t packet_row;  // 0 SCO, 2 basic-rate eSCO, 3 EDR eSCO
  uint8_t tx_type, rx_type;  // packet types (low 4 bits)
  uint8_t lt_addr, seqn, arqn, last_rx_seqn;
  uint8_t control;  // bit 0 a transmit is due, bit 1 a reception is due, bit 2 the reception was counted
  uint16_t attempts, received;
  uint16_t length;  // payload bytes per instance
  uint8_t rx_mask;  // bit 0: received in this instance
  // The deadline (native clock, 0x80000000: none) by which ACL data of the link may
  // share a SCO instance.
  uint32_t acl_deadline;
  // eSCO receptions due and good ones in the adaptation's period (written by the
  // frame interrupt, read and cleared under the Bluetooth database lock).
  uint32_t adapt_total;
  uint16_t adapt_good;
};

// Channel states.
enum : uint8_t { PFAL_VOICE_NO_CHANNEL = 0, PFAL_VOICE_STOPPED = 1, PFAL_VOICE_RUNNING = 2 };

constexpr uint32_t PFAL_VOICE_AUDIO_BYTES = 960;
constexpr uint32_t PFAL_VOICE_COPY = 60;     // bytes of one payload buffer
constexpr uint32_t PFAL_VOICE_SPKR = 240;    // speaker samples, offset in the audio buffer
constexpr uint32_t PFAL_VOICE_MIC = 480;     // microphone samples
constexpr uint32_t PFAL_VOICE_WB_MIC = 720;  // wide-band microphone frame being assembled
constexpr uint32_t PFAL_VOICE_SAMPLES_BYTES = 240;

struct PFAL_VOICE_BuffersRec {
  uint8_t state;
  uint8_t loopback;
  uint8_t* silence;  // 60 bytes in the exchange memory
  void* intc;        // the interrupt controller's handle
  uint8_t* audio;    // 960 bytes in the exchange memory
};
extern PFAL_VOICE_BuffersRec PFAL_VOICE_Buffers;

struct PFAL_VOICE_CodecOps {
  void (*init)(void);
  void (*start)(PFAL_VOICE_Channel* channel);
  void (*speaker_frame)(void);
  void (*mic_frame)(void);
  void (*speaker_offset)(BT_Clock* out);
  void (*mic_offset)(BT_Clock* out, uint32_t kind);  // kind 0 microphone, else low-power audio
};
extern const PFAL_VOICE_CodecOps PFAL_VOICE_NbsCodec;
extern const PFAL_VOICE_CodecOps PFAL_VOICE_WbsCodec;

// Output payload qualities.
enum : uint8_t { PFAL_VOICE_Q_GOOD = 0, PFAL_VOICE_Q_ONE_BAD = 1, PFAL_VOICE_Q_COMBINED = 2, PFAL_VOICE_Q_NONE = 3 };

// The context: the fields before `output` and the masks are cleared at the first
// allocation; the codec areas follow.
struct PFAL_VOICE_CtxRec {
  SLC_VoiceSlot* slot;
  const PFAL_VOICE_CodecOps* codec;
  uint32_t sample_rate;
  uint32_t period_us;
  BT_Clock speaker, mic, lpa;
  uint16_t length;
  uint16_t bit_threshold;
  uint16_t speaker_interrupts, lost_frames, erased_losses, good_copies, empty_instances, single_bad, pairs,
      triples, triple_to_pair;
  uint8_t quality;
  uint8_t copy_status[3];  // 0 not received, 1 good, 2 with errors
  uint8_t combining;
  uint8_t copy_index;
  PFAL_VOICE_Channel* active;
  PFAL_VOICE_Channel* pending_channel;
  uint16_t pending_length;
  uint8_t pending_esco;
  uint8_t pending;
  alignas(4) uint8_t output[60];
  alignas(4) uint8_t erasure[60];
};
extern PFAL_VOICE_CtxRec PFAL_VOICE_Ctx;
// The power-mode word the voice path voted last.
extern uint32_t PFAL_VOICE_vote;

// The narrow-band codec's area.
struct PFAL_VOICE_NbsArea {
  int16_t decoded[62];
  uint16_t erased_limit;
  NBPLC_State plc;
  NBPLC_Params params;
  uint8_t plc_ready;
};
// The wide-band codec's parser and sequence state.
struct PFAL_VOICE_WbsCtx {
  uint8_t row, tx_seq, rx_seq, mic_index, since_frame, per_frame, parser, collected, synced;
};
struct PFAL_VOICE_WbsArea {
  uint8_t encoded[60];
  uint8_t received[60];
  uint8_t header_mask[8];
  alignas(8) uint8_t enc_state[88];
  alignas(8) uint8_t enc_work[1376];
  alignas(8) uint8_t dec_state[100];
  alignas(8) uint8_t dec_work[1376];
  alignas(8) uint8_t plc_state[1552];
  alignas(8) uint8_t dec_scratch[512];
  PFAL_VOICE_WbsCtx w;
  uint8_t invalid_interval_logged;
};
union PFAL_VOICE_CodecArea {
  PFAL_VOICE_NbsArea nb;
  PFAL_VOICE_WbsArea wb;
};
extern PFAL_VOICE_CodecArea PFAL_VOICE_codecArea;

// The mSBC row: bytes 0-4 the frame settings, 5 ticks per frame, 6-7 the
// microphone offset fraction, 8 its ticks, 9 samples per frame, 10 frame bytes.
extern const uint8_t PFAL_VOICE_MsbcParams[1][12];
extern const uint8_t PFAL_VOICE_H2Nibbles[4];

// --- Operations --------------------------------------------------------------------
void PFAL_VOICE_Init(void);
uint32_t PFAL_VOICE_AllocChannel(PFAL_VOICE_Channel* channel);
void PFAL_VOICE_FreeChannel(PFAL_VOICE_Channel* channel);
uint32_t PFAL_VOICE_UpdateChan(SLC_VoiceSlot* slot, PFAL_VOICE_Channel* channel, uint16_t length, uint8_t esco);
void PFAL_VOICE_StopChannel(PFAL_VOICE_Channel* channel);
void PFAL_VOICE_PlaceTxPayload(SLC_VoiceSlot* slot, uint16_t length);
void PFAL_VOICE_SelectRxBuffer(SLC_VoiceSlot* slot);
void PFAL_VOICE_ReportRx(SLC_VoiceSlot* slot, uint32_t good);
// The voice slot record an activity serves (its parameter record under the SCO and
// eSCO descriptors 31 to 35), or null.
SLC_VoiceSlot* PFAL_VOICE_SlotOfActivity(const struct SLC_ActivityCtx* activity);
void PFAL_VOICE_AddSilenceEntry(uint16_t length);
void PFAL_VOICE_SetLoopback(uint32_t on);
uint8_t PFAL_VOICE_GetLoopback(void);
void PFAL_VOICE_InstanceHook(PFAL_VOICE_Channel* channel);
void PFAL_VOICE_VendorHook(void);
uint32_t PFAL_VOICE_MicIsr(void);
uint32_t PFAL_VOICE_SpkrIsr(void);
uint32_t PFAL_VOICE_MicLpaIsr(void);
void PFAL_VOICE_SetupNextAudioMicInterrupt(void);
void PFAL_VOICE_SetupNextAudioSpkrInterrupt(void);
void PFAL_VOICE_SetupNextAudioMicLpaInterrupt(void);
void PFAL_VOICE_DeferUpdate(PFAL_VOICE_Channel* channel, uint16_t length, uint8_t esco);
void PFAL_VOICE_ApplyPending(void);
void PFAL_VOICE_CombineReceived(void);
void PFAL_VOICE_CombineTriple(void);

// --- Codecs ------------------------------------------------------------------------
void PFAL_VOICE_NBS_Init(void);
void PFAL_VOICE_NBS_Start(PFAL_VOICE_Channel* channel);
void PFAL_VOICE_NBS_SpkrFrame(void);
void PFAL_VOICE_NBS_MicFrame(void);
void PFAL_VOICE_NBS_GetSpkrClkOffset(BT_Clock* out);
void PFAL_VOICE_NBS_GetMicClkOffset(BT_Clock* out, uint32_t kind);
void PFAL_VOICE_WBS_Init(void);
void PFAL_VOICE_WBS_Start(PFAL_VOICE_Channel* channel);
void PFAL_VOICE_WBS_SpkrFrame(void);
void PFAL_VOICE_WBS_MicFrame(void);
void PFAL_VOICE_WBS_GetSpkrClkOffset(BT_Clock* out);
void PFAL_VOICE_WBS_GetMicClkOffset(BT_Clock* out, uint32_t kind);
void PFAL_VOICE_WBS_EncodeFrame(void);
uint32_t PFAL_VOICE_WBS_DecodeFrame(void);
uint32_t PFAL_VOICE_WBS_FixHeader(uint8_t* frame, const uint8_t* mask, uint32_t limit);
void PFAL_VOICE_WBS_Conceal(int16_t* pcm, uint32_t status);

// Audio mailbox commands of the voice path.
enum : uint32_t { PFAL_VOICE_CMD_START = 1, PFAL_VOICE_CMD_STOP = 2, PFAL_VOICE_CMD_PENDING = 3,
                  PFAL_VOICE_CMD_SWITCHED = 4 };
// Power-mode votes.
constexpr uint32_t PFAL_VOICE_VOTE_ACTIVE = 0x0D80, PFAL_VOICE_VOTE_RELEASED = 0x0980;
