// LE connection parameter and channel-map updates: instants, the pending
// parameter and channel-map records handed to the frame engine, the stored
// connection parameter request, the interval, anchor and window-offset choice
// that keeps a master's anchors off its synchronous links and other LE
// connections, and the validation of a peer's LL_CONNECTION_PARAM_REQ.
#include <cstring>

#include "bt_buf.h"
#include "bt_dbg.h"
#include "bt_trace.h"
#include "llm_jobs.h"
#include "llm_le.h"
#include "llm_le_conn.h"
#include "llm_link_jobs.h"
#include "llm_pending.h"
#include "llm_sync.h"
#include "llm_timer.h"
#include "slc_afh.h"
#include "sys_db.h"

namespace {
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
bool is_master(const LLM_LinkRecord* link) { return link && link->piconet && link->piconet->role == 0; }
// Clock values have 28 bits and wrap. The order test below takes t as later when it is ahead by up
// to half the range: with c = 0x0FFFFFFE and t = 5, c - t wraps to 0x0FFFFFF9, so t is 7 ticks
// ahead. Equal values are not after each other.
uint32_t wrap(uint32_t v) { return v & 0x0FFFFFFF; }
// t is after c.
bool after(uint32_t t, uint32_t c) { return wrap(c - t) > 0x7FFFFFF; }

// The pending records go to the frame engine, which switches at the instant.
void post_params(LLM_LeConnRecord* r) {
  // The lock keeps the frame engine from seeing a half-written record, and the flag that announces
  // the record is set once all fields are in.
  BT_BufLock();
  SLC_LeConnParams& p = r->slc.pending;
  p.anchor = r->pending.anchor;
  p.instant = r->pending.instant;
  p.window_offset = r->pending.window_offset;
  p.window_size = r->pending.window_size;
  p.interval = r->pending.interval;
  p.timeout = r->pending.timeout;
  p.latency = r->pending.latency;
  // The low five bits of hop_sca are the hop increment; the bits above are dropped here.
  p.hop = static_cast<uint8_t>(r->pending.hop_sca & 0x1F);
  r->slc.flags |= 0x01;
  BT_BufUnlock();
}
void post_map(LLM_LeConnRecord* r) {
  BT_BufLock();
  std::memcpy(r->slc.pending_map, r->pending_map.map, 5);
  r->slc.map_instant = r->pending_map.instant;
  // Bit 0x02 announces a map and bit 0x01 a parameter set, so both kinds of update can wait at the
  // same time.
  r->slc.flags |= 0x02;
  BT_BufUnlock();
}
// Phase of a half-slot clock value within an interval given in slots, with clock bit 27 left out.
// For t = 1000 and interval 24, 1000 % 48 = 40 half slots, which is phase 20. An interval of 0
// gives 0 instead of a division by zero.
uint8_t phase_of(uint32_t t, uint16_t interval) {
  return interval ? static_cast<uint8_t>((((t & ~0x08000000u) % (2u * interval)) / 2u) & 0xFF) : 0;
}
}  // namespace

// Six times latency + 1 events ahead, so that a slave using its full latency still listens several
// times before the instant. The sum wraps at 16 bits like the event counter: counter 65530 with
// latency 1 gives 65542, which is 6. A link without an LE record gives 0.
uint16_t LLM_LE_instant(const LLM_LinkRecord* link) {
  const LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r) return 0;
  return static_cast<uint16_t>(r->slc.event_counter + 6u * (r->params.latency + 1u));
}

void LLM_LE_startInstantTimer(LLM_LinkRecord* link, bool channel_map) {
  const LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r) return;
  // link->interval is in slots. Eight latency spans are two more than LLM_LE_instant allows, so
  // the timer runs out after the instant: interval 48 with latency 0 gives 384 slots, while the
  // instant is 288 slots away.
  uint32_t slots = uint32_t{link->interval} * (r->params.latency + 1u) * 8u;
  if (!channel_map) {
    // Window size and offset are in 1.25 ms units, two slots each. They are read from the pending
    // record, which must be built before this call.
    slots += 2u * (r->pending.window_size + r->pending.window_offset);
  } else if (link->piconet && link->lm) {
    const uint32_t clock = SYS_DB_GetPiconetClock(link->piconet);
    // An anchor still ahead of the piconet clock delays the events, so its distance is added,
    // halved from half slots to slots.
    if (after(link->lm->anchor, clock)) slots += wrap(link->lm->anchor - clock) / 2;
  }
  LLM_timerRestart(LLM_TK_LE_CTRL, link->link_index, slots, LLM_TIMER_SLOTS_UNIT, nullptr);
}

