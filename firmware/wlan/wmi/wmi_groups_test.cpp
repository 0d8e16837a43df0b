// The WMI handler groups through "WLAN_CTRL" after the start-up handshake: pdev
// settings, routing, station power save, templates and beacon filter, block-ack,
// wake-on-WLAN, offloads and statistics, factory test and NAN. HAL requests come from
// the layer's tap, events from the host's port, HTT messages from its DMA.
#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include "hal_context.h"
#include "hal_ind_msgs.h"
#include "hal_mem_map.h"
#include "hal_peer_msgs.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "wmi_callees.h"
#include "pwrsave_arb.h"
#include "wlan_log.h"
#include "wlan_nlo.h"
#include "wlan_scan.h"
#include "wmi_groups.h"
#include "wmi_tlv.h"
#include "wmi_test_rig.h"

void WLANSCAN_DeInit(tHalMacContext* pMac);

namespace {

const uint8_t kGoMac[6] = {0x02, 0, 0, 0, 0, 0x30};

Bytes cmd1(uint32_t id, uint32_t tag, std::initializer_list<uint32_t> w, uint32_t len) {
  return sim::wmi::command(id, {words(tag, w, len)});
}
// An array TLV of `n` elements of `len` bytes, each with its own header.
Bytes array_of(uint32_t len, const std::vector<Bytes>& elems) {
  Bytes b = tlv(18, static_cast<uint32_t>(len * elems.size()));
  b.resize(4);
  for (const Bytes& e : elems) b.insert(b.end(), e.begin(), e.end());
  return b;
}
uint16_t get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

FW_TEST(WmiGroups, PdevSettings) {
  VdevRig r(chip);
  struct Reg {
    uint32_t w20, w24, code;
  };
  for (const Reg& c : {Reg{0x40, 0x20, 2}, Reg{0x40, 0x10, 0}, Reg{0x30, 0x00, 1}, Reg{0x00, 0x00, 3}}) {
    g_reqs.clear();
    r.send(cmd1(0x4001, 81, {0, 7, 0, 0, c.w20, c.w24}, 24));
    const HalReq* q = r.req("halPhy_SetRegDomain");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(get32(q->bytes, 0), c.code) << c.w20 << " " << c.w24;
  }
  Bytes wmm = sim::wmi::command(0x4006, {tlv(83, 8), words(84, {15, 1023, 2, 3008, 0, 0}, 24),
                                         words(84, {15, 1023, 2, 0, 0, 0}, 24), words(84, {7, 15, 2, 0, 0, 0}, 24),
                                         words(84, {3, 7, 2, 0, 0, 0}, 24)});
  r.send(wmm);
  EXPECT_TRUE(wlan_test::logged("Error: Unable to set WMM params for pdev, reason no active bss found"));
  r.ap_started();
  r.sta_started();
  g_reqs.clear();
  r.send(wmm);
  const HalReq* edca = r.req("halMsg_updateEdcaParamHelper");
  ASSERT_NE(edca, nullptr);
  EXPECT_EQ(Bytes(edca->bytes.begin(), edca->bytes.begin() + 4), (Bytes{0x20, 0x4a, 0x5e, 0x00}));
  for (uint32_t id : {3u, 4u}) {
    g_reqs.clear();
    r.send(cmd1(0x4003, 82, {0, id, 20}, 12));
    const HalReq* q = r.req("halMsg_setTxPowerLimitPerBand");
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->bytes.size(), 13u);
    EXPECT_EQ(get32(q->bytes, 8), id == 3 ? 1u : 2u);
    EXPECT_EQ(q->bytes[12], 20);
  }
  // Parameter 44 switches the idle power save's control by the value's low byte.
  for (const uint32_t value : {0x101u, 0x100u, 1u}) {
    gHalFwConfig.impsCtrl = value == 1 ? 0 : 7;
    r.send(cmd1(0x4003, 82, {0, 44, value}, 12));
    EXPECT_EQ(gHalFwConfig.impsCtrl, value & 0xff ? 1 : 0) << value;
  }
  g_reqs.clear();
  r.send(cmd1(0x4003, 82, {0, 9, 9}, 12));
  ASSERT_EQ(r.count("halMsg_updateBeaconParam"), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Bytes& b = r.req("halMsg_updateBeaconParam", i)->bytes;
    ASSERT_EQ(b.size(), 22u);
    EXPECT_EQ(b[8 + 2], 1);
    EXPECT_EQ(get16(b, 8 + 12), 4);
  }
  // Modes 0 and 1 clear and set the 2.4 GHz flag (byte 6, bitmap 16) of the station on
  // channel 6 and the 5 GHz flag (byte 7, bitmap 32) of an AP moved to channel 36.
  r.send(one_word(0x5006, 93, 0));
  r.send(one_word(0x5007, 94, 0));
  r.send(create(2, 1, kGoMac));
  r.send(start(2, 5180, 0));
  r.grant_last();
  for (uint32_t mode : {0u, 1u, 2u}) {
    g_reqs.clear();
    r.send(cmd1(0x4003, 82, {0, 9, mode}, 12));
    ASSERT_EQ(r.count("halMsg_updateBeaconParam"), 2u) << mode;
    uint32_t on_5ghz = 0;
    for (size_t i = 0; i < 2; ++i) {
      const Bytes& b = r.req("halMsg_updateBeaconParam", i)->bytes;
      const tWmiVdevEntry* v = WLANWMI_FindVdev_FromBssIdx(b[8]);
      ASSERT_NE(v, nullptr) << i;
      const bool five = v->vdev_id == 2;
      on_5ghz += five;
      EXPECT_EQ(get16(b, 8 + 12), five ? 32 : 16) << mode << " " << i;
      EXPECT_EQ(b[8 + (five ? 7 : 6)], mode ? 1 : 0) << mode << " " << i;
      EXPECT_EQ(b[8 + (five ? 6 : 7)], 0) << mode << " " << i;
    }
    EXPECT_EQ(on_5ghz, 1u) << mode;
  }
  // Mode 20 clears byte 2 (bitmap 4) of every BSS; other modes send nothing.
  for (uint32_t mode : {20u, 3u, 8u, 10u, 19u, 21u}) {
    g_reqs.clear();
    r.send(cmd1(0x4003, 82, {0, 9, mode}, 12));
    ASSERT_EQ(r.count("halMsg_updateBeaconParam"), mode == 20 ? 2u : 0u) << mode;
    for (size_t i = 0; i < r.count("halMsg_updateBeaconParam"); ++i) {
      const Bytes& b = r.req("halMsg_updateBeaconParam", i)->bytes;
      EXPECT_EQ(b[8 + 2], 0) << i;
      EXPECT_EQ(get16(b, 8 + 12), 4) << i;
    }
  }
}

FW_TEST(WmiGroups, RoamScanAndSuspendRouting) {
  VdevRig r(chip);
  r.send(sim::wmi::command(0xb005, {tlv(174, 8), tlv(175, 60)}));
  EXPECT_TRUE(r.events.empty());
  // 0xb002 reaches the roam-scan thresholds: the vdev keeps the host's value less 92.
  r.send(create(1, 2, kStaMac));
  r.send(cmd1(0xb002, 112, {1, 30, 0}, 12));
  ASSERT_NE(WLANWMI_FindVdev(1), nullptr);
  EXPECT_EQ(WLANWMI_FindVdev(1)->rssiThreshold, -62);

  // Network-list offload learns of a suspend after the HAL, of a resume before it.
  static int nlo_at_tap = -1;
  WLANWMI_HalRequestTap = [](const char* handler, const void* msg, uint32_t len) {
    tap(handler, msg, len);
    nlo_at_tap = static_cast<NloContext*>(halGetMacContext()->hal.nloCtx)->hostSuspended;
  };
  r.send(cmd1(0x11001, 115, {0, 0}, 8));
  ASSERT_NE(r.req("halMsg_HostSuspendInd"), nullptr);
  EXPECT_EQ(r.req("halMsg_HostSuspendInd")->bytes.size(), 16u);
  EXPECT_EQ(nlo_at_tap, 0);
  EXPECT_EQ(static_cast<NloContext*>(halGetMacContext()->hal.nloCtx)->hostSuspended, 1);
  r.send(sim::wmi::command(0x11002, {tlv(116, 4)}));
  ASSERT_NE(r.req("halMsg_HostResumeReq"), nullptr);
  EXPECT_EQ(r.req("halMsg_HostResumeReq")->bytes.size(), 9u);
  EXPECT_EQ(nlo_at_tap, 0);
  WLANWMI_HalRequestTap = tap;

  // The echo answers nothing while the scan module runs; without it the scan group and
  // the probe-request elements are refused.
  const Bytes echo = sim::wmi::command(0x1d001, {words(149, {7}, 4)});
  const Bytes ht = sim::wmi::command(0x4007, {words(167, {0, 2}, 8), bytes_tlv(Bytes{0x2d, 0})});
  r.send(echo);
  r.send(ht);
  EXPECT_TRUE(r.events.empty());
  EXPECT_FALSE(wlan_test::logged("firmware has stopped"));
  r.rig.host.component([] { WLANSCAN_DeInit(halGetMacContext()); });
  r.send(echo);
  EXPECT_TRUE(r.events.empty());
  EXPECT_TRUE(wlan_test::logged("WLANWMI_ScanCommandHandler: firmware has stopped (WLANSCAN_GetScanHandle(pMac)==NULL). Ignored."));
  r.send(ht);
  EXPECT_TRUE(wlan_test::logged("WLANWMI_PdevCommandHandler: firmware has stopped (WLANSCAN_GetScanHandle(pMac)==NULL). Ignored."));
}

