// L2CAP profile tracking: the controller watches the L2CAP signalling on each ACL
// link in both directions, keeps which profiles the link carries, and reports them
// to the coexistence manager (LLM event 20); and a link's coexistence priority.
#pragma once

#include <cstdint>

struct LLM_LinkRecord;

// Profile flags of a connection record.
enum : uint16_t {
  BT_L2CAP_AVDTP_REQ = 0x0001,
  BT_L2CAP_A2DP = 0x0002,
  BT_L2CAP_HID_REQ = 0x0004,
  BT_L2CAP_HID = 0x0008,
  BT_L2CAP_RFCOMM_REQ = 0x0010,
  BT_L2CAP_RFCOMM = 0x0020,
  BT_L2CAP_BNEP_REQ = 0x0040,
  BT_L2CAP_BNEP = 0x0080,
  BT_L2CAP_STREAMING = 0x0100,
  BT_L2CAP_LARGE = 0x0200,
  BT_L2CAP_OBEX_REQ = 0x0400,
  BT_L2CAP_OBEX = 0x0800,
  BT_L2CAP_REQUESTED = 0x0455,
  BT_L2CAP_REPORTABLE = 0x0BAA,
};

// One HCI ACL packet (its header first) travelling host to controller (0) or
// controller to host (1). Every read stays within the packet's HCI data length.
void BT_L2capTrack(LLM_LinkRecord* record, const uint8_t* packet, uint32_t direction);
void hif_server_CollectLinkConnTypes(void);
void PF_DBG_ReportLinkProfilesToCoex(void);
void hif_server_LogL2capConnStatus(uint16_t flags);
// LLM event 20: the summaries again, and the report when a reportable bit changed.
void BT_L2capProfileEvent(void);
// The OR over all links, as the last event left it.
extern uint16_t BT_L2capGlobalSummary;
// The profile message bits of one record's flags.
uint32_t BT_L2capProfileBits(uint16_t flags, uint8_t kind);
