// The WMI scan front (see wlan_scan_wmi.h). Every count the host writes is checked
// against what its array holds before anything is copied.
#include "wlan_scan_wmi.h"

#include <cstring>

#include "hal_context.h"
#include "hal_msg.h"
#include "phy_tx_power.h"
#include "rf_channel.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_scan.h"
#include "wlan_srm_router.h"
#include "wlan_txpwr_mgr.h"
#include "wmi_tlv.h"
#include "wmi_vdev.h"

namespace {
constexpr char kLogSource[] = "wlan_scan_wmi";
#define FRONT_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)
constexpr uint32_t kErr = 2;
constexpr uint32_t kInfo = 3;
constexpr uint32_t kTrace = 4;
constexpr const char* kStopped = "%s: firmware has stopped (WLANSCAN_GetScanHandle(pMac)==NULL). Ignored.";

// Goes through memcpy, so the address needs no 4-byte alignment; the bytes are taken in the
// processor's own order.
uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// The fixed part is the first TLV and starts with its TLV header, so the command's own fields
// begin at offset 4. Null TLVs or a null first pointer both give null, on which the handlers
// return without acting.
const uint8_t* fixed(const WmiTlvParamInfo* tlvs) { return tlvs ? static_cast<const uint8_t*>(tlvs[0].tlv_ptr) : nullptr; }
// Keeps the low 16 bits and does not saturate: 65537 becomes 1.
uint16_t u16_of(uint32_t v) { return static_cast<uint16_t>(v & 0xffff); }

// The start command's arrays, in TLV order.
enum { kChanTlv = 1, kSsidTlv = 2, kBssidTlv = 3, kIeTlv = 4 };

// Fills `p` from the start command; false when a list is refused.
bool parse_start(const WmiTlvParamInfo* tlvs, const uint8_t* f, ScanRequestParams* p) {
  // The caller passes a zeroed request, so a list whose count is zero simply stays empty. Lists
  // are filled one after another, which means a refusal can leave earlier lists already copied;
  // after false the request must not be started.
  static const char* const fn = "WLANWMI_ScanStart";
  const uint32_t num_chan = ld32(f + 68), num_bssid = ld32(f + 72), num_ssids = ld32(f + 76), ie_len = ld32(f + 80);
  if (num_chan != 0) {
    FRONT_LOG(kTrace, "%s: Copying channel list num_chan=%d", fn, num_chan);
    // Two separate limits apply to each list: what the request can hold, here, and what the host's
    // array really holds, below. Exceeding either refuses the whole command rather than shortening
    // the list.
    if (num_chan > SCAN_MAX_CHANNELS) {
      FRONT_LOG(kErr, "%s: too many channels %d/%d", fn, num_chan, SCAN_MAX_CHANNELS);
      return false;
    }
    if (tlvs[kChanTlv].tlv_ptr == nullptr || num_chan > tlvs[kChanTlv].num_elements) {
      FRONT_LOG(kErr, "%s: channel list holds %d of %d", fn, tlvs[kChanTlv].num_elements, num_chan);
      return false;
    }
    const auto* c = static_cast<const uint8_t*>(tlvs[kChanTlv].tlv_ptr);
    for (uint32_t i = 0; i < num_chan; ++i) {
      p->chan_list[i] = ld32(c + 4 * i);
      FRONT_LOG(kTrace, "channel[%d]=%d", i, p->chan_list[i]);
    }
    p->num_chan = static_cast<uint16_t>(num_chan);
  }
  if (num_ssids != 0) {
    FRONT_LOG(kTrace, "%s: Copying SSID list num_ssids=%d", fn, num_ssids);
    if (num_ssids > SCAN_MAX_SSIDS) {
      FRONT_LOG(kErr, "%s: too many ssids %d/%d", fn, num_ssids, SCAN_MAX_SSIDS);
      return false;
    }
    if (tlvs[kSsidTlv].tlv_ptr == nullptr || num_ssids > tlvs[kSsidTlv].num_elements) {
      FRONT_LOG(kErr, "%s: SSID list holds %d of %d", fn, tlvs[kSsidTlv].num_elements, num_ssids);
      return false;
    }
    const auto* s = static_cast<const uint8_t*>(tlvs[kSsidTlv].tlv_ptr);
    for (uint32_t i = 0; i < num_ssids; ++i) {
      // A record is a 4-byte length followed by 32 bytes of SSID, 36 in all, so record 2 starts at
      // byte 72.
      const uint8_t* r = s + WMI_SCAN_SSID_RECORD_LEN * i;
      const uint32_t len = ld32(r);
      // The length is the host's word. Above 32 the copy would run past this record's SSID bytes;
      // 0 is accepted and gives an entry with no name bytes.
      if (len > 32) {
        FRONT_LOG(kErr, "%s: ssid[%d] len=%d above 32", fn, i, len);
        return false;
      }
      p->ssid_list[i].length = static_cast<uint8_t>(len);
      std::memcpy(p->ssid_list[i].ssid, r + 4, len);
      FRONT_LOG(kTrace, "ssid[%d] len=%d", i, len);
    }
    p->num_ssids = static_cast<uint8_t>(num_ssids);
  }
  if (num_bssid != 0) {
    FRONT_LOG(kTrace, "%s: Copying BSSID list num_bssid=%d", fn, num_bssid);
    if (num_bssid > SCAN_MAX_BSSIDS) {
      FRONT_LOG(kErr, "%s: too many bssids %d/%d", fn, num_bssid, SCAN_MAX_BSSIDS);
      return false;
    }
    if (tlvs[kBssidTlv].tlv_ptr == nullptr || num_bssid > tlvs[kBssidTlv].num_elements) {
      FRONT_LOG(kErr, "%s: BSSID list holds %d of %d", fn, tlvs[kBssidTlv].num_elements, num_bssid);
      return false;
    }
    const auto* b = static_cast<const uint8_t*>(tlvs[kBssidTlv].tlv_ptr);
    for (uint32_t i = 0; i < num_bssid; ++i) {
      // Records are 8 bytes apart but only the first 6 are the address, so record 3 starts at byte
      // 24 and its last two bytes are not read.
      const uint8_t* m = b + WMI_SCAN_BSSID_RECORD_LEN * i;
      std::memcpy(p->bssid_list[i], m, 6);
      FRONT_LOG(kTrace, "bssid[%d]=%02X:%02X:%02X:%02X:%02X:%02X", i, m[0], m[1], m[2], m[3], m[4], m[5]);
    }
    p->num_bssid = static_cast<uint8_t>(num_bssid);
  }
  if (ie_len != 0) {
    // The IEs the host claims are bounded by the bytes its array holds.
    const uint32_t held = tlvs[kIeTlv].tlv_ptr ? tlvs[kIeTlv].num_elements : 0;
    // Unlike the lists above, too long a claim is cut, not refused: 200 bytes claimed with 120
    // held gives 120, and a missing array gives 0.
    const uint32_t len = ie_len < held ? ie_len : held;
    FRONT_LOG(kTrace, "%s: parsing WMI_IE_TAG ie_len=%d ie_data=%p", fn, len, tlvs[kIeTlv].tlv_ptr);
    // The field is 16 bits wide, so the length is capped; a bare cast would turn 70000 into 4464
    // instead of 65535.
    p->ie_len = static_cast<uint16_t>(len > 0xffff ? 0xffff : len);
    // This points into the command's own buffer and nothing is copied here, so the pointer is good
    // only as long as that buffer is.
    p->ie_data = len ? static_cast<const uint8_t*>(tlvs[kIeTlv].tlv_ptr) : nullptr;
  }
  return true;
}

// The verdict for the router travels in the frame's result field; the return value is 0 for each
// frame.
uint32_t host_frame(RxMgmtRouter*, RxMgmtFrameInfo* frame, void*) {
  frame->result = RXMGMT_FORWARD;
  return 0;
}
}  // namespace

