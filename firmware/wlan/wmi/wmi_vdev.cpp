// The vdev table and the vdev life cycle: create, start, restart, up, down, stop and
// delete turned into the HAL's own requests, and the HAL response hooks that answer
// the host with WMI events and HTT peer messages.
#include "wmi_vdev.h"
#include "wmi_vdev_internal.h"

#include <cstring>

#include "hal_channel.h"
#include "hal_chswitch.h"
#include "hal_templates.h"
#include "hal_context.h"
#include "hal_feat_caps.h"
#include "hal_life.h"
#include "hal_link_msgs.h"
#include "hal_rxp.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_cfg.h"
#include "hal_dpu.h"
#include "hal_life_internal.h"
#include "hal_vdev_msgs.h"
#include "wmi_callees.h"
#include "pwrsave_arb.h"
#include "wmi_scan_links.h"
#include "rf_channel.h"
#include "slm_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wmi_msg.h"

namespace {
using namespace wmi_vdev_internal;
// Serves the host's vdev commands with records from one static table, which move between a free
// list and the active list that the lookups walk. WLANWMI_VdevInit builds those lists and must run
// first. WLANWMI_VdevCommandHandler picks the step for a command. A start requests a BSS, and
// WLANWMI_VdevConfigBssRspHandler later sets the started flag and reports success. The station
// association sends a second Config BSS request from values the start kept in the record. The
// delete-BSS response clears the record's BSS part, after which the vdev can be started again.
constexpr const char* kLogSource = "wmi_vdev_cmd_handler";
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;

// Holds the records themselves; the lists link them in place. The code here reaches it through
// table(), while WLANWMI_VdevTable hands it out by way of the HAL context.
tWmiVdevTable g_table;
// Counts records taken from the free list. It serves the trace output and changes only in
// allocate_vdev and free_vdev.
uint32_t vdevActiveCnt;
// The vdev of the restart whose channel switch is under way.
uint32_t g_restartVdev;



tWmiVdevTable* table() { return &g_table; }

// Changes a flag and keeps its counter in step. The early return on an unchanged flag is what
// keeps the counters right: setting WMI_VDEV_STARTED twice adds 1 once, and clearing a flag that
// is not set cannot take a counter below zero. Writing these two flags directly would break the
// limit check in WLANWMI_Vdev_Start.
void set_flag(tWmiVdevEntry* v, uint16_t flag, bool on) {
  const bool was = (v->flags & flag) != 0;
  if (was == on) return;
  if (on) v->flags = static_cast<uint16_t>(v->flags | flag);
  else v->flags = static_cast<uint16_t>(v->flags & ~flag);
  uint8_t* count = flag == WMI_VDEV_UP ? &table()->upCount : flag == WMI_VDEV_STARTED ? &table()->startedCount : nullptr;
  if (count) *count = static_cast<uint8_t>(on ? *count + 1 : *count - 1);
}

// Returns a zeroed buffer, so the request builders set just the fields that differ from 0. The
// callers here do not touch a request again once it has been handed to its HAL handler; values
// needed later are copied out first.
void* alloc(uint32_t len) {
  void* m = nullptr;
  palAllocateCommandBuff(&m, len);
  std::memset(m, 0, len);
  return m;
}



// Subtypes 2 and 3 decide the persona whatever the BSS type is. For other subtypes an AP gives 1
// and the rest give 0, so an AP with subtype 2 gets 2, not 1.
uint8_t persona_of(uint8_t bssType, uint8_t subtype) {
  if (subtype == 2) return 2;
  if (subtype == 3) return 3;
  return bssType == WMI_ROLE_AP ? 1 : 0;
}

tWmiVdevEntry* allocate_vdev(void) {
  // The list hands back the link node, and the cast relies on that link being the first member of
  // the record. The record still has the values of its last use, which is why vdev_create sets its
  // fields anew.
  auto* v = reinterpret_cast<tWmiVdevEntry*>(CorexList_PopHead(&table()->freeList));
  if (v == nullptr) {
    WMI_LOG(kErr, "%s: Failure to allocate Vdev", "WLANWMI_Allocate_Vdev");
    return nullptr;
  }
  ++vdevActiveCnt;
  WMI_LOG(kTrace, "Alloc[%d] Vdev addr is 0x%08x", vdevActiveCnt, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v)));
  return v;
}

// Puts the record at the tail of the free list. It does not take it off the active list, so a
// listed vdev must be removed there first.
void free_vdev(tWmiVdevEntry* v) {
  --vdevActiveCnt;
  WMI_LOG(kTrace, "Free[%d] Vdev addr is 0x%08x", vdevActiveCnt, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v)));
  CorexList_Append(&table()->freeList, &v->link);
}

// Adds the vdev's self station and sends its peer information; 255 on failure.
uint8_t create_self_sta(tHalMacContext* pMac, tWmiVdevEntry* v, const uint8_t* mac) {
  auto* req = static_cast<uint8_t*>(alloc(HAL_ADD_STA_SELF_OLD_LEN));
  // The address goes to byte 8, behind the request's header.
  std::memcpy(req + 8, mac, 6);
  WLANWMI_Print_MacAddress(pMac, "Self Mac", mac);
  WLANWMI_TapHalRequest("halMsg_AddStaSelf", req, HAL_ADD_STA_SELF_OLD_LEN);
  halMsg_AddStaSelf(pMac, req, HAL_ADD_STA_SELF_OLD_LEN);
  uint8_t sta = WMI_INVALID_IDX;
  // The add request does not return the station index, so it is looked up by address. The lookup
  // is also the test for success: no station with this address means the add failed. v may be
  // null, as in vdev_create, and matters for the trace alone.
  if (halTable_FindStaidByAddr(pMac, mac, &sta) != 0) return WMI_INVALID_IDX;
  uint8_t sig = 0;
  halDpu_GetSignature(pMac, 0, &sig);
  WMI_LOG(kTrace, "Vdevid %d self dpusignature is %d", v ? v->vdev_id : 0, sig);
  return sta;
}

uint32_t send_self_peer_info(tHalMacContext* pMac, uint8_t sta, uint32_t vdev_id, const uint8_t* mac) {
  uint8_t sig = 0;
  halDpu_GetSignature(pMac, 0, &sig);
  // The same DPU index 0 and its signature are used for all three key slots of the self station.
  const uint8_t dpu[3] = {0, 0, 0}, sigs[3] = {sig, sig, sig};
  uint8_t info[WMI_HTT_PEER_INFO_LEN];
  WLANWMI_BuildPeerInfo(info, sta, dpu, sigs, WMI_PEER_KIND_SELF, 0, vdev_id, mac);
  return WLANWMI_SendHTTMessage(pMac, info, sizeof info);
}

// Clears the BSS part of a vdev (after its BSS was deleted).
void clear_bss_part(tWmiVdevEntry* v) {
  // Ends what a start set up but keeps the self address, self station and valid flag, so the vdev
  // still exists. Both flags go through set_flag so that the counters drop with them.
  set_flag(v, WMI_VDEV_STARTED, false);
  set_flag(v, WMI_VDEV_UP, false);
  v->bssIdx = WMI_INVALID_IDX;
  v->bcastStaIdx = WMI_INVALID_IDX;
  if (v->peerCreateTlvs != nullptr || v->peerCreateMsg != nullptr) {
    // A station must therefore get a new peer-create command before it can be started again.
    WLANWMI_VdevFreePeerCreate(v);
    WMI_LOG(kTrace, "STA Peer Command is freed");
  }
  v->peerCount = 0;
  v->currChannel = v->extChannel = 0;
  // 0xffff means "not associated". It makes the next Config BSS response register the AP as a new
  // peer instead of taking it for an update.
  v->assocId = 0xffff;
  v->peerWmm = 0;
  v->peerStaIdx = WMI_INVALID_IDX;
  v->peerValid = 0;
}

void set_link_state(tHalMacContext* pMac, uint32_t state, const uint8_t* bssid, const uint8_t* self) {
  WLANWMI_TapHalRequest("halMsg_ProcessSetLinkState", bssid, 6);
  halMsg_ProcessSetLinkState(pMac, state, bssid, self);
}

// The AP's address in the kept peer-create command (words at 8 and 12 of its record).
bool peer_create_mac(const tWmiVdevEntry* v, uint8_t* mac) {
  // On false the output is left unwritten. Callers that ignore the result start with a zeroed
  // address, and WLANWMI_Vdev_Start, which does not, checks the result.
  if (v->peerCreateTlvs == nullptr || v->peerCreateTlvs[0].tlv_ptr == nullptr) return false;
  const auto* f = static_cast<const uint8_t*>(v->peerCreateTlvs[0].tlv_ptr);
  mac_from_words(mac, ld32(f + 8), ld32(f + 12));
  return true;
}

uint32_t chan_of_freq(uint32_t freq) { return rfGetChannelNumberByFreq(freq); }

// The mapping of this layer's named Config BSS fields onto the request: the network
// type is the 32-bit BSS value, the DTIM period the beacon timing value, the hidden
// SSID flag byte 43, the add/update action the firmware BSS value at 77, the
// 802.11a coexistence byte 30, the rate set bytes 78-90 (count, 12 rates), then
// management-frame protection, HT operating mode, dual CTS protection, the probe
// response retry limit and the proxy probe response at 93-97.
struct BssView {
  // Holds a pointer and no data of its own. The methods return references, so an assignment such
  // as b.rmf() = 1 writes straight into the request.
  tHalConfigBssReq* r;
  uint8_t& rateCount() { return r->bytes78[0]; }
  uint8_t* rates() { return &r->bytes78[1]; }
  uint8_t& rmf() { return r->bytes93[0]; }
  uint8_t& htOperMode() { return r->bytes93[1]; }
  uint8_t& dualCts() { return r->bytes93[2]; }
};

