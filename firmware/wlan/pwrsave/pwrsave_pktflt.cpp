// Packet filters, the multicast address list and packet coalescing: see pwrsave_pktflt.h.
#include "pwrsave_pktflt.h"

#include <cstring>

#include "cli_log.h"
#include "corex_timer.h"
#include "hal_bmu.h"
#include "hal_cfg.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_lock.h"
#include "pwrsave_offload.h"
#include "slm_common.h"
#include "slm_fw_rx_wq.h"
#include "slm_main.h"
#include "slm_rx_route.h"
#include "slm_tx.h"

// Holds the descriptors of matched frames in bds[0] up to bds[gTotalMatchedPdus - 1] until a flush
// pushes them to the host. There is one buffer and one delay for all BSSs together.
PktCoalesce gCoalesce;

namespace {

constexpr uint32_t kLog = CLI_LOG_MODULE_OFFLOAD;
constexpr uint32_t kFltReason = 0x2;
constexpr uint32_t kFwDataPathPktFilter = 1u << SLM_FWDP_PKT_FILTER;
constexpr uint32_t kCfgMcList = 83;
constexpr uint8_t CMP_TYPE_EQUAL = 1, CMP_TYPE_MASK_EQUAL = 2, CMP_TYPE_NOT_EQUAL = 3, CMP_TYPE_MASK_NOT_EQUAL = 4;

// One record per BSS, indexed by bssIdx. The message handlers write it and the frame functions
// read it.
PktFltBss g_flt[SLM_NUM_BSS];
// Single parse view shared by both frame functions; each loads its own frame into it before
// reading, so nothing in it survives to the next frame.
PwrSaveRxView g_view;
CorexTimer g_coalesceTimer;
// The firmware-in-data-path reason the filters hold (bit 5).
uint32_t g_fwInDataPathReasons;

using hal_bytes::ld32;
using hal_bytes::st32;

// The BSS's filter record when the BSS is valid; `who` names the caller in the logs.
PktFltBss* valid_bss(uint8_t bssIdx, const char* who) {
  // The range test has to come first, because the same index is then used for the HAL table and
  // for g_flt. A null who keeps the lookup silent, which the per-frame callers use.
  if (bssIdx >= SLM_NUM_BSS || !hal_table::bss_in_table(halGetMacContext(), bssIdx)) {
    if (who) cliLogPrintf(kLog, 2, "%s: Unknown Bss Ctxt", who);
    return nullptr;
  }
  if (!hal_table::bss_valid(halGetMacContext(), bssIdx)) {
    if (who) cliLogPrintf(kLog, 2, "%s: Invalid Bss Indx", who);
    return nullptr;
  }
  return &g_flt[bssIdx];
}

// Like drop, takes the descriptor off wq before passing it on. A frame must go through just one of
// the two, or through the coalesce buffer, otherwise its descriptor would be popped or handed over
// twice.
void to_host(uint32_t bdIdx, uint32_t wq) {
  halBmu_CmdReadWqPop(wq, "ProcessRxPacket", __LINE__);
  slmCommonPushBd(bdIdx, SLM_HOST_WQ, "ProcessRxPacket", __LINE__);
}
void drop(uint32_t bdIdx, uint32_t wq) {
  halBmu_CmdReadWqPop(wq, "ProcessRxPacket", __LINE__);
  slmRxWqReleaseBd(bdIdx, "ProcessRxPacket", __LINE__);
}

// The loop is bounded by the array size as well as by mcCount, so a count that is too large cannot
// read past mcAddrs.
bool in_mc_list(const PktFltBss& f, const uint8_t* a1) {
  for (uint32_t i = 0; i < f.mcCount && i < PKTFLT_MAX_MC_ADDRS; ++i)
    if (std::memcmp(f.mcAddrs[i], a1, 6) == 0) return true;
  return false;
}

// The position of a rule's compared bytes from the 802.11 header; false when the
// rule does not apply to this frame's EtherType (it is skipped, not counted).
bool rule_position(const PwrSaveRxView* v, const PktFltRule& r, uint32_t* pos, bool* readable) {
  *readable = true;
  // Layer 1 counts from the 802.11 header, layer 2 from the payload behind it, and layers 3 and 4
  // from behind the 8 bytes of LLC/SNAP. Layer 5 must also step over the IP header, whose length
  // is worked out below.
  switch (r.layer) {
    case 1: *pos = r.offset; return true;
    case 2: *pos = v->hdrLen + r.offset; return true;
    case 3:
    case 4: *pos = v->hdrLen + 8 + r.offset; return true;
    default: break;
  }
  uint8_t llc[9];
  // An unreadable payload is not the same as a rule that does not apply: the result is true with
  // readable false, so the caller goes on with the rule but counts no match.
  if (!PwrSave_RxPayload(v, 0, llc, 9)) {
    *readable = false;
    return true;
  }
  // Bytes 6 and 7 of the LLC/SNAP header are the EtherType, high byte first, and byte 8 is the
  // first IP byte. For IPv4 its low nibble is the header length in words: 0x45 gives 5 * 4 = 20,
  // so with hdrLen 26 and offset 2 the position is 26 + 8 + 20 + 2 = 56. For IPv6 only the fixed
  // 40 bytes are skipped, not extension headers.
  const uint32_t proto = static_cast<uint32_t>(llc[6]) << 8 | llc[7];
  cliLogPrintf(kLog, 4, "protocol=0x%x, Version_HdrLength=0x%x", proto, llc[8]);
  uint32_t net;
  if (proto == 0x0800)
    net = (llc[8] & 0xf) * 4u;
  else if (proto == 0x86dd)
    net = 40;
  else
    return false;
  *pos = v->hdrLen + 8 + net + r.offset;
  cliLogPrintf(kLog, 4, "udpHeaderOffset=%d", *pos);
  return true;
}

}  // namespace

