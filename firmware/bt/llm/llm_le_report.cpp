// Received advertising packets to LE Advertising Reports: the pairing of a
// scannable advertisement with its scan response (LLM event 19), address
// resolution, the content filter with its three deliveries (report, found and
// lost tracking, background store), the service-UUID check and the report step
// (scanner state, white list, duplicate filtering, the LE event mask). Every
// walk over advertising data stops at the packet's own data length.
#include <cstring>

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "msg_const.h"
#include "llm_le.h"
#include "slc_le.h"
#include "sys_db.h"
#include "sys_le_adv.h"
#include "sys_le_store.h"

// Turns queued advertising records into host reports, with tracking and background storage on the
// way. LLM_LE_advReportEvent handles one packet, or an advertisement with its scan response, per
// call and triggers itself again while the queue holds more. Each packet is converted in place,
// has its address resolved, passes the content filter and the service-UUID check, and ends in
// LLM_LE_sendAdvReport, which takes over the buffer. LLM_LE_drainAdvQueue empties the queue
// without the two filters. The duplicate list here is shared by the report step and its release,
// both under the buffer lock.
SYS_FilterList LLM_leDuplicates;

namespace {

constexpr uint8_t kNone = 255;
constexpr uint32_t kClockMask = 0x0FFFFFFFu;
constexpr uint8_t kAdvDirectInd = 1, kScanRsp = 4;
// These are the values of a filter entry's rank, which select what a match does: track the
// advertiser, report the packet or store it.
constexpr uint8_t kTracked = 0, kImmediate = 1, kStored = 2;

// The cap at 31 also bounds the offsets of the RSSI and clock, which follow the data.
uint8_t data_length(const uint8_t* p) { return p[LLM_ADV_LEN] > 31 ? 31 : p[LLM_ADV_LEN]; }
const uint8_t* data_of(const uint8_t* p) { return p + LLM_ADV_DATA; }
int8_t rssi_of(const uint8_t* p) { return static_cast<int8_t>(p[LLM_ADV_DATA + data_length(p)]); }
// The clock follows the RSSI, so its place moves with the data: with 10 data bytes the RSSI is at
// LLM_ADV_DATA + 10 and the clock at + 11 to + 14. It is put together bytewise because that offset
// may be unaligned.
uint32_t instant_of(const uint8_t* p) {
  const uint8_t* c = p + LLM_ADV_DATA + data_length(p) + 1;
  return (c[0] | c[1] << 8 | c[2] << 16 | static_cast<uint32_t>(c[3]) << 24) & kClockMask;
}
// A native clock tick is 312.5 us, so 1000 ms gives 3200 ticks.
uint32_t ms_to_ticks(uint32_t ms) { return ms * 32 / 10; }
// Compares across the 28-bit wrap: a difference of up to half the range counts as passed. Now 4
// against deadline 0x0FFFFFF8 differs by 12 and has passed; the reverse gives 0x0FFFFFF4 and has
// not. Equal values count as passed.
bool passed(uint32_t now, uint32_t deadline) { return ((now - deadline) & kClockMask) <= 0x7FFFFFF; }

// The queued (link controller's) record's event type.
uint8_t queued_type(const uint8_t* b) { return b[2]; }

// --- Content filter ---------------------------------------------------------------------------
struct Walk {
  const SYS_AdvFilterEntry* e;
  // The feature bits not yet satisfied; the entry matches when this reaches 0.
  uint8_t remaining;
  // Hits still needed per feature, indexed by feature bit; only 2 to 6 are used.
  uint8_t required[7];
};

// One packet's AD structures against the entry, as long as features remain.
void walk_packet(Walk& w, const uint8_t* packet) {
  const uint8_t* d = data_of(packet);
  const uint32_t length = data_length(packet);
  uint32_t o = 0;
  while (o < length && w.remaining) {
    const uint32_t n = d[o];
    if (o + 1 >= length) break;
    const uint8_t t = d[o + 1];
    const uint32_t next = o + 1 + n;
    // Type 0 or a structure reaching past the data ends the walk, so the matchers may rely on
    // ad[0] staying inside the packet. With 31 data bytes, a length of 3 at offset 28 gives next =
    // 32 and stops.
    if (t == 0 || next > length) break;
    const uint8_t* ad = d + o;
    // With logic 0, a match in the cases that test this flag clears the whole mask, which also
    // ends the loop.
    const bool any = w.e->logic == 0;
    switch (t) {
      case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:
        if ((w.remaining & 0x04) && LLM_LE_matchUuidList(ad, w.e->filter_index, &w.required[2]))
          w.remaining = static_cast<uint8_t>(w.remaining & ~0x04);
        break;
      case 0x14: case 0x15: case 0x1F:
        if ((w.remaining & 0x08) && LLM_LE_matchUuidList(ad, w.e->filter_index, &w.required[3]))
          w.remaining = any ? 0 : static_cast<uint8_t>(w.remaining & ~0x08);
        break;
      case 0x08: case 0x09:
        if ((w.remaining & 0x10) && LLM_LE_matchPattern(ad, w.e->filter_index, &w.required[4]))
          w.remaining = any ? 0 : static_cast<uint8_t>(w.remaining & ~0x10);
        break;
      case 0xFF:
        if ((w.remaining & 0x20) && LLM_LE_matchPattern(ad, w.e->filter_index, &w.required[5]))
          w.remaining = any ? 0 : static_cast<uint8_t>(w.remaining & ~0x20);
        break;
      case 0x16:
        if ((w.remaining & 0x40) && LLM_LE_matchPattern(ad, w.e->filter_index, &w.required[6]))
          w.remaining = any ? 0 : static_cast<uint8_t>(w.remaining & ~0x40);
        break;
      default: break;
    }
    o = next;
  }
}

// How many entries of the filter index a feature's list (bits 2-6) holds.
uint8_t count_of(uint32_t bit, uint8_t filter_index) {
  const SYS_AdvFilterTables& f = SYS_advFilters;
  switch (bit) {
    case 2: return SYS_AdvCount(f.service.counters, f.service.counter_count, filter_index);
    case 3: return SYS_AdvCount(f.solicitation.counters, f.solicitation.counter_count, filter_index);
    case 4: return SYS_AdvCount(f.name.counters, f.name.counter_count, filter_index);
    case 5: return SYS_AdvCount(f.manufacturer.counters, f.manufacturer.counter_count, filter_index);
    case 6: return SYS_AdvCount(f.service_data.counters, f.service_data.counter_count, filter_index);
    default: return 0;
  }
}

// A hit counted against the required number; 1 when the feature is satisfied.
uint8_t count_hit(uint8_t* required) {
  // A requirement of 0 is met by the first hit and never goes below 0; a requirement of 3 is met
  // by the third.
  if (*required > 0) --*required;
  return *required == 0 ? 1 : 0;
}

void send_found(uint8_t filter_index, const uint8_t* adv) {
  bt_SendVendorEvent(0, filter_index, adv[LLM_ADV_ADDR_TYPE], adv + LLM_ADV_ADDR);
}

}  // namespace

