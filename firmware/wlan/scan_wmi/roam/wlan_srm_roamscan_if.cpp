// The roam scan's host interface: the scan and roam manager's message filter, the
// host's WLAN_HAL_ROAM_SCAN_OFFLOAD_REQ with its configuration steps, the host's
// threshold requests it answers itself, the HAL's threshold answers and RSSI
// notifications that move the RSSI zone, and the disconnections that stop it.
#include <cstring>

#include "hal_context.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "scan_wmi_callees.h"
#include "wlan_log.h"
#include "wlan_srm_rm.h"
#include "wlan_srm_roamscan.h"

namespace {
// Host and HAL messages come in through the manager's filter and move one state and substate pair
// in the context behind gRoamScan. A host request is decoded into a local RsoRequest and copied
// into that context, and its command then starts, restarts, stops or updates the roam scan.
// Registering a threshold parks the substate in ROAM_SUB_THR_WAIT, and the threshold answer
// completes the step. After a start, that answer moves IDLE to ABOVE, a falling RSSI notification
// registers the next threshold, and an answer of kind 0 or 5 starts the scan. Threshold and RSSI
// messages pass through untouched until a start has set the registered flag.
constexpr char kLogSource[] = "wlan_srm_roamscan_if";
#define ROAM_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

// Reads byte by byte, little-endian, because the request packs its fields at odd offsets such as
// 1119. The top byte is cast before the shift so that a value of 0x80 or more is not shifted into
// the sign bit of an int.
uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

tRoamScanCtx* ctx() { return gRoamScan.ctx; }

void log_request(const RsoRequest& r) {
  ROAM_LOG(2, "RSO=%d,RO=%d,cmd=%d,cur=%02x%02x.%02x%02x.%02x%02x", r.rsoEnable, r.roamOffload, r.command,
           r.bssid[0], r.bssid[1], r.bssid[2], r.bssid[3], r.bssid[4], r.bssid[5]);
  // Holds 32 bytes and the terminator, which is enough because the decoder refuses a longer SSID.
  // Log only a request that has been decoded.
  char ssid[33];
  std::memcpy(ssid, r.ssid, r.ssidLength);
  ssid[r.ssidLength] = 0;
  ROAM_LOG(2, "%s", ssid);
  ROAM_LOG(2, "SSID len=%d,a=%d,e=%d,me=%d", r.ssidLength, r.auth, r.ucast, r.mcast);
  ROAM_LOG(2, "chL=%d,nOcc=%d,nVal=%d", r.cacheType, r.numOccupied, r.numValid);
  ROAM_LOG(2,
           "thr=%d,rxSens=%d,rDiff=%d,resn=%d,scanTmr=%d,refScanTmr=%d,minDwell=%d,maxDwell=%d,empRefScanTmr=%d,"
           "ese=%d",
           r.lookupThreshold, r.rxSensitivity, r.rssiDiff, r.reason, r.scanTimer, r.refreshTimer, r.minDwell,
           r.maxDwell, r.emptyRefreshTimer, r.ese);
  ROAM_LOG(2, "mdiePresent=%d, MDID=%d", r.mdiePresent, r.mdid);
  ROAM_LOG(2, "nProbes=%d, HomeAwayTime=%d", r.numProbes, r.homeAwayTime);
  for (uint32_t i = 0; i < r.numOccupied; ++i) ROAM_LOG(3, "ch=%d @=%d", r.occupied[i], i);
  for (uint32_t i = 0; i < r.numValid; ++i) ROAM_LOG(3, "ch=%d @=%d", r.valid[i], i);
}

// The configuration every request carries, whatever its command.
void apply_config(tRoamScanCtx* c, const RsoRequest& r) {
  c->roamOffload = r.roamOffload;
  c->prefer5GHz = r.prefer5GHz;
  // A gap of 0 would give all the category entries below the same value, so 5 stands in for it.
  c->rssiCatGap = r.rssiCatGap ? r.rssiCatGap : 5;
  c->select5GHzMargin = r.select5GHzMargin;
  ROAM_LOG(2, "bPrefer5GHz=%d, RssiCatGap=%d, Select5GHzMargin=%d", c->prefer5GHz, c->rssiCatGap,
           c->select5GHzMargin);
  // The table starts as the identity, each entry holding its own index, and stays so when a 5 GHz
  // margin is set. With a margin of 0 the next loop rewrites the whole table from its end: with a
  // gap of 5 the last entry becomes 30, the one before it 35, then 40.
  for (uint32_t i = 0; i < ROAM_CATEGORY_BYTES; ++i) c->category[i] = static_cast<uint8_t>(i);
  if (c->select5GHzMargin == 0)
    for (uint32_t i = 0; i < ROAM_CATEGORY_BYTES; ++i)
      c->category[ROAM_CATEGORY_BYTES - 1 - i] = static_cast<uint8_t>(30 + i * c->rssiCatGap);
  c->ssidLength = r.ssidLength;
  std::memcpy(c->ssid, r.ssid, sizeof c->ssid);
  // The scan asks for the one configured SSID from any access point: the BSSID entry is the
  // broadcast address. The current access point's own address is kept apart in curBssid, where the
  // frame filter uses it to leave that one out.
  c->tmpl.num_ssids = 1;
  c->tmpl.ssid_list[0].length = r.ssidLength;
  std::memcpy(c->tmpl.ssid_list[0].ssid, r.ssid, sizeof c->tmpl.ssid_list[0].ssid);
  c->tmpl.num_bssid = 1;
  std::memset(c->tmpl.bssid_list[0], 0xff, 6);
  std::memcpy(c->curBssid, r.bssid, 6);
  c->auth = r.auth;
  c->ucast = r.ucast;
  c->mcast = r.mcast;
  c->lookupThreshold = r.lookupThreshold;
  // The working threshold starts again from the configured one with each request, as it does in
  // WLANSRM_ROAM_ResetScanState.
  c->curLookupThreshold = r.lookupThreshold;
  // Without a value from the host the sensitivity limit lies 4 below the lookup threshold: -75
  // gives -79. The result is cut to a signed byte, so a lookup threshold of -126 wraps to 126, and
  // the comparison in WLANSRM_ROAM_RsoReq then refuses the request.
  c->rxSensThreshold = r.rxSensitivity ? r.rxSensitivity : static_cast<int8_t>(r.lookupThreshold - 4);
  c->rssiDiff = r.rssiDiff;
  // Lies 5 above the lookup threshold, so -75 gives -70.
  c->upThreshold = static_cast<int8_t>(r.lookupThreshold + 5);
  // Cache types 0 and 1 give kind 1, which keeps scans on the occupied list as long as that has
  // entries. Types from 2 up give kind 2, where the frame filter also adds channels on which it
  // hears a matching network.
  c->channelListKind = r.cacheType >= 2 ? 2 : 1;
  c->startReason = r.reason;
  c->scanTimerPeriod = r.scanTimer;
  c->refreshPeriod = r.refreshTimer;
  c->numProbes = r.numProbes ? r.numProbes : 2;
  c->mdiePresent = r.mdiePresent;
  c->mdid = r.mdid;
  c->maxDwell = r.maxDwell;
  c->homeAwayTime = r.homeAwayTime;
  // The shortest and longest active dwell are set alike, so the request's maxDwell fixes the time
  // on a channel.
  c->tmpl.min_active_dwell = c->tmpl.max_active_dwell = r.maxDwell;
  c->tmpl.min_passive_dwell = c->tmpl.max_passive_dwell = 120;
  c->tmpl.burst_duration = r.homeAwayTime;
  c->tmpl.flags = 0xEC;
  c->tmpl.max_scan_time = 0;
  c->emptyRefreshPeriod = r.emptyRefreshTimer;
  c->numValid = r.numValid;
  // Copies the whole array, not just numValid entries. The decoder zeroed the request first, so
  // the tail is 0 and nothing of an earlier, longer list stays behind.
  std::memcpy(c->valid, r.valid, sizeof c->valid);
}

// Adds the channels not yet in the list and stops at the first 0 in the request. A list of 1, 6
// with a request of 6, 11 becomes 1, 6, 11.
void merge_occupied(tRoamScanCtx* c, const RsoRequest& r) {
  for (uint32_t i = 0; i < r.numOccupied && r.occupied[i] != 0; ++i) {
    bool known = false;
    for (uint32_t k = 0; k < c->numOccupied; ++k) known |= c->occupied[k] == r.occupied[i];
    if (known) continue;
    // A full list starts over: the count drops to 0 and the new channel takes the first place. The
    // entries behind it stay in memory but no longer count as known.
    if (c->numOccupied >= ROAM_MAX_CHANNELS) c->numOccupied = 0;
    c->occupied[c->numOccupied++] = r.occupied[i];
    ROAM_LOG(3, "+ch=%d @=%d,nOcc=%d", r.occupied[i], c->numOccupied - 1, c->numOccupied);
  }
}

// Type 0 keeps the learned list, 1 and 2 replace it, 3 empties it and 4 merges into it. An unknown
// type is logged and leaves the list alone, and the request still goes on to its command.
void occupied_by_cache_type(tRoamScanCtx* c, const RsoRequest& r) {
  switch (r.cacheType) {
    case 0: break;
    case 1:
    case 2:
      ROAM_LOG(3, "OVWR");
      c->numOccupied = r.numOccupied;
      std::memcpy(c->occupied, r.occupied, sizeof c->occupied);
      // An empty static list is no error: WLANSRM_ROAM_PrepChannelList then takes the valid
      // channels.
      if (r.cacheType == 1 && r.numOccupied == 0) ROAM_LOG(2, "static list:no channels");
      break;
    case 3:
      ROAM_LOG(3, "FLSH");
      c->numOccupied = 0;
      std::memset(c->occupied, 0, sizeof c->occupied);
      break;
    case 4:
      ROAM_LOG(3, "UPD");
      merge_occupied(c, r);
      break;
    default: ROAM_LOG(2, "cmd=%d-inv-params=%d", r.command, r.cacheType); break;
  }
  c->ese = r.ese;
}

void self_station(tRoamScanCtx* c) {
  c->tmpl.vdev_id = ROAM_TEMPLATE_REQUESTOR;
  c->tmpl.vdev_subtype = 0;
  // The table calls return 0 for a valid entry. Without a station at index 1 the template keeps
  // the station fields it had, and the caller's start goes on.
  if (halTable_IsStaValid(c->pMac, 1) != 0) {
    ROAM_LOG(2, "no self-sta");
    return;
  }
  c->tmpl.self_sta_idx = 1;
  c->tmpl.bss_type = 3;
  (void)halTable_GetStaMac(c->pMac, 1, c->tmpl.self_mac);
}

// Changes the substate alone; the state moves when the threshold answer arrives. The substate is
// set before the registration because WLANSRM_ROAM_ThreshRsp ignores an answer that does not find
// ROAM_SUB_THR_WAIT.
void start_lookup(tRoamScanCtx* c, uint8_t event) {
  WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_SUB_THR_WAIT, event, 0);
  ROAM_LOG(2, "RSO-{%d,%d}->{%d,%d}", c->state, c->substate, c->state, ROAM_SUB_THR_WAIT);
  c->substate = ROAM_SUB_THR_WAIT;
  WLANSRM_ROAM_RegLookupDown();
}