// Checks the range only; unlike valid_bss it does not ask the HAL table whether the BSS exists.
PktFltBss* slmPktFltGetBss(uint32_t bssIdx) { return bssIdx < SLM_NUM_BSS ? &g_flt[bssIdx] : nullptr; }

// --- Predicates -------------------------------------------------------------------------------
uint32_t slmPktFltIsDisabled(uint8_t bssIdx) {
  const PktFltBss* f = valid_bss(bssIdx, "slmPktFltIsDisabled");
  // Looks at the multicast/broadcast count alone, so a BSS with only unicast filters also gives 1.
  // An invalid BSS gives 0 here but 1 in slmPktFltNoUnicastFilter.
  return f && f->mcbcCount == 0 ? 1 : 0;
}
uint32_t slmPktFltNoUnicastFilter(uint8_t bssIdx) {
  const PktFltBss* f = valid_bss(bssIdx, nullptr);
  return !f || f->unicastCount == 0 ? 1 : 0;
}
uint32_t slmPktFltGetMode(uint8_t bssIdx) {
  const PktFltBss* f = valid_bss(bssIdx, nullptr);
  return f ? f->mode : 0;
}
uint32_t PwrSave_GetMcFilterWord(void) { return halCfg_Value(halGetMacContext(), kCfgMcList); }
uint32_t MCPacketFilterListEmpty(uint8_t bssIdx) {
  const PktFltBss* f = valid_bss(bssIdx, nullptr);
  // A zero configuration word makes the list count as empty even when addresses are stored.
  return !f || PwrSave_GetMcFilterWord() == 0 || f->mcCount == 0 ? 1 : 0;
}
uint32_t slmPktFltIsBroadcast(const uint8_t* a1) {
  static const uint8_t kBcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  return std::memcmp(a1, kBcast, 6) == 0 ? 1 : 0;
}
// The BSS index is ignored because coalescing is switched on or off for all BSSs at once.
uint32_t slmPktFltArmed(uint8_t) { return slmIsCoalesceEnabled(); }
uint32_t slmPktFltGroupAddrCheck(uint32_t, uint8_t bssIdx) { return MCPacketFilterListEmpty(bssIdx); }
uint32_t slmPktFltUnicastCheck(uint32_t, uint8_t bssIdx) { return slmPktFltNoUnicastFilter(bssIdx); }

// --- Records ----------------------------------------------------------------------------------
void slmPktFltInitBss(uint8_t bssIdx) {
  if (bssIdx >= SLM_NUM_BSS) return;
  std::memset(&g_flt[bssIdx], 0, sizeof g_flt[bssIdx]);
  // Must follow the memset: with cleared at 0, slmPktFltSetMode would refuse the first mode.
  g_flt[bssIdx].cleared = 1;
}

