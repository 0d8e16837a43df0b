// Host offloads handed to the HAL's power-save side (ARP and NS replies, keep-alive,
// GTK rekey), the OBSS scan of an AP, and statistics: the host's request, the HAL's
// answer as WMI_UPDATE_STATS_EVENTID, and the scheduler's class-B traffic counters.
// Key material (KCK, KEK, replay counter) is copied into requests only, never logged,
// and wiped from every buffer this layer frees.
#include <cstring>

#include "hal_context.h"
#include "hal_msg.h"
#include "hal_stats.h"
#include "hal_table.h"
#include "wmi_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wmi_groups.h"
#include "wmi_msg.h"
#include "wmi_scan_links.h"
#include "wmi_vdev.h"
#include "wmi_vdev_internal.h"

using namespace wmi_groups;
using wmi_vdev_internal::ld32;
using wmi_vdev_internal::mac_from_words;
using wmi_vdev_internal::st32;

namespace {
// Turns host offload, OBSS scan and statistics commands into byte-packed requests for the HAL, and
// packs the GTK status and the statistics into events for the host. The handlers share one
// pattern: find the vdev or station, check its state, fill a zeroed command buffer at fixed
// offsets, then hand it over. Who frees that buffer differs from one request to the next, so each
// call's ownership has to be kept as it stands. GTK requests also carry keys, which are wiped from
// the command on the way out.
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;
constexpr uint32_t kOffloadReqLen = 103;
constexpr uint32_t kNsSlots = 18;
constexpr uint32_t kNsTupleLen = 80, kArpTupleLen = 24;
constexpr uint32_t kKeepAliveReqLen = 28;
constexpr uint32_t kGtkMsg = 303, kGtkMsgLen = 64, kGtkInfoMsg = 304, kGtkInfoMsgLen = 12;
// The limits follow from the request's layout: channels start at 34 and 80 of them end at 114; the
// IE starts at 117 and 450 bytes end at exactly 567. Raising a limit means moving the fields
// behind it.
constexpr uint32_t kObssReqLen = 567, kObssStopLen = 9, kObssMaxChannels = 80, kObssMaxIe = 450;
constexpr uint32_t kClassBMsg = 310, kClassBMsgLen = 832, kClassBRecordLen = 32, kClassBMaxRecords = 40;

// Takes the first 8 bytes, so request bodies start at offset 8. The GTK and class-B messages do
// not use it: they carry their length as 16 bits at offset 2.
void hal_header(uint8_t* m, uint32_t type, uint32_t len) {
  put16(m, type);
  put16(m + 2, 1);
  st32(m + 4, len);
}
bool all_zero(const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}
// The volatile pointer keeps the compiler from dropping writes to memory that is about to be
// freed.
void wipe_and_free(uint8_t* m, uint32_t len) {
  volatile uint8_t* v = m;
  for (uint32_t i = 0; i < len; ++i) v[i] = 0;
  palFreeCommandBuff(m);
}

// A null `f` is logged with id 0 and gives null, so a caller that has tested the result for null
// may also read `f`. `at` is the byte offset of the vdev id, which the statistics command keeps at
// 8 instead of 4.
tWmiVdevEntry* vdev_of(const uint8_t* f, uint32_t at = 4) {
  constexpr const char* kLogSource = "wmi_offload_cmd_handler";
  const uint32_t id = f ? ld32(f + at) : 0;
  tWmiVdevEntry* v = f ? WLANWMI_FindVdev(id) : nullptr;
  if (v == nullptr) WMI_LOG(kErr, "Failed to find VDEV[vdev_id=%d]", id);
  return v;
}

// One host-offload request through the HAL; the request is reused, so it is zeroed after.
bool offload(tHalMacContext* pMac, uint8_t* m) {
  // The same buffer carries the whole series, up to 1 + 18 + 1 + 18 = 38 requests for one command,
  // so it is cleared between requests and stays with the caller.
  WLANWMI_TapHalRequest("halPS_SetHostOffloadInFw", m, kOffloadReqLen);
  const bool ok = halPS_SetHostOffloadInFw(pMac, m, kOffloadReqLen, 0) == 0;
  std::memset(m, 0, kOffloadReqLen);
  return ok;
}

// Replaces the whole offload set: ARP and all NS slots are switched off first, then the host's
// enabled tuples are set, so nothing from an earlier command lingers. The first failure stops the
// series and returns 1; requests already accepted stay in force. The BSS is that of the first
// vdev, as no vdev id is read from the command.
uint32_t arp_ns(tHalMacContext* pMac, WmiTlvParamInfo* tlvs) {
  constexpr const char* kLogSource = "wmi_offload_cmd_handler";
  uint8_t bss = WMI_INVALID_IDX;
  if (WLANWMI_GetFirstVdevBssIdx(&bss) != 0) {
    WMI_LOG(kErr, "Failed to get active bssIdx.");
    return 1;
  }
  uint8_t* m = alloc_zeroed(kOffloadReqLen);
  if (m == nullptr) {
    WMI_LOG(kErr, "Failed to send offload request. unable to alloc memory");
    return 1;
  }
  // Has to run before the other fields of each request are set, because offload() leaves the
  // buffer all zero, header and BSS included.
  auto fill = [&](uint8_t type, uint8_t enable) {
    hal_header(m, 0, kOffloadReqLen);
    m[8] = type;
    m[9] = enable;
    m[98] = bss;
  };
  bool ok = true;
  fill(0, 0);
  ok = offload(pMac, m);
  // Slots are switched off by number, whether or not they were in use.
  for (uint32_t s = 0; ok && s < kNsSlots; ++s) {
    fill(2, 0);
    st32(m + 99, s);
    ok = offload(pMac, m);
  }
  // The tuples as many as came (each array holds at most its records).
  const uint8_t* ns = tlvs ? static_cast<const uint8_t*>(tlvs[1].tlv_ptr) : nullptr;
  const uint32_t nsCount = ns ? tlvs[1].num_elements : 0;
  const uint8_t* arp = tlvs ? static_cast<const uint8_t*>(tlvs[2].tlv_ptr) : nullptr;
  const uint32_t arpCount = arp ? tlvs[2].num_elements : 0;
  for (uint32_t i = 0; ok && i < arpCount; ++i) {
    const uint8_t* t = arp + kArpTupleLen * i;
    // Bit 0 marks an enabled tuple. Only the first enabled ARP tuple is used; the break below
    // ignores the rest.
    if (!(ld32(t + 4) & 1)) continue;
    fill(0, 3);
    std::memcpy(m + 10, t + 8, 4);
    ok = offload(pMac, m);
    break;
  }
  uint32_t slot = 0;
  // `slot` advances only for enabled tuples, so skipped ones leave no gap: enabled, disabled,
  // enabled fills slots 0 and 1. Enabled tuples beyond the 18th are ignored.
  for (uint32_t i = 0; ok && i < nsCount && slot < kNsSlots; ++i) {
    const uint8_t* t = ns + kNsTupleLen * i;
    const uint32_t flags = ld32(t + 4);
    if (!(flags & 1)) continue;
    fill(2, 5);
    std::memcpy(m + 26, t + 40, 16);
    // The 16 bytes at tuple offset 24 go into the request twice, at 42 and again at 74.
    std::memcpy(m + 42, t + 24, 16);
    std::memcpy(m + 58, t + 8, 16);
    std::memcpy(m + 74, t + 24, 16);
    mac_from_words(m + 90, ld32(t + 72), ld32(t + 76));
    // Bit 0 repeats bit 2 of the tuple's flags; bits 1 and 2 say whether the addresses at 58 and
    // 74 are non-zero. Flags of 5 with both addresses set give 1 | 2 | 4 = 7. It reads the
    // request, so the copies above must come first.
    m[96] = static_cast<uint8_t>((flags >> 2 & 1) | (all_zero(m + 58, 16) ? 0 : 2) | (all_zero(m + 74, 16) ? 0 : 4));
    st32(m + 99, slot++);
    ok = offload(pMac, m);
  }
  palFreeCommandBuff(m);
  return ok ? 0 : 1;
}

uint32_t keep_alive(tHalMacContext* pMac, WmiTlvParamInfo* tlvs) {
  constexpr const char* kLogSource = "wmi_offload_cmd_handler";
  const uint8_t* f = fixed(tlvs);
  const uint8_t* a = fixed(tlvs, 1);
  tWmiVdevEntry* v = vdev_of(f);
  // Both TLVs are required, even for method 1, which takes nothing from the second.
  if (v == nullptr || a == nullptr) return 1;
  if (!WLANWMI_IsVdevStarted(v->vdev_id)) {
    WMI_LOG(kErr, "keepalive cmd unexpected before vdev start");
    return 1;
  }
  uint8_t* m = alloc_zeroed(kKeepAliveReqLen);
  if (m == nullptr) {
    WMI_LOG(kErr, "Failed to send offload request. unable to alloc memory");
    return 1;
  }
  const uint32_t method = ld32(f + 12);
  if (method != 1 && method != 2) {
    WMI_LOG(kErr, "Unknown keepalive method %d", method);
    palFreeCommandBuff(m);
    return 1;
  }
  hal_header(m, 145, kKeepAliveReqLen);
  m[8] = static_cast<uint8_t>(method);
  // A zero enable word sends an interval of 0 whatever the host put in the interval field. The
  // field lies at offset 9, unaligned, hence st32.
  st32(m + 9, ld32(f + 8) ? ld32(f + 16) : 0);
  // Only method 2 carries the two 4-byte addresses and the MAC; for method 1 those bytes stay 0.
  if (method == 2) {
    std::memcpy(m + 13, a + 4, 4);
    std::memcpy(m + 17, a + 8, 4);
    mac_from_words(m + 21, ld32(a + 12), ld32(a + 16));
  }
  m[27] = static_cast<uint8_t>(v->bssIdx);
  WLANWMI_TapHalRequest("halPS_SetKeepAliveInFw", m, kKeepAliveReqLen);
  const uint32_t r = halPS_SetKeepAliveInFw(pMac, m, kKeepAliveReqLen);
  if (r != 0) {
    WMI_LOG(kErr, "halPs_SetKeepAliveInFw failed %d", r);
    return 1;
  }
  return 0;
}

// Once the command is present there are no early returns: each outcome, even an unknown vdev, sets
// `result` and falls through to the key wipe at the end.
uint32_t gtk(tHalMacContext* pMac, WmiTlvParamInfo* tlvs) {
  constexpr const char* kLogSource = "wmi_offload_cmd_handler";
  auto* f = static_cast<uint8_t*>(tlvs ? tlvs[0].tlv_ptr : nullptr);
  if (f == nullptr) return 1;
  tWmiVdevEntry* v = vdev_of(f);
  uint32_t result = 0;
  // The operation is the top byte: 0x01000000 enables, 0x02000000 disables and 0x04000000 asks for
  // the state. Other values send nothing and return 0.
  const uint32_t sel = ld32(f + 8) >> 24;
  if (v == nullptr) {
    result = 1;
  } else if (!WLANWMI_IsVdevStarted(v->vdev_id)) {
    WMI_LOG(kErr, "GTK offload cmd unexpected before vdev start");
    result = 1;
  } else if (sel == 1 || sel == 2) {
    WMI_LOG(kTrace, "GTK OFFLOAD ENABLE/DISABLE: %d", sel == 1 ? 1 : 0);
    uint8_t* m = alloc_zeroed(kGtkMsgLen);
    if (m == nullptr) {
      WMI_LOG(kErr, "Failed to send offload request. unable to alloc memory");
      result = 1;
    } else {
      put16(m, kGtkMsg);
      put16(m + 2, kGtkMsgLen);
      m[8] = sel == 1 ? 1 : 0;
      // A disable request carries no key bytes. For an enable the order changes: the 8 bytes that
      // come last in the command go first in the message.
      if (sel == 1) {
        std::memcpy(m + 16, f + 44, 8);
        std::memcpy(m + 24, f + 12, 16);
        std::memcpy(m + 40, f + 28, 16);
      }
      m[56] = static_cast<uint8_t>(v->bssIdx);
      WLANWMI_TapHalRequest("halSendSlmMsg", m, kGtkMsgLen);
      if (halSendSlmMsg(pMac, m, kGtkMsgLen) != 0) {
        WMI_LOG(kErr, "Failed to send offload request. halSendSlmMsg failed. ");
        // The failed message is still owned here and may hold keys, so it is wiped as well as
        // freed. The info request below holds none and is simply freed.
        wipe_and_free(m, kGtkMsgLen);
        result = 1;
      }
    }
  } else if (sel == 4) {
    WMI_LOG(kTrace, "GTK:GET INFO Request");
    uint8_t* m = alloc_zeroed(kGtkInfoMsgLen);
    if (m == nullptr) {
      WMI_LOG(kErr, "Failed to send GTK getinfo request. unable to alloc memory");
      result = 1;
    } else {
      put16(m, kGtkInfoMsg);
      put16(m + 2, kGtkInfoMsgLen);
      m[8] = static_cast<uint8_t>(v->bssIdx);
      WLANWMI_TapHalRequest("halSendSlmMsg", m, kGtkInfoMsgLen);
      if (halSendSlmMsg(pMac, m, kGtkInfoMsgLen) != 0) {
        palFreeCommandBuff(m);
        result = 1;
      }
    }
  }
  // The command's own copy of the keys goes with the command: wiped first.
  volatile uint8_t* k = f + 12;
  // The 40 bytes from offset 12 are the two 16-byte fields and the 8-byte field that an enable
  // copies.
  for (uint32_t i = 0; i < 40; ++i) k[i] = 0;
  return result;
}

uint32_t obss_enable(tHalMacContext*, WmiTlvParamInfo* tlvs) {
  constexpr const char* kLogSource = "wmi_offload_cmd_handler";
  const uint8_t* f = fixed(tlvs);
  tWmiVdevEntry* v = vdev_of(f);
  if (v == nullptr) return 1;
  if (!WLANWMI_IsVdevUp(v->vdev_id)) {
    WMI_LOG(kErr, "OBSS scan offload cmd unexpected before vdev start");
    return 1;
  }
  uint32_t haveChan = 0, haveIe = 0;
  const uint8_t* chans = byte_array(tlvs, 1, &haveChan);
  const uint8_t* ies = byte_array(tlvs, 2, &haveIe);
  const uint32_t nChan = ld32(f + 48), ieLen = ld32(f + 52);
  // The host's count must fit both the request's 80 slots and the bytes that really arrived. A
  // count of 10 with 8 bytes delivered is refused, not shortened; the IE length gets the same
  // treatment.
  if (nChan > kObssMaxChannels || nChan > haveChan) {
    WMI_LOG(kErr, "OBSS scan offload channel count[%d] exceed max.", nChan);
    return 1;
  }
  if (ieLen > kObssMaxIe || ieLen > haveIe) {
    WMI_LOG(kErr, "OBSS scan offload ie len[%d] exceed max.", ieLen);
    return 1;
  }
  uint8_t* m = alloc_zeroed(kObssReqLen);
  if (m == nullptr) {
    WMI_LOG(kErr, "Memory Allocation Failed for size = (%d)", kObssReqLen);
    return 1;
  }
  hal_header(m, 254, kObssReqLen);
  // Only whether the host's word is zero matters; its value is not passed on.
  st32(m + 12, ld32(f + 8) ? 0x7fffffffu : 0);
  // Seven 32-bit words from offsets 12 to 39 are narrowed to 16 bits each and fill bytes 16 to 29.
  for (uint32_t i = 0; i < 7; ++i) put16(m + 16 + 2 * i, ld32(f + 12 + 4 * i));
  m[30] = v->SelfStaIdx;
  m[31] = static_cast<uint8_t>(v->bssIdx);
  m[32] = static_cast<uint8_t>(ld32(f + 40));
  m[33] = static_cast<uint8_t>(nChan);
  // The channel area keeps its full 80 bytes whatever the count, so the fields from 114 on do not
  // move. With a count of 0 the copy is skipped, since there may be no source array.
  if (nChan) std::memcpy(m + 34, chans, nChan);
  m[114] = static_cast<uint8_t>(ld32(f + 44));
  put16(m + 115, ieLen);
  if (ieLen) std::memcpy(m + 117, ies, ieLen);
  WLANWMI_TapHalRequest("WLANSRM_OBSS_SCAN_WmiStartScan", m, kObssReqLen);
  // Starts at 1 so that the request is freed here when the scan module is absent or leaves the
  // flag alone; the module clears it to keep the buffer.
  uint8_t freeMsg = 1;
  if (WLANSRM_OBSS_SCAN_WmiStartScan) WLANSRM_OBSS_SCAN_WmiStartScan(m, kObssReqLen, &freeMsg);
  if (freeMsg) palFreeCommandBuff(m);
  return 0;
}

// Unlike the enable, this does not ask for the vdev to be up, so a scan can still be stopped after
// the vdev went down.
uint32_t obss_disable(tHalMacContext*, WmiTlvParamInfo* tlvs) {
  constexpr const char* kLogSource = "wmi_offload_cmd_handler";
  tWmiVdevEntry* v = vdev_of(fixed(tlvs));
  if (v == nullptr) return 1;
  // Checked on the full index, before it is cut down to one byte for the request.
  if (v->bssIdx == 2 || v->bssIdx >= HAL_NUM_BSSID) {
    WMI_LOG(kErr, "invalid bss idx %d", v->bssIdx);
    return 1;
  }
  uint8_t* m = alloc_zeroed(kObssStopLen);
  if (m == nullptr) {
    WMI_LOG(kErr, "Memory Allocation Failed for size = (%d)", kObssStopLen);
    return 1;
  }
  hal_header(m, 255, kObssStopLen);
  m[8] = static_cast<uint8_t>(v->bssIdx);
  WLANWMI_TapHalRequest("WLANSRM_OBSS_SCAN_WmiStopScan", m, kObssStopLen);
  uint8_t freeMsg = 1;
  if (WLANSRM_OBSS_SCAN_WmiStopScan) WLANSRM_OBSS_SCAN_WmiStopScan(m, kObssStopLen, &freeMsg);
  if (freeMsg) palFreeCommandBuff(m);
  return 0;
}
}  // namespace

