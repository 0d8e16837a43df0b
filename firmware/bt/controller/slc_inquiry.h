// Inquiry as the baseband runs it: the inquiry jobs (kinds 20 and 21) with their
// trains and end instant, the ACL link served between trains, and the inquiry
// frames (descriptor 10: ID trains and FHS reception; descriptor 37: the extended
// inquiry response after an FHS) with the inquiry results for the link manager.
#pragma once

#include <cstdint>

struct SLC_DispatchJob;
struct SLC_ActivityCtx;

struct SLC_InquiryCtx {
  SLC_DispatchJob* job;
  uint32_t end;           // the inquiry ends at this native instant
  uint32_t train_switch;  // the next train switch
  uint8_t train;          // 0 train A, 1 train B
  uint8_t page_mirror;    // toggled with the train in periodic inquiry
  uint8_t tx_power_select;  // 1: register 0x028 of the radio = 8, else 0xF7
  uint8_t eir_expected;     // 0 none, 1 an EIR packet comes next, 2 the FHS's EIR did not come
  uint32_t id_frames, empty_windows, fhs_received, results, eir_frames, eir_received;
};
extern SLC_InquiryCtx SLC_inquiry;

// The ACL link served during an inquiry or page: the next instant, and its counters.
struct SLC_InterleaveState {
  uint32_t instant;
  uint16_t counters[2];
};
extern SLC_InterleaveState SLC_interleave;

// Train switch times (ticks) by the voice-link count.
extern const uint16_t SLC_InquiryTrainSwitch[4];
constexpr uint32_t SLC_INQUIRY_LENGTH_TICKS = 4096;  // 1.28 s

uint32_t SLC_InquiryStart(SLC_DispatchJob* job);
uint32_t SLC_InquiryTrain(SLC_DispatchJob* job);
// Serves one ACL link when the interleave instant has come: 1 when the activity
// became that link's.
uint32_t SLC_InquiryInterleaveAcl(void);
void SLC_ResetInterleave(void);

// Descriptor 10 and 37 callbacks.
void SLC_InquiryChannelSetup(void);
uint32_t SLC_InquiryIdTx(SLC_ActivityCtx* next);
uint32_t SLC_InquiryFhsRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_InquiryRxDone(SLC_ActivityCtx* done);
uint32_t SLC_InquiryFhsRx(SLC_ActivityCtx* done);
uint32_t SLC_InquiryResult(SLC_ActivityCtx* done);
uint32_t SLC_EirRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_EirRxDone(SLC_ActivityCtx* done);
uint32_t SLC_EirRx(SLC_ActivityCtx* done);
// Whether an extended inquiry response of `slots` slots can be received before the
// next activity: after it the inquiry goes on (descriptor 10 or 37) and no
// protected job is near, or that job is more than its slots away (one less with
// the auxiliary flag, the second half-slot already spent); another activity next
// leaves room only for a one-slot packet with the auxiliary flag set.
bool SLC_EirFits(uint32_t slots);
uint32_t SLC_InquiryResultEir(SLC_ActivityCtx* done);
// The inquiry result of the FHS in exchange memory, with EIR data when `eir` is
// set, appended to the link manager's hand-over queue. Kind: 0 FHS only, 1 with
// the received EIR, 2 the announced EIR did not come.
void SLC_InquirySendResult(uint8_t kind);

// The inquiry train's set-ups: the general inquiry access code, train counter,
// BB_MODE and the own piconet's offset; the two ID slots on the train's channel;
// the FHS reception on the inquiry access code.
void PFAL_LC_SetupInquiryTrain(void);
void PFAL_LC_SetupInquiryId(void);
void PFAL_LC_SetupInquiryRx(void);
void PFAL_LC_SetupInquiryRxHalf(void);
void PFAL_LC_SetupResponseSlot(void);
// The synchronization train's data packet: op 0x4E (kind 0) or 0x6E (kind 1).
void PFAL_LC_SetupTrainDataTx(uint8_t kind);
// What the inquiry and page trains share: the train's address, counter, BB_MODE
// ((train << 3) | 0x21) and the own piconet's offset; a sync word for the receiver;
// the ID packet of a sync word (its access code alone, mode byte 0x44 in the
// header's place); the next master slot of the own piconet, which the trains hop
// on; the window's end as the frame chain's receive event.
void PFAL_LC_SetupTrain(const uint8_t* address, uint8_t train);
// A train's listening slot on the train's mode ((train << 3) | 0x36, operation 0x40).
void PFAL_LC_SetupTrainListen(uint8_t train);
void PFAL_LC_ProgramRxSyncWord(const uint8_t sync_word[8]);
void PFAL_LC_ProgramIdPacket(const uint8_t sync_word[8]);
uint32_t SLC_NextTrainSlot(void);
void SLC_ArmWindowEnd(void);

// The channel of a train slot: the inquiry or page hop of `address` (its 28 hop
// bits) at `clock` on train A (0) or B (1): X = CLK16-12 + 24 (A) or 8 (B) +
// (CLK4-2,0 - CLK16-12) mod 16, Y1 = CLK1, no clock bits in the other inputs.
uint8_t SLC_TrainChannel(uint32_t address, uint32_t clock, uint8_t train);
// The inquiry hop channel (general inquiry address) of the native clock.
uint8_t SLC_InquiryChannel(uint32_t native_clock, uint8_t train);