void slmPktFltSetMode(uint32_t type, uint8_t bssIdx) {
  PktFltBss* f = slmPktFltGetBss(bssIdx);
  // The mode can change only while no filter is counted. Once a filter is in, a later one of
  // another type leaves the mode as it is, so all filters of a BSS run in the mode of the first.
  if (f && f->cleared) f->mode = static_cast<uint8_t>(type);
}

// op 1 adds a filter and op 2 removes it. The counted flag of each id makes repeats harmless:
// adding id 3 twice raises the count once, and removing it twice lowers it once. unicast picks the
// counter, so a removal must pass the value used when adding.
void slmPktFltUpdateFilterCount(uint32_t op, uint32_t filterId, uint32_t unicast, uint8_t bssIdx) {
  PktFltBss* f = valid_bss(bssIdx, "slmPktFltUpdateFilterCount");
  if (!f || filterId >= PKTFLT_MAX_FILTERS) return;
  if (op == 1) {
    if (!f->counted[filterId]) {
      if (unicast) {
        ++f->unicastCount;
        cliLogPrintf(kLog, 3, "Unicast Filter Count Incremented %d", f->unicastCount);
      } else {
        ++f->mcbcCount;
        cliLogPrintf(kLog, 3, "MC/BC Filter Count Incremented %d", f->mcbcCount);
      }
      f->counted[filterId] = 1;
    }
    f->cleared = 0;
  } else if (op == 2 && f->counted[filterId]) {
    if (unicast) {
      --f->unicastCount;
      cliLogPrintf(kLog, 3, "Unicast Filter Count Decremented %d", f->unicastCount);
    } else {
      --f->mcbcCount;
      cliLogPrintf(kLog, 3, "MC/BC Filter Count Decremented %d", f->mcbcCount);
    }
    f->counted[filterId] = 0;
  }
  if (f->unicastCount == 0 && f->mcbcCount == 0) {
    const uint32_t token = PwrSaveUtility_EnterLock();
    const bool held = g_fwInDataPathReasons & kFwDataPathPktFilter;
    g_fwInDataPathReasons &= ~kFwDataPathPktFilter;
    if (held && g_fwInDataPathReasons == 0) slmRxWqRemoveFwFromDataPath(SLM_FWDP_PKT_FILTER);
    PwrSaveUtility_ExitLock(token);
    // With no filter left, the next Set message may choose the mode again.
    f->cleared = 1;
  }
}

