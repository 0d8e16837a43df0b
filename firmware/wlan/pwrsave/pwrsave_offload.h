// The host-sleep offloads of a station BSS: the firmware answers ARP requests and
// IPv6 neighbour solicitations for the host's addresses, drops repeated router
// advertisements and NAT-T keep-alives, answers group-key rekeys and decides which
// received frames wake the host (patterns, the magic packet, EAPOL frames).
//
// Every offload reads received frames through one bounded view of the frame
// (PwrSaveRxView): frame byte p (counted from the 802.11 header) lies in the BD from
// its header offset, the rest in the PDU chain, each 32-bit word byte-reversed; a
// position at or past the MPDU length or past the chain is never read.
#pragma once

#include <cstdint>

struct tHalBssEntry;
struct tHalStaEntry;

// --- Configuration and state of a BSS ----------------------------------------------------
constexpr uint32_t PWRSAVE_NS_SLOTS = 18, PWRSAVE_NS_SLOT_LEN = 72;
constexpr uint32_t PWRSAVE_WOWL_PATTERNS = 23, PWRSAVE_WOWL_MAGIC = 22, PWRSAVE_WOWL_ENTRY_LEN = 516;
constexpr uint32_t PWRSAVE_GTK_CFG_LEN = 48;

// NS slot flags (byte 70).
constexpr uint8_t PWRSAVE_NS_SRC_MATCH = 1, PWRSAVE_NS_TARGET1 = 2, PWRSAVE_NS_TARGET2 = 4;

struct GtkOffloadState {
  uint64_t ullReplayCounter;
  uint8_t aRsc[8];
  uint8_t gtkKeyId;
  uint8_t aGtk[32];
  uint8_t gtkKeyLen;
  uint8_t igtkKeyId;
  uint8_t aIgtk[32];
  uint8_t igtkKeyLen;
  uint32_t uM2SentCnt, uGtkInstallCnt, uIgtkInstallCnt, uLastStatus;
  uint8_t* pM2Buf;
  uint32_t uM2Len;
};

// The beacon element filter's header (its entries are the beacon IE change filter of
// the power-save record): capability value and mask, beacon interval, the map of
// filtered element ids and the second element map.
struct PwrSaveBcnFilter {
  uint16_t capValue, capMask, beaconInterval;
  uint8_t elemMap[32], elemMap2[32];
};

struct PwrSaveOffloadBss {
  // ARP: mode byte (bit 0 enabled) and the host's IPv4 address as the host sent it
  // (a little-endian value whose most significant byte is the first octet).
  uint8_t arpMode;
  uint32_t arpIpv4;
  // NS: mode byte and the 18 slots {source 16, unused 16, target 1, target 2, MAC 6,
  // flags, unused}.
  uint8_t nsMode;
  uint8_t nsSlots[PWRSAVE_NS_SLOTS][PWRSAVE_NS_SLOT_LEN];
  // The host-suspend offload flag (NAT keep-alive drop) of the BSS.
  uint8_t hostSuspend;
  // Wake patterns: bit 8 + i of the mask = pattern i in use; entries {unused, start
  // offset, byte count n, unused, n positions (256), n values (256)}.
  uint32_t wowlActiveMask;
  uint8_t wowlPatterns[PWRSAVE_WOWL_PATTERNS][PWRSAVE_WOWL_ENTRY_LEN];
  // The group-key offload: the host's 48-byte configuration {enable, 7, replay
  // counter LE 8, KEK 16, KCK 16}, the handshake state and the key-data buffer.
  uint8_t gtkCfg[PWRSAVE_GTK_CFG_LEN];
  GtkOffloadState gtk;
  uint8_t keyData[256];
  PwrSaveBcnFilter bcnFilter;
};

// Null for an index outside the two BSSes.
PwrSaveOffloadBss* PwrSave_GetOffloadBss(uint32_t bssIdx);