// The threshold a single crossing flag names (0..2), or -1 when not exactly one is set.
int single_flag(uint32_t flags) {
  // The result is the bit's index, 0 to 5. Two bits belong to each threshold, so the caller takes
  // index / 2 as the threshold and an odd index as a falling crossing. Flags of 0x02 give 1; 0x0A
  // has bits 1 and 3 set and gives -1, as does 0.
  int at = -1;
  for (int i = 0; i < 6; ++i) {
    if (!(flags >> i & 1)) continue;
    if (at >= 0) return -1;
    at = i;
  }
  return at;
}

void rssi_down(tRoamScanCtx* c) {
  if (c->emptyScans >= 2) {
    // A falling crossing after two empty scans belongs to no step: it is noted and the
    // back-off goes on.
    ROAM_LOG(2, "-IND,uEmpty=%d", c->emptyScans);
    ROAM_LOG(1, "unexpected -IND");
    return;
  }
  // The scan this crossing leads to tries the occupied channels first, even if an earlier one had
  // gone over to the valid list.
  c->useOccupied = 1;
  WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_SUB_THR_WAIT, ROAM_EV_RSSI_DOWN, static_cast<uint8_t>(c->curRssi));
  ROAM_LOG(2, "-IND:{%d,%d}->{%d,%d}", c->state, c->substate, c->state, ROAM_SUB_THR_WAIT);
  c->substate = ROAM_SUB_THR_WAIT;
  WLANSRM_ROAM_RegUp();
}