// --- Messages ---------------------------------------------------------------------------------
uint32_t slmSetPacketFilterMsgHandler(void* msg, uint32_t len, uint8_t* freeMsg) {
  if (freeMsg) *freeMsg = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  if (!m || len < PKTFLT_SET_MSG_FIXED) {
    cliLogPrintf(kLog, 1, "Set Packet Filter: message of %u bytes refused", len);
    return 25;
  }
  const uint8_t bssIdx = m[8];
  if (bssIdx >= SLM_NUM_BSS) {
    cliLogPrintf(kLog, 1, "Invalid BssIdx:%d", bssIdx);
    return 25;
  }
  PktFltBss* f = valid_bss(bssIdx, nullptr);
  if (!f) {
    cliLogPrintf(kLog, 1, "BssIdx:%d is not valid", bssIdx);
    return 25;
  }
  cliLogPrintf(kLog, 3, "Enter Set Packet Filter Msg Handler\r\n");
  const uint8_t id = m[12], type = m[13], nRules = m[14];
  if (id >= PKTFLT_MAX_FILTERS) {
    cliLogPrintf(kLog, 1, "Max Packet Filters reached\n");
    return 33;
  }
  if (nRules > PKTFLT_MAX_RULES) {
    cliLogPrintf(kLog, 1, "Max Packet Filter Rules reached\n");
    return 34;
  }
  if (type != 1 && type != 2) {
    cliLogPrintf(kLog, 1, "Invalid Filter Type %d\n", type);
    return 38;
  }
  // The rules the message claims must be in it.
  if (len < PKTFLT_SET_MSG_FIXED + PKTFLT_RULE_LEN * nRules) {
    cliLogPrintf(kLog, 1, "Set Packet Filter: %d rules do not fit %u bytes", nRules, len);
    return 25;
  }
  PktFltRecord& r = f->filters[id];
  // The record stays invalid while its rules are rewritten, so the matching loop skips it until
  // the last rule is in.
  r.valid = 0;
  r.id = id;
  r.unicast = 0;
  r.type = type;
  r.nRules = nRules;
  r.delayMs = ld32(m + 16);
  // Has to run before slmPktFltUpdateFilterCount, which sets cleared to 0 and so locks the mode.
  slmPktFltSetMode(type, bssIdx);
  cliLogPrintf(kLog, 3, "NPA : %d ID: %d", nRules, id);
  // Advances only for stored rules, so it can lag behind k and the rules stay packed from index 0.
  uint32_t slot = 0;
  for (uint32_t k = 0; k < nRules; ++k) {
    const uint8_t* p = m + PKTFLT_SET_MSG_FIXED + PKTFLT_RULE_LEN * k;
    const uint8_t layer = p[0], cmp = p[1], offset = p[4];
    const uint16_t dlen = static_cast<uint16_t>(p[2] | p[3] << 8);
    // This combination is a marker and not a comparison. It flags the filter as unicast and takes
    // no slot: a message with 3 rules, one of them the marker, leaves nRules at 2 with slots 0 and
    // 1 filled.
    if (layer == 1 && cmp == 5 && p[6] == 1) {
      r.unicast = 1;
      --r.nRules;
      cliLogPrintf(kLog, 3, "Unicast Filter enable No. of Params %d", r.nRules);
      continue;
    }
    if (cmp < 1 || cmp > 5) {
      cliLogPrintf(kLog, 1, "Comparison Flag not allowed %d\n", cmp);
      return 38;
    }
    if (layer < 1 || layer > 5) {
      cliLogPrintf(kLog, 1, "Invalid Protocol Layer %d\n", layer);
      return 38;
    }
    // A rule compares 1 to 8 bytes: 0 would match every frame.
    if (dlen == 0 || dlen > 8) {
      cliLogPrintf(kLog, 1, "Data Length not allowed %d\n", dlen);
      return 37;
    }
    PktFltRule& rule = r.rules[slot++];
    rule.layer = layer;
    rule.cmp = cmp;
    rule.dataLen = dlen;
    rule.offset = offset;
    // All 8 bytes of data and mask are copied whatever dlen is; matching later looks at the first
    // dataLen only.
    std::memcpy(rule.data, p + 6, 8);
    std::memcpy(rule.mask, p + 14, 8);
    cliLogPrintf(kLog, 3, "scnt %d PL %d: CMP %d: DLEN %d: DOFF %d", slot - 1, layer, cmp, dlen, offset);
  }
  r.valid = 1;
  slmPktFltUpdateFilterCount(1, id, r.unicast, bssIdx);
  cliLogPrintf(kLog, 3, "Placing FW in Data Path\n");
  // cleared is 0 after the update above, so in effect mcbcCount decides: a BSS with only unicast
  // filters does not ask for the routing change.
  if (f->mcbcCount || f->cleared) Common_UpdateDpuRxRoutingBitmap(bssIdx, kFltReason, 1);
  return 0;
}

uint32_t slmClearPacketFilterMsgHandler(void* msg, uint32_t len, uint8_t* freeMsg) {
  if (freeMsg) *freeMsg = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  if (!m || len < 10) return 25;
  const uint8_t id = m[8], bssIdx = m[9];
  PktFltBss* f = valid_bss(bssIdx, "slmClearPacketFilterMsgHandler");
  if (!f) return 25;
  if (id >= PKTFLT_MAX_FILTERS) {
    cliLogPrintf(kLog, 1, "Clear Packet Filter: invalid filter id %d", id);
    return 25;
  }
  PktFltRecord& r = f->filters[id];
  // Clearing an empty slot leaves the counts alone and still returns 0.
  if (r.valid) {
    r.valid = 0;
    // r.unicast selects the counter to lower, so it is reset only after this call.
    slmPktFltUpdateFilterCount(2, id, r.unicast, bssIdx);
    r.unicast = 0;
  }
  if (f->mcbcCount == 0) {
    Common_UpdateDpuRxRoutingBitmap(bssIdx, kFltReason, 0);
    f->mode = 0;
  }
  return 0;
}