// The BSS request's addresses and role: the BSSID, the vdev's own address, the
// BSS type and the operating mode (0 for an AP, 1 otherwise).
void fill_bss_identity(tHalMacContext* pMac, const tWmiVdevEntry* v, tHalConfigBssReq* r, const uint8_t* bssid) {
  std::memcpy(r->bssId, bssid, 6);
  WLANWMI_Print_MacAddress(pMac, "bssid in vdev event is ", bssid);
  std::memcpy(r->selfMacAddr, v->selfMac, 6);
  WLANWMI_Print_MacAddress(pMac, "Self Mac is ", v->selfMac);
  r->bssType = v->BssType;
  r->operMode = v->BssType == WMI_ROLE_AP ? 0 : 1;
}

// The 15-byte exclude-unencrypted request of a PMF vdev: the value at 8, the BSSID at 9.
void exclude_unencrypted(tHalMacContext* pMac, uint32_t vdev_id, const uint8_t* bssid, uint8_t on) {
  auto* x = static_cast<uint8_t*>(alloc(15));
  x[2] = 1;
  x[8] = on;
  std::memcpy(x + 9, bssid, 6);
  WMI_LOG(kTrace, on ? "vdev 0x%d PMF enabled,excludeUnEncrypt True" : "vdev 0x%d PMF enabled,excludeUnEncrypt FALSE",
          vdev_id);
  WLANWMI_TapHalRequest("halMsg_ConfigExcludeUnencrypt", x, 15);
  const uint32_t xs = halMsg_ConfigExcludeUnencrypt(pMac, x, 15);
  if (xs != 0) WMI_LOG(kErr, "Config excludeUnEncrypt status %d", xs);
}

// The start response of a configured BSS, status 0.
void send_started(tHalMacContext* pMac, const tWmiVdevEntry* v, const char* fn) {
  if (WLANWMI_SendVdevStartResp(pMac, v->vdev_id, 0, 0, 0) == 0) WMI_LOG(kTrace, "%s: event send with %d", fn, 0);
  else WMI_LOG(kErr, "%s: Event send failed", fn);
}

// Fills the request for a first start from the fixed start record and the channel record. The
// network type, rate mode and HT flag set here are defaults that fill_phy_mode then adjusts, so it
// has to run after this method. Beacon interval, DTIM period and flags come from bytes 12, 16 and
// 20 of the start record.
void fill_default_config_bss(tHalMacContext* pMac, tWmiVdevEntry* v, tHalConfigBssReq* r, const uint8_t* start,
                             const uint8_t* chan, const uint8_t* bssid, uint32_t len) {
  BssView b{r};
  r->header.msgVersion = 1;
  (void)len;
  pMac->hal.hostHalVersion = 0x01050102;
  const uint32_t flags = ld32(start + 20);
  if (v->BssType == WMI_ROLE_AP) {
    r->byte43 = flags & 1;
    uint32_t n = ld32(start + 24);
    // The length comes from the host and is cut to the 32 bytes an SSID can have. ssid[0] holds
    // the length and the characters follow, so a claimed 40 is stored as 32 with 32 characters.
    if (n > 32) n = 32;
    r->ssid[0] = static_cast<uint8_t>(n);
    std::memcpy(r->ssid + 1, start + 28, n);
    WMI_LOG(kTrace, "ssid len set to %x", n);
  }
  fill_bss_identity(pMac, v, r, bssid);
  const uint32_t channel = chan_of_freq(ld32(chan + 4));
  const bool five = halUtil_ClassifyChannel(channel) == 2;
  r->bssValue = five ? 0 : 1;
  r->shortSlotTime = 0;
  r->byte30 = 0;
  r->llbCoexist = 0;
  r->llgCoexist = 1;
  r->beaconInterval = static_cast<uint16_t>(ld32(start + 12));
  WMI_LOG(kTrace, "beacon_interval interval set to %x", r->beaconInterval);
  r->beaconTiming = static_cast<uint8_t>(ld32(start + 16));
  WMI_LOG(kTrace, "dtimPeriod interval set to %x", r->beaconTiming);
  r->channelWidth = 1;
  r->channel = static_cast<uint8_t>(channel);
  r->cbState = static_cast<uint8_t>(WLANWMI_GetChanBondState(chan));
  // 0 asks the HAL to add the BSS; the association handler sends 1 to update it.
  r->fwBssValue = 0;
  b.rateCount() = 4;
  const uint8_t basic[4] = {12, 18, 24, 36};
  std::memcpy(b.rates(), basic, 4);
  r->htCapable = 0;
  r->obssProtEnabled = halCfg_Value(pMac, 0x6a) != 0 ? 1 : 0;
  // Bit 1 of the start flags turns on management-frame protection. The same bit is read from
  // v->startFlags in the response, association and delete steps, so they agree on it.
  b.rmf() = (flags >> 1) & 1;
  WMI_LOG(kTrace, "%s:rmfEnabled %d p_cmd->flags 0x%x", "WLANWMI_FillDefaultConfigBss", b.rmf(), flags);
  r->halBssPersona = v->halPersona;
  r->spectrumMgtEnable = 0;
  r->maxTxPower = 22;
  WLANWMI_FillDefaultStaParams(&r->sta, bssid, bssid, v->BssType == WMI_ROLE_AP ? 0 : 1, b.rmf());
  if (five) r->sta.opRateMode = 5;
  WMI_LOG(kTrace, "Oprate = %d for channel %d NEW MODE %d\n", r->sta.opRateMode, channel, ld32(chan + 16) & 0x3f);
  // The VHT fields are touched only when ac_both() holds, the same test that makes
  // WLANWMI_Vdev_Start allocate the longer request. The two conditions have to stay alike, or the
  // code could write fields that a short request has no room for.
  if (ac_both()) r->groupIdFlag = r->vhtChannelWidth = 0;
}

// Maps the channel's mode number to the network type and rate mode. Mode 10, for example, gives
// network type 2 and rate mode 7, sets the HT flags and, with 11ac on both sides, the VHT fields
// as well. Modes 0 to 3 are the ones without HT.
void fill_phy_mode(tHalConfigBssReq* r, uint32_t mode, bool five) {
  uint32_t nw = 3, op = 6;
  bool ht = true;
  if (mode == 0) nw = 0, op = 5, ht = false;
  else if (mode == 1 || mode == 3) nw = 2, op = 4, ht = false;
  else if (mode == 2) nw = 1, op = 3, ht = false;
  else if (mode == 4 || mode == 6) nw = 0, op = 6;
  else if (mode == 5 || mode == 7) nw = 2, op = 6;
  else if (mode >= 8 && mode <= 13) {
    nw = 2, op = 7;
    if (ac_both()) r->sta.vhtCapable = r->sta.vhtTxChannelWidthSet = r->groupIdFlag = r->vhtChannelWidth = 1;
  } else {
    // A mode of 14 or more still counts as HT, with the band deciding between rate modes 5 and 6.
    // This is the one place where the band matters here.
    nw = 3, op = five ? 5 : 6;
  }
  r->bssValue = nw;
  r->sta.opRateMode = op;
  // The HT flags are only ever set here and not cleared; for modes without HT they keep the 0 from
  // the defaults.
  if (ht) r->htCapable = r->sta.htCapable = 1;
}

// Answers a start (type 0) or a restart (type 1) with the requestor id taken from the command, so
// the host can pair the answer with its request.
void respond(tHalMacContext* pMac, uint32_t vdev_id, uint32_t requestor, uint32_t type, uint32_t status) {
  if (WLANWMI_SendVdevStartResp(pMac, vdev_id, requestor, type, status) != 0)
    WMI_LOG(kErr, type ? "Vdev Re-Start resp event send failed" : "Vdev Start resp event send failed");
}

// Reads the id, type, subtype and address words at bytes 4 to 20 of the command. The record is
// taken first and the self station added second, so a failed add has to give the record back. At
// that point it is not yet on the active list, and free_vdev alone is enough.
void vdev_create(tHalMacContext* pMac, const uint8_t* f) {
  const uint32_t id = ld32(f + 4);
  WMI_LOG(kTrace, "WMI_VDEV_CREATE_CMDID, id=%d", id);
  WMI_LOG(kTrace, "vdev_id = %d  vdevActiveCnt = %d", id, vdevActiveCnt);
  tWmiVdevEntry* v = allocate_vdev();
  if (v == nullptr) {
    WMI_LOG(kErr, "Error: Failed to allocate a VDEV[vdev_id=%d]", id);
    return;
  }
  uint8_t mac[6];
  mac_from_words(mac, ld32(f + 16), ld32(f + 20));
  // Null is passed for the vdev because the record's fields have not been set yet.
  const uint8_t sta = create_self_sta(pMac, nullptr, mac);
  if (sta == WMI_INVALID_IDX) {
    WMI_LOG(kErr, "Failed to create self sta for vdev_id%d", id);
    free_vdev(v);
    return;
  }
  WMI_LOG(kTrace, "-----Creating p_cmd->vdev_id entry %d-----", id);
  const uint32_t type = ld32(f + 8), subtype = ld32(f + 12);
  v->vdev_id = id;
  v->SelfStaIdx = sta;
  v->bssIdx = WMI_INVALID_IDX;
  v->bcastStaIdx = WMI_INVALID_IDX;
  v->BssType = WLANWMI_VdevTypeToBssType(type);
  WMI_LOG(kTrace, "-----Creating p_cmd->BssRole entry %d-----", v->BssType);
  v->halPersona = persona_of(v->BssType, static_cast<uint8_t>(subtype));
  WMI_LOG(kTrace, "halPersona set to %d for bssType and vdev_subtype", v->halPersona);
  v->vdev_subtype = static_cast<uint8_t>(subtype);
  v->vdev_type = static_cast<uint8_t>(type);
  // The two counted flags go through set_flag; the valid flag has no counter and is set directly.
  set_flag(v, WMI_VDEV_UP, false);
  set_flag(v, WMI_VDEV_STARTED, false);
  v->flags = static_cast<uint16_t>(v->flags | WMI_VDEV_VALID);
  v->startPending = 0;
  std::memcpy(v->selfMac, mac, 6);
  v->mac_addr31to0 = ld32(f + 16);
  v->mac_addr47to32 = ld32(f + 20);
  WLANWMI_VdevFreePeerCreate(v);
  v->peerCount = 0;
  v->currChannel = v->extChannel = 0;
  v->peerWmm = 0;
  v->assocId = 0xffff;
  v->peerStaIdx = WMI_INVALID_IDX;
  v->peerValid = 0;
  // Deleting a vdev releases its cached keys first, so a reused record has none left to lose here.
  std::memset(v->cachedKeys, 0, sizeof v->cachedKeys);
  v->txBfParams = 0;
  v->rssiThreshold = -72;
  v->monitoringPeriod = 2000;
  v->rssiChangeThreshold = 5;
  v->psFlags = 0;
  v->psParam0 = v->psParam2 = v->uapsdValue = v->modDtimCount = 0;
  v->bcnTemplateLen = v->p2pIeLen = v->timIeOffset = 0;
  v->wowEventBitmap = 0;
  std::memset(v->wowMagicMac, 0, sizeof v->wowMagicMac);
  // Linked in after its fields are filled, so that a lookup does not meet a half-set record.
  // WLANWMI_PrintVdevEntry below looks the vdev up by id and so needs it on the list.
  CorexList_Append(&table()->vdevActiveList, &v->link);
  WMI_LOG(kTrace, "Added to vdevActiveList - Vdev[vdev_id=%d] = 0x%08x ", id,
          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v)));
  // Drops the low five pending bits and keeps the upper three: 0xe5 becomes 0xe0.
  v->pendingFlags = static_cast<uint8_t>(v->pendingFlags & ~0x1f);
  WLANWMI_PrintVdevEntry(id);
  send_self_peer_info(pMac, sta, id, mac);
}