FW_TEST(WmiGroups, StationPowerSave) {
  VdevRig r(chip);
  r.send(create(1, 2, kStaMac));
  auto power_calls = [] {
    std::vector<const HalReq*> out;
    for (const HalReq& q : g_reqs)
      if (q.handler.rfind("wlanPower_", 0) == 0) out.push_back(&q);
    return out;
  };
  g_reqs.clear();
  r.send(cmd1(0x9001, 108, {1, 1}, 8));
  r.send(cmd1(0x9002, 109, {1, 0, 1}, 12));
  r.send(cmd1(0x9002, 109, {1, 2, 0}, 12));
  r.send(cmd1(0x9002, 109, {1, 4, 0xf}, 12));
  r.send(cmd1(0x1c003, 110, {1, 2, 3}, 12));
  r.send(cmd1(0x1c003, 110, {1, 1, 9}, 12));  // method 1: ignored
  EXPECT_TRUE(power_calls().empty());  // not started: only recorded
  r.send(cmd1(0x9001, 108, {7, 1}, 8));
  EXPECT_TRUE(wlan_test::logged("Failed to find VDEV[vdev_id=7]"));
  r.send(peer_create(1, kBssid));
  r.send(start(1));
  r.grant_last();
  g_reqs.clear();
  r.send(peer_assoc(1, kBssid, 0, 0, Bytes{12, 24}, Bytes{}));
  // The link comes up, then the kept settings in their order: DTIM count, BMPS, U-APSD.
  const tWmiVdevEntry* v = WLANWMI_FindVdev(1);
  ASSERT_NE(v, nullptr);
  const auto calls = power_calls();
  ASSERT_EQ(calls.size(), 4u);
  const struct {
    const char* name;
    uint32_t value;
  } kLinkUp[4] = {{"wlanPower_SetStaLinkState", 2},
                  {"wlanPower_SetModulatedDtim", 3},
                  {"wlanPower_ConfigBmps", 1},
                  {"wlanPower_ConfigUapsd", 0xf}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i]->handler, kLinkUp[i].name) << i;
    EXPECT_EQ(get32(calls[i]->bytes, 0), v->bssIdx) << i;
    EXPECT_EQ(get32(calls[i]->bytes, 4), kLinkUp[i].value) << i;
  }
  EXPECT_EQ(halBssTableGetBssInfo(static_cast<uint8_t>(v->bssIdx))->psFlags, 255);
  // The power-save layer took them: the BSS's U-APSD setting and its DTIM skipping.
  r.rig.host.component([&] {
    ASSERT_NE(gWlanPowerCtx, nullptr);
    EXPECT_EQ(gWlanPowerCtx->bss[v->bssIdx].uapsdAcConfig, 0xfu);
    EXPECT_NE(gWlanPowerCtx->bss[v->bssIdx].flags & WLAN_POWER_LINK_UP, 0);
    EXPECT_NE(gWlanPowerCtx->bss[v->bssIdx].flags & WLAN_POWER_BMPS_ALLOWED, 0);
  });
  // A setting while started goes straight through.
  g_reqs.clear();
  r.send(cmd1(0x9001, 108, {1, 0}, 8));
  ASSERT_EQ(power_calls().size(), 1u);
  EXPECT_EQ(power_calls()[0]->handler, "wlanPower_ConfigBmps");
  EXPECT_EQ(get32(power_calls()[0]->bytes, 4), 0u);

  // Parameter 2 kept while started reaches the BSS entry at the next link-up.
  r.send(cmd1(0x9002, 109, {1, 2, 5}, 12));
  r.rig.host.component([&] { WLANWMI_LinkStateUpdate(halGetMacContext(), WLANWMI_FindVdev(1), 2); });
  EXPECT_EQ(halBssTableGetBssInfo(static_cast<uint8_t>(v->bssIdx))->psFlags, 5);

  // U-APSD auto trigger: the host's count of records, bounded by the records that
  // came; each sets the AP station's AC {service, suspend, delay interval, user priority}.
  auto rec = [](uint32_t ac, uint32_t up, uint32_t service, uint32_t suspend, uint32_t delay) {
    return words(0, {ac, up, service, suspend, delay}, 20);
  };
  auto trig = [&](uint32_t n, const std::vector<Bytes>& recs) {
    r.send(sim::wmi::command(0x1c004, {words(121, {1, 0, 0, n}, 20), array_of(24, recs)}));
  };
  tHalUapsdAcParams before[4] = {};
  r.rig.host.component([&] { std::memcpy(before, halPS_GetBssPsParams(static_cast<uint8_t>(v->bssIdx))->uapsdAc, sizeof before); });
  trig(2, {rec(2, 5, 40, 3000, 4000), rec(3, 6, 50, 3100, 4100), rec(0, 1, 60, 3200, 4200)});
  struct Ac {
    uint32_t ac, up, service, suspend, delay;
  };
  auto expect_acs = [&](const std::vector<Ac>& want) {
    r.rig.host.component([&] {
      const tHalUapsdAcParams* got = halPS_GetBssPsParams(static_cast<uint8_t>(v->bssIdx))->uapsdAc;
      for (const Ac& a : want) {
        EXPECT_EQ(got[a.ac].userPriority, a.up) << a.ac;
        EXPECT_EQ(got[a.ac].serviceInterval, a.service) << a.ac;
        EXPECT_EQ(got[a.ac].suspendInterval, a.suspend) << a.ac;
        EXPECT_EQ(got[a.ac].delayInterval, a.delay) << a.ac;
      }
    });
  };
  const Ac kept[2] = {{0, before[0].userPriority, before[0].serviceInterval, before[0].suspendInterval, before[0].delayInterval},
                      {1, before[1].userPriority, before[1].serviceInterval, before[1].suspendInterval, before[1].delayInterval}};
  expect_acs({{2, 5, 40, 3000, 4000}, {3, 6, 50, 3100, 4100}, kept[0], kept[1]});
  trig(4, {rec(2, 7, 70, 3300, 4300)});  // four claimed, one came
  expect_acs({{2, 7, 70, 3300, 4300}, {3, 6, 50, 3100, 4100}, kept[0], kept[1]});
}

Bytes beacon_tmpl(uint32_t vdev, uint32_t len, uint32_t tim, uint32_t claimed = 0) {
  return sim::wmi::command(0x7003, {words(103, {vdev, tim, claimed ? claimed : len}, 12), tlv(105, 8),
                                    bytes_tlv(Bytes(len, 0xbb))});
}
Bytes p2p_ie(uint32_t vdev, uint32_t len) {
  return sim::wmi::command(0xd003, {words(90, {vdev, len}, 8), bytes_tlv(Bytes(len, 0xdd))});
}