// Looks across all links, not just one: LLM_LE_startHostUpdate holds back a host update while any
// link has parameters pending.
uint8_t LLM_LE_anyUpdatePending(void) {
  for (const LLM_LeConnRecord& r : LLM_leConnRecords)
    if (r.in_use && r.has_pending) return 1;
  return 0;
}

// Returns 0 with *next set to the state to wait in, or a status with *next left alone. cmd is the
// raw HCI command, whose three header bytes the build functions skip.
uint8_t LLM_LE_startHostUpdate(LLM_LinkRecord* link, uint8_t* cmd, uint8_t* next) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r) return 0x0C;
  const bool other = LLM_LE_anyUpdatePending();
  if (r->enc_state || r->ctrl_state || other) {
    if (other) {
      BT_DBG_LogText(0, "Params Update in progress so moving to differ queue");
      // A successful deferral is reported as 0x3A (Controller Busy) when some link has parameters
      // pending. When only this link's own encryption or control procedure is in the way, the
      // deferral's result is returned as it is.
      const uint8_t st = LLM_LE_deferCommand(link, CMeLE_CONN_PARAMS_UPDATE_LOCAL, cmd);
      return st == 0 ? 0x3A : st;
    }
    return LLM_LE_deferCommand(link, CMeLE_CONN_PARAMS_UPDATE_LOCAL, cmd);
  }
  const uint16_t instant = LLM_LE_instant(link);
  // Feature bit 0x02 is the connection parameter request procedure, which either role may start.
  // Nothing is pending for the frame engine yet: only the request record is filled, and the switch
  // is agreed later.
  if (r->used_features & 0x02) {
    const uint8_t st = LLM_LE_buildParamRequest(link, cmd, instant, 0);
    if (st) return st;
    LLM_LE_sendConnParamPdu(link, 0x0F);
    // 64000 slots are 40 s, the link layer's procedure response timeout.
    LLM_timerRestart(LLM_TK_LE_CTRL, link->link_index, 64000, LLM_TIMER_SLOTS_UNIT, nullptr);
    *next = CMs_LE_CTRL_PROCsW4_CONN_PARAM_RSP;
    return 0;
  }
  // Without the request procedure only the master can change the parameters, so a slave is
  // refused.
  if (!is_master(link)) return 0x0C;
  // The pending record comes first because both the PDU and the timer below are made from it. If
  // it cannot be built, nothing is sent.
  const uint8_t st = LLM_LE_buildPendingParams(link, cmd, instant, 0);
  if (st) return st;
  LLM_LE_sendConnUpdateReq(link, &r->pending);
  LLM_LE_startInstantTimer(link, false);
  *next = CMs_LE_CTRL_PROCsW4_ACK;
  return 0;
}

// Works for a master with no map pending. During another procedure on the link the command is
// deferred, not refused. The new map is recorded before the PDU is sent, so a refusal leaves the
// peer untold and both ends on the same map.
uint8_t LLM_LE_startChannelMapUpdate(LLM_LinkRecord* link, uint8_t* param) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r || !is_master(link) || r->has_pending_map) return 0x0C;
  if (r->enc_state || r->ctrl_state) return LLM_LE_deferCommand(link, CMeLE_CHANNEL_MAP_UPDATE_LOCAL, param);
  const uint16_t instant = LLM_LE_instant(link);
  const uint8_t st = LLM_LE_newChannelMap(link, LLM_leHostChannels, instant, 1);
  if (st) return st;
  LLM_LE_sendChannelMapReq(link, LLM_leHostChannels, instant);
  LLM_LE_startInstantTimer(link, true);
  return 0;
}