// A start or restart in a state that does not take it.
void refuse_in_state(const tRoamScanCtx* c) {
  ROAM_LOG(2, "RSO-{e-%d,%d}", c->state, c->substate);
  WLANSRM_ROAM_SendRsoRsp(ROAM_STATUS_REFUSED);
}

// Marks the scan as set off by a threshold answer. The default branch of WLANSRM_ROAM_ThreshRsp
// calls WLANSRM_ROAM_StartScan directly, so as not to overwrite the mark.
void start_roam_scan(tRoamScanCtx* c) {
  c->scanTrigger = 1;
  WLANSRM_ROAM_StartScan();
}
}  // namespace

// --- Decoding ----------------------------------------------------------------------------
uint32_t WLANSRM_ROAM_DecodeRsoReq(const uint8_t* m, uint32_t length, RsoRequest* r) {
  if (!m || !r) return ROAM_STATUS_REFUSED;
  // The reads below use fixed offsets, up to byte 1214, and have no checks of their own, so this
  // test must come first. A longer request is accepted and its tail ignored.
  if (length < ROAM_RSO_REQ_LEN) {
    ROAM_LOG(1, "RSO: request of %d bytes, %d needed", length, ROAM_RSO_REQ_LEN);
    return ROAM_STATUS_REFUSED;
  }
  // These three bytes are the copy lengths used below, so they are held to the sizes of the target
  // arrays before anything is copied.
  if (m[1080] > 32 || m[27] > ROAM_MAX_CHANNELS || m[1131] > ROAM_MAX_CHANNELS) {
    ROAM_LOG(1, "RSO: SSID len=%d,nVal=%d,nOcc=%d beyond the lists", m[1080], m[27], m[1131]);
    return ROAM_STATUS_REFUSED;
  }
  // Clearing first leaves zeros behind the channels and the SSID that were sent. The code that
  // walks the channel lists treats 0 as no channel.
  std::memset(r, 0, sizeof *r);
  // Offsets count from the start of the message, whose body begins after 8 header bytes.
  r->rsoEnable = rd32(m + 8);
  // The thresholds travel as signed bytes: 0xB5 is -75.
  r->lookupThreshold = static_cast<int8_t>(m[12]);
  r->rssiDiff = m[13];
  r->cacheType = m[14];
  r->command = m[15];
  r->reason = m[16];
  r->scanTimer = rd16(m + 17);
  r->refreshTimer = rd16(m + 19);
  r->minDwell = rd16(m + 21);
  r->maxDwell = rd16(m + 23);
  r->emptyRefreshTimer = rd16(m + 25);
  r->numValid = m[27];
  std::memcpy(r->valid, m + 28, r->numValid);
  r->ese = m[108];
  r->homeAwayTime = rd16(m + 1009);
  r->mawcEnabled = rd32(m + 1011);
  r->numProbes = m[1016];
  r->rxSensitivity = static_cast<int8_t>(m[1023]);
  r->roamOffload = m[1024];
  r->prefer5GHz = m[1057];
  r->rssiCatGap = m[1058];
  r->select5GHzMargin = m[1059];
  r->ssidLength = m[1080];
  std::memcpy(r->ssid, m + 1081, r->ssidLength);
  std::memcpy(r->bssid, m + 1113, 6);
  r->auth = rd32(m + 1119);
  r->ucast = rd32(m + 1123);
  r->mcast = rd32(m + 1127);
  r->numOccupied = m[1131];
  std::memcpy(r->occupied, m + 1132, r->numOccupied);
  r->mdiePresent = m[1212];
  r->mdid = rd16(m + 1213);
  return ROAM_STATUS_OK;
}

