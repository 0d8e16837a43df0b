// Test support of the link manager's frame, link-monitor and receive tests: a
// started link manager with station BSS 0 (its own station 2, the access point
// station 1, a third station 3), the receive injector and the transmit reader on
// the chip, the host's feature bits, and the 802.11 frames the tests inject.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "chip_wlan_mtu.h"
#include "firmware_test.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_common.h"
#include "slm_main.h"
#include "slm_callees.h"
#include "slm_test_support.h"
#include "wlan_test_support.h"

namespace slm_net {

constexpr uint8_t kAp = 1, kSelf = 2, kOther = 3;
constexpr uint8_t kApMac[6] = {0x02, 0, 0, 0, 0x5b, 0x00};

struct Net {
  sim::Chip& chip;
  wlan_test::Rig rig;
  sim::RxInjector rx;
  sim::TxReader tx;
  tHalMacContext* pMac = nullptr;
  // load_base: where the image is loaded (relocated: the firmware runs with a bus offset).
  explicit Net(sim::Chip& c, std::initializer_list<uint32_t> features = {}, uint32_t load_base = BOOT_LINK_BASE)
      : chip(c), rig(c, wlan_test::Rig::kChipVersion, load_base), rx(c), tx(c) {
    EXPECT_EQ(rig.open_and_start().size(), 1u);
    WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
    if (features.size()) {
      std::vector<uint8_t> m = wlan_test::hal_msg(175, 24);
      for (uint32_t b : features) m[8 + b / 8] = static_cast<uint8_t>(m[8 + b / 8] | 1u << (b % 8));
      rig.send(m);
      rig.apps.read_packets(rig.wlan);
    }
    on([&] {
      pMac = halGetMacContext();
      ASSERT_TRUE(wlan_test::valid_stations(pMac, {kAp, kSelf, kOther}));
    });
    tHalBssEntry& b = bss(0);
    b.systemRole = 3;
    b.halBssPersona = 0;
    b.beaconInterval = 100;
    b.peerStaIdx = kAp;
    b.selfStaIdx = kSelf;
    std::memcpy(sta(kAp).mac, kApMac, 6);
    sta(kAp).staType = 1;
    sta(kSelf).staType = 0;
    sta(kOther).staType = 1;
    // The BSS set-up's TSF slot: the BSS's TSF is the chip's running TSF pair 1.
    rec().pwr.pTsfLoReg = sim::kMtuTsfLow[0];
    rec().halRecord[SLM_BSS_REC_ASSOCIATED] = 1;
  }
  template <typename F>
  void on(F f) {
    rig.host.component(f);
  }
  // The BSS's TSF (the chip's TSF pair 1, running on virtual time) now, and set to a value.
  uint64_t tsf() const { return chip.wlan().mtu().tsf(0); }
  void set_tsf(uint64_t t) { chip.wlan().mtu().set_tsf(0, t); }
  tHalBssEntry& bss(uint8_t b) { return hal_table::g_bss[b]; }
  tHalStaEntry& sta(uint8_t s) { return hal_table::g_sta[s]; }
  slmCommonBssPrivInfo& rec(uint8_t b = 0) { return *slmCommonGetBssPrivInfo(b); }
  uint32_t reg(uint32_t address) { return chip.memory().hw_value(address); }
  // The link manager's flag word in the firmware status block, read and written as the
  // firmware does.
  uint32_t status_flags() {
    uint32_t v = 0;
    on([&] { halReadDeviceMemory(slmGlobalCtx.fwStatusBlock + FW_CFG_SLM_FLAGS, &v, 4); });
    return v;
  }
  void set_status_flags(uint32_t v) {
    on([&] { halWriteDeviceMemory(slmGlobalCtx.fwStatusBlock + FW_CFG_SLM_FLAGS, &v, 4); });
  }
  sim::BmuModel& bmu() { return chip.wlan().bmu(); }
  // Injects a frame into a work queue and lets the firmware take it.
  uint32_t inject(uint32_t queue, const std::vector<uint8_t>& frame, const sim::RxFields& fields) {
    const uint32_t bd = rx.inject(queue, frame, fields);
    chip.run_until_idle();
    return bd;
  }
  uint16_t cfg16(uint32_t offset) {
    uint16_t v = 0;
    on([&] { halReadDeviceMemory(slmGlobalCtx.fwStatusBlock + offset, &v, 2); });
    return v;
  }
};

// The body of a data frame whose test does not care what it carries: LLC/SNAP with the
// local experimental EtherType and a few payload bytes, as a peer's frames carry.
inline const std::vector<uint8_t> kDataBody = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x88, 0xb5, 0x11, 0x22, 0x33, 0x44};