namespace {
// Gives the record of an LE link that is in the active connection state and does not have state
// bit 0x20 set, otherwise null. The kind is tested first, so other links are not looked up as LE
// records.
LLM_LeConnRecord* active_le_record(const LLM_LinkTableEntry& e) {
  LLM_LeConnRecord* r = e.kind == LLM_LINK_LE ? LLM_LE_record(e.record) : nullptr;
  return r && r->conn_state == LLM_LE_CMs_CONN_ACTIVE && !(e.record->state & 0x20) ? r : nullptr;
}
}  // namespace

void LLM_LE_channelMapToLinks(void) {
  for (uint32_t i = 0; i < LLM_LINK_COUNT; ++i) {
    const LLM_LinkTableEntry& e = LLM_linkTable[i];
    LLM_LeConnRecord* r = active_le_record(e);
    if (!r || !is_master(e.record)) continue;
    // A map still pending would refuse the new one (0x0C) and the classification
    // would be lost: the link is marked and takes it once the pending map is in use.
    if (r->has_pending_map) {
      r->map_update_marked = 1;
      continue;
    }
    (void)LLM_LE_dispatchEvent(e.record, CMeLE_CHANNEL_MAP_UPDATE_LOCAL, nullptr);
  }
}

void LLM_LE_markedChannelMapEvent(void) {
  for (uint32_t i = 0; i < LLM_LINK_COUNT; ++i) {
    const LLM_LinkTableEntry& e = LLM_linkTable[i];
    LLM_LeConnRecord* r = active_le_record(e);
    // A marked link that is not active at the moment keeps its mark for a later call.
    if (!r || !r->map_update_marked) continue;
    // Cleared before the dispatch, so that a mark set while the event is handled is not wiped out.
    r->map_update_marked = 0;
    (void)LLM_LE_dispatchEvent(e.record, CMeLE_CHANNEL_MAP_UPDATE_LOCAL, nullptr);
  }
}

uint8_t LLM_LE_newChannelMap(LLM_LinkRecord* link, const uint8_t map[5], uint16_t instant, uint8_t master) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  // There is room for one pending map, and a second must not overwrite a map whose instant is
  // already agreed with the peer.
  if (!r || r->has_pending_map) return 0x0C;
  std::memcpy(r->pending_map.map, map, 5);
  // LE has 37 data channels: four full bytes and five bits of the last. The upper three bits are
  // cleared whatever the source sent.
  r->pending_map.map[4] &= 0x1F;
  r->pending_map.instant = instant;
  r->has_pending_map = 1;
  // Flag bit 0x01 tells whose update is pending: set when the peer sent it, clear when this side
  // did. LLM_LE_buildPendingParams keeps the same rule.
  r->flags = static_cast<uint8_t>(master ? (r->flags & ~0x01) : (r->flags | 0x01));
  post_map(r);
  return 0;
}

// Slave side only. Kind 1 is a channel map, with its map at byte 5 and instant at byte 10; other
// kinds are read as a connection update, whose instant is at byte 14. The control data starts at
// byte 5 of the PDU buffer.
uint8_t LLM_LE_acceptPeerUpdate(uint8_t kind, LLM_LinkRecord* link, const uint8_t* pdu) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r || is_master(link) || !pdu) return 0x0C;
  const uint16_t instant = kind == 1 ? u16(pdu + 10) : u16(pdu + 14);
  const uint8_t st =
      kind == 1 ? LLM_LE_newChannelMap(link, pdu + 5, instant, 0) : LLM_LE_buildPendingParams(link, pdu, instant, 1);
  if (st) return st;
  // A passed instant is taken as received; the frame engine reports it.
  if (static_cast<uint16_t>(instant - r->slc.event_counter) >= 0x7FFF && (BT_DBG_LogMask() & BT_DBG_MASK_PACKETS)) {
    const uint8_t counter[2] = {static_cast<uint8_t>(r->slc.event_counter), static_cast<uint8_t>(r->slc.event_counter >> 8)};
    PFAL_DBG_HexDump(2, "Update Count Past,EvtC=", counter, 2);
  }
  // The events re-anchor before the instant.
  if (link->lm && link->lm->subrate) {
    // The job is posted before the mode bit is set because LLM_postSubrateJob turns away a record
    // whose mode is exactly 1. Setting the bit first on a mode of 0 would leave the link without
    // the job.
    LLM_postSubrateJob(link);
    link->lm->subrate->mode = static_cast<uint16_t>(link->lm->subrate->mode | 0x01);
  }
  return 0;
}