// The free flag is ignored, so the command is released after this returns; the helpers copy what
// they need into their own requests. An id outside the three returns 0.
uint32_t WLANWMI_OffloadCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t,
                                       uint8_t*) {
  constexpr const char* kLogSource = "wmi_offload_cmd_handler";
  switch (id) {
    case 0x17001: WMI_LOG(kTrace, "WMI_SET_ARP_NS_OFFLOAD_CMDID"); return arp_ns(pMac, tlvs);
    case 0x19001: WMI_LOG(kTrace, "WMI_GTK_OFFLOAD_CMDID"); return gtk(pMac, tlvs);
    case 0x1c005: WMI_LOG(kTrace, "WMI_STA_KEEPALIVE_CMDID"); return keep_alive(pMac, tlvs);
    default: return 0;
  }
}

uint32_t WLANWMI_ObssScanCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t,
                                        uint8_t*) {
  constexpr const char* kLogSource = "wmi_offload_cmd_handler";
  if (id == 0x2a001) {
    WMI_LOG(kTrace, "WMI_OBSS_SCAN_ENABLE_CMDID");
    return obss_enable(pMac, tlvs);
  }
  if (id == 0x2a002) {
    WMI_LOG(kTrace, "WMI_OBSS_SCAN_DISABLE_CMDID");
    return obss_disable(pMac, tlvs);
  }
  return 0;
}

