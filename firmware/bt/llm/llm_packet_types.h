// ACL packet types of BR/EDR connections: the types both feature sets support, the
// peer's slot allowance, the transmit packet choice with its maximum payload, the
// slots granted to the peer (LMP_max_slot) and the free run of the schedule that
// synchronous reservations leave.
#pragma once

#include <cstdint>

#include "bt_llm.h"

// HCI ACL packet-type bits; 0x0020 is the one-slot 9-byte entry of the special masks.
enum : uint16_t {
  LLM_PT_2DH1 = 0x0002, LLM_PT_3DH1 = 0x0004, LLM_PT_DM1 = 0x0008, LLM_PT_DH1 = 0x0010,
  LLM_PT_SMALL = 0x0020, LLM_PT_2DH3 = 0x0100, LLM_PT_3DH3 = 0x0200, LLM_PT_DM3 = 0x0400,
  LLM_PT_DH3 = 0x0800, LLM_PT_2DH5 = 0x1000, LLM_PT_3DH5 = 0x2000, LLM_PT_DM5 = 0x4000,
  LLM_PT_DH5 = 0x8000, LLM_PT_ALL = 0xFF1E,
  LLM_PT_EDR_INVERTED = 0x3306,  // the EDR bits, which HCI gives as "may not be used"
};

uint16_t LLM_getRemoteFeatureBits(const uint8_t* features);
uint16_t LLM_maskForSlots(uint8_t slots);
uint8_t LLM_slotsOfMask(uint8_t mode, uint16_t mask);
// The transmit packet code and maximum payload of the first type of the mode's list
// that the mask holds.
struct LLM_PacketChoice {
  uint16_t code, payload;
};
LLM_PacketChoice LLM_choosePacket(uint8_t mode, uint16_t mask);

void LLM_selectPacketTypes(LLM_LmRecord* conn);
uint16_t LLM_maxPayload(const LLM_LmRecord* conn);
uint8_t LLM_allowedSlots(const LLM_LmRecord* conn, uint16_t mask);
void LLM_setMaxSlots(LLM_LmRecord* conn, uint8_t flag, uint16_t packet_types);
void LLM_multislotUpdateAll(uint8_t flag);
void LLM_multislotQuality(void);
uint32_t LLM_multislotFreeRun(const LLM_LinkRecord* link);

// A packet-type change job, one LMP PDU buffer on the engine's deferral queue:
// byte 0 the engine event, bytes 4-5 the usable types (0 while queued), 6-7 the
// requested types, 9 the flags, 10 the slots asked of the peer.
enum : uint8_t {
  LLM_PT_JOB_EVENT = 0x63,
  LLM_PT_JOB_REPORT = 0x01,  // Connection Packet Type Changed at the end
  LLM_PT_JOB_HOST = 0x04,    // the host's types: stored whatever the outcome
  LLM_PT_JOB_NO_JOB = 0x10,
};
struct LLM_PacketTypeJob {
  uint8_t bytes[12];
  uint16_t usable() const;
  uint16_t requested() const;
  void set_usable(uint16_t types);
};
void LLM_queuePacketTypeJob(LLM_LmRecord* conn, uint8_t flags, uint16_t types);
// The engine's steps: the evaluation of the job it runs and every event while it
// waits for the peer's answer; each gives the engine's next state.
uint8_t LLM_multislotEvaluate(LLM_LmRecord* conn);
uint8_t LLM_multislotResponse(LLM_LmRecord* conn, uint8_t event, uint8_t* pdu);
void LLM_applyPacketTypes(LLM_LmRecord* conn, LLM_PacketTypeJob* job, uint8_t status);

// The connection carrying the type-5 SCO link (0x0028 packets), and the host's
// override that makes the host packet types apply as they are.
extern LLM_LmRecord* LLM_scoType5Conn;
extern uint8_t LLM_hostTypesOverride;
