// The roam scan's working half: start-up and shutdown with the scan module, the frame
// router and the manager, the reset of a scan cycle, the channel list of a scan, the
// frame filter that keeps candidate access points, and the hand-over of the kept frames
// to the host's receive queue.
#include <cstring>

#include "err.h"
#include "hal_adu.h"
#include "hal_bmu.h"
#include "hal_context.h"
#include "hal_rxp.h"
#include "pwrsave_dma.h"
#include "pwrsave_lock.h"
#include "rf_channel.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_srm_parser.h"
#include "wlan_srm_rm.h"
#include "wlan_srm_roamscan.h"
#include "wlan_srm_router.h"
#include "wlan_util_io.h"

namespace {
// One static context and one candidate store in chip memory carry the roam scan from start-up to
// shutdown. Start-up attaches timers, scan engine, frame router and manager in that order. During
// a scan the router passes beacons and probe responses to the frame filter, which copies the
// matching ones into the store, and a full store goes to the host queue at once. The interface
// half works on the same context through gRoamScan, and a reset between scan cycles empties the
// store while keeping the configuration.
constexpr char kLogSource[] = "wlan_srm_roamscan_main";
#define ROAM_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

constexpr uint32_t kRouterKinds = RXMGMT_FR_BEACON | RXMGMT_FR_PROBE_RSP;
constexpr uint32_t kBdLen = 128;

tRoamScanCtx g_ctx;
// In chip memory: the firmware DMA copies the hand-over from it.
RoamCandidateSlot* g_store;

uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void st32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Byte i of a frame held in the receive path's word-wise big-endian layout.
uint8_t& fr_byte(uint8_t* frame, uint32_t i) { return frame[(i & ~3u) + 3 - (i & 3u)]; }

// A channel without a valid index takes the frequency at index 5, so the table lookup never gets
// an index past its end.
uint32_t channel_freq(uint8_t channel) {
  const uint32_t idx = rfGetChannelIndex(channel, 0);
  return rfGetChannelFreqByIdx(idx >= INVALID_RF_CHANNEL ? 5 : idx);
}

void debug_readings(const char* when) {
  if (!WLAN_LogCheck(WLAN_MODULE_SRM, 4)) return;
  PwrSaveUtility_DXEregSnapshot();
  const PwrSaveDxeRegSnapshot& s = gPwrSaveDxeSnapshots[gPwrSaveDxeSnapshotIdx % PWRSAVE_DXE_SNAPSHOTS];
  ROAM_LOG(4, "%s: WQ24=%d", when, halBmu_CmdReadWqNr(RXMGMT_HOST_WQ, "WLANSRM_ROAM_ForwardCandidates", __LINE__));
  ROAM_LOG(4, "ADURx=0x%x,ADUC=0x%x,DXEC1=0x%x,DXEC3=0x%x", WLAN_Util_RegRead(HAL_ADU_ERR_STATUS),
           WLAN_Util_RegRead(HAL_ADU_CONTROL), s.channel[1][0], s.channel[2][0]);
}

// One slot onto the host queue; with `force` a frame that is neither a beacon nor a
// probe response goes as a beacon.
void push_slot(RoamCandidateSlot& s, bool force) {
  PwrSaveUtility_CacheInvalidate(s.bytes, kBdLen);
  // The header's offset is in bits 16 to 23 of the word at byte 12: 0x00440000 gives 68. The frame
  // control field must lie within the stored length, or the slot is skipped.
  const uint32_t hdrOff = ld32(s.bytes + 12) >> 16 & 0xff;
  if (hdrOff + 2 > s.length) return;
  uint8_t* hdr = s.bytes + hdrOff;
  const uint8_t fc = fr_byte(hdr, 0);
  // Type is bits 2 and 3 of the frame control byte, subtype bits 4 to 7: 0x80 is a beacon and 0x50
  // a probe response.
  const uint32_t type = fc >> 2 & 3, subtype = fc >> 4 & 0xF;
  if (type != 0 || (subtype != 8 && subtype != 5)) {
    if (!force) {
      ROAM_LOG(2, "unexp T/S=%x/%x", type, subtype);
      return;
    }
    ROAM_LOG(2, "unexp T=%x,S=%x", type, subtype);
    // Keeps the two version bits and sets type 0, subtype 8, so a byte of 0x88 becomes 0x80.
    fr_byte(hdr, 0) = static_cast<uint8_t>((fc & 0x03) | 8 << 4);
  }
  // Bit 15 of word 4 marks a frame of the roam scan for the host; bit 14 is cleared.
  st32(s.bytes + 16, (ld32(s.bytes + 16) | 1u << 15) & ~(1u << 14));
  debug_readings("before");
  (void)PwrSaveUtility_ConvertMem2BDPDU(s.bytes, s.length, RXMGMT_HOST_WQ);
  // The wait lets the pushed frame move on before the second reading; without level 4 logging it
  // is skipped.
  if (WLAN_LogCheck(WLAN_MODULE_SRM, 4)) WLAN_Util_BusyWait(5000);
  debug_readings("after");
}
}  // namespace

