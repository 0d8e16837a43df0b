// Page as the baseband runs it: the page jobs (kinds 26 and 27) with their trains,
// the page timeout and the ACL link served between trains, and the ID trains on the
// paged device's page hop (descriptor 12) with the slave's answer.
#pragma once

#include <cstdint>

#include "pfal_lc.h"
#include "sys_util.h"

struct SLC_DispatchJob;
struct SLC_ActivityCtx;
struct LLM_LmRecord;

struct SLC_PageCtx {
  SLC_DispatchJob* job;
  uint32_t slots_left;     // of the page timeout
  uint32_t train_switch;
  uint32_t timeout_ticks, timeout_copy;
  LLM_LmRecord* conn;      // the link-manager record being paged
  uint16_t timeout_word;   // bit 15: the value in units of 4 ticks
  uint16_t length;
  uint8_t train, previous_train;
  uint8_t state;           // 1 paging, 2 master response, 3 second stage, 4 done, 5 timed out
  uint8_t response_countdown;
  int32_t interleave_countdown;
  uint32_t estimate_offset;  // the paged device's clock minus the own piconet's, ticks
  SYS_AccessCode access_code;  // the paged device's
  uint32_t hop_address;
  uint8_t response_channel;  // the channel of the ID the device answered
  uint8_t second_channel;    // the channel of the slot's second ID
  uint8_t new_connection_frames;
  uint32_t id_frames, responses, fhs_acknowledged;
};
extern SLC_PageCtx SLC_page;

// Train switch times (ticks) by the page-scan repetition mode (rows R0, R1, R2) and
// the voice-link count.
extern const uint16_t SLC_PageTrainSwitch[3][4];

uint32_t SLC_PageStart(SLC_DispatchJob* job);
uint32_t SLC_PageTrain(SLC_DispatchJob* job);

// Descriptor 12 (ID trains), 13 (the FHS to the answering device) and 14 (the
// first POLL on its new LT_ADDR in the own piconet) callbacks.
void SLC_PageChannelSetup(void);
uint32_t SLC_PageIdTx(SLC_ActivityCtx* next);
uint32_t SLC_PageRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_PageRxDone(SLC_ActivityCtx* done);
uint32_t SLC_PageFhsTx(SLC_ActivityCtx* next);
uint32_t SLC_PageFhsAckRx(SLC_ActivityCtx* done);
uint32_t SLC_PagePollTx(SLC_ActivityCtx* next);
uint32_t SLC_PageConnectRx(SLC_ActivityCtx* done);
uint32_t SLC_PagePostRx(SLC_ActivityCtx* done);
uint32_t SLC_PageFrameEnd(SLC_ActivityCtx* done);

// The page train's set-ups: the paged device's address, train counter and BB_MODE;
// the ID slot on the train's channel; the slave's ID on the paged device's sync word.
void PFAL_LC_SetupPageTrain(void);
void PFAL_LC_SetupPageIdFirst(void);
void PFAL_LC_SetupPageId(void);
void PFAL_LC_SetupPageIdRepeat(void);
void PFAL_LC_SetupPageResponseRxBuf(void);
void PFAL_LC_SetupLinkIdTx(const SLC_ActivityCtx* a);
void PFAL_LC_SetupPageResponseRx(void);
