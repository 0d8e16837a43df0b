// The links that start without a BR/EDR page: LE master links for LE Create
// Connection, the advertising sets' slave links in their one shared slave
// piconet and its hand-over, and the local-loopback connection; with the
// services beside them: the LE check of the periodic slot checker, the end of an
// open LE host request, the own piconet's random refresh and the coexistence
// side's role-switch request.
#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "llm_activity.h"
#include "llm_conndb.h"
#include "llm_connmngr.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_le.h"
#include "llm_le_conn.h"
#include "llm_pending.h"
#include "llm_scan_jobs.h"
#include "llm_sec.h"
#include "llm_sec_proc.h"
#include "llm_sniff.h"
#include "llm_sync.h"
#include "llm_windows.h"
#include "slc_afh.h"
#include "sys_db.h"
#include "sys_util.h"

// Links are built from index-set entries and pool buffers, and a creation that fails part way
// gives back what it took before returning null. A piconet whose role is 0 makes the new link a
// master, and one from take_piconet has role 1. Advertising links share one piconet, tracked by
// LLM_AdvLinkShare: LLM_leCreateAdvLink counts a link in, LLM_linkSlotRelease counts it out and
// moves the remaining sets, and LLM_leSharedPiconetRestore retries when no piconet was free for
// that move. Connection records are hooked into and out of SLC_leConns under the buffer lock,
// because the frame engine reaches them through that table.
uint32_t LLM_seedWord;
LLM_LinkRecord* LLM_loopbackLink;

namespace {
SYS_DB_PiconetRecord* take_piconet() {
  SYS_DB_PiconetRecord* p = LLM_connDbAllocPiconet();
  if (p) p->role = 1;
  return p;
}
// The search stops before the last table entry, which is the own piconet, so passing that one or
// null releases nothing.
void release_piconet(SYS_DB_PiconetRecord* p) {
  for (uint32_t i = 0; i + 1 < SYS_DB_PICONETS; ++i)
    if (SYS_DB_piconets[i] == p) {
      p->role = 0;
      LLM_indexSetRelease(&LLM_piconetSlots, static_cast<uint8_t>(i));
    }
}
// The record is not marked as taken here; LLM_leCreateLink sets in_use only once nothing more can
// fail, so its error path has no record to give back.
LLM_LeConnRecord* take_record() {
  for (LLM_LeConnRecord& r : LLM_leConnRecords)
    if (!r.in_use) return &r;
  return nullptr;
}
// The local clock accuracy: configuration item 54 when item 27 bit 0 says so, else 20 ppm.
uint32_t local_ppm() {
  return (LLM_cfgByte(27, 0) & 1) ? LLM_cfgByte(54, 0) : 20;
}
}  // namespace

// Returns null with the link and its index given back when a link or LM record is missing. The
// cipher side record is taken only with local feature bit 0 (LE encryption) set, and a failure to
// get it does not fail the link: lm->side is then simply not set here.
LLM_LinkRecord* LLM_leCreateLinkRecord(SYS_DB_PiconetRecord* piconet) {
  const uint8_t index = LLM_indexSetTakeFirst(&LLM_linkIndexes);
  if (index == LLM_INDEX_NONE) return nullptr;
  LLM_LinkRecord* link = LLM_connDbAllocLink(index);
  LLM_LmRecord* lm = link ? LLM_connDbAllocLmRecord() : nullptr;
  if (!lm) {
    if (link) LLM_connDbFreeLink(link);
    LLM_indexSetRelease(&LLM_linkIndexes, index);
    return nullptr;
  }
  link->lm = lm;
  lm->link = link;
  link->piconet = piconet;
  if (LLM_LE_localFeatures()[0] & 0x01) {
    if (void* side = LLM_connDbAllocSideRecord()) {
      std::memset(side, 0, sizeof(LLM_LeCipher));
      static_cast<LLM_LeCipher*>(side)->auth_payload_timeout = 3000;
      lm->side = side;
    }
  }
  return link;
}

