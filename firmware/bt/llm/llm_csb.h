// Connectionless slave broadcast (master side), its synchronization train, the
// broadcast's AFH map notice, the triggered clock capture and the small event
// builders of the baseband's broadcast notices. The HCI commands and events follow
// the controller's earlier command layout (see ARCHITECTURE.md).
#pragma once

#include <cstdint>

#include "bt_llm.h"
#include "llm_sync_timing.h"
#include "pfal_lc.h"

struct SLC_DispatchJob;

struct LLM_CsbRecord {
  SLC_DispatchJob* job;
  uint32_t next_instant;  // ticks
  uint16_t interval;      // slots
  uint16_t packet_types;  // HCI bits allowed (EDR bits inverted)
  uint8_t* buffers[4];
  uint16_t fill[4], capacity[4];
  uint16_t total;
  uint8_t packet_code;  // 0 none or NULL
  uint8_t toggle;
  uint8_t channel_map[10];  // 79 channel bits
  uint8_t lt_addr;          // 0 none reserved
  uint8_t active;
  uint8_t lpo_vote;
};
extern LLM_CsbRecord LLM_csb;

struct LLM_SyncTrainParams {
  SLC_DispatchJob* job;
  uint32_t first_instant, end_instant;
  uint16_t interval, timeout;
  uint8_t marker, minimum, maximum, delay;
  uint8_t channels[3];
};
extern LLM_SyncTrainParams LLM_syncTrain;

struct LLM_ClockCaptureRecord {
  uint8_t enable, which;
  uint16_t handle;
  const SYS_DB_PiconetRecord* piconet;
  uint8_t counter, filter;
};
extern LLM_ClockCaptureRecord LLM_clockCapture;

// The minimum total data capacity after the k-th buffer.
extern const uint16_t LLM_csbMinTotal[4];
uint8_t LLM_csbSelectPacketType(uint16_t packet_types, uint32_t length);
uint8_t LLM_csbReserveLtAddr(uint8_t lt_addr);
uint8_t LLM_StartLinklessBroadcasts(uint8_t enable, uint8_t lpo_allowed, uint16_t packet_types, uint8_t minimum,
                                    uint8_t maximum);
// `available` bytes of data follow the command's header (the fragment is refused
// with 0x12 when its length byte claims more).
uint8_t LLM_WriteLinklessBroadcastData(uint8_t fragment, uint8_t length, const uint8_t* data, uint32_t available);
uint8_t LLM_StartSynchronizationTrain(void);
void LLM_SyncTrainComplete(uint8_t status);
void LLM_csbCheckChannelMap(const uint8_t map[10]);
uint8_t LLM_setTriggeredClockCapture(uint8_t enable, uint16_t handle, uint8_t which, uint8_t lpo_allowed,
                                     uint8_t filter);
void LLM_sendTriggeredClockCapture(const BT_Clock* captured);
void LLM_csbReset(void);
// The broadcast as a periodic activity (frames); false while it is not active.
bool LLM_csbActivity(LLM_SyncActivity* out);
// Event builders of the link-controller messages 0x82 (no link), 0x9E, 0x9F and the
// hand-over item with code 20.
void LLM_sendSlavePageRespTimeout(void);
void LLM_sendCsbTimeout(uint32_t value);
void LLM_sendInquiryRespNotification(const uint8_t bytes[3]);
void LLM_sendQueuedVendorEvent(uint8_t* event);
// The HCI commands of this module; true when the opcode is one of them.
bool LLM_csbHciCommand(uint16_t opcode, const uint8_t* cmd);