// --- Taking packets off the queue -------------------------------------------------------------

bool LLM_LE_takeAdvRecord(uint8_t* b, uint32_t capacity) {
  // The controller's record: {white-list flag, 1, event type, address type,
  // address, data length, data, RSSI, native clock}.
  if (b[1] != 1 || b[2] > 4 || b[10] > 31) return false;
  // Eleven header bytes, the data, one RSSI byte and four clock bytes: 31 data bytes make 47, and
  // the shift below needs 49.
  const uint32_t n = 16u + b[10];
  if (n + 2 > capacity) return false;
  // Source and destination overlap, hence memmove. Byte 0 keeps the white-list flag, and the two
  // bytes after it are cleared.
  std::memmove(b + 2, b, n);
  b[1] = 0;
  b[2] = 0;
  return true;
}

namespace {
// Null means either an empty queue or a malformed record, which has been freed. The conversion
// runs outside the lock because the buffer has already left the queue.
uint8_t* take_packet() {
  BT_BufLock();
  uint8_t* p = BT_BufQueueGet(&BT_Queues[BT_Q_LE_REPORTS]);
  BT_BufUnlock();
  if (p && !LLM_LE_takeAdvRecord(p, BT_StaticPools[SLC_LE_REPORT_POOL].payload_size)) {
    BT_BufFree(p);
    return nullptr;
  }
  return p;
}
// One packet through resolution, the filters and the report step.
void process_one(uint8_t* p) {
  (void)LLM_LE_resolveAdvAddress(p);
  // The content filter runs first and has side effects: tracking and background storage happen
  // even if the UUID check then rejects the report. Bit 7 of the filter policy turns that check
  // on.
  if (LLM_LE_applyContentFilter(p, nullptr) &&
      LLM_LE_serviceUuidCheck(p, LLM_leScanner().filter_policy >> 7 & 1))
    LLM_LE_sendAdvReport(p);
  else
    BT_BufFree(p);
}
}  // namespace