LLM_LinkRecord* LLM_leCreateLink(const uint8_t* bd_addr, SYS_DB_PiconetRecord* piconet) {
  // This is decided before a missing piconet is replaced, so a null argument always gives a slave
  // link in a piconet of its own.
  const bool master = piconet && piconet->role == 0;
  bool taken_here = false;
  if (!piconet) {
    piconet = take_piconet();
    if (!piconet) return nullptr;
    taken_here = true;
  }
  LLM_LinkRecord* link = LLM_leCreateLinkRecord(piconet);
  LLM_LeConnRecord* r = link ? take_record() : nullptr;
  LLM_SubrateRecord* sub = nullptr;
  // Only slave links get a subrate record, and for them it is mandatory: the check below fails the
  // creation without it.
  if (r && !master) {
    sub = reinterpret_cast<LLM_SubrateRecord*>(LLM_connDbAllocSideRecord());
    if (sub) {
      std::memset(sub, 0, sizeof *sub);
      LLM_initSubrateRecord(sub);  // not subrated
    }
  }
  if (!link || !r || (!master && !sub)) {
    if (sub) BT_BufFree(reinterpret_cast<uint8_t*>(sub));
    if (link) {
      // The index is read before the link is freed, since it lives in the link. The LM record goes
      // first for the same reason, as it is reached through link->lm.
      const uint8_t index = link->link_index;
      LLM_connDbReleaseLmRecord(link->lm);
      link->lm = nullptr;
      LLM_connDbFreeLink(link);
      LLM_indexSetRelease(&LLM_linkIndexes, index);
    }
    if (taken_here) release_piconet(piconet);
    return nullptr;
  }
  std::memcpy(link->peer_addr, bd_addr, 6);
  link->lm->proc.host_packet_types = 0;
  link->lm->power.level = 7;
  LLM_linkTable[link->link_index].kind = LLM_LINK_LE;
  link->lm->subrate = sub;
  *r = {};
  r->in_use = 1;
  r->link = link;
  r->slc.link = link;
  // The clock accuracy code sits in the top three bits and the hop increment in the low five, as
  // in the last CONNECT_REQ octet. The hop stays 0 until LLM_LE_initiatorLinkTiming fills it.
  r->params.hop_sca = static_cast<uint8_t>(LLM_LE_scaCode(local_ppm()) << 5);
  r->packet_limit = 16;
  link->lm->proc.conn_flags |= 0x04;
  link->lm->proc.buffers_per_packet = 1;
  // The frame engine serves the connection through its record.
  BT_BufLock();
  for (SLC_LeConn*& c : SLC_leConns)
    if (!c) {
      c = &r->slc;
      break;
    }
  BT_BufUnlock();
  return link;
}

// The last piconet entry is the own piconet; its role of 0 is what makes LLM_leCreateLink take the
// master branch.
LLM_LinkRecord* LLM_leCreateMasterLink(const uint8_t* bd_addr) {
  return LLM_leCreateLink(bd_addr, SYS_DB_piconets[SYS_DB_PICONETS - 1]);
}

LLM_LinkRecord* LLM_leCreateAdvLink(const uint8_t* bd_addr) {
  SYS_DB_PiconetRecord* shared = LLM_AdvLinkShare.piconet;
  bool new_share = false;
  if (!shared) {
    shared = take_piconet();
    if (!shared) return nullptr;
    new_share = true;
  }
  LLM_LinkRecord* link = LLM_leCreateLink(bd_addr, shared);
  if (!link) {
    if (new_share) release_piconet(shared);
    return nullptr;
  }
  // The share is updated only after the link exists. On failure a piconet taken for this call goes
  // back, while one already shared stays with the other links.
  ++LLM_AdvLinkShare.count;
  LLM_AdvLinkShare.piconet = shared;
  return link;
}

void LLM_LE_setAdvSetOfLink(LLM_LinkRecord* link, uint8_t set_index) {
  if (LLM_LeConnRecord* r = LLM_LE_record(link)) r->adv_set = set_index;
  // An index beyond the table is noted in the connection record but touches no set. A null link
  // detaches the set from both its link and its piconet.
  if (set_index < LLM_LE_ADV_SETS) {
    LLM_leAdvSets[set_index].link = link;
    LLM_leAdvSets[set_index].piconet = link ? link->piconet : nullptr;
  }
}