FW_TEST(WmiGroups, BeaconTemplatesAndFilter) {
  VdevRig r(chip);
  r.ap_started();
  g_reqs.clear();
  r.send(beacon_tmpl(0, 100, 30));
  EXPECT_EQ(r.count("halMsg_SendBeaconParam"), 0u);
  r.send(one_word(0x5005, 92, 0, 16));
  const HalReq* b = r.req("halMsg_SendBeaconParam");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->bytes.size(), 408u);
  EXPECT_EQ(get16(b->bytes, 0), 63);
  EXPECT_EQ(get32(b->bytes, 8), 100u);
  EXPECT_EQ(b->bytes[16], 0xbb);
  EXPECT_EQ(std::memcmp(b->bytes.data() + 396, kApMac, 6), 0);
  EXPECT_EQ(get32(b->bytes, 402), 34u);
  EXPECT_EQ(get16(b->bytes, 406), 104);
  // Templates beyond their areas or their arrays reach no HAL request.
  g_reqs.clear();
  r.send(beacon_tmpl(0, 381, 30));
  r.send(beacon_tmpl(0, 100, 30, 200));
  r.send(sim::wmi::command(0x7007, {words(104, {0, 385}, 8), tlv(105, 8), bytes_tlv(Bytes(385, 1))}));
  EXPECT_TRUE(g_reqs.empty());
  r.send(sim::wmi::command(0x7007, {words(104, {0, 384}, 8), tlv(105, 8), bytes_tlv(Bytes(384, 1))}));
  const HalReq* prb = r.req("halMsg_UpdateProbeRspTemplate");
  ASSERT_NE(prb, nullptr);
  ASSERT_EQ(prb->bytes.size(), 434u);
  EXPECT_EQ(get16(prb->bytes, 0), 68);
  EXPECT_EQ(get32(prb->bytes, 4), 434u);
  EXPECT_EQ(Bytes(prb->bytes.begin() + 8, prb->bytes.begin() + 392), Bytes(384, 1));
  EXPECT_EQ(get32(prb->bytes, 392), 384u);
  EXPECT_EQ(Bytes(prb->bytes.begin() + 428, prb->bytes.end()), Bytes(kApMac, kApMac + 6));

  // A group owner's element rebuilds its beacon.
  r.send(one_word(0x5006, 93, 0));
  r.send(one_word(0x5007, 94, 0));
  r.send(create(2, 1, kGoMac, 3));
  r.send(start(2));
  r.grant_last();
  r.send(one_word(0x5005, 92, 2, 16));
  r.send(beacon_tmpl(2, 300, 20));
  g_reqs.clear();
  r.send(p2p_ie(2, 51));
  EXPECT_TRUE(g_reqs.empty());
  r.send(p2p_ie(2, 50));
  ASSERT_NE(r.req("halMsg_SendBeaconParam"), nullptr);
  EXPECT_EQ(get32(r.req("halMsg_SendBeaconParam")->bytes, 8), 350u);
  EXPECT_EQ(r.req("halMsg_SendBeaconParam")->bytes[16 + 300], 0xdd);
  g_reqs.clear();
  r.send(beacon_tmpl(2, 370, 20));  // with the 50-byte element: 420
  EXPECT_TRUE(g_reqs.empty());

  // The filter of a station.
  r.sta_started();
  g_reqs.clear();
  Bytes map = tlv(16, 32);
  put32(map, 4 + 4, 1u << (61 - 32));
  r.send(sim::wmi::command(0x12001, {words(117, {1}, 4), map}));
  const HalReq* f = r.req("halPS_HandleAddBeaconFilter");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->bytes.size(), 90u);
  EXPECT_EQ(get16(f->bytes, 10), 0x73cf);
  EXPECT_EQ(get16(f->bytes, 14), 4);
  EXPECT_EQ(Bytes(f->bytes.begin() + 18, f->bytes.begin() + 24), (Bytes{61, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(f->bytes.begin() + 36, f->bytes.begin() + 42), (Bytes{61, 0, 5, 0, 0xfd, 0}));
  // Every element of the table asked for: the twelve records in the table's order.
  g_reqs.clear();
  Bytes all = tlv(16, 32);
  for (uint32_t eid : {3u, 12u, 32u, 37u, 40u, 42u, 46u, 61u, 199u})
    put32(all, 4 + 4 * (eid / 32), get32(all, 4 + 4 * (eid / 32)) | 1u << (eid % 32));
  r.send(sim::wmi::command(0x12001, {words(117, {1}, 4), all}));
  const HalReq* fa = r.req("halPS_HandleAddBeaconFilter");
  ASSERT_NE(fa, nullptr);
  ASSERT_EQ(fa->bytes.size(), 90u);
  EXPECT_EQ(get16(fa->bytes, 14), 12);
  EXPECT_EQ(fa->bytes[16], static_cast<uint8_t>(WLANWMI_FindVdev(1)->bssIdx));
  const Bytes table = {3,  0, 0, 0, 0x00, 0, 42, 0, 0, 0, 0xf8, 0, 12, 0, 0, 0, 0xf0, 0, 46,  0, 0, 0, 0xf0, 0,
                       37, 1, 0, 0, 0x00, 0, 40, 1, 0, 0, 0x00, 0, 61, 0, 0, 0, 0x00, 0, 61,  0, 1, 0, 0xf8, 0,
                       61, 0, 2, 0, 0xeb, 0, 61, 0, 5, 0, 0xfd, 0, 32, 0, 0, 0, 0x00, 0, 199, 0, 0, 0, 0x00, 0};
  EXPECT_EQ(Bytes(fa->bytes.begin() + 18, fa->bytes.end()), table);
  r.send(cmd1(0x12002, 118, {1}, 4));
  const HalReq* rm = r.req("halPS_HandleRemBeaconFilter");
  ASSERT_NE(rm, nullptr);
  EXPECT_EQ(Bytes(rm->bytes.begin() + 8, rm->bytes.end()), (Bytes{12, 3, 42, 12, 46, 37, 40, 61, 61, 61, 61, 32, 199, 0}));
}

Bytes addba(uint32_t vdev, const uint8_t* mac, uint32_t tid, uint32_t dir) {
  return cmd1(0x1c001, 106, {vdev, lo(mac), hi(mac), tid, dir, 64, 100, 0, 1}, 36);
}

FW_TEST(WmiGroups, BlockAck) {
  VdevRig r(chip);
  r.sta_started();
  const uint8_t ap = WLANWMI_FindVdev(1)->peerStaIdx;
  const uint32_t free_buffers = halGetMacContext()->hal.ba.freeBuffers;
  r.send(addba(1, kBssid, 5, 0));
  EXPECT_TRUE(r.events.empty());
  ASSERT_EQ(r.htt.size(), 1u);
  EXPECT_EQ(get32(r.htt[0], 4) >> 12 & 1, 0u);  // the session is up
  // The HAL's recipient session comes back as the 10-byte follow-up request, with the
  // buffers the HAL granted for the window of 64.
  const HalReq* follow = r.req("halMsg_AddBA");
  ASSERT_NE(follow, nullptr);
  ASSERT_EQ(follow->bytes.size(), 10u);
  EXPECT_EQ(follow->bytes[9], std::min(64u, free_buffers));
  EXPECT_LT(follow->bytes[8], halGetMacContext()->hal.ba.maxSessions);
  ASSERT_EQ(r.htt.size(), 1u);
  ASSERT_EQ(r.htt[0].size(), 8u);
  const uint32_t w0 = get32(r.htt[0], 0);
  EXPECT_EQ(w0 & 0xff, 3u);
  EXPECT_EQ(w0 >> 8 & 0xff, 64u);
  EXPECT_EQ(w0 >> 16 & 0xf, 5u);
  EXPECT_EQ(w0 >> 20, ap);
  EXPECT_EQ(get32(r.htt[0], 4) & 0xfff, 100u);
  // A session the HAL refuses (TID 9) is still answered, with the failure bit.
  r.send(addba(1, kBssid, 9, 0));
  EXPECT_TRUE(r.events.empty());
  ASSERT_EQ(r.htt.size(), 1u);
  EXPECT_EQ(get32(r.htt[0], 4), 100u | 1u << 12);
  EXPECT_EQ(get32(r.htt[0], 0) >> 16 & 0xf, 9u);
  // A second recipient session (TID 4, with buffers given to the pool for it) gets its
  // own session number in the follow-up.
  r.rig.host.component([] { halGetMacContext()->hal.ba.freeBuffers += 64; });
  g_reqs.clear();
  r.send(addba(1, kBssid, 4, 0));
  follow = r.req("halMsg_AddBA");
  ASSERT_NE(follow, nullptr);
  ASSERT_EQ(follow->bytes.size(), 10u);
  const uint16_t* sessions = halGetMacContext()->hal.ba.sta[ap].sessionIdx;
  EXPECT_NE(sessions[4], sessions[5]);
  EXPECT_EQ(follow->bytes[8], sessions[4]);
  // Direction 1 is answered with the complete event: vdev, the peer's address, the TID
  // and the status.
  r.send(addba(1, kBssid, 6, 1));
  ASSERT_EQ(r.events.size(), 1u);
  ASSERT_EQ(r.events[0].size(), 4u + 24u);
  EXPECT_EQ(get32(r.events[0], 0), 0x80008002u);
  EXPECT_EQ(event_word(r.events[0], 0), 0x002f0014u);
  EXPECT_EQ(event_word(r.events[0], 1), 1u);
  EXPECT_EQ(event_word(r.events[0], 2), lo(kBssid));
  EXPECT_EQ(event_word(r.events[0], 3), hi(kBssid));
  EXPECT_EQ(event_word(r.events[0], 4), 6u);
  EXPECT_EQ(event_word(r.events[0], 5), 0u);
  // A DELBA reports the AP's address whatever the command carried.
  r.send(cmd1(0x1c002, 107, {1, lo(kClient), hi(kClient), 6, 1}, 20));
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(get32(r.events[0], 0), 0x80008001u);
  EXPECT_EQ(event_word(r.events[0], 2), lo(kBssid));
  EXPECT_EQ(event_word(r.events[0], 3), hi(kBssid));
  // A DELBA of direction 0 is answered over HTT: type 4, the status, the TID, the station
  // (TID 7: the session of TID 5 stays for the SSN below).
  r.send(cmd1(0x1c002, 107, {1, lo(kBssid), hi(kBssid), 7, 0}, 20));
  EXPECT_TRUE(r.events.empty());
  ASSERT_EQ(r.htt.size(), 1u);
  ASSERT_EQ(r.htt[0].size(), 4u);
  EXPECT_EQ(get32(r.htt[0], 0) & 0xff, 4u);
  EXPECT_EQ(get32(r.htt[0], 0) >> 16 & 0xf, 7u);
  EXPECT_EQ(get32(r.htt[0], 0) >> 20, ap);
  // SSN for no peers, and a count beyond the records that came.
  g_reqs.clear();
  r.send(sim::wmi::command(0x1c006, {words(210, {1, 0}, 8), tlv(18, 0)}));
  ASSERT_NE(r.req("halMsg_BaReqSsn"), nullptr);
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0].size(), 24u);
  EXPECT_EQ(event_word(r.events[0], 4), 0x00120000u);
  const std::vector<uint32_t> buffers = free_command_buffers();
  r.send(sim::wmi::command(0x1c006, {words(210, {1, 0xffff}, 8),
                                     array_of(16, {words(0, {lo(kBssid), hi(kBssid), 0x21}, 12)})}));
  EXPECT_EQ(free_command_buffers(), buffers);  // the HAL's answer is given back
  ASSERT_EQ(r.events.size(), 1u);
  ASSERT_EQ(r.events[0].size(), 24u + 76u);
  EXPECT_EQ(event_word(r.events[0], 3), 1u);
  EXPECT_EQ(event_word(r.events[0], 5 + 1), lo(kBssid));
  EXPECT_EQ(event_word(r.events[0], 5 + 3), 0u);        // TID 0: no session
  EXPECT_EQ(event_word(r.events[0], 5 + 3 + 5), 1u);    // TID 5: the session of the ADDBA
  EXPECT_EQ(event_word(r.events[0], 5 + 11 + 5), 100u);  // its starting sequence number

  // The HAL's coexistence indications: Bluetooth traffic to the scan code, the
  // aggregation switch (4 off, 5 on) for the vdev of the address the parameters carry.
  uint32_t params[4] = {};
  std::memcpy(params, kStaMac, 6);
  auto coex = [&](uint32_t type, uint32_t aggregation_ctrl) {
    r.rig.host.component([&] {
      gHalExtContext.aggregationCtrl = aggregation_ctrl;
      tHalCoexSave save{};
      halMsg_SendCoexInd(halGetMacContext(), type, params, &save);
    });
    r.collect();
  };
  auto bt_flag = [&] {
    uint32_t on = 0;
    r.rig.host.component([&] { on = WLANSCAN_GetScanHandle(halGetMacContext())->sm_flags & SCAN_SM_BTCOEX; });
    return on != 0;
  };
  coex(2, 1);
  EXPECT_TRUE(bt_flag());
  coex(3, 1);
  EXPECT_FALSE(bt_flag());
  EXPECT_TRUE(r.events.empty());
  coex(5, 0);
  EXPECT_TRUE(r.events.empty());
  for (uint32_t type : {5u, 4u}) {
    coex(type, 1);
    ASSERT_EQ(r.events.size(), 1u) << type;
    EXPECT_EQ(get32(r.events[0], 0), 0x80008004u);
    EXPECT_EQ(event_word(r.events[0], 0), 0x01080008u);
    EXPECT_EQ(event_word(r.events[0], 1), 1u);
    EXPECT_EQ(event_word(r.events[0], 2), type == 5 ? 1u : 0u);
  }
  std::memcpy(params, kClient, 6);  // no vdev has this address
  coex(5, 1);
  EXPECT_TRUE(r.events.empty());
}