// `ind` comes without a length: the caller must supply at least 41 bytes, as the BSS index is read
// at offset 40.
uint32_t WLANWMI_SendGtkOffloadStatusEvent(tHalMacContext* pMac, const uint8_t* ind) {
  constexpr const char* kLogSource = "wmi_offload_cmd_handler";
  uint32_t vdev_id = 0;
  const uint8_t bss = ind[40];
  if (WLANWMI_FindVdevId_FromBssIdx(bss, &vdev_id) != 0) {
    WMI_LOG(kErr, "Unable to find vdev_id for bssIdx %d !!!", bss);
    return 1;
  }
  uint8_t e[64] = {};
  // The low half of the header is 0x3c = 60, the 64 bytes of the event less the header itself.
  st32(e, 0x003b003c);
  st32(e + 4, vdev_id);
  st32(e + 12, ld32(ind + 24));
  std::memcpy(e + 16, ind + 16, 8);
  const uint32_t r = WLANWMI_SendEvent(pMac, 0x19001, e, sizeof e);
  if (r != 0) WMI_LOG(kErr, "Unable to send event to host !!!");
  return r;
}

// With `empty` set, the caller's vdev_id is used and the counters stay 0; otherwise vdev_id is
// looked up from bssIdx and the argument is overwritten.
uint32_t WLANWMI_SendUpdateStatsEvent(tHalMacContext* pMac, const uint8_t* rsp, uint32_t len, uint32_t,
                                      uint32_t bssIdx, uint32_t empty, uint32_t vdev_id) {
  constexpr const char* kLogSource = "wmi_stats_cmd_handler";
  if (!empty && WLANWMI_FindVdevId_FromBssIdx(bssIdx, &vdev_id) != 0) {
    WMI_LOG(kErr, "Failed to get vdev_id for bssIndex=%d", bssIdx);
    return 1;
  }
  uint8_t* e = alloc_zeroed(WMI_UPDATE_STATS_EVENT_LEN);
  if (e == nullptr) {
    WMI_LOG(kErr, "%s: Failed to allocate memory for stats", "WLANWMI_SendUpdateStatsEvent");
    return 1;
  }
  // The low half, 0x18 = 24, covers bytes 4 to 27, which puts the next TLV header at 28 and its
  // body at 32.
  st32(e, 0x00460018);
  e[4] = empty ? 0 : 1;
  st32(e + 12, 1);
  st32(e + 28, 0x001100a4);
  uint8_t* b = e + 32;
  st32(b, vdev_id);
  if (!empty && rsp != nullptr) {
    // Words of the HAL's answer; what lies past its length reads as 0.
    auto word = [&](uint32_t off) { return off + 4 <= len ? ld32(rsp + off) : 0u; };
    // Together with word 7 and the tail below, these copies fill words 3 to 20 of the body without
    // a gap; words 1 and 2 stay 0.
    for (uint32_t i = 0; i < 4; ++i) {
      st32(b + 4 * (3 + i), word(56 + 4 * i));
      st32(b + 4 * (8 + i), word(40 + 4 * i));
      st32(b + 4 * (12 + i), word(80 + 4 * i));
    }
    st32(b + 4 * 7, word(72));
    // The source offsets are deliberately not ascending: 112 comes before 108, and 100 goes last.
    const uint32_t tail[5] = {96, 104, 112, 108, 100};
    for (uint32_t i = 0; i < 5; ++i) st32(b + 4 * (16 + i), word(tail[i]));
  }
  const uint32_t r = WLANWMI_SendEvent(pMac, 0x1d004, e, WMI_UPDATE_STATS_EVENT_LEN);
  if (r != 0) WMI_LOG(kErr, "%s: Unable to send event to host !!!", "WLANWMI_SendUpdateStatsEvent");
  palFreeCommandBuff(e);
  return r;
}