// --- Host request ------------------------------------------------------------------------
void WLANSRM_ROAM_RsoReq(const uint8_t* msg, uint32_t length) {
  // A request gets its answer here on all paths but one: when a stop for command 2 or for command
  // 4 does not return 1, nothing is sent from this function.
  tRoamScanCtx* c = ctx();
  if (!msg) {
    ROAM_LOG(1, "inv-params");
    WLANSRM_ROAM_SendRsoRsp(ROAM_STATUS_REFUSED);
    return;
  }
  // Until WLANSRM_ROAM_Init has run to its end, a request is answered with OK but neither decoded
  // nor applied. The history then records its length in place of a command.
  if (!c->clientRegistered) {
    ROAM_LOG(2, "RSO-unreg:{%d,%d}", c->state, c->substate);
    WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_UNCHANGED, ROAM_EV_REQUEST, length);
    WLANSRM_ROAM_SendRsoRsp(ROAM_STATUS_OK);
    return;
  }
  RsoRequest r;
  if (WLANSRM_ROAM_DecodeRsoReq(msg, length, &r) != ROAM_STATUS_OK) {
    WLANSRM_ROAM_SendRsoRsp(ROAM_STATUS_REFUSED);
    return;
  }
  WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_UNCHANGED, ROAM_EV_REQUEST, r.command);
  log_request(r);
  apply_config(c, r);
  // The lookup threshold must lie strictly above the sensitivity limit: -75 against -79 passes,
  // -75 against -75 is refused. The comparison uses the stored values because the default for a
  // missing limit is worked out in apply_config.
  if (c->lookupThreshold <= c->rxSensThreshold) {
    ROAM_LOG(1, "RSO: wrong threshold config");
    WLANSRM_ROAM_SendRsoRsp(ROAM_STATUS_REFUSED);
    return;
  }
  if (r.mawcEnabled > 1) ROAM_LOG(2, "Incorrect value for MAWCEnabled: %d.", r.mawcEnabled);
  if (r.mawcEnabled == 1) ROAM_LOG(2, "MAWC feature not enabled for this release");
  // From here the configuration and the channel list are in place, so a command refused below has
  // still updated both.
  occupied_by_cache_type(c, r);
  switch (r.command) {
    case 1:
      if (r.rsoEnable == 0) {
        ROAM_LOG(2, "RSO-DIS");
        WLANSRM_ROAM_SendRsoRsp(ROAM_STATUS_REFUSED);
        return;
      }
      // A start is taken from rest or after a reported scan. In the other states a threshold or a
      // scan may be under way, and resetting the cycle would pull the data from under it.
      if (c->state != ROAM_ST_IDLE && c->state != ROAM_ST_REPORTED) {
        refuse_in_state(c);
        return;
      }
      // Opens the gate that the threshold, RSSI and disconnection handlers test. It has to be set
      // before the lookup is registered, or the answer would be passed on instead of finishing the
      // start.
      c->registered = 1;
      self_station(c);
      // Drops the candidates and counters of the reported scan before the new lookup begins. From
      // IDLE there is no reported cycle to clear.
      if (c->state == ROAM_ST_REPORTED) WLANSRM_ROAM_ResetScanState();
      start_lookup(c, ROAM_EV_START);
      WLANSRM_ROAM_SendRsoRsp(ROAM_STATUS_OK);
      return;
    case 3:
      // A restart continues after a report and leaves the registered flag and the station fields
      // as the start set them.
      if (c->state != ROAM_ST_REPORTED) {
        refuse_in_state(c);
        return;
      }
      WLANSRM_ROAM_ResetScanState();
      start_lookup(c, ROAM_EV_RESTART);
      WLANSRM_ROAM_SendRsoRsp(ROAM_STATUS_OK);
      return;
    case 2:
      // A stop must carry rsoEnable 0, the reverse of command 1; a request whose flag contradicts
      // its command is refused.
      if (r.rsoEnable != 0) {
        ROAM_LOG(2, "RSO-DIS");
        WLANSRM_ROAM_SendRsoRsp(ROAM_STATUS_REFUSED);
        return;
      }
      // A result of 1 means the stop is complete and can be answered now. With another result the
      // registered flag stays set, so the handlers keep taking the messages that follow.
      if (WLANSRM_ROAM_Stop(ROAM_STOP_HOST) == 1) {
        c->registered = 0;
        WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_UNCHANGED, ROAM_EV_STOP_ANSWERED, ROAM_STOP_HOST);
        WLANSRM_ROAM_SendRsoRsp(ROAM_STATUS_OK);
      }
      return;
    case 4:
      // The reason was stored from this same request by apply_config. Reason 3 also stops the
      // running cycle; with other reasons the new configuration is the whole effect.
      if (c->startReason == 3) {
        if (WLANSRM_ROAM_Stop(ROAM_STOP_UPDATE) == 1) WLANSRM_ROAM_SendRsoRsp(ROAM_STATUS_OK);
        return;
      }
      WLANSRM_ROAM_SendRsoRsp(ROAM_STATUS_OK);
      return;
    default:
      ROAM_LOG(2, "UNKCMD=%d", r.command);
      WLANSRM_ROAM_SendRsoRsp(ROAM_STATUS_REFUSED);
      return;
  }
}

