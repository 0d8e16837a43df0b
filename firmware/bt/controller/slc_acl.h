// The transmit side of a BR/EDR ACL link in the frame interrupt: what the coming
// slot carries (an LMP PDU, a new or repeated L2CAP fragment, or NULL/POLL), its
// packet and payload headers, the payload in the exchange memory, encryption and
// the slot count; and the acknowledgement handling when the peer's next header
// arrives (ARQN), which frees LMP PDUs and L2CAP buffers and toggles SEQN.
#pragma once

#include <cstdint>

#include "bt_buf.h"

struct LLM_LinkRecord;
struct SLC_ActivityCtx;
struct PFAL_CRYPTO_BrRecord;

// An L2CAP fragment as the next-fragment function of a link's kind gives it: up
// to four data blocks (each in its own host buffer) and what the acknowledgement
// frees.
struct SLC_AclFragment {
  const uint8_t* blocks[4];
  uint16_t total;       // payload length
  uint16_t lengths[4];  // per data block
  uint8_t type;         // bits 0-3 packet TYPE, bit 4 EDR
  uint8_t llid;
  uint8_t count;    // data blocks
  uint8_t frees;    // host buffers the acknowledgement returns to their pool
  uint8_t counted;  // the buffers were already counted as completed
  uint8_t payload_flow;
};
constexpr uint8_t SLC_FRAG_EDR = 0x10;

// Transmit state bits of a link.
enum : uint8_t {
  SLC_ACL_IN_FLIGHT = 1u << 0,    // a packet waits for its ARQN
  SLC_ACL_PEER_GO = 1u << 1,      // the peer's header FLOW was GO
  SLC_ACL_FRAG = 1u << 2,         // an L2CAP fragment is in flight
  SLC_ACL_LMP = 1u << 3,          // an LMP PDU is in flight
  SLC_ACL_NO_POLL = 1u << 5,      // the link is not to be polled by NULL/POLL
};
// Flow byte bits.
enum : uint8_t { SLC_FLOW_LAST_STOP = 1u << 0, SLC_FLOW_CHANGED = 1u << 1, SLC_FLOW_SIGNAL_STOP = 1u << 2 };
// Flush flag bits of the link record.
enum : uint8_t { SLC_FLUSH_CONTINUES = 1u << 1, SLC_FLUSH_EMPTIED = 1u << 2 };

// The frame interrupt's per-link ACL state, one per link-table index. The entry
// belongs to the link record it was last set up for; another record at the same
// index starts it again.
struct SLC_AclLink {
  const LLM_LinkRecord* owner;
  uint8_t kind;           // index of SLC_LinkKindTable: 0 basic rate, 1 EDR
  uint8_t last_rx_seqn;   // 0xFF: nothing accepted yet
  uint8_t tx_seqn;
  uint8_t state;
  uint8_t response_type;  // 0 NULL, 1 POLL
  uint8_t flow;
  uint8_t retx_pending;
  uint8_t rx_flow_class;  // bit 4: payload FLOW follows the host-controller flow rules
  uint8_t service_flags;  // bit 0: call the kind's link-served function at the frame end
  uint8_t poll_byte;
  uint8_t rx_data_mark;   // receive record: 0x81 data sent, 0x80 data resent
  uint8_t cipher_mode;    // written to 0x048 for an encrypted link
  SLC_AclFragment retx;   // the fragment last sent
  uint16_t retransmissions;  // of the fragment in flight
  uint32_t acked_bytes;
  uint32_t last_activity;
  PFAL_CRYPTO_BrRecord* ccm;       // the AES-CCM state of the link, or null
  const uint32_t* cipher_words;    // E0 context: three words for 0x07C-0x084, or null
  uint8_t ccm_counter_used;
  uint8_t overlaps;           // multi-slot receptions cut short before a protected job
  uint8_t peer_payload_flow;  // the payload FLOW of the last good L2CAP payload
  // The transmit queue's side: the offset of the next byte in the head buffer (4:
  // the start of its data, behind the HCI ACL header), the L2CAP packets flushed,
  // the flush requests (HCI Flush, Enhanced Flush) and the enhanced flush's
  // marking of later continuations, the link manager's zero-length request, and
  // the marker that a fragment was built this frame.
  uint16_t tx_offset;
  uint16_t flushed;
  uint8_t hci_flush, enhanced_flush, enhanced_marking, zero_length, data_this_frame;
  // Received ACL data: DM payload bits, the sum of register 0x128, DH good, DM
  // good, DH bad, DM bad.
  uint32_t rate[6];
};
// The link's entry (set up afresh for a new record), or null without a link or
// with an index outside the table.
SLC_AclLink* SLC_AclLinkOf(const LLM_LinkRecord* link);
// Forgets a freed link's state: a record at the same address is a new link.
void SLC_AclLinkRelease(const LLM_LinkRecord* link);
// A new link: nothing in flight, the peer taken as GO, TX SEQN 1, no SEQN
// accepted, POLL as the response on a master piconet, the kind from the record.
SLC_AclLink* SLC_AclLinkReset(const LLM_LinkRecord* link);

// The per-kind functions of a link: the next L2CAP fragment (1 with one) and the
// link-served call at the frame end.
typedef uint32_t (*SLC_NextFragmentFn)(LLM_LinkRecord* link, SLC_AclFragment* out);
typedef void (*SLC_LinkServedFn)(LLM_LinkRecord* link);
struct SLC_LinkKind {
  SLC_NextFragmentFn next_fragment;
  SLC_LinkServedFn served;
};
constexpr uint32_t SLC_LINK_KINDS = 2;
// Writable: the fragment builders fill their rows.
extern SLC_LinkKind SLC_LinkKindTable[SLC_LINK_KINDS];

struct SLC_AclTxStats {
  uint32_t by_type[16];
  uint16_t by_rate[4][16];
  uint32_t data_retransmissions, lmp_retransmissions;
  uint32_t naks;
  uint32_t header_stops;
};
extern SLC_AclTxStats SLC_aclTxStats;
// The controller's flow value for the packet header (1 GO).
extern uint8_t SLC_txFlowValue;
// The free receive buffers the reserve byte adds, and the connection's threshold.
extern uint8_t SLC_rxReserve;
extern uint8_t SLC_rxFlowThreshold;

// `txSetup` of the ACL descriptors: the slots of the packet sent.
uint32_t SLC_AclTxSetup(SLC_ActivityCtx* activity);
uint32_t SLC_TxHeaderFlow(LLM_LinkRecord* link);
uint32_t SLC_TxPayloadFlow(LLM_LinkRecord* link);
void SLC_AclAckDataFragment(SLC_AclFragment* fragment, LLM_LinkRecord* link);
void SLC_AclAckLmp(uint8_t* pdu, LLM_LinkRecord* link);
// The acknowledgement of the packet in flight by a received ARQN.
void SLC_AclAck(LLM_LinkRecord* link, uint32_t arqn);
// The acknowledgement handling of a received header for the packet in flight,
// then the header FLOW into the GO bit.
void SLC_AclAckHeader(LLM_LinkRecord* link, uint32_t arqn, uint32_t flow);
// The acknowledgement check of a frame that ends without the receive callbacks.
uint32_t SLC_AclEarlyAck(void);