uint32_t slmPacketFilterMatchCountMsgHandler(void* msg, uint32_t len, uint8_t* freeMsg) {
  if (freeMsg) *freeMsg = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  if (!m || len < 9) return 25;
  const PktFltBss* f = valid_bss(m[8], "slmPacketFilterMatchCountMsgHandler");
  if (!f) return 25;
  uint8_t* rsp = slmNewRsp(PKTFLT_MATCH_COUNT_RSP, PKTFLT_MATCH_COUNT_RSP_LEN);
  if (!rsp) return 2;
  for (uint32_t i = 0; i < PKTFLT_MAX_FILTERS; ++i) {
    // Each filter has a 16-byte record behind the first 16 bytes of the response. Filter 2 starts
    // at byte 48 and its count is at byte 56.
    uint8_t* rec = rsp + 16 + 16 * i;
    rec[0] = static_cast<uint8_t>(i);
    st32(rec + 8, f->matchCount[i]);
    cliLogPrintf(kLog, 3, "Filter Id %d, Match Count\r\n", i);
  }
  return slmSendMsgToHal(rsp, PKTFLT_MATCH_COUNT_RSP_LEN, 0, 0);
}

uint32_t slmSetMcAddrListMsgHandler(void* msg, uint32_t len, uint8_t* freeMsg) {
  if (freeMsg) *freeMsg = 1;
  cliLogPrintf(kLog, 3, "Enter Set Multicast Address List Msg Handler\r\n");
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  if (!m || len < PKTFLT_MC_MSG_LEN) {
    cliLogPrintf(kLog, 1, "Set Multicast Address List: message of %u bytes refused", len);
    return 25;
  }
  // The BSS index sits behind the address area: bytes 16 to 1455 have room for 240 addresses of 6
  // bytes.
  PktFltBss* f = valid_bss(m[1456], "slmSetMcAddrListMsgHandler");
  if (!f) return 25;
  const uint32_t count = ld32(m + 12);
  if (count > PKTFLT_MAX_MC_ADDRS) {
    cliLogPrintf(kLog, 1, "Max Multicast Address List Exceeded\n");
    return 35;
  }
  // The new list replaces the old one, and a count of 0 empties it.
  f->mcCount = count;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* a = m + 16 + 6 * i;
    std::memcpy(f->mcAddrs[i], a, 6);
    cliLogPrintf(kLog, 4, "Multicast Address %d %x:%x:%x:%x:%x:%x\r\n", i, a[0], a[1], a[2], a[3], a[4], a[5]);
  }
  return 0;
}

// --- Frames -----------------------------------------------------------------------------------
uint32_t ProcessRxPacket_MCFilterMatch(uint32_t bdIdx, uint32_t wq, uint32_t etherType) {
  cliLogPrintf(kLog, 4, "ProcessRxPacket_MCFilterMatch ");
  if (bdIdx == 0) {
    cliLogPrintf(kLog, 1, "Zero BdIdx in ProcessRxPacket_MCFilterMatch ");
    return 0;
  }
  PwrSaveRxView* v = &g_view;
  bool wanted = false;
  if (PwrSave_RxViewLoad(bdIdx, v)) {
    const tHalBssEntry* bss = PwrSave_RxViewBss(v);
    const PktFltBss* f = bss ? slmPktFltGetBss(bss->bssIdx) : nullptr;
    uint8_t a1[6];
    // Address 1 starts at byte 4 of the 802.11 header, after frame control and duration. The
    // duplicate check comes last, so it runs only for frames whose address is on the list.
    if (f && f->mcCount && PwrSave_RxRead(v, 4, a1, 6) && in_mc_list(*f, a1))
      wanted = PwrSave_HandledAsDuplicateRa(bdIdx, etherType) == 0;
  }
  if (wanted)
    to_host(bdIdx, wq);
  else
    drop(bdIdx, wq);
  // 1 means the frame has been taken off wq, here even when it could not be loaded and was
  // dropped. 0 means that it was left there.
  return 1;
}