void LLM_LE_advReportEvent(void) {
  BT_BufLock();
  uint8_t* head = BT_Queues[BT_Q_LE_REPORTS].head;
  uint8_t* behind = head ? BT_BufHeader(head)->next : nullptr;
  // The types are read while the records still have the controller's layout; LLM_LE_takeAdvRecord
  // shifts them later.
  const uint8_t head_type = head ? queued_type(head) : 0;
  const uint8_t behind_type = behind ? queued_type(behind) : 0;
  BT_BufUnlock();
  if (!head) return;
  // The packet stays queued and no event is triggered, so a lone scannable advertisement does not
  // keep the task spinning.
  if ((head_type == 0 || head_type == 2) && !behind) return;  // its scan response may still come
  if ((head_type == 0 || head_type == 2) && behind_type == kScanRsp) {
    uint8_t* adv = take_packet();
    uint8_t* rsp = take_packet();
    // If one of the two was malformed, the other is still handled on its own.
    if (!adv || !rsp) {
      if (adv) process_one(adv);
      if (rsp) process_one(rsp);
      return;
    }
    (void)LLM_LE_resolveAdvAddress(adv);
    (void)LLM_LE_resolveAdvAddress(rsp);
    // Compared after both addresses were resolved, so two private addresses of one device count as
    // the same. A response from another address is dropped and the advertisement goes on alone.
    if (!SYS_AdvSameAddress(adv[LLM_ADV_ADDR_TYPE], rsp[LLM_ADV_ADDR_TYPE], adv + LLM_ADV_ADDR, rsp + LLM_ADV_ADDR)) {
      BT_BufFree(rsp);
      if (LLM_LE_applyContentFilter(adv, nullptr) &&
          LLM_LE_serviceUuidCheck(adv, LLM_leScanner().filter_policy >> 7 & 1))
        LLM_LE_sendAdvReport(adv);
      else
        BT_BufFree(adv);
    } else {
      const uint8_t flag = LLM_leScanner().filter_policy >> 7 & 1;
      // A pair is reported or freed as a whole: the filter sees both packets together, and a
      // matching UUID in either one is enough.
      if (LLM_LE_applyContentFilter(adv, rsp) &&
          (LLM_LE_serviceUuidCheck(adv, flag) || LLM_LE_serviceUuidCheck(rsp, flag))) {
        LLM_LE_sendAdvReport(adv);
        LLM_LE_sendAdvReport(rsp);
      } else {
        BT_BufFree(adv);
        BT_BufFree(rsp);
      }
    }
  } else if (uint8_t* p = take_packet()) {
    process_one(p);
  }
  // Whatever is left waits for the next event.
  BT_BufLock();
  const bool more = BT_Queues[BT_Q_LE_REPORTS].head != nullptr;
  BT_BufUnlock();
  if (more) bt_llm_TriggerEvent(SLC_LE_REPORT_EVENT);
}

void LLM_LE_drainAdvQueue(void) {
  for (;;) {
    BT_BufLock();
    uint8_t* p = BT_BufQueueGet(&BT_Queues[BT_Q_LE_REPORTS]);
    BT_BufUnlock();
    if (!p) break;
    // A malformed record is freed and the loop goes on, so it does not hold back the packets
    // behind it.
    if (!LLM_LE_takeAdvRecord(p, BT_StaticPools[SLC_LE_REPORT_POOL].payload_size)) {
      BT_BufFree(p);
      continue;
    }
    (void)LLM_LE_resolveAdvAddress(p);
    LLM_LE_sendAdvReport(p);
  }
}

// --- Address resolution ------------------------------------------------------------------------