// The answer has 12 bytes: the 8-byte header and the status as a little-endian word.
void WLANSRM_ROAM_SendRsoRsp(uint32_t status) {
  uint8_t* m = WLANSRM_RM_NewHostMsg(ROAM_MSG_RSO_RSP, 12);
  for (uint32_t i = 0; i < 4; ++i) m[8 + i] = static_cast<uint8_t>(status >> (8 * i));
  ROAM_LOG(2, "RSO-rsp=%d", status);
  WLANSRM_RM_FwdMsg(MSG_DIR_HAL2Host, m, 12);
}

// --- Thresholds --------------------------------------------------------------------------
uint32_t WLANSRM_ROAM_HostThreshReq(void) {
  // While the roam scan is registered it answers the host's threshold request on the spot and
  // consumes it, so the request does not go on to the HAL beside the roam scan's own
  // registrations.
  tRoamScanCtx* c = ctx();
  if (!c->registered) {
    ROAM_LOG(3, "RSO-DIS");
    return SRM_MSG_FORWARD;
  }
  ROAM_LOG(2, "ThReq:{%d,%d}", c->state, c->substate);
  uint8_t* m = WLANSRM_RM_NewHostMsg(ROAM_MSG_SET_RSSI_THRESH_RSP, 12);
  WLANSRM_RM_FwdMsg(MSG_DIR_HAL2Host, m, 12);
  return SRM_MSG_HANDLED;
}