// Runs the filters of the frame's BSS over it and then forwards, drops or holds it. Mode 1 decides
// between host and drop, while mode 2 holds matching frames in the coalesce buffer. A return of 0
// leaves the frame on wq; 1 means that it was consumed.
uint32_t ProcessRxPacket_ForFilterMatch(uint32_t bdIdx, uint32_t wq) {
  if (bdIdx == 0) {
    cliLogPrintf(kLog, 1, "Zero BdIdx in ProcessRxPacket_ForFilterMatch ");
    return 0;
  }
  PwrSaveRxView* v = &g_view;
  if (!PwrSave_RxViewLoad(bdIdx, v)) return 0;
  const tHalBssEntry* bss = PwrSave_RxViewBss(v);
  if (!bss) {
    cliLogPrintf(kLog, 2, "Unknown Bss Ctxt");
    return 0;
  }
  const uint8_t bssIdx = bss->bssIdx;
  PktFltBss* f = valid_bss(bssIdx, nullptr);
  if (!f) {
    cliLogPrintf(kLog, 2, "Invalid Bss Indx");
    return 0;
  }
  // The read result is not checked, so the zero fill makes a failed read an all-zero address
  // instead of stack contents.
  uint8_t a1[6] = {};
  PwrSave_RxRead(v, 4, a1, 6);
  const uint32_t mode = f->mode;
  bool evaluate = mode == 1;
  // In mode 2 a non-empty multicast list is a gate: a frame whose Address 1 is not on it skips the
  // filters and is treated as unmatched. With an empty list every frame is evaluated.
  if (mode == 2 && f->mcCount) {
    if (in_mc_list(*f, a1)) {
      cliLogPrintf(kLog, 4, "Multicast Address Match Found\n");
      evaluate = true;
    }
  } else if (mode == 2) {
    evaluate = true;
  }
  int matched = -1;
  uint32_t mMatched = 0;
  bool anyDiffer = false;
  for (uint32_t i = 0; evaluate && i < PKTFLT_MAX_FILTERS && matched < 0; ++i) {
    const PktFltRecord& r = f->filters[i];
    if (!r.valid) continue;
    const uint32_t n = r.nRules < PKTFLT_MAX_RULES ? r.nRules : PKTFLT_MAX_RULES;
    // m counts rules that matched, e counts not-equal rules that found equal data, and d notes a
    // not-equal rule that found a difference. Take mode 1 with the single rule "EtherType not
    // equal 0x0806". An ARP frame gives e = 1 = n with m = 0 and is dropped, while an IPv4 frame
    // sets d, matches no filter and goes to the host if no later filter matches.
    uint32_t m = 0, e = 0;
    bool d = false;
    for (uint32_t k = 0; k < n; ++k) {
      const PktFltRule& rule = r.rules[k];
      cliLogPrintf(kLog, 4, "[%d][%d] eProtocolLayer=0x%x, eCmpFlag=0x%x", i, k, rule.layer, rule.cmp);
      // For layer 1 this comparison type tests the address class instead of bytes: data[0] is 1
      // for unicast, 2 for multicast and 3 for broadcast, and offset and mask are not used.
      if (rule.layer == 1 && rule.cmp == CMP_TYPE_MASK_NOT_EQUAL) {
        // The address class of Address 1.
        cliLogPrintf(kLog, 4, "DestAdd=%x:%x:%x:%x:%x:%x", a1[0], a1[1], a1[2], a1[3], a1[4], a1[5]);
        // The broadcast address also has the group bit set, so it must be excluded from multicast.
        const bool bcast = slmPktFltIsBroadcast(a1), mcast = !bcast && (a1[0] & 1);
        if (bcast) cliLogPrintf(kLog, 4, "Found BCAST\n");
        if (mcast) cliLogPrintf(kLog, 4, "Found MCAST\n");
        if (rule.data[0] == 1 && !bcast && !mcast) {
          ++m;
          cliLogPrintf(kLog, 4, "UCAST filter matched!\n");
        } else if (rule.data[0] == 2 && mcast) {
          ++m;
          cliLogPrintf(kLog, 4, "MCAST filter matched!\n");
        } else if (rule.data[0] == 3 && bcast) {
          ++m;
          cliLogPrintf(kLog, 4, "BCAST filter matched!\n");
        }
      } else {
        uint32_t pos = 0;
        bool readable = true;
        if (!rule_position(v, rule, &pos, &readable)) continue;
        uint8_t bytes[8];
        const uint32_t len = rule.dataLen <= 8 ? rule.dataLen : 8;
        // Bytes past the frame end never match.
        readable = readable && PwrSave_RxRead(v, pos, bytes, len);
        if (readable) {
          bool equal = true;
          const bool masked = rule.cmp == CMP_TYPE_MASK_EQUAL || rule.cmp == CMP_TYPE_MASK_NOT_EQUAL;
          // The mask is applied to the frame byte only, so rule data must already be masked: with
          // mask 0xf0, data 0x40 matches a frame byte 0x45 but data 0x45 never can.
          for (uint32_t j = 0; j < len; ++j)
            if ((masked ? (bytes[j] & rule.mask[j]) : bytes[j]) != rule.data[j]) equal = false;
          cliLogPrintf(kLog, 4, "RxData=0x%x, compareData=0x%x", ld32(bytes), ld32(rule.data));
          switch (rule.cmp) {
            case CMP_TYPE_EQUAL:
              if (equal) {
                ++m;
                cliLogPrintf(kLog, 4, "CMP_TYPE_EQUAL filter matched!\n");
              }
              break;
            case CMP_TYPE_MASK_EQUAL:
              if (equal) {
                ++m;
                cliLogPrintf(kLog, 4, "CMP_TYPE_MASK_EQUAL filter matched!\n");
              }
              break;
            case CMP_TYPE_NOT_EQUAL:
            case CMP_TYPE_MASK_NOT_EQUAL:
              if (equal) {
                ++e;
              } else {
                cliLogPrintf(kLog, 4, rule.cmp == CMP_TYPE_NOT_EQUAL ? "CMP_TYPE_NOT_EQUAL filter matched!\n"
                                                                     : "CMP_TYPE_MASK_NOT_EQUAL filter matched!\n");
                // In mode 2 a difference counts as a full match of the rule; in mode 1 it only
                // sets d, which is looked at after all filters have failed.
                if (mode == 2) ++m;
                d = true;
              }
              break;
            default: break;
          }
        }
      }
      // Leaves the filter once it can no longer match. In mode 2, m == k after rule k means that
      // one rule has missed. In mode 1 both totals must be out of reach of n: neither rose at k =
      // 0, or each stands at 1 at k = 1. Rules behind the break are not examined and so cannot set
      // d.
      if ((mode == 1 && m == k && e == k) || (mode == 2 && m == k)) {
        cliLogPrintf(kLog, 4, "MNF c%d m%d d%d", k, m, d ? 1 : 0);
        break;
      }
    }
    anyDiffer = anyDiffer || d;
    // The first matching filter in id order wins and ends the outer loop. A filter without rules
    // has n = 0 and matches at once.
    if ((mode == 1 && (m == n || e == n)) || (mode == 2 && m == n)) {
      matched = static_cast<int>(i);
      mMatched = m;
      if (valid_bss(bssIdx, nullptr)) ++f->matchCount[i];
    }
  }
  if (matched >= 0 && mode == 1) {
    // A mode 1 match with m above 0 means all rules matched. With m at 0 the match came from e ==
    // n, or from a filter without rules, and the frame is dropped.
    if (mMatched > 0) {
      to_host(bdIdx, wq);
    } else {
      cliLogPrintf(kLog, 4, "Drop Packet \n");
      drop(bdIdx, wq);
    }
  } else if (matched >= 0 && mode == 2) {
    // The descriptor leaves wq here and then belongs to the coalesce buffer, which a flush empties
    // to the host.
    halBmu_CmdReadWqPop(wq, "ProcessRxPacket_ForFilterMatch", __LINE__);
    slmCoalescePacket(bdIdx);
    slmStartCoalesceTimer(f->filters[matched].delayMs);
  } else if (mode == 1 && anyDiffer) {
    to_host(bdIdx, wq);
  } else if (mode == 2) {
    // The held frames go out first, so the host still gets them ahead of this later one.
    slmFlushCoalesceBuffer();
    to_host(bdIdx, wq);
  } else {
    cliLogPrintf(kLog, 4, "MNF Drop Packet");
    drop(bdIdx, wq);
  }
  return 1;
}