// The HAL requests of the block-ack commands carry the command's fields at their
// offsets; on an AP vdev the peer is found by its address, and a DELBA's complete event
// reports the command's address there; a successful HAL request leaves the status 0.
FW_TEST(WmiGroups, BlockAckRequestsOfAnApPeer) {
  VdevRig r(chip);
  r.ap_started(0);
  r.send(peer_create(0, kClient));
  r.grant_last();
  tWmiVdevEntry* v = WLANWMI_FindVdev(0);
  ASSERT_NE(v, nullptr);
  const tWmiPeerEntry* peer = WLANWMI_FindPeer(halGetMacContext(), kClient, v);
  ASSERT_NE(peer, nullptr);
  const uint8_t sta = peer->staIdx;
  ASSERT_NE(sta, WMI_INVALID_IDX);

  // tid, dir, winsize, ssn, timeout, policy
  g_reqs.clear();
  r.send(cmd1(0x1c001, 106, {0, lo(kClient), hi(kClient), 3, 0, 0x1234, 0x0456, 0x789a, 2}, 36));
  const HalReq* add = r.req("halMsg_AddBASession");
  ASSERT_NE(add, nullptr);
  ASSERT_EQ(add->bytes.size(), 26u);
  const Bytes& a = add->bytes;
  EXPECT_EQ(Bytes(a.begin(), a.begin() + 8), Bytes(8, 0));
  EXPECT_EQ(get16(a, 8), sta);
  EXPECT_EQ(Bytes(a.begin() + 10, a.begin() + 16), Bytes(kClient, kClient + 6));
  EXPECT_EQ(a[16], 0);
  EXPECT_EQ(a[17], 3);
  EXPECT_EQ(a[18], 2);
  EXPECT_EQ(get16(a, 19), 0x1234);
  EXPECT_EQ(get16(a, 21), 0x789a);
  EXPECT_EQ(get16(a, 23), 0x0456);
  EXPECT_EQ(a[25], 0);
  ASSERT_EQ(r.htt.size(), 1u);
  EXPECT_EQ(get32(r.htt[0], 0), 3u | 0x34u << 8 | 3u << 16 | static_cast<uint32_t>(sta) << 20);
  EXPECT_EQ(get32(r.htt[0], 4), 0x456u);

  // A peer the AP vdev does not have: no HAL request, no answer.
  g_reqs.clear();
  r.send(cmd1(0x1c001, 106, {0, lo(kBssid), hi(kBssid), 3, 1, 64, 1, 0, 0}, 36));
  EXPECT_EQ(r.req("halMsg_AddBASession"), nullptr);
  EXPECT_TRUE(r.events.empty());
  EXPECT_TRUE(r.htt.empty());
  r.send(cmd1(0x1c002, 107, {0, lo(kBssid), hi(kBssid), 3, 1}, 20));
  EXPECT_EQ(r.req("halMsg_DelBaReq"), nullptr);
  EXPECT_TRUE(r.events.empty());

  // DELBA of direction 1 for TID 2, which has no session: the request, then the event
  // with the command's address and the HAL's failure.
  g_reqs.clear();
  r.send(cmd1(0x1c002, 107, {0, lo(kClient), hi(kClient), 2, 1}, 20));
  const HalReq* del = r.req("halMsg_DelBaReq");
  ASSERT_NE(del, nullptr);
  ASSERT_EQ(del->bytes.size(), 12u);
  EXPECT_EQ(Bytes(del->bytes.begin(), del->bytes.begin() + 8), Bytes(8, 0));
  EXPECT_EQ(get16(del->bytes, 8), sta);
  EXPECT_EQ(del->bytes[10], 2);
  EXPECT_EQ(del->bytes[11], 1);
  ASSERT_EQ(r.events.size(), 1u);
  ASSERT_EQ(r.events[0].size(), 28u);
  EXPECT_EQ(get32(r.events[0], 0), 0x80008001u);
  EXPECT_EQ(event_word(r.events[0], 0), 0x002e0014u);
  EXPECT_EQ(event_word(r.events[0], 1), 0u);
  EXPECT_EQ(event_word(r.events[0], 2), lo(kClient));
  EXPECT_EQ(event_word(r.events[0], 3), hi(kClient));
  EXPECT_EQ(event_word(r.events[0], 4), 2u);
  EXPECT_EQ(event_word(r.events[0], 5), 1u);

  // DELBA of direction 0 of the session of TID 3, over HTT: the failure bit clear; a
  // second one finds no session and sets it.
  r.send(cmd1(0x1c002, 107, {0, lo(kClient), hi(kClient), 3, 0}, 20));
  ASSERT_EQ(r.htt.size(), 1u);
  EXPECT_EQ(get32(r.htt[0], 0), 4u | 3u << 16 | static_cast<uint32_t>(sta) << 20);
  r.send(cmd1(0x1c002, 107, {0, lo(kClient), hi(kClient), 3, 0}, 20));
  ASSERT_EQ(r.htt.size(), 1u);
  EXPECT_EQ(get32(r.htt[0], 0), 4u | 1u << 8 | 3u << 16 | static_cast<uint32_t>(sta) << 20);

  // SSN of the AP's one peer: the request holds the count, the station and the bitmap.
  g_reqs.clear();
  r.send(sim::wmi::command(0x1c006, {words(210, {0, 1}, 8),
                                     array_of(16, {words(0, {lo(kClient), hi(kClient), 0x5a}, 12)})}));
  const HalReq* ssn = r.req("halMsg_BaReqSsn");
  ASSERT_NE(ssn, nullptr);
  ASSERT_EQ(ssn->bytes.size(), 13u);
  EXPECT_EQ(get16(ssn->bytes, 9), 1);
  EXPECT_EQ(ssn->bytes[11], sta);
  EXPECT_EQ(ssn->bytes[12], 0x5a);
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(event_word(r.events[0], 3), 1u);
  EXPECT_EQ(event_word(r.events[0], 4), 0x00120000u | 76u);
  EXPECT_EQ(event_word(r.events[0], 5), 0x00d90048u);
  EXPECT_EQ(event_word(r.events[0], 6), lo(kClient));
  EXPECT_EQ(event_word(r.events[0], 7), hi(kClient));

  // Two peers, the first with a session of TID 1 whose starting sequence number needs
  // all twelve bits: one record each in the request, in the HAL's answer and in the
  // event, in the command's order.
  const uint8_t second[6] = {0x02, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e};
  r.send(peer_create(0, second));
  r.grant_last();
  const tWmiPeerEntry* peer2 = WLANWMI_FindPeer(halGetMacContext(), second, v);
  ASSERT_NE(peer2, nullptr);
  const uint8_t sta2 = peer2->staIdx;
  ASSERT_NE(sta2, sta);
  r.send(cmd1(0x1c001, 106, {0, lo(kClient), hi(kClient), 1, 0, 8, 0x9ab, 0, 0}, 36));
  ASSERT_EQ(r.htt.size(), 1u);
  ASSERT_EQ(get32(r.htt[0], 4), 0x9abu);  // the session is up
  g_reqs.clear();
  const std::vector<uint32_t> buffers = free_command_buffers();
  r.send(sim::wmi::command(0x1c006, {words(210, {0, 2}, 8),
                                     array_of(16, {words(0, {lo(kClient), hi(kClient), 0x02}, 12),
                                                   words(0, {lo(second), hi(second), 0xc3}, 12)})}));
  EXPECT_EQ(free_command_buffers(), buffers);
  ssn = r.req("halMsg_BaReqSsn");
  ASSERT_NE(ssn, nullptr);
  EXPECT_EQ(ssn->bytes, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, sta, 0x02, sta2, 0xc3}));
  ASSERT_EQ(r.events.size(), 1u);
  const Bytes& two = r.events[0];
  ASSERT_EQ(two.size(), 4u + 20u + 2u * 76u);
  EXPECT_EQ(event_word(two, 0), 0x00d3000cu);
  EXPECT_EQ(event_word(two, 1), 0u);
  EXPECT_EQ(event_word(two, 3), 2u);
  EXPECT_EQ(event_word(two, 4), 0x00120000u | 152u);
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t at = 5 + 19 * i;
    const uint8_t* mac = i ? second : kClient;
    EXPECT_EQ(event_word(two, at), 0x00d90048u) << i;
    EXPECT_EQ(event_word(two, at + 1), lo(mac)) << i;
    EXPECT_EQ(event_word(two, at + 2), hi(mac)) << i;
    for (uint32_t t = 0; t < 8; ++t) {
      const bool session = i == 0 && t == 1;
      EXPECT_EQ(event_word(two, at + 3 + t), session ? 1u : 0u) << i << " " << t;
      EXPECT_EQ(event_word(two, at + 11 + t), session ? 0x9abu : 0u) << i << " " << t;
    }
  }
  // A vdev that does not exist is an error line; the command's name a trace.
  {
    HalTraces traces;
    const LogMark mark;
    r.send(cmd1(0x1c002, 107, {7, lo(kClient), hi(kClient), 3, 0}, 20));
    EXPECT_EQ(mark.count("E ", "Failed to find VDEV[vdev_id=7]"), 1u);
    EXPECT_EQ(mark.count("I ", "WMI_PEER_DELBA_CMDID"), 1u);
  }
  // A count without the array: no peer is asked for.
  r.send(sim::wmi::command(0x1c006, {words(210, {0, 2}, 8)}));
  for (const Bytes& e : r.events) EXPECT_EQ(e.size(), 24u);
}

