// WMI vdevs, peers and keys through "WLAN_CTRL" after the start-up handshake, on the
// real HAL handlers: the HAL requests are seen by the layer's tap, WMI events at the
// host's port, HTT messages in the host DMA; vdev starts and peer creates wait for the
// real off-channel arbiter's grant, which a reservation of the test's can hold back.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_life_layouts.h"
#include "hal_power_msgs.h"
#include "hal_ps.h"
#include "hal_table_entries.h"
#include "wmi_callees.h"
#include "peer_wmi.h"
#include "wlan_log.h"
#include "wlan_test_support.h"
#include "wlan_wca.h"

// The scan engine sits above the WMI layer: its scheduler flag, declared here.
uint32_t WLANSCAN_IsScanEnabled(tHalMacContext* pMac);
#include "wmi_msg.h"
#include "wmi_vdev.h"

#include "wmi_test_rig.h"

namespace {

void expect_start_resp(const Bytes& e, uint32_t vdev, uint32_t type, uint32_t status) {
  ASSERT_EQ(e.size(), 32u);
  EXPECT_EQ(get32(e, 0), 0x80005001u);
  EXPECT_EQ(event_word(e, 0), 0x00280018u);
  EXPECT_EQ(event_word(e, 1), vdev);
  EXPECT_EQ(event_word(e, 3), type);
  EXPECT_EQ(event_word(e, 4), status);
}

FW_TEST(WmiVdev, ApLifeCycleFromCreateToDelete) {
  VdevRig r(chip);
  r.send(create(0, 1, kApMac));
  const HalReq* self = r.req("halMsg_AddStaSelf");
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->bytes.size(), 18u);
  EXPECT_EQ(std::memcmp(self->bytes.data() + 8, kApMac, 6), 0);
  EXPECT_TRUE(r.events.empty());
  ASSERT_EQ(r.htt.size(), 1u);
  const Bytes& info = r.htt[0];
  ASSERT_EQ(info.size(), 20u);
  EXPECT_EQ(info[0], 1);
  EXPECT_EQ(info[1] | info[2] | info[3], 0);
  const uint32_t w1 = get32(info, 4), sig = (w1 >> 11) & 0x7f;
  EXPECT_EQ((w1 >> 18) & 0x7f, sig);
  EXPECT_EQ(w1 >> 25, sig);
  EXPECT_EQ(get32(info, 8) & 0x3f, 1u);        // the self station
  EXPECT_EQ((get32(info, 8) >> 6) & 1, 0u);    // PMF
  EXPECT_EQ(std::memcmp(info.data() + 10, kApMac, 6), 0);

  g_reqs.clear();
  r.hold();
  r.send(start(0));
  const tWcaSlot* w = r.filter_slot();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->type, 0u);
  EXPECT_EQ(w->noaDuration, 2000u);
  EXPECT_EQ(w->flags & WCA_FLAG_NOTIFY_PS, WCA_FLAG_NOTIFY_PS);
  EXPECT_EQ(w->channel, 6u);
  ASSERT_NE(r.queued(), nullptr);
  EXPECT_EQ(r.queued()->duration, 4000u);
  EXPECT_EQ(r.count("halMsg_ConfigBss"), 0u);  // nothing before the grant
  EXPECT_TRUE(r.events.empty());

  r.grant_last();
  const HalReq* bss = r.req("halMsg_ConfigBss");
  ASSERT_NE(bss, nullptr);
  // Both sides support 802.11ac here: the extended request.
  ASSERT_EQ(bss->bytes.size(), HAL_CONFIG_BSS_REQ_EXT_LEN);
  const auto* c = reinterpret_cast<const tHalConfigBssReq*>(bss->bytes.data());
  EXPECT_EQ(static_cast<uint32_t>(c->bssType), 1u);
  EXPECT_EQ(c->operMode, 0);
  EXPECT_EQ(c->channel, 6);
  EXPECT_EQ(c->bytes78[0], 4);
  EXPECT_EQ(Bytes(c->bytes78 + 1, c->bytes78 + 5), (Bytes{12, 18, 24, 36}));
  EXPECT_EQ(std::memcmp(c->bssId, kApMac, 6), 0);
  // The AP's own station context: station type 0 with the default rate sets.
  uint16_t r11b[4], r11a[8];
  std::memcpy(r11b, c->sta.rates11b, sizeof r11b);
  std::memcpy(r11a, c->sta.ratesOfdm, sizeof r11a);
  EXPECT_EQ(std::vector<uint16_t>(r11b, r11b + 4), (std::vector<uint16_t>{0x82, 0x84, 0x8b, 0x96}));
  EXPECT_EQ(std::vector<uint16_t>(r11a, r11a + 8), (std::vector<uint16_t>{12, 18, 24, 36, 48, 72, 96, 108}));
  EXPECT_EQ(c->sta.staType, 0);
  EXPECT_EQ(c->sta.htMcsSet[0], 0xff);
  ASSERT_EQ(r.htt.size(), 1u);
  EXPECT_EQ(get32(r.htt[0], 8) & 0x3f, 3u);  // the broadcast station
  EXPECT_EQ(Bytes(r.htt[0].begin() + 10, r.htt[0].begin() + 16), Bytes(6, 0xff));
  ASSERT_EQ(r.events.size(), 1u);
  expect_start_resp(r.events[0], 0, 0, 0);
  EXPECT_TRUE(WLANWMI_IsVdevStarted(0));
  EXPECT_EQ(WLANWMI_FindVdev(0)->startPending, 0);  // the BSS is configured

  r.send(one_word(0x5005, 92, 0, 16));
  EXPECT_TRUE(WLANWMI_IsVdevUp(0));
  // The vdev's start suspends the scan scheduler (for 2 s).
  uint32_t scanning = 1;
  r.rig.host.component([&] { scanning = WLANSCAN_IsScanEnabled(halGetMacContext()); });
  EXPECT_EQ(scanning, 0u);
  // The up ends the start's reservation: the arbiter is free again.
  uint32_t busy = 1;
  r.rig.host.component([&] { busy = WCA_IsBusy(VdevRig::wca()); });
  EXPECT_EQ(busy, 0u);

  g_reqs.clear();
  r.send(one_word(0x5006, 93, 0));
  ASSERT_NE(r.req("halMsg_DelBss"), nullptr);
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(get32(r.events[0], 0), 0x80005002u);
  EXPECT_EQ(event_word(r.events[0], 0), 0x00290004u);
  ASSERT_NE(r.req("wlanPower_ExtEvent"), nullptr);
  EXPECT_EQ(get32(r.req("wlanPower_ExtEvent")->bytes, 0), 1u);
  // The Delete BSS response unmaps the broadcast and self stations and makes a new self station.
  ASSERT_EQ(r.htt.size(), 3u);
  EXPECT_EQ(r.htt[0][0], 2);
  EXPECT_EQ(r.htt[1][0], 2);
  EXPECT_EQ(r.htt[2][0], 1);
  EXPECT_FALSE(WLANWMI_IsVdevStarted(0));
  EXPECT_EQ(r.count("halMsg_AddStaSelf"), 1u);

  g_reqs.clear();
  r.send(one_word(0x5002, 87, 0));
  const HalReq* del = r.req("halMsg_DelStaSelf");
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->bytes.size(), 14u);
  ASSERT_EQ(r.htt.size(), 1u);
  EXPECT_EQ(r.htt[0][0], 2);
  EXPECT_TRUE(r.events.empty());
  EXPECT_FALSE(WLANWMI_IsVdevCreated(0));
  EXPECT_EQ(WLANWMI_VdevTable(halGetMacContext())->upCount, 0);
  EXPECT_EQ(WLANWMI_VdevTable(halGetMacContext())->startedCount, 0);
}

// Four records: a fifth create reaches no HAL request; a third start with two
// started answers status 1.
// The PHY mode of an AP's start decides the Config BSS's network type, the station
// context's rate mode and HT; the TX power limit is 22, the SSID and the hidden flag come
// from the command.
FW_TEST(WmiVdev, ConfigBssByPhyMode) {
  VdevRig r(chip);
  struct Row {
    uint32_t mode, freq, flags;
    uint32_t nw;
    uint8_t op, ht;
  };
  const Row rows[] = {
      {0, 2437, 0, 0, 5, 0},  {1, 2437, 0, 2, 4, 0},  {3, 2437, 0, 2, 4, 0}, {2, 2437, 0, 1, 3, 0},
      {4, 2437, 1, 0, 6, 1},  {6, 2437, 0, 0, 6, 1},  {5, 2437, 0, 2, 6, 1}, {7, 2437, 0, 2, 6, 1},
      {8, 2437, 0, 2, 7, 1},  {13, 2437, 0, 2, 7, 1}, {14, 2437, 0, 3, 6, 1}, {14, 5180, 0, 3, 5, 1},
      {10, 5180, 0, 2, 7, 1},
  };
  for (const Row& c : rows) {
    const std::string row = "mode " + std::to_string(c.mode) + " at " + std::to_string(c.freq);
    r.send(create(0, 1, kApMac));
    g_reqs.clear();
    r.send(start(0, c.freq, c.mode, c.flags));
    r.grant_last();
    const HalReq* q = r.req("halMsg_ConfigBss");
    ASSERT_NE(q, nullptr) << row;
    const auto* b = reinterpret_cast<const tHalConfigBssReq*>(q->bytes.data());
    EXPECT_EQ(static_cast<uint32_t>(b->bssValue), c.nw) << row;
    EXPECT_EQ(b->sta.opRateMode, c.op) << row;
    EXPECT_EQ(b->htCapable, c.ht) << row;
    EXPECT_EQ(b->sta.htCapable, c.ht) << row;
    EXPECT_EQ(b->maxTxPower, 22) << row;
    EXPECT_EQ(b->byte43, c.flags & 1) << row;
    EXPECT_EQ(b->ssid[0], 2) << row;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->ssid + 1), 2), "ap") << row;
    EXPECT_EQ(b->fwBssValue, 0) << row;  // a start adds the BSS
    EXPECT_EQ(+b->beaconInterval, 100) << row;
    EXPECT_EQ(b->beaconTiming, 1) << row;
    // The VHT modes (8-13) of an 802.11ac pair set the four VHT bytes.
    const uint8_t vht = c.mode >= 8 && c.mode <= 13 ? 1 : 0;
    EXPECT_EQ((std::vector<int>{b->sta.vhtCapable, b->sta.vhtTxChannelWidthSet, b->groupIdFlag, b->vhtChannelWidth}),
              std::vector<int>(4, vht)) << row;
    r.send(one_word(0x5007, 94, 0));
    r.send(one_word(0x5002, 87, 0));
    ASSERT_EQ(WLANWMI_FindVdev(0), nullptr) << row;
  }
}