// The mode selects the source: 0 a host command, 1 a peer's connection update, 2 a peer's
// parameter request PDU, 3 a host command answering a stored request, 4 the stored request alone.
// Work is done on a copy of the current parameters, so fields the source lacks, such as the hop,
// carry over, and an error return leaves the pending record unchanged.
uint8_t LLM_LE_buildPendingParams(LLM_LinkRecord* link, const uint8_t* src, uint16_t instant, uint8_t mode) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r || r->has_pending) return 0x0C;
  LLM_LeParams p = r->params;
  // Set before LLM_LE_placeAnchor, which measures from the instant and may move it one event
  // earlier.
  p.instant = instant;
  // Skips the opcode and length. The connection handle follows, then minimum interval at 2,
  // maximum at 4, latency at 6 and timeout at 8.
  const uint8_t* c = src ? src + 3 : nullptr;  // command parameters
  switch (mode) {
    case 0:
      if (!src) return 0x1F;
      p.latency = u16(c + 6);
      p.timeout = u16(c + 8);
      p.interval = LLM_LE_chooseConnInterval(u16(c + 2), u16(c + 4), 0, 0, 3);
      // Needs the interval chosen just above, since the offset and anchor are worked out for it.
      LLM_LE_placeAnchor(link, &p);
      r->flags = static_cast<uint8_t>(r->flags & ~0x01);
      break;
    case 1:
      if (!src) return 0x1F;
      // A slave takes the master's window as sent and does not choose an anchor of its own.
      p.window_size = src[5];
      p.window_offset = u16(src + 6);
      p.interval = u16(src + 8);
      p.latency = u16(src + 10);
      p.timeout = u16(src + 12);
      r->flags |= 0x01;
      break;
    case 2:
      if (!src) return 0x1F;
      p.latency = u16(src + 9);
      p.timeout = u16(src + 11);
      // The peer's preferred periodicity in byte 13 guides the choice of interval; 0 means no
      // preference and is replaced by 3.
      p.interval = LLM_LE_chooseConnInterval(u16(src + 5), u16(src + 7), 0, 0, src[13] ? src[13] : 3);
      LLM_LE_placeAnchor(link, &p);
      r->flags = static_cast<uint8_t>(r->flags & ~0x01);
      break;
    case 3:
      if (!src) return 0x1F;
      p.latency = u16(c + 6);
      p.timeout = u16(c + 8);
      p.interval = LLM_LE_chooseConnInterval(u16(c + 2), u16(c + 4), 0, 0,
                                             r->has_param_req && r->param_req.periodicity ? r->param_req.periodicity : 3);
      LLM_LE_placeAnchor(link, &p);
      r->flags = static_cast<uint8_t>(r->flags & ~0x01);
      break;
    case 4:
      if (!r->has_param_req) return 0x1F;
      p.latency = r->param_req.latency;
      p.timeout = r->param_req.timeout;
      p.interval = LLM_LE_chooseConnInterval(r->param_req.interval_min, r->param_req.interval_max, 0, 0, 3);
      LLM_LE_placeAnchor(link, &p);
      r->flags = static_cast<uint8_t>(r->flags & ~0x01);
      break;
    default: return 0x1F;
  }
  r->pending = p;
  r->has_pending = 1;
  // Last, because it copies r->pending into the frame engine's record and announces it.
  post_params(r);
  return 0;
}

