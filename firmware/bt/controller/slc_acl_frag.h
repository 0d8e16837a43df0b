// The per-link ACL services the frame interrupt uses: the cutting of the host's
// queued ACL data into the next baseband packet with the choice of its TYPE, the
// received-data rate counters, the loading of the link's cipher key, the flushing
// of transmit data (automatic flush timeout, HCI Flush, Enhanced Flush), and the
// HCI events that report transmitted or flushed data to the host.
#pragma once

#include <cstdint>

struct LLM_LinkRecord;
struct SLC_AclFragment;

// Next fragment of a basic-rate or an EDR link: 1 with `out` filled, 0 when
// nothing is to be sent.
uint32_t SLC_NextFragmentBr(LLM_LinkRecord* link, SLC_AclFragment* out);
uint32_t SLC_NextFragmentEdr(LLM_LinkRecord* link, SLC_AclFragment* out);
// The received packet of the frame in the link's rate counters.
void SLC_LinkServedBr(LLM_LinkRecord* link);
void SLC_LinkServedEdr(LLM_LinkRecord* link);
// An empty DM1 continuation.
void SLC_FragmentSetEmpty(SLC_AclFragment* f);
// With the link's zero-length request: `out` made an empty DM1, result 1.
uint32_t SLC_ZeroLengthFragment(LLM_LinkRecord* link, SLC_AclFragment* out);
void SLC_LoadLinkKey(LLM_LinkRecord* link);
// A waiting key refresh (bit 6 of the connection flags) loads the key and is cleared.
constexpr uint8_t SLC_KEY_REFRESH = 0x40;
// In the same flags: the host's ACL-U data waits from its encryption start until
// Encryption Change.
constexpr uint8_t LLM_CONN_ACL_HELD = 0x08;
// True while the link's host data is held that way: the scheduler treats its queue as empty.
bool SLC_AclHeld(const LLM_LinkRecord* link);
void SLC_ApplyKeyRefresh(LLM_LinkRecord* link);

// The deadline of a queued host buffer from its trailer; SLC_NO_DEADLINE when it
// has none or deadlines are off.
constexpr uint32_t SLC_NO_DEADLINE = 0x10000000;
uint32_t SLC_BufferDeadline(const uint8_t* buf);
// Flushes expired packets from the head of the link's queue: 1 when it stopped at
// a packet that stays, 0 when the queue ran empty.
uint32_t SLC_FlushExpired(LLM_LinkRecord* link, uint32_t clock);
void SLC_LinkFlushStep(LLM_LinkRecord* link);
// Once per frame: completed packets when enough wait, the next activity's flush.
void SLC_FrameFlushCheck(void);

// Number Of Completed Packets for every link with a count (at most 8 entries an
// event), one link's alone, Flush Occurred and Enhanced Flush Complete.
void SLC_ReportCompletedPackets(void);
void SLC_ReportLinkCompleted(LLM_LinkRecord* link);
void SLC_SendFlushOccurred(uint16_t handle);
void SLC_SendEnhancedFlushComplete(uint16_t handle);
// The broadcast link's completed counts, one per broadcast flag.
struct SLC_BroadcastCompleted {
  uint16_t handle;
  uint8_t count;
};
extern SLC_BroadcastCompleted SLC_broadcastCompleted[2];
