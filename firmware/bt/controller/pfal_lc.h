// The link controller's platform layer: the Bluetooth clock (reads, arithmetic,
// slot offset), the baseband interrupt, and the baseband's register operations
// (packet headers, addresses, key, reset, chip configuration).
#pragma once

#include <cstdint>

#include "dal_device.h"

// A Bluetooth clock value: ticks of 312.5 us (bits 0-27 count; arithmetic wraps
// modulo 2^28) and the position inside the tick in 1/16 us (0 to 4999).
struct BT_Clock {
  uint32_t clock;
  uint16_t fraction;
};
constexpr uint32_t BT_CLOCK_MASK = 0x0FFFFFFF;
constexpr uint16_t BT_CLOCK_UNITS_PER_TICK = 5000;
// a is at or after b.
constexpr bool BT_ClockAtOrAfter(uint32_t a, uint32_t b) { return ((a - b) & BT_CLOCK_MASK) <= 0x7FFFFFF; }

// --- Clock reads (latching commands: callers at task level hold the Bluetooth lock)
uint32_t PFAL_LC_GetNativeClock(void);
void PFAL_LC_GetNativeClockTime(BT_Clock* out);
uint32_t PFAL_LC_GetActivityClock(void);
void PFAL_LC_GetSavedClock(BT_Clock* out);
uint32_t PFAL_LC_SetClockCtxMode(uint32_t enable);

// --- Clock arithmetic (out may alias an input)
void PFAL_LC_ClockAdd(const BT_Clock* a, const BT_Clock* b, BT_Clock* out);
void PFAL_LC_ClockSub(const BT_Clock* a, const BT_Clock* b, BT_Clock* out);
void PFAL_LC_ClockNegate(BT_Clock* c);
void PFAL_LC_ClockFromUnits(uint32_t units, BT_Clock* out);
void PFAL_LC_ClockRoundUp(BT_Clock* c);
// Microseconds inside the 1250 us frame of a clock value (0 to 1249).
uint32_t PFAL_LC_FramePositionUs(const BT_Clock* c);

struct PFAL_LC_SlotOffset {
  uint16_t microseconds;
  uint32_t clock;
};
// With another piconet's offset in force: the slot offset of the piconet whose
// clock offset is given, and the matching clock instant.
void PFAL_LC_GetSlotOffset(PFAL_LC_SlotOffset* out, const BT_Clock* offset);

// --- Baseband interrupt
void PFAL_LC_RegisterIsr(void);
uint32_t PFAL_LC_Isr(void);
void PFAL_LC_HandleSyncCapture(void);
// The state handler the slot state machine installs; none until it is built.
typedef void (*PFAL_LC_StateHandler)(void);
extern PFAL_LC_StateHandler PFAL_LC_currentState;
extern uint32_t PFAL_LC_isrCount;  // baseband interrupts taken
void PFAL_LC_StopBaseband(void);

// --- Registers and packet programming
void PFAL_LC_ProgramTxPacket(uint32_t type, uint32_t flow, uint32_t lt_addr, uint32_t seqn, uint32_t arqn);
void PFAL_LC_ProgramTxPayloadHeader(uint32_t length, uint32_t flow, uint32_t llid);
void PFAL_LC_ProgramLeTxHeader(uint32_t type, uint32_t tx_add, uint32_t rx_add, uint32_t length);
void PFAL_LC_SetAddress(const uint8_t* bd_addr);
void PFAL_LC_SetCrcInit(const uint8_t* crc_init);
void PFAL_LC_SetEncryptionKey(const uint8_t* key);
int32_t PFAL_LC_ReadSignalLevel(void);
// The linear level of a signal-level register word, scaled by its gain code.
uint32_t PFAL_LC_LevelOf(uint32_t word);
void PFAL_LC_SetLinkFlags(uint8_t v);
uint8_t PFAL_LC_GetLinkFlags(void);
void PFAL_LC_SetAuxFlags(uint8_t v);
uint8_t PFAL_LC_GetAuxFlags(void);
void PFAL_LC_ResetClockState(void);
void PFAL_LC_InitChipConfig(void);

