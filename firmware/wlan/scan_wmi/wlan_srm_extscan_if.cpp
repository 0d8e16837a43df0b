// The extended scan's host side: the requests the resource and message manager hands
// to client 7, their responses, the indications the engine sends (lists split at
// 4096 bytes), and the engine's frame and scan-event handlers.
#include <algorithm>
#include <cstring>
#include <functional>

#include "hal_clock.h"
#include "rf_channel.h"
#include "slm_tx.h"
#include "wconn_util.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_srm_extscan.h"
#include "wlan_srm_rm.h"
#include "wlan_srm_router.h"

namespace {
constexpr char kLogSource[] = "wlan_srm_extscan_if";
#define ES_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

constexpr uint32_t kMaxBdIndex = 0x7FE;
constexpr uint32_t kActiveDwellMax = 40, kPassiveDwellMax = 110;

uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
// Stores the low byte first, matching ld32, and works at any alignment. Signed values are passed
// in as their 32-bit pattern.
void st32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void st64(uint8_t* p, uint64_t v) {
  st32(p, static_cast<uint32_t>(v));
  st32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint8_t* new_msg(uint16_t type, uint32_t length) { return WLANSRM_RM_NewHostMsg(type, length); }
void to_host(uint8_t* m, uint32_t length) { WLANSRM_RM_FwdMsg(MSG_DIR_HAL2Host, m, length); }

// Builds the short response {request id, status} behind the 8-byte header. okLog may be null,
// which the failure paths use because they have already logged their reason; otherwise it is a
// format that takes the status.
void respond(uint16_t type, uint32_t requestId, uint32_t status, const char* okLog) {
  uint8_t* m = new_msg(type, EXTSCAN_RSP_LEN);
  st32(m + 8, requestId);
  st32(m + 12, status);
  if (okLog) ES_LOG(3, okLog, status);
  to_host(m, EXTSCAN_RSP_LEN);
}
// Lets even a null or truncated request be answered: the id is read only if its four bytes at
// offset 8 are present, and 1 stands in otherwise.
uint32_t request_id(const uint8_t* msg, uint32_t length) { return msg && length >= 12 ? ld32(msg + 8) : 1; }

// A list of `count` entries of `size` bytes in as many messages as it needs; each
// carries {request id, entries, more data} after its header. An empty list still
// sends one message.
void send_list(uint16_t type, uint32_t requestId, uint32_t count, uint32_t size,
               const std::function<void(uint32_t, uint8_t*)>& write) {
  // Whole entries per message. Taking a 17-byte prefix and the 55 bytes write_result fills, (4096
  // - 17) / 55 = 74, so 100 entries go out as 74 and 26.
  const uint32_t per = (EXTSCAN_IND_MAX - EXTSCAN_IND_PREFIX) / size;
  uint32_t done = 0;
  do {
    const uint32_t n = std::min(per, count - done);
    const uint32_t length = EXTSCAN_IND_PREFIX + n * size;
    uint8_t* m = new_msg(type, length);
    st32(m + 8, requestId);
    st32(m + 12, n);
    // Tells the host whether another message of the same list follows; in the example of 100
    // entries it is 1 and then 0.
    m[16] = done + n < count ? 1 : 0;
    // The writer gets the index within the whole list, not within this message, so callers need
    // not know about the split.
    for (uint32_t i = 0; i < n; ++i) write(done + i, m + EXTSCAN_IND_PREFIX + i * size);
    done += n;
    to_host(m, length);
  } while (done < count);
}

// Lays out one result entry: timestamp at 0, SSID length at 8, SSID at 9, BSSID at 41, channel at
// 47 and RSSI at 51, 55 bytes in total. The SSID field has a fixed width of 32, and the length
// byte is capped to match it.
void write_result(uint8_t* o, uint64_t ts, const ExtScanSsid& ssid, const uint8_t* bssid, uint32_t channel,
                  int32_t rssi) {
  st64(o, ts);
  o[8] = std::min<uint8_t>(ssid.length, 32);
  std::memcpy(o + 9, ssid.ssid, 32);
  std::memcpy(o + 41, bssid, 6);
  st32(o + 47, channel);
  st32(o + 51, static_cast<uint32_t>(rssi));
}

// --- Requests -------------------------------------------------------------------------
bool refused(ExtScanCtx* c, const void* msg) { return !c || !c->registered || !msg || WLANSRM_ExtScan_IsSAPRunning(); }

// Checks a start request and hands it to the engine. The length test has to come before any field
// beyond the id is read, and WLANSRM_ExtScan_ApplyConfig may run only after the full check because
// it divides by the base period and walks the bucket table unchecked.
void start_req(ExtScanCtx* c, const uint8_t* msg, uint32_t length) {
  const uint32_t id = request_id(msg, length);
  if (refused(c, msg)) {
    ES_LOG(2,
           "ExtScan: Start failed due to invalid input params in WLANSRM_ExtScan_HostExtScanStartReq or SAP running.");
    return respond(EXTSCAN_START_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  if (length != EXTSCAN_START_REQ_LEN) {
    ES_LOG(2, "ExtScan: Start failed due to invalid size of struct in WLANSRM_ExtScan_HostExtScanStartReq %u host length %u",
           EXTSCAN_START_REQ_LEN, length);
    return respond(EXTSCAN_START_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  // Needed before the check, which takes the dwell times from c->params.
  WLANSRM_ExtScan_LoadDefaultParams(c);
  if (WLANSRM_ExtScan_CheckStartReq(msg, length, c->params) != EXTSCAN_STATUS_OK)
    return respond(EXTSCAN_START_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  const uint32_t base = ld32(msg + 13), count = msg[31];
  ES_LOG(3, "ExtScan state %u stopscan %u", c->state, c->restartPending);
  ES_LOG(3,
         "Bucket nums %u basePeriod %u reportthrs %u request %u maxApPerScan %u channelMaxTime %u channelMinTime %u "
         "homeAwayTime %u",
         count, base, ld32(msg + 21), id, ld32(msg + 17), msg[25] | msg[26] << 8, msg[27] | msg[28] << 8,
         msg[29] | msg[30] << 8);
  // Sent once the configuration is applied, so the status can report a failed bucket allocation.
  const uint32_t status = WLANSRM_ExtScan_ApplyConfig(msg) ? EXTSCAN_STATUS_OK : EXTSCAN_STATUS_FAIL;
  respond(EXTSCAN_START_RSP, id, status, "ExtScan Start Response Status %x! ");
}

// Answers from constants alone, so it works whether or not a scan has been started and changes no
// state.
void caps_req(ExtScanCtx* c, const uint8_t* msg, uint32_t length) {
  const uint32_t id = request_id(msg, length);
  if (refused(c, msg)) {
    ES_LOG(2, "Invalid input params in WLANSRM_ExtScan_HostGetCapReq or SAP running");
    return respond(EXTSCAN_GET_CAP_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  if (length != EXTSCAN_SHORT_REQ_LEN) {
    ES_LOG(2, "Invalid size of struct in WLANSRM_ExtScan_HostGetCapReq tHalExtScanGetCapReqMsg %u host length %u",
           EXTSCAN_SHORT_REQ_LEN, length);
    return respond(EXTSCAN_GET_CAP_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  uint8_t* m = new_msg(EXTSCAN_GET_CAP_RSP, EXTSCAN_CAP_RSP_LEN);
  st32(m + 8, id);
  st32(m + 12, EXTSCAN_STATUS_OK);
  // The order of this array is the message layout: eight words from offset 16, the last one at 44.
  const uint32_t caps[8] = {3072,
                            EXTSCAN_MAX_BUCKETS,
                            EXTSCAN_MAX_SCAN_BSS,
                            EXTSCAN_MAX_SAMPLES,
                            70,
                            EXTSCAN_MAX_HOTLIST,
                            EXTSCAN_MAX_SIG_AP,
                            EXTSCAN_STORE_BSS};
  for (uint32_t i = 0; i < 8; ++i) st32(m + 16 + 4 * i, caps[i]);
  ES_LOG(3, "ExtScan Get Cap Response Status %x! ", EXTSCAN_STATUS_OK);
  to_host(m, EXTSCAN_CAP_RSP_LEN);
}

// Stops the engine only for the request id that started it, so a stale stop cannot end a newer
// configuration. The id is not forgotten afterwards, and repeating the same stop succeeds again
// without effect.
void stop_req(ExtScanCtx* c, const uint8_t* msg, uint32_t length) {
  const uint32_t id = request_id(msg, length);
  if (refused(c, msg) || length != EXTSCAN_SHORT_REQ_LEN) {
    ES_LOG(2, "Invalid input params in WLANSRM_ExtScan_ExtScanStopReq or SAP running");
    return respond(EXTSCAN_STOP_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  if (id != c->startRequestId) {
    ES_LOG(2, "Invalid ExtScan stop request id %u start reques id %u", id, c->startRequestId);
    return respond(EXTSCAN_STOP_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  WLANSRM_ExtScan_StopAll(c);
  respond(EXTSCAN_STOP_RSP, id, EXTSCAN_STATUS_OK, "ExtScan Stop Response Status %x! ");
}

// Sends the response first and the stored results after it as separate indications. An engine that
// was never started, or was stopped, gets a failure instead.
void get_scan_req(ExtScanCtx* c, const uint8_t* msg, uint32_t length) {
  const uint32_t id = request_id(msg, length);
  if (refused(c, msg)) {
    ES_LOG(2, "Invalid params in WLANSRM_ExtScan_SendScanRsp2Host or SAP running");
    return respond(EXTSCAN_GET_SCAN_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  if (length != EXTSCAN_GET_SCAN_REQ_LEN) {
    ES_LOG(2, "ExtScan: Get scan failed due to invalid size of struct in tHalExtScanGetScanReqMsg %u host length %u",
           EXTSCAN_GET_SCAN_REQ_LEN, length);
    return respond(EXTSCAN_GET_SCAN_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  // WLANSRM_ExtScan_SendResults puts this id into its indications, so it must be stored before
  // that call.
  c->getRequestId = id;
  if (c->state == EXTSCAN_NOT_STARTED) {
    ES_LOG(2, "ExtScan: Get scan failed due to ext scan not running");
    return respond(EXTSCAN_GET_SCAN_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  ES_LOG(3, "ExtScan: Sending WLAN_HAL_EXT_SCAN_GET_SCAN_RSP");
  respond(EXTSCAN_GET_SCAN_RSP, id, EXTSCAN_STATUS_OK, nullptr);
  WLANSRM_ExtScan_SendResults(c);
  // Emptied only after the results have been copied into messages.
  if (msg[13]) WLANSRM_ExtScan_ClearStore();
  // Has to follow the clearing, which resets this flag too. The host has just read the ring, so a
  // new buffer-full indication is allowed.
  gExtScanStore.bufferFullArmed = 1;
}

// Replaces the hotlist and builds the hash chains that hotlist_pass walks. Both arrays have n
// elements: heads is indexed by hash, aps by position in the request.
void hotlist_set_req(ExtScanCtx* c, const uint8_t* msg, uint32_t length) {
  const uint32_t id = request_id(msg, length);
  if (refused(c, msg)) {
    ES_LOG(2, "Invalid input params in WLANSRM_ExtScan_HostHotlistSetReq or SAP running.");
    return respond(EXTSCAN_HOTLIST_SET_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  if (length != EXTSCAN_HOTLIST_SET_REQ_LEN) {
    ES_LOG(2, "Invalid size of struct in WLANSRM_ExtScan_HostHotlistSetReq tHalHotlistSetReqMsg %u host length %u",
           EXTSCAN_HOTLIST_SET_REQ_LEN, length);
    return respond(EXTSCAN_HOTLIST_SET_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  const uint32_t n = ld32(msg + 13);
  // The AP count is the hash's divisor and the size of the list.
  if (n == 0 || n > EXTSCAN_MAX_HOTLIST) {
    ES_LOG(2, "Hotlist Set Req: invalid AP count %u", n);
    return respond(EXTSCAN_HOTLIST_SET_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  // The old list goes before the new one is allocated, so after a failed allocation no hotlist is
  // active rather than the previous one.
  if (c->hotlist.set) WLANSRM_ExtScan_FreeHotlist(c);
  auto* heads = static_cast<uint16_t*>(WLANSCAN_Alloc(n * sizeof(uint16_t)));
  auto* aps = static_cast<ExtScanHotlistAp*>(WLANSCAN_Alloc(n * sizeof(ExtScanHotlistAp)));
  if (!heads || !aps) {
    WLANSCAN_Free(heads);
    WLANSCAN_Free(aps);
    ES_LOG(1, "Failed to allocate pHotlistBssList");
    return respond(EXTSCAN_HOTLIST_SET_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  ExtScanHotlist& h = c->hotlist;
  h.heads = heads;
  h.aps = aps;
  h.requestId = id;
  h.apCount = n;
  std::fill(heads, heads + n, EXTSCAN_NO_HEAD);
  for (uint32_t i = 0; i < n; ++i) {
    // The entry layout is shared with the significant change request: BSSID at 0, two signal
    // limits at 6 and 10, channel at 14. The hotlist uses only the second limit, as its threshold.
    const uint8_t* e = msg + 17 + i * EXTSCAN_AP_ENTRY_LEN;
    ExtScanHotlistAp& ap = aps[i];
    ap = ExtScanHotlistAp{};
    std::memcpy(ap.bssid, e, 6);
    ap.rssiThreshold = static_cast<int32_t>(ld32(e + 10));
    ap.channel = ld32(e + 14);
    // The divisor must equal the apCount that hotlist_pass uses, or lookups would search the wrong
    // chain.
    const uint32_t k = WLANSRM_ExtScan_Hash(ap.bssid, n);
    // Puts the entry at the front of its chain. With n = 4, addresses summing to 19 and 23 both
    // hash to 3, so entry 1 becomes the head and links to entry 0. Of two entries with the same
    // BSSID, the later one is therefore found first.
    ap.next = heads[k];
    heads[k] = static_cast<uint16_t>(i);
    ES_LOG(3, "ExtScan: hotlist bssid indx %u %02x%02x%02x%02x%02x%02xchannel %u", i, e[0], e[1], e[2], e[3], e[4],
           e[5], ap.channel);
  }
  h.set = 1;
  respond(EXTSCAN_HOTLIST_SET_RSP, id, EXTSCAN_STATUS_OK, nullptr);
}

void hotlist_reset_req(ExtScanCtx* c, const uint8_t* msg, uint32_t length) {
  const uint32_t id = request_id(msg, length);
  if (refused(c, msg) || length != EXTSCAN_RESET_REQ_LEN) {
    ES_LOG(2, "Invalid input params in WLANSRM_ExtScan_HostHotlistResetReq or SAP running.");
    return respond(EXTSCAN_HOTLIST_RESET_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  // The id must be the one that set the list, so a late reset cannot remove a newer hotlist.
  if (id != c->hotlist.requestId) {
    ES_LOG(2, "Invalid Hotlist reset request id %u set request id %u", id, c->hotlist.requestId);
    return respond(EXTSCAN_HOTLIST_RESET_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  WLANSRM_ExtScan_FreeHotlist(c);
  respond(EXTSCAN_HOTLIST_RESET_RSP, id, EXTSCAN_STATUS_OK, nullptr);
}

// Replaces the set of watched access points and their limits. Its checks establish what sig_pass
// and WLANSRM_ExtScan_SendSigRssiInd rely on: a sample size from 1 up to the ring size, and no
// more access points than the pending array holds.
void sig_set_req(ExtScanCtx* c, const uint8_t* msg, uint32_t length) {
  const uint32_t id = request_id(msg, length);
  if (refused(c, msg)) {
    ES_LOG(2, "Invalid input params in WLANSRM_ExtScan_HostSigRssiSetReq or SAP running.");
    return respond(EXTSCAN_SIG_RSSI_SET_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  if (length != EXTSCAN_SIG_RSSI_SET_REQ_LEN) {
    ES_LOG(2, "Invalid size of struct in WLANSRM_ExtScan_HostSigRssiSetReq tHalSigRssiSetReqMsg %u host length %u",
           EXTSCAN_SIG_RSSI_SET_REQ_LEN, length);
    return respond(EXTSCAN_SIG_RSSI_SET_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  const uint32_t samples = ld32(msg + 13), lost = ld32(msg + 17), minBreaching = ld32(msg + 21), n = ld32(msg + 25);
  ES_LOG(3, "numAp %u lostApSampleSize %u minBreaching %u rssiSampleSize %u", n, lost, minBreaching, samples);
  // The sample size divides the average and indexes the eight-sample ring.
  if (samples == 0 || samples > EXTSCAN_MAX_SAMPLES || n > EXTSCAN_MAX_SIG_AP) {
    ES_LOG(2, "Sig Rssi Set Req: invalid sample size %u or AP count %u", samples, n);
    return respond(EXTSCAN_SIG_RSSI_SET_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  // As with the hotlist, the old watch is released first, so a failed allocation leaves nothing
  // being watched.
  if (c->sig.set) WLANSRM_ExtScan_FreeSigWatch(c);
  ExtScanSigAp* aps = nullptr;
  // A request with no access points is accepted and leaves aps null, which makes sig_pass return
  // at once.
  if (n) {
    aps = static_cast<ExtScanSigAp*>(WLANSCAN_Alloc(n * sizeof(ExtScanSigAp)));
    if (!aps) {
      ES_LOG(1, "Failed to allocate pSigRssiBssList");
      return respond(EXTSCAN_SIG_RSSI_SET_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
    }
  }
  ExtScanSigWatch& w = c->sig;
  w.aps = aps;
  w.requestId = id;
  w.rssiSampleSize = static_cast<uint8_t>(samples);
  w.lostSampleSize = lost;
  w.minBreaching = minBreaching;
  w.apCount = n;
  w.breachCount = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = msg + 29 + i * EXTSCAN_AP_ENTRY_LEN;
    ExtScanSigAp& ap = aps[i];
    // Starts from a blank entry, so samples and lost counts from an earlier watch do not carry
    // over.
    ap = ExtScanSigAp{};
    std::memcpy(ap.bssid, e, 6);
    // The limits are signed values sent as 32-bit words: -80 arrives as 0xFFFFFFB0 and the cast
    // restores it.
    ap.low = static_cast<int32_t>(ld32(e + 6));
    ap.high = static_cast<int32_t>(ld32(e + 10));
    ap.channel = ld32(e + 14);
  }
  w.set = 1;
  respond(EXTSCAN_SIG_RSSI_SET_RSP, id, EXTSCAN_STATUS_OK, nullptr);
}

void sig_reset_req(ExtScanCtx* c, const uint8_t* msg, uint32_t length) {
  const uint32_t id = request_id(msg, length);
  if (refused(c, msg)) {
    ES_LOG(2, "Invalid input params in WLANSRM_ExtScan_HostSigRssiResetReq or SAP running.");
    return respond(EXTSCAN_SIG_RSSI_RESET_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  if (length != EXTSCAN_RESET_REQ_LEN) {
    ES_LOG(2, "Invalid size of struct in WLANSRM_ExtScan_HostSigRssiResetReq tHalSigRssiResetReqMsg %u host length %u",
           EXTSCAN_RESET_REQ_LEN, length);
    return respond(EXTSCAN_SIG_RSSI_RESET_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  // Guards the watch against a reset meant for an earlier one, since each set request stores its
  // own id.
  if (id != c->sig.requestId) {
    ES_LOG(2, "Invalid Sig Rssi Reset request id %u set request id %u", id, c->sig.requestId);
    return respond(EXTSCAN_SIG_RSSI_RESET_RSP, id, EXTSCAN_STATUS_FAIL, nullptr);
  }
  WLANSRM_ExtScan_FreeSigWatch(c);
  respond(EXTSCAN_SIG_RSSI_RESET_RSP, id, EXTSCAN_STATUS_OK, nullptr);
}

// The verdict: 0 lets a valid request go on to the HAL.
uint32_t spoofed_req(ExtScanCtx* c, const uint8_t* msg, uint32_t length) {
  if (!c || !msg || length != EXTSCAN_MAC_SPOOFED_REQ_LEN) {
    ES_LOG(2, "MacSpoofedScan Req: invalid size of struct %u host length %u", EXTSCAN_MAC_SPOOFED_REQ_LEN, length);
    return SRM_MSG_HANDLED;
  }
  const uint8_t* p = msg + 8;
  // An all-zero prefix is the request to turn randomisation off, and StartScan tests the stored
  // bytes in the same way.
  if (!(p[0] | p[1] | p[2])) {
    ES_LOG(3, "Disable Rand Mac Addr OUI 0 %02x, 1 %02x 2 %02x ", p[0], p[1], p[2]);
    std::memset(c->spoofPrefix, 0, 3);
  } else if (std::memcmp(c->spoofPrefix, p, 3) != 0) {
    ES_LOG(3, "Change Mac Addr OUI 0 %02x, 1 %02x 2 %02x ", p[0], p[1], p[2]);
    std::memcpy(c->spoofPrefix, p, 3);
  }
  return SRM_MSG_FORWARD;
}
}  // namespace

// Validates a start request without changing the engine, so a refused request leaves the current
// buckets running. The exact length is tested first; together with the bucket limit it keeps the
// table reads below inside the message.
uint32_t WLANSRM_ExtScan_CheckStartReq(const uint8_t* msg, uint32_t length, const ScanRequestParams& p) {
  if (!msg || length != EXTSCAN_START_REQ_LEN) return EXTSCAN_STATUS_FAIL;
  const uint32_t base = ld32(msg + 13), count = msg[31];
  // A base period of 0 would divide by zero and more buckets than the table holds
  // would read past the request.
  if (base == 0 || count > EXTSCAN_MAX_BUCKETS) {
    ES_LOG(2, "ExtScan: Start failed: base period %u bucket count %u", base, count);
    return EXTSCAN_STATUS_FAIL;
  }
  uint32_t total = 0;
  for (uint32_t b = 0; b < count; ++b) {
    const uint8_t* e = msg + 32 + b * EXTSCAN_BUCKET_ENTRY_LEN;
    // Capped as in WLANSRM_ExtScan_ApplyConfig, so a larger number in the request is shortened
    // rather than refused.
    const uint32_t n = std::min<uint32_t>(e[10], EXTSCAN_MAX_BUCKET_CHANNELS);
    // Byte 8 of a channel entry selects the passive dwell time. Three active and two passive
    // channels need 3 * 40 + 2 * 110 = 340, so a base period of 340 passes and 339 does not. A
    // channel listed in two buckets counts twice here.
    for (uint32_t i = 0; i < n; ++i) total += e[11 + i * 9 + 8] ? p.max_passive_dwell : p.max_active_dwell;
  }
  if (base < total) {
    ES_LOG(2, "ExtScan: Start failed as Base period %u is less than total scan time %u", base, total);
    return EXTSCAN_STATUS_FAIL;
  }
  for (uint32_t b = 0; b < count; ++b) {
    const uint32_t period = ld32(msg + 32 + b * EXTSCAN_BUCKET_ENTRY_LEN + 5);
    // Period 0 is allowed and means the bucket has no schedule of its own. Any other period is at
    // least one base period, which guarantees a multiplier of 1 or more.
    if (period != 0 && period < base) {
      ES_LOG(2, "ExtScan: Start failed as Bucker period is less than base period %u.", base);
      return EXTSCAN_STATUS_FAIL;
    }
  }
  return EXTSCAN_STATUS_OK;
}

// Extracts the SSID from a beacon or probe response body and rejects frames that belong to another
// channel. The caller may use *ssid only after a true result, since it is already filled in when
// the channel comparison fails.
bool WLANSRM_ExtScan_ParseBeacon(const uint8_t* body, uint32_t len, uint32_t channel, ExtScanSsid* ssid) {
  // Twelve bytes of fixed fields (timestamp, interval, capabilities) and the two-byte header of
  // the first element must be present before they are read.
  if (len < 14) return false;
  const uint8_t* ie = body + 12;
  const uint32_t ieLen = len - 12;
  // The SSID element, id 0, must come first and fit both its 32-byte limit and the body. A length
  // of 4 with only 5 element bytes left fails, as 2 + 4 > 5.
  if (ie[0] != 0 || ie[1] > 32 || 2u + ie[1] > ieLen) {
    ES_LOG(2, "ExtScan: SSID length %d corrupted\n", ie[1]);
    return false;
  }
  *ssid = ExtScanSsid{};
  ssid->length = ie[1];
  std::memcpy(ssid->ssid, ie + 2, ie[1]);
  // Channels below 15 are in the 2.4 GHz band, where neighbouring channels overlap and a frame can
  // be heard away from the channel it was sent on.
  if (channel < 15) {
    // The DS parameter set follows the supported rates and an optional
    // frequency-hopping set.
    uint32_t at = 2u + ie[1];
    // Both bounds are tested in this order so that the length byte is read only if it lies inside
    // the body. With a 4-byte SSID and 8 rates, the position goes from 6 to 16, where the channel
    // element is then examined.
    for (uint32_t k = 0; k < 3 && at + 2 <= ieLen && at + 2 + ie[at + 1] <= ieLen; ++k) {
      const uint8_t id = ie[at];
      if (id == 3 && ie[at + 1] >= 1) {
        // The transmitter's stated channel disagrees with the receiver's, so recording the frame
        // would file the access point under the wrong channel.
        if (ie[at + 2] != channel) {
          ES_LOG(2, "Dropping frame ds ch %u and rxbd ch %u differ", ie[at + 2], channel);
          return false;
        }
        break;
      }
      // An unexpected element ends the search and the frame is accepted without the comparison, as
      // it is when the elements run out.
      if (id != 1 && id != 2) break;
      at += 2u + ie[at + 1];
    }
  }
  return true;
}

// Routes host messages to their handlers. Requests handled here are marked for freeing even when
// they were refused, because the refusal has already been answered; unknown types are forwarded
// with freeMsg untouched.
uint32_t WLANSRM_ExtScan_ClientMsgHandler(void* userData, uint32_t, uint32_t msgType, void* msgIn, uint32_t length,
                                          uint8_t* freeMsg) {
  auto* c = static_cast<ExtScanCtx*>(userData);
  const auto* msg = static_cast<const uint8_t*>(msgIn);
  switch (msgType) {
    case EXTSCAN_START_REQ: ES_LOG(3, "ExtScan Started"); start_req(c, msg, length); break;
    case EXTSCAN_GET_CAP_REQ: ES_LOG(3, "ExtScan Caps"); caps_req(c, msg, length); break;
    case EXTSCAN_STOP_REQ: ES_LOG(3, "ExtScan Stopped"); stop_req(c, msg, length); break;
    case EXTSCAN_GET_SCAN_REQ: ES_LOG(3, "ExtScan Get scan Result"); get_scan_req(c, msg, length); break;
    case EXTSCAN_HOTLIST_SET_REQ: ES_LOG(3, "Hotlist Set Req"); hotlist_set_req(c, msg, length); break;
    case EXTSCAN_HOTLIST_RESET_REQ: ES_LOG(3, "Hotlist Reset Req"); hotlist_reset_req(c, msg, length); break;
    case EXTSCAN_SIG_RSSI_SET_REQ: ES_LOG(3, "Sig Rssi Set Req"); sig_set_req(c, msg, length); break;
    case EXTSCAN_SIG_RSSI_RESET_REQ: ES_LOG(3, "Sig Rssi Reset Req"); sig_reset_req(c, msg, length); break;
    case EXTSCAN_MAC_SPOOFED_SCAN_REQ: {
      ES_LOG(3, "MacSpoofedScan Req");
      const uint32_t v = spoofed_req(c, msg, length);
      // A valid spoofing request goes on to the HAL, which still needs the message, so it is
      // marked for freeing only when it stops here.
      if (v == SRM_MSG_HANDLED) *freeMsg = 1;
      return v;
    }
    default: return SRM_MSG_FORWARD;
  }
  *freeMsg = 1;
  return SRM_MSG_HANDLED;
}

// --- Indications --------------------------------------------------------------------------
void WLANSRM_ExtScan_SendProgressInd(ExtScanCtx* c, uint32_t event) {
  uint8_t* m = new_msg(EXTSCAN_PROGRESS_IND, 20);
  st32(m + 8, c->startRequestId);
  st32(m + 16, event);
  to_host(m, 20);
}

void WLANSRM_ExtScan_SendResultAvailableInd(ExtScanCtx* c) {
  uint8_t* m = new_msg(EXTSCAN_RESULT_AVAILABLE_IND, 16);
  st32(m + 8, c->startRequestId);
  // The number of records held, which stops growing at the ring size, not the number written since
  // the last report.
  st32(m + 12, gExtScanStore.fill);
  to_host(m, 16);
}

void WLANSRM_ExtScan_SendHotlistInd(ExtScanCtx* c, const uint16_t* scanIdx, uint32_t count) {
  send_list(EXTSCAN_HOTLIST_MATCH_IND, c->hotlist.requestId, count, EXTSCAN_RESULT_ENTRY_LEN,
            [&](uint32_t i, uint8_t* o) {
              // scanIdx holds positions in the current scan table, so this must run before the
              // cycle's table is cleared.
              const ExtScanScanEntry& e = gExtScanScanTable.entries[scanIdx[i]];
              write_result(o, e.timestamp, e.ssid, e.bssid, e.channel, e.rssi);
            });
}

// Reports every access point with a pending change and then resets it for the next one. The
// entries are chosen first, so that send_list knows the count, and their state is reset only after
// the messages have been built from it.
void WLANSRM_ExtScan_SendSigRssiInd(ExtScanCtx* c) {
  ExtScanSigWatch& w = c->sig;
  uint16_t pending[EXTSCAN_MAX_SIG_AP];
  uint32_t n = 0;
  for (uint32_t i = 0; i < w.apCount; ++i) {
    ExtScanSigAp& ap = w.aps[i];
    if (!ap.reportPending) continue;
    if (ap.currentState == EXTSCAN_SIG_LOST) {
      // A lost access point is reported with no samples, and once it is heard again it needs a
      // full set of new samples before an average is formed.
      std::memset(ap.samples, 0, sizeof(ap.samples));
      ap.sampleCount = ap.sampleWrite = 0;
    }
    pending[n++] = static_cast<uint16_t>(i);
  }
  send_list(EXTSCAN_SIG_RSSI_RESULT_IND, w.requestId, n, EXTSCAN_CHANGE_ENTRY_LEN, [&](uint32_t i, uint8_t* o) {
    const ExtScanSigAp& ap = w.aps[pending[i]];
    std::memcpy(o, ap.bssid, 6);
    st32(o + 6, ap.channel);
    o[10] = ap.sampleCount;
    // Oldest first: the ring's oldest sample sits at the write index once it is full.
    const uint32_t first = ap.sampleCount < EXTSCAN_MAX_SAMPLES ? 0 : ap.sampleWrite;
    for (uint32_t k = 0; k < ap.sampleCount; ++k)
      st32(o + 11 + 4 * k, static_cast<uint32_t>(ap.samples[(first + k) % EXTSCAN_MAX_SAMPLES]));
  });
  for (uint32_t i = 0; i < n; ++i) {
    ExtScanSigAp& ap = w.aps[pending[i]];
    // Saved before currentState is reset below. sig_enter compares against it, so a repeat of the
    // state just reported is not indicated again.
    ap.reportedState = ap.currentState;
    ap.reportPending = 0;
    ap.lostCount = 0;
    ap.currentState = EXTSCAN_SIG_NONE;
  }
}

// Sends the stored records oldest first, joining each record's reading and time with the SSID,
// BSSID and channel kept once per access point. It leaves the store as it was; clearing is up to
// the caller.
void WLANSRM_ExtScan_SendResults(ExtScanCtx* c) {
  const ExtScanResultStore& s = gExtScanStore;
  if (c->state == EXTSCAN_SCANNING || s.fill == 0)
    ES_LOG(3, "ExtScan: Do not send Result indicationwhen scanning/no scan results %u", s.fill);
  // Until the ring has filled up, the oldest record is in slot 0; afterwards it is the one the
  // next write would replace.
  const uint32_t first = s.fill < EXTSCAN_RING ? 0 : s.writePos;
  send_list(EXTSCAN_RESULT_IND, c->getRequestId, s.fill, EXTSCAN_RESULT_ENTRY_LEN, [&](uint32_t i, uint8_t* o) {
    const ExtScanRssiRecord& r = s.ring[(first + i) % EXTSCAN_RING];
    // Keeps the lookup inside the array whatever index the record holds.
    const ExtScanStoreBss& b = s.bss[r.bssIndex < EXTSCAN_STORE_BSS ? r.bssIndex : 0];
    write_result(o, r.timestamp, b.ssid, b.bssid, b.channel, r.rssi);
  });
}

// --- Frames and scan events -----------------------------------------------------------------
uint32_t WLANSRM_ExtScan_FrameHandler(RxMgmtRouter*, RxMgmtFrameInfo* f, void* arg) {
  static const char* const fn = "WLANSRM_ExtScan_FrameHandler";
  auto* c = static_cast<ExtScanCtx*>(arg);
  if (!c || !c->registered || !f) return 0;
  // A frame that is not in a flat buffer is reached through its descriptor index, so the index
  // range and the resulting address are checked before the frame is taken.
  if (!f->InFlatBuffer) {
    if (f->uTopBDIndex >= kMaxBdIndex) {
      ES_LOG(2, "%s: Error! BDIndex is incorrect TopBD=%08X", fn, f->uTopBDIndex);
      return 0;
    }
    if (!Common_BdIdxToAddr(f->uTopBDIndex)) {
      ES_LOG(2, "%s: Error! Failed to Get BD Address TopBD=%08X", fn, f->uTopBDIndex);
      return 0;
    }
  }
  // The mask names management subtypes 8, beacon, and 5, probe response, the same two kinds
  // registered in WLANSRM_ExtScan_Init. Both begin with the same fixed fields, so one parser
  // serves them.
  if (!WlanFrameProc_TakeFlatMgmt(f, 1u << 8 | 1u << 5, fn)) return 0;
  // The body in byte order; static, as the workloop's stack is small.
  static uint8_t body[RXMGMT_FLAT_BUF_LEN];
  // The length is limited again to the buffer size, so the parser stays inside body whatever the
  // copy returns.
  const uint32_t len = std::min<uint32_t>(WlanFrameProc_CopyBody(f, body, sizeof(body)), sizeof(body));
  const uint32_t channel = WlanFrameProc_RxBdChannel(f);
  ExtScanSsid ssid;
  if (!WLANSRM_ExtScan_ParseBeacon(body, len, channel, &ssid)) return 0;
  if (channel == 0 || rfGetFreqByChannelNumber(channel) == 0) {
    ES_LOG(2, "%s: Incorrect channel dropping frame!!", fn);
    return 0;
  }
  // 19.2 ticks make a microsecond, which is 96 / 5, so 19200 ticks give 1000. Multiplying first
  // keeps the fraction from being lost early.
  const uint64_t us = halSysTimerGetTicks() * 5 / 96;  // 19.2 MHz ticks
  if (!WLANSRM_ExtScan_AddScanBss(f->SA, ssid, channel, WlanFrameProc_RxBdRssi(f), us))
    ES_LOG(2, "%s: Dropping frame!!", fn);
  return 0;
}

// Follows the scan module's events for the current scan and passes its end to
// WLANSRM_ExtScan_Complete. Failed starts and dequeued scans take the aborted path, because no
// completion is expected for them.
void WLANSRM_ExtScan_EventHandler(tHalMacContext*, const ScanEventRecord* e, void* arg) {
  auto* c = static_cast<ExtScanCtx*>(arg);
  if (!c || !e) return;
  ES_LOG(3, "ExtScan:scanid=%d,evnt=0x%x,rsn=0x%x,ch=%d", e->scan_id & 0xffff, e->event, e->reason, e->channel);
  // An event from an earlier scan must be dropped before the timer is stopped, or it would end the
  // wait for the current scan's answer. Only the low 16 bits of the event's id are compared.
  if ((e->scan_id & 0xffff) != c->scanId) {
    ES_LOG(3, "ExtScan:scanid(%d)!=evnt scanid(%d)", c->scanId, e->scan_id & 0xffff);
    return;
  }
  // Any event of the current scan proves that the scan module responds, so even a start notice
  // ends the wait. It has to precede the switch, as completing a scan may start another one and
  // arm the timer again.
  palTimerStop(c->rspTimer);
  switch (e->event) {
    case WMI_SCAN_EVENT_STARTED:
    case WMI_SCAN_EVENT_RESTARTED:
    case WMI_SCAN_EVENT_PREEMPTED:
    case WMI_SCAN_EVENT_BSS_CHANNEL: break;
    case WMI_SCAN_EVENT_DEQUEUED:
    case WMI_SCAN_EVENT_START_FAILED: WLANSRM_ExtScan_Complete(c, e->reason, true); break;
    case WMI_SCAN_EVENT_COMPLETED: WLANSRM_ExtScan_Complete(c, e->reason, false); break;
    default: ES_LOG(4, "%s: Ignore scan event=%d", "WLANSRM_ExtScan_EventHandler", e->event); break;
  }
}