// --- Commands -----------------------------------------------------------------------------
uint32_t WLANWMI_ScanCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t, uint8_t*) {
  // The handle is looked up anew for each command, and null is the one case that returns 1. The
  // command functions below return nothing or have their status dropped, so 0 means dispatched,
  // not carried out.
  ScanModule* scan = WLANSCAN_GetScanHandle(pMac);
  if (scan == nullptr) {
    FRONT_LOG(kErr, kStopped, "WLANWMI_ScanCommandHandler");
    return 1;
  }
  switch (id) {
    case 0x3001: WLANWMI_ScanStart(scan, tlvs); break;
    case 0x3002: WLANWMI_ScanStop(scan, tlvs); break;
    case 0x3003:
      // The order matters: the 11d update looks each channel up in the scan module's list, so the
      // new list must be stored first, and the transmit power update runs once the 11d list has
      // been rewritten.
      WLANWMI_ScanSetChanList(scan, tlvs);
      WLANWMI_ScanUpdate11dChanListPower(pMac);
      wlanTxPwrMgr_UpdateTxPwrOnRegDomainChange(pMac);
      break;
    case 0x3004: WLANWMI_ScanSetPriorityTable(scan, tlvs); break;
    case 0x3005: WLANWMI_ScanUpdateRequest(scan, tlvs); break;
    default: break;  // the echo: nothing to do
  }
  return 0;
}