// A STA vdev started with PMF (start flags bit 1) has unencrypted frames of its AP
// excluded at the association, and the exclusion lifted when its BSS is deleted;
// without PMF neither.
FW_TEST(WmiVdev, PmfExcludesUnencryptedFramesOfTheAp) {
  VdevRig r(chip);
  for (const uint32_t flags : {2u, 1u, 3u}) {
    r.send(create(1, 2, kStaMac));
    r.send(peer_create(1, kBssid));
    r.send(start(1, 2437, 1, flags));
    r.grant_last();
    g_reqs.clear();
    r.send(peer_assoc(1, kBssid, 0, 0, {0x82}, {}));
    const bool pmf = flags & 2;
    ASSERT_EQ(r.count("halMsg_ConfigExcludeUnencrypt"), pmf ? 1u : 0u) << flags;
    if (pmf) {
      const Bytes& x = r.req("halMsg_ConfigExcludeUnencrypt")->bytes;
      ASSERT_EQ(x.size(), 15u);
      EXPECT_EQ(x[8], 1);
      EXPECT_EQ(Bytes(x.begin() + 9, x.end()), Bytes(kBssid, kBssid + 6));
    }
    g_reqs.clear();
    r.send(peer_delete(1, kBssid));
    ASSERT_EQ(r.count("halMsg_ConfigExcludeUnencrypt"), pmf ? 1u : 0u) << flags;
    if (pmf) {
      const Bytes& x = r.req("halMsg_ConfigExcludeUnencrypt")->bytes;
      EXPECT_EQ(x[8], 0);
      EXPECT_EQ(Bytes(x.begin() + 9, x.end()), Bytes(kBssid, kBssid + 6));
    }
    r.send(one_word(0x5007, 94, 1));
    r.send(one_word(0x5002, 87, 1));
    ASSERT_EQ(WLANWMI_FindVdev(1), nullptr) << flags;
  }
}

FW_TEST(WmiVdev, LimitsOfTheTable) {
  VdevRig r(chip);
  const uint8_t macs[5][6] = {{2, 0, 0, 0, 1, 1}, {2, 0, 0, 0, 1, 2}, {2, 0, 0, 0, 1, 3}, {2, 0, 0, 0, 1, 4},
                              {2, 0, 0, 0, 1, 5}};
  for (uint32_t i = 0; i < 4; ++i) r.send(create(i, 1, macs[i]));
  g_reqs.clear();
  r.send(create(4, 1, macs[4]));
  EXPECT_EQ(r.count("halMsg_AddStaSelf"), 0u);
  EXPECT_FALSE(WLANWMI_IsVdevCreated(4));
  for (uint32_t i = 0; i < 2; ++i) {
    r.send(start(i, 2412 + 5 * i));
    r.grant_last();
    expect_start_resp(r.events.at(0), i, 0, 0);
  }
  r.send(start(2));
  r.grant_last();
  ASSERT_EQ(r.events.size(), 1u);
  expect_start_resp(r.events[0], 2, 0, 1);
  EXPECT_EQ(WLANWMI_GetStartedVdevCount(), 2u);
}

FW_TEST(WmiVdev, StaLifeCycleWithItsApPeer) {
  VdevRig r(chip);
  r.send(create(1, 2, kStaMac));
  // A start before the AP's peer create is refused.
  r.send(start(1));
  r.grant_last();
  expect_start_resp(r.events.at(0), 1, 0, 1);
  r.send(peer_create(1, kBssid));
  EXPECT_TRUE(r.htt.empty());  // cached until the start
  g_reqs.clear();
  r.hold();
  r.send(start(1));
  ASSERT_NE(r.queued(), nullptr);
  EXPECT_EQ(r.queued()->duration, 5000u);
  EXPECT_EQ(r.count("halMsg_ConfigBss"), 0u);  // a start waits for the grant
  r.grant_last();
  EXPECT_EQ(WLANWMI_FindVdev(1)->startPending, 0);
  ASSERT_NE(r.req("halMsg_ProcessSetLinkState"), nullptr);
  EXPECT_EQ(Bytes(r.req("halMsg_ProcessSetLinkState")->bytes), Bytes(kBssid, kBssid + 6));
  const auto* c = reinterpret_cast<const tHalConfigBssReq*>(r.req("halMsg_ConfigBss")->bytes.data());
  EXPECT_EQ(static_cast<uint32_t>(c->bssType), 3u);
  EXPECT_EQ(c->operMode, 1);
  ASSERT_EQ(r.htt.size(), 1u);
  EXPECT_EQ(get32(r.htt[0], 8) & 0x3f, 0u);  // the AP
  EXPECT_EQ(std::memcmp(r.htt[0].data() + 10, kBssid, 6), 0);
  expect_start_resp(r.events.at(0), 1, 0, 0);

  g_reqs.clear();
  r.send(peer_assoc(1, kBssid, 1u << 12, 0x20000, {0x82, 0x84, 0x0c, 0x8b, 0x96, 0x12}, {0, 1, 2, 3, 4, 5, 6, 7}));
  const HalReq* upd = r.req("halMsg_ConfigBss");
  ASSERT_NE(upd, nullptr);
  EXPECT_EQ(reinterpret_cast<const tHalConfigBssReq*>(upd->bytes.data())->fwBssValue, 1);  // update
  const HalReq* self = r.req("halMsg_AddStaHelper");
  ASSERT_NE(self, nullptr);
  const auto* p = reinterpret_cast<const tHalStaParams*>(self->bytes.data());
  // The station block is packed: its rate lists are copied out before they are read.
  uint16_t b11[4], ofdm[3];
  std::memcpy(b11, self->bytes.data() + offsetof(tHalStaParams, rates11b), sizeof b11);
  std::memcpy(ofdm, self->bytes.data() + offsetof(tHalStaParams, ratesOfdm), sizeof ofdm);
  EXPECT_EQ(std::vector<uint16_t>(b11, b11 + 4), (std::vector<uint16_t>{0x82, 0x84, 0x8b, 0x96}));
  EXPECT_EQ(std::vector<uint16_t>(ofdm, ofdm + 3), (std::vector<uint16_t>{0x0c, 0x12, 0}));
  EXPECT_EQ(p->htMcsSet[0], 0xff);
  EXPECT_EQ(p->maxAmpduSize, 4);
  ASSERT_FALSE(r.htt.empty());
  EXPECT_EQ(r.htt.back()[0], 7);  // transmit ready
  EXPECT_EQ(r.count("halMsg_ProcessSetLinkState"), 1u);
  EXPECT_EQ(r.req("halMsg_ProcessSetLinkState")->bytes, Bytes(kBssid, kBssid + 6));  // the cached create's AP

  r.send(one_word(0x5005, 92, 1, 16));
  EXPECT_TRUE(WLANWMI_IsVdevUp(1));
  const uint8_t bss = static_cast<uint8_t>(WLANWMI_FindVdev(1)->bssIdx);
  g_reqs.clear();
  r.send(peer_delete(1, kBssid));
  EXPECT_NE(r.req("halMsg_ProcessSetLinkState"), nullptr);
  const HalReq* del = r.req("halMsg_DelBss");
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(Bytes(del->bytes.begin(), del->bytes.begin() + 9), (Bytes{0, 0, 1, 0, 0, 0, 0, 0, bss}));
  EXPECT_FALSE(WLANWMI_IsVdevStarted(1));
}

