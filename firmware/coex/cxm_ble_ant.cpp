// BLE connections and scans (messages 0x5000, 0x5001), the BLE anchors of the
// data plane, the ANT channel table with its messages (0x4000-0x4009), ANT
// registration and the two ANT data-plane checks.
#include "cxm_state.h"

namespace {
// Keeps a table of BLE links and a table of ANT channels current from messages that arrive as word
// arrays, the first word being the message id. CxM_CP_ProcBleMessage adds, refreshes or drops
// links and maintains the scan and connection flags, and the data-start and data-done calls then
// move a link's predicted anchor. CxM_CP_ProcAntMessage writes the activity word, picks an entry
// with find_ant and lets update_ant or close_ant change it. The clear functions must run before a
// table is used, because a free entry carries a marker and is not plain zeros. The ANT data-plane
// checks read registration and policy, not the channel table.
constexpr const char* kLogSource = "cxm_ble_ant";
constexpr int8_t kAntFree = -1;
constexpr uint32_t kAntIdInvalid = 0xff;  // the free marker's byte: never a channel id

// Replaces the whole activity word instead of adding bits, so the latest event decides it for all
// channels together.
void set_activity(uint16_t a) {
  cxm_lock(CxM_State.sharedMutex);
  CxM_State.antActivity = a;
  cxm_unlock(CxM_State.sharedMutex);
}

uint32_t now_us() { return static_cast<uint32_t>(CxM_CLOCK_Get() / 19.2); }

// Refreshes the entry that already has this handle, or else takes a free one; 255 from
// CxM_BLE_FindLink means no match. The interval is checked before the first write, so a refused
// update leaves an existing link as it was.
bool add_ble(uint32_t handle, uint32_t interval, uint32_t latency, uint32_t anchor) {
  uint32_t i = CxM_BLE_FindLink(handle);
  if (i == 255) i = CxM_BLE_FindLink(CXM_BLE_FREE);
  if (i == 255) return false;
  // The product needs 64 bits: 3435980 * 1250 would wrap to 7704 in 32 bits and pass the range
  // check. The limits admit 6 (7500 us) to 3200 (4000000 us).
  uint64_t us = uint64_t{interval} * 1250;  // 1.25 ms units
  if (us < 7500 || us > 4000000) return false;
  CxM_BleEntry& e = CxM_State.ble[i];
  e.handle = handle;
  e.intervalUs = static_cast<uint32_t>(us);
  e.latency = latency;
  uint32_t clk = 0;
  CxM_BtCallbacks.getBtClkN(&clk);
  uint32_t now = CxM_CLOCK_Get();
  // The Bluetooth clock has 28 bits, so the difference is masked to stay right across its wrap:
  // anchor 0x10 with clock 0x0ffffff0 gives 0x20, which is 32 half slots or 10 ms ahead.
  uint32_t to_anchor = ((anchor - clk) & 0x0fffffffu);
  e.firstAnchor = e.nextAnchor = now + cxm_half_slots_to_ticks(to_anchor);
  CXM_LOG(CXM_DBG, "CxM_CP_addBleConnection conidx(%u) btClk(%u) cxmClk(%u) timetoAnchor(%u) ", i, clk, now, to_anchor);
  return true;
}

bool remove_ble(uint32_t handle) {
  // CxM_BLE_FindLink would match a free entry for this value, so it must be refused before the
  // lookup.
  if (handle == CXM_BLE_FREE) return false;
  uint32_t i = CxM_BLE_FindLink(handle);
  if (i == 255) return false;
  CxM_State.ble[i] = {};
  CxM_State.ble[i].handle = CXM_BLE_FREE;
  return true;
}

// Returns the index of the channel's entry, or -1 for the invalid id, an unknown channel or a full
// table. Allocation just picks an entry; it stays free until update_ant writes the id. Free
// entries are taken from the end, so entry 0 is filled last.
int find_ant(uint32_t id, bool allocate) {
  cxm_lock(CxM_State.antMutex);
  int found = -1;
  // Ids are compared after the same narrowing used to store them: 200 is kept as -56 and still
  // matches. 0xff would become -1 and match a free entry.
  if (id < kAntIdInvalid) {
    for (int i = 0; i < CXM_ANT_ENTRIES; ++i)
      if (CxM_State.ant[i].id == static_cast<int8_t>(id)) found = i;
    if (found < 0 && allocate)
      for (int i = 0; i < CXM_ANT_ENTRIES; ++i)
        if (CxM_State.ant[i].id == kAntFree) found = i;  // the last free entry
  }
  cxm_unlock(CxM_State.antMutex);
  return found;
}

// Message words: m[1] channel id, m[2] period, m[3] phase, m[4] burst status, m[5] RF channel. Id
// and RF channel are rewritten on every event, which is also what claims an entry find_ant has
// just picked.
void update_ant(uint32_t event, int index, const uint32_t* m) {
  cxm_lock(CxM_State.antMutex);
  CxM_AntEntry& e = CxM_State.ant[index];
  e.id = static_cast<int8_t>(m[1]);
  e.rf = static_cast<uint8_t>(m[5]);
  uint32_t period = m[2], phase = m[3];
  switch (event) {
    case 0x4000: e.state = 1; CxM_State.antFlags = 0; break;
    case 0x4003: case 0x4007: e.state = 8; break;
    // The period is in microseconds here, so 500000 moves the time 500 ms ahead; for 0x4005 it is
    // in milliseconds and is added after the division.
    case 0x4009: e.phase = phase; e.timeMs = (now_us() + period) / 1000; e.state = 4; break;
    case 0x4005:
      e.phase = phase;
      e.timeMs = now_us() / 1000 + period;
      e.time2Ms = now_us() / 1000;
      e.state = 0x10;
      CxM_State.antFlags = 0;
      break;
    case 0x4006:
      e.burst = static_cast<uint8_t>(m[4]);
      e.time2Ms = 0;
      e.phase = phase;
      e.state = 4;
      CxM_State.antFlags = 1;
      break;
    default: break;
  }
  CXM_LOG(CXM_DBG, "phase [%d], period [%d]", e.phase, e.timeMs);
  cxm_unlock(CxM_State.antMutex);
}

bool close_ant(uint32_t id) {
  int i = find_ant(id, false);
  if (i < 0) return false;
  cxm_lock(CxM_State.antMutex);
  // Channels can enter the table through events other than 0x4000, which do not raise this count,
  // so it may already be zero when one closes.
  if (CxM_State.rxMon.openAnt) --CxM_State.rxMon.openAnt;
  CxM_AntEntry& e = CxM_State.ant[i];
  // Both marks are needed: find_ant recognises a free entry by its id, all_ant_closed by state 2.
  e.id = kAntFree;
  e.after = 0;
  e.burst = 1;
  e.state = 2;
  cxm_unlock(CxM_State.antMutex);
  return true;
}

bool all_ant_closed() {
  for (const CxM_AntEntry& e : CxM_State.ant)
    if (e.state != 2) return false;
  CxM_State.rxMon.openAnt = 0;
  return true;
}

// Turns the request into a level and allows it when the level reaches the policy threshold. With
// threshold 4, q 1 and p 1 give level 3 and are refused, while p 2 gives level 7 and passes. An
// outstanding request gives 8, the one level that passes threshold 8.
uint32_t ant_check(uint32_t q, uint32_t p) {
  if (!cxm_registered(REG_ANT | REG_WLAN)) return 1;
  uint8_t level;
  if (CxM_State.policy.outstanding) level = 8;
  else if (q == 0 || q == 2) level = 7;
  else if (p == 0) level = 0;
  else if (p == 1) level = 3;
  else level = 7;
  return level >= CxM_State.policy.threshold ? 1 : 0;
}
}  // namespace