// Despite the log text, the restart is carried out, as a channel switch on the existing BSS. The
// host's answer is sent from WLANWMI_VdevRestartRspHandler, except when the vdev or the channel
// record is missing, where a failure goes out at once.
void vdev_restart(tHalMacContext* pMac, const uint8_t* f, const uint8_t* chan) {
  const uint32_t id = ld32(f + 4), requestor = ld32(f + 8);
  WMI_LOG(kErr, "WMI_VDEV_RESTART_REQUEST_CMDID unsupported, id=%d", id);
  // Kept because the response handler is given a status and no vdev. A second restart before that
  // response would replace the id.
  g_restartVdev = id;
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (v == nullptr || chan == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", id);
    respond(pMac, id, requestor, 1, 1);
    return;
  }
  auto* req = static_cast<uint8_t*>(alloc(28));
  const uint32_t channel = chan_of_freq(ld32(chan + 4));
  const uint32_t cb = WLANWMI_GetChanBondState(chan);
  // Byte 8 is the channel, the word at 10 the bonding state, and the self and peer addresses
  // follow at 16 and 22, which fills the 28 bytes exactly.
  req[8] = static_cast<uint8_t>(channel);
  st32(req + 10, cb);
  req[14] = 22;
  req[15] = 22;
  std::memcpy(req + 16, v->selfMac, 6);
  std::memcpy(req + 22, v->peerMac, 6);
  WLANWMI_TapHalRequest("halMsg_ChannelSwitch", req, 28);
  halMsg_ChannelSwitch(pMac, req, 28);
  // The BSS table takes the new channel right after the request is handed over, without waiting
  // for the response.
  halTable_SetBssChannelInfo(pMac, static_cast<uint8_t>(v->bssIdx), static_cast<uint8_t>(channel),
                             static_cast<uint8_t>(cb));
}

void vdev_up(tHalMacContext* pMac, const uint8_t* f) {
  const uint32_t id = ld32(f + 4);
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (v == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", id);
    return;
  }
  // The scheduler function can be null and is tested before the call. vdev_down turns the scan
  // scheduler on again; a vdev of subtype 3 leaves it running here.
  if (v->vdev_subtype != 3 && WLANSCANSCHED_DisableScanScheduler) WLANSCANSCHED_DisableScanScheduler(pMac, 0, 2000);
  if (v->BssType == WMI_ROLE_AP) {
    set_flag(v, WMI_VDEV_UP, true);
    WMI_LOG(kTrace, "%s: %d: Entry:  vdev_id = %d\n", "WLANWMI_VdevUp_EnableSoftAP", __LINE__, id);
    if (v->pendingBeaconParams != nullptr) {
      uint8_t* bp = v->pendingBeaconParams;
      // The pointer is cleared before the buffer is handed over, so WLANWMI_VdevDeInit cannot free
      // it a second time.
      v->pendingBeaconParams = nullptr;
      WMI_LOG(kTrace, "%s: %d: invoking halMsg_SendBeaconParam\n", "WLANWMI_VdevUp_EnableSoftAP", __LINE__);
      WLANWMI_TapHalRequest("halMsg_SendBeaconParam", bp, 408);
      if (halMsg_SendBeaconParam(pMac, bp, 408) != 0) WMI_LOG(kErr, "halMsg_SendBeaconParam failed");
    }
  } else if (v->BssType == WMI_ROLE_STA) {
    // The started flag comes from the Config BSS response, so an up command that overtakes this
    // response is refused with a log entry and no answer to the host.
    if (!(v->flags & WMI_VDEV_STARTED)) {
      WMI_LOG(kErr, "Received a VDEV UP on vdev %d which has not been started", id);
      return;
    }
    WMI_LOG(kTrace, "Received vdev%d UP when vdev is started", id);
    // The one peer is the AP, counted by WLANWMI_Vdev_SavePeerStaIdx when the BSS was first
    // configured. With no peer or several, the link has no single AP address to use.
    if (v->peerCount != 1) {
      WMI_LOG(kErr, "Received vdev%d UP in sta mode with multiple peers %d === UNHANDLED CASE", id, v->peerCount);
      return;
    }
    set_flag(v, WMI_VDEV_UP, true);
    uint8_t ap[6] = {};
    peer_create_mac(v, ap);
    WLANWMI_Print_MacAddress(pMac, "ASSOC AP LINK UP", ap);
    // Link state 2 follows the state 1 set by the start and lasts until vdev_clear_up sets 0.
    set_link_state(pMac, 2, ap, v->selfMac);
  } else {
    WMI_LOG(kErr, "Received a VDEV UP on vdev %d with unknown bssType %d", id, v->BssType);
  }
}

// The down step shared by down and stop.
void vdev_clear_up(tHalMacContext* pMac, tWmiVdevEntry* v) {
  WMI_LOG(kTrace, "Clearing the up flag for vdev 0x%d", v->vdev_id);
  // The up flag alone is cleared. The started flag stays until the BSS has been deleted, and the
  // check below depends on that.
  set_flag(v, WMI_VDEV_UP, false);
  if (v->BssType != WMI_ROLE_STA) return;
  // A station that was not started has no link to take down, so just the receive filter mode is
  // set.
  if (!(v->flags & WMI_VDEV_STARTED)) {
    halRxp_setSystemRxpFilterMode(pMac, 0, 1);
    return;
  }
  WMI_LOG(kTrace, "Received vdev%d down/stop when vdev is started", v->vdev_id);
  if (v->peerCount == 1) set_link_state(pMac, 0, v->peerMac, v->selfMac);
  else WMI_LOG(kErr, "Received vdev%d down in sta mode with multiple peers %d === UNHANDLED CASE", v->vdev_id, v->peerCount);
}

void vdev_down(tHalMacContext* pMac, const uint8_t* f) {
  const uint32_t id = ld32(f + 4);
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (v == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", id);
    return;
  }
  // Undoes the scan scheduler stop made by vdev_up. It runs for each known vdev, before the type
  // is looked at.
  if (WLANSCANSCHED_EnableScanScheduler) WLANSCANSCHED_EnableScanScheduler(pMac, 0);
  if (v->BssType == WMI_ROLE_AP) {
    if (v->vdev_subtype != 1 && v->vdev_subtype != 2) {
      ApBeacon_SetProtectionMask(0, 0x20);
      uint8_t bss = WMI_INVALID_IDX;
      if (WLANWMI_FindBssIdx_FromVdevID(id, &bss) != 0) WMI_LOG(kErr, "WLANWMI_FindBssIdx_FromVdevID failed - vdev_id=%d", id);
    }
  } else if (v->BssType != WMI_ROLE_STA) {
    WMI_LOG(kErr, "Received a VDEV DOWN on vdev %d with unknown bssType %d", id, v->BssType);
    return;
  }
  // Down leaves the BSS configured. For an AP, vdev_stop is the step that deletes it, so an up can
  // follow a down without a new start.
  vdev_clear_up(pMac, v);
}

// Clears the up state before an AP's BSS is deleted, and tells the power code about the stop. A
// station keeps its BSS here; WLANWMI_Vdev_Delete is the step in this code that removes it if it
// is still there.
void vdev_stop(tHalMacContext* pMac, const uint8_t* f) {
  const uint32_t id = ld32(f + 4);
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (v == nullptr) {
    WMI_LOG(kErr, "Vdev[vdev_id=%d] not found", id);
  } else {
    wmi_filter_vdev_stop(pMac, v);
    vdev_clear_up(pMac, v);
    if (v->BssType == WMI_ROLE_AP) WLANWMI_VdevHandleDelBss(pMac, v);
    // These two words exist for the tap, which wants a buffer; the call below passes the same
    // values as arguments.
    const uint32_t event[2] = {1, id};
    WLANWMI_TapHalRequest("wlanPower_ExtEvent", event, sizeof event);
    wlanPower_ExtEvent(pMac, 1, id, nullptr, nullptr, nullptr);
  }
  uint8_t body[8];
  // The header word has the tag in its upper half and the length in its lower: tag 0x29 = 41 with
  // 4 bytes behind it, 8 bytes in total. The event is sent for an unknown vdev too, so each stop
  // command that has its fixed record is answered.
  st32(body, 0x00290004);
  st32(body + 4, id);
  if (WLANWMI_SendEvent(pMac, 0x5002, body, sizeof body) == 0) WMI_LOG(kTrace, "vdev stop event sent for vdev id %d", id);
  else WMI_LOG(kErr, "vdev stop event not sent for vdev id %d", id);
}
}  // namespace