// The HAL's statistics answer to a WMI_REQUEST_STATS: the transmit counters of the AP
// station reach the host's update event in their words.
FW_TEST(WmiGroups, StatisticsFromTheHal) {
  VdevRig r(chip);
  r.sta_started();
  const uint8_t ap = WLANWMI_FindVdev(1)->peerStaIdx;
  uint8_t* area = nullptr;
  r.rig.host.component([&] {
    const uint32_t a = halTpe_GetStaDescAddr(halGetMacContext(), ap) + halTpeGeometry.desc;
    area = static_cast<uint8_t*>(r.chip.memory().to_host(a, halTpeGeometry.stats));
  });
  // R(b, n) of access category i (b = 7 - i), 100 x (field slot + 1) + i.
  static const uint8_t kFields[7] = {10, 8, 0, 6, 12, 16, 14};
  for (uint32_t ac = 0; ac < 4; ++ac)
    for (uint32_t f = 0; f < 7; ++f) {
      const uint32_t v = 100 * (f + 1) + ac;
      area[92 + 20 * (7 - ac) + kFields[f]] = static_cast<uint8_t>(v);
      area[93 + 20 * (7 - ac) + kFields[f]] = static_cast<uint8_t>(v >> 8);
    }
  r.chip.memory().hw_set(0xfb080880, 7);   // DMA send
  r.chip.memory().hw_set(0xfb08087c, 11);  // FCS errors
  r.chip.memory().hw_set(0xfb080888, 13);  // BMU get failures
  r.send(cmd1(0x16001, 143, {0, 1, 0, 0}, 16));
  ASSERT_EQ(r.events.size(), 1u);
  const Bytes& e = r.events[0];
  EXPECT_EQ(get32(e, 0), 0x8001d004u);
  ASSERT_EQ(e.size(), 4u + 196u);
  EXPECT_EQ(event_word(e, 0), 0x00460018u);
  EXPECT_EQ(e[4 + 4], 1);  // counters present
  EXPECT_EQ(event_word(e, 3), 1u);
  EXPECT_EQ(event_word(e, 7), 0x001100a4u);
  auto block = [&](uint32_t k) { return event_word(e, 8 + k); };
  EXPECT_EQ(block(0), 1u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(block(3 + i), 300 + i) << i;   // R(b, 0)
    EXPECT_EQ(block(8 + i), 200 + i) << i;   // R(b, 8)
    EXPECT_EQ(block(12 + i), 400 + i) << i;  // R(b, 6)
  }
  EXPECT_EQ(block(7), 7u);
  EXPECT_EQ(block(16), 4 * 500u + 6);  // sums over the categories: R(b, 12)
  EXPECT_EQ(block(17), 4 * 700u + 6);  // R(b, 14)
  EXPECT_EQ(block(18), 11u);
  EXPECT_EQ(block(19), 11u + 13u);
  EXPECT_EQ(block(20), 4 * 600u + 6);  // R(b, 16)
  for (uint32_t k = 21; k < 41; ++k) EXPECT_EQ(block(k), 0u) << k;
}

Bytes bitmap_pattern(uint32_t vdev, uint32_t plen, uint32_t mlen, uint32_t id) {
  Bytes e = tlv(0, 312);
  e.resize(316);
  put32(e, 304, plen);
  put32(e, 308, mlen);
  put32(e, 312, id);
  return sim::wmi::command(0x13001, {words(179, {vdev, 3, 0}, 12), array_of(316, {e}), tlv(18, 0), tlv(18, 0),
                                     tlv(18, 0), tlv(16, 0), tlv(16, 4)});
}

// The add-pattern message carries the record's offset, pattern and mask bytes; a
// 148-byte pattern is the largest taken; an empty pattern array sends nothing. The
// enter request maps each wake event bit to its byte and carries the magic address.
FW_TEST(WmiGroups, WakePatternsAndTheEnterRequest) {
  VdevRig r(chip);
  r.sta_started();
  const uint8_t bss = static_cast<uint8_t>(WLANWMI_FindVdev(1)->bssIdx);
  auto pattern = [](uint32_t off, uint32_t plen, uint32_t mlen, uint32_t id = 2) {
    Bytes e = tlv(0, 312);
    e.resize(316);
    for (uint32_t i = 0; i < 148; ++i) {
      e[4 + i] = static_cast<uint8_t>(0x40 + i);
      e[4 + 148 + i] = static_cast<uint8_t>(0xc0 - i);
    }
    put32(e, 300, off);
    put32(e, 304, plen);
    put32(e, 308, mlen);
    put32(e, 312, id);
    return sim::wmi::command(0x13001, {words(179, {1, 5, 0}, 12), array_of(316, {e}), tlv(18, 0), tlv(18, 0),
                                       tlv(18, 0), tlv(16, 0), tlv(16, 4)});
  };
  // Lengths of 1 to 148 and record ids below 22 are taken; 0, 149 and id 22 are not.
  const struct {
    uint32_t plen, mlen, id;
    bool taken;
  } limits[] = {{1, 148, 21, true}, {148, 1, 0, true}, {0, 5, 2, false}, {5, 0, 2, false},
                {5, 149, 2, false}, {5, 5, 22, false}, {5, 5, 21, true}};
  for (const auto& c : limits) {
    g_reqs.clear();
    r.send(pattern(0, c.plen, c.mlen, c.id));
    EXPECT_EQ(r.count("halSendSlmMsg"), c.taken ? 1u : 0u) << c.plen << " " << c.mlen << " " << c.id;
  }
  for (auto [off, plen, mlen] : {std::tuple{7u, 12u, 6u}, std::tuple{0u, 148u, 10u}}) {
    g_reqs.clear();
    r.send(pattern(off, plen, mlen));
    const HalReq* add = r.req("halSendSlmMsg");
    ASSERT_NE(add, nullptr) << plen;
    const Bytes& m = add->bytes;
    ASSERT_EQ(m.size(), 16u + plen + mlen) << plen;
    EXPECT_EQ(get16(m, 0), 280);
    EXPECT_EQ(get16(m, 2), 16 + plen + mlen);
    EXPECT_EQ(m[8], bss);
    EXPECT_EQ(Bytes(m.begin() + 12, m.begin() + 16),
              (Bytes{5, static_cast<uint8_t>(off), static_cast<uint8_t>(plen), static_cast<uint8_t>(mlen)}));
    for (uint32_t i = 0; i < plen; ++i) EXPECT_EQ(m[16 + i], 0x40 + i) << i;
    for (uint32_t i = 0; i < mlen; ++i) EXPECT_EQ(m[16 + plen + i], 0xc0 - i) << i;
  }
  g_reqs.clear();
  r.send(sim::wmi::command(0x13001, {words(179, {1, 5, 0}, 12), tlv(18, 0), tlv(18, 0), tlv(18, 0), tlv(18, 0),
                                     tlv(16, 0), tlv(16, 4)}));
  EXPECT_TRUE(g_reqs.empty());

  // The magic address, then events 2, 4, 6 and 8.
  r.send(sim::wmi::command(0x13001, {words(179, {1, 0, 5}, 12), tlv(18, 0), tlv(18, 0), tlv(18, 0),
                                     array_of(12, {words(0, {lo(kClient), hi(kClient)}, 8)}), tlv(16, 0),
                                     tlv(16, 4)}));
  r.send(cmd1(0x13003, 137, {1, 1, 1u << 2 | 1u << 4 | 1u << 6 | 1u << 8}, 12));
  g_reqs.clear();
  r.send(sim::wmi::command(0x13004, {tlv(119, 4)}));
  const HalReq* enter = r.req("halPS_EnterWowlReq");
  ASSERT_NE(enter, nullptr);
  Bytes want(28, 0);
  std::memcpy(want.data() + 9, kClient, 6);
  want[18] = 1;  // event 2
  want[19] = 1;  // event 8
  want[22] = 1;  // event 6
  want[25] = 1;  // event 4
  want[27] = bss;
  EXPECT_EQ(Bytes(enter->bytes.begin() + 8, enter->bytes.end()), Bytes(want.begin() + 8, want.end()));
}