// A request the HAL accepts returns 0 and sends no event from here. Each failure, be it an unknown
// vdev, peer or station or a refused request, sends an empty statistics event so that the host
// still gets an answer, and returns 1.
uint32_t WLANWMI_StatsCommandHandler(tHalMacContext* pMac, uint32_t, WmiTlvParamInfo* tlvs, uint32_t) {
  constexpr const char* kLogSource = "wmi_stats_cmd_handler";
  const uint8_t* f = fixed(tlvs);
  const uint32_t vdev_id = f ? ld32(f + 8) : 0;
  tWmiVdevEntry* v = vdev_of(f, 8);
  uint8_t sta = WMI_INVALID_IDX;
  if (v != nullptr) {
    // A request word of 2 names a peer by MAC address; any other value takes the station index
    // stored in the vdev.
    if (ld32(f + 4) == 2) {
      uint8_t mac[6];
      mac_from_words(mac, ld32(f + 12), ld32(f + 16));
      if (const tWmiPeerEntry* p = WLANWMI_FindPeer(pMac, mac, v)) sta = p->staIdx;
      else
        WMI_LOG(kErr, "Failed to find PEER for VdevID=%d peerMacAddr: %x %x %x %x %x %x", vdev_id, mac[0], mac[1],
                mac[2], mac[3], mac[4], mac[5]);
    } else {
      sta = v->peerStaIdx;
    }
    if (sta == WMI_INVALID_IDX) WMI_LOG(kErr, "Invalid STA IDX staID =%d", sta);
  }
  if (sta != WMI_INVALID_IDX) {
    WLANWMI_TapHalRequest("halMsg_GetStatsRsp", &sta, 1);
    if (halMsg_GetStatsRsp(pMac, sta, 0x2f, 0, 1) == 0) return 0;
    WMI_LOG(kErr, "halMsg_GetStatsReq failed staID =%d", sta);
  }
  WLANWMI_SendUpdateStatsEvent(pMac, nullptr, 0, sta, 0, 1, vdev_id);
  return 1;
}