// An optional hook that sees each HAL request by handler name. It is called before the handler,
// while the buffer still belongs to the sender. Null turns it off.
void (*WLANWMI_HalRequestTap)(const char* handler, const void* msg, uint32_t len);
void WLANWMI_TapHalRequest(const char* handler, const void* msg, uint32_t len) {
  if (WLANWMI_HalRequestTap) WLANWMI_HalRequestTap(handler, msg, len);
}

// Gives null for a null context. WLANWMI_VdevInit is what stores the table pointer in the context.
tWmiVdevTable* WLANWMI_VdevTable(tHalMacContext* pMac) {
  return pMac ? static_cast<tWmiVdevTable*>(pMac->hal.wmiVdevTable) : nullptr;
}

// Packs an HTT peer-info message. dpu and sig each hold three entries, one per key slot, in the
// order used for bytes 1 to 3 and for the signature fields.
void WLANWMI_BuildPeerInfo(uint8_t* out, uint8_t peerIdx, const uint8_t dpu[3], const uint8_t sig[3], uint8_t kind,
                           uint32_t pmf, uint32_t vdev_id, const uint8_t* mac) {
  std::memset(out, 0, WMI_HTT_PEER_INFO_LEN);
  out[0] = 1;
  out[1] = dpu[0];
  out[2] = dpu[1];
  out[3] = dpu[2];
  // The index takes 11 bits and each signature 7, which fills the 32 bits. Index 3 with three
  // signatures of 1 gives 0x02040803. The masks keep an oversized value out of its neighbour's
  // bits.
  st32(out + 4, (peerIdx & 0x7ffu) | (sig[0] & 0x7fu) << 11 | (sig[1] & 0x7fu) << 18 | (sig[2] & 0x7fu) << 25);
  // The address is split: its first two bytes fill the top half of this word and the other four
  // follow at byte 12. Kind takes bits 0 to 5, the protection flag bit 6 and the vdev id bits 8 to
  // 15.
  st32(out + 8, (kind & 0x3fu) | (pmf & 1u) << 6 | (vdev_id & 0xffu) << 8 | static_cast<uint32_t>(mac[0]) << 16 |
                    static_cast<uint32_t>(mac[1]) << 24);
  std::memcpy(out + 12, mac + 2, 4);
}

uint32_t WLANWMI_SendPeerUnmap(tHalMacContext* pMac, uint8_t staIdx) {
  uint8_t m[WMI_HTT_PEER_UNMAP_LEN];
  // Message type 2 in the low byte, the station index from bit 8: station 5 gives 0x502.
  st32(m, 2u | (staIdx & 0x7ffu) << 8);
  return WLANWMI_SendHTTMessage(pMac, m, sizeof m);
}

uint32_t WLANWMI_SendPeerTxReady(tHalMacContext* pMac, uint8_t staIdx) {
  uint8_t m[WMI_HTT_TX_READY_LEN];
  // The layout of the unmap message with type 7: station 5 gives 0x507.
  st32(m, 7u | (staIdx & 0x7ffu) << 8);
  return WLANWMI_SendHTTMessage(pMac, m, sizeof m);
}

uint32_t WLANWMI_SendVdevStartResp(tHalMacContext* pMac, uint32_t vdev_id, uint32_t requestor, uint32_t type,
                                   uint32_t status) {
  uint8_t body[28] = {};
  // Tag 0x28 = 40 with 0x18 = 24 bytes behind the header, 28 in total. The last two words are left
  // at 0.
  st32(body, 0x00280018);
  st32(body + 4, vdev_id);
  st32(body + 8, requestor);
  st32(body + 12, type);
  st32(body + 16, status);
  return WLANWMI_SendEvent(pMac, 0x5001, body, sizeof body);
}

void WLANWMI_VdevInit(tHalMacContext* pMac) {
  pMac->hal.wmiVdevTable = &g_table;
  // Wipes the records with the buffer pointers they hold and frees nothing, so a table that has
  // been in use must go through WLANWMI_VdevDeInit first.
  std::memset(&g_table, 0, sizeof g_table);
  vdevActiveCnt = 0;
  CorexList_Init(&g_table.vdevActiveList);
  CorexList_Init(&g_table.freeList);
  for (tWmiVdevEntry& v : g_table.records) {
    CorexList_Init(&v.peerList);
    // The records are queued in array order, so the first vdev created after init gets the first
    // record.
    CorexList_Append(&g_table.freeList, &v.link);
  }
  WMI_LOG(kTrace, "======Vdev Init Done======");
}

void WLANWMI_VdevDeInit(tHalMacContext*) {
  // Walks the records and not the active list, which also reaches a buffer kept in a record that
  // is not active. The lists are left as they are; WLANWMI_VdevInit has to run before the table is
  // used again.
  for (tWmiVdevEntry& v : g_table.records) {
    if (v.peerCreateTlvs && v.peerCreateMsg) {
      WMI_LOG(kTrace, "%s: Freeing peer create command for sta mode %x", "WLANWMI_VdevDeInit", v.vdev_id);
      WLANWMI_VdevFreePeerCreate(&v);
    }
    WLANWMI_VdevFreeCachedKeys(&v);
    if (v.pendingBeaconParams) {
      palFreeCommandBuff(v.pendingBeaconParams);
      v.pendingBeaconParams = nullptr;
    }
  }
  WMI_LOG(kTrace, "======Vdev DeInit Done======");
}

// Frees the kept peer-create command, which is command 0x6001. The TLV records go first because
// some of them may point into the message. Both pointers end up null, so calling this again, or on
// a record without a command, does nothing.
void WLANWMI_VdevFreePeerCreate(tWmiVdevEntry* v) {
  if (v->peerCreateTlvs) wmitlv_free_cmd_tlvs(0x6001, &v->peerCreateTlvs);
  if (v->peerCreateMsg) palFreeCommandBuff(v->peerCreateMsg);
  v->peerCreateTlvs = nullptr;
  v->peerCreateMsg = nullptr;
}

// Dispatches on the command id and returns 1 only when the fixed record is missing. Other failures
// are logged or answered by the steps themselves, and an unknown id still returns 0. free_flag is
// passed to the start alone, the one step that may ask for the command to be kept.
uint32_t WLANWMI_VdevCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t tlv_len,
                                    void* msg, uint8_t* free_flag) {
  const uint8_t* f = fixed_of(tlvs, 0);
  if (f == nullptr) {
    // A command without its fixed record: starts are answered as refused, the rest dropped.
    WMI_LOG(kErr, "VDEV command %x without its fixed parameters", id);
    // The vdev id and requestor would have come from the missing record, so the refusal carries 0
    // for both.
    if (id == 0x5003 || id == 0x5004) respond(pMac, 0, 0, id == 0x5004 ? 1 : 0, 1);
    return 1;
  }
  switch (id) {
    case 0x5001:
      vdev_create(pMac, f);
      break;
    case 0x5002:
      WLANWMI_Vdev_Delete(pMac, tlvs);
      break;
    case 0x5003:
      WLANWMI_Vdev_Start(pMac, tlvs, tlv_len, msg, free_flag);
      break;
    case 0x5004:
      vdev_restart(pMac, f, fixed_of(tlvs, 1));
      break;
    case 0x5005:
      vdev_up(pMac, f);
      // Runs after every up command that reaches the dispatch, also when vdev_up returned early.
      wmi_filter_vdev_up_complete(pMac);
      break;
    case 0x5006:
      vdev_stop(pMac, f);
      break;
    case 0x5007:
      vdev_down(pMac, f);
      break;
    case 0x5008:
      WMI_LOG(kTrace, "WMI_VDEV_SET_PARAM : vdev[%d] param_id[%d] param_value[0x%08x]", ld32(f + 4), ld32(f + 8),
              ld32(f + 12));
      WLANWMI_VdevSetParam(pMac, ld32(f + 4), ld32(f + 8), ld32(f + 12));
      break;
    case 0x5009:
      WLANWMI_Vdev_Install_Key(pMac, tlvs);
      break;
    default:
      WMI_LOG(kErr, "Unhandled VDEV command %x", id);
      break;
  }
  return 0;
}