// The association words reach the station parameters at their offsets, for a STA
// vdev's self station (type 0) and an AP vdev's peer (type 1, the peer's MAC): the
// network type from the PHY mode and the HT/VHT flags, the HT bits only with HT, the
// A-MPDU size and density codes, the P2P flag.
FW_TEST(WmiVdev, AssociationParametersMapToTheStation) {
  VdevRig r(chip);
  r.sta_started();
  r.ap_started(0);
  r.send(peer_create(0, kClient));
  r.grant_last();
  struct Row {
    uint32_t phy, flags, caps, htCap, htInfo, mpdu, density;
    uint32_t net;
    uint8_t b9, b18, b19, b20, b21, b22, b37, b41, b25, b43, b26, b27, b23, b24, b46;
  };
  const uint32_t ht = 1u << 12;
  const Row rows[] = {
      {0, 0, 0, 0, 0, 0x3fff, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
      {1, 1u << 1, 1u << 5, 0xffff, 1u << 11, 0x7fff, 2, 4, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 4, 0},
      {3, 0, 0, 0, 0, 0xffff, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 0},
      {2, 1u << 29, 0, 0, 0, 0x1ffff, 8, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 6, 1},
      {8, 0, 0, 0, 0, 0x10000, 16, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0},
      {13, 0, 0, 0, 0, 0x3ffe, 3, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {14, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {7, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      // HT: each capability bit to its own byte, then all of them at once.
      {0, ht | 1u << 13, 0, 1u << 15, 1u << 11, 0, 0, 6, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0, ht, 0, 3u << 2, 0, 0, 0, 6, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0},
      {0, ht, 0, 1u << 10, 0, 0, 0, 6, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
      {0, ht, 0, 1u << 11, 0, 0, 0, 6, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
      {0, ht, 0, 1u << 12, 0, 0, 0, 6, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
      {0, ht, 0, 1u << 6, 0, 0, 0, 6, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
      {0, ht, 0, 1u << 5, 0, 0, 0, 6, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
      {2, ht | 1u << 25, 0, 0, 0, 0, 0, 7, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      // Without HT the HT bits stay 0 whatever the words say.
      {0, 1u << 13, 0, 0xffff, 1u << 11, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const bool ap : {false, true})
  for (const Row& c : rows) {
    const uint8_t* peer = ap ? kClient : kBssid;
    Bytes f = words(101, {lo(peer), hi(peer), ap ? 0u : 1u, 1, 7, c.flags, c.caps, 10, c.htCap, c.mpdu, c.density}, 76);
    put32(f, 60, c.phy);
    put32(f, 64, c.htInfo);
    put32(f, 72, 0);
    put32(f, 76, 0);
    g_reqs.clear();
    r.send(sim::wmi::command(0x6005, {f, bytes_tlv({}), bytes_tlv({}), words(102, {0, 0, 0, 0}, 16)}));
    const HalReq* req = r.req(ap ? "halMsg_ConfigSta" : "halMsg_AddStaHelper");
    ASSERT_NE(req, nullptr) << c.phy << " ap " << ap;
    const Bytes b(req->bytes.begin() + (ap ? 8 : 0), req->bytes.end());  // a Config STA has its HAL header
    const std::string row = std::string(ap ? "AP" : "STA") + " phy " + std::to_string(c.phy) + " flags " +
                            std::to_string(c.flags) + " htCap " + std::to_string(c.htCap) + " mpdu " + std::to_string(c.mpdu);
    EXPECT_EQ(get32(b, 48), c.net) << row;
    EXPECT_EQ(b[6] | b[7] << 8, 7) << row;
    EXPECT_EQ(b[8], ap ? 1 : 0) << row;
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), Bytes(ap ? kApMac : kStaMac, (ap ? kApMac : kStaMac) + 6)) << row;
    EXPECT_EQ(Bytes(b.begin() + 10, b.begin() + 16), Bytes(ap ? kClient : kStaMac, (ap ? kClient : kStaMac) + 6)) << row;
    EXPECT_EQ(b[16] | b[17] << 8, 10) << row;
    const std::vector<int> got = {b[9], b[18], b[19], b[20], b[21], b[22], b[37], b[41],
                                  b[25], b[43], b[26], b[27], b[23], b[24], b[46]};
    const std::vector<int> want = {c.b9, c.b18, c.b19, c.b20, c.b21, c.b22, c.b37, c.b41,
                                   c.b25, c.b43, c.b26, c.b27, c.b23, c.b24, c.b46};
    EXPECT_EQ(got, want) << row;
    EXPECT_EQ(b[29], 4) << row;
    EXPECT_EQ(b[33], 1) << row;
  }
}

// At most 12 legacy rates are taken; the 11a values (bit 7 aside) go to the 8-slot
// list, the others to the 4-slot list, in order; HT values below 8 set their bit.
FW_TEST(WmiVdev, AssociationRatesAreSplitAndBounded) {
  VdevRig r(chip);
  r.sta_started();
  struct Row {
    Bytes legacy, ht;
    std::vector<uint16_t> b11, a;
    uint8_t mcs;
  };
  const Row rows[] = {
      {{0x82, 0x84, 0x0c, 0x8b, 0x96, 0x12}, {0, 1, 2, 3, 4, 5, 6, 7}, {0x82, 0x84, 0x8b, 0x96}, {0x0c, 0x12, 0, 0, 0, 0, 0, 0}, 0xff},
      {{0x8c, 0x98, 0xb0, 0x6c, 0x48, 0x60, 0x24, 0x30, 0x12, 0x0c}, {8, 9, 3}, {0, 0, 0, 0},
       {0x8c, 0x98, 0xb0, 0x6c, 0x48, 0x60, 0x24, 0x30}, 0x08},
      {{2, 4, 11, 22, 44, 1}, {}, {2, 4, 11, 22}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
      // 13 rates: the 13th (an 11a value with room in its list) is not taken.
      {{2, 4, 11, 22, 12, 18, 24, 36, 48, 72, 96, 1, 108}, {7}, {2, 4, 11, 22}, {12, 18, 24, 36, 48, 72, 96, 0}, 0x80},
  };
  for (const Row& c : rows) {
    Bytes f = words(101, {lo(kBssid), hi(kBssid), 1, 1, 1, 0, 0, 10, 0, 0, 0}, 76);
    put32(f, 72, static_cast<uint32_t>(c.legacy.size()));
    put32(f, 76, static_cast<uint32_t>(c.ht.size()));
    g_reqs.clear();
    r.send(sim::wmi::command(0x6005, {f, bytes_tlv(c.legacy), bytes_tlv(c.ht), words(102, {0, 0, 0, 0}, 16)}));
    const HalReq* self = r.req("halMsg_AddStaHelper");
    ASSERT_NE(self, nullptr);
    const Bytes& b = self->bytes;
    std::vector<uint16_t> b11, a;
    for (int i = 0; i < 4; ++i) b11.push_back(static_cast<uint16_t>(b[52 + 2 * i] | b[53 + 2 * i] << 8));
    for (int i = 0; i < 8; ++i) a.push_back(static_cast<uint16_t>(b[60 + 2 * i] | b[61 + 2 * i] << 8));
    EXPECT_EQ(b11, c.b11) << c.legacy.size();
    EXPECT_EQ(a, c.a) << c.legacy.size();
    EXPECT_EQ(b[88], c.mcs) << c.legacy.size();
  }
}

// A STA vdev's associate sends the BSS in update mode: the AP's address as BSSID, the
// start's beacon interval and DTIM, the capability and HT protection bits, the network
// type of the PHY mode and the legacy rates.
FW_TEST(WmiVdev, StaAssociationUpdatesItsBss) {
  VdevRig r(chip);
  r.sta_started();
  struct Row {
    uint32_t phy, flags, caps, ht0, ht1;
    uint8_t nw, slot, width, rifs, oper, lln, dual, lsig;
  };
  const uint32_t ht = 1u << 12;
  const Row rows[] = {
      {2, ht | 1u << 13, 1u << 10, 1u << 11 | 3u << 16 | 1u << 18, 1u << 7 | 1u << 9, 1, 1, 1, 1, 3, 1, 1, 1},
      {1, ht, 0, 1u << 16, 0, 2, 0, 0, 0, 1, 0, 0, 0},
      {3, ht, 0, 2u << 16 | 4u << 16, 1u << 9, 2, 0, 0, 0, 2, 1, 0, 1},
      {0, 0, 0, 0xffffffffu, 0xffffffffu, 0, 0, 0, 0, 0, 0, 0, 0},  // without HT the words are not read
      {5, ht, 0, 0, 1u << 7, 3, 0, 0, 0, 0, 0, 1, 0},
  };
  for (const Row& c : rows) {
    Bytes f = words(101, {lo(kBssid), hi(kBssid), 1, 1, 7, c.flags, c.caps, 10, 0, 0, 0}, 76);
    put32(f, 60, c.phy);
    put32(f, 64, c.ht0);
    put32(f, 68, c.ht1);
    put32(f, 72, 3);
    put32(f, 76, 0);
    g_reqs.clear();
    r.send(sim::wmi::command(0x6005, {f, bytes_tlv({0x82, 0x0c, 0x18}), bytes_tlv({}), words(102, {0, 0, 0, 0}, 16)}));
    const HalReq* bss = r.req("halMsg_ConfigBss");
    ASSERT_NE(bss, nullptr) << c.phy;
    ASSERT_EQ(bss->bytes.size(), HAL_CONFIG_BSS_REQ_EXT_LEN);
    const auto* q = reinterpret_cast<const tHalConfigBssReq*>(bss->bytes.data());
    const std::string row = "phy " + std::to_string(c.phy) + " flags " + std::to_string(c.flags);
    EXPECT_EQ(q->header.msgVersion, 1) << row;
    EXPECT_EQ(std::memcmp(q->bssId, kBssid, 6), 0) << row;
    EXPECT_EQ(std::memcmp(q->selfMacAddr, kStaMac, 6), 0) << row;
    EXPECT_EQ(q->operMode, 1) << row;
    EXPECT_EQ(+q->beaconInterval, 100) << row;
    EXPECT_EQ(q->beaconTiming, 1) << row;
    EXPECT_EQ(+q->bssValue, c.nw) << row;
    EXPECT_EQ(q->htCapable, (c.flags >> 12) & 1) << row;
    const std::vector<int> got = {q->shortSlotTime, q->channelWidth, q->rifs, q->bytes93[1], q->llnNonGfCoexist,
                                  q->bytes93[2], q->lsigTxopProtection};
    const std::vector<int> want = {c.slot, c.width, c.rifs, c.oper, c.lln, c.dual, c.lsig};
    EXPECT_EQ(got, want) << row;
    EXPECT_EQ(Bytes(q->bytes78, q->bytes78 + 4), (Bytes{3, 0x82, 0x0c, 0x18})) << row;
    EXPECT_EQ(+q->maxTxPower, 22) << row;
  }
}

// Peer parameters: authorised (3) ends the key exchange of the vdev's BSS, channel width
// (4) of a STA vdev's AP peer goes to the HAL for widths 0-2, the DHCP hint (9) sends a
// stop for the peer and refuses a start; the other ids and vdevs send nothing.
FW_TEST(WmiVdev, PeerParameters) {
  VdevRig r(chip);
  r.sta_started();
  r.ap_started(0);
  const tWmiVdevEntry* sta = WLANWMI_FindVdev(1);
  ASSERT_NE(sta, nullptr);
  struct Row {
    uint32_t vdev, param, value;
    const char* handler;  // the HAL request sent, or none
    bool keyDone;
  };
  const Row rows[] = {
      {1, 4, 0, "halMsg_updateVhtOpModeParamReq", false}, {1, 4, 2, "halMsg_updateVhtOpModeParamReq", false},
      {1, 4, 3, nullptr, false},  {0, 4, 1, nullptr, false},   {7, 4, 1, nullptr, false},
      {1, 9, 0, "halMsg_DhcpStopInd", false},                 {1, 9, 1, nullptr, false},
      {1, 3, 1, nullptr, true},   {1, 3, 0, nullptr, false},   {7, 3, 1, nullptr, false},
      {1, 0, 1, nullptr, false},  {1, 2, 1, nullptr, false},   {1, 5, 1, nullptr, false},
      {1, 8, 0, nullptr, false},  {1, 10, 0, nullptr, false},
  };
  const uint8_t bss = static_cast<uint8_t>(sta->bssIdx);
  for (const Row& c : rows) {
    const std::string row = std::to_string(c.vdev) + "/" + std::to_string(c.param) + "/" + std::to_string(c.value);
    gHalPowerParams.bss[bss].keyState[0] = 0;
    g_reqs.clear();
    r.send(sim::wmi::command(0x6004, {words(100, {c.vdev, lo(kBssid), hi(kBssid), c.param, c.value}, 20)}));
    EXPECT_EQ(gHalPowerParams.bss[bss].keyState[0] & 1, c.keyDone ? 1 : 0) << row;
    EXPECT_EQ(g_reqs.size(), c.handler ? 1u : 0u) << row;
    if (c.handler == nullptr || g_reqs.empty()) continue;
    const HalReq& q = g_reqs[0];
    EXPECT_EQ(q.handler, c.handler) << row;
    if (c.param == 4) {
      ASSERT_EQ(q.bytes.size(), 12u) << row;
      EXPECT_EQ(q.bytes[8], c.value) << row;
      EXPECT_EQ(q.bytes[10], sta->peerStaIdx) << row;
      EXPECT_EQ(q.bytes[9] | q.bytes[11], 0) << row;
    } else {
      ASSERT_EQ(q.bytes.size(), 15u) << row;
      EXPECT_EQ(q.bytes[8], 0) << row;
      EXPECT_EQ(Bytes(q.bytes.begin() + 9, q.bytes.end()), Bytes(kBssid, kBssid + 6)) << row;
    }
  }
}

// The peer records' bookkeeping reaches the log: the allocation count (level 5), the
// vdev a record joins and leaves, each lookup's address, and the addresses of the
// associate and of a DHCP stop.
FW_TEST(WmiVdev, PeerBookkeepingIsLogged) {
  VdevRig r(chip);
  r.sta_started();
  r.ap_started(0);
  HalTraces traces;
  WLAN_LogSetMask(WLAN_MODULE_HAL, 5, 1);
  {
    const LogMark mark;
    r.send(peer_create(0, kClient));
    r.grant_last();
    EXPECT_EQ(mark.count("IL", "Allocate[1] Peer=0x"), 1u);
    EXPECT_EQ(mark.count("I ", " added to VdevID=0"), 1u);
  }
  WLAN_LogSetMask(WLAN_MODULE_HAL, 5, 0);
  {
    const LogMark mark;
    r.send(sim::wmi::command(0x1c002, {words(107, {0, lo(kClient), hi(kClient), 3, 0}, 20)}));
    r.send(sim::wmi::command(0x1c002, {words(107, {0, lo(kBssid), hi(kBssid), 3, 0}, 20)}));
    EXPECT_EQ(mark.count("I ", "-----Found --> : 2:66:77:88:99:aa"), 1u);
    EXPECT_EQ(mark.count("I ", "-----No match --> : 2:11:22:33:44:55"), 1u);
  }
  {
    const LogMark mark;
    r.send(sim::wmi::command(0x6004, {words(100, {1, lo(kBssid), hi(kBssid), 9, 0}, 20)}));
    EXPECT_EQ(mark.count("I ", "----DHCP STOP Peer-MAC: 2:11:22:33:44:55 "), 1u);
  }
  {
    const LogMark mark;
    r.send(peer_assoc(0, kClient, 0, 0, {}, {}));
    EXPECT_EQ(mark.count("I ", "Recieved command WMI_PEER_ASSOC_CMDID for peer(88776602:aa99) as 1"), 1u);
    EXPECT_EQ(mark.count("I ", "send SAP PEER Tx Ready staIndx"), 1u);
    EXPECT_EQ(mark.count("E ", "Unable to send HTT PEER Tx Ready"), 0u);
  }
  {
    const LogMark mark;
    r.send(peer_delete(0, kClient));
    EXPECT_EQ(mark.count("I ", "Freed[0] Peer=0x"), 1u);
    EXPECT_EQ(mark.count("I ", " removed from VdevID=0"), 1u);
  }
}

// An AP peer's associate adds the VHT rate set when the peer flags say VHT (bit 25),
// with the transmit width of bit 26; the LDPC bit 16 goes to bit 1 of byte 47 with VHT
// and to bit 0 with HT (bit 12). Without VHT the defaults of an 802.11ac pair stay.
FW_TEST(WmiVdev, AssociationAddsTheVhtRateSet) {
  VdevRig r(chip);
  r.ap_started(0);
  r.send(peer_create(0, kClient));
  r.grant_last();
  struct Row {
    uint32_t flags;
    uint16_t rxMcs, rxRate, txMcs, txRate;
    uint8_t capable, width, ext;
  };
  const uint32_t ht = 1u << 12, vht = 1u << 25, wide = 1u << 26, ldpc = 1u << 16;
  const Row rows[] = {
      {vht | wide | ldpc | ht, 0xfffa, 0x1a2, 0xfff5, 0x1b3, 1, 1, 3},
      {vht, 0xfffa, 0x1a2, 0xfff5, 0x1b3, 1, 0, 0},
      {vht | ldpc, 0xfffa, 0x1a2, 0xfff5, 0x1b3, 1, 0, 2},
      {ht | ldpc | wide, 0xfffe, 0, 0xfffe, 0, 0, 0, 1},
      {ldpc, 0xfffe, 0, 0xfffe, 0, 0, 0, 0},
  };
  for (const Row& c : rows) {
    Bytes f = words(101, {lo(kClient), hi(kClient), 0, 1, 1, c.flags, 0, 10, 0, 0}, 76);
    put32(f, 60, 2);
    g_reqs.clear();
    r.send(sim::wmi::command(
        0x6005, {f, bytes_tlv({}), bytes_tlv({}), words(102, {0x1a2, 0xfffa, 0x1b3, 0xfff5}, 16)}));
    const HalReq* req = r.req("halMsg_ConfigSta");
    ASSERT_NE(req, nullptr) << c.flags;
    ASSERT_EQ(req->bytes.size(), HAL_CONFIG_STA_REQ_EXT_LEN);
    const uint8_t* p = req->bytes.data() + 8;
    auto u16 = [&](int at) { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); };
    EXPECT_EQ(u16(106), c.rxMcs) << c.flags;
    EXPECT_EQ(u16(108), c.rxRate) << c.flags;
    EXPECT_EQ(u16(110), c.txMcs) << c.flags;
    EXPECT_EQ(u16(112), c.txRate) << c.flags;
    EXPECT_EQ(p[114], c.capable) << c.flags;
    EXPECT_EQ(p[115], c.width) << c.flags;
    EXPECT_EQ(p[47], c.ext) << c.flags;
  }
}

// A host older than 1.0.15 gets the P2P-capable flag on every associated AP peer.
FW_TEST(WmiVdev, AnOldHostsPeersAreP2pCapable) {
  VdevRig r(chip, 14);
  r.ap_started(0);
  r.send(peer_create(0, kClient));
  r.grant_last();
  g_reqs.clear();
  r.send(peer_assoc(0, kClient, 0, 0, {}, {}));
  const HalReq* req = r.req("halMsg_ConfigSta");
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->bytes[8 + 46], 1);
}

// With the arbiter's table full a peer create is refused at once: the host gets the
// failure peer information (station 255, the peer's address, status 1).
FW_TEST(WmiVdev, PeerCreateBeyondTheArbitersTableIsRefused) {
  VdevRig r(chip);
  r.ap_started(0);
  r.hold();
  for (uint8_t i = 0; i < 9; ++i) {
    const uint8_t mac[6] = {0x02, 0x40, 0, 0, 0, i};
    r.send(peer_create(0, mac));
    EXPECT_TRUE(r.htt.empty()) << int(i);
  }
  EXPECT_EQ(VdevRig::wca()->slotCount, 10u);
  const LogMark mark;
  r.send(peer_create(0, kClient));
  EXPECT_EQ(mark.count("E ", "wmi_filter_peer_create: Failed WCA_BeginOffchannel"), 1u);
  ASSERT_EQ(r.htt.size(), 1u);
  const Bytes& info = r.htt[0];
  EXPECT_EQ(info[0], 1);
  EXPECT_EQ(get32(info, 4) & 0x7ff, 255u);
  EXPECT_EQ(Bytes(info.begin() + 8, info.begin() + 14), Bytes(kClient, kClient + 6));
  EXPECT_EQ(info[16], 1);
}

// A delete naming the vdev's own address is ignored: a STA vdev keeps its BSS, an AP
// vdev its peers.
FW_TEST(WmiVdev, PeerDeleteOfTheOwnAddressIsIgnored) {
  VdevRig r(chip);
  r.sta_started();
  r.ap_started(0);
  r.send(peer_create(0, kClient));
  r.grant_last();
  g_reqs.clear();
  r.send(peer_delete(1, kStaMac));
  r.send(peer_delete(0, kApMac));
  EXPECT_TRUE(g_reqs.empty());
  EXPECT_TRUE(r.htt.empty());
  EXPECT_TRUE(WLANWMI_IsVdevStarted(1));
  EXPECT_NE(WLANWMI_FindPeer(halGetMacContext(), kClient, WLANWMI_FindVdev(0)), nullptr);
}

// The HTT peer information: type 1, the three DPU indices, the station index and the
// three 7-bit signatures in word 1, kind, PMF bit, vdev and the MAC's first two bytes in
// word 2, its other four in word 3, and a zero word 4.
TEST(WmiVdevPeerInfo, FieldsAtTheirBits) {
  struct Row {
    uint8_t sta;
    uint8_t dpu[3], sig[3];
    uint8_t kind;
    uint32_t pmf, vdev;
    uint32_t w1, w2;
  };
  const Row rows[] = {
      {0xa5, {0x11, 0x22, 0x33}, {0x7f, 0x55, 0x2a}, 3, 1, 0x1ab,
       0xa5u | 0x7fu << 11 | 0x55u << 18 | 0x2au << 25, 3u | 1u << 6 | 0xabu << 8 | 0x02u << 16 | 0x66u << 24},
      {0xff, {0, 0, 0}, {0xff, 0x80, 0x01}, 0x7f, 2, 7, 0xffu | 0x7fu << 11 | 0x00u << 18 | 0x01u << 25,
       0x3fu | 7u << 8 | 0x02u << 16 | 0x66u << 24},
      {1, {4, 5, 6}, {0x01, 0x7f, 0x40}, 1, 0, 0, 1u | 0x01u << 11 | 0x7fu << 18 | 0x40u << 25, 1u | 0x02u << 16 | 0x66u << 24},
  };
  for (const Row& c : rows) {
    uint8_t out[WMI_HTT_PEER_INFO_LEN];
    std::memset(out, 0xee, sizeof out);
    WLANWMI_BuildPeerInfo(out, c.sta, c.dpu, c.sig, c.kind, c.pmf, c.vdev, kClient);
    const Bytes b(out, out + sizeof out);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{1, c.dpu[0], c.dpu[1], c.dpu[2]})) << int(c.sta);
    EXPECT_EQ(get32(b, 4), c.w1) << int(c.sta);
    EXPECT_EQ(get32(b, 8), c.w2) << int(c.sta);
    EXPECT_EQ(Bytes(b.begin() + 12, b.begin() + 16), Bytes(kClient + 2, kClient + 6)) << int(c.sta);
    EXPECT_EQ(Bytes(b.begin() + 16, b.end()), Bytes(WMI_HTT_PEER_INFO_LEN - 16, 0)) << int(c.sta);
  }
}

// A stop while the start waits for the arbiter answers the start with status 1
// and, for a STA with a cached peer create, the AP's peer information with status 3.
FW_TEST(WmiVdev, StopWhileTheStartIsPending) {
  VdevRig r(chip);
  r.send(create(1, 2, kStaMac));
  r.send(peer_create(1, kBssid));
  r.hold();
  r.send(start(1));
  r.send(one_word(0x5006, 93, 1));
  ASSERT_EQ(r.events.size(), 2u);
  expect_start_resp(r.events[0], 1, 0, 1);
  EXPECT_EQ(get32(r.events[1], 0), 0x80005002u);
  ASSERT_EQ(r.htt.size(), 1u);
  EXPECT_EQ(r.htt[0][16], 3);
  // The cancelled reservation is gone; only the test's hold is left.
  EXPECT_EQ(r.filter_slot(), nullptr);
  EXPECT_EQ(VdevRig::wca()->slotCount, 1u);
  r.grant_last();
  EXPECT_EQ(r.count("halMsg_ConfigBss"), 0u);
  EXPECT_TRUE(wlan_test::pools_full());
}

// Stopping a vdev cancels its pending starts one by one and gives their records back:
// after nine were queued and stopped, nine can be queued again.
FW_TEST(WmiVdev, StoppedStartsGiveTheirRecordsBack) {
  VdevRig r(chip);
  r.send(create(0, 1, kApMac));
  r.hold();
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 9; ++i) {
      r.send(start(0));
      EXPECT_TRUE(r.events.empty()) << round << " " << i;
    }
    EXPECT_EQ(VdevRig::wca()->slotCount, 10u) << round;
    for (int i = 0; i < 9; ++i) {
      r.send(one_word(0x5006, 93, 0));
      ASSERT_EQ(r.events.size(), 2u) << round << " " << i;
      expect_start_resp(r.events[0], 0, 0, 1);
      EXPECT_EQ(VdevRig::wca()->slotCount, 9u - i) << round << " " << i;
    }
  }
  r.send(one_word(0x5006, 93, 0));
  ASSERT_EQ(r.events.size(), 1u);  // nothing pending is left: only the stop's own answer
  EXPECT_EQ(get32(r.events[0], 0), 0x80005002u);
  EXPECT_TRUE(wlan_test::pools_full());
}

// A start the arbiter cannot take (its ten reservations in use) is refused at once
// instead of kept.
FW_TEST(WmiVdev, StartBeyondTheArbitersTableIsRefused) {
  VdevRig r(chip);
  r.send(create(0, 1, kApMac));
  r.hold();
  for (int i = 0; i < 9; ++i) r.send(start(0));
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(VdevRig::wca()->slotCount, 10u);
  r.send(start(0));
  ASSERT_EQ(r.events.size(), 1u);
  expect_start_resp(r.events[0], 0, 0, 1);
  EXPECT_EQ(VdevRig::wca()->slotCount, 10u);
}

FW_TEST(WmiVdev, ApPeerCreateRunsBehindTheArbiter) {
  VdevRig r(chip);
  r.ap_started();
  g_reqs.clear();
  r.hold();
  r.send(peer_create(0, kClient));
  ASSERT_NE(r.queued(), nullptr);
  EXPECT_EQ(r.queued()->duration, 4000u);
  EXPECT_EQ(r.filter_slot()->type, 1u);
  EXPECT_EQ(r.filter_slot()->noaDuration, 0u);  // a peer create asks for no absence
  EXPECT_EQ(r.count("halMsg_ConfigSta"), 0u);
  r.grant_last();
  const HalReq* sta = r.req("halMsg_ConfigSta");
  ASSERT_NE(sta, nullptr);
  EXPECT_EQ(sta->bytes.size(), HAL_CONFIG_STA_REQ_EXT_LEN);
  ASSERT_EQ(r.htt.size(), 1u);
  const Bytes& info = r.htt[0];
  EXPECT_EQ(info[0], 1);
  EXPECT_NE(get32(info, 4) & 0x7ff, 255u);
  EXPECT_EQ(std::memcmp(info.data() + 10, kClient, 6), 0);
  r.send(peer_delete(0, kClient));
  ASSERT_EQ(r.htt.size(), 1u);
  EXPECT_EQ(r.htt[0][0], 2);
}

// A peer create on an AP vdev configures the station from the defaults: the HAL header
// with byte 2 set, the vdev's address as BSSID, the peer's address, listen interval 100,
// no station or BSS index yet, the network type 3 (5 on a 5 GHz channel), the VHT
// defaults of an 802.11ac pair, and zeros elsewhere.
FW_TEST(WmiVdev, PeerCreateConfiguresTheDefaultStation) {
  VdevRig r(chip);
  const uint8_t kAp5[6] = {0x02, 0, 0, 0, 0, 0x50};
  for (const uint32_t freq : {2437u, 5180u}) {
    const uint32_t id = freq == 2437 ? 0 : 2;
    const uint8_t* self = freq == 2437 ? kApMac : kAp5;
    r.send(create(id, 1, self));
    r.send(start(id, freq, freq == 2437 ? 1 : 0));
    r.grant_last();
    g_reqs.clear();
    r.send(peer_create(id, kClient));
    r.grant_last();
    const HalReq* sta = r.req("halMsg_ConfigSta");
    ASSERT_NE(sta, nullptr) << freq;
    ASSERT_EQ(sta->bytes.size(), HAL_CONFIG_STA_REQ_EXT_LEN) << freq;
    Bytes want(HAL_CONFIG_STA_REQ_EXT_LEN, 0);
    want[2] = 1;
    uint8_t* p = want.data() + 8;
    std::memcpy(p, self, 6);
    p[8] = 1;
    p[9] = 1;
    std::memcpy(p + 10, kClient, 6);
    p[16] = 100;
    p[20] = 1;
    p[26] = 1;
    p[27] = 1;
    p[29] = 4;
    p[44] = 0xff;
    p[45] = 0xff;
    p[46] = 1;  // the P2P-capable flag
    p[48] = freq == 2437 ? 3 : 5;
    p[106] = 0xfe;
    p[107] = 0xff;
    p[110] = 0xfe;
    p[111] = 0xff;
    const Bytes& got = sta->bytes;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << freq << " byte " << i;
  }
}

// A peer delete while its create waits for the arbiter cancels the create: the host gets
// the failure peer information with status 3, and the grant configures no station.
FW_TEST(WmiVdev, PeerDeleteCancelsAWaitingCreate) {
  VdevRig r(chip);
  r.ap_started();
  r.hold();
  r.send(peer_create(0, kClient));
  ASSERT_NE(r.queued(), nullptr);
  g_reqs.clear();
  r.send(peer_delete(0, kClient));
  ASSERT_EQ(r.htt.size(), 1u);
  const Bytes& info = r.htt[0];
  EXPECT_EQ(info[0], 1);
  EXPECT_EQ(get32(info, 4) & 0x7ff, 255u);
  EXPECT_EQ(std::memcmp(info.data() + 8, kClient, 6), 0);
  EXPECT_EQ(info[16], 3);
  EXPECT_EQ(r.queued(), nullptr);
  r.grant_last();
  EXPECT_EQ(r.count("halMsg_ConfigSta"), 0u);
}

// A granted start or create holds its reservation until its work is done: a stop of
// the vdev, or a delete of that peer, before then cancels it and frees the arbiter.
FW_TEST(WmiVdev, StopAndDeleteEndAGrantedReservation) {
  VdevRig r(chip);
  auto busy = [&] {
    uint32_t b = 9;
    r.rig.host.component([&] { b = WCA_IsBusy(VdevRig::wca()); });
    return b;
  };
  r.send(create(0, 1, kApMac));
  r.send(start(0));
  r.grant_last();
  ASSERT_TRUE(WLANWMI_IsVdevStarted(0));
  ASSERT_EQ(busy(), 1u);
  r.send(one_word(0x5006, 93, 0));
  EXPECT_FALSE(WLANWMI_IsVdevStarted(0));
  EXPECT_EQ(busy(), 0u);

  r.send(start(0));
  r.grant_last();
  r.send(one_word(0x5005, 92, 0, 16));
  ASSERT_EQ(busy(), 0u);
  g_reqs.clear();
  r.send(peer_create(0, kClient));
  r.grant_last();
  ASSERT_EQ(r.count("halMsg_ConfigSta"), 1u);
  ASSERT_EQ(busy(), 1u);
  // Another peer's delete leaves the create's reservation alone.
  r.send(peer_delete(0, kBssid));
  EXPECT_EQ(busy(), 1u);
  r.send(peer_delete(0, kClient));
  EXPECT_EQ(busy(), 0u);
}

// A station started on another channel than a group owner whose beacon interval does
// not fit its own moves the group owner's interval: the beacon update, the host's
// interval-change event, and the start's reservation flagged.
FW_TEST(WmiVdev, StationStartMovesTheGroupOwnersBeaconInterval) {
  VdevRig r(chip);
  // A BSS of another vdev first, so that the group owner's BSS index is not 0; it is
  // stopped again before the station starts.
  const uint8_t other[6] = {0x02, 0, 0, 0, 0, 0x70};
  r.send(create(3, 1, other));
  r.send(start(3, 5180, 0));
  r.grant_last();
  r.send(create(2, 1, kApMac));
  r.send(start(2, 5180, 0));
  r.grant_last();
  r.send(one_word(0x5005, 92, 2, 16));
  r.send(one_word(0x5006, 93, 3));
  uint8_t goBss = 255;
  ASSERT_EQ(WLANWMI_FindBssIdx_FromVdevID(2, &goBss), 0u);
  ASSERT_NE(goBss, 0);
  r.send(create(1, 2, kStaMac));
  r.send(peer_create(1, kBssid));
  g_reqs.clear();
  r.hold();
  Bytes f = words(88, {1, 0, 150, 1, 0, 2}, 72);
  r.send(sim::wmi::command(0x5003, {f, words(80, {2437, 2437, 0, 1}, 24), tlv(18, 0)}));
  ASSERT_EQ(r.count("halMsg_updateBeaconParam"), 1u);
  const Bytes& b = r.req("halMsg_updateBeaconParam")->bytes;
  ASSERT_EQ(b.size(), 22u);
  EXPECT_EQ(b[8], goBss);
  EXPECT_EQ(b[8 + 3] | b[8 + 4] << 8, 150);
  EXPECT_EQ(b[8 + 12], 1);
  const Bytes* change = nullptr;
  for (const Bytes& e : r.events)
    if (get32(e, 0) == 0x80005004u && event_word(e, 0) == 0x00ce0008u) change = &e;
  ASSERT_NE(change, nullptr) << r.events.size();
  EXPECT_EQ(change->size(), 16u);
  EXPECT_EQ(event_word(*change, 1), 2u);
  EXPECT_EQ(event_word(*change, 2), 150u);
  const tWcaSlot* w = r.filter_slot();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->flags & 1, 1);
}

FW_TEST(WmiVdev, PeerPoolHoldsFortyOne) {
  VdevRig r(chip);
  tHalMacContext* pMac = halGetMacContext();
  std::vector<tWmiPeerEntry*> taken;
  while (tWmiPeerEntry* p = WLANWMI_AllocatePeer(pMac)) taken.push_back(p);
  EXPECT_EQ(taken.size(), 41u);
  // A create on an AP vdev now fails at once with status 1.
  r.send(create(0, 1, kApMac));
  r.send(start(0));
  r.grant_last();
  r.send(peer_create(0, kClient));
  r.grant_last();
  ASSERT_FALSE(r.htt.empty());
  EXPECT_EQ(get32(r.htt.back(), 4) & 0x7ff, 255u);
  EXPECT_EQ(r.htt.back()[16], 1);
  for (tWmiPeerEntry* p : taken) WLANWMI_FreePeer(pMac, p);
  // Freed records go back to the pool: all 41 can be taken again.
  taken.clear();
  while (tWmiPeerEntry* p = WLANWMI_AllocatePeer(pMac)) taken.push_back(p);
  EXPECT_EQ(taken.size(), 41u);
  for (tWmiPeerEntry* p : taken) WLANWMI_FreePeer(pMac, p);
}

FW_TEST(WmiVdev, Keys) {
  VdevRig r(chip);
  // A WEP-40 group key before the STA's start is cached; a second for the slot is dropped.
  r.send(create(1, 2, kStaMac));
  r.send(peer_create(1, kBssid));
  const Bytes wep = {1, 2, 3, 4, 5}, wep2 = {9, 9, 9, 9, 9};
  r.send(install_key(1, kBssid, 0, 1 | 2, 1, wep));
  r.send(install_key(1, kBssid, 0, 1 | 2, 1, wep2));
  r.send(install_key(1, kBssid, 4, 1 | 2, 1, wep));  // key index 4: refused
  EXPECT_TRUE(r.events.empty());
  r.send(start(1));
  r.grant_last();
  g_reqs.clear();
  r.send(peer_assoc(1, kBssid, 0, 0, {0x82}, {}));
  const HalReq* bk = r.req("halMsg_SetBssKey");
  ASSERT_NE(bk, nullptr);
  EXPECT_EQ(r.count("halMsg_SetBssKey"), 1u);
  const auto* k = reinterpret_cast<const tHalSetBssKeyReq*>(bk->bytes.data());
  EXPECT_EQ(static_cast<uint32_t>(k->encType), 1u);
  EXPECT_EQ(Bytes(k->key[0].key, k->key[0].key + 5), wep);
  EXPECT_EQ(static_cast<uint32_t>(k->key[0].keyDirection), 1u);
  bool ind = false;
  for (const Bytes& h : r.htt) ind |= h[0] == 6 && h[2] == 3;
  EXPECT_TRUE(ind);
  bool done = false;
  for (const Bytes& e : r.events) done |= get32(e, 0) == 0x80005003u;
  EXPECT_TRUE(done);

  // A TKIP pairwise key: bytes 0-15, 24-31, 16-23; the indication carries 24-31.
  Bytes tkip(32);
  for (uint8_t i = 0; i < 32; ++i) tkip[i] = i;
  g_reqs.clear();
  r.send(install_key(1, kBssid, 0, 0, 2, tkip));
  const HalReq* sk = r.req("halMsg_SetStaKey");
  ASSERT_NE(sk, nullptr);
  const auto* sp = reinterpret_cast<const tHalSetStaKeyParams*>(sk->bytes.data() + 8);
  Bytes want(tkip.begin(), tkip.begin() + 16);
  want.insert(want.end(), tkip.begin() + 24, tkip.end());
  want.insert(want.end(), tkip.begin() + 16, tkip.begin() + 24);
  EXPECT_EQ(Bytes(sp->key[0].key, sp->key[0].key + 32), want);
  EXPECT_EQ(static_cast<uint32_t>(sp->wepType), 1u);  // key flags bit 1 clear: dynamic
  ASSERT_FALSE(r.htt.empty());
  EXPECT_EQ(Bytes(r.htt[0].begin() + 4, r.htt[0].begin() + 12), Bytes(tkip.begin() + 24, tkip.end()));
  // A pairwise WEP key with key flags bit 1: static, its index the default key.
  g_reqs.clear();
  r.send(install_key(1, kBssid, 3, 2, 1, wep));
  const HalReq* ws = r.req("halMsg_SetStaKey");
  ASSERT_NE(ws, nullptr);
  const auto* wp = reinterpret_cast<const tHalSetStaKeyParams*>(ws->bytes.data() + 8);
  EXPECT_EQ(static_cast<uint32_t>(wp->wepType), 0u);
  EXPECT_EQ(static_cast<uint32_t>(wp->defWEPIdx), 3u);

  // A key longer than its bytes, or a TKIP key not of 32: no HAL request, completion status 1.
  struct Bad {
    uint32_t cipher, claimed;
    Bytes key;
  };
  for (const Bad& b : {Bad{4, 40, Bytes(16, 1)}, Bad{2, 0, Bytes(16, 1)}, Bad{4, 0, Bytes(40, 1)}}) {
    g_reqs.clear();
    r.send(install_key(1, kBssid, 0, 0, b.cipher, b.key, b.claimed));
    EXPECT_EQ(r.count("halMsg_SetStaKey"), 0u);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(event_word(r.events[0], 6), 1u);
  }
}

// Group keys of an AP vdev; an AES-CMAC key is installed unreported; with every log
// level on, no key byte reaches the log.
FW_TEST(WmiVdev, ApGroupKeysAndCmac) {
  VdevRig r(chip);
  r.ap_started();  // (its rate-to-power lines at every level would fill the ring)
  WLAN_LogSetMask(WLAN_MODULE_HAL, 6, 1);
  const uint32_t logged = gWlanLogRings[WLAN_LOG_RING_TASK].written;
  g_reqs.clear();
  r.send(install_key(0, kApMac, 1, 1, 4, Bytes(16, 0xa7)));
  const HalReq* bk = r.req("halMsg_SetBssKey");
  ASSERT_NE(bk, nullptr);
  const auto* k = reinterpret_cast<const tHalSetBssKeyReq*>(bk->bytes.data());
  EXPECT_EQ(k->key[0].unicast, 0);
  EXPECT_EQ(static_cast<uint32_t>(k->key[0].keyDirection), 0u);
  EXPECT_EQ(k->key[0].paeRole, 1);
  EXPECT_EQ(r.events.size(), 1u);
  r.send(install_key(0, kApMac, 4, 1, 7, Bytes(16, 0xa7)));
  EXPECT_TRUE(r.events.empty());
  EXPECT_TRUE(r.htt.empty());
  const WLAN_LogRing& ring = gWlanLogRings[WLAN_LOG_RING_TASK];
  ASSERT_GT(ring.written, logged);
  ASSERT_LT(ring.written - logged, ring.size);
  std::string text;
  for (uint32_t i = logged; i != ring.written; ++i) text += static_cast<char>(ring.bytes[i & (ring.size - 1)]);
  EXPECT_NE(text.find("Key info: key index:1 key_len:16"), std::string::npos);
  for (const char* needle : {"a7:a7", "a7 a7", "a7a7", "A7A7", "\xa7\xa7"})
    EXPECT_EQ(text.find(needle), std::string::npos) << needle;
}

FW_TEST(WmiVdev, ParametersAndIndications) {
  VdevRig r(chip);
  r.ap_started();
  tHalMacContext* pMac = halGetMacContext();
  r.send(set_param(0, 1, 1000));
  EXPECT_EQ(halCfg_Value(pMac, 0x0b), 1000u);
  g_reqs.clear();
  r.send(set_param(0, 26, 3));
  EXPECT_EQ(r.count("halMsg_updateBeaconParam"), 0u);
  r.send(set_param(0, 26, 1));
  ASSERT_EQ(r.count("halMsg_updateBeaconParam"), 1u);
  const Bytes& block = r.req("halMsg_updateBeaconParam")->bytes;
  ASSERT_EQ(block.size(), 22u);
  EXPECT_EQ(block[8 + 6], 1);
  EXPECT_EQ(block[8 + 12], 0x10);

  // A roam event waits for the vdev to be up.
  uint8_t bss = 255;
  ASSERT_EQ(WLANWMI_FindBssIdx_FromVdevID(0, &bss), 0u);
  auto on_fw = [&](auto fn) {
    uint32_t result = 9;
    r.rig.host.component([&] { result = fn(); });
    r.chip.run_until_idle();
    return result;
  };
  EXPECT_EQ(on_fw([&] { return WLANWMI_SendRoamEvent(pMac, bss, 2, 50); }), 1u);
  r.send(one_word(0x5005, 92, 0, 16));
  EXPECT_EQ(on_fw([&] { return WLANWMI_SendRoamEvent(pMac, bss, 2, 50); }), 0u);
  auto ev = r.rig.apps.read_packets(r.rig.wlan);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(get32(ev[0], 0), 0x8000b001u);
  EXPECT_EQ(event_word(ev[0], 0), 0x0030000Cu);

  EXPECT_EQ(on_fw([&] { return WLANWMI_SendStaKickoutEvent(pMac, kClient); }), 0u);
  ev = r.rig.apps.read_packets(r.rig.wlan);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(get32(ev[0], 0), 0x80006001u);
  EXPECT_EQ(on_fw([&] { return WLANWMI_SendTxCompleteInd(pMac, 0); }), 0u);
  auto dma = r.rig.apps.read_wlan_dma();
  ASSERT_EQ(dma.size(), 1u);
  EXPECT_EQ(get32(dma[0].frame, 0), 5u | 1u << 8);

  // The MCC beacon-interval change: event 0x5004 {tag 206, vdev id, interval}.
  EXPECT_EQ(on_fw([&] { return WLANWMI_SendMccBcnIntvlChange(pMac, 0, 200); }), 0u);
  ev = r.rig.apps.read_packets(r.rig.wlan);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(get32(ev[0], 0), 0x80005004u);
  EXPECT_EQ(event_word(ev[0], 0), 0x00CE0008u);
  EXPECT_EQ(event_word(ev[0], 1), 0u);
  EXPECT_EQ(event_word(ev[0], 2), 200u);

  // A MIC failure: the header found through descriptor word 3 (bits 16-23), 26 bytes,
  // 2 less without frame-control bit 3; it must end inside the 128-byte descriptor.
  struct Mic {
    uint8_t fc0;
    uint32_t off, hlen;  // hlen 0: refused
  };
  for (const Mic& m : {Mic{0x08, 128 - 26, 26}, Mic{0x00, 128 - 24, 24}, Mic{0x00, 128 - 23, 0}}) {
    uint8_t bd[128] = {}, mic[32] = {};
    bd[14] = static_cast<uint8_t>(m.off);
    bd[m.off] = m.fc0;
    std::memcpy(bd + m.off + 10, kApMac, 6);  // the transmitter: a known station
    EXPECT_EQ(on_fw([&] { return WLANWMI_SendMicErrorInd(pMac, mic, bd); }), m.hlen ? 0u : 1u) << m.off;
    dma = r.rig.apps.read_wlan_dma();
    ASSERT_EQ(dma.size(), m.hlen ? 1u : 0u) << m.off;
    if (!m.hlen) continue;
    const Bytes& f = dma[0].frame;
    ASSERT_GE(f.size(), 20u + m.hlen);
    EXPECT_EQ(f[0], 8);
    EXPECT_EQ(f[1], 9);
    EXPECT_EQ(f[5], m.hlen) << m.off;
    EXPECT_EQ(f[7], 1);
    EXPECT_EQ(f[20 + 3], m.fc0);  // each header word byte-reversed into frame order
  }
}

// Each parameter lands where it is kept: pending values with their flag bits, the
// beamforming byte, the power-save setting, the aggregation trigger; the quiet and
// unknown ids change none of them; protection on 5 GHz sets the 11g coexistence byte.
FW_TEST(WmiVdev, ParametersAreRecorded) {
  VdevRig r(chip);
  r.send(create(0, 1, kApMac));
  r.send(start(0, 5180, 0));
  r.grant_last();
  tWmiVdevEntry* v = WLANWMI_FindVdev(0);
  ASSERT_NE(v, nullptr);
  tHalMacContext* pMac = halGetMacContext();
  struct Row {
    uint32_t id, value;
    uint8_t flags;  // pending flags after the parameter (set from 0)
    uint32_t frag;
    uint16_t bi;
    uint8_t dtim, txbf;
    uint16_t ps;
    uint32_t aggr;
  };
  const Row rows[] = {
      {2, 0x900, WMI_VDEV_PEND_FRAG, 0x900, 0, 0, 0, 0, 0},
      {3, 0x12345, WMI_VDEV_PEND_BI, 0, 0x2345, 0, 0, 0, 0},
      {13, 0x1203, WMI_VDEV_PEND_DTIM, 0, 0, 3, 0, 0, 0},
      {20, 3, WMI_VDEV_PEND_WMM | WMI_VDEV_PEND_WMM_VALUE, 0, 0, 0, 0, 0, 0},
      {20, 2, WMI_VDEV_PEND_WMM, 0, 0, 0, 0, 0, 0},
      {45, 0x10f, 0, 0, 0, 0, 0x0f, 0, 0},
      {4, 0x2abcd, 0, 0, 0, 0, 0, 0xabcd, 0},
      {65, 7, 0, 0, 0, 0, 0, 0, 7},
      {7, 9, 0, 0, 0, 0, 0, 0, 0},
      {8, 9, 0, 0, 0, 0, 0, 0, 0},
      {5, 9, 0, 0, 0, 0, 0, 0, 0},
      {39, 9, 0, 0, 0, 0, 0, 0, 0},
      {99, 9, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Row& c : rows) {
    v->pendingFlags = WMI_VDEV_PEND_WMM_VALUE * (c.id == 20);  // a stale value bit is cleared
    v->fragThreshold = 0;
    v->pendingBeaconInterval = 0;
    v->pendingDtimPeriod = 0;
    v->txBfParams = 0;
    halPS_GetContext(pMac)->vdevPsParam = 0;
    WLANWMI_AggrTrigEventEnable = 0;
    r.send(set_param(0, c.id, c.value));
    EXPECT_EQ(v->pendingFlags, c.flags) << c.id;
    EXPECT_EQ(v->fragThreshold, c.frag) << c.id;
    EXPECT_EQ(v->pendingBeaconInterval, c.bi) << c.id;
    EXPECT_EQ(v->pendingDtimPeriod, c.dtim) << c.id;
    EXPECT_EQ(v->txBfParams, c.txbf) << c.id;
    EXPECT_EQ(halPS_GetContext(pMac)->vdevPsParam, c.ps) << c.id;
    EXPECT_EQ(WLANWMI_AggrTrigEventEnable, c.aggr) << c.id;
  }
  // Protection on a 5 GHz channel: the 11g coexistence byte with change bit 0x20.
  for (uint32_t mode : {1u, 0u}) {
    g_reqs.clear();
    r.send(set_param(0, 26, mode));
    ASSERT_EQ(r.count("halMsg_updateBeaconParam"), 1u) << mode;
    const Bytes& block = r.req("halMsg_updateBeaconParam")->bytes;
    EXPECT_EQ(block[8], v->bssIdx) << mode;
    EXPECT_EQ(block[8 + 6], 0) << mode;
    EXPECT_EQ(block[8 + 7], mode) << mode;
    EXPECT_EQ(block[8 + 12], 0x20) << mode;
  }
}

FW_TEST(WmiVdev, RestartAnswersWhenTheChannelSwitchDoes) {
  VdevRig r(chip);
  r.send(start(3, 2437, 1, 0, 0x5004));
  expect_start_resp(r.events.at(0), 3, 1, 1);
  r.ap_started();
  r.send(start(0, 2462, 1, 0, 0x5004));
  // The HAL's channel switch to channel 11 answers the restart once the channel is set.
  EXPECT_EQ(r.count("halMsg_ChannelSwitch"), 1u);
  ASSERT_EQ(r.events.size(), 1u);
  expect_start_resp(r.events[0], 0, 1, 0);
  EXPECT_EQ(halGetMacContext()->hal.homeChannel, 11);
  const HalReq* sw = r.req("halMsg_ChannelSwitch");
  ASSERT_NE(sw, nullptr);
  ASSERT_EQ(sw->bytes.size(), 28u);
  EXPECT_EQ(sw->bytes[8], 11);
  EXPECT_EQ(sw->bytes[14], 22);
  EXPECT_EQ(sw->bytes[15], 22);
  EXPECT_EQ(Bytes(sw->bytes.begin() + 16, sw->bytes.begin() + 22), Bytes(kApMac, kApMac + 6));
  // The BSS table follows the vdev to its new channel.
  uint8_t bss = 255;
  ASSERT_EQ(WLANWMI_FindBssIdx_FromVdevID(0, &bss), 0u);
  const tHalBssEntry* e = halBssTableGetBssInfo(bss);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->channel, 11);
  // A STA vdev's switch names its AP as the peer.
  r.sta_started();
  g_reqs.clear();
  r.send(start(1, 2412, 1, 0, 0x5004));
  const HalReq* sta = r.req("halMsg_ChannelSwitch");
  ASSERT_NE(sta, nullptr);
  ASSERT_EQ(sta->bytes.size(), 28u);
  EXPECT_EQ(sta->bytes[8], 1);
  EXPECT_EQ(Bytes(sta->bytes.begin() + 16, sta->bytes.begin() + 22), Bytes(kStaMac, kStaMac + 6));
  EXPECT_EQ(Bytes(sta->bytes.begin() + 22, sta->bytes.end()), Bytes(kBssid, kBssid + 6));
}

// Commands without their fixed record: starts are refused with status 1, a peer
// create with peer information 255/1.
FW_TEST(WmiVdev, MissingFixedRecordsAreRefused) {
  VdevRig r(chip);
  r.send(sim::wmi::command(0x5003, {}));
  expect_start_resp(r.events.at(0), 0, 0, 1);
  r.send(sim::wmi::command(0x6001, {}));
  ASSERT_EQ(r.htt.size(), 1u);
  EXPECT_EQ(get32(r.htt[0], 4) & 0x7ff, 255u);
  EXPECT_EQ(r.htt[0][16], 1);
  r.send(sim::wmi::command(0x5001, {}));
  EXPECT_EQ(r.count("halMsg_AddStaSelf"), 0u);
  // Only a start or restart is answered; the other vdev commands send nothing.
  for (uint32_t id : {0x5001u, 0x5002u, 0x5005u, 0x5006u, 0x5007u, 0x5008u}) {
    r.send(sim::wmi::command(id, {}));
    EXPECT_TRUE(r.events.empty()) << std::hex << id;
  }
  r.send(sim::wmi::command(0x5004, {}));
  expect_start_resp(r.events.at(0), 0, 1, 1);
  // The peer commands that read a fixed record (0x6001-0x6005) refuse without it; the
  // WDS and multicast ones read none.
  for (uint32_t id : {0x6002u, 0x6005u, 0x6006u, 0x6007u, 0x6008u}) {
    char line[64];
    std::snprintf(line, sizeof line, "PEER command %x without its fixed parameters", id);
    const LogMark mark;
    r.send(sim::wmi::command(id, {}));
    EXPECT_EQ(mark.count("E ", line), id <= 0x6005 ? 1u : 0u) << std::hex << id;
  }
}

// A restart's channel switch carries the channel bonding state of its channel record
// (channel 6 with its centre on channel 8: bonded above, state 1).
FW_TEST(WmiVdev, RestartCarriesTheBondingState) {
  VdevRig r(chip);
  r.ap_started();
  Bytes f = words(88, {0, 0, 100, 1, 0, 2}, 72);
  f[28] = 'a';
  f[29] = 'p';
  g_reqs.clear();
  r.send(sim::wmi::command(0x5004, {f, words(80, {2437, 2447, 0, 1}, 24), tlv(18, 0)}));
  const HalReq* sw = r.req("halMsg_ChannelSwitch");
  ASSERT_NE(sw, nullptr);
  ASSERT_EQ(sw->bytes.size(), 28u);
  EXPECT_EQ(sw->bytes[8], 6);
  EXPECT_EQ(get32(sw->bytes, 10), 1u);
}

// The channel bonding state of a channel record (frequency at 4, centre at 8, PHY mode
// in bits 0-5 at 16): the centre's side for 20/40 MHz, its position in the 80 MHz block
// for mode 10.
FW_TEST(WmiVdev, ChannelBondingState) {
  VdevRig r(chip);
  struct Row {
    uint32_t freq, centre, mode, want;
  };
  const Row rows[] = {
      {2437, 2437, 1, 0}, {2437, 2447, 1, 1}, {2437, 2427, 1, 3}, {5180, 5190, 0x40 | 9, 1},
      {5180, 5210, 10, 7},  // channel 36 in the block centred on 42: lowest
      {5200, 5210, 10, 8},  // 40: second
      {5220, 5210, 10, 9},  // 44: third
      {5240, 5210, 10, 10}, // 48: highest
      {5180, 5220, 10, 0},  {5240, 5200, 10, 0}, {5210, 5210, 10, 0},
  };
  for (const Row& c : rows) {
    Bytes chan = words(80, {c.freq, c.centre, 0, c.mode}, 24);
    uint32_t got = 99;
    r.rig.host.component([&] { got = WLANWMI_GetChanBondState(chan.data()); });
    EXPECT_EQ(got, c.want) << c.freq << " " << c.centre << " " << c.mode;
  }
}

TEST(WmiFilter, GroupOwnerBeaconInterval) {
  struct Row {
    uint32_t sta, go, want;
  };
  // base = 100 below 100, else (g mod 100) + 100; base when base and s divide one
  // another, else s / k with k = floor((s + 1) * 41943 / 4194304), base when k is 0.
  const Row rows[] = {
      {100, 100, 100}, {300, 120, 100}, {300, 150, 150}, {100, 50, 100},
      {50, 100, 100},    // the base a multiple of the STA's interval
      {150, 180, 150},   // a larger base that is not a multiple: k = 1
      {250, 100, 125},   // k = 2
      {200, 0, 100},     {0, 50, 100},   {1000, 150, 100}, {400, 200, 100}, {300, 299, 100},
      {199, 99, 199},    // (199 + 1) * 41943 just below 2 * 4194304: k = 1
      {199, 199, 199},   {30, 100, 100},
  };
  for (const Row& c : rows) EXPECT_EQ(WLANWMI_GoBeaconInterval(c.sta, c.go), c.want) << c.sta << " " << c.go;
}

// After a seeded random sequence of commands the counts equal the flags set.
FW_TEST(WmiVdev, CountsFollowTheFlags) {
  VdevRig r(chip);
  std::mt19937 rng(7);
  const uint8_t macs[4][6] = {{2, 0, 0, 0, 2, 1}, {2, 0, 0, 0, 2, 2}, {2, 0, 0, 0, 2, 3}, {2, 0, 0, 0, 2, 4}};
  for (int step = 0; step < 60; ++step) {
    const uint32_t id = rng() % 4;
    switch (rng() % 6) {
      case 0: r.send(create(id, 1, macs[id])); break;
      case 1: r.send(start(id)); r.grant_last(); break;
      case 2: r.send(one_word(0x5005, 92, id, 16)); break;
      case 3: r.send(one_word(0x5007, 94, id)); break;
      case 4: r.send(one_word(0x5006, 93, id)); break;
      default: r.send(one_word(0x5002, 87, id)); break;
    }
    const tWmiVdevTable* t = WLANWMI_VdevTable(halGetMacContext());
    uint32_t up = 0, started = 0;
    for (const tWmiVdevEntry& v : t->records) {
      up += (v.flags & WMI_VDEV_UP) != 0;
      started += (v.flags & WMI_VDEV_STARTED) != 0;
    }
    ASSERT_EQ(t->upCount, up) << "step " << step;
    ASSERT_EQ(t->startedCount, started) << "step " << step;
  }
}

}  // namespace