void CxM_CP_ClearBleTable(void) {
  for (CxM_BleEntry& e : CxM_State.ble) {
    e = {};
    // Clearing alone does not free an entry; lookups and counts recognise a free one by this
    // handle value.
    e.handle = CXM_BLE_FREE;
  }
  CxM_State.noa.bleFlags = 0;
}

uint32_t CxM_CP_countBleConnections(void) {
  uint32_t n = 0;
  for (const CxM_BleEntry& e : CxM_State.ble) n += e.handle != CXM_BLE_FREE;
  return n;
}

uint32_t CxM_CP_ProcBleMessage(const uint32_t* m) {
  uint8_t& B = CxM_State.noa.bleFlags;
  if (m[0] == 0x5000) {
    CXM_LOG(CXM_KEY, "CxM-BLE Scan: scanState(%u), interval(%u) window(%u)", m[1], m[2], m[3]);
    if (m[1] == 4) {
      // Duty is the window as a whole percentage of the interval, rounded down: 209 of 1000 gives
      // 20 and is not heavy. An interval of 0 gives duty 0 instead of dividing by zero. A low duty
      // leaves an earlier heavy flag set; a message with another scan state clears it.
      uint8_t duty = m[2] ? static_cast<uint8_t>(static_cast<uint64_t>(m[3]) * 100 / m[2]) : 0;
      if (duty > 20) B |= BLE_HEAVY_SCAN;
    } else {
      B &= static_cast<uint8_t>(~BLE_HEAVY_SCAN);
    }
    return 1;
  }
  if (m[0] == 0x5001) {
    CXM_LOG(CXM_KEY, "CXM-BLE Connect: connState (%u) connectionHandle (%d)interval (%u) latency (%u) anchor(%u)", m[1],
            m[2], m[3], m[4], m[5]);
    if (m[1] == 0 || m[1] == 2) {
      if (m[2] != CXM_BLE_FREE && add_ble(m[2], m[3], m[4], m[5])) {
        B |= BLE_CONN;
        CxM_CP_NotifyBtConnState();
        return 1;
      }
    } else if (m[1] == 1) {
      // The flags fall and 1 is returned just when the last link goes. With links 7 and 8,
      // removing 7 returns 0 and keeps BLE_CONN.
      if (remove_ble(m[2]) && CxM_CP_countBleConnections() == 0) {
        B &= static_cast<uint8_t>(~(BLE_CONN | BLE_CONN2));
        CxM_CP_NotifyBtConnState();
        return 1;
      }
    }
    return 0;
  }
  return 1;
}