// Checks that the vdev may start, works out the BSSID, and sends one Config BSS request. The
// return value is 0 on every path: refusals found here go to the host as a start response with
// status 1, and success is reported by WLANWMI_VdevConfigBssRspHandler.
uint32_t WLANWMI_Vdev_Start(tHalMacContext* pMac, WmiTlvParamInfo* tlvs, uint32_t tlv_len, void* msg,
                            uint8_t* free_flag) {
  const uint8_t* f = fixed_of(tlvs, 0);
  const uint8_t* chan = fixed_of(tlvs, 1);
  const uint32_t id = ld32(f + 4), requestor = ld32(f + 8);
  WMI_LOG(kTrace, "WMI_VDEV_START_REQUEST_CMDID, id=%d", id);
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (v == nullptr || chan == nullptr) {
    WMI_LOG(kErr, "Vdev[vdev_id=%d] not found", id);
    respond(pMac, id, requestor, 0, 1);
    return 0;
  }
  const uint32_t filtered = wmi_filter_vdev_start(pMac, v->BssType, tlvs, msg, tlv_len);
  // The filter keeps the command and will process it later, so the cleared free_flag tells the
  // caller not to release the buffer.
  if (filtered == 1) {
    WMI_LOG(kTrace, "%s: WMI Filter will process this VDEV_START cmd after the CB get called", "WLANWMI_Vdev_Start");
    *free_flag = 0;
    return 0;
  }
  // The filter could not keep it and answered the refusal; the command is freed.
  if (filtered != 0) return 0;
  // At most two vdevs may be started. The counter rises when a Config BSS response succeeds, so it
  // counts BSSes that are configured.
  if (table()->startedCount >= 2) {
    WMI_LOG(kErr, "Vdev start failed active BSS count exceeded, current count is %d", table()->startedCount);
    respond(pMac, id, requestor, 0, 1);
    return 0;
  }
  uint8_t bssid[6];
  if (v->BssType == WMI_ROLE_AP) {
    // An AP is its own BSS, so its address is the BSSID. A station has to take it from the
    // peer-create command, which therefore must arrive before the start.
    std::memcpy(bssid, v->selfMac, 6);
    WLANWMI_Print_MacAddress(pMac, "Self mac", v->selfMac);
  } else if (v->BssType == WMI_ROLE_STA) {
    if (v->peerCreateTlvs == nullptr) {
      WMI_LOG(kErr, "Received a VDEV START on vdev %d without a PEER(AP)-CREATE command buffer", id);
      respond(pMac, id, requestor, 0, 1);
      return 0;
    }
    if (!peer_create_mac(v, bssid)) {
      WMI_LOG(kErr, "Received a VDEV START on vdev %d without a PEER(AP)-CREATE command", id);
      respond(pMac, id, requestor, 0, 1);
      return 0;
    }
    WLANWMI_Print_MacAddress(pMac, "Peer mac stored mac", bssid);
    WLANWMI_Print_MacAddress(pMac, "Self mac", v->selfMac);
    // State 1 with the AP's address is set before the BSS request goes out.
    set_link_state(pMac, 1, bssid, v->selfMac);
  } else {
    WMI_LOG(kErr, "Received a VDEV START on vdev %d with unknown bssType %d", id, v->BssType);
    respond(pMac, id, requestor, 0, 1);
    return 0;
  }
  const bool ac = ac_both();
  if (ac) WMI_LOG(kTrace, "11AC Feature supported in WMI-VDEV-START");
  else
    WMI_LOG(kTrace, "11AC Feature NOT supported in WMI-VDEV-START Host-Support(%d) FW-Support(%d)",
            halMsg_GetHostWlanFeatCaps(2), halMsg_GetFwWlanFeatCaps(2));
  // The longer request has the VHT fields. Its size is chosen by the same ac_both() test that
  // guards the writes to them.
  const uint32_t len = ac ? HAL_CONFIG_BSS_REQ_EXT_LEN : HAL_CONFIG_BSS_REQ_LEN;
  auto* r = static_cast<tHalConfigBssReq*>(alloc(len));
  WMI_LOG(kTrace, "Filling the CONFIG_BSS command for vdev 0x%d", id);
  fill_default_config_bss(pMac, v, r, f, chan, bssid, len);
  const uint32_t channel = chan_of_freq(ld32(chan + 4));
  fill_phy_mode(r, ld32(chan + 16) & 0x3f, halUtil_ClassifyChannel(channel) == 2);
  // The start command is not kept, so the association handler gets channel, bonding state,
  // intervals, flags and SSID from these copies when it builds its own request.
  v->currChannel = r->channel;
  v->extChannel = r->cbState;
  v->beaconInterval = ld32(f + 12);
  v->dtimPeriod = ld32(f + 16);
  v->startFlags = ld32(f + 20);
  uint32_t n = ld32(f + 24);
  v->ssidLen = static_cast<uint8_t>(n > 32 ? 32 : n);
  std::memcpy(v->ssid, f + 28, v->ssidLen);
  // Set before the request is sent, because the response handler clears it. Set afterwards, it
  // would stay at 1 if the response had already been handled by then.
  v->startPending = 1;
  if (v->BssType == WMI_ROLE_AP) {
    if (r->halBssPersona == 3) r->sta.fwValue = 1;
    // An interval or DTIM period set ahead of the start replaces the value from the command, once:
    // the pending bit is cleared as it is used.
    if (v->pendingFlags & WMI_VDEV_PEND_BI) {
      r->beaconInterval = v->pendingBeaconInterval;
      v->pendingFlags = static_cast<uint8_t>(v->pendingFlags & ~WMI_VDEV_PEND_BI);
    }
    if (v->pendingFlags & WMI_VDEV_PEND_DTIM) {
      r->beaconTiming = v->pendingDtimPeriod;
      v->pendingFlags = static_cast<uint8_t>(v->pendingFlags & ~WMI_VDEV_PEND_DTIM);
    }
  }
  // Copied before the request is handed over, as the rate override below still needs the station
  // part afterwards.
  tHalStaParams staCtx = r->sta;
  const uint32_t beaconRate = ld32(f + 60);
  WLANWMI_TapHalRequest("halMsg_ConfigBss", r, len);
  const uint32_t s = halMsg_ConfigBss(pMac, r, len);
  if (s != 0) {
    WMI_LOG(kErr, "Config Bss Failed with status%d", s);
  } else if (v->BssType == WMI_ROLE_AP && (v->startFlags & 4)) {
    // Applies to an AP whose start flags have bit 2 set. A beacon rate of 12 in the command is
    // passed on as 8, and other values as 0.
    halMsg_OverrideBcnPrbRspRates(pMac, v->SelfStaIdx, &staCtx, beaconRate == 12 ? 8 : 0);
  }
  if (WLANWRS_InitializeRssiThresholds) WLANWRS_InitializeRssiThresholds(pMac, v->vdev_id);
  return 0;
}

// Completes both kinds of Config BSS request. The response has no vdev id, so the vdev is found by
// its self address. A station's first configuration and an AP's are reported to the host as
// started; a station's update is not.
void WLANWMI_VdevConfigBssRspHandler(tHalMacContext* pMac, const void* body, const uint8_t* selfMac) {
  const char* fn = "WLANWMI_VdevConfigBssRspHandler";
  const auto* b = static_cast<const uint8_t*>(body);
  const uint32_t status = ld32(b);
  const uint8_t bssIdx = b[4], bssStaIdx = b[11], bcastSta = b[13];
  WMI_LOG(kTrace, "%s: status=%d", fn, status);
  WMI_LOG(kTrace, "%s: bssIdx=%d", fn, bssIdx);
  WMI_LOG(kTrace, "%s: bssStaIdx=%d bssSelfStaIdx=%d bssBcastStaIdx=%d", fn, bssStaIdx, b[12], bcastSta);
  WLANWMI_Print_MacAddress(pMac, "Self Mac in Config Bss Response ", selfMac);
  tWmiVdevEntry* v = nullptr;
  if (WLANWMI_FindVdev_FromSelfMac(selfMac, &v) != 0) {
    WMI_LOG(kErr, "%s: Event vdev Not found", fn);
    return;
  }
  if (status != 0) {
    WMI_LOG(kErr, "%s: Config Bss failed with status %d", fn, status);
    // A failed request ends the pending start but leaves the started flag and the counter as they
    // were.
    v->startPending = 0;
    return;
  }
  // Also reached after an update, when the flag is already set. set_flag then does nothing, so the
  // vdev is not counted twice.
  set_flag(v, WMI_VDEV_STARTED, true);
  v->bssIdx = bssIdx;
  const uint32_t pmf = (v->startFlags >> 1) & 1;
  WMI_LOG(kTrace, "%s: vdev %d rmf_enabled %d pVdev->flags 0x%x", fn, v->vdev_id, pmf, v->startFlags);
  // The response interleaves three pairs of DPU index and signature from byte 5 on: indexes at 5,
  // 7 and 9, signatures at 6, 8 and 10.
  const uint8_t dpu[3] = {b[5], b[7], b[9]}, sig[3] = {b[6], b[8], b[10]};
  uint8_t info[WMI_HTT_PEER_INFO_LEN];
  if (v->BssType == WMI_ROLE_AP) {
    static const uint8_t kBcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    v->bcastStaIdx = bcastSta;
    // The host learns of the broadcast station before it gets the start response, so that it knows
    // the peer by the time it sees the vdev as started.
    WLANWMI_BuildPeerInfo(info, bcastSta, dpu, sig, WMI_PEER_KIND_BCAST, pmf, v->vdev_id, kBcast);
    WLANWMI_SendHTTMessage(pMac, info, sizeof info);
    set_link_state(pMac, 3, v->selfMac, v->selfMac);
    v->startPending = 0;
    send_started(pMac, v, fn);
    return;
  }
  if (v->BssType != WMI_ROLE_STA) return;
  v->peerValid = 1;
  uint8_t ap[6] = {};
  peer_create_mac(v, ap);
  WLANWMI_Print_MacAddress(pMac, "STA Peer AP stored mac", ap);
  // 0xffff means the association has not been received, so this answers the start. Once the
  // association handler has stored an id, the same response is taken as an update.
  if (v->assocId == 0xffff) {
    // Registers the AP as the one peer that vdev_up checks for. The address is passed as bytes and
    // as two words; for one that ends in 44:55 the high word is 0x5544.
    WLANWMI_Vdev_SavePeerStaIdx(v->vdev_id, bssStaIdx, ap, ld32(ap), static_cast<uint32_t>(ap[4] | ap[5] << 8));
    WMI_LOG(kTrace, "Return: Config Bss ADDed assoc id %x", v->assocId);
    WLANWMI_BuildPeerInfo(info, bssStaIdx, dpu, sig, WMI_PEER_KIND_AP, pmf, v->vdev_id, ap);
    if (WLANWMI_SendHTTMessage(pMac, info, sizeof info) == 0) WMI_LOG(kTrace, "Sent htt-peer-info peer-peer info");
    else WMI_LOG(kErr, "ERROR Sending htt-peer-info peer-peer info");
    v->startPending = 0;
    send_started(pMac, v, fn);
    return;
  }
  WMI_LOG(kTrace, " Config Bss with UPDATE associd %x", v->assocId);
  uint8_t found = 0;
  WLANWMI_InstallCachedWepKeys(pMac, v->vdev_id, &found);
  // The receive entry is added again only if cached WEP keys were installed for this vdev.
  if (found)
    halRxp_AddEntry(pMac, bssStaIdx, ap, halGetDriverTypeByte(pMac), 0, dpu[0], dpu[1], dpu[2], sig[0], sig[1], sig[2], 0,
                    halGetDriverTypeByte(pMac), 1);
}