uint32_t WLANWMI_MccSchedTrafficStatsCommandHandler(tHalMacContext* pMac, uint32_t, WmiTlvParamInfo* tlvs) {
  constexpr const char* kLogSource = "wmi_stats_cmd_handler";
  const uint8_t* f = fixed(tlvs);
  if (f == nullptr) return 1;
  uint8_t* m = alloc_zeroed(kClassBMsgLen);
  if (m == nullptr) {
    WMI_LOG(kErr, "%s : Memory Allocation Failed\n", "WLANWMI_MccSchedTrafficStatsCommandHandler");
    return 1;
  }
  put16(m, kClassBMsg);
  put16(m + 2, kClassBMsgLen);
  st32(m + 8, ld32(f + 4));
  const auto* recs = static_cast<const uint8_t*>(tlvs[1].tlv_ptr);
  // The host's count, bounded by the records that came and the message's slots.
  uint32_t n = ld32(f + 8);
  // With 50 claimed and 45 delivered, the count drops to 45 here and to 40 on the next line. A
  // missing array gives 0, and the message goes out without records.
  if (n > (recs ? tlvs[1].num_elements : 0)) n = recs ? tlvs[1].num_elements : 0;
  if (n > kClassBMaxRecords) n = kClassBMaxRecords;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* r = recs + kClassBRecordLen * i;
    uint8_t mac[6];
    mac_from_words(mac, ld32(r + 4), ld32(r + 8));
    uint8_t sta = WMI_INVALID_IDX;
    // The station index picks the slot written below, so it must be bounded first. An unknown
    // station costs only its own record; the others still go out.
    if (halTable_FindStaidByAddr(pMac, mac, &sta) != 0 || sta == WMI_INVALID_IDX || sta >= WMI_MAX_PEERS) {
      WMI_LOG(kErr, "%s Invalid STA IDX staID =%d\n", "WLANWMI_MccSchedTrafficStatsCommandHandler", sta);
      continue;
    }
    // Slots are placed by station, not by the host's order: station 3 lands at 12 + 60 = 72. The
    // 20 bytes include the MAC words. A second record for the same station overwrites the first.
    std::memcpy(m + 12 + 20 * sta, r + 4, 20);
  }
  WLANWMI_TapHalRequest("halSendSlmMsg", m, kClassBMsgLen);
  const uint32_t r = halSendSlmMsg(pMac, m, kClassBMsgLen);
  if (r != 0) {
    WMI_LOG(kErr, "%s RWLANFW_HOST2FW_CLASS_B_STATS_IND send Failed Status =  0x%x",
            "WLANWMI_MccSchedTrafficStatsCommandHandler", r);
    // Freed here only when the send fails; after a successful send the message is no longer this
    // function's.
    palFreeCommandBuff(m);
    return 1;
  }
  return 0;
}