// --- The received-frame view ---------------------------------------------------------------
struct PwrSaveRxView {
  uint32_t bdIdx;
  uint32_t hdrOff;   // BD word 3 bits 16-23
  uint32_t hdrLen;   // word 3 bits 24-31, plus the QoS adjustment
  uint32_t dataOff;  // word 3 bits 7-15, plus the QoS adjustment (from the BD start)
  uint32_t adj;      // 2 for a QoS data frame whose BD counts a 24-byte header
  uint32_t mpduLen;  // word 4 bits 16-31
  uint32_t avail;    // frame bytes the chain holds, at most mpduLen
  uint32_t flatLen;  // bytes of `flat` filled
  uint8_t staIdx;    // word 5 bits 8-15
  uint8_t pdus;      // word 3 bits 0-6
  const uint8_t* bd; // the BD's 128 bytes (flat)
  uint8_t flat[2048];  // BD then 124 data bytes of each PDU, stored order
};
// Loads the BD `bdIdx` and its PDU chain (bounded by the PDU count, the pool and 2048
// bytes); false for BD 0 or an unmapped BD.
bool PwrSave_RxViewLoad(uint32_t bdIdx, PwrSaveRxView* v);
// Frame byte `p` from the 802.11 header; false past the frame or the chain.
bool PwrSave_RxByte(const PwrSaveRxView* v, uint32_t p, uint8_t* out);
// `n` contiguous frame bytes from `p`; false (out untouched beyond what was read)
// when any of them lies past the frame.
bool PwrSave_RxRead(const PwrSaveRxView* v, uint32_t p, uint8_t* out, uint32_t n);
// Byte `i` of a BD image in its stored order (every 32-bit word byte-reversed), and
// bits [shift, shift + width) of its native 32-bit word `word` set to `value`.
inline uint8_t& PwrSave_StoredByte(uint8_t* base, uint32_t i) { return base[(i & ~3u) + 3 - (i & 3)]; }
inline void PwrSave_SetBdBits(uint8_t* bd, uint32_t word, uint32_t shift, uint32_t width, uint32_t value) {
  uint8_t* w = bd + 4 * word;
  const uint32_t mask = (width >= 32 ? ~0u : ((1u << width) - 1)) << shift;
  const uint32_t old = static_cast<uint32_t>(w[0]) | static_cast<uint32_t>(w[1]) << 8 |
                       static_cast<uint32_t>(w[2]) << 16 | static_cast<uint32_t>(w[3]) << 24;
  const uint32_t v = (old & ~mask) | ((value << shift) & mask);
  for (int i = 0; i < 4; ++i) w[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Payload byte q (from the LLC/SNAP header on) = frame byte hdrLen + q.
inline bool PwrSave_RxPayload(const PwrSaveRxView* v, uint32_t q, uint8_t* out, uint32_t n) {
  return PwrSave_RxRead(v, v->hdrLen + q, out, n);
}

// The 2048-byte frame buffer in chip RAM the offloads build their DXE-sent frames in:
// allocated by the first station BSS set-up (task context; the receive path cannot
// take heap memory); null until then or when the heap had no room.
uint8_t* PwrSave_OffloadTxBuf(void);
void PwrSave_OffloadAllocTxBuf(void);

// 16-bit one's-complement sum of 16-bit little-endian words, an odd trailing byte as
// 0-255, folded; not inverted.
uint32_t PwrSave_OnesComplementSum(uint32_t initial, const void* data, uint32_t len);

// The dispatcher's view of a BSS's offloads: bit 0 NS, 1 ARP, 2 low-power heartbeat,
// 3 NAT keep-alive (host-suspend flag).
uint32_t PwrSave_GetOffloadFlags(uint8_t bssIdx);
// The EtherType of the LLC/SNAP header of a received data frame (0: none).
uint32_t PwrSave_GetSnapProtocol(uint32_t bdIdx);

// --- ARP, neighbour discovery, router advertisements ------------------------------------
uint32_t PwrSave_HandledAsArpRequest(uint32_t bdIdx, uint32_t wq);
uint32_t PwrSave_HandledAsNsRequest(uint32_t bdIdx, uint32_t wq);
void PwrSave_PrepareArpReplyPacket(tHalBssEntry* bss, uint32_t fromKeepAlive);
uint32_t PwrSave_PrepareArpReplyTxBd(uint32_t unused, tHalStaEntry* peer);
void PwrSave_PrepareNsReplyPacket(tHalBssEntry* bss, uint32_t unused);
uint32_t PwrSave_PrepareNsReplyTxBd(uint32_t unused, tHalStaEntry* peer, void* frame);
uint32_t PwrSave_HandledAsDuplicateRa(uint32_t bdIdx, uint32_t etherType);
// The RA filter's enable word and interval T (s) of the HAL context; no message sets
// them, tests do.
struct PwrSaveRaFilter {
  uint32_t enable;
  uint32_t intervalS;
};
extern PwrSaveRaFilter gPwrSaveRaFilter;
// The 12-bit sequence counter of the firmware-built frames.
extern uint16_t gPwrSaveOffloadSeq;
// The receiving BSS's entries of a frame; null when the station or BSS is unknown.
tHalBssEntry* PwrSave_RxViewBss(const PwrSaveRxView* v);

// --- NAT keep-alive ----------------------------------------------------------------------
// 1: a keep-alive, popped from `wq` and released; 0: not one.
uint32_t PwrSave_HandledAsNATKeepAlive(uint32_t bdIdx, uint32_t wq);

// --- Wake frames -------------------------------------------------------------------------
uint32_t NetWakeup_MatchPtrn(uint8_t* mpdu, uint32_t mpduLen, tHalBssEntry* bss, uint32_t unused);
uint32_t PwrSave_HandledAsWakeEapol(uint8_t* mpdu, uint32_t mpduLen, const uint8_t* llc, uint32_t llcLen,
                                    tHalBssEntry* bss);
uint32_t PwrSave_IsEapolFrame(uint32_t bdIdx, uint32_t unused);

// --- Group-key rekey ---------------------------------------------------------------------
uint32_t PwrSave_GtkOffloadConfigure(const uint8_t* cfg, uint32_t bssIdx);
// The statistics: {u32 status 0, u32 last rekey status, u64 replay counter, u32
// message-2 count, u32 group-key installs, u32 management group-key installs, 4 zero}.
uint32_t PwrSave_GtkOffloadGetInfo(uint8_t out[32], uint32_t bssIdx);
uint32_t PwrSave_GtkOffloadInitBss(tHalBssEntry* bss);
uint32_t PwrSave_HandleGroupKeyM1(const uint8_t ta[6], const uint8_t sa[6], const uint8_t* eapol,
                                  const uint8_t* keyDesc, uint32_t descLen, tHalBssEntry* bss);
constexpr uint16_t PWRSAVE_INSTALL_KEYS_MSG = 537;
constexpr uint32_t PWRSAVE_INSTALL_KEYS_LEN = 124;
// Routing reason 0x10 of the BSS on while any offload of the BSS is on (host-suspend
// flag, ARP, NS, the software broadcast and multicast filters, the group-key offload, the heartbeat).
void PwrSave_OffloadUpdateRouting(uint32_t bssIdx);

// --- The link manager's offload message handlers (handler(msg, len, handled)) -------------
uint32_t slmPsAddMatchPtrnMsgHandler(void* msg, uint32_t len, uint8_t* handled);       // 0x118
uint32_t slmPsRemMatchPtrnMsgHandler(void* msg, uint32_t len, uint8_t* handled);       // 0x119
uint32_t slmPsHostOffloadMsgHandler(void* msg, uint32_t len, uint8_t* handled);        // 0x11A
uint32_t slmPsExitWowlMsgHandler(void* msg, uint32_t len, uint8_t* handled);           // 0x12E
uint32_t slmPsGtkOffloadMsgHandler(void* msg, uint32_t len, uint8_t* handled);         // 0x12F
uint32_t slmPsGtkOffloadGetInfoMsgHandler(void* msg, uint32_t len, uint8_t* handled);  // 0x130
uint32_t slmPsAddBcnFilterMsgHandler(void* msg, uint32_t len, uint8_t* handled);        // 0x116
uint32_t slmPsRemBcnFilterMsgHandler(void* msg, uint32_t len, uint8_t* handled);        // 0x117
uint32_t slmPsSetKeepAliveMsgHandler(void* msg, uint32_t len, uint8_t* handled);        // 0x124
uint32_t slmPsGetRssiMsgHandler(void* msg, uint32_t len, uint8_t* handled);             // 0x11D
uint32_t slmPsGetRoamRssiMsgHandler(void* msg, uint32_t len, uint8_t* handled);         // 0x132
// The keep-alive kinds' arbitration after event 1 (NULL on), 2 (ARP on), 3 (ARP off).
uint32_t slmPsUpdateKeepAliveTimers(uint8_t bssIdx, uint32_t event);
// The offload state the HAL sets (hal_pwrsave_links.h).
void PwrSave_ClearWakeFlag(uint8_t bssIdx);
void PwrSave_SetHostSuspendOffload(uint8_t bssIdx, uint32_t on);
void PwrSave_SetSwMcBcFilter(uint8_t bssIdx, uint32_t kind, uint8_t value);
uint32_t PwrSave_IsNoaScheduled(uint8_t bssIdx);