uint32_t WLANSRM_ROAM_ThreshRsp(void) {
  tRoamScanCtx* c = ctx();
  if (!c->registered) {
    ROAM_LOG(3, "RSO-DIS");
    return SRM_MSG_FORWARD;
  }
  // The answer to a deregistration just ends the wait; the state stays as it is.
  if (c->substate == ROAM_SUB_DEREG) {
    c->substate = ROAM_SUB_IDLE;
    return SRM_MSG_HANDLED;
  }
  if (c->substate != ROAM_SUB_THR_WAIT) {
    // A late answer (the registration it confirms was overtaken): noted, state kept.
    ROAM_LOG(1, "ThRsp: wrong roam scan state");
    ROAM_LOG(2, "ThRsp:{%d,%d},kind=%d", c->state, c->substate, c->regKind);
    return SRM_MSG_HANDLED;
  }
  // Cleared before the switch, so a substate set while a scan is being started below is not
  // overwritten afterwards.
  c->substate = ROAM_SUB_IDLE;
  const uint8_t k = c->regKind;
  switch (c->state) {
    // The first answer after a start leads to ABOVE whatever the registration kind; the kind
    // matters from the next answer on.
    case ROAM_ST_IDLE: c->state = ROAM_ST_ABOVE; break;
    case ROAM_ST_ABOVE:
      if (k == 4) c->state = ROAM_ST_MAWC_WAIT;
      else if (k == 0 || k == 5) start_roam_scan(c);
      // Kind 2 would start the motion-aided scan, which is never enabled.
      break;
    case ROAM_ST_MAWC_WAIT:
      if (k == 3) c->state = ROAM_ST_ABOVE;
      else if (k == 5) start_roam_scan(c);
      break;
    // Covers SCANNING and REPORTED. Kinds 1 and 3 lead back to ABOVE, 6 and 7 carry on the scan
    // state without a new scan, and 0 and 5 start another scan.
    default:
      if (k == 3 || k == 1) {
        c->state = ROAM_ST_ABOVE;
      } else if (k == 6 || k == 7) {
        c->state = ROAM_ST_SCANNING;
      } else if (k == 5 || k == 0) {
        // The scan trigger stays as the scan that led here left it.
        c->state = ROAM_ST_SCANNING;
        WLANSRM_ROAM_StartScan();
      } else if (k == 4) {
        c->state = ROAM_ST_MAWC_WAIT;
      } else {
        ROAM_LOG(1, "Invalid event in SCAN state.");
      }
      break;
  }
  return SRM_MSG_HANDLED;
}

