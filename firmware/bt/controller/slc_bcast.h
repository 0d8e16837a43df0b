// The broadcast on LT_ADDR 0 in the frame interrupt (descriptor 4): the queued
// content (an LMP PDU or the broadcast link's next fragment) goes out in a fixed
// number of frames, never acknowledged, and is released after the last one with
// its completed packets counted per connection handle.
#pragma once

#include <cstdint>

struct LLM_LinkRecord;
struct SLC_ActivityCtx;

// The one broadcast record: the broadcast link, state (1 while content is
// repeated), content kind (0 nothing, 3 LMP, other values data), repetitions
// required and sent.
struct SLC_BroadcastRecord {
  LLM_LinkRecord* link;
  uint8_t state;
  uint8_t content;
  uint8_t required;
  uint8_t sent;
  uint32_t delivered;  // contents released after their last repetition
};
extern SLC_BroadcastRecord SLC_broadcast;
constexpr uint8_t SLC_BCAST_LMP = 3, SLC_BCAST_DATA = 1;

// 1 when the broadcast link has content to send (a queued LMP PDU or host data,
// or a fragment still to be repeated).
uint32_t PFAL_LC_BroadcastDue(void);
// Descriptor 4.
uint32_t SLC_BroadcastTx(SLC_ActivityCtx* next);
uint32_t SLC_BroadcastRxSetup(SLC_ActivityCtx* next);
void SLC_BroadcastReset(void);
// 1 when the piconet this controller masters has a connected slave to hear a broadcast.
uint32_t SLC_BroadcastHasListeners(void);
// Host broadcast data nobody can hear: the buffer is released at once and reported
// as one completed packet of the handle its header names, so the host's credit returns.
void SLC_BroadcastDiscard(uint8_t* buf);