// The context pointer is set from the start, so the interface half can follow it even before
// WLANSRM_ROAM_Init has run.
tRoamScanHolder gRoamScan = {0, &g_ctx, nullptr};

// --- Life --------------------------------------------------------------------------------
void WLANSRM_ROAM_Init(tHalMacContext* pMac) {
  tRoamScanCtx* c = &g_ctx;
  // Clears clientRegistered as well. Each early return below leaves it 0, which makes the request
  // handler apply nothing and the shutdown skip the unregistering.
  std::memset(c, 0, sizeof *c);
  gRoamScan.ctx = c;
  c->pMac = pMac;
  WLANSRM_ROAM_MawcInit();
  // The store is allocated once and kept over a shutdown, so a second start finds it and merely
  // clears it.
  if (!g_store) {
    void* mem = nullptr;
    if (DALSYS_Malloc(ROAM_MAX_CANDIDATES * sizeof(RoamCandidateSlot), &mem) != DAL_SUCCESS || !mem) {
      ROAM_LOG(1, "RSO: candidate store alloc fail");
      return;
    }
    g_store = static_cast<RoamCandidateSlot*>(mem);
  }
  std::memset(g_store, 0, ROAM_MAX_CANDIDATES * sizeof(RoamCandidateSlot));
  if (palTimerAlloc(&c->seRspTmr, 0, WLANSRM_ROAM_SeRspTimeout, c) != PAL_STATUS_SUCCESS) {
    ROAM_LOG(1, "scanTmr alloc fail");
    return;
  }
  if (WLANSCAN_TimerControlAlloc(&c->timerDev) != 0) {
    ROAM_LOG(1, "RSO: timer device attach fail");
    return;
  }
  if (WLANSCAN_TimerAlloc(&c->refreshTmr, WLANSRM_ROAM_RefreshScanTimeout, c) != 0)
    ERR_FATAL_FILE(kLogSource, "WLANSRM_ROAM_Init: DALSYS_EventCreate refreshScanTimertimerfailure ", 0, 0, 0);
  c->scan = WLANSCAN_GetScanHandle(pMac);
  if (!c->scan) {
    ROAM_LOG(1, "NULL scanHandle");
    return;
  }
  // The router belongs to the scan module and is reached through its handle, so the scan handle
  // has to be fetched first.
  c->router = static_cast<RxMgmtRouter*>(WLANSCAN_GetFrmHandle(c->scan));
  if (!c->router) {
    ROAM_LOG(1, "NULL frmHandle");
    return;
  }
  WLANRxMgmtFrRt_Register(c->router, kRouterKinds, 1, ROAM_ROUTER_ID, WLANSRM_ROAM_RxFrFilterProxy, c);
  if (WLANSCAN_RegisterEventHandler(c->scan, ROAM_SCAN_REQUESTOR, WLANSRM_ROAM_ScanEventHandler, ROAM_SCAN_EVENT_MASK,
                                    c) != 0)
    ERR_FATAL_FILE(kLogSource, "scan engine reg fail", 0, 0, 0);
  const WLANSRM_RM_ClientRecord record = {WLANSRM_ROAM_MsgFilter, c};
  // Registered last because messages may arrive from here on, and their handlers use the timers,
  // the scan handle and the router set up above.
  if (WLANSRM_RM_Client_Register(SRM_CLIENT_ROAM, &record) != 0) ERR_FATAL_FILE(kLogSource, "MRM reg fail", 0, 0, 0);
  c->clientRegistered = 1;
}