void CXM_DP_bleDataDone(uint32_t handle) {
  uint32_t i = handle == CXM_BLE_FREE ? 255 : CxM_BLE_FindLink(handle);
  if (i == 255) return;
  CxM_State.ble[i].dataDone = 1;
  CXM_LOG(CXM_DBG, "CXM_DP_bleDataDone Handle(%u)", handle);
}

void CXM_DP_bleDataStart(uint32_t handle) {
  uint32_t i = handle == CXM_BLE_FREE ? 255 : CxM_BLE_FindLink(handle);
  if (i == 255) return;
  CxM_BleEntry& e = CxM_State.ble[i];
  // A start counts only after the previous data was marked done, so repeated starts within one
  // event do not shift the anchor.
  if (e.dataDone != 1) return;
  e.dataDone = 0;
  uint32_t now = CxM_CLOCK_Get();
  e.lastDataStart = now;
  // The signed difference survives a wrap of the tick counter. Positive means early: a start 192
  // ticks before the predicted anchor gives 10 us. The next anchor is then counted from the real
  // start, so drift does not add up.
  e.driftUs = static_cast<int32_t>(static_cast<int32_t>(e.nextAnchor - now) / 19.2);
  e.nextAnchor = now + cxm_us_to_ticks(e.intervalUs);
  CXM_LOG(CXM_DBG, "CXM_DP_bleDataStart currTime(%u) nextAp(%u) drift(%d) handle(%u)", now, e.nextAnchor, e.driftUs,
          handle);
}

// An empty table counts as done and returns 1.
uint32_t CxM_DP_bleAllDataDone(void) {
  for (const CxM_BleEntry& e : CxM_State.ble)
    if (e.handle != CXM_BLE_FREE && !e.dataDone) return 0;
  return 1;
}

void CxM_CP_ClearAntTable(void) {
  for (CxM_AntEntry& e : CxM_State.ant) {
    e = {};
    e.id = kAntFree;
    e.burst = 1;
    // State 2 means closed; with zero here all_ant_closed would not see an empty table as closed.
    e.state = 2;
  }
  CxM_State.rxMon.openAnt = 0;
  CxM_State.antActivity = 0;
}

