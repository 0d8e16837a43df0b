// The sniff procedure of a BR/EDR connection (the host's Sniff Mode and Exit Sniff
// Mode, the peer's LMP_sniff_req and LMP_unsniff_req, one counter-proposal of ours
// at most, Dsniff chosen as master between the reservations in force) and sniff
// subrating on a sniffing link (the host's Sniff Subrating, LMP_sniff_subrating_req
// and _res, the forced subrate of HID links, the Sniff Subrating event).
#pragma once

#include <cstdint>

#include "bt_llm.h"

// Sniff procedure events.
enum : uint8_t {
  LMP_PROCeINITIATE_SNIFF = 0x47,              // HCI Sniff Mode, with the command
  LMP_PROCeLMP_SNIFF_REQ = 0x48,               // received LMP_sniff_req
  LMP_PROCeLMP_ACCEPT_SNIFF_REQ = 0x49,        // received LMP_accepted(LMP_sniff_req)
  LMP_PROCeLMP_NOT_ACCEPT_SNIFF = 0x4A,        // received LMP_not_accepted(LMP_sniff_req)
  LMP_PROCeHOST_TERMINATE_SNIFF = 0x4B,        // HCI Exit Sniff Mode, or a disconnection in sniff
  LMP_PROCeLMP_UNSNIFF_REQ = 0x4C,             // received LMP_unsniff_req
  LMP_PROCeLMP_ACCEPT_UNSNIFF_REQ = 0x4D,      // received LMP_accepted(LMP_unsniff_req)
  LMP_PROCeLMP_UNSNIFF_REQ_ACK = 0x4E,         // our LMP_unsniff_req acknowledged
  LMP_PROCeLMP_ACCEPT_UNSNIFF_REQ_ACK = 0x4F,  // our LMP_accepted(LMP_unsniff_req) acknowledged
  LMP_PROCeEXIT_SNIFF_TO = 0x50,               // LLM timer 0x4B: no answer to our LMP_unsniff_req
  LMP_PROCeLMP_SNIFF_SUB_RATE_REQ = 0x7D,      // received LMP_sniff_subrating_req
  LMP_PROCeLMP_SNIFF_SUB_RATE_RES = 0x7E,      // received LMP_sniff_subrating_res
  LMP_PROCeLMP_NOT_ACCEPT_SNIFF_SUBRATE_REQ = 0x7F,  // received LMP_not_accepted_ext(21)
  LMP_PROCeHOST_SNIFF_SUBRATE_PARAMS = 0x80,   // HCI Sniff Subrating, with the command
  LMP_PROCeEVAL_SSR_STATUS = 0xA8,             // LLM timer 0x51, or a supervision-timeout change
};
// Mode procedure states of sniff and subrating (idle: LMP_PROCsIDLE).
enum : uint8_t {
  LMP_PROCsSNIFF_W4_NEGOTIATION = 17,
  LMP_PROCsSNIFF_W4_LMS_ACK = 18,
  LMP_PROCsUNSNIFF_INITIATE_W4_ACCEPT_ACK = 19,
  LMP_PROCsUNSNIFF_REQ_W4_ACK = 20,
  LMP_PROCsSNIFF_W4_SUB_RATE_NEGOTIATION = 37,
  LMP_PROCsSNIFF_W4_SUB_RATE_RES_TX_CONFIRMATION = 38,
};
// The connection manager's end of a sniff whose unsniff went unanswered.
constexpr uint8_t CMeEXIT_SNIFF_TO = 0x14;
// `LLM_LmRecord::sniff_flags`: a master's sniff job is posted or a sniff
// transition is being negotiated (counted by the reservation check).
constexpr uint8_t LLM_SNIFF_PENDING = 0x01;
// `transaction_flags`: the attempt or timeout of the peer's proposal was raised to
// the configured minimum.
constexpr uint16_t LLM_SNIFF_RAISED = 0x0200;
// The connection's procedure queue (`LLM_LmRecord::queues`): host commands that
// wait for the running subrating exchange.
constexpr uint32_t LLM_Q_PROCEDURE = 5;

