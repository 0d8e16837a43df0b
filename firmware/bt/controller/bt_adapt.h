// Packet-type adaptation of ACL links: once a second each link's receive error rate
// moves its preferred rate along the basic-rate or EDR ladder, told to the peer with
// LMP_preferred_rate; the rate-to-types mapping; the per-link quality filter.
#pragma once

#include <cstdint>

struct LLM_LinkRecord;
struct LLM_ScoRecord;
struct LLM_LmRecord;

constexpr uint8_t BT_ADAPT_ENABLED = 0x01;
enum : uint32_t { BT_EDR_UP = 0, BT_EDR_DOWN = 1 };

// The packet types an LMP_preferred_rate value allows (HCI ACL bits, EDR bits as allowed).
uint16_t hif_server_AclPacketTypeMask(uint8_t rate);
void BT_RateInitBasic(LLM_LinkRecord* link);
void BT_RateInitEdr(LLM_LinkRecord* link);
uint32_t BT_RateStepBasic(LLM_LinkRecord* link);
uint32_t BT_RateStepEdr(LLM_LinkRecord* link);
uint8_t BT_EdrPick(uint32_t direction, uint16_t mask);
// Timer 47's evaluation: the ACL links and eSCO links whose period has passed, at
// most three changes (one of an eSCO link) per tick.
void BT_AdaptTick(void);
// eSCO links: the period's evaluation (1 when a change of packet type was asked of
// the link manager), the counts cleared, and cleared with the counting restarted.
uint32_t BT_EscoStep(LLM_ScoRecord* record);
void BT_EscoResetCounters(LLM_ScoRecord* record);
void BT_EscoRestart(LLM_ScoRecord* record);
// The packet-type table a link's mode should follow from the host's packet types
// and both devices' EDR types: 1 when it started the switch.
uint32_t BT_PttCheck(LLM_LmRecord* conn, uint16_t host_types);
// The next link-table index the evaluation starts from.
extern uint8_t BT_adaptStart;
// True when the table may be used: 1 when both devices and the host allow an EDR type, 0 always.
bool BT_PttAcceptable(const LLM_LinkRecord* link, uint8_t table);
// The packet-type-table procedure (LMP_packet_type_table_req, extended opcode 11):
// events 114/115 switch locally to basic rate or EDR, 116 is the peer's request (its
// PDU), 117/118 the completion, 119 the failure; 12 when the event was not taken.
uint8_t BT_PttProcedure(LLM_LmRecord* conn, uint8_t event, const uint8_t* data);
void BT_PttSwitchMode(LLM_LinkRecord* link, uint8_t table);
// LMP_packet_type_table_req with the table (0 basic rate, 1 EDR) and the initiator's tid.
void BT_PttSendRequest(LLM_LinkRecord* link, uint8_t initiator, uint8_t table);
// The procedure's state on a link: 0 idle, 34 waiting, 57 answered.
uint8_t BT_PttState(const LLM_LinkRecord* link);
// The procedure's clean-up: a running procedure gives back the encryption pause it
// took, and its record returns to idle (the link manager's cancel runs it).
void BT_PttCancel(LLM_LinkRecord* link);
void BT_QualityInit(LLM_LinkRecord* link);
void BT_QualityUpdate(LLM_LinkRecord* link);