FW_TEST(WmiGroups, WakeOnWlan) {
  VdevRig r(chip);
  r.sta_started();
  for (auto [p, m] : {std::pair{10u, 0u}, std::pair{149u, 10u}, std::pair{140u, 140u}}) {
    g_reqs.clear();
    r.send(bitmap_pattern(1, p, m, 1));
    EXPECT_TRUE(g_reqs.empty()) << p << " " << m;
  }
  EXPECT_TRUE(wlan_test::logged("WOW: Error in parameters: Pattern size (149), mask size (10), Id (1)"));
  const uint8_t wowBss = static_cast<uint8_t>(WLANWMI_FindVdev(1)->bssIdx);
  r.send(bitmap_pattern(1, 20, 10, 1));
  const HalReq* add = r.req("halSendSlmMsg");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(get16(add->bytes, 0), 280);
  ASSERT_EQ(add->bytes.size(), 46u);
  EXPECT_EQ(get16(add->bytes, 2), 46);
  EXPECT_EQ(add->bytes[8], wowBss);
  EXPECT_EQ(add->bytes[9], 1);
  EXPECT_EQ(add->bytes[10], 0);
  // The pattern id of the fixed record (3), the offset, the pattern and mask lengths.
  EXPECT_EQ(Bytes(add->bytes.begin() + 12, add->bytes.begin() + 16), (Bytes{3, 0, 20, 10}));
  g_reqs.clear();
  r.send(cmd1(0x13002, 136, {1, 22, 0}, 12));
  EXPECT_TRUE(g_reqs.empty());
  r.send(cmd1(0x13002, 136, {1, 21, 0}, 12));
  EXPECT_EQ(r.count("halSendSlmMsg"), 1u);
  const HalReq* del = r.req("halSendSlmMsg");
  ASSERT_NE(del, nullptr);
  ASSERT_EQ(del->bytes.size(), 36u);
  Bytes delWant(36, 0);
  delWant[0] = 281 & 0xff;
  delWant[1] = 281 >> 8;
  delWant[2] = 36;
  delWant[8] = wowBss;
  delWant[9] = 1;
  delWant[12] = 21;
  EXPECT_EQ(del->bytes, delWant);
  r.send(cmd1(0x13003, 137, {1, 1, 1u << 3 | 1u << 9 | 1u}, 12));
  g_reqs.clear();
  r.send(sim::wmi::command(0x13004, {tlv(119, 4)}));
  ASSERT_EQ(g_reqs.size(), 2u);
  EXPECT_EQ(g_reqs[0].handler, "halPS_EnterWowlReq");
  const Bytes& e = g_reqs[0].bytes;
  ASSERT_EQ(e.size(), 28u);
  EXPECT_EQ(e[8], 1);
  EXPECT_EQ(e[15], 1);
  EXPECT_EQ(e[16], 1);
  EXPECT_EQ(e[18], 0);
  EXPECT_EQ(e[26], 1);
  EXPECT_EQ(e[27], WLANWMI_FindVdev(1)->bssIdx);
  EXPECT_EQ(g_reqs[1].handler, "halMsg_HostSuspendInd");

  // Wake indications.
  const uint8_t bss = static_cast<uint8_t>(WLANWMI_FindVdev(1)->bssIdx);
  Bytes ind(28 + 200, 0);
  ind[8] = 1;
  ind[12] = 35;
  ind[13] = 10;
  ind[15] = bss;
  ind[16] = 1;
  r.rig.host.component([&] { WLANWMI_SendWowWakeupEvent(halGetMacContext(), ind.data(), 28 + 200); });
  r.collect();
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0].size(), 4u + 36u);
  EXPECT_EQ(event_word(r.events[0], 3), 4u);
  ind[8] = 6;  // a packet carried (reason 5)
  ind[13] = 200;
  r.rig.host.component([&] { WLANWMI_SendWowWakeupEvent(halGetMacContext(), ind.data(), 28 + 200); });
  r.collect();
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0].size(), 4u + 36u + 148u);
  EXPECT_EQ(event_word(r.events[0], 4), 148u);
  // HAL reason 2 is wake reason 9: its record {0x0032000c, 0, word 3, word 5} and a data
  // length of 16 plus the packet's.
  ind[8] = 2;
  ind[13] = 10;
  ind[20] = 0x5a;
  for (const uint8_t present : {uint8_t{0}, uint8_t{1}}) {
    ind[16] = present;
    r.rig.host.component([&] { WLANWMI_SendWowWakeupEvent(halGetMacContext(), ind.data(), 28 + 200); });
    r.collect();
    ASSERT_EQ(r.events.size(), 1u);
    const Bytes& w = r.events[0];
    ASSERT_EQ(w.size(), 4u + 52u + (present ? 12u : 0u)) << int(present);
    EXPECT_EQ(event_word(w, 3), 9u);
    EXPECT_EQ(event_word(w, 4), present ? 26u : 16u);
    EXPECT_EQ(event_word(w, 5), 0x00120010u);
    EXPECT_EQ(event_word(w, 6), 0x0032000cu);
    EXPECT_EQ(event_word(w, 7), 0u);
    EXPECT_EQ(event_word(w, 8), get32(ind, 12));
    EXPECT_EQ(event_word(w, 9), 0x5au);
    EXPECT_EQ(event_word(w, 10), present ? 0x0011000cu : 0x00110000u);
  }

  // A magic-packet pattern (type 5) keeps the MAC of its record; other types are refused.
  WmiTlvAttr magic{};
  ASSERT_EQ(wmitlv_get_attributes(1, 0x13001, 4, &magic), 0);
  const uint8_t mac[6] = {0x02, 0x31, 0x32, 0x33, 0x34, 0x35};
  for (const uint32_t type : {3u, 5u}) {
    g_reqs.clear();
    r.send(sim::wmi::command(0x13001, {words(179, {1, 0, type}, 12), tlv(18, 0), tlv(18, 0), tlv(18, 0),
                                       array_of(magic.tag_struct_size, {words(0, {lo(mac), hi(mac)}, magic.tag_struct_size - 4)}),
                                       tlv(16, 0), tlv(16, 4)}));
    EXPECT_TRUE(g_reqs.empty()) << type;
    const uint8_t* kept = WLANWMI_FindVdev(1)->wowMagicMac;
    EXPECT_EQ(Bytes(kept, kept + 6), type == 5 ? Bytes(mac, mac + 6) : Bytes(6, 0)) << type;
  }

  // The host's wake-up: every valid BSS (here also an AP's) leaves wake-on-WLAN, in index
  // order, and the vdev's wake events are cleared.
  ASSERT_NE(WLANWMI_FindVdev(1)->wowEventBitmap, 0u);
  r.ap_started(0);
  const uint8_t apBss = static_cast<uint8_t>(WLANWMI_FindVdev(0)->bssIdx);
  g_reqs.clear();
  r.send(cmd1(0x13005, 120, {0}, 4));
  ASSERT_EQ(r.count("halPS_ExitWowlReq"), 2u);
  for (size_t k = 0; k < 2; ++k) {
    const Bytes& exit = r.req("halPS_ExitWowlReq", k)->bytes;
    ASSERT_EQ(exit.size(), 9u);
    EXPECT_EQ(exit[8], k == 0 ? std::min(bss, apBss) : std::max(bss, apBss)) << k;
  }
  EXPECT_EQ(WLANWMI_FindVdev(1)->wowEventBitmap, 0u);
}

FW_TEST(WmiGroups, OffloadsAndStatistics) {
  VdevRig r(chip);
  r.send(create(1, 2, kStaMac));
  g_reqs.clear();
  r.send(sim::wmi::command(0x1c005, {words(127, {1, 1, 1, 30}, 16), words(128, {0, 0, 0, 0}, 16)}));
  EXPECT_TRUE(g_reqs.empty());  // not started
  r.send(peer_create(1, kBssid));
  r.send(start(1));
  r.grant_last();
  g_reqs.clear();
  const Bytes ns = words(0, {0}, 76), arp = words(0, {0}, 20);
  r.send(sim::wmi::command(0x17001, {tlv(123, 8), array_of(80, {ns, ns}), array_of(24, {arp, arp})}));
  ASSERT_EQ(g_reqs.size(), 19u);
  EXPECT_EQ(g_reqs[0].bytes[8], 0);
  EXPECT_EQ(g_reqs[18].bytes[8], 2);
  EXPECT_EQ(g_reqs[18].bytes[9], 0);
  EXPECT_EQ(get32(g_reqs[18].bytes, 99), 17u);
  // The first valid ARP tuple, here the second (20 bytes each after its header), is enabled.
  g_reqs.clear();
  r.send(sim::wmi::command(0x17001, {tlv(123, 8), array_of(80, {ns, ns}),
                                     array_of(24, {arp, words(0, {1, 0x0a0b0c0d}, 20)})}));
  ASSERT_EQ(g_reqs.size(), 20u);
  EXPECT_EQ(g_reqs[19].bytes[8], 0);
  EXPECT_EQ(g_reqs[19].bytes[9], 3);
  EXPECT_EQ(get32(g_reqs[19].bytes, 10), 0x0a0b0c0du);

  // Keep-alive by unsolicited ARP response: method, interval, both addresses and the MAC.
  g_reqs.clear();
  r.send(sim::wmi::command(0x1c005, {words(127, {1, 1, 2, 30}, 16),
                                     words(128, {0x0100000a, 0x0200000a, 0x44332211, 0x6655}, 16)}));
  const HalReq* ka = r.req("halPS_SetKeepAliveInFw");
  ASSERT_NE(ka, nullptr);
  ASSERT_EQ(ka->bytes.size(), 28u);
  EXPECT_EQ(get16(ka->bytes, 0), 145);
  EXPECT_EQ(ka->bytes[8], 2);
  EXPECT_EQ(get32(ka->bytes, 9), 30u);
  EXPECT_EQ(get32(ka->bytes, 13), 0x0100000au);
  EXPECT_EQ(get32(ka->bytes, 17), 0x0200000au);
  EXPECT_EQ(Bytes(ka->bytes.begin() + 21, ka->bytes.begin() + 27), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
  EXPECT_EQ(ka->bytes[27], WLANWMI_FindVdev(1)->bssIdx);

  // GTK: the keys reach the message and no log line.
  Bytes gtk = words(91, {1, 1u << 24}, 48);
  for (int i = 0; i < 16; ++i) gtk[12 + i] = 0xa1, gtk[28 + i] = 0xb2;
  WLAN_LogSetMask(WLAN_MODULE_HAL, 6, 1);
  const uint32_t logged_before = gWlanLogRings[WLAN_LOG_RING_TASK].written;
  g_reqs.clear();
  r.send(sim::wmi::command(0x19001, {gtk}));
  const HalReq* g = r.req("halSendSlmMsg");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->bytes.size(), 64u);
  EXPECT_EQ(get16(g->bytes, 0), 303);
  EXPECT_EQ(g->bytes[24], 0xa1);
  EXPECT_EQ(g->bytes[40], 0xb2);
  const WLAN_LogRing& ring = gWlanLogRings[WLAN_LOG_RING_TASK];
  ASSERT_LT(ring.written - logged_before, ring.size);
  std::string text;
  for (uint32_t i = logged_before; i != ring.written; ++i) text += static_cast<char>(ring.bytes[i & (ring.size - 1)]);
  EXPECT_NE(text.find("GTK OFFLOAD ENABLE/DISABLE: 1"), std::string::npos);
  for (const char* needle : {"a1:a1", "a1 a1", "a1a1", "b2b2", "b2 b2", "\xa1\xa1"})
    EXPECT_EQ(text.find(needle), std::string::npos) << needle;

  // OBSS scan on an up vdev: 80 channels accepted, 81 refused.
  r.send(one_word(0x5005, 92, 1, 16));
  for (uint32_t n : {80u, 81u}) {
    g_reqs.clear();
    Bytes f = words(269, {1, 1}, 52);
    put32(f, 48, n);
    r.send(sim::wmi::command(0x2a001, {f, bytes_tlv(Bytes(n, 6)), bytes_tlv(Bytes{})}));
    EXPECT_EQ(r.count("WLANSRM_OBSS_SCAN_WmiStartScan"), n == 80 ? 1u : 0u) << n;
  }

  // OBSS scan off: the 9-byte request {type 255, the BSS index}.
  g_reqs.clear();
  r.send(sim::wmi::command(0x2a002, {words(270, {1}, 4)}));
  const HalReq* off = r.req("WLANSRM_OBSS_SCAN_WmiStopScan");
  ASSERT_NE(off, nullptr);
  ASSERT_EQ(off->bytes.size(), 9u);
  EXPECT_EQ(get16(off->bytes, 0), 255);
  EXPECT_EQ(off->bytes[8], WLANWMI_FindVdev(1)->bssIdx);

  // The GTK offload status of the vdev's BSS: {tag 59, vdev id, 0, word 6, 8 bytes from 16}.
  uint8_t gtk_ind[44] = {};
  gtk_ind[40] = static_cast<uint8_t>(WLANWMI_FindVdev(1)->bssIdx);
  for (int i = 0; i < 8; ++i) gtk_ind[16 + i] = static_cast<uint8_t>(0x51 + i);
  gtk_ind[24] = 0x77;
  r.events.clear();
  r.rig.host.component([&] { WLANWMI_SendGtkOffloadStatusEvent(halGetMacContext(), gtk_ind); });
  r.collect();
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(get32(r.events[0], 0), 0x80019001u);
  ASSERT_EQ(r.events[0].size(), 4u + 64u);
  const uint32_t status[16] = {0x003b003c, 1, 0, 0x77, 0x54535251, 0x58575655};
  for (uint32_t w = 0; w < 16; ++w) EXPECT_EQ(event_word(r.events[0], w), status[w]) << w;
  r.events.clear();

  // Statistics for a vdev that does not exist: an empty update.
  r.send(cmd1(0x16001, 143, {1, 9, 0, 0}, 16));
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(get32(r.events[0], 0), 0x8001d004u);
  ASSERT_EQ(r.events[0].size(), 4u + 196u);
  EXPECT_EQ(event_word(r.events[0], 0), 0x00460018u);
  EXPECT_EQ(event_word(r.events[0], 7), 0x001100a4u);
  EXPECT_EQ(event_word(r.events[0], 8), 9u);
  for (uint32_t w = 9; w < 49; ++w) EXPECT_EQ(event_word(r.events[0], w), 0u);
}