// Builds a request on the stack from the fixed part, the vdev's own settings and the lists, then
// starts it for the host requestor. A bad list or a vdev without a self station is answered with a
// start-failed event; a missing fixed part is dropped silently, since there are no IDs to answer
// with.
void WLANWMI_ScanStart(ScanModule* scan, const WmiTlvParamInfo* tlvs) {
  static const char* const fn = "WLANWMI_ScanStart";
  const uint8_t* f = fixed(tlvs);
  if (f == nullptr) return;
  const uint32_t scan_id = ld32(f + 4), req_id = ld32(f + 8), vdev = ld32(f + 12);
  ScanRequestParams p{};
  p.vdev_id = vdev;
  // Subtype and BSS type are looked up from the vdev number; the command does not carry them.
  p.vdev_subtype = static_cast<uint8_t>(WLANWMI_GetVdevSubtype(vdev));
  p.bss_type = static_cast<uint8_t>(WLANWMI_GetVdevBssType(vdev));
  // The command has one dwell time per scan mode, which serves as both minimum and maximum: 40
  // gives a 40/40 window.
  p.min_active_dwell = p.max_active_dwell = u16_of(ld32(f + 24));
  p.min_passive_dwell = p.max_passive_dwell = u16_of(ld32(f + 28));
  p.min_rest_time = u16_of(ld32(f + 32));
  p.max_rest_time = u16_of(ld32(f + 36));
  p.repeat_probe_time = u16_of(ld32(f + 40));
  p.probe_spacing_time = u16_of(ld32(f + 44));
  p.idle_time = u16_of(ld32(f + 48));
  p.max_scan_time = u16_of(ld32(f + 52));
  p.probe_delay = u16_of(ld32(f + 56));
  p.probe_max_count = 2;
  p.flags = ld32(f + 60);
  p.burst_duration = ld32(f + 64);
  // The result is kept instead of returning at once, so that both kinds of failure reach the
  // single start-failed event below.
  bool ok = parse_start(tlvs, f, &p);
  if (!ok) {
    FRONT_LOG(kErr, "%s: Error parsing WMI_START_SCAN_CMDID", fn);
  } else {
    WLANWMI_GetVdevSelfMac(vdev, p.self_mac);
    // Preset to the invalid index so that a lookup which reports success without giving a station
    // is caught too.
    uint8_t sta = WMI_INVALID_IDX;
    if (WLANWMI_GetVdevSelfStaIdx(vdev, &sta) != 0 || sta == WMI_INVALID_IDX) {
      FRONT_LOG(kErr, "%s: WLANWMI_FindSelfStaIdx_FromVdevID failed", fn);
      ok = false;
    }
    p.self_sta_idx = sta;
  }
  if (!ok) {
    WLANSCAN_SendStartFailedEvent(scan, SCAN_REQUESTOR_WMI_HOST, req_id, scan_id, vdev & 0xff);
    return;
  }
  // This is only a warning. The start goes ahead with the low 24 bits, so 0x12000005 is started as
  // request 5.
  if (req_id >> 24)
    FRONT_LOG(kErr,
              "%s: Error: scan_req_id (=0x%x) from Scan Start Cmd has non-zero top bits (0x%x). Scan ID may be corrupted",
              fn, req_id, req_id & 0xff000000u);
  // The call takes the ID by address, so it gets a local copy holding the host's scan ID; the
  // value left there afterwards is not read.
  uint32_t id = scan_id;
  WLANSCAN_Start(scan, &p, ld32(f + 20), SCAN_REQUESTOR_WMI_HOST, req_id & 0xffffff, static_cast<uint8_t>(ld32(f + 16)),
                 &id);
}