// The link controller's context.
struct PFAL_LC_Context {
  uint8_t lowest_channel, highest_channel;
  uint8_t fixed_channel_owner, fixed_channel;
  uint8_t txrx_slot_armed, rx_slot_armed;
  uint8_t tx_gather_entries;
  uint8_t rx_chain_buffers, rx_chain_read, rx_free_buffers;
  uint8_t link_flags, aux_flags;
  uint8_t train_counter;  // of the page and inquiry trains and the scan waits (0x06C follows it)
  uint16_t radio_set_mask, radio_clear_mask;
  uint32_t saved[2];
  DalDeviceHandle* intc;
  uint16_t* tuning_a;  // nine values
  uint16_t* tuning_b;  // nine values
};
extern PFAL_LC_Context PFAL_LC_Ctx;
// Statistics the link controller counts.
struct PFAL_LC_Stats {
  uint32_t le_tx;
};
extern PFAL_LC_Stats PFAL_LC_stats;

// The scan configuration (bytes 4 and 5: lowest and highest usable channel), the
// controller's feature half-word and the word saying which tuning tables come
// from configuration.
extern uint8_t PFAL_LC_scanConfig[8];
extern uint16_t PFAL_LC_features;
extern uint32_t PFAL_LC_configPresence;

// --- Channel set-ups: the piconet the controller masters (own address) and a
// piconet in which it is slave (its master's address): address, clock offset,
// mode 0x23, receive control, sync word.
struct SYS_DB_PiconetRecord;
void PFAL_LC_SetupMasterChannel(const SYS_DB_PiconetRecord* p);
void PFAL_LC_SetupSlaveChannel(const SYS_DB_PiconetRecord* p, const uint8_t* master_addr);
// An activity's channel: its piconet's offset and sync word with the peer's
// address (receive control bits 0-1 and 6 clear), with the own address (bits 0-1
// set), or with the peer's address and the piconet's receive context (bits 0, 1,
// 3 and 4 set, 6 clear); a slave channel with a given address.
struct SLC_ActivityCtx;
void PFAL_LC_SetupActivityChannel(const SLC_ActivityCtx* a);
void PFAL_LC_SetupActivityChannelOwn(const SLC_ActivityCtx* a);
void PFAL_LC_SetupActivityChannelRx(const SLC_ActivityCtx* a);
void PFAL_LC_SetupSlaveChannelEx(const SLC_ActivityCtx* a, const uint8_t* address);
// The AFH assessment window: the energy measurement (operation 9, twice with two
// channels per window) and, after it, the fixed-channel set-up again.
void PFAL_LC_SetupAfhMeasure(void);
// The ACL transmit slot of an activity: the link's encryption words (BB_MODE bit
// 7), operation 0x41 and the hop channel of the slot, which is programmed into
// the radio and kept as the current channel.
struct SLC_ActivityCtx;
struct LLM_LinkRecord;
void PFAL_LC_SetupAclTx(const SLC_ActivityCtx* a);
// The ACL receive slot: operation 0x42, the receive block, receive control bits
// 3 and 4, the link's encryption.
void PFAL_LC_SetupAclRx(const SLC_ActivityCtx* a);
// A voice or widened reception: operation 0x46, the radio sequencer word 0, the
// receive block of the activity's piconet, receive control bit 3, the link's
// encryption.
void PFAL_LC_SetupVoiceRx(const SLC_ActivityCtx* a);
// A reception on the dispatcher's current piconet (operation 0x44) with the
// completed activity's encryption; a slot with no reception (tick on, the idle
// signalling word, the receive status cleared); a POLL with the given ARQN and
// SEQN on the link's access code.
void PFAL_LC_SetupCurrentPiconetRx(const SLC_ActivityCtx* done);
void PFAL_LC_SetupNoRx(void);
void PFAL_LC_SendPoll(uint32_t arqn, uint32_t seqn, const LLM_LinkRecord* link);
void PFAL_LC_SetChannel(uint8_t channel);
// The connection-state channel of a link's piconet at a clock, over the link's
// current AFH map.
uint8_t PFAL_LC_LinkHopChannel(const LLM_LinkRecord* link, uint32_t clock);
void PFAL_LC_SetupAfhChannel(void);