void LLM_LE_initiatorLinkTiming(LLM_LinkRecord* link, uint16_t interval) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r) return;
  const LLM_LeInitiatorSettings& in = LLM_leInit;
  r->params.interval = interval;
  r->params.latency = in.latency;
  r->params.timeout = in.timeout;
  r->params.min_ce = in.min_ce;
  r->params.max_ce = in.max_ce;
  r->params.access_address = in.access_address;
  std::memcpy(r->params.crc_init, in.crc_init, 3);
  // Keeps the accuracy bits written at creation and replaces only the hop increment.
  r->params.hop_sca = static_cast<uint8_t>((r->params.hop_sca & 0xE0) | (in.hop & 0x1F));
  std::memcpy(r->map.map, in.channel_map, 5);
  r->peer_addr_type = in.peer_addr_type;
  std::memcpy(r->peer_addr, in.peer_addr, 6);
  r->own_addr_type = in.own_addr_type;
  // Half the interval, capped to fit a byte: 24 gives 12, while 600 would give 300 and is stored
  // as 255.
  r->timing_byte = static_cast<uint8_t>(interval / 2 > 255 ? 255 : interval / 2);
  // The LE interval counts 1.25 ms and the link counts 0.625 ms slots, so 24 (30 ms) becomes 48.
  link->interval = static_cast<uint16_t>(2 * interval);
  // The frame engine's initiator and the connection it makes: the peer, the
  // CONNECT_REQ's link-layer data and the connection's first parameters.
  BT_BufLock();
  SLC_leInit = {};
  SLC_leInit.link = link;
  SLC_leInit.peer_type = in.peer_addr_type;
  std::memcpy(SLC_leInit.peer, in.peer_addr, 6);
  uint8_t* d = SLC_leConnReqData;
  std::memcpy(d, &in.access_address, 4);
  std::memcpy(d + 4, in.crc_init, 3);
  // Window size 1 and window offset 0, followed by interval, latency and timeout as little-endian
  // 16-bit values. The five channel map octets and the hop and accuracy octet complete the 22
  // octets.
  d[7] = 1;
  d[8] = d[9] = 0;
  auto put = [](uint8_t* q, uint16_t v) {
    q[0] = static_cast<uint8_t>(v);
    q[1] = static_cast<uint8_t>(v >> 8);
  };
  put(d + 10, interval);
  put(d + 12, in.latency);
  put(d + 14, in.timeout);
  std::memcpy(d + 16, in.channel_map, 5);
  d[21] = r->params.hop_sca;
  SLC_LeConn& c = r->slc;
  c.channel.access_address = in.access_address;
  std::memcpy(c.channel.crc_init, in.crc_init, 3);
  c.cur.interval = interval;
  c.cur.latency = in.latency;
  c.cur.timeout = in.timeout;
  c.cur.hop = static_cast<uint8_t>(in.hop & 0x1F);
  // The supervision timeout counts 10 ms, which is 16 slots: 200 (2 s) becomes 3200. The highest
  // timeout the Core allows, 3200, gives 51200 and still fits 16 bits.
  c.timeout_slots = static_cast<uint16_t>(16u * in.timeout);
  c.sca = static_cast<uint8_t>(r->params.hop_sca >> 5);
  std::memcpy(c.map, in.channel_map, 5);
  // The remap table is derived from c.map, so the map has to be copied first.
  SLC_AFH_BuildRemapTable(c.remap, c.map);
  BT_BufUnlock();
}

void LLM_LE_freeRecord(LLM_LinkRecord* link) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r) return;
  // The frame engine's pointer is removed under the lock before the record is cleared; otherwise
  // the engine could serve a connection whose record is being wiped.
  BT_BufLock();
  for (SLC_LeConn*& c : SLC_leConns)
    if (c == &r->slc) c = nullptr;
  BT_BufUnlock();
  *r = {};
}