void WLANWMI_ScanStop(ScanModule* scan, const WmiTlvParamInfo* tlvs) {
  const uint8_t* f = fixed(tlvs);
  if (f == nullptr) return;
  // A failed stop is logged and goes no further; no event is sent to the host from here.
  const uint32_t r = WLANSCAN_Stop(scan, SCAN_REQUESTOR_WMI_HOST, ld32(f + 8), ld32(f + 12), ld32(f + 16));
  if (r != 0) FRONT_LOG(kErr, "%s: wlan_scan_cancel failed status=%08X", "WLANWMI_ScanStop", r);
}

// Translates the host's channel records into a compact table of those the RF channel table knows,
// and hands that table to the scan module.
void WLANWMI_ScanSetChanList(ScanModule* scan, const WmiTlvParamInfo* tlvs) {
  static const char* const fn = "WLANWMI_ScanSetChanList";
  const uint8_t* f = fixed(tlvs);
  if (f == nullptr) return;
  ScanChannelInfo table[SCAN_MAX_CHANNELS];
  std::memset(table, 0, sizeof table);
  uint32_t count = ld32(f + 4);
  const auto* recs = static_cast<const uint8_t*>(tlvs[1].tlv_ptr);
  const uint32_t held = recs ? tlvs[1].num_elements : 0;
  // A count above what the array holds is trimmed. With no array it becomes 0, and the scan module
  // is then given an empty list.
  if (count > held) count = held;
  uint32_t valid = 0;
  // The table is guarded by the number of accepted entries, not by the record index, because
  // rejected records take no slot: 10 records with 3 unknown frequencies fill entries 0 to 6.
  for (uint32_t i = 0; i < count && valid < SCAN_MAX_CHANNELS; ++i) {
    const uint8_t* r = recs + WMI_SCAN_CHAN_RECORD_LEN * i;
    // The frequency is the low 16 bits of the record's second word; the upper bits are masked off
    // for the lookup but still copied with the record.
    const uint32_t mhz = ld32(r + 4) & 0xffff;
    const uint32_t idx = rfGetChannelIdx(mhz, 0);
    if (idx >= RF_CHANNEL_ROWS) {
      FRONT_LOG(kErr, "%s: received invalid frequency %d", fn, mhz);
      continue;
    }
    ScanChannelInfo& c = table[valid++];
    std::memcpy(&c, r, WMI_SCAN_CHAN_RECORD_LEN);
    // Set after the raw copy, so the number from the RF table is the one that stays.
    c.channel = rfGetChannelNumber(idx);
  }
  WLANSCAN_SetChanList(scan, table, valid);
}

// Returns a pointer into the HAL's table itself, so writes through it change the regulatory record
// in place.
uint8_t* WLANWMI_Scan11dList(tHalMacContext* pMac) {
  if (pMac == nullptr || pMac->hphy.nvTables[3] == nullptr) return nullptr;
  // An index of 9 or more falls back to record 0, which keeps the address within the first nine
  // records.
  const uint32_t d = pMac->hphy.regDomainIdx < 9 ? pMac->hphy.regDomainIdx : 0;
  return pMac->hphy.nvTables[3] + PHY_REG_DOMAIN_BYTES * d;
}