// NS tuples fill the NS requests in slot order (addresses, MAC, the flag byte); GTK
// disable sends no keys, get-information sends message 304, other selectors nothing;
// the class-B records fill the slots of their stations; statistics of a peer by MAC.
FW_TEST(WmiGroups, NsOffloadGtkInfoClassBAndPeerStatistics) {
  VdevRig r(chip);
  r.sta_started();
  const uint8_t bss = static_cast<uint8_t>(WLANWMI_FindVdev(1)->bssIdx);
  auto ns_tuple = [](uint32_t flags, uint8_t t2, uint8_t t1, uint8_t sol) {
    Bytes t = words(0, {flags}, 76);
    for (int i = 0; i < 16; ++i) {
      t[8 + i] = t2 ? static_cast<uint8_t>(t2 + i) : 0;
      t[24 + i] = t1 ? static_cast<uint8_t>(t1 + i) : 0;
      t[40 + i] = static_cast<uint8_t>(sol + i);
    }
    put32(t, 72, lo(kClient));
    put32(t, 76, hi(kClient));
    return t;
  };
  const Bytes arp = words(0, {0}, 20);
  auto range = [](const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); };
  auto seq = [](uint8_t first) {
    Bytes b(16);
    for (int i = 0; i < 16; ++i) b[i] = first ? static_cast<uint8_t>(first + i) : 0;
    return b;
  };
  // An invalid tuple takes no slot; valid ones take slots in order.
  struct Ns {
    Bytes first, second;
    std::vector<bool> full;  // per request after ARP off and the 18 NS slots off
  };
  const Ns cases[] = {
      {ns_tuple(0, 0x20, 0x30, 0x40), ns_tuple(1 | 4, 0x20, 0x30, 0x40), {true}},
      {ns_tuple(1, 0, 0, 0x50), ns_tuple(1 | 4, 0x20, 0x30, 0x40), {false, true}},
  };
  for (const Ns& c : cases) {
    g_reqs.clear();
    r.send(sim::wmi::command(0x17001, {tlv(123, 8), array_of(80, {c.first, c.second}), array_of(24, {arp, arp})}));
    ASSERT_EQ(g_reqs.size(), 19u + c.full.size());
    for (size_t k = 0; k < c.full.size(); ++k) {
      const Bytes& q = g_reqs[19 + k].bytes;
      const bool full = c.full[k];
      ASSERT_EQ(q.size(), 103u);
      EXPECT_EQ(q[8], 2) << k;
      EXPECT_EQ(q[9], 5) << k;
      EXPECT_EQ(range(q, 26, 16), seq(full ? 0x40 : 0x50)) << k;
      EXPECT_EQ(range(q, 42, 16), seq(full ? 0x30 : 0)) << k;
      EXPECT_EQ(range(q, 58, 16), seq(full ? 0x20 : 0)) << k;
      EXPECT_EQ(range(q, 74, 16), seq(full ? 0x30 : 0)) << k;
      EXPECT_EQ(range(q, 90, 6), Bytes(kClient, kClient + 6)) << k;
      EXPECT_EQ(q[96], full ? 7 : 0) << k;
      EXPECT_EQ(q[98], bss) << k;
      EXPECT_EQ(get32(q, 99), static_cast<uint32_t>(k)) << k;
    }
  }

  // GTK by selector: 2 disables without keys, 4 asks for the information, 3 and 0 send nothing.
  struct Gtk {
    uint32_t sel;
    uint16_t id, len;
  };
  for (const Gtk& c : {Gtk{2, 303, 64}, Gtk{4, 304, 12}, Gtk{3, 0, 0}, Gtk{0, 0, 0}}) {
    Bytes gtk = words(91, {1, c.sel << 24}, 48);
    for (int i = 12; i < 52; ++i) gtk[i] = 0xa5;
    g_reqs.clear();
    r.send(sim::wmi::command(0x19001, {gtk}));
    ASSERT_EQ(g_reqs.size(), c.id ? 1u : 0u) << c.sel;
    if (!c.id) continue;
    const Bytes& m = g_reqs[0].bytes;
    ASSERT_EQ(m.size(), c.len) << c.sel;
    EXPECT_EQ(get16(m, 0), c.id) << c.sel;
    EXPECT_EQ(get16(m, 2), c.len) << c.sel;
    if (c.sel == 4) {
      EXPECT_EQ(m[8], bss);
    } else {
      EXPECT_EQ(m[8], 0);
      EXPECT_EQ(std::count(m.begin() + 9, m.begin() + 56, 0), 47);  // no keys, no counter
      EXPECT_EQ(m[56], bss);
    }
  }

  // Class-B statistics: the AP's record fills its station's slot, an unknown MAC none;
  // the count is bounded by the records that came.
  const uint8_t ap = WLANWMI_FindVdev(1)->peerStaIdx;
  const uint8_t stranger[6] = {0x02, 9, 9, 9, 9, 9};
  auto rec = [](const uint8_t* mac, uint32_t base) { return words(0, {lo(mac), hi(mac), base, base + 1, base + 2}, 28); };
  for (uint32_t count : {2u, 5u, 0u}) {
    g_reqs.clear();
    r.send(sim::wmi::command(0x16002, {words(220, {0x1234, count}, 8), array_of(32, {rec(stranger, 10), rec(kBssid, 20)})}));
    const HalReq* m = r.req("halSendSlmMsg");
    ASSERT_NE(m, nullptr) << count;
    ASSERT_EQ(m->bytes.size(), 832u);
    EXPECT_EQ(get16(m->bytes, 0), 310);
    EXPECT_EQ(get16(m->bytes, 2), 832);
    EXPECT_EQ(get32(m->bytes, 8), 0x1234u);
    Bytes want(832 - 12, 0);
    if (count) {
      const Bytes slot = rec(kBssid, 20);
      std::copy(slot.begin() + 4, slot.begin() + 24, want.begin() + 20 * ap);
    }
    EXPECT_EQ(Bytes(m->bytes.begin() + 12, m->bytes.end()), want) << count;
  }

  // Statistics id 2 names the peer by MAC on an AP vdev; an unknown peer gets the empty update.
  r.ap_started(0);
  r.send(peer_create(0, kClient));
  r.grant_last();
  const tWmiPeerEntry* peer = WLANWMI_FindPeer(halGetMacContext(), kClient, WLANWMI_FindVdev(0));
  ASSERT_NE(peer, nullptr);
  for (const uint8_t* mac : {kClient, stranger}) {
    g_reqs.clear();
    r.send(cmd1(0x16001, 143, {2, 0, lo(mac), hi(mac)}, 16));
    const HalReq* q = r.req("halMsg_GetStatsRsp");
    if (mac == kClient) {
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(q->bytes, Bytes{peer->staIdx});
    } else {
      EXPECT_EQ(q, nullptr);
      ASSERT_EQ(r.events.size(), 1u);
      EXPECT_EQ(get32(r.events[0], 0), 0x8001d004u);
      EXPECT_EQ(r.events[0][4 + 4], 0);  // no counters
      EXPECT_EQ(event_word(r.events[0], 8), 0u);
    }
  }
}

