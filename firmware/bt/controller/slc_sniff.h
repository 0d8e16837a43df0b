// The widened reception at a slave anchor (sniff anchors, the end of hold,
// resynchronisation and service windows): the resynchronisation record the start
// handlers arm, its channel and receive set-ups, and the link controller's chain
// (mode 3) that opens the widened window at the anchor, retries at the following
// anchors and reports the outcome to the record's hook.
#pragma once

#include <cstdint>

struct SLC_ActivityCtx;
struct SYS_DB_PiconetRecord;

// The current resynchronisation record: the anchor (the piconet's clock), the
// ticks between anchors, the attempts left, the receive window (us, register
// 0x0B8), the mode that selects the outcome hook (0 hold, 1 sniff, 3
// resynchronisation, 4 link service, 5 test), the piconet's three request bytes
// (it asks for the widened reception while the first or second is non-zero or the
// third is 1) and the working fields a found master clears.
struct SLC_ResyncRecord {
  SYS_DB_PiconetRecord* piconet;
  uint32_t anchor;
  uint16_t interval;
  uint16_t attempts;
  uint16_t window;
  uint8_t mode;
  uint8_t requests[3];
  uint32_t sync_clocks[2];
  uint8_t sync_flag;
  uint16_t sync_count;
};
extern SLC_ResyncRecord* SLC_activeResync;
// What the chain did: windows opened, masters found, windows that found nothing
// and records whose attempts ran out.
struct SLC_ResyncStats {
  uint32_t opened, found, empty, exhausted, aborted;
};
extern SLC_ResyncStats SLC_resyncStats;

// The slave channel of the next activity with its connection's peer address.
void SLC_ResyncChannel(void);
// The widened receive at the anchor: the record's window, the voice receive
// set-up on the anchor's master-slot channel and the link's cipher; 0 without a
// link or connection record.
uint32_t SLC_ResyncRxSetup(SLC_ActivityCtx* a);

// The chain of the slot state machine (mode 3).
void PFAL_LC_ResyncEntry(void);