void WLANSRM_ROAM_DeInit(tHalMacContext*) {
  // Copes with a start-up that stopped halfway: each timer is tested before it is released and its
  // pointer cleared afterwards, so a second call finds nothing left to free.
  tRoamScanCtx* c = &g_ctx;
  if (c->seRspTmr && palTimerFree(c->seRspTmr) != PAL_STATUS_SUCCESS) ROAM_LOG(1, "RSO:seRspTmr free fail");
  c->seRspTmr = nullptr;
  // The refresh timer is stopped and freed while its timer device still exists; the device goes
  // last.
  if (c->refreshTmr) {
    (void)WLANSCAN_TimerStop(c->timerDev, c->refreshTmr);
    (void)WLANSCAN_TimerFree(c->refreshTmr);
  }
  c->refreshTmr = nullptr;
  if (c->timerDev) (void)WLANSCAN_TimerControlFree(c->timerDev);
  c->timerDev = nullptr;
  if (c->clientRegistered) {
    if (!c->router) ROAM_LOG(1, "NULL frmHandle");
    else (void)WLANRxMgmtFrRt_Unregister(c->router, ROAM_ROUTER_ID);
    if (!c->scan) ROAM_LOG(1, "NULL scanHandle");
    else (void)WLANSCAN_UnregisterEventHandler(c->scan, WLANSRM_ROAM_ScanEventHandler, c);
    // A message after the stop would find no timers: the manager passes it on.
    (void)WLANSRM_RM_Client_Deregister(SRM_CLIENT_ROAM);
    c->clientRegistered = 0;
  }
  WLANSRM_ROAM_MawcDeInit();
  // With the flag cleared, the threshold, RSSI and disconnection handlers pass their messages on.
  c->registered = 0;
  c->state = ROAM_ST_IDLE;
  c->substate = ROAM_SUB_IDLE;
}

// Clears what one scan cycle gathered. The host's configuration, the learned channels and the
// state pair stay, so the caller sets the next state itself.
void WLANSRM_ROAM_ResetScanState(void) {
  tRoamScanCtx* c = &g_ctx;
  c->useOccupied = 1;
  c->emptyScans = 0;
  for (uint32_t i = 0; i < 12; ++i) c->tmpl.chan_list[i] = 0;
  c->curRssi = 0;
  // Goes back to the configured threshold, whatever the finished cycle had made of the working
  // one.
  c->curLookupThreshold = c->lookupThreshold;
  c->candidatesFound = 0;
  c->candidates = 0;
  c->scanStartUs = c->scanEndUs = 0;
  c->scanTrigger = 0;
  // The store is missing if its allocation failed. Clearing the length is enough to empty a slot,
  // since WLANSRM_ROAM_ForwardCandidates skips a slot of length 0; the frame bytes stay.
  for (uint32_t i = 0; g_store && i < ROAM_MAX_CANDIDATES; ++i) {
    g_store[i].length = 0;
    std::memset(g_store[i].bssid, 0, sizeof g_store[i].bssid);
  }
}

// --- Channels ----------------------------------------------------------------------------
void WLANSRM_ROAM_PrepChannelList(ScanRequestParams* p) {
  tRoamScanCtx* c = &g_ctx;
  p->num_chan = 0;
  const uint8_t* list = nullptr;
  uint32_t n = 0;
  // After exactly three empty scans no list is chosen, and the request goes out with num_chan 0.
  if (c->emptyScans != 3) {
    // The occupied list needs at least one entry, and then either the useOccupied flag or kind 1.
    // With three occupied channels, the flag at 0 and kind 2, the valid list is taken. The choice
    // is written back to the flag, so it tells which list the scan used.
    if (c->numOccupied && (c->useOccupied || c->channelListKind == 1)) {
      c->useOccupied = 1;
      list = c->occupied;
      n = c->numOccupied;
    } else {
      c->useOccupied = 0;
      list = c->valid;
      n = c->numValid;
    }
  }
  ROAM_LOG(2, "prep-occChScan=%d,nOcc=%d,nVal=%d,chL=%d:{%d,%d}", c->useOccupied, c->numOccupied, c->numValid,
           c->channelListKind, c->state, c->substate);
  WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_UNCHANGED, ROAM_EV_CHANNEL_LIST, n);
  // Zero entries are skipped without taking a place: 1, 0, 11 gives two frequencies. The target
  // array's size ends the loop as well, so surplus channels are left out.
  for (uint32_t i = 0; i < n && p->num_chan < SCAN_MAX_CHANNELS; ++i) {
    if (list[i] == 0) continue;
    p->chan_list[p->num_chan] = channel_freq(list[i]);
    ROAM_LOG(3, "+ch=%d(%d MHz)", list[i], p->chan_list[p->num_chan]);
    ++p->num_chan;
  }
}