// What a peer's frame carries where its test does not care: a beacon's or probe
// response's fixed fields (time stamp, interval 100 TU, an ESS's capabilities) with
// SSID "ab", four rates and channel 1; a probe request's wildcard SSID and rates; a
// public action's category and action.
inline const std::vector<uint8_t> kBssBody = {0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0x64, 0, 0x01, 0x04,
                                              0, 2, 'a', 'b', 1, 4, 0x82, 0x84, 0x8b, 0x96, 3, 1, 1};
inline const std::vector<uint8_t> kProbeReqBody = {0, 0, 1, 4, 0x82, 0x84, 0x8b, 0x96};
inline const std::vector<uint8_t> kActionBody = {4, 0};

// Frames built here (beacons come from the scapy fixtures). A frame given no body
// carries what its kind needs: a data frame (not a NULL) `kDataBody`, a QoS data frame
// given only its QoS control the same behind it, a QoS NULL its QoS control, a
// management frame the body above. Control frames have their own layout: a PS-Poll
// (AID 1, BSSID a1, transmitter a2), an RTS, a compressed Block Ack Request or Block Ack
// (TID 0, starting number 0, an empty bitmap); a CTS or ACK carries a1 alone.
inline std::vector<uint8_t> frame(uint8_t fc0, uint8_t fc1, const uint8_t* a1, const uint8_t* a2,
                                  std::vector<uint8_t> body = {}) {
  if ((fc0 & 0x0c) == 0x04) {
    const uint8_t sub = fc0 >> 4;
    std::vector<uint8_t> f = {fc0, fc1, 0, 0};
    if (sub == 0xa) f[2] = 1, f[3] = 0xc0;
    f.insert(f.end(), a1, a1 + 6);
    if (sub != 0xc && sub != 0xd) f.insert(f.end(), a2, a2 + 6);
    if (sub == 0x8 || sub == 0x9) f.insert(f.end(), {0x04, 0x00, 0x00, 0x00});
    if (sub == 0x9) f.insert(f.end(), 8, 0);
    f.insert(f.end(), body.begin(), body.end());
    return f;
  }
  const bool data = (fc0 & 0x0c) == 0x08 && !(fc0 & 0x40), qos = (fc0 & 0x80) != 0;
  if (data && body.size() <= (qos ? 2u : 0u)) {
    body.resize(qos ? 2 : 0);
    body.insert(body.end(), kDataBody.begin(), kDataBody.end());
  }
  if ((fc0 & 0x0c) == 0x08 && qos && body.empty()) body = {0, 0};
  if ((fc0 & 0x0c) == 0 && body.empty()) {
    const uint8_t sub = fc0 >> 4;
    if (sub == 0x8 || sub == 0x5) body = kBssBody;
    if (sub == 0x4) body = kProbeReqBody;
    if (sub == 0xd) body = kActionBody;
  }
  std::vector<uint8_t> f(24 + body.size(), 0);
  f[0] = fc0;
  f[1] = fc1;
  std::memcpy(&f[4], a1, 6);
  std::memcpy(&f[10], a2, 6);
  std::memcpy(&f[16], kApMac, 6);
  for (size_t i = 0; i < body.size(); ++i) f[24 + i] = body[i];
  return f;
}
// A line in any of the logger's rings (the receive handlers log from the
// interrupt dispatch, timers from the tick).
inline bool logged_any(const char* text) {
  return wlan_test::logged(text, WLAN_LOG_RING_TASK) || wlan_test::logged(text, WLAN_LOG_RING_IRQ) ||
         wlan_test::logged(text, WLAN_LOG_RING_FIQ);
}
constexpr uint8_t kBcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr uint8_t kMe[6] = {0x02, 0, 0, 0, 0x5b, 0x01};

}  // namespace slm_net