// For most events the activity word is written before the table lookup, so a 0 return for a full
// table or unknown channel still leaves the new activity in place. 0x4001 touches it only when the
// last channel closes.
uint32_t CxM_CP_ProcAntMessage(const uint32_t* m) {
  uint32_t id = m[0], ch = m[1];
  CXM_LOG(CXM_DBG, "CxM-ANT to CP messages event (0x%x), channelId (%u), period (%d),phase (%u), burstStatus (%u) ", id,
          ch, m[2], m[3], m[4]);
  CXM_LOG(CXM_DBG, "CxM_CP_ProcAntMessage CxM ANT RF Channel (%u) ", m[5] & 0xff);
  if (ch >= kAntIdInvalid) return 0;  // ids are one byte, and 0xff marks a free entry
  int i;
  switch (id) {
    case 0x4000:
      set_activity(0);
      set_activity(0x4);
      ++CxM_State.rxMon.openAnt;
      if ((i = find_ant(ch, true)) < 0) return 0;
      update_ant(id, i, m);
      // Passes 1 when WLAN is unregistered, powered off or on a channel above 15, such as 36, and
      // 0 otherwise.
      CxM_CP_Set3Wire((!cxm_registered(REG_WLAN) || (CxM_WlanAux.power & AUX_POWERED_OFF) ||
                       CxM_WlanSession.channel > 15) ? 1 : 0);
      return 1;
    case 0x4009:
      set_activity(0);
      set_activity(0x4);
      if ((i = find_ant(ch, true)) < 0) {
        CXM_LOG(CXM_ERR, "CXM INVALID CONNECTION");
        return 0;
      }
      update_ant(id, i, m);
      return 1;
    case 0x4003:
    case 0x4007:
    case 0x4005:
      set_activity(0);
      set_activity(id == 0x4005 ? 0x10 : 0x8);
      if ((i = find_ant(ch, true)) < 0) return 0;
      update_ant(id, i, m);
      return 1;
    case 0x4006:
      set_activity(0);
      set_activity(0x4);
      // A burst status for an unknown channel must not create an entry, so nothing is allocated.
      if ((i = find_ant(ch, false)) < 0) return 0;
      update_ant(id, i, m);
      if (all_ant_closed()) set_activity(0);
      return 1;
    case 0x4001:
      if (!close_ant(ch)) return 0;
      if (all_ant_closed()) set_activity(0);
      return 1;
    case 0x4004:
    case 0x4008:
      set_activity(0);
      set_activity(0x4);
      if (find_ant(ch, true) < 0) return 0;
      if (!close_ant(ch)) return 0;
      if (all_ant_closed()) set_activity(0);
      return 1;
    default:
      CXM_LOG(CXM_ERR, "CxM - MESSAGE ERROR - Unknown ANT Message Rx'd");
      return 1;
  }
}

int CxM_CP_AntRegistered(void) {
  CXM_LOG(CXM_KEY, " CxM ANT Registered");
  cxm_lock(CxM_State.sharedMutex);
  // The same caller takes this mutex twice, so it has to be recursive.
  cxm_lock(CxM_State.sharedMutex);
  CxM_CP_ClearAntTable();
  cxm_unlock(CxM_State.sharedMutex);
  CxM_State.antActivity = 0;
  CxM_State.profile.regFlags |= REG_ANT;
  cxm_unlock(CxM_State.sharedMutex);
  return 0;
}

int CxM_CP_AntDeregistered(void) {
  CXM_LOG(CXM_KEY, " CxM ANT Deregistered ");
  cxm_lock(CxM_State.sharedMutex);
  CxM_State.profile.regFlags &= static_cast<uint8_t>(~REG_ANT);
  CxM_CP_ClearAntTable();
  CxM_State.antActivity = 0;
  CxM_State.lastSentWlan = CXM_SETTING_NONE;
  CxM_State.policy.pendWlan = CxM_CP_WLAN_ResolvePolicy(3);
  CxM_State.policy.pendBtc = 3;
  CxM_CP_EnterPolicySetting();
  cxm_unlock(CxM_State.sharedMutex);
  return 0;
}

uint32_t CxM_DP_antCheckActivity(uint32_t, uint32_t q, uint32_t p) { return ant_check(q, p); }
uint32_t CxM_DP_antCheckActivityEx(uint32_t, uint32_t q, uint32_t p) { return ant_check(q, p); }