// --- Frames ------------------------------------------------------------------------------
int WLANSRM_ROAM_IsCandidate(const uint8_t* ssid, uint8_t ssidLength, uint8_t rssi, const uint32_t* auth,
                             const uint32_t* ciphers, const uint8_t* b, uint8_t channel) {
  // Returns 0 for a frame to keep and -1 otherwise. SSID, authentication and cipher are tested
  // first, because a channel may be learned only from an access point of the configured network.
  tRoamScanCtx* c = &g_ctx;
  // Comparing the lengths first keeps memcmp within both names.
  if (ssidLength != c->ssidLength || std::memcmp(ssid, c->ssid, ssidLength) != 0) {
    ROAM_LOG(3, "neqSSID=%s,cnd=%02x%02x.%02x%02x.%02x%02x", reinterpret_cast<const char*>(ssid), b[0], b[1], b[2],
             b[3], b[4], b[5]);
    return -1;
  }
  bool ok = false;
  // One match among the parsed entries is enough; the cipher test below works the same way.
  for (uint32_t i = 0; i < SRM_AUTH_COUNT; ++i) ok |= auth[i] == c->auth;
  if (!ok) {
    ROAM_LOG(3, "neqAuth={%d,%d},cnd=%02x%02x.%02x%02x.%02x%02x", auth[0], c->auth, b[0], b[1], b[2], b[3], b[4],
             b[5]);
    return -1;
  }
  ok = false;
  for (uint32_t i = 0; i < SRM_CIPHER_COUNT; ++i) ok |= ciphers[i] == c->ucast;
  if (!ok) {
    ROAM_LOG(3, "neqEnc={%d,%d},cnd=%02x%02x.%02x%02x.%02x%02x", ciphers[0], c->ucast, b[0], b[1], b[2], b[3], b[4],
             b[5]);
    return -1;
  }
  ROAM_LOG(3, "fltr-nOcc=%d,chL=%d,scanCh=%d", c->numOccupied, c->channelListKind, channel);
  // The channel is learned before the duplicate and signal tests, so an access point too weak to
  // be kept still adds its channel for later scans. A full list starts over at its first place, as
  // in merge_occupied.
  if (c->channelListKind == 2) {
    bool known = false;
    for (uint32_t i = 0; i < c->numOccupied; ++i) known |= c->occupied[i] == channel;
    if (!known) {
      if (c->numOccupied >= ROAM_MAX_CHANNELS) c->numOccupied = 0;
      c->occupied[c->numOccupied++] = channel;
      ROAM_LOG(3, "+ch=%d @=%d,nOcc=%d", channel, c->numOccupied - 1, c->numOccupied);
    }
  }
  const uint8_t* a = c->curBssid;
  // Both levels are compared as magnitudes, where a larger number is a weaker signal.
  const int cur = c->curRssi < 0 ? -c->curRssi : c->curRssi;
  ROAM_LOG(3, "cur=%02x%02x.%02x%02x.%02x%02x(%d),cnd=%02x%02x.%02x%02x.%02x%02x(%d)", a[0], a[1], a[2], a[3], a[4],
           a[5], cur, b[0], b[1], b[2], b[3], b[4], b[5], rssi);
  // Looks just at the slots filled since the count last went back to 0, so an access point handed
  // over with a full store can be kept again.
  for (uint32_t i = 0; i < c->candidates && i < ROAM_MAX_CANDIDATES; ++i)
    if (std::memcmp(g_store[i].bssid, b, 6) == 0) {
      ROAM_LOG(3, "DUP");
      return -1;
    }
  // The candidate must be stronger by more than rssiDiff. With the current level at 80 and a
  // difference of 10, a candidate at 65 is kept (15 > 10) and one at 70 is not. A difference of 0
  // accepts any level.
  if (c->rssiDiff == 0 || cur - static_cast<int>(rssi) > static_cast<int>(c->rssiDiff)) {
    ROAM_LOG(3, "SUCC");
    return 0;
  }
  ROAM_LOG(3, "FAIL");
  return -1;
}