uint8_t LLM_LE_resolveAdvAddress(uint8_t* p) {
  uint8_t* addr = p + LLM_ADV_ADDR;
  // Only a random address whose top two bits are 01 is a resolvable private address; addr[5] is
  // its most significant byte.
  if (p[LLM_ADV_ADDR_TYPE] != 1 || (addr[5] & 0xC0) != 0x40) return 0;
  // The controller's white-list flag was set for the private address. Clearing it makes
  // LLM_LE_sendAdvReport look the final address up itself.
  p[LLM_ADV_WL] = 0;
  // An address found here is left as it is without trying the resolving list; one that fails to
  // resolve is passed to SYS_ResolvHookUnresolved below.
  if (SYS_ResolvHookLookup(addr) != kNone) return 0;
  const uint8_t i = SYS_ResolvResolve(addr);
  if (i == kNone || i >= SYS_resolvList.count || !SYS_resolvList.entries) {
    (void)SYS_ResolvHookUnresolved(addr);
    return 0;
  }
  SYS_ResolvEntry& e = SYS_resolvList.entries[i];
  // The private address has to be saved before the identity overwrites it in the packet.
  std::memcpy(e.last_rpa, addr, 6);
  std::memcpy(addr, e.identity, 6);
  p[LLM_ADV_ADDR_TYPE] = e.identity_type;
  return 1;
}

// --- Content filter ----------------------------------------------------------------------------

uint8_t LLM_LE_applyContentFilter(const uint8_t* adv, const uint8_t* rsp) {
  const SYS_AdvFilterTables& t = SYS_advFilters;
  const SYS_AdvFilterList& f = t.filters;
  if (!adv) return 0;
  // Without an active filter each packet passes, and directed advertising passes too, as it
  // carries no advertising data to match.
  if (!LLM_leScanner().content_filter_enable || f.count == 0 || !f.entries || adv[LLM_ADV_TYPE] == kAdvDirectInd)
    return 1;
  uint8_t report = 0, stored = 0, tracked_left = f.on_found;
  const int8_t rssi = rssi_of(adv);
  for (uint32_t i = 0; i < f.count; ++i) {
    const SYS_AdvFilterEntry& e = f.entries[i];
    // Reporting and storing happen at most once per packet, so further entries of a rank already
    // served are skipped. Tracking entries are all visited, since each follows its own
    // advertisers.
    if ((e.rank == kStored && stored) || (e.rank == kImmediate && report)) continue;
    // A threshold of -70 skips a packet received at -80.
    if (e.rssi_high > rssi) continue;
    Walk w{&e, e.features, {}};
    // The address feature must hold whatever the entry's logic is; without a match the entry is
    // given up.
    if (w.remaining & 0x01) {
      if (SYS_AdvAddrFind(&t.addresses, adv + LLM_ADV_ADDR, adv[LLM_ADV_ADDR_TYPE], e.filter_index) == kNone)
        continue;
      w.remaining = static_cast<uint8_t>(w.remaining & ~0x01);
    }
    // With the feature's logic bit set, as many hits are needed as the list has entries for this
    // filter; otherwise one hit is enough.
    for (uint32_t bit = 2; bit <= 6; ++bit)
      w.required[bit] = (e.list_logic >> bit & 1) ? count_of(bit, e.filter_index) : 0;
    // Both packets are walked with the same state, so a feature missing in the advertisement can
    // still be met by the scan response.
    walk_packet(w, adv);
    if (rsp) walk_packet(w, rsp);
    // An entry with no features gets here with 0 and matches on signal strength alone.
    if (w.remaining) continue;
    if (e.rank == kTracked) {
      if (tracked_left) --tracked_left;
      LLM_LE_trackFoundAdvertiser(i, adv);
    } else if (e.rank == kStored) {
      if (!stored) {
        stored = 1;
        LLM_LE_storeBackgroundRecords(adv, rsp);
      }
    } else {
      report = 1;
    }
    // Stops early once no later entry could add anything: the report is decided, the packet stored
    // and the tracking entries used up.
    if (report && tracked_left == 0 && stored) return 1;
  }
  return report;
}