// --- The shared slave piconet ---------------------------------------------------------------------
uint8_t LLM_linkSlotRelease(uint8_t i) {
  if (i >= LLM_LE_ADV_SETS) return 1;
  LLM_LeAdvSet& set = LLM_leAdvSets[i];
  // The leaving link keeps the old piconet, and the sets that stay move to a fresh one. With sets
  // 0, 1 and 2 in piconet P, releasing 0 takes the count from 3 to 2, gives sets 1 and 2 one new
  // piconet Q and makes Q the shared one.
  SYS_DB_PiconetRecord* old = set.piconet;
  LLM_AdvLinkShare.piconet = nullptr;
  // A count already at 0 stays there instead of wrapping to 255.
  if (LLM_AdvLinkShare.count) --LLM_AdvLinkShare.count;
  uint8_t result = 1;
  if (LLM_AdvLinkShare.count) {
    bool taken = false;
    SYS_DB_PiconetRecord* fresh = nullptr;
    for (uint32_t j = 0; j < LLM_LE_ADV_SETS; ++j) {
      LLM_LeAdvSet& other = LLM_leAdvSets[j];
      if (j == i || !other.piconet || other.piconet != old) continue;
      // One attempt serves all remaining sets. The flag is separate from the pointer so that a
      // failed attempt is not repeated; those sets then hold a null piconet and the result is 0.
      if (!taken) {
        fresh = take_piconet();
        taken = true;
      }
      other.piconet = fresh;
      if (other.link) other.link->piconet = fresh;
      if (!fresh) result = 0;
    }
    LLM_AdvLinkShare.piconet = fresh;
  }
  set.link = nullptr;
  set.piconet = nullptr;
  return result;
}

uint8_t LLM_leSharedPiconetRestore(void) {
  // There is work only when links are counted but have no shared piconet, the state a failed move
  // leaves behind. Returns 1 only when a piconet was found and handed out.
  if (LLM_AdvLinkShare.count == 0 || LLM_AdvLinkShare.piconet) return 0;
  SYS_DB_PiconetRecord* p = take_piconet();
  if (!p) return 0;
  for (LLM_LeAdvSet& s : LLM_leAdvSets)
    if (s.link && !s.piconet) {
      s.piconet = p;
      s.link->piconet = p;
    }
  LLM_AdvLinkShare.piconet = p;
  return 1;
}

// --- Local loopback -------------------------------------------------------------------------------
uint8_t LLM_loopbackStart(void) {
  LLM_stopPageScan();
  if (LLM_loopbackLink) return 0x09;
  LLM_LinkRecord* link = LLM_cmCreateLink(SYS_DB_piconets[SYS_DB_PICONETS - 1]);
  if (!link) {
    PFAL_DBG_Fault("llm_lnkmngr", 4164);
    return 0x07;  // no connection: Write Loopback Mode must not report success
  }
  LLM_loopbackLink = link;
  // The loopback link's peer is the device itself, so its own address goes into the link and the
  // Connection Complete event.
  const uint8_t* addr = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  if (addr) std::memcpy(link->peer_addr, addr, 6);
  link->sub_flags |= 0x08;
  if (uint8_t* ev = LLM_HCI_AllocEvent(11)) {
    LLM_HCI_SetEventHeader(ev, 0x03, 11);
    ev[2] = 0;
    ev[3] = link->link_index;
    ev[4] = 0;
    std::memcpy(ev + 5, link->peer_addr, 6);
    ev[11] = 0x01;
    ev[12] = 0x00;
    LLM_HCI_SendEvent(ev);
  }
  link->state = LLM_LINK_STATE_LOCAL_LOOPBACK;
  // The ACL link is reported first, then as many synchronous links as LLM_syncAllocLink grants.
  // Getting none still counts as success.
  LLM_ScoRecord* first = LLM_syncAllocLink(2, link, 0x0007, true);
  if (!first) return 0;
  // The mask keeps the clock within 28 bits and rounds it down to a multiple of 4: 0x1237 becomes
  // 0x1234.
  if (link->piconet) first->timing.base = SYS_DB_GetPiconetClock(link->piconet) & 0xFFFFFFC;
  first->timing.interval = 12;
  first->timing.offset = 0;
  LLM_scoReportComplete(link, first, 0, 0, true);
  while (LLM_ScoRecord* more = LLM_syncAllocLink(2, link, 0x0007, false)) LLM_scoReportComplete(link, more, 0, 0, true);
  return 0;
}

uint8_t LLM_loopbackStop(void) {
  if (!LLM_loopbackLink) return 0x02;
  // The link index is read from the loopback pointer, so the pointer is cleared only after the
  // release. The scan update comes last, when the loopback link is no longer recorded.
  LLM_lmReleaseLink(LLM_loopbackLink->link_index, 0x16, 1);
  LLM_loopbackLink = nullptr;
  LLM_cmScanUpdate();
  return 0;
}

// Drops the pointer without releasing the link, unlike LLM_loopbackStop.
void LLM_loopbackForget(void) { LLM_loopbackLink = nullptr; }