// --- Coalescing -------------------------------------------------------------------------------
uint32_t slmEnableCoalesceFilter(void) {
  cliLogPrintf(kLog, 4, "+slmEnableCoalesceFilter");
  gCoalesce.enabled = 1;
  return 0;
}

// Stops the timer but keeps the held descriptors; pushing them out is the job of
// slmFlushCoalesceBuffer.
uint32_t slmDisableCoalesceFilter(void) {
  cliLogPrintf(kLog, 4, "+slmDisableCoalesceFilter");
  gCoalesce.enabled = 0;
  CorexTimer_Stop(&g_coalesceTimer);
  // 0 lets the next slmStartCoalesceTimer call start the timer with whatever delay it is given.
  gCoalesce.gCoalesceDelay = 0;
  return 0;
}

uint32_t slmIsCoalesceEnabled(void) { return gCoalesce.enabled; }

void slmCoalescePacket(uint32_t bdIdx) {
  const uint32_t token = PwrSaveUtility_EnterLock();
  if (gCoalesce.gTotalMatchedPdus < PKTFLT_COALESCE_MAX) gCoalesce.bds[gCoalesce.gTotalMatchedPdus++] = bdIdx;
  // Copied under the lock, so the log and the full test below use the same value.
  const uint32_t held = gCoalesce.gTotalMatchedPdus;
  PwrSaveUtility_ExitLock(token);
  cliLogPrintf(kLog, 4, "+slmCoalescePacket: bdPduIndex=%d, gTotalMatchedPdus=%d", bdIdx, held);
  // Called after the lock is released, because the flush takes the lock itself.
  if (held >= PKTFLT_COALESCE_MAX) slmFlushCoalesceBuffer();
}