// --- RSSI notification -------------------------------------------------------------------
uint32_t WLANSRM_ROAM_RssiInd(const uint8_t* msg, uint32_t length) {
  tRoamScanCtx* c = ctx();
  if (!c->registered) {
    ROAM_LOG(3, "RSO-DIS");
    return SRM_MSG_FORWARD;
  }
  // 15 bytes cover the word at offset 8 and one reference byte for each of the three thresholds at
  // 12 to 14.
  if (!msg || length < 15) {
    ROAM_LOG(1, "RSSI IND of %d bytes", length);
    return SRM_MSG_HANDLED;
  }
  // The word packs the flags in bits 0 to 5, the RSSI magnitude in 6 to 13 and the BSS index in 14
  // to 21. A word of 0x1402 gives flags 0x02, magnitude 80 and BSS 0: a falling crossing of
  // threshold 0 at -80.
  const uint32_t w = rd32(msg + 8);
  const uint32_t flags = w & 0x3F;
  const uint8_t magnitude = static_cast<uint8_t>(w >> 6 & 0xFF);
  const uint8_t bssIdx = static_cast<uint8_t>(w >> 14 & 0xFF);
  // The index comes from the message and selects a table entry just below, so it is checked first.
  if (halTable_IsBssValid(c->pMac, bssIdx) != 0) {
    ROAM_LOG(1, "Invalid BssIdx: %d", bssIdx);
    return SRM_MSG_HANDLED;
  }
  const tHalBssPsParams& ps = halBssTableGetBssInfo(bssIdx)->psParams;
  if (!(ps.uPsFeatures & PS_FEAT_RSSI_FILTER)) {
    ROAM_LOG(1, "RssiFilter not enabled");
    return SRM_MSG_HANDLED;
  }
  const int flag = single_flag(flags);
  if (flag < 0) {
    ROAM_LOG(1, "Multiple Notification registered");
    return SRM_MSG_HANDLED;
  }
  // Flag 3 belongs to threshold 1 and so compares message byte 13 with rssiThresholds[1]. A
  // notification for a threshold that has since been replaced does not match and is dropped.
  const uint8_t ref = msg[12 + flag / 2], registered = ps.rssiThresholds[flag / 2];
  if (ref != registered) {
    ROAM_LOG(1, "Mismatch in Rssi: RefThreshold:%d bssRssiThreshold: %d", static_cast<int8_t>(ref),
             static_cast<int8_t>(registered));
    return SRM_MSG_HANDLED;
  }
  const bool falling = flag & 1;
  // A falling crossing keeps its level as a negative value for the candidate comparison; a rising
  // one clears it.
  c->curRssi = falling ? static_cast<int8_t>(-magnitude) : 0;
  if (!falling) {
    ROAM_LOG(2, "+IND:{%d,%d}", c->state, c->substate);
    // A recovered signal ends a running scan. In the MAWC wait it registers the lookup threshold
    // again; in the other states it is just logged.
    if (c->state == ROAM_ST_SCANNING) {
      WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_UNCHANGED, ROAM_EV_RSSI_UP, magnitude);
      (void)WLANSRM_ROAM_Stop(ROAM_STOP_RSSI_UP);
    } else if (c->state == ROAM_ST_MAWC_WAIT) {
      WLANSRM_ROAM_History(ROAM_UNCHANGED, ROAM_SUB_THR_WAIT, ROAM_EV_RSSI_UP, magnitude);
      c->substate = ROAM_SUB_THR_WAIT;
      WLANSRM_ROAM_RegLookupDown();
    } else if (c->state == ROAM_ST_ABOVE) {
      ROAM_LOG(2, "+IND:{e-%d,%d}", c->state, c->substate);
    } else {
      ROAM_LOG(2, "inv-IND:{%d,%d}", c->state, c->substate);
    }
    return SRM_MSG_HANDLED;
  }
  if (flag == 5) {
    // The motion threshold's crossing: the motion-aided mode is never enabled.
    ROAM_LOG(2, "MAWC -IND:{%d,%d}", c->state, c->substate);
    return SRM_MSG_HANDLED;
  }
  if (c->state == ROAM_ST_ABOVE || c->state == ROAM_ST_MAWC_WAIT || c->state == ROAM_ST_SCANNING) {
    rssi_down(c);
  } else {
    ROAM_LOG(1, "-IND: wrong roam scan state");
    ROAM_LOG(2, "-IND:{%d,%d}", c->state, c->substate);
  }
  return SRM_MSG_HANDLED;
}