uint32_t WLANWMI_ScanUpdate11dChanListPower(tHalMacContext* pMac) {
  static const char* const fn = "WLANWMI_ScanUpdate11dChanListPower";
  ScanModule* scan = WLANSCAN_GetScanHandle(pMac);
  if (scan == nullptr) {
    FRONT_LOG(kErr, kStopped, fn);
    return 1;
  }
  uint8_t* list = WLANWMI_Scan11dList(pMac);
  if (list == nullptr) {
    FRONT_LOG(kErr, "%s: Error current regdomain is not set.", fn);
    return 1;
  }
  // Entry i takes bytes 2i (state) and 2i+1 (power), so channel index 5 is at bytes 10 and 11. The
  // index is the RF table's, not the position in the host's list.
  for (uint32_t i = 0; i < WMI_SCAN_11D_ENTRIES; ++i) {
    const ScanChannelInfo* c = WLANSCAN_FindChannel(scan, rfGetChannelFreqByIdx(i));
    if (c == nullptr) {
      // A channel the host did not list gets state 0; its power byte keeps the former value.
      list[2 * i] = 0;
      continue;
    }
    // The power is bits 16 to 23 of the word: 0x00140000 gives 20.
    list[2 * i + 1] = static_cast<uint8_t>(c->reg_info_1 >> 16);
    // State 2 marks a listed channel with flag bit 10 set, state 1 a listed channel without it.
    list[2 * i] = (c->flags & (1u << 10)) ? 2 : 1;
  }
  FRONT_LOG(kTrace, "%s:", fn);
  return 0;
}

void WLANWMI_ScanSetPriorityTable(ScanModule* scan, const WmiTlvParamInfo* tlvs) {
  static const char* const fn = "WLANWMI_ScanSetPriorityTable";
  const uint8_t* f = fixed(tlvs);
  if (f == nullptr) return;
  const uint32_t vdevType = ld32(f + 4);
  // The two numberings differ: vdev types 2 and 3 map to BSS types 3 and 2, and type 1 stays 1.
  // Other types give 0 and are refused.
  const uint32_t bssType = vdevType == 1 ? 1 : vdevType == 2 ? 3 : vdevType == 3 ? 2 : 0;
  if (bssType == 0) {
    FRONT_LOG(kErr, "%s: vdev type %d has no priority table", fn, vdevType);
    return;
  }
  ScanPriorityTable t{};
  // This yields a pointer to the table and its row count; the new priorities are written straight
  // through that pointer.
  if (WLANSCAN_GetSchedPriorityTable(scan, bssType, &t) != 0 || t.table == nullptr) return;
  const auto* prio = static_cast<const uint8_t*>(tlvs[1].tlv_ptr);
  const uint32_t held = prio ? tlvs[1].num_elements : 0;
  // Five priorities for every row of the table, or the command is not used.
  if (held < WMI_SCAN_PRIORITY_COUNT * t.rows) {
    FRONT_LOG(kErr, "%s: %d priorities for %d rows", fn, held, t.rows);
    return;
  }
  // The host's words run row by row, five to a row: row 2, column 3 is word 13, at byte 52. Words
  // beyond the last row are ignored.
  for (uint32_t r = 0; r < t.rows; ++r)
    for (uint32_t k = 0; k < WMI_SCAN_PRIORITY_COUNT; ++k)
      t.table[r][k] = ld32(prio + 4 * (r * WMI_SCAN_PRIORITY_COUNT + k));
}

void WLANWMI_ScanUpdateRequest(ScanModule* scan, const WmiTlvParamInfo* tlvs) {
  const uint8_t* f = fixed(tlvs);
  if (f == nullptr) return;
  const uint32_t sub = ld32(f + 4), id = ld32(f + 8), flags = ld32(f + 12), prio = ld32(f + 16);
  const uint32_t minRest = ld32(f + 20), maxRest = ld32(f + 24);
  // The values are logged as the host sent them, before narrowing: a priority of 0x105 is logged
  // as 261 but passed on as 5.
  FRONT_LOG(kInfo, "%s: sub_req_id=%d, scan_id=%d, flags=0x%x, prio=%d, min_rest=%d, max_rest=%d",
            "WLANWMI_ScanUpdateRequest", sub, id, flags, prio, minRest, maxRest);
  WLANSCAN_UpdateRequest(scan, SCAN_REQUESTOR_WMI_HOST, sub, id, flags, static_cast<uint8_t>(prio), u16_of(minRest),
                         u16_of(maxRest));
}

