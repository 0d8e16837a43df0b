// The packet filters, the multicast list, coalescing and the IP route offload on a
// started link manager with BSS 0 whose host sleeps. Byte 0: bit 0 filter mode 2
// (coalescing) instead of 1, bit 1 QoS header length 24 in the descriptor, bits 2-7
// the MPDU length's deviation from the frame's size; the rest is the frame from its
// 802.11 header, sent by station 1. The same bytes are then handed to the set-filter,
// clear, multicast-list and match-count handlers, as host message 232 to the route
// table update and as the periodic TX pattern messages (0x141, 0x142); the filter set,
// the route table and the pattern table are put back afterwards.
// After each input the firmware must still run, queue 7 must be empty and every BD
// on exactly one list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "chip_wlan_mtu.h"
#include "hal_cfg.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_offload_chain.h"
#include "pwrsave_pktflt.h"
#include "pwrsave_route.h"
#include "pwrsave_txptrn.h"
#include "slm_common.h"
#include "slm_rx_route.h"
#include "wlan_fuzz_support.h"

namespace {

using wlan_fuzz::Scene;

const uint8_t kMe[6] = {0x02, 0, 0, 0, 0x5b, 0x01};
const uint8_t kClient[6] = {0x02, 0xbb, 0, 0, 0, 0x0b};

// Filters of both kinds: ports, protocol, masked bytes, address class, past the end.
std::vector<uint8_t> filter(uint8_t id, uint8_t type, std::vector<std::vector<uint8_t>> rules) {
  std::vector<uint8_t> m(20, 0);
  m[12] = id;
  m[13] = type;
  m[14] = static_cast<uint8_t>(rules.size());
  m[16] = 50;
  for (auto& r : rules) {
    r.resize(22, 0);
    m.insert(m.end(), r.begin(), r.end());
  }
  return m;
}

void install(uint8_t type) {
  slmPktFltInitBss(0);
  const std::vector<std::vector<uint8_t>> sets[] = {
      {{5, 1, 2, 0, 2, 0, 0x13, 0x88}},
      {{3, 1, 1, 0, 9, 0, 17}, {5, 3, 2, 0, 0, 0, 0x14, 0xe9}},
      {{2, 2, 8, 0, 0, 0, 0xaa, 0xaa, 3, 0, 0, 0, 8, 0, 0xff, 0xff, 0xff, 0, 0, 0, 0xff, 0xff}},
      {{1, 4, 1, 0, 0, 0, 2}, {1, 5, 1, 0, 0, 0, 1}},
      {{5, 1, 8, 0, 250, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {{4, 4, 4, 0, 12, 0, 192, 168, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0}},
  };
  uint8_t id = 0;
  for (const auto& rules : sets) {
    std::vector<uint8_t> m = filter(id++, type, rules);
    uint8_t handled = 0;
    (void)slmSetPacketFilterMsgHandler(m.data(), static_cast<uint32_t>(m.size()), &handled);
  }
  std::vector<uint8_t> list(PKTFLT_MC_MSG_LEN, 0);
  list[12] = 2;
  const uint8_t a[12] = {0x01, 0, 0x5e, 0, 0, 0xfb, 0x33, 0x33, 0, 0, 0, 1};
  std::memcpy(&list[16], a, 12);
  uint8_t handled = 0;
  (void)slmSetMcAddrListMsgHandler(list.data(), static_cast<uint32_t>(list.size()), &handled);
  RouteOffloadBst_ClearTable();
  const uint8_t ip[4] = {192, 168, 1, 10};
  RouteOffloadBst_AddRouteEntry(ip, kClient, 3);
}

Scene& scene() {
  static Scene s;
  if (!s.b.chip) {
    wlan_fuzz::start(s);
    s.host = new diag_test::Host(*s.b.chip);
    s.host->component([] {
      tHalMacContext* pMac = halGetMacContext();
      if (!wlan_test::valid_stations(pMac, {1, 2, 3})) abort();
      tHalBssEntry& bss = hal_table::g_bss[0];
      bss.flags |= 1;
      bss.bssIdx = 0;
      bss.systemRole = 3;
      bss.beaconInterval = 100;
      bss.peerStaIdx = 1;
      bss.selfStaIdx = 2;
      for (uint8_t st : {1, 2, 3}) hal_table::g_sta[st].bssIdx = 0;
      std::memcpy(hal_table::g_sta[2].mac, kMe, 6);
      std::memcpy(hal_table::g_sta[3].mac, kClient, 6);
      hal_table::g_sta[1].flags |= 0x10;
      slmCommonBssPrivInfo& rec = *slmCommonGetBssPrivInfo(0);
      rec.pwr.pTsfLoReg = sim::kMtuTsfLow[0];
      rec.halRecord[SLM_BSS_REC_ASSOCIATED] = 1;
      rec.dpuRxRouting = 0x22;
      *const_cast<uint8_t*>(halCfg_Field(pMac, 83)) = 1;
    });
    gHalFwConfig.appsAwake = 0;
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + 24 || size > 1 + 1800) return 0;
  Scene& s = scene();
  sim::BmuModel& bmu = s.b.chip->wlan().bmu();
  sim::RxInjector rx(*s.b.chip);
  const uint8_t type = (data[0] & 1) ? 2 : 1;
  s.host->component([type] { install(type); });
  const std::vector<uint8_t> frame(data + 1, data + size);
  sim::RxFields f;
  f.tx_sta = 1;
  f.rx_sta = 2;
  f.group = frame[4] & 1;
  if (data[0] & 2) f.header_length = 24;
  const int32_t dev = static_cast<int8_t>(data[0] & 0xfc) / 4;
  const int64_t len = static_cast<int64_t>(frame.size()) + dev;
  f.length = len > 0 ? static_cast<uint32_t>(len) : 1;
  const size_t held = bmu.held().size();
  std::vector<uint32_t> units;
  if (const uint32_t bd = offload_chain::lay_down(bmu, rx, frame, f, &units)) {
    bmu.hw_push(SLM_FW_RX_WQ, bd);
    s.b.chip->run_until_idle();
  }
  wlan_fuzz::check_running(s.b);
  if (bmu.wq(7).nr) {
    fprintf(stderr, "buffers left on queue 7 (%u)\n", bmu.wq(7).nr);
    abort();
  }
  // Held coalesced frames go to the host now.
  s.host->component([] { slmDeinitCoalesceBuffer(); });
  s.b.chip->run_until_idle();
  bmu.take_host_frames();
  s.b.air->take();
  for (uint32_t x : units)
    if (bmu.held().count(x)) bmu.hw_push(0, x);
  s.b.chip->run_until_idle();
  // The same bytes as the filter messages and the route table update.
  s.host->component([&frame] {
    std::vector<uint8_t> m(frame);
    if (m.size() > 8) m[8] &= 1;
    if (m.size() > 9) m[9] &= 1;
    if (m.size() > 1456) m[1456] &= 1;
    uint8_t handled = 0;
    const uint32_t n = static_cast<uint32_t>(m.size());
    (void)slmSetPacketFilterMsgHandler(m.data(), n, &handled);
    (void)slmClearPacketFilterMsgHandler(m.data(), n, &handled);
    (void)slmSetMcAddrListMsgHandler(m.data(), n, &handled);
    (void)slmPacketFilterMatchCountMsgHandler(m.data(), n, &handled);
    UpdateRouteTable(halGetMacContext(), m.data(), n);
    // As a periodic TX pattern of the self station (station 2), then deleted.
    if (m.size() > 8) m[8] = 2;
    (void)slmPsAddPeriodicTxPtrnMsgHandler(m.data(), n, &handled);
    (void)slmPsRemPeriodicTxPtrnMsgHandler(m.data(), n, &handled);
    PwrSave_DeletePeriodicTxPtrn(2, 0x3f);
    if (gRouteBst.active && (gRouteBst.lastIdx < 0 || gRouteBst.lastIdx >= 50)) abort();
  });
  wlan_fuzz::check_running(s.b);
  s.b.chip->run_until_idle();
  s.b.apps->read_packets(s.b.wlan);  // the match counts reach the host (162)
  s.b.air->take();
  bmu.take_host_frames();
  s.b.chip->run_until_idle();
  const std::string owner = bmu.check_ownership();
  if (!owner.empty() || bmu.held().size() != held) {
    fprintf(stderr, "%s; %zu BDs held, %zu before\n", owner.c_str(), bmu.held().size(), held);
    abort();
  }
  return 0;
}