// --- Disconnection -----------------------------------------------------------------------
uint32_t WLANSRM_ROAM_Disconnect(uint32_t msgType, const uint8_t* msg, uint32_t length) {
  tRoamScanCtx* c = ctx();
  if (!c->registered || !msg) return SRM_MSG_FORWARD;
  // The three messages name the station differently: by its index, by its BSS index or by its MAC
  // address. The last needs 14 bytes, 8 of header and 6 of address.
  uint8_t sta = 0xFF;
  if (msgType == ROAM_MSG_DELETE_STA_REQ) {
    if (length < 9) return SRM_MSG_FORWARD;
    sta = msg[8];
  } else if (msgType == ROAM_MSG_DELETE_BSS_REQ) {
    if (length < 9 || halTable_GetStaIndexForBss(c->pMac, msg[8], &sta) != 0) return SRM_MSG_FORWARD;
  } else {
    if (length < 14 || halTable_FindStaidByAddr(c->pMac, msg + 8, &sta) != 0) return SRM_MSG_FORWARD;
  }
  ROAM_LOG(2, "DISCONN:{%d,%d} staIdx=%d", c->state, c->substate, sta);
  // The message passes on untouched unless it concerns a valid station of role 0 while the roam
  // scan is out of IDLE.
  if (halTable_IsStaValid(c->pMac, sta) != 0 || halTable_GetStaBssRole(c->pMac, sta) != 0 ||
      c->state == ROAM_ST_IDLE)
    return SRM_MSG_FORWARD;
  // A result of 0 from the stop means it is not finished yet, so the disconnection is held back;
  // otherwise it goes on at once.
  return WLANSRM_ROAM_Stop(ROAM_STOP_DISCONNECT) == 0 ? SRM_MSG_HOLD : SRM_MSG_FORWARD;
}

// --- The manager's filter ----------------------------------------------------------------
uint32_t WLANSRM_ROAM_MsgFilter(void*, uint32_t, uint32_t msgType, void* msg, uint32_t length, uint8_t* freeMsg) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint32_t v = SRM_MSG_FORWARD;
  switch (msgType) {
    case ROAM_MSG_DELETE_STA_REQ:
    case ROAM_MSG_DELETE_BSS_REQ:
    // Returns directly, past the freeMsg step: a disconnection is forwarded or held, never
    // consumed here, so its buffer must stay alive.
    case ROAM_MSG_DEL_STA_SELF_REQ: return WLANSRM_ROAM_Disconnect(msgType, m, length);
    case ROAM_MSG_SET_RSSI_THRESH_REQ: v = WLANSRM_ROAM_HostThreshReq(); break;
    case ROAM_MSG_SET_RSSI_THRESH_RSP: v = WLANSRM_ROAM_ThreshRsp(); break;
    case ROAM_MSG_RSSI_NOTIFICATION_IND: v = WLANSRM_ROAM_RssiInd(m, length); break;
    case ROAM_MSG_RSO_REQ:
      WLANSRM_ROAM_RsoReq(m, length);
      v = SRM_MSG_HANDLED;
      break;
    case ROAM_MSG_MOTION_START:
    case ROAM_MSG_MOTION_STOP:
      WLANSRM_ROAM_MotionEvent(msgType);
      v = SRM_MSG_HANDLED;
      break;
    default: return SRM_MSG_FORWARD;
  }
  // Only a consumed message is marked for freeing. A forwarded one is still needed by its next
  // receiver.
  if (v == SRM_MSG_HANDLED) *freeMsg = 1;
  return v;
}
