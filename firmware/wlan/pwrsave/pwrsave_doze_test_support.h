// The doze-cycle fixture of the power-save tests: a started firmware with BSS 0 in
// BMPS by the host's message 78, its RXP beacon interrupts tied to it, the PS-Poll
// template composed; beacons scripted through the RXP model's beacon engine, frames
// read back from the simulated air.
#pragma once

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "diag_test_support.h"
#include "hal_core.h"
#include "hal_intr_regs.h"
#include "hal_ps.h"
#include "hal_rxp.h"
#include "pwrsave_engine.h"
#include "pwrsave_pwrdown_seq.h"
#include "pwrsave_sleep_test_support.h"
#include "slm_coex.h"
#include "pwrsave_rssi.h"
#include "pwrsave_rx.h"
#include "pwrsave_tidelink.h"
#include "hal_clock.h"
#include "slm_fw_rx_wq.h"
#include "slm_net_test_support.h"
#include "slm_p2p_test_support.h"
#include "slm_pm_frm.h"
#include "slm_rx.h"
#include "slm_rxp_intr.h"
#include "slm_sw_templates.h"
#include "wlan_util_io.h"
#include "chip_wlan_rxp.h"

namespace doze_test {

#include "testdata/ps_beacons.inc"

using Msg = std::vector<uint8_t>;
using namespace slm_net;

constexpr uint64_t kHostTbtt = 5000000;
constexpr uint64_t kTsf = 9000000;
constexpr uint16_t kAid = 7;
constexpr uint32_t kArmed = BSS_PS_CTRL_TIM | BSS_PS_CTRL_TIM_CLR | BSS_PS_CTRL_DTIM | 1u << 24;
constexpr uint32_t kRegRxDma = 0xFB08248C;

struct Doze : Net {
  // `features`: the host's feature capabilities (bit numbers) announced before the start.
  explicit Doze(sim::Chip& c, uint8_t maxPsPoll, uint32_t load_base = BOOT_LINK_BASE,
                std::initializer_list<uint32_t> features = {})
      : Net(c, features, load_base) {
    on([&] {
      bss(0).flags |= 1;
      bss(0).bssIdx = 0;
      bss(0).tsfSlot = 1;
      std::memcpy(bss(0).bssid, kApMac, 6);
      std::memcpy(sta(kSelf).bssid, kApMac, 6);
      std::memcpy(sta(kSelf).mac, kMe, 6);
      sta(kSelf).assocId = kAid;
      halPS_SetListenIntervalParam(halPS_GetContext(pMac), 2);
      // The BSS set-up programs the RXP's TIM extraction with the self station's AID,
      // ties its RXP interrupts to it and composes its PS-Poll template.
      halRxp_EnableBssTsfMode(pMac, 0, 1);
      slmRxpDeregisterBssIntr(&bss(0));
      slmRxpRegisterBssIntr(&bss(0));
      slmComposePsPollTemplate(0);
    });
    set_tsf(kTsf);
    for (auto& r : slmCoexBssRecords) r = {};
    on([] { pwrsave_test::hold_chip_up(); });
    Msg m = wlan_test::hal_msg(78, 28);
    std::memcpy(m.data() + 9, &kHostTbtt, 8);
    m[17] = 1;
    m[18] = 3;
    rig.send(m);
    host();
    EXPECT_EQ(tx.take().size(), 1u) << "the PM1 NULL of the entry";
    complete(0);
    on([&] {
      tHalBssPsParams& ps = bss(0).psParams;
      ps.ucMaxPsPollBeforePm0 = maxPsPoll;
      ps.ucUdataTimeoutMs = 20;
      ps.ucActiveWindowMs = 10;
      ps.cfg71Value |= 1;
      ps.earlyWakeWord = (ps.earlyWakeWord & ~(0xffu << 18)) | 50u << 18;
      // The power-down sequence arms the beacon interrupts of a dozing BSS.
      eng().uBssPsCtrl |= kArmed;
    });
    EXPECT_EQ(eng().bmpsState, BMPS_STATE_DOZE);
  }
  PwrSaveBssPsInfo& eng() { return *PwrSave_GetBssPsInfo(0); }
  std::vector<Msg> host() {
    chip.run_until_idle();
    std::vector<Msg> all;
    for (;;) {
      std::vector<Msg> p = rig.apps.read_packets(rig.wlan);
      chip.run_until_idle();
      if (p.empty()) return all;
      all.insert(all.end(), p.begin(), p.end());
    }
  }
  void ms(uint32_t n) { chip.run_for(sim::Clock::kTicksPerSecond / 1000 * n); }
  // Runs `work` on the firmware's component task and lets one millisecond pass (on()
  // runs until idle, which would let the data windows expire).
  void now(std::function<void()> work) {
    diag_test::component_work() = std::move(work);
    chip.interrupts().pulse(diag_test::kComponentLine);
    ms(1);
  }
  // What reached the host, on virtual time that stops (the data windows keep running).
  std::vector<Msg> host_now() {
    std::vector<Msg> all;
    for (;;) {
      std::vector<Msg> p = rig.apps.read_packets(rig.wlan);
      ms(1);
      if (p.empty()) return all;
      all.insert(all.end(), p.begin(), p.end());
    }
  }
  std::vector<Msg> complete(uint32_t status) {
    tx.complete(status);
    ms(1);
    return host_now();
  }
  // A beacon of the access point reaches the RXP's beacon engine (the BSS context),
  // which raises the sources it calls for; the firmware runs its interrupts and jobs.
  // Its timestamp is the access point's TSF, which the station's follows: the TSF the
  // test set.
  void beacon_air(std::vector<uint8_t> frame, int rssiDbm = -50) {
    const uint64_t tsf = chip.wlan().mtu().tsf(0);
    for (size_t i = 0; i < 8 && 24 + i < frame.size(); ++i) frame[24 + i] = static_cast<uint8_t>(tsf >> (8 * i));
    chip.wlan().rxp().receive_beacon(1, frame, rssiDbm);
    ms(1);
  }
  // The RXP raises a beacon source; the firmware runs its interrupt and jobs.
  void beacon(uint32_t source) {
    chip.wlan().raise_source(source);
    ms(1);
  }
  // What went on the air since the last look: PS-Polls (template frames) and NULLs.
  struct Air {
    std::vector<std::vector<uint8_t>> psPolls, nulls;
  };
  Air air() {
    Air a;
    for (sim::TxFrame& f : tx.take()) (f.queue == sim::kTxTemplateQueue ? a.psPolls : a.nulls).push_back(f.frame);
    return a;
  }
  uint32_t pwr_downs() const { return gPwrSaveDownSeqStats.jobs; }
};

inline uint8_t pm_bit(const std::vector<uint8_t>& null) { return null.size() > 1 ? (null[1] >> 4) & 1 : 0xff; }

inline void expect_ps_poll(const std::vector<uint8_t>& f) {
  ASSERT_EQ(f.size(), 16u);
  EXPECT_EQ(f[0], 0xa4) << "control frame, subtype 10";
  EXPECT_EQ(f[1], 0x10) << "Power Management set";
  EXPECT_EQ(f[2] | f[3] << 8, kAid | 0xc000);
  EXPECT_TRUE(std::equal(f.begin() + 4, f.begin() + 10, kApMac)) << "the BSSID";
  EXPECT_TRUE(std::equal(f.begin() + 10, f.begin() + 16, kMe)) << "the own address";
  if (!p2p_test::have_tshark()) return;
  EXPECT_EQ(p2p_test::dissect(f, "-e wlan.fc.type_subtype -e wlan.fc.pwrmgt -e wlan.aid -e wlan.bssid -e wlan.ta"),
            "0x001a,1,7,02:00:00:00:5b:00,02:00:00:00:5b:01");
}

}  // namespace doze_test
