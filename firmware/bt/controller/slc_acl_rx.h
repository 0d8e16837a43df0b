// ACL receive judgement in the frame interrupt: whether a packet arrived, whether
// its header is good, which link it belongs to, what it acknowledges, whether it
// repeats the last accepted packet and whether its payload is good; what the
// next transmission acknowledges; the slave's clock-drift tracking; the receive
// buffer units; and the frame-level delivery of what was received.
#pragma once

#include <cstdint>

struct SLC_ActivityCtx;
struct SYS_DB_PiconetRecord;
struct LLM_LinkRecord;

struct SLC_AclRxStats {
  uint32_t hec_errors;
  uint32_t good, bad, repeats;
  uint32_t lmp_delivered, acl_delivered;
};
extern SLC_AclRxStats SLC_aclRxStats;

// `rxDone` of the ACL descriptors: the slots of the received packet.
uint32_t SLC_AclRxDone(SLC_ActivityCtx* activity);
// Receive-dispatch rows: 0 and 1 (ACL, basic rate and EDR), 4 (raw link), 5
// (nothing received), 6 (another LT_ADDR).
uint32_t SLC_AclRxHeader(SLC_ActivityCtx* done);
uint32_t SLC_AclRxPayload(SLC_ActivityCtx* done);
uint32_t SLC_RawRxPayload(SLC_ActivityCtx* done);
uint32_t SLC_RxNothing(SLC_ActivityCtx* done);
uint32_t SLC_RxWrongAddress(SLC_ActivityCtx* done);

// The next coexistence protection window after a reception of a late-started
// activity with a voice record (mode flags bit 0 clear, bit 1 set): computed by the
// coexistence manager when the record's voice link is in a piconet the controller
// masters, else asked for through the snapshot's parameters (byte 4). The voice
// entry does the same unless the link controller's coexistence inhibit is set.
void SLC_CoexNextWindow(void);
void SLC_CoexNextWindowVoice(void);
// The two coexistence configuration flags whose either one makes the window
// computation's flag, and the link controller's coexistence inhibit byte.
extern uint8_t SLC_coexWindowFlags[2];
extern uint8_t PFAL_LC_coexInhibit;

// The decryption set-up of an AES-CCM link's coming reception: its CCM state
// (receive counter, IV, clock wrap) loaded into the engine; nothing for a link
// without one.
void PFAL_CRYPTO_LoadCcmRxState(LLM_LinkRecord* link);

// Slave clock-drift tracking.
uint32_t SLC_SlaveDriftStep(void);
void SLC_SlaveDriftReset(SYS_DB_PiconetRecord* p);
uint32_t SLC_SlaveDriftRate(SYS_DB_PiconetRecord* p);

// Step 1 of the frame end: delivery of what was received (LMP to the link
// manager, ACL to the host), then the addressed link's bookkeeping.
void SLC_LinkFrameStatistics(SLC_ActivityCtx* done);

// Receive buffer units.
void SLC_SetRxUnitSize(uint16_t unit);
// The receive units of the largest payload the packet types of both records
// allow.
struct LLM_LmRecord;
uint8_t SLC_MaxPacketUnits(const LLM_LmRecord* a, const LLM_LmRecord* b);
// The receive units of the largest payload both 8-byte feature pages allow.
uint8_t SLC_BuffersPerPacket(const uint8_t* remote, const uint8_t* local);
uint8_t SLC_RxUnitsFor(uint16_t size, uint16_t unit);
struct SLC_RxUnits {
  uint16_t unit;
  uint8_t for_1021, for_39;
};
extern SLC_RxUnits SLC_rxUnits;