// --- Events to the host ------------------------------------------------------------------------
uint32_t WLANWMI_ScanSendHostEvent(tHalMacContext* pMac, const ScanEventRecord* event) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, WMI_SCAN_EVENT_MSG_LEN) != 0 || mem == nullptr) {
    FRONT_LOG(kErr, "Memory allocation failed!");
    return 1;
  }
  auto* m = static_cast<uint8_t*>(mem);
  // The message is a 4-byte header followed by the event record, which leaves 28 of the 32 bytes
  // for the record.
  const uint32_t header = WMI_SCAN_EVENT_MSG_HEADER;
  std::memcpy(m, &header, 4);
  std::memcpy(m + 4, event, sizeof(ScanEventRecord));
  // The buffer is freed here only when sending fails; after a successful send this function must
  // not touch it again.
  if (halSendUmacMsg(pMac, m, WMI_SCAN_EVENT_MSG_LEN) != 0) {
    FRONT_LOG(kErr, "Send UMAC msg %s failed", "WMI_SCAN_EVENTID");
    palFreeCommandBuff(m);
    return 1;
  }
  return 0;
}

void WLANWMI_ScanHostEventHandler(tHalMacContext* pMac, const ScanEventRecord* event, void*) {
  static const char* const fn = "WLANWMI_ScanHostEventHandler";
  // Only the low byte is tested: 0x100 is ignored, while 0x101 goes to the host.
  if ((event->event & 0xff) == 0) {
    FRONT_LOG(kTrace, "%s: ignore out-of-range event %08X", fn, event->event);
    return;
  }
  const uint32_t r = WLANWMI_ScanSendHostEvent(pMac, event);
  // There is no retry, so an event that cannot be sent is lost to the host apart from this log
  // line.
  if (r != 0) FRONT_LOG(kErr, "%s: !!error %d sending scan event %d", fn, r, event->event);
}

// --- Start-up and shut-down ----------------------------------------------------------------------
uint32_t WLANWMI_ScanHostInit(tHalMacContext* pMac) {
  static const char* const fn = "WLANWMI_ScanHostInit";
  ScanModule* scan = WLANSCAN_GetScanHandle(pMac);
  if (scan == nullptr) {
    FRONT_LOG(kErr, "%s: firmware has stopped (scanhandle==NULL). Ignored.", fn);
    return 1;
  }
  auto* router = static_cast<RxMgmtRouter*>(WLANSCAN_GetFrmHandle(scan));
  if (router == nullptr) {
    FRONT_LOG(kErr, "%s: firmware has stopped (pRxMgmtRt==NULL). Ignored.", fn);
    return 1;
  }
  WLANRxMgmtFrRt_Register(router, 0xF, 1, WMI_SCAN_ROUTER_BYTE, host_frame, pMac);
  // The scan handle is passed as the handler's argument, which the handler ignores. Shut-down
  // names this registration by the same handler and argument, so change both places together.
  const uint32_t r =
      WLANSCAN_RegisterEventHandler(scan, SCAN_REQUESTOR_WMI_HOST, WLANWMI_ScanHostEventHandler, 0xFF, scan);
  if (r != 0) FRONT_LOG(kErr, "%s: Register WLANSCAN_RegisterEventHandler FAILED, status=%d", fn, r);
  return r;
}

// Undoes both registrations and must run while the scan module still exists, because the router is
// reached through it.
void WLANWMI_ScanHostDeInit(tHalMacContext* pMac) {
  static const char* const fn = "WLANWMI_ScanHostDeInit";
  ScanModule* scan = WLANSCAN_GetScanHandle(pMac);
  if (scan == nullptr) {
    FRONT_LOG(kErr, "%s: firmware has stopped (scanhandle==NULL). Ignored.", fn);
    return;
  }
  auto* router = static_cast<RxMgmtRouter*>(WLANSCAN_GetFrmHandle(scan));
  if (router == nullptr) {
    FRONT_LOG(kErr, "%s: firmware has stopped (pRxMgmtRt==NULL). Ignored.", fn);
    return;
  }
  const uint32_t r = WLANSCAN_UnregisterEventHandler(scan, WLANWMI_ScanHostEventHandler, scan);
  // A failure here is only logged, so the router client is still removed below.
  if (r != 0) FRONT_LOG(kErr, "%s: Register WLANSCAN_UnregisterEventHandler FAILED, status=%d", fn, r);
  WLANRxMgmtFrRt_Unregister(router, WMI_SCAN_ROUTER_BYTE);
}