uint8_t LLM_LE_matchUuidList(const uint8_t* ad, uint8_t filter_index, uint8_t* required) {
  const uint8_t t = ad[1];
  uint32_t size = 0;
  if (t == 0x02 || t == 0x03 || t == 0x14) size = 2;
  else if (t == 0x04 || t == 0x05 || t == 0x1F) size = 4;
  else if (t == 0x06 || t == 0x07 || t == 0x15) size = 16;
  else return 0;
  const SYS_AdvFilterTables& f = SYS_advFilters;
  // The general UUID list while the content filter is off; the host interface
  // writes it, so it is read under the database lock.
  const bool general = !LLM_leScanner().content_filter_enable;
  const SYS_AdvPatternList* list = general ? &f.uuids : t <= 0x07 ? &f.service : &f.solicitation;
  // ad[0] counts the type byte too, so this is the length of the UUIDs alone, and 0 for an empty
  // structure.
  const uint32_t n = ad[0] ? ad[0] - 1u : 0;
  // An incomplete UUID at the end is ignored: 5 bytes of 16-bit UUIDs give two lookups, and the
  // last byte is left out.
  for (uint32_t o = 0; o + size <= n; o += size) {
    if (general) BT_BufLock();
    const uint8_t hit = SYS_AdvUuidFind(list, t, ad + 2 + o, filter_index);
    if (general) BT_BufUnlock();
    if (hit != kNone && count_hit(required)) return 1;
  }
  return 0;
}

uint8_t LLM_LE_matchPattern(const uint8_t* ad, uint8_t filter_index, uint8_t* required) {
  const SYS_AdvFilterTables& f = SYS_advFilters;
  const SYS_AdvDataList* list = nullptr;
  uint8_t code = 0;
  switch (ad[1]) {
    case 0x08: case 0x09: list = &f.name; code = 5; break;
    case 0xFF: list = &f.manufacturer; code = 6; break;
    case 0x16: list = &f.service_data; code = 7; break;
    default: return 0;
  }
  const uint32_t n = ad[0] ? ad[0] - 1u : 0;
  // One structure counts as one hit at most, unlike a UUID list, where each listed UUID can count.
  if (SYS_AdvDataFind(list, code, ad + 2, n, filter_index) == kNone) return 0;
  return count_hit(required);
}

void LLM_LE_trackFoundAdvertiser(uint32_t position, const uint8_t* adv) {
  const uint32_t now = SYS_DB_GetNativeClock();
  const SYS_AdvFilterList& list = SYS_advFilters.filters;
  if (!list.entries || position >= list.count) return;
  const SYS_AdvFilterEntry& fe = list.entries[position];
  const uint8_t F = fe.filter_index, C = fe.found_count;
  // W is the window in which C sightings must fall before the advertiser is reported; T is how
  // long a found one may stay silent.
  const uint32_t W = ms_to_ticks(fe.found_timeout_ms), T = ms_to_ticks(fe.lost_timeout_ms);
  SYS_TrackTable& s = SYS_trackTable;
  const uint32_t n = s.entry_count;
  if (!s.chain_count || !n || !s.heads || !s.entries || F >= s.chain_count) return;
  const uint8_t type = adv[LLM_ADV_ADDR_TYPE];
  const uint8_t* addr = adv + LLM_ADV_ADDR;
  uint8_t at = s.heads[F];
  // The chain links entries by index. The step limit ends the walk even if the links form a loop,
  // and an unused entry inside a chain is reported as a fault.
  for (uint32_t steps = 0; at != kNone && at < n && steps < n; ++steps) {
    SYS_TrackEntry& e = s.entries[at];
    if (e.kind != 0 && e.address_type == type && std::memcmp(e.address, addr, 6) == 0) break;
    if (e.kind == 0) {
      PFAL_DBG_Fault("llm_server", 1859);
      return;
    }
    at = e.next;
  }
  if (at != kNone && at < n) {
    SYS_TrackEntry& e = s.entries[at];
    if (e.kind == 1) {
      // The window has run out, so counting restarts with this packet. With C = 3 and a 1000 ms
      // window opened at tick 0, sightings at 1000 and 2000 make it found, but a third one at 3300
      // is past 3200 and counts as the first again.
      if (passed(now, e.expiry)) {
        e.expiry = (now + W) & kClockMask;
        e.sightings = 1;
      } else if (++e.sightings >= C) {
        send_found(F, adv);
        e.kind = 2;
        e.expiry = (now + T) & kClockMask;
        bt_llm_TriggerEvent(35);
      }
    } else if (e.kind == 2) {
      // Each further sighting of a found advertiser only moves its lost deadline; no second found
      // event is sent.
      e.expiry = (now + T) & kClockMask;
    }
    return;
  }
  const uint8_t i = SYS_TrackAllocEntry(F);
  // With no entry free the sighting is logged and dropped; a later packet from the advertiser
  // tries again.
  if (i == kNone || i >= n) {
    static const msg_const_record kExhausted = {static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT, MSG_LEGACY_HIGH,
                                                "Tracking entry exhausted", "llm_server"};
    msg_send_plain(&kExhausted);
    return;
  }
  SYS_TrackEntry& e = s.entries[i];
  // The entry is cleared before it is filled, then put at the head of its filter's chain.
  e = {};
  e.address_type = type;
  std::memcpy(e.address, addr, 6);
  e.sightings = 1;
  e.next = s.heads[F];
  s.heads[F] = i;
  // A required count of 0 or 1 makes the first sighting a find, with no counting window.
  if (C > 1) {
    e.kind = 1;
    e.expiry = (now + W) & kClockMask;
  } else {
    send_found(F, adv);
    e.kind = 2;
    e.expiry = (now + T) & kClockMask;
    bt_llm_TriggerEvent(35);
  }
}