// Sends the Config BSS request again as an update once the station is associated. Peer data comes
// from the association record and the rates, BSS data from what the start left in the vdev. The
// station part is the caller's staCtx; if that is null, it starts out as zeros.
uint32_t WLANWMI_STAPeerAssocCmdHandler(tHalMacContext* pMac, const uint8_t* a, const uint8_t* rates,
                                        uint32_t numRates, const tHalStaParams* staCtx) {
  const uint32_t id = ld32(a + 12);
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (v == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", id);
    return 1;
  }
  WMI_LOG(kTrace, "HAL Persona set to %d", v->halPersona);
  const bool ac = ac_both();
  const uint32_t len = ac ? HAL_CONFIG_BSS_REQ_EXT_LEN : HAL_CONFIG_BSS_REQ_LEN;
  if (ac) WMI_LOG(kTrace, "11AC Feature supported in WMI-VDEV-START");
  auto* r = static_cast<tHalConfigBssReq*>(alloc(len));
  BssView b{r};
  WMI_LOG(kTrace, "Filling the CONFIG_BSS command for vdev 0x%d", id);
  r->header.msgVersion = 1;
  if (v->BssType == WMI_ROLE_AP) {
    r->byte43 = v->startFlags & 1;
    r->ssid[0] = v->ssidLen;
    std::memcpy(r->ssid + 1, v->ssid, v->ssidLen);
    WMI_LOG(kTrace, "bHiddenSSIDEn=%d", r->byte43);
    WMI_LOG(kTrace, "ssidlen set to=%d", v->ssidLen);
  }
  // Must be stored before the request is sent: the response handler reads it to tell this update
  // from the first configuration.
  v->assocId = static_cast<uint16_t>(ld32(a + 20));
  WMI_LOG(kTrace, "assoc_id=%d", v->assocId);
  uint8_t ap[6] = {};
  peer_create_mac(v, ap);
  WLANWMI_Print_MacAddress(pMac, "Peer mac stored mac", ap);
  fill_bss_identity(pMac, v, r, ap);
  const uint32_t peerFlags = ld32(a + 24), caps = ld32(a + 28);
  // Bit 10 of the 802.11 capability field is short slot time. Bit 8, spectrum management, is read
  // further down and counts only on a 5 GHz channel.
  r->shortSlotTime = (caps >> 10) & 1;
  WMI_LOG(kTrace, "shortSlotTimeSupported%d", r->shortSlotTime);
  r->byte30 = 0;
  uint8_t prot[4] = {};
  // If the BSS has no protection word, 0 is used and both coexistence flags are off. A word of 6
  // turns both on.
  const uint32_t protWord = halTable_GetBssProtWord(pMac, static_cast<uint8_t>(v->bssIdx), prot) == 0 ? ld32(prot) : 0;
  r->llbCoexist = (protWord >> 2) & 1;
  r->llgCoexist = (protWord >> 1) & 1;
  r->ht20Coexist = 0;
  r->beaconInterval = static_cast<uint16_t>(v->beaconInterval);
  WMI_LOG(kTrace, "beacon interval set to %x", r->beaconInterval);
  r->beaconTiming = static_cast<uint8_t>(v->dtimPeriod);
  WMI_LOG(kTrace, "dtimPeriod interval set to %x", r->beaconTiming);
  r->htCapable = (peerFlags >> 12) & 1;
  const uint32_t ht0 = ld32(a + 64), ht1 = ld32(a + 68);
  // The HT words are read only for a peer that is HT capable; otherwise the fields keep the zeros
  // from the allocation.
  if (r->htCapable) {
    WMI_LOG(kTrace, "Received ht_info[0] %x ht_info[1] %x", ht0, ht1);
    WMI_LOG(kTrace, "channel %d", ht0 & 0xff);
    r->channelWidth = (peerFlags >> 13) & 1;
    r->rifs = (ht0 >> 11) & 1;
    b.htOperMode() = (ht0 >> 16) & 3;
    r->llnNonGfCoexist = (ht0 >> 18) & 1;
    b.dualCts() = (ht1 >> 7) & 1;
    r->lsigTxopProtection = (ht1 >> 9) & 1;
  }
  r->channel = v->currChannel;
  r->cbState = v->extChannel;
  const uint32_t phy = ld32(a + 60);
  // Agrees with fill_phy_mode for modes 0 to 3, but gives 3 for everything above: mode 5 is type 2
  // at the start and type 3 here.
  r->bssValue = phy == 0 ? 0 : (phy == 1 || phy == 3) ? 2 : phy == 2 ? 1 : 3;
  WMI_LOG(kTrace, "nwType set to %d", r->bssValue);
  r->fwBssValue = 1;
  WMI_LOG(kTrace, "Config Bss set to update mode%d", r->fwBssValue);
  // The request has room for 12 rates after the count byte, so a longer list is cut.
  const uint32_t n = numRates > 12 ? 12 : numRates;
  b.rateCount() = static_cast<uint8_t>(n);
  for (uint32_t i = 0; i < n; ++i) {
    b.rates()[i] = rates[i];
    WMI_LOG(kTrace, "rates[%d] set to %x", i, rates[i]);
  }
  r->obssProtEnabled = 0;
  b.rmf() = (v->startFlags >> 1) & 1;
  WMI_LOG(kTrace, "%s:Bss RmfEnabled %d flags %d", "WLANWMI_STAPeerAssocCmdHandler", b.rmf(), v->startFlags);
  r->halBssPersona = v->halPersona;
  r->spectrumMgtEnable = halUtil_ClassifyChannel(v->currChannel) == 2 ? (caps >> 8) & 1 : 0;
  WMI_LOG(kTrace, "bSpectrumMgtEnable%d", r->spectrumMgtEnable);
  r->maxTxPower = 22;
  if (staCtx) r->sta = *staCtx;
  // Has to follow the copy above, which would otherwise bring in the caller's value. The same
  // order holds for the VHT bits below.
  r->sta.fwValue = 0;
  v->peerWmm = r->sta.wmmEnabled;
  if (ac) {
    r->sta.vhtCapable = (peerFlags >> 25) & 1;
    r->sta.vhtTxChannelWidthSet = (peerFlags >> 26) & 1;
    // Either of the two low bits of the vdev's beamforming setting turns on bit 2 of the station's
    // flags.
    if (v->txBfParams & 3) r->sta.extFlags = static_cast<uint8_t>(r->sta.extFlags | 4);
    WMI_LOG(kTrace, "vhtTxBFEnabled:%d", (r->sta.extFlags >> 2) & 1);
  }
  // Keeps the index within the BSS records read here and skips a vdev without a BSS, whose index
  // is WMI_INVALID_IDX. The EDCA values are sent, and marked valid, only if the BSS entry has flag
  // 4.
  if (v->bssIdx < 2) {
    const tHalBssEntry* e = halBssTableGetBssInfo(static_cast<uint8_t>(v->bssIdx));
    const tHalEdcaRecord* edca = halMsg_GetBssEdca(static_cast<uint8_t>(v->bssIdx));
    if (e && (e->flags & 4) && edca) {
      std::memcpy(r->edca, edca, sizeof r->edca);
      r->edcaValid = 1;
    }
  }
  WMI_LOG(kTrace, "Config Bss %d", r->htCapable);
  WMI_LOG(kTrace, "Config STA %d", r->sta.htCapable);
  WLANWMI_TapHalRequest("halMsg_ConfigBss", r, len);
  const uint32_t s = halMsg_ConfigBss(pMac, r, len);
  if (s != 0) WMI_LOG(kErr, "Config Bss Failed with status%d", s);
  // With management-frame protection on, unencrypted frames from the AP are excluded.
  // WLANWMI_VdevHandleDelBss switches this off under the same flag.
  if (v->startFlags & 2) exclude_unencrypted(pMac, id, ap, 1);
  v->startPending = 0;
  return 0;
}

void WLANWMI_VdevRestartRspHandler(tHalMacContext* pMac, uint32_t status) {
  // Any status other than 0 is reported to the host as 1. The vdev id is the one vdev_restart
  // stored.
  if (WLANWMI_SendVdevStartResp(pMac, g_restartVdev, 0, 1, status == 0 ? 0 : 1) != 0)
    WMI_LOG(kErr, "Vdev Re-Start resp event send failed");
}

void WLANWMI_DelStaSelfRspHandler(tHalMacContext*, uint32_t status, const uint8_t*) {
  if (status == 0) WMI_LOG(kTrace, "Delete SELF STA is a success");
  else WMI_LOG(kErr, "Delete SELF STA failed");
}