uint8_t LLM_LE_buildParamRequest(LLM_LinkRecord* link, const uint8_t* src, uint16_t instant, uint8_t mode) {
  LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r) return 0x0C;
  // Mode 3 answers a request and needs one stored; the other modes start a new one and are refused
  // while one is stored. A request in progress is therefore not overwritten.
  if ((mode == 3) != (r->has_param_req != 0)) return 0x0C;
  LLM_LeParamRequest& q = r->param_req;
  LLM_LeParams tmp = r->params;
  tmp.instant = instant;
  switch (mode) {
    case 0: {
      const uint8_t* c = src + 3;
      tmp.latency = u16(c + 6);
      tmp.timeout = u16(c + 8);
      tmp.interval = LLM_LE_chooseConnInterval(u16(c + 2), u16(c + 4), 0, 0, 3);
      LLM_LE_placeAnchor(link, &tmp);
      // The instant and window offset are read after LLM_LE_placeAnchor has settled them. One
      // offset is proposed, and 0xFFFF marks the other five as unused.
      q = {u16(c + 2), u16(c + 4), tmp.latency, tmp.timeout, 0, tmp.instant, {tmp.window_offset, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}};
      break;
    }
    case 1:
      q.interval_min = u16(src + 5);
      q.interval_max = u16(src + 7);
      q.latency = u16(src + 9);
      q.timeout = u16(src + 11);
      q.periodicity = src[13];
      q.reference_count = u16(src + 14);
      for (int i = 0; i < 6; ++i) q.offset[i] = u16(src + 16 + 2 * i);
      break;
    case 3: {
      const uint8_t* c = src + 3;
      tmp.latency = u16(c + 6);
      tmp.timeout = u16(c + 8);
      // The peer's periodicity still steers the interval. Only the fields below are replaced;
      // periodicity and offsets 1 to 5 stay as the stored request had them.
      tmp.interval = LLM_LE_chooseConnInterval(u16(c + 2), u16(c + 4), 0, 0, q.periodicity ? q.periodicity : 3);
      LLM_LE_placeAnchor(link, &tmp);
      q.interval_min = u16(c + 2);
      q.interval_max = u16(c + 4);
      q.latency = tmp.latency;
      q.timeout = tmp.timeout;
      q.reference_count = tmp.instant;
      q.offset[0] = tmp.window_offset;
      break;
    }
    case 5: break;
    default:
      r->has_param_req = 0;
      return 0x1E;
  }
  r->has_param_req = 1;
  return 0;
}

// Returns 1 for an acceptable request, and 0 for a bad one, for another event or for no PDU.
uint8_t LLM_LE_checkParamRequest(uint8_t event, const uint8_t* pdu) {
  if (event != CMeLE_CONN_PARAM_REQ_RCVD || !pdu) return 0;
  const uint16_t min = u16(pdu + 5), max = u16(pdu + 7), latency = u16(pdu + 9), timeout = u16(pdu + 11);
  // Intervals of 6 to 3200 are 7.5 ms to 4 s in 1.25 ms units, and timeouts of 10 to 3200 are 100
  // ms to 32 s in 10 ms units. One timeout unit equals eight interval units, hence the factor 8: a
  // maximum interval of 100 passes with timeout 13 (104) but not with 12 (96).
  if (max < min || min < 6 || min > 3200 || max < 6 || max > 3200 || latency >= 500 || timeout < 10 ||
      timeout > 3200 || max > 8u * timeout)
    return 0;
  for (int i = 0; i < 6; ++i) {
    // 0xFFFF marks an unused offset and is skipped.
    const uint16_t o = u16(pdu + 16 + 2 * i);
    if (o != 0xFFFF && o > max) return 0;
  }
  return 1;
}

// Mind the sense of the result: 0 means that the stored request is already met by the current
// parameters, 1 that something differs or that no request is stored. With interval 24 in use, a
// request for 20 to 30 with the same latency and timeout gives 0.
uint8_t LLM_LE_paramsUnchanged(const LLM_LinkRecord* link) {
  const LLM_LeConnRecord* r = LLM_LE_record(link);
  if (!r || !r->has_param_req) return 1;
  const LLM_LeParamRequest& q = r->param_req;
  return q.interval_min <= r->params.interval && r->params.interval <= q.interval_max &&
                 q.latency == r->params.latency && q.timeout == r->params.timeout
             ? 0
             : 1;
}