FW_TEST(WmiGroups, FactoryTestAndNan) {
  VdevRig r(chip);
  const std::vector<uint32_t> ftm_buffers = free_command_buffers();
  // Lengths of one and two bytes, up to the whole production-test area (2785 bytes).
  for (uint32_t L : {8u, 9u, 300u, 2785u}) {
    Bytes msg(L, 0);
    msg[0] = 0xff;  // an id the dispatcher does not know: its answer keeps the length
    msg[1] = 0x7f;
    msg[2] = static_cast<uint8_t>(L);
    msg[3] = static_cast<uint8_t>(L >> 8);
    msg[L - 1] = 0x5c;  // a body byte (L > 8), or the status word the dispatcher writes
    r.send(sim::wmi::command(0x1d005, {tlv(126, 4), bytes_tlv(msg)}));
    ASSERT_EQ(r.events.size(), 1u) << L;
    const Bytes& e = r.events[0];
    EXPECT_EQ(get32(e, 0), 0x8001d009u);
    ASSERT_EQ(e.size(), 4u + (L & ~3u) + 16u) << L;
    EXPECT_EQ(event_word(e, 0), 0x00370004u);
    EXPECT_EQ(event_word(e, 1), L);
    EXPECT_EQ(event_word(e, 2), 0x00110000u + (L & ~3u) + 4u) << L;
    EXPECT_EQ(Bytes(e.begin() + 16, e.begin() + 20), Bytes(msg.begin(), msg.begin() + 4)) << L;
    EXPECT_EQ(Bytes(e.begin() + 24, e.begin() + 16 + L), Bytes(msg.begin() + 8, msg.end())) << L;
  }
  // A message shorter than its header: the rest of the area is zero, so the answer's
  // length is 0.
  r.send(sim::wmi::command(0x1d005, {tlv(126, 4), bytes_tlv(Bytes{0xff, 0x7f})}));
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0].size(), 4u + 16u);
  EXPECT_EQ(event_word(r.events[0], 1), 0u);
  // A message longer than the dispatcher's area, or an answer claiming more than it,
  // gets no event.
  for (auto [size, claimed] : {std::pair{2786u, 2786u}, std::pair{8u, 2786u}, std::pair{8u, 3000u}}) {
    Bytes msg(size, 0);
    msg[0] = 0xff;
    msg[1] = 0x7f;
    msg[2] = static_cast<uint8_t>(claimed);
    msg[3] = static_cast<uint8_t>(claimed >> 8);
    r.send(sim::wmi::command(0x1d005, {tlv(126, 4), bytes_tlv(msg)}));
    EXPECT_TRUE(r.events.empty()) << size << " " << claimed;
  }
  EXPECT_EQ(free_command_buffers(), ftm_buffers);
  r.send(sim::wmi::command(0x28001, {tlv(257, 4), bytes_tlv(Bytes(8, 1))}));
  EXPECT_TRUE(r.events.empty());
  // The NAN writer: the fixed TLV, the constant 12, the byte array padded to whole
  // words with zeros behind the message; up to the 4092 bytes that the host's buffer of
  // 4096 holds behind its event header.
  const std::vector<uint32_t> buffers = free_command_buffers();
  // (8 bytes before 5: the shorter message's padding must not keep the longer one's
  // bytes in an event buffer of the same size.)
  for (uint32_t n : {0u, 8u, 5u, 4080u}) {
    Bytes nan(n);
    for (uint32_t i = 0; i < n; ++i) nan[i] = static_cast<uint8_t>(0x51 + i);
    const uint32_t padded = (n + 3) & ~3u;
    uint32_t result = 9;
    r.rig.host.component([&] { result = WLANWMI_NANSendResponseToHost(n ? nan.data() : kBssid, n); });
    r.collect();
    EXPECT_EQ(result, 0u) << n;
    ASSERT_EQ(r.events.size(), 1u) << n;
    const Bytes& e = r.events[0];
    EXPECT_EQ(get32(e, 0), 0x80028001u);
    ASSERT_EQ(e.size(), 4u + 12u + padded) << n;
    EXPECT_EQ(event_word(e, 0), 0x01020004u);
    EXPECT_EQ(event_word(e, 1), 12u);
    EXPECT_EQ(event_word(e, 2), 0x00110000u + padded) << n;
    EXPECT_EQ(Bytes(e.begin() + 16, e.begin() + 16 + n), nan) << n;
    EXPECT_EQ(Bytes(e.begin() + 16 + n, e.end()), Bytes(padded - n, 0)) << n;
  }
  // A longer event, one past the 4096 bytes of the largest buffer, a message past them,
  // or none: dropped with a failure.
  for (uint32_t n : {4081u, 4085u, 4097u, 0xffffu}) {
    Bytes nan(n, 0x33);
    uint32_t result = 0;
    r.rig.host.component([&] { result = WLANWMI_NANSendResponseToHost(nan.data(), n); });
    r.collect();
    EXPECT_EQ(result, 1u) << n;
    EXPECT_TRUE(r.events.empty()) << n;
  }
  uint32_t result = 0;
  r.rig.host.component([&] { result = WLANWMI_NANSendResponseToHost(nullptr, 4); });
  r.collect();
  EXPECT_EQ(result, 1u);
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(free_command_buffers(), buffers);
  // The trace reads the message id (bits 4-15 of the first u16) from two bytes on and
  // the transaction id (the u16 at 6) from eight bytes on.
  WLAN_LogSetMask(WLAN_MODULE_NAN, 4, 1);
  struct Trace {
    Bytes msg;
    const char* line;
  };
  const Trace traces[] = {
      {{0x34}, "evt=0x28001,TranID=0, data_len for whole event=12, nan msg size = 4, msgID=0"},
      {{0x34, 0x12}, "evt=0x28001,TranID=0, data_len for whole event=12, nan msg size = 4, msgID=291"},
      {{0x20, 0, 0, 0, 0, 0, 0x2c}, "evt=0x28001,TranID=0, data_len for whole event=12, nan msg size = 8, msgID=2"},
      {{0x10, 0, 0, 0, 0, 0, 0x2c, 0x01},
       "evt=0x28001,TranID=300, data_len for whole event=12, nan msg size = 8, msgID=1"},
  };
  for (const Trace& t : traces) {
    const uint32_t before = wlan_test::logged_count(t.line);
    r.rig.host.component([&] { WLANWMI_NANSendResponseToHost(t.msg.data(), static_cast<uint32_t>(t.msg.size())); });
    r.collect();
    EXPECT_EQ(wlan_test::logged_count(t.line), before + 1) << t.line;
  }
  WLAN_LogSetMask(WLAN_MODULE_NAN, 4, 0);
}

// Commands that come without their records: those that read one refuse, build no HAL
// request and send nothing; the firmware still answers afterwards.
FW_TEST(WmiGroups, CommandsWithoutTheirRecords) {
  VdevRig r(chip);
  r.sta_started();
  r.send(one_word(0x5005, 92, 1, 16));
  for (uint32_t id : {0x4001u, 0x4003u, 0x4006u, 0x4007u, 0x4008u, 0x7003u, 0x7007u, 0xd003u, 0x12001u, 0x12002u,
                      0xb001u, 0xb002u, 0xb003u, 0xb004u, 0x1c001u, 0x1c002u, 0x1c006u, 0x9001u, 0x9002u, 0x1c003u,
                      0x1c004u, 0x13001u, 0x13002u, 0x13003u, 0x16002u, 0x19001u, 0x1c005u, 0x2a001u, 0x2a002u,
                      0x28001u}) {
    g_reqs.clear();
    r.send(sim::wmi::command(id, {}));
    EXPECT_TRUE(g_reqs.empty()) << std::hex << id;
    EXPECT_TRUE(r.events.empty()) << std::hex << id;
    EXPECT_TRUE(r.htt.empty()) << std::hex << id;
  }
  // The statistics request without its record reports an empty update.
  r.send(sim::wmi::command(0x16001, {}));
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(get32(r.events[0], 0), 0x8001d004u);
  EXPECT_EQ(r.events[0][4 + 4], 0);
  r.send(cmd1(0x16001, 143, {0, 1, 0, 0}, 16));
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0][4 + 4], 1);
}

// A command for a vdev that does not exist (its fixed record zero but for the vdev id 7)
// is refused with an error line (level 2) of its group.
FW_TEST(WmiGroups, RefusalsAreErrorLines) {
  VdevRig r(chip);
  const struct {
    uint32_t id;
    const char* line;
  } cases[] = {
      {0x4006, "Error: Unable to set WMM params for pdev, reason no active bss found"},
      {0x13001, "WOW: Failed to find VDEV[vdev_id=7]"},
      {0x12001, "Failed to find VDEV[vdev_id=7]"},
      {0x9001, "Failed to find VDEV[vdev_id=7]"},
      {0x19001, "Failed to find VDEV[vdev_id=7]"},
      {0x5005, "Failed to find VDEV[vdev_id=7]"},
      {0x5006, "Vdev[vdev_id=7] not found"},
      {0x5008, "Failed to find VDEV[vdev_id=7]"},
      // An array record (tag 18) given as a fixed one of its size is refused by the parser.
      {0x17001, "should be variable-length and not fixed length"},
  };
  for (const auto& c : cases) {
    Bytes msg = sim::wmi::command(c.id, {});
    WmiTlvAttr a{};
    for (uint32_t k = 0; wmitlv_get_attributes(1, c.id, k, &a) == 0 && k < a.num_tlvs; ++k) {
      Bytes t = tlv(a.tag_id, a.tag_varied_size ? 0 : a.tag_struct_size);
      if (k == 0 && !a.tag_varied_size && a.tag_struct_size >= 4) put32(t, 4, 7);
      msg.insert(msg.end(), t.begin(), t.end());
    }
    const LogMark mark;
    r.send(msg);
    EXPECT_EQ(mark.count("E ", c.line), 1u) << std::hex << c.id;
  }
  // A second WMI init without its version record.
  const LogMark mark;
  r.send(sim::wmi::command(0x1, {}));
  EXPECT_EQ(mark.count("E ", ": WMI_INIT carries no version"), 1u);
}

}  // namespace
