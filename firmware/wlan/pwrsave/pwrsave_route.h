// IP route offload: while the host's application processor sleeps, IPv4 frames that
// one client of the BSS sends to another client's routed address are rewritten in
// place into transmit frames (new 802.11 header, TTL one lower, header checksum
// recomputed) and queued on work queue 6 without waking the host.
//
// The route table is one sorted array of at most 50 entries (destination address
// read as a little-endian word, first octet least significant) searched by halves.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t ROUTE_OFFLOAD_MAX_ENTRIES = 50;

struct RouteOffloadEntry {
  uint32_t key;
  uint8_t mac[6];
  uint8_t staIdx;
};
struct RouteOffloadBst {
  int8_t firstIdx;
  int8_t lastIdx;
  uint8_t active;
  RouteOffloadEntry entries[ROUTE_OFFLOAD_MAX_ENTRIES];
};
extern RouteOffloadBst gRouteBst;

// The HAL's handler of host message 232 (header included in `msg`).
void UpdateRouteTable(tHalMacContext* pMac, const void* msg, uint32_t length);
// False when the table is full and the address is new (the route is not stored).
bool RouteOffloadBst_AddRouteEntry(const uint8_t ip[4], const uint8_t mac[6], uint8_t staIdx);
void RouteOffloadBst_DelRouteEntry(const uint8_t ip[4]);
uint32_t RouteOffloadBst_RetBst(const uint8_t ip[4], uint8_t* macOut, uint8_t* staIdxOut, uint8_t* tblIdxOut);
void RouteOffloadBst_ClearTable(void);
uint32_t slmRouteIsOffloadInactive(void);
// 1 when the frame at the head of work queue 7 was taken and queued on work queue 6.
uint32_t RouteOffloadRx_HandleRxFrame(uint16_t bdIdx);
// 1 with the IPv4 destination address of the frame and the BD offset of its IPv4 header.
uint32_t GetDestnIpAddr(uint16_t bdIdx, uint8_t ipOut[4], uint16_t* ipHdrOffsetOut);
// The routing-offload helper on (1) or off (0) as the firmware takes or gives up the
// data path (pwrsave_named_only.cpp).
uint32_t PwrSave_SetRoutingOffload(uint32_t on);