// One event of the sniff procedure with its buffer (the HCI command, or the
// received PDU {link, length, opcode byte, parameters...}), which stays the
// caller's. 2 without connection, 0x1E when a buffer is needed and missing, 0x0C
// when the state does not take the event, else the event's status.
uint8_t LLM_sniffProcedure(LLM_LmRecord* conn, uint8_t event, const uint8_t* buffer);
// The proposal in `s` weighed (initiate: we propose it) and answered; the next
// mode procedure state.
uint8_t LLM_sniffNegotiate(LLM_SniffParams* s, LLM_LmRecord* conn, uint8_t tid, uint8_t initiate, uint8_t first);
// Dsniff for Tsniff as master, clear of the reservations in force: 1 when chosen
// (always 1 as slave, Dsniff unchanged), 0 when no free offset exists.
uint8_t LLM_sniffChooseOffset(LLM_LmRecord* conn, LLM_SniffParams* s);
// 1 when Tsniff is compatible with an interval in use on a piconet mastered here.
uint8_t LLM_sniffIntervalShared(LLM_LmRecord* conn, const LLM_SniffParams* s);
// The span a sniff window occupies, 2 x (attempt + timeout), and the fixed one.
uint16_t LLM_sniffWindowSlots(const LLM_LmRecord* conn, const LLM_SniffParams* s);
uint16_t LLM_sniffFixedWindowSlots(void);
// A connection's sniff parameters and its sniff-pending bit.
const LLM_SniffParams* LLM_sniffParamsOf(const LLM_LmRecord* conn);
bool LLM_sniffPending(const LLM_LmRecord* conn);
// Local timing-control flags := (clock bit AND 1) x 2.
void LLM_sniffSetTimingFlags(LLM_LmRecord* conn, uint32_t clock_bit);
// The maximum interval lowered to the supervision timeout less 32 when the range
// allows.
void LLM_sniffLimitToSupervision(uint16_t* maximum, uint16_t minimum, const LLM_LmRecord* conn);
// The peer's LMP_unsniff_req accepted, and our own sent; the status.
uint8_t LLM_sniffAcceptUnsniff(LLM_LmRecord* conn, const uint8_t* pdu);
uint8_t LLM_sniffRequestUnsniff(LLM_LmRecord* conn);
// HCI Sniff Mode and Exit Sniff Mode (the command with its 3-byte header): the
// checks, then the procedure; the Command Status status.
uint8_t LLM_sniffHostRequest(uint8_t* cmd);
uint8_t LLM_sniffHostExit(const uint8_t* cmd);

// --- Subrating ------------------------------------------------------------------
// HCI Sniff Subrating after its checks: during an exchange the command waits in
// the procedure queue (*cmd cleared, answered when it runs); else the procedure
// runs it. The status of its Command Complete.
uint8_t LLM_ssrHostCommand(LLM_LmRecord* conn, uint8_t** cmd);
// A procedure-queue item handed back by the LLM task: a waiting Sniff Subrating is
// run and answered with Command Complete {status, handle}.
void LLM_ssrRunDeferred(LLM_LmRecord* conn, uint8_t* buffer);
// A new supervision timeout on a sniffing link with a subrate record: subrating is
// re-evaluated (1), else 0.
uint8_t LLM_ssrSupervisionChanged(LLM_LmRecord* conn, uint16_t timeout);
void LLM_initSubrateRecord(LLM_SubrateRecord* rec);
// 1 when the record exists or was taken and set up, 0 when the pools had none.
uint8_t LLM_ssrEnsureRecord(LLM_SubrateRecord** ref);
// The host's Maximum_Latency, Minimum_Remote_Timeout and Minimum_Local_Timeout
// (command bytes 5-10) stored; 0x07 when no record can be had.
uint8_t LLM_ssrStoreHostParams(LLM_LmRecord* conn, const uint8_t* cmd);
// The largest subrate whose latency stays within the host's maximum latency (and
// half the supervision timeout when that is shorter), 1..255.
uint8_t LLM_ssrComputeSubrate(uint16_t max_latency, uint16_t supervision_timeout, uint16_t tsniff);
void LLM_ssrSetPeerSubrate(LLM_LmRecord* conn, uint16_t tsniff, uint8_t value);
void LLM_ssrSetLocalTimeout(LLM_SubrateRecord* rec, uint16_t peer_timeout);
// The subrate forced on a link that carries an established HID connection.
void LLM_ssrForcedPeerSubrate(LLM_LmRecord* conn, uint16_t tsniff);
// Our LMP_sniff_subrating_req (state 37), or nothing to ask (state 0).
void LLM_ssrStart(LLM_LmRecord* conn, const LLM_SniffParams* s);
void LLM_ssrAnswerRequest(LLM_LmRecord* conn, const uint8_t* pdu, uint16_t tsniff);
void LLM_ssrReportToHost(LLM_LmRecord* conn, uint8_t status, uint16_t tsniff);
// The subrating events of the sniff procedure in the states that take them; 0x0C
// otherwise.
uint8_t LLM_ssrEvent(LLM_LmRecord* conn, uint8_t event, const uint8_t* buffer);