void LLM_LE_storeBackgroundRecords(const uint8_t* adv, const uint8_t* rsp) {
  // The background-scan record is written on the host-interface workloop.
  BT_BufLock();
  // The work continues on a copy, so the lock is not held while the records are built.
  SYS_LeBackgroundScanRecord bg = SYS_leBackgroundScan;
  BT_BufUnlock();
  if (bg.state != 1 && bg.state != 2) return;
  // This value stays when neither packet has a usable TX power structure; the advertisement's own
  // is preferred over the scan response's.
  int8_t power = -128;
  const uint8_t* ad = SYS_AdFindType(0x0A, data_of(adv), data_length(adv));
  if (!ad && rsp) ad = SYS_AdFindType(0x0A, data_of(rsp), data_length(rsp));
  if (ad && ad[0] >= 2) power = static_cast<int8_t>(ad[2]);
  const uint32_t instant = instant_of(adv);
  if (bg.modes & 1) {
    const uint32_t end = bg.interval_end;
    // A new interval starts when none has been set yet or the end lies behind this packet's clock,
    // judged across the 28-bit wrap.
    if (end == 0xFFFFFFFFu || ((end - instant) & kClockMask) > 0x7FFFFFF - 1) {
      // The interval is doubled into clock ticks, and 0 becomes a period of 1 to avoid dividing by
      // zero. Interval 800 gives 1600, so clock 5000 moves the end to 5000 - 200 + 1600 = 6400.
      const uint32_t period = bg.interval ? 2 * bg.interval : 1;
      BT_BufLock();
      SYS_leBackgroundScan.interval_end = (instant - instant % period + period) & kClockMask;
      ++SYS_leBackgroundScan.counter;
      // Copied again so that the record below carries the new counter.
      bg = SYS_leBackgroundScan;
      BT_BufUnlock();
    }
    uint8_t r[sizeof(SYS_BatchTruncEntry)] = {};
    for (uint32_t k = 0; k < 4; ++k) r[k] = static_cast<uint8_t>(instant >> (8 * k));
    for (uint32_t k = 0; k < 4; ++k) r[4 + k] = static_cast<uint8_t>(bg.counter >> (8 * k));
    const int16_t rssi = rssi_of(adv);
    r[8] = static_cast<uint8_t>(rssi);
    r[9] = static_cast<uint8_t>(static_cast<uint16_t>(rssi) >> 8);
    r[10] = 1;
    r[11] = adv[LLM_ADV_TYPE];
    r[12] = adv[LLM_ADV_ADDR_TYPE];
    r[13] = static_cast<uint8_t>(power);
    std::memcpy(r + 14, adv + LLM_ADV_ADDR, 6);
    SYS_BatchStoreReport(r, 1);
  }
  // The two mode bits are independent, so one packet can produce both a short and a full record.
  if (bg.modes & 2) {
    uint8_t r[sizeof(SYS_BatchFullEntry)] = {};
    r[0] = adv[LLM_ADV_TYPE];
    r[1] = adv[LLM_ADV_ADDR_TYPE];
    std::memcpy(r + 2, adv + LLM_ADV_ADDR, 6);
    r[10] = static_cast<uint8_t>(power);
    r[11] = static_cast<uint8_t>(rssi_of(adv));
    for (uint32_t k = 0; k < 4; ++k) r[12 + k] = static_cast<uint8_t>(instant >> (8 * k));
    r[16] = data_length(adv);
    if (r[16]) std::memcpy(r + 17, data_of(adv), r[16]);
    if (rsp) {
      // The scan response has a fixed place: 31 advertising bytes from 17 end at 47, just before
      // its length. Without a response these bytes stay 0.
      r[48] = data_length(rsp);
      if (r[48]) std::memcpy(r + 49, data_of(rsp), r[48]);
    }
    SYS_BatchStoreReport(r, 0);
  }
}