// Requests the deletion of the vdev's BSS and leaves the record alone, since the response handler
// needs bssIdx to find it again. Without a BSS it just logs, so a second call after the response
// has been handled is harmless.
void WLANWMI_VdevHandleDelBss(tHalMacContext* pMac, tWmiVdevEntry* v) {
  const char* fn = "WLANWMI_VdevHandleDelBss";
  if (pMac == nullptr) {
    WMI_LOG(kErr, "%s: pMac ptr passed is NULL\n", fn);
    return;
  }
  if (v == nullptr) {
    WMI_LOG(kErr, "%s: Vdev passed is NULL\n", fn);
    return;
  }
  if (v->bssIdx == WMI_INVALID_IDX) {
    WMI_LOG(kErr, "%s: Bss already deleted for VDEV[id=%d]", fn, v->vdev_id);
    return;
  }
  const tHalBssEntry* e = halBssTableGetBssInfo(static_cast<uint8_t>(v->bssIdx));
  WMI_LOG(kTrace, "bssidx%d valid%d staBitmap %x", v->bssIdx, e ? e->flags & 1 : 0, e ? e->members[0] : 0);
  if (v->BssType == WMI_ROLE_STA) {
    // A station's peer is deleted and the exclusion of unencrypted frames lifted while the BSS
    // still exists.
    WLANWMI_PeerDelete(pMac, v->SelfStaIdx, 0);
    if (v->startFlags & 2) exclude_unencrypted(pMac, v->vdev_id, v->peerMac, 0);
  }
  auto* req = static_cast<uint8_t*>(alloc(HAL_DELETE_REQ_LEN));
  req[2] = 1;
  req[8] = static_cast<uint8_t>(v->bssIdx);
  WMI_LOG(kTrace, "Calling Deleting bssidx%d", v->bssIdx);
  WLANWMI_TapHalRequest("halMsg_DelBss", req, HAL_DELETE_REQ_LEN);
  halMsg_DelBss(pMac, req, HAL_DELETE_REQ_LEN);
}

// Finishes a BSS deletion. The status is logged but does not stop the clean-up. If
// WLANWMI_Vdev_Delete has already released the record, the lookup finds no vdev and the response
// is dropped.
void WLANWMI_VdevDelBssRspHandler(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx) {
  WMI_LOG(kTrace, "Delete Bss for index%d returns %d", bssIdx, status);
  uint32_t id = 0;
  if (WLANWMI_FindVdevId_FromBssIdx(bssIdx, &id) != 0) {
    WMI_LOG(kErr, "Unable to find vdev_id for bssIdx %d", bssIdx);
    return;
  }
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (v == nullptr) {
    WMI_LOG(kErr, "Unable to find Vdev for vdev_id %d", id);
    return;
  }
  if (v->BssType == WMI_ROLE_AP) {
    if (WLANWMI_SendPeerUnmap(pMac, v->bcastStaIdx) == 0) WMI_LOG(kTrace, "Sent peer unmap of ap bcast sta %d", v->bcastStaIdx);
    if (WLANWMI_SendPeerUnmap(pMac, v->SelfStaIdx) == 0) WMI_LOG(kTrace, "Sent peer unmap of ap self sta %d", v->SelfStaIdx);
    // Marked invalid before the new station is made, so a failure does not leave the old index
    // behind.
    v->SelfStaIdx = WMI_INVALID_IDX;
    // An AP gets a fresh self station after its BSS is gone, and the host is told of it, because
    // the vdev itself lives on and can be started again.
    const uint8_t sta = create_self_sta(pMac, v, v->selfMac);
    if (sta == WMI_INVALID_IDX) {
      WMI_LOG(kErr, "Failed to create self sta for vdev_id%d", id);
    } else {
      v->SelfStaIdx = sta;
      WMI_LOG(kTrace, "Created ap self sta %d", sta);
      if (send_self_peer_info(pMac, sta, id, v->selfMac) != 0) WMI_LOG(kErr, "Failed to Send peer info self sta of ap %d", sta);
      else WMI_LOG(kTrace, "Sent peer info self sta of ap %d", sta);
    }
    WLANWMI_RemoveAllPeers(pMac, v);
  } else if (v->BssType == WMI_ROLE_STA) {
    if (WLANWMI_SendPeerUnmap(pMac, v->peerStaIdx) == 0) WMI_LOG(kTrace, "Sent peer unmap of sta %d", v->peerStaIdx);
  }
  // Comes last: the steps above still use the broadcast and peer station indexes that it resets.
  clear_bss_part(v);
  WLANWMI_PrintVdevEntry(id);
}

// Tears a vdev down and frees its record. A station's BSS is deleted here if it still has one; an
// AP's is expected to have gone with the stop command. The self station is removed before its
// index is unmapped at the host.
uint32_t WLANWMI_Vdev_Delete(tHalMacContext* pMac, WmiTlvParamInfo* tlvs) {
  const uint32_t id = ld32(fixed_of(tlvs, 0) + 4);
  tWmiVdevEntry* v = WLANWMI_FindVdev(id);
  if (v == nullptr) {
    WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", id);
    return 0;
  }
  if (v->BssType == WMI_ROLE_STA && v->bssIdx != WMI_INVALID_IDX) {
    WMI_LOG(kTrace, "Deleting bss for vdev %d", id);
    WLANWMI_VdevHandleDelBss(pMac, v);
  }
  auto* req = static_cast<uint8_t*>(alloc(HAL_DEL_STA_SELF_LEN));
  std::memcpy(req + 8, v->selfMac, 6);
  WLANWMI_TapHalRequest("halMsg_DelStaSelf", req, HAL_DEL_STA_SELF_LEN);
  if (halMsg_DelStaSelf(pMac, req, HAL_DEL_STA_SELF_LEN) != 0) WMI_LOG(kErr, "Failed to delete self sta for vdev id %d", id);
  if (WLANWMI_SendPeerUnmap(pMac, v->SelfStaIdx) == 0) WMI_LOG(kTrace, "Sent peer unmap of self sta %d", v->SelfStaIdx);
  // A vdev can be deleted without a stop before it, and going through set_flag then still lowers
  // the counters.
  set_flag(v, WMI_VDEV_STARTED, false);
  set_flag(v, WMI_VDEV_UP, false);
  v->flags = static_cast<uint16_t>(v->flags & ~WMI_VDEV_VALID);
  v->bssIdx = WMI_INVALID_IDX;
  v->SelfStaIdx = WMI_INVALID_IDX;
  v->bcastStaIdx = WMI_INVALID_IDX;
  v->BssType = v->vdev_subtype = v->vdev_type = 0;
  if (v->peerCreateTlvs || v->peerCreateMsg) {
    WMI_LOG(kTrace, "%s: Freeing peer create command for sta mode %x", "WLANWMI_Vdev_Delete", id);
    WLANWMI_VdevFreePeerCreate(v);
  }
  v->currChannel = v->extChannel = v->peerCount = v->peerWmm = 0;
  v->assocId = 0xffff;
  v->peer_mac_addr31to0 = v->peer_mac_addr47to32 = 0;
  v->peerStaIdx = WMI_INVALID_IDX;
  v->peerValid = 0;
  WLANWMI_VdevFreeCachedKeys(v);
  v->pendingFlags = static_cast<uint8_t>(v->pendingFlags & ~0x1f);
  // The record has a single link that both lists use, so it must leave the active list before
  // free_vdev appends it to the free one.
  CorexList_Remove(&table()->vdevActiveList, &v->link);
  free_vdev(v);
  WMI_LOG(kTrace, "Vdev[vdev_id=%d] removed from Active list", id);
  return 0;
}

// --- Lookups and accessors --------------------------------------------------------------------

tWmiVdevEntry* WLANWMI_FindVdev(uint32_t vdev_id) {
  // Walks the active list, so a freed record is not found even if its old id matches. As in
  // allocate_vdev, the cast needs the link to be the record's first member.
  for (CorexListNode* n = table()->vdevActiveList.first; n != nullptr; n = n->next) {
    auto* v = reinterpret_cast<tWmiVdevEntry*>(n);
    if (v->vdev_id == vdev_id) {
      WMI_LOG(kTrace, "Vdev[%d] addr is 0x%08x", vdev_id, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v)));
      return v;
    }
  }
  WMI_LOG(kTrace, "No Match[vdev_id=%d]", vdev_id);
  return nullptr;
}

// Returns 0 with the vdev in out, or 1 with out left unwritten. If two vdevs share an address, the
// one created first is returned, because new vdevs are added at the tail.
uint32_t WLANWMI_FindVdev_FromSelfMac(const uint8_t* mac, tWmiVdevEntry** out) {
  for (CorexListNode* n = table()->vdevActiveList.first; n != nullptr; n = n->next) {
    auto* v = reinterpret_cast<tWmiVdevEntry*>(n);
    if (std::memcmp(v->selfMac, mac, 6) == 0) {
      WMI_LOG(kTrace, "%s: Found VDEV with vdev_id %d", "WLANWMI_FindVdev_FromSelfMac", v->vdev_id);
      *out = v;
      return 0;
    }
  }
  return 1;
}

// A vdev without a BSS holds WMI_INVALID_IDX, so asking for that value returns the first such vdev
// instead of null.
tWmiVdevEntry* WLANWMI_FindVdev_FromBssIdx(uint32_t bssIdx) {
  for (CorexListNode* n = table()->vdevActiveList.first; n != nullptr; n = n->next) {
    auto* v = reinterpret_cast<tWmiVdevEntry*>(n);
    if (v->bssIdx == bssIdx) return v;
  }
  WMI_LOG(kTrace, "No Match for BssIdx=%d]", bssIdx);
  return nullptr;
}

// Gives 0 and the id, or 1 with vdev_id left unwritten, so the caller has to check the result or
// preset the value.
uint32_t WLANWMI_FindVdevId_FromBssIdx(uint32_t bssIdx, uint32_t* vdev_id) {
  for (CorexListNode* n = table()->vdevActiveList.first; n != nullptr; n = n->next) {
    auto* v = reinterpret_cast<tWmiVdevEntry*>(n);
    if (v->bssIdx == bssIdx) {
      WMI_LOG(kTrace, "%s: Found vdev_id %d that has same bssIdx %d", "WLANWMI_FindVdevId_FromBssIdx", v->vdev_id, bssIdx);
      *vdev_id = v->vdev_id;
      return 0;
    }
  }
  return 1;
}

uint32_t WLANWMI_FindBssIdx_FromVdevID(uint32_t vdev_id, uint8_t* bssIdx) {
  *bssIdx = WMI_INVALID_IDX;
  // The output is already set to invalid at this point, so it has a defined value even when 1 is
  // returned. A vdev that exists but has no BSS gives 0 together with WMI_INVALID_IDX.
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  if (v == nullptr) return 1;
  *bssIdx = static_cast<uint8_t>(v->bssIdx);
  return 0;
}