// --- Anchor and offsets ----------------------------------------------------------------------------
void LLM_LE_placeAnchor(LLM_LinkRecord* link, LLM_LeParams* p) {
  const LLM_LeConnRecord* r = LLM_LE_record(link);
  SYS_DB_PiconetRecord* own = SYS_DB_piconets[SYS_DB_PICONETS - 1];
  const uint32_t c = own ? SYS_DB_GetPiconetClock(own) : 0;
  // The interval is doubled from 1.25 ms units to slots. The link itself is left out of the
  // search, or its present anchor would count as a collision.
  const uint16_t o = LLM_LE_chooseOffsetFor(static_cast<uint16_t>(2 * p->interval), link);
  if (link && link->lm) link->lm->proc.le_offset = o;
  uint32_t a = LLM_nextPeriodicInstant(c, 2u * p->interval, o, c >> 27 & 1, nullptr, 0);
  uint32_t b = link && link->lm ? link->lm->anchor : 0;
  const uint16_t cur = r ? r->params.interval : p->interval;
  // Moves the old anchor on to the event at the instant. An interval unit is four half slots, so
  // interval 24 and six events add 576. The event difference is cut to 16 bits to survive a
  // counter wrap.
  if (r) b = wrap(b + 4u * cur * static_cast<uint16_t>(p->instant - r->slc.event_counter));
  // The first new anchor has to lie after the old one at the instant. Steps of the new interval
  // keep the chosen phase, and the guard bounds the loop.
  for (uint32_t guard = 0; !after(a, b) && guard < 0x10000; ++guard) a = wrap(a + 4u * p->interval);
  p->anchor = a;
  // Half slots are rounded to 1.25 ms units, less one. A distance of 40 gives 42 >> 2 = 10, so
  // offset 9, and with window size 2 the anchor falls in the middle of the window.
  int32_t w = static_cast<int32_t>(((wrap(a - b) + 2) & 0xFFFF) >> 2) - 1;
  if (w < 0) {
    // The new anchor is too close behind the old one for an offset. Counting from one event
    // earlier makes room: with interval 24 in use and a distance of 1, the offset becomes 23.
    --p->instant;
    w = cur - 1;
  }
  p->window_offset = static_cast<uint16_t>(w);
  p->window_size = 2;
}

uint8_t LLM_LE_offsetCollides(const LLM_LePeriodic* list, uint32_t count, uint16_t offset, uint16_t interval) {
  for (uint32_t i = 0; i < count; ++i) {
    const LLM_LePeriodic& e = list[i];
    if (!e.interval || !interval) continue;
    // The longer interval's offset is reduced by the shorter interval. An entry of interval 12 at
    // offset 4 is hit by offset 16 in interval 24, since 16 % 12 = 4. Only equal start slots count
    // as a collision.
    if (e.interval < interval ? offset % e.interval == e.offset : e.offset % interval == offset) return 1;
  }
  return 0;
}

uint32_t LLM_LE_collectPeriodic(LLM_LePeriodic* out, const LLM_LinkRecord* link, uint16_t interval) {
  uint32_t n = 0;
  // Only intervals that divide one another keep a fixed phase; the others drift, and no offset
  // could avoid them. An interval of 0 is harmless: 0 % j is already 0, so j % interval is not
  // evaluated.
  auto compatible = [interval](uint16_t j) { return j && (j == interval || interval % j == 0 || j % interval == 0); };
  auto insert = [&](uint16_t offset, uint16_t j, uint8_t kind) {
    // 22 is the size of the caller's array; further entries are dropped.
    if (n >= 22) return;
    uint32_t at = n;
    // Insertion keeps the list sorted by offset, which LLM_LE_chooseOffsetFromList relies on.
    while (at > 0 && out[at - 1].offset > offset) {
      out[at] = out[at - 1];
      --at;
    }
    out[at] = {offset, j, kind};
    ++n;
  };
  for (uint32_t i = 0; i < LLM_LINK_COUNT; ++i) {
    const LLM_LinkTableEntry& e = LLM_linkTable[i];
    if (!e.record || e.record == link) continue;
    if (e.kind == LLM_LINK_LE) {
      const LLM_LeConnRecord* r = LLM_LE_record(e.record);
      // Only links where this device is master have anchors that it placed itself.
      if (!r || r->conn_state != LLM_LE_CMs_CONN_ACTIVE || !is_master(e.record) || !e.record->lm) continue;
      const uint16_t j = e.record->interval;
      if (compatible(j)) insert(phase_of(e.record->lm->anchor, j), j, e.kind);
    } else if (e.kind == LLM_LINK_SYNC0 || e.kind == LLM_LINK_SYNC) {
      const LLM_ScoRecord* sco = LLM_scoAtIndex(i);
      if (!sco || !sco->timing.interval || !is_master(sco->parent)) continue;
      // Synchronous timing is kept in half slots and is halved to match the LE intervals in slots.
      const uint16_t tsco = static_cast<uint16_t>(sco->timing.interval / 2);
      if (compatible(tsco)) insert(phase_of(sco->timing.base + sco->timing.offset, tsco), tsco, e.kind);
    }
  }
  return n;
}