void slmStartCoalesceTimer(uint32_t delayMs) {
  cliLogPrintf(kLog, 4, "+slmStartCoalesceTimer: gCoalesceDelay=%d, coalesceDelay=%d", gCoalesce.gCoalesceDelay,
               delayMs);
  // The shortest delay wins: with 100 set, a request for 200 or 100 changes nothing, so later
  // frames do not push the deadline back, while 50 restarts the timer with 50.
  if (gCoalesce.gCoalesceDelay != 0 && gCoalesce.gCoalesceDelay <= delayMs) return;
  gCoalesce.gCoalesceDelay = delayMs;
  cliLogPrintf(kLog, 4, "slmStartCoalesceTimer: restart timer (gCoalesceDelay=%d)", delayMs);
  CorexTimer_Stop(&g_coalesceTimer);
  CorexTimer_Start(&g_coalesceTimer, delayMs, 0, 0, 1, slmCoalesceTimeoutHandler, nullptr);
}

void slmFlushCoalesceBuffer(void) {
  cliLogPrintf(kLog, 4, "+slmFlushCoalesceBuffer (gTotalMatchedPdus=%d)", gCoalesce.gTotalMatchedPdus);
  // Returning here also leaves the enabled flag as it was; a flush that has frames to push ends
  // with it set to 1.
  if (gCoalesce.gTotalMatchedPdus == 0) return;
  // Stops the timer and zeroes the delay before the buffer is emptied, so the next matched frame
  // starts a new period.
  slmDisableCoalesceFilter();
  const uint32_t token = PwrSaveUtility_EnterLock();
  for (uint32_t i = 0; i < gCoalesce.gTotalMatchedPdus && i < PKTFLT_COALESCE_MAX; ++i) {
    const uint32_t bd = gCoalesce.bds[i];
    // The slot is zeroed as its descriptor is taken, and a 0 entry is never pushed.
    gCoalesce.bds[i] = 0;
    cliLogPrintf(kLog, 4, "uBdIdx=0x%x", bd);
    if (bd) slmCommonPushBd(bd, SLM_HOST_WQ, "slmFlushCoalesceBuffer", __LINE__);
  }
  gCoalesce.gTotalMatchedPdus = 0;
  PwrSaveUtility_ExitLock(token);
  slmEnableCoalesceFilter();
  cliLogPrintf(kLog, 4, "-slmFlushCoalesceBuffer");
}

void slmCoalesceTimeoutHandler(void*) {
  cliLogPrintf(kLog, 4, "+slmCoalesceTimeoutHandler");
  slmFlushCoalesceBuffer();
}

void slmDeinitCoalesceBuffer(void) {
  cliLogPrintf(kLog, 4, "+slmDeinitCoalesceBuffer");
  // Stopped first so that the timeout does not start a flush of its own; frames still held then go
  // to the host instead of being lost.
  CorexTimer_Stop(&g_coalesceTimer);
  gCoalesce.gCoalesceDelay = 0;
  if (gCoalesce.gTotalMatchedPdus) slmFlushCoalesceBuffer();
}