uint32_t WLANSRM_ROAM_RxFrFilterProxy(RxMgmtRouter*, RxMgmtFrameInfo* f, void*) {
  static const char* const fn = "WLANSRM_ROAM_RxFrFilterProxy";
  tRoamScanCtx* c = &g_ctx;
  if (!f || !g_store) return 0;
  // The roam scan hands its candidates over itself: the router delivers nothing.
  f->result = RXMGMT_DROP;
  WlanFrameProc_GetHeaderInfo(f);
  if (!f->bHeaderInfoValid) {
    ROAM_LOG(2, "inv hdr-drop");
    return 0;
  }
  if (f->ucType != 0) {
    ROAM_LOG(3, "non-mgmt(%d)-drop", f->ucType);
    return 0;
  }
  if (f->ucSubType != 8 && f->ucSubType != 5) {
    ROAM_LOG(3, "unwanted subtype(%d)-drop", f->ucSubType);
    return 0;
  }
  ROAM_LOG(4, "%s: Rx Mgmt frame, ucSubType (%d) to be processed", fn, f->ucSubType);
  WlanFrameProc_GetFlatBuf(f);
  if (!f->InFlatBuffer || !f->pFrBuf || !f->pRxBd || !f->pMacHdr || !f->pMpdu) {
    ROAM_LOG(2, "%s: Error: !pFrInfo->InFlatBuffer, drop frame", fn);
    return 0;
  }
  // Offsets count from the start of the flat buffer, because the copy into the slot begins there
  // and takes along all that precedes the header.
  const uint32_t hdrOff = static_cast<uint32_t>(f->pMacHdr - f->pFrBuf);
  const uint32_t bodyOff = static_cast<uint32_t>(f->pMpdu - f->pFrBuf);
  const uint32_t bodyLen = f->uPayLoadLength < SRM_BODY_MAX ? f->uPayLoadLength : SRM_BODY_MAX;
  // Header, body (swapped word-wise in place) and the whole frame lie in the buffer.
  if (f->mpduLength < 24 || hdrOff < 32 || hdrOff + f->mpduLength > ROAM_SLOT_LEN || (bodyOff & 3u) ||
      bodyOff + ((bodyLen + 3u) & ~3u) > RXMGMT_FLAT_BUF_LEN) {
    ROAM_LOG(2, "%s: frame of %d bytes at %d outside the flat buffer, drop", fn, f->mpduLength, hdrOff);
    return 0;
  }
  uint8_t bssid[6];
  // The BSSID is at bytes 16 to 21 of the header. In the swapped layout byte 16 is found at index
  // 19, byte 17 at 18 and byte 20 at 23.
  for (uint32_t i = 0; i < 6; ++i) bssid[i] = fr_byte(f->pMacHdr, 16 + i);
  const uint8_t* b = bssid;
  // The access point in use is no roaming target, so its frames are dropped before the costlier
  // parsing.
  if (std::memcmp(bssid, c->curBssid, 6) == 0) {
    ROAM_LOG(3, "ignore ST=%d from own AP(%02x%02x.%02x%02x.%02x%02x)", f->ucSubType, b[0], b[1], b[2], b[3], b[4],
             b[5]);
    return 0;
  }
  ROAM_LOG(3, "parse ST=%d from %02x%02x.%02x%02x.%02x%02x", f->ucSubType, b[0], b[1], b[2], b[3], b[4], b[5]);
  const uint32_t w0 = ld32(f->pRxBd);
  // The low four bits of the channel are in bits 13 to 16 and the fifth in bit 11. A word of
  // 0xC000 gives 6; 0xC800 gives 22, which is above 14 and so is a code that has to be mapped to a
  // channel.
  uint32_t channel = (w0 >> 13 & 0xf) | (w0 >> 11 & 1) << 4;
  ROAM_LOG(3, "bdCh=%d", channel);
  if (channel > 14) {
    channel = halRxp_MapBdChannel(c->pMac, channel, 1);
    ROAM_LOG(3, "unmap-bdCh=%d", channel);
  }
  uint8_t ssid[33];
  uint8_t ssidLength = 0;
  uint32_t auth[SRM_AUTH_COUNT], ciphers[SRM_CIPHER_COUNT];
  uint16_t capability = 0;
  // The body is put back in the buffer's order: the frame goes to the host as heard.
  const uint32_t st = WLANSRM_SM_ParseManagementFrame(f->pMpdu, bodyLen, ssid, &ssidLength, auth, ciphers,
                                                      &capability, channel, 1);
  if (st != SRM_PARSE_OK) {
    ROAM_LOG(2, "Parsing ST=%d from %02x%02x.%02x%02x.%02x%02x failed-status=%d", f->ucSubType, b[0], b[1], b[2],
             b[3], b[4], b[5], st);
    return 0;
  }
  const uint32_t w7 = ld32(f->pRxBd + 28);
  const uint32_t r0 = w7 >> 24 & 0xff, r1 = w7 >> 16 & 0xff;
  // The stronger of the two readings counts, turned into a magnitude: 35 and 20 give 100 - 35 =
  // 65. A reading above 100 would turn negative, so the sign is dropped: 110 gives 10.
  const int32_t d = 100 - static_cast<int32_t>(r0 > r1 ? r0 : r1);
  const uint8_t rssi = static_cast<uint8_t>(d < 0 ? -d : d);
  ROAM_LOG(3, "RSSI 0 RSSI 1 : %d %d", r0, r1);
  ROAM_LOG(3, "SSID RSSI : %d", rssi);
  if (WLANSRM_ROAM_IsCandidate(ssid, ssidLength, rssi, auth, ciphers, bssid, static_cast<uint8_t>(channel)) != 0)
    return 0;
  if (c->candidates >= ROAM_MAX_CANDIDATES) c->candidates = 0;
  RoamCandidateSlot& s = g_store[c->candidates];
  // Includes the bytes before the header. The bounds test above has already held this sum to
  // ROAM_SLOT_LEN, which the copy below relies on.
  s.length = hdrOff + f->mpduLength;
  std::memcpy(s.bytes, f->pFrBuf, s.length);
  std::memcpy(s.bssid, bssid, 6);
  ROAM_LOG(3, "idx=%d,buff=0x%p", c->candidates, static_cast<void*>(s.bytes));
  c->candidatesFound = 1;
  ++c->candidates;
  ROAM_LOG(3, "cnd=%d", c->candidates);
  // A full store is handed over at once and filling starts again at slot 0. candidatesFound stays
  // set, so the scan still counts as successful with the count back at 0.
  if (c->candidates >= ROAM_MAX_CANDIDATES) {
    WLANSRM_ROAM_ForwardCandidates(c->candidates);
    c->candidates = 0;
  }
  return 0;
}

void WLANSRM_ROAM_ForwardCandidates(uint32_t count) {
  if (!g_store) return;
  // The count is held to the store's size because it sets the range of slots read below.
  if (count > ROAM_MAX_CANDIDATES) count = ROAM_MAX_CANDIDATES;
  ROAM_LOG(2, "FWD %d", count);
  for (uint32_t i = 0; i < count; ++i)
    if (g_store[i].length) push_slot(g_store[i], false);
  // Slot 0 is pushed once more after the loop, now with force: a frame of another type, which the
  // loop refused, goes out as a beacon. This happens even for a count of 0 if the slot holds a
  // frame.
  if (g_store[0].length) push_slot(g_store[0], true);
}

// --- Test view ---------------------------------------------------------------------------
RoamScanView WLANSRM_ROAM_TestView(void) {
  const tRoamScanCtx& c = g_ctx;
  return {c.state, c.substate, c.emptyScans, c.candidates, c.registered, c.clientRegistered,
          c.scanId, gRoamScan.historyIndex, c.curLookupThreshold};
}
