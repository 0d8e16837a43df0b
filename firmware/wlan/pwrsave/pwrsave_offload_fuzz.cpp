// Received data frames for the host-sleep offloads, on a started link manager with a
// station BSS whose host sleeps and every offload on (ARP, NS, NAT keep-alive, RA
// de-duplication, patterns, the magic packet, EAPOL wake flags, the group-key
// offload). Byte 0: bit 0 QoS header length 24 in the descriptor, bits 1-7 the MPDU
// length's deviation from the frame's size; the rest is the frame from its 802.11
// header. The frame goes through the receive dispatcher on work queue 7 (BD and PDU
// chain), through the RA check, then, as a flat copy, through the wake matchers, and
// last as the link manager's pattern and host-offload messages.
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
#include "hal_power_msgs.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bss.h"
#include "pwrsave_engine.h"
#include "pwrsave_offload.h"
#include "pwrsave_offload_chain.h"
#include "slm_common.h"
#include "slm_rx_route.h"
#include "wlan_fuzz_support.h"

namespace {

using wlan_fuzz::Scene;

const uint8_t kMe[6] = {0x02, 0, 0, 0, 0x5b, 0x01};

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
      rec.dpuRxRouting = 0x10;
      PwrSaveOffloadBss& o = *PwrSave_GetOffloadBss(0);
      o.arpMode = 1;
      o.arpIpv4 = 0xC0A8010A;
      o.nsMode = 1;
      o.nsSlots[0][70] = PWRSAVE_NS_TARGET1 | PWRSAVE_NS_TARGET2;
      o.nsSlots[0][32] = 0xfe;
      o.nsSlots[0][33] = 0x80;
      o.nsSlots[0][47] = 0x0a;
      o.hostSuspend = 1;
      // Pattern 0: four bytes from offset 20; pattern 5 at positions up to 255; the magic packet.
      o.wowlActiveMask = 1u << 8 | 1u << 13 | 1u << (8 + PWRSAVE_WOWL_MAGIC);
      uint8_t* p = o.wowlPatterns[0];
      p[1] = 20;
      p[2] = 4;
      for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(i), p[260 + i] = static_cast<uint8_t>(0xa0 + i);
      p = o.wowlPatterns[5];
      p[2] = 2;
      p[4] = 0;
      p[5] = 255;
      p = o.wowlPatterns[PWRSAVE_WOWL_MAGIC];
      p[2] = 102;
      for (int i = 0; i < 102; ++i) {
        p[4 + i] = static_cast<uint8_t>(i);
        p[260 + i] = i < 6 ? 0xff : kMe[(i - 6) % 6];
      }
      uint8_t cfg[PWRSAVE_GTK_CFG_LEN] = {1};
      for (int i = 16; i < 48; ++i) cfg[i] = static_cast<uint8_t>(i);
      PwrSave_GtkOffloadInitBss(&bss);
      PwrSave_GtkOffloadConfigure(cfg, 0);
      bss.psParams.uPsFeatures |= 0xE01A;
      gPwrSaveRaFilter.enable = 1;
      gPwrSaveRaFilter.intervalS = 10;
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
  // The receive dispatcher: the NS, ARP and NAT keep-alive offloads.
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
  // PDUs of a chain the firmware released with its BD stay with the harness here.
  for (uint32_t x : units)
    if (bmu.held().count(x)) bmu.hw_push(0, x);
  s.b.chip->run_until_idle();
  // The RA check, on a held chain.
  units.clear();
  if (const uint32_t bd = offload_chain::lay_down(bmu, rx, frame, f, &units)) {
    s.host->component([bd] { (void)PwrSave_HandledAsDuplicateRa(bd, 0x86dd); });
    for (uint32_t x : units) bmu.hw_push(0, x);
  }
  wlan_fuzz::check_running(s.b);
  // The wake matchers on the flat copy (the BD image, then the frame from offset 76
  // in the stored word order), the LLC header after a 24- or 26-byte header.
  static uint8_t flat[2048];
  std::memset(flat, 0, sizeof flat);
  const uint32_t mpdu = static_cast<uint32_t>(std::min<size_t>(frame.size(), sizeof flat - 76));
  std::vector<uint8_t> padded(frame.begin(), frame.begin() + mpdu);
  padded.resize((mpdu + 3) & ~3u, 0);
  const std::vector<uint8_t> stored = sim::air_to_bd_order(padded);
  std::memcpy(flat + 76, stored.data(), stored.size());
  const uint32_t hdr = (frame[0] & 0x8c) == 0x88 ? 26 : 24;
  s.host->component([mpdu, hdr] {
    tHalBssEntry* bss = &hal_table::g_bss[0];
    gHalFwConfig.appsAwake = 0;
    std::vector<uint8_t> before(flat, flat + sizeof flat);
    if (NetWakeup_MatchPtrn(flat + 76, mpdu, bss, 0) == 0 && mpdu >= hdr)
      (void)PwrSave_HandledAsWakeEapol(flat + 76, mpdu, flat + 76 + hdr, mpdu - hdr, bss);
    PwrSave_GetBssPsInfo(0)->uWakeState = 0;
    // The matchers leave the caller's frame as it was.
    if (std::memcmp(before.data(), flat, sizeof flat) != 0) abort();
  });
  wlan_fuzz::check_running(s.b);
  // The same bytes as the link manager's offload messages (the dispatcher's minimum
  // lengths kept); the offload record is put back afterwards.
  s.host->component([&frame] {
    static PwrSaveOffloadBss saved;
    std::memcpy(&saved, PwrSave_GetOffloadBss(0), sizeof saved);
    std::vector<uint8_t> m(frame);
    const struct {
      uint16_t id;
      uint32_t minLength;
      uint32_t (*handler)(void*, uint32_t, uint8_t*);
    } rows[] = {{0x118, 12, slmPsAddMatchPtrnMsgHandler},
                {0x119, 12, slmPsRemMatchPtrnMsgHandler},
                {0x11A, 104, slmPsHostOffloadMsgHandler}};
    for (const auto& r : rows) {
      if (m.size() < r.minLength) continue;
      m[0] = static_cast<uint8_t>(r.id);
      m[1] = static_cast<uint8_t>(r.id >> 8);
      m[8] &= 1;  // one of the two BSSes
      uint8_t handled = 0;
      (void)r.handler(m.data(), static_cast<uint32_t>(m.size()), &handled);
    }
    std::memcpy(PwrSave_GetOffloadBss(0), &saved, sizeof saved);
  });
  wlan_fuzz::check_running(s.b);
  s.b.air->take();
  bmu.take_host_frames();
  // The host reads what the HAL sent it (wake and offload indications), as a host
  // does: unread, its messages would hold the command buffers.
  s.b.chip->run_until_idle();
  s.b.apps->read_packets(s.b.wlan);
  s.b.chip->run_until_idle();
  const std::string owner = bmu.check_ownership();
  if (!owner.empty() || bmu.held().size() != held) {
    fprintf(stderr, "%s; %zu BDs held, %zu before\n", owner.c_str(), bmu.held().size(), held);
    abort();
  }
  return 0;
}