// --- Services ------------------------------------------------------------------------------------
uint8_t LLM_leMasterSlotCollision(uint32_t interval, uint32_t offset, uint32_t width) {
  for (LLM_LmRecord* conn : SYS_DB_linkList.le) {
    LLM_LinkRecord* link = conn ? conn->link : nullptr;
    const LLM_LeConnRecord* r = LLM_LE_record(link);
    // Only active connections in a piconet where this device is master are compared; slave links
    // and empty table entries are passed over.
    if (!r || !link->piconet || link->piconet->role != 0 || r->conn_state != LLM_LE_CMs_CONN_ACTIVE) continue;
    if (LLM_windowsCollide(interval, offset, width, conn->proc.le_interval, conn->proc.le_offset, 2)) return 1;
  }
  return 0;
}

uint8_t LLM_LE_masterConnectionsCollide(uint32_t t, uint32_t d, uint32_t w) { return LLM_leMasterSlotCollision(t, d, w); }

void LLM_leReportHostRequest(uint8_t event, LLM_LinkRecord* link, uint8_t status) {
  if (!link) return;
  switch (event) {
    // Closes the request with the given status and empty results: zero connection parameters here,
    // no feature data below. An event outside these cases sends nothing to the host.
    case CMeLE_CONN_PARAMS_UPDATE_LOCAL: LLM_HCI_leConnUpdateComplete(link->link_index, status, 0, 0, 0); break;
    case CMeLE_ENCR_EVENT_START_ENCRYPTION: LLM_LE_reportEncryptionResult(link, status, 0); break;
    case CMeLE_FEATURE_REQ_LOCAL: LLM_HCI_leReadRemoteFeaturesComplete(link->link_index, status, nullptr); break;
    case CMeLE_VERSION_REQ:
      if (link->lm)
        LLM_HCI_sendRemoteVersion(status, link->link_index, link->lm->proc.remote_version, link->lm->proc.remote_company,
                                  link->lm->proc.remote_subversion);
      break;
    default: break;
  }
}

void LLM_lmRefreshRandomValues(void) {
  uint8_t rand1[16], rand2[16];
  LLM_SP_generateRandom(rand1, 16);
  LLM_SP_generateRandom(rand2, 16);
  // The forced bit keeps the word from ever being 0: all-zero random octets give 0x4000.
  LLM_seedWord = (uint32_t{rand2[0]} | uint32_t{rand2[1]} << 8 | uint32_t{rand2[2]} << 16 | uint32_t{rand2[3]} << 24) |
                 0x4000;
  // A temporary link record that exists only to name the own piconet to LLM_secMasterKey; it is
  // never entered in a table.
  LLM_LinkRecord own{};
  own.piconet = SYS_DB_piconets[SYS_DB_PICONETS - 1];
  if (uint8_t* key = LLM_secMasterKey(&own)) {
    const uint8_t* addr = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
    uint8_t zero[6] = {};
    LLM_E22(rand1, rand2, 16, addr ? addr : zero, key);
  }
  std::memset(rand1, 0, sizeof rand1);
  std::memset(rand2, 0, sizeof rand2);
  LLM_SP_generateRandom(LLM_secBroadcastEnRand, 16);
}

uint8_t LLM_cxmRoleSwitchRequest(uint8_t link_index, uint8_t role) {
  LLM_LinkRecord* link = LLM_connDbAclLink(link_index);
  // An unknown link returns 0, the same value as a queued request, so 0 does not prove that a
  // switch was started.
  if (!link) return 0;
  if (!link->lm || !(link->lm->proc.cm_state & 0x40)) return 0x0C;
  if (role > 1) return 0x12;
  uint8_t* job = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
  if (!job) return 0x07;
  // The whole payload is cleared because only three of its bytes are written below.
  std::memset(job, 0, BT_StaticPools[BT_POOL_PDU].payload_size);
  // The Switch Role request as the host's command queues it, without a Command Status.
  job[0] = LLM_LMJOB_HOST_SWITCH;
  job[1] = link->link_index;
  job[9] = role;
  // The job is queued before the event is triggered, so the woken task finds it.
  BT_BufQueuePut(job, &BT_Queues[BT_Q_LLM_JOBS]);
  bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
  return 0;
}