uint16_t LLM_LE_chooseOffsetFromList(const LLM_LePeriodic* list, uint32_t count, uint16_t interval) {
  uint32_t set = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (list[i].kind == LLM_LINK_LE) continue;
    // One bit for each pair of slots taken by a synchronous link, so offset 4 sets bit 2.
    set |= 1u << ((list[i].offset / 2) & 31);
    if (list[i].interval != 6) break;
  }
  if (set && set <= 7) {
    // Indexed by which of the three slot pairs in a six-slot period are busy. Pairs 0 and 1 busy
    // give set = 3 and offset 4; pairs 0 and 2 give set = 5 and offset 2. With all three busy the
    // result is 0.
    static constexpr uint16_t kOffset[7] = {4, 0, 4, 2, 2, 0, 0};
    uint16_t o = kOffset[set - 1];
    for (uint32_t i = 0; i < count; ++i)
      if (list[i].kind == LLM_LINK_LE && list[i].offset == o) o = static_cast<uint16_t>(o + 6);
    return o;
  }
  const bool with6 = interval % 6 == 0;
  if (!with6) {
    if (!count) return 0;
    // Longer intervals use a wider step to spread the seven tries: interval 40 gives step 4 and
    // offsets 0 to 24. If all collide, the last one tried is returned.
    const uint16_t step = interval < 16 ? 2 : static_cast<uint16_t>(2 * (interval / 16));
    uint16_t o = 0;
    for (int t = 0; t < 7; ++t) {
      o = static_cast<uint16_t>(t * step);
      if (!LLM_LE_offsetCollides(list, count, o, interval)) return o;
    }
    return o;
  }
  if (!count) return 4;
  // The list is sorted, so this starts six slots after the highest offset in use, with wrapping at
  // the interval. A last offset of 4 in interval 24 makes 10 the first candidate.
  uint16_t o = static_cast<uint16_t>(list[count - 1].offset + 6);
  for (uint32_t t = 1; t <= 7; ++t) {
    const uint16_t candidate = static_cast<uint16_t>(o % interval);
    if (!LLM_LE_offsetCollides(list, count, candidate, interval)) return candidate;
    // Steps of 6 stay in the same slot pair of the six-slot period. Once the interval's periods
    // are used up, steps of 2 move to another pair: in interval 24 that begins with the fourth
    // try.
    o = static_cast<uint16_t>(t < interval / 6u ? candidate + 6 : candidate + 2);
  }
  return o;
}

uint16_t LLM_LE_chooseOffsetFor(uint16_t interval, const LLM_LinkRecord* link) {
  LLM_LePeriodic list[22];
  const uint32_t n = LLM_LE_collectPeriodic(list, link, interval);
  return LLM_LE_chooseOffsetFromList(list, n, interval);
}

// No link is left out here, so every suitable active link counts.
uint16_t LLM_LE_chooseOffset(uint16_t interval) { return LLM_LE_chooseOffsetFor(interval, nullptr); }

void LLM_LE_readChannelMap(const LLM_LinkRecord* link, uint8_t out[5]) {
  const LLM_LeConnRecord* r = LLM_LE_record(link);
  if (r) std::memcpy(out, r->map.map, 5);
  else std::memset(out, 0, 5);
}

// An LE link's slave latency and connection interval (1.25 ms units).
void LLM_LE_connectionTiming(const LLM_LinkRecord* link, uint16_t* latency, uint16_t* interval) {
  const LLM_LeConnRecord* r = LLM_LE_record(link);
  *latency = r ? r->params.latency : 0;
  *interval = r ? r->params.interval : 0;
}