uint32_t WLANWMI_GetVdevSelfStaIdx(uint32_t vdev_id, uint8_t* staIdx) {
  *staIdx = WMI_INVALID_IDX;
  // Works like the BSS lookup above: an unknown vdev gives 1 and an invalid index.
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  if (v == nullptr) return 1;
  *staIdx = v->SelfStaIdx;
  return 0;
}

// On an unknown vdev, mac is left unwritten and 1 is returned.
uint32_t WLANWMI_GetVdevSelfMac(uint32_t vdev_id, uint8_t* mac) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  if (v == nullptr) return 1;
  std::memcpy(mac, v->selfMac, 6);
  return 0;
}

uint32_t WLANWMI_GetVdevMacAddr(tHalMacContext*, uint32_t vdev_id, uint8_t* mac) {
  if (WLANWMI_GetVdevSelfMac(vdev_id, mac) != 0) return 1;
  WMI_LOG(kTrace, "-----Copied Mac");
  return 0;
}

// Lists the BSS indexes of vdevs that are up, APs as well as stations. bssList needs room for
// WMI_MAX_VDEVS entries. frameType is one value for the whole list and stays unwritten when the
// list is empty.
uint32_t WLANWMI_GetUpStaList(tHalMacContext*, uint8_t* bssList, uint8_t* frameType) {
  uint32_t n = 0;
  for (CorexListNode* node = table()->vdevActiveList.first; node != nullptr && n < WMI_MAX_VDEVS; node = node->next) {
    auto* v = reinterpret_cast<tWmiVdevEntry*>(node);
    if (!(v->flags & WMI_VDEV_UP) || (v->BssType != WMI_ROLE_AP && v->BssType != WMI_ROLE_STA)) continue;
    bssList[n++] = static_cast<uint8_t>(v->bssIdx);
    *frameType = 2;
  }
  return n;
}

uint32_t WLANWMI_GetFirstVdevBssIdx(uint8_t* bssIdx) {
  for (CorexListNode* n = table()->vdevActiveList.first; n != nullptr; n = n->next) {
    auto* v = reinterpret_cast<tWmiVdevEntry*>(n);
    // Having a BSS is the one condition; whether the vdev is up or started is not looked at.
    if (v->bssIdx != WMI_INVALID_IDX) {
      *bssIdx = static_cast<uint8_t>(v->bssIdx);
      return 0;
    }
  }
  *bssIdx = WMI_INVALID_IDX;
  return 1;
}

// Fills two arrays in parallel and returns the number of entries used. Started is enough, the vdev
// need not be up. Both arrays need room for as many entries as there can be started vdevs.
uint32_t WLANWMI_GetStartedApStaBssList(uint8_t* list, uint8_t* kind) {
  uint32_t count = 0;
  for (CorexListNode* n = table()->vdevActiveList.first; n != nullptr; n = n->next) {
    auto* v = reinterpret_cast<tWmiVdevEntry*>(n);
    if ((v->flags & WMI_VDEV_STARTED) && (v->BssType == WMI_ROLE_AP || v->BssType == WMI_ROLE_STA)) {
      list[count] = static_cast<uint8_t>(v->bssIdx);
      kind[count] = 2;
      ++count;
    }
  }
  return count;
}

uint32_t WLANWMI_GetStartedVdevCount(void) { return table()->startedCount; }

// An unknown id gives 0, just like a vdev without the flag; the two tests below follow the same
// rule.
uint32_t WLANWMI_IsVdevCreated(uint32_t vdev_id) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  return v && (v->flags & WMI_VDEV_VALID) ? 1 : 0;
}
uint32_t WLANWMI_IsVdevStarted(uint32_t vdev_id) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  return v && (v->flags & WMI_VDEV_STARTED) ? 1 : 0;
}
uint32_t WLANWMI_IsVdevUp(uint32_t vdev_id) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  return v && (v->flags & WMI_VDEV_UP) ? 1 : 0;
}
uint32_t WLANWMI_GetVdevBssType(uint32_t vdev_id) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  // An unknown vdev also gives 0, the value WLANWMI_VdevTypeToBssType uses for a type outside 1 to
  // 3, so the result does not show whether the vdev exists.
  const uint32_t t = v ? v->BssType : 0;
  WMI_LOG(kTrace, "vdev_id has bssType %d", t);
  return t;
}
uint32_t WLANWMI_GetVdevHalPersona(uint32_t vdev_id) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  const uint32_t p = v ? v->halPersona : 0;
  WMI_LOG(kTrace, "vdev_id has halPersona %d", p);
  return p;
}
uint32_t WLANWMI_GetVdevSubtype(uint32_t vdev_id) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  const uint32_t s = v ? v->vdev_subtype : 0;
  WMI_LOG(kTrace, "vdev_id has vdev_subtype %d", s);
  return s;
}

// The numbers are not in the same order on both sides: 2 becomes 3 and 3 becomes 2, while 1 stays
// 1. Other types give 0.
uint8_t WLANWMI_VdevTypeToBssType(uint32_t t) { return t == 1 ? 1 : t == 2 ? 3 : t == 3 ? 2 : 0; }

uint32_t WLANWMI_IsVdevSelfMac(uint32_t vdev_id, uint32_t lo, uint32_t hi) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  uint8_t mac[6];
  // The words are unpacked with the helper vdev_create used for the stored address, so both sides
  // have the same byte order. An unknown vdev gives 0.
  mac_from_words(mac, lo, hi);
  if (v && std::memcmp(v->selfMac, mac, 6) == 0) {
    WMI_LOG(kTrace, "Self Mac");
    return 1;
  }
  WMI_LOG(kTrace, "Not Self Mac");
  return 0;
}

uint32_t WLANWMI_Vdev_SavePeerStaIdx(uint32_t vdev_id, uint8_t staIdx, const uint8_t* mac, uint32_t lo, uint32_t hi) {
  const char* fn = "WLANWMI_Vdev_SavePeerStaIdx";
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  if (v == nullptr) return 1;
  // Checked before anything is written, so a refused peer changes nothing. The record keeps the
  // details of the latest peer and a count of those added; vdev_up relies on that count being 1
  // for a station.
  if (v->peerCount >= WMI_MAX_PEERS) {
    WMI_LOG(kErr, "%s: Number of STA Exceeded %d", fn, v->peerCount);
    return 1;
  }
  std::memcpy(v->peerMac, mac, 6);
  v->peer_mac_addr31to0 = lo;
  v->peer_mac_addr47to32 = hi;
  v->peerStaIdx = staIdx;
  v->peerValid = 1;
  ++v->peerCount;
  WMI_LOG(kTrace, "%s: Number of peer sta is %d stdIdx added is %d", fn, v->peerCount, staIdx);
  return 0;
}

void WLANWMI_Vdev_SaveStaModePeerCreate(WmiTlvParamInfo* tlvs, void* msg, uint32_t vdev_id) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  if (v == nullptr) return;
  // The vdev takes over both pointers and frees them later through WLANWMI_VdevFreePeerCreate. An
  // older command is released first, since overwriting its pointers would lose it. If the vdev is
  // unknown nothing is kept, and the buffers remain with the caller.
  if (v->peerCreateTlvs || v->peerCreateMsg) {
    WMI_LOG(kTrace, "%s: Freeing old peer create command for sta mode %x", "WLANWMI_Vdev_SaveStaModePeerCreate", vdev_id);
    WLANWMI_VdevFreePeerCreate(v);
  }
  v->peerCreateTlvs = tlvs;
  v->peerCreateMsg = msg;
}

void WLANWMI_PrintVdevEntry(uint32_t vdev_id) {
  tWmiVdevEntry* v = WLANWMI_FindVdev(vdev_id);
  if (v == nullptr) return;
  WMI_LOG(kTrace, "-----Printing vdev entery %d-----", vdev_id);
  WMI_LOG(kTrace, "bssIdx %d SelfStaIdx %d bcastStaIdx %d BssType %d halPersona %d", v->bssIdx, v->SelfStaIdx,
          v->bcastStaIdx, v->BssType, v->halPersona);
  WMI_LOG(kTrace, "vdev_type %d vdev_subtype %d flags 0x%x startPending %d", v->vdev_type, v->vdev_subtype, v->flags,
          v->startPending);
  WMI_LOG(kTrace, "peerCount %d peerStaIdx %d peerValid %d assocId 0x%x peerWmm %d", v->peerCount, v->peerStaIdx,
          v->peerValid, v->assocId, v->peerWmm);
  WMI_LOG(kTrace, "currChannel %d extChannel %d beaconInterval %d dtimPeriod %d", v->currChannel, v->extChannel,
          v->beaconInterval, v->dtimPeriod);
}

// Compares the primary channel c with the centre channel k. Outside mode 10, equal means no
// bonding (0), a primary below the centre gives 1 and above it gives 3: primary 36 with centre 38
// is 1, primary 40 is 3.
uint32_t WLANWMI_GetChanBondState(const uint8_t* chan) {
  const uint32_t c = rfGetChannelNumberByFreq(ld32(chan + 4));
  const uint32_t k = rfGetChannelNumberByFreq(ld32(chan + 8));
  const uint32_t mode = ld32(chan + 16) & 0x3f;
  if (mode != 10) return c == k ? 0 : c < k ? 1 : 3;
  // In mode 10 the centre lies 2 or 6 channel numbers from the primary, which gives four
  // positions. With centre 42, primaries 36, 40, 44 and 48 give 7, 8, 9 and 10. Another distance
  // is logged and treated as no bonding.
  if (k == c + 6) return 7;
  if (k == c + 2) return 8;
  if (k + 2 == c) return 9;
  if (k + 6 == c) return 10;
  WMI_LOG(kErr, "Invalid Channel Number = %d Center Chan = %d \n", c, k);
  return 0;
}
