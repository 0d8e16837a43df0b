// Received data frames for the low-power heartbeat's answer check, on a started link
// manager with a station BSS whose host sleeps and both heartbeats enabled (UDP with
// a filter, TCP). Byte 0: bit 0 QoS header length 24 in the descriptor, bits 1-7 the
// MPDU length's deviation from the frame's size; the rest is the frame from its
// 802.11 header. The frame goes through the receive dispatcher on work queue 7 (BD and
// PDU chain), then the same bytes as configuration message 0x13E (the configuration is
// put back afterwards). After each input the firmware must still run, queue 7 must be
// empty and every BD on exactly one list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "chip_wlan_mtu.h"
#include "hal_power_msgs.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_lphb.h"
#include "pwrsave_offload.h"
#include "pwrsave_offload_chain.h"
#include "slm_common.h"
#include "slm_rx_route.h"
#include "wlan_fuzz_support.h"

namespace {

using wlan_fuzz::Scene;

const uint8_t kMe[6] = {0x02, 0, 0, 0, 0x5b, 0x01};

void config(std::vector<uint8_t> m) {
  uint8_t freeMsg = 0;
  (void)PwrSave_LowPowerHeartBeatMsgHandler(m.data(), static_cast<uint32_t>(m.size()), &freeMsg);
}
std::vector<uint8_t> cfg_msg(uint16_t cmd) {
  std::vector<uint8_t> m(LPHB_CFG_MSG_LEN, 0);
  m[0] = 0x3e;
  m[1] = 0x01;
  std::memcpy(&m[14], &cmd, 2);
  return m;
}

Scene& scene() {
  static Scene s;
  if (!s.b.chip) {
    wlan_fuzz::start(s);
    std::vector<uint8_t> caps = wlan_test::hal_msg(175, 24);
    caps[8] = 1u << 3;
    caps[9] = 1;  // features 3 and 8
    wlan_fuzz::send(s.b, caps);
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
      hal_table::g_sta[1].bssIdx = 0;
      hal_table::g_sta[2].bssIdx = 0;
      std::memcpy(hal_table::g_sta[2].mac, kMe, 6);
      slmCommonBssPrivInfo& rec = *slmCommonGetBssPrivInfo(0);
      rec.pwr.pTsfLoReg = sim::kMtuTsfLow[0];
      rec.halRecord[SLM_BSS_REC_ASSOCIATED] = 1;
      // Server 192.168.1.1 port 7000, own 192.168.1.10 port 5000, for both protocols.
      std::vector<uint8_t> udp = cfg_msg(4), tcp = cfg_msg(2), flt = cfg_msg(5);
      const uint16_t own = 5000, server = 7000, secs = 30;
      const uint32_t ownIp = 0xC0A8010A, serverIp = 0xC0A80101, offset = 2, len = 2;
      for (std::vector<uint8_t>* m : {&udp, &tcp}) {
        std::memcpy(&(*m)[20], &own, 2);
        std::memcpy(&(*m)[22], &server, 2);
        std::memcpy(&(*m)[24], &ownIp, 4);
        std::memcpy(&(*m)[28], &serverIp, 4);
      }
      std::memcpy(&udp[16], &secs, 2);
      std::memcpy(&udp[18], &secs, 2);
      std::memcpy(&tcp[16], &secs, 2);
      std::memcpy(&tcp[38], &secs, 2);
      std::memcpy(&flt[16], &offset, 4);
      std::memcpy(&flt[20], &len, 4);
      flt[24] = 0x4f;
      flt[25] = 0x4b;
      config(udp);
      config(tcp);
      config(flt);
      std::vector<uint8_t> on = cfg_msg(1);
      on[16] = 1;
      on[17] = 1;
      config(on);
      on[17] = 2;
      config(on);
    });
    gHalPowerParams.bss[0].keyState[1] = 1;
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
  const std::vector<uint8_t> frame(data + 1, data + size);
  sim::RxFields f;
  f.tx_sta = 1;
  f.group = frame[4] & 1;
  if (data[0] & 1) f.header_length = 24;
  const int32_t dev = static_cast<int8_t>(data[0] & 0xfe) / 2;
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
  bmu.take_host_frames();
  s.b.air->take();
  for (uint32_t x : units)
    if (bmu.held().count(x)) bmu.hw_push(0, x);
  s.b.chip->run_until_idle();
  // The same bytes as the configuration message, at their own length.
  s.host->component([&frame] {
    static LphbConfig saved[2];
    for (uint32_t b = 0; b < 2; ++b) std::memcpy(&saved[b], PwrSave_GetLphbConfig(b), sizeof saved[b]);
    std::vector<uint8_t> m(frame);
    m[0] = 0x3e;
    m[1] = 0x01;
    if (m.size() > 8) m[8] &= 1;
    uint8_t freeMsg = 0;
    (void)PwrSave_LowPowerHeartBeatMsgHandler(m.data(), static_cast<uint32_t>(m.size()), &freeMsg);
    if (freeMsg != 1) abort();
    for (uint32_t b = 0; b < 2; ++b) {
      const LphbConfig& c = *PwrSave_GetLphbConfig(b);
      if (c.udpFilterLen >= LPHB_FILTER_MAX || c.tcpFilterLen >= LPHB_FILTER_MAX) abort();
      std::memcpy(PwrSave_GetLphbConfig(b), &saved[b], sizeof saved[b]);
      PwrSave_OffloadUpdateRouting(b);
    }
  });
  wlan_fuzz::check_running(s.b);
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