// --- Service-UUID check -------------------------------------------------------------------------

uint8_t LLM_LE_serviceUuidCheck(const uint8_t* p, uint8_t flag) {
  if (!flag || p[LLM_ADV_TYPE] == kAdvDirectInd) return 1;
  const uint8_t* d = data_of(p);
  const uint32_t length = data_length(p);
  uint32_t o = 0;
  while (o < length) {
    const uint32_t n = d[o];
    const uint32_t next = o + 1 + n;
    // A structure that runs past the data fails the check, even if the packet would otherwise go
    // on to the host.
    if (next > length) return 0;
    if (n >= 1) {
      // Starting from 0, the first UUID found in the list is enough.
      uint8_t required = 0;
      if (LLM_LE_matchUuidList(d + o, 0, &required)) return 1;
    }
    o = next;
  }
  return 0;
}

// --- Report step --------------------------------------------------------------------------------

void LLM_LE_sendAdvReport(uint8_t* p) {
  const LLM_LeScanRecord& sc = LLM_leScanner();
  BT_BufLock();
  const uint8_t bg_state = SYS_leBackgroundScan.state;
  BT_BufUnlock();
  // Reports go out only while bit 7 of the run state is set, and background state 1 holds them
  // back although the packet may have been stored. From here on, p is either freed or handed to
  // the host report.
  if (!(sc.run_state & 0x80) || bg_state == 1) {
    BT_BufFree(p);
    return;
  }
  const uint8_t* addr = p + LLM_ADV_ADDR;
  const uint8_t type = p[LLM_ADV_ADDR_TYPE];
  // Only packets without the controller's white-list flag are looked up, among them those whose
  // private address was handled above.
  if (p[LLM_ADV_WL] == 0 && (sc.filter_policy & 1) && SYS_FilterListFind(&SYS_DB_whiteList, addr, type) == kNone) {
    BT_BufFree(p);
    return;
  }
  if (sc.filter_duplicates) {
    const uint8_t ev = p[LLM_ADV_TYPE];
    // One bit per event type lets an advertisement and its scan response from one address both
    // through: types 0 and 4 make the set 0x11. A type above 4 gets no bit and is never taken for
    // a duplicate.
    const uint8_t bit = ev <= 4 ? static_cast<uint8_t>(1u << ev) : 0;
    SYS_FilterList& d = LLM_leDuplicates;
    // The entry's spare byte holds the set of event types reported for it.
    BT_BufLock();
    const uint8_t at = SYS_FilterListFind(&d, addr, type);
    if (at != kNone && d.buffer) {
      uint8_t& set = d.buffer[at * 8u + 7];
      if (set & bit) {
        BT_BufUnlock();
        BT_BufFree(p);
        return;
      }
      set = static_cast<uint8_t>(set | bit);
    } else if (d.buffer || SYS_FilterListAllocStorage(&d, 1)) {
      const uint8_t pos = SYS_FilterListAdd(&d, addr, type);
      if (pos != kNone) d.buffer[pos * 8u + 7] = bit;
    }
    // The lock spans the search and the update because LLM_LE_releaseDuplicateList can detach the
    // buffer.
    BT_BufUnlock();
  }
  LLM_HCI_sendLeAdvReport(p);
}

void LLM_LE_releaseDuplicateList(void) {
  BT_BufLock();
  uint8_t* b = LLM_leDuplicates.buffer;
  // The list is emptied under the lock before its buffer is freed, so the report step cannot pick
  // up a freed buffer; it allocates a new one when next needed.
  LLM_leDuplicates = {};
  BT_BufUnlock();
  if (b) BT_BufFree(b);
}
