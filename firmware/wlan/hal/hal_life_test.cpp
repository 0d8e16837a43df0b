// The station and BSS life cycle through the host's messages on "WLAN_CTRL":
// self station, BSS configuration in its three kinds, keys, block-ack sessions,
// station configuration and deletion, and the teardown, checked against the
// chip models' views and the link manager's record.
#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "hal_rxp.h"
#include "hal_power_msgs.h"
#include "chip_wlan.h"
#include "firmware_test.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_feat_caps.h"
#include "hal_internal.h"
#include "hal_lbp.h"
#include "hal_llstats.h"
#include "hal_life.h"
#include "hal_ba_ssn.h"
#include "hal_mem_map.h"
#include "hal_mtu.h"
#include "hal_slm_if.h"
#include "hal_start_event.h"
#include "hal_table_entries.h"
#include "slm_common.h"
#include "slm_mcc.h"
#include "slm_test_support.h"
#include "wlan_test_support.h"
#include "wlan_txpwr_mgr.h"
#include "wmi_msg.h"

namespace {

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;
using wlan_test::hal_msg;
using wlan_test::Rig;

const uint8_t kSelf[6] = {0x02, 0, 0, 0, 0, 0x01};
const uint8_t kBssid[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
const uint8_t kPeer[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
using Msg = std::vector<uint8_t>;
using Packets = std::vector<Msg>;

Msg add_self(const uint8_t* mac, uint32_t len = HAL_ADD_STA_SELF_LEN) {
  Msg m = hal_msg(125, len);
  std::memcpy(m.data() + 8, mac, 6);
  return m;
}

Msg del_self(const uint8_t* mac) {
  Msg m = hal_msg(127, HAL_DEL_STA_SELF_LEN);
  std::memcpy(m.data() + 8, mac, 6);
  return m;
}

// A config-BSS request: operMode, bssType, channel 6, interval 100, EDCA valid.
tHalConfigBssReq config_bss(uint8_t operMode, uint32_t bssType) {
  tHalConfigBssReq r{};
  r.header.msgType = 16;
  r.header.msgLen = HAL_CONFIG_BSS_REQ_LEN;
  std::memcpy(r.bssId, kBssid, 6);
  std::memcpy(r.selfMacAddr, kSelf, 6);
  std::memcpy(r.sta.staMac, kSelf, 6);
  r.operMode = operMode;
  r.bssType = bssType;
  r.beaconInterval = 100;
  r.beaconTiming = 39;
  r.channel = 6;
  r.ssid[0] = 4;
  std::memcpy(r.ssid + 1, "life", 4);
  r.fwBssValue = 1;
  r.edcaValid = 1;
  for (int ac = 0; ac < 4; ++ac) {
    r.edca[ac][0] = static_cast<uint8_t>((2 + ac) << 4);
    r.edca[ac][1] = 0x4a;
  }
  r.sta.staIdx = 255;
  r.sta.wmmEnabled = 1;
  r.maxTxPower = 20;
  return r;
}

Msg bytes_of(const tHalConfigBssReq& r, uint32_t len = HAL_CONFIG_BSS_REQ_LEN) {
  Msg m(len);
  std::memcpy(m.data(), &r, len);
  st32(m.data() + 4, len);
  return m;
}

// A config-STA request for a peer of the BSS (index 255 allocates).
Msg config_sta(const uint8_t* mac, uint8_t staIdx = 255) {
  Msg m = hal_msg(12, HAL_CONFIG_STA_REQ_LEN);
  auto* p = reinterpret_cast<tHalStaParams*>(m.data() + 8);
  std::memcpy(p->bssId, kBssid, 6);
  std::memcpy(p->staMac, mac, 6);
  p->staType = 1;
  p->wmmEnabled = 1;
  p->staIdx = staIdx;
  p->opRateMode = 5;
  return m;
}

Msg index_req(uint16_t type, uint8_t index, uint32_t len = HAL_DELETE_REQ_LEN) {
  Msg m = hal_msg(type, len);
  if (len > 8) m[8] = index;
  return m;
}

Msg set_sta_key(uint16_t sta, uint32_t encType, uint16_t keyLen, uint8_t fill) {
  Msg m = hal_msg(26, HAL_SET_STAKEY_LEN);
  auto* r = reinterpret_cast<tHalSetStaKeyReq*>(m.data());
  r->body.staIdx = sta;
  r->body.encType = encType;
  r->body.defWEPIdx = 255;
  r->body.key[0].keyLength = keyLen;
  for (uint32_t i = 0; i < keyLen && i < 32; ++i) r->body.key[0].key[i] = static_cast<uint8_t>(fill + i);
  return m;
}

Msg set_bss_key(uint8_t bss, uint32_t encType, uint8_t numKeys, uint32_t len = HAL_SET_BSSKEY_LEN) {
  Msg m = hal_msg(24, len);
  auto* r = reinterpret_cast<tHalSetBssKeyReq*>(m.data());
  r->bssIdx = bss;
  r->encType = encType;
  r->numKeys = numKeys;
  for (uint32_t k = 0; k < HAL_MAX_KEYS; ++k) {
    r->key[k].keyId = static_cast<uint8_t>(k);
    r->key[k].keyLength = encType == 1 ? 5 : 16;
    for (uint32_t i = 0; i < 16; ++i) r->key[k].key[i] = static_cast<uint8_t>(0xa0 + i);
  }
  return m;
}

Msg add_ba_session(uint16_t sta, uint8_t tid, uint16_t buffers, uint16_t ssn, uint8_t direction = 0) {
  Msg m = hal_msg(57, sizeof(tHalAddBaSessionReq));
  auto* r = reinterpret_cast<tHalAddBaSessionReq*>(m.data());
  r->staIdx = sta;
  r->dialogToken = 9;
  r->tid = tid;
  r->bufferSize = buffers;
  r->ssn = ssn;
  r->direction = direction;
  return m;
}

Msg del_ba(uint16_t sta, uint8_t tid) {
  Msg m = hal_msg(40, sizeof(tHalDelBaReq));
  auto* r = reinterpret_cast<tHalDelBaReq*>(m.data());
  r->staIdx = sta;
  r->tid = tid;
  return m;
}

Msg trigger_ba(const std::vector<std::pair<uint8_t, uint8_t>>& cands, uint16_t count) {
  Msg m = hal_msg(59, static_cast<uint32_t>(HAL_TRIGGER_BA_REQ_LEN + 2 * cands.size()));
  st16(m.data() + 9, count);
  for (size_t i = 0; i < cands.size(); ++i) {
    m[11 + 2 * i] = cands[i].first;
    m[12 + 2 * i] = cands[i].second;
  }
  return m;
}

Msg upd_edca(uint16_t bss, uint32_t len = HAL_UPD_EDCA_LEN) {
  Msg m = hal_msg(36, len);
  if (len >= 10) st16(m.data() + 8, bss);
  return m;
}

// The message without its last byte (the length field follows).
Msg cut(Msg m) {
  m.pop_back();
  st32(m.data() + 4, static_cast<uint32_t>(m.size()));
  return m;
}

uint16_t type_of(const Msg& p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct Life {
  explicit Life(sim::Chip& c, uint32_t chipVersion = Rig::kChipVersion) : rig(c, chipVersion) {
    EXPECT_EQ(rig.open_and_start().size(), 1u);
    pMac = halGetMacContext();
  }
  // The answers to a request; the coexistence indications (type 129) the link
  // manager sends when the coexistence manager changes the mode are not answers.
  Packets send(const Msg& m) {
    rig.send(m);
    Packets p = rig.apps.read_packets(rig.wlan);
    rig.chip.run_until_idle();
    p.erase(std::remove_if(p.begin(), p.end(), [](const Msg& q) { return type_of(q) == kCoexInd; }), p.end());
    return p;
  }
  static constexpr uint16_t kCoexInd = 129;
  // The one answer of a request, of the given type and length.
  Msg one(const Msg& m, uint16_t type, uint32_t len) {
    Packets p = send(m);
    EXPECT_EQ(p.size(), 1u) << "request " << type_of(m);
    if (p.size() != 1) return Msg(len, 0xee);
    EXPECT_EQ(type_of(p[0]), type);
    EXPECT_EQ(p[0].size(), len) << "answer " << type;
    p[0].resize(len < 12 ? 12 : len);
    return p[0];
  }
  uint32_t status(const Msg& m, uint16_t type, uint32_t len = HAL_STATUS_RSP_LEN) {
    return ld32(one(m, type, len).data() + 8);
  }
  std::vector<uint8_t> tpe_desc(uint8_t sta) {
    std::vector<uint8_t> d(HAL_TPE_DESC_MAX);
    rig.host.component([&] { halTpe_ReadStaDesc(pMac, sta, d.data()); });
    return d;
  }
  bool found_in_list(uint32_t list, const uint8_t* mac) {
    const tHalRxpSearchTable* t = pMac->hal.rxp.table;
    return checkIfAddrExist(t->list[list], t->bounds[list].count, mac) >= 0;
  }
  // The SSN answer (its header and two pairs) to a WMI request that claims
  // `count` pairs and holds two: station and TID bitmap each.
  std::vector<uint8_t> ba_ssn(uint16_t count, uint8_t sta0, uint8_t tids0, uint8_t sta1, uint8_t tids1) {
    std::vector<uint8_t> out;
    rig.host.component([&] {
      void* mem = nullptr;
      WCONN_Util_CommandBufferMalloc(15, &mem);
      auto* q = static_cast<uint8_t*>(mem);
      std::memset(q, 0, 15);
      st16(q + 9, count);
      q[11] = sta0, q[12] = tids0;
      q[13] = sta1, q[14] = tids1;
      uint8_t* r = halMsg_BaReqSsn(pMac, q, 15);
      if (r) out.assign(r, r + 20 + 22 * 2);
      if (r) WCONN_Util_CommandBufferFree(r);
    });
    return out;
  }
  uint32_t dpu_in_use() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < pMac->hal.dpu.count; ++i) n += pMac->hal.dpu.descriptors[i].inUse ? 1 : 0;
    return n;
  }
  Rig rig;
  tHalMacContext* pMac = nullptr;
};

// The infrastructure road: self station, BSS with its AP station, keys, block-ack,
// teardown.
FW_TEST(HalLife, InfrastructureRoad) {
  Life L(chip);
  tHalMacContext* pMac = L.pMac;
  Msg self = L.one(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN);
  EXPECT_EQ(ld32(self.data() + 8), 0u);
  const uint8_t selfIdx = self[12];
  EXPECT_EQ(self[13], 0);  // DPU descriptor 0
  uint8_t sig0 = 0xff;
  L.rig.host.component([&] { halDpu_GetSignature(pMac, 0, &sig0); });
  EXPECT_EQ(self[14], sig0);
  EXPECT_EQ(chip.memory().hw_value(0xfb082198), 0x0100794eu);
  EXPECT_TRUE(L.found_in_list(0, kSelf));
  EXPECT_EQ(pMac->hal.bmu.staCommand[selfIdx], 1);

  // CONFIG_BSS: the channel change reaches the link manager as 0x102 and 514 comes back.
  pending_hal_calls.slm_kept = 0;
  Msg rsp = L.one(bytes_of(config_bss(1, 0)), 17, 29);
  const auto* r = reinterpret_cast<const tHalConfigBssRsp*>(rsp.data());
  EXPECT_EQ(r->status, 0u);
  EXPECT_EQ(r->bssIdx, 0);
  EXPECT_EQ(r->bssSelfStaIdx, selfIdx);
  const uint8_t ap = r->bssStaIdx;
  EXPECT_NE(ap, selfIdx);
  EXPECT_EQ(std::memcmp(r->staMac, kBssid, 6), 0);
  uint8_t dpu = 255, sig = 0, bcDpu = 255, bcSig = 0;
  L.rig.host.component([&] {
    halTable_GetStaDpuIdx(pMac, ap, &dpu);
    halDpu_GetSignature(pMac, dpu, &sig);
    halTable_GetBssDpuIdx(pMac, 0, &bcDpu);
    halDpu_GetSignature(pMac, bcDpu, &bcSig);
  });
  EXPECT_EQ(r->dpuDescIndx, dpu);
  EXPECT_EQ(r->ucastDpuSignature, sig);
  EXPECT_EQ(r->bcastDpuDescIndx, bcDpu);
  EXPECT_EQ(r->bcastDpuSignature, bcSig);
  EXPECT_EQ(halGetBssSystemRole(pMac, 0), 3);
  EXPECT_NE(chip.memory().hw_value(0xfb080920) & 1u << 19, 0u) << "the MAC runs in station mode";
  bool channel_change = false, edca = false, coex = false;
  for (uint32_t i = 0; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i) {
    const pending_slm_msg& s = pending_hal_calls.slm[i];
    if (s.id == RWLANFW_HOST2FW_SET_CHANNEL_REQ) channel_change = true;
    if (s.id == RWLANFW_HAL_REQ && ld16(s.body + 10) == 7 && s.body[12] == 1) edca = true;
    if (s.id == RWLANFW_HAL_REQ && ld16(s.body + 10) == 8 && s.body[12] == 0 && s.body[13] == 6) coex = true;
  }
  EXPECT_TRUE(channel_change);
  EXPECT_TRUE(edca);
  EXPECT_TRUE(coex);
  // The link manager added the BSS (persona 0 of BSS 0) and stored the AP station's descriptor.
  EXPECT_EQ(mccContext.bssInfo[0].slotIdx, 0) << "MCC keeps the BSS in its first slot";
  EXPECT_NE(gWlanFwCfgSystemFwRole & 1u, 0u);
  EXPECT_EQ(slmCommonGetStaPrivInfo(ap)->descAddr,
            chip.memory().hw_value(SLM_REG_TPE_STA_DESC_BASE) + ap * halTpeGeometry.block);
  // The AP station's transmit descriptor: address 1 the BSSID, address 2 the own MAC.
  std::vector<uint8_t> d = L.tpe_desc(ap);
  EXPECT_EQ(std::memcmp(d.data(), kBssid, 6), 0);
  EXPECT_EQ(std::memcmp(d.data() + 6, kSelf, 6), 0);
  EXPECT_EQ(ld32(d.data() + 0x10), 0x100000u);
  EXPECT_EQ(ld32(d.data() + 0x0c) & 0xfff, 5u | 10u << 4 | 15u << 8);
  EXPECT_EQ(ld16(d.data() + 136), 0u);
  EXPECT_TRUE(L.found_in_list(1, kBssid));  // a transmitter (address 2)

  // Keys: the station key with its dequeue hold, the BSS key with job 35, whose
  // handler marks the station BSS's key state (encrypted).
  // A station key of no encryption (type 0) posts job 35 too: the key state is marked,
  // not encrypted. A CCMP station key (type 4) of a station BSS posts none.
  uint8_t* keyState = gHalPowerParams.bss[0].keyState;
  keyState[0] = 0, keyState[1] = 1;
  EXPECT_EQ(L.status(set_sta_key(ap, 0, 0, 0), 27), 0u);
  chip.run_until_idle();
  EXPECT_EQ(keyState[0], 1);
  EXPECT_EQ(keyState[1], 0);
  keyState[0] = keyState[1] = 0;
  EXPECT_EQ(L.status(set_sta_key(ap, 4, 16, 0x30), 27), 0u);
  chip.run_until_idle();
  EXPECT_EQ(keyState[0], 0);
  EXPECT_EQ(chip.memory().hw_value(0xfb08008c) & (1u << 3), 0u);  // WQ 3 dequeues again
  EXPECT_EQ(L.status(set_bss_key(0, 4, 1), 25), 0u);
  chip.run_until_idle();
  EXPECT_EQ(gHalPowerParams.bss[0].keyState[0], 1);
  EXPECT_EQ(gHalPowerParams.bss[0].keyState[1], 1);
  EXPECT_FALSE(wlan_test::logged("30 31 32 33"));
  Msg rmv = hal_msg(30, sizeof(tHalRemoveStaKeyReq));
  reinterpret_cast<tHalRemoveStaKeyReq*>(rmv.data())->staIdx = ap;
  reinterpret_cast<tHalRemoveStaKeyReq*>(rmv.data())->encType = 4;
  reinterpret_cast<tHalRemoveStaKeyReq*>(rmv.data())->unicast = 1;
  EXPECT_EQ(L.status(rmv, 31), 0u);

  // Block-ack: a recipient session, its confirmation, the delete twice, the trigger.
  const uint16_t pool = pMac->hal.ba.freeBuffers;
  Msg ba = L.one(add_ba_session(ap, 0, 64, 100), 58, HAL_ADD_BA_SESSION_RSP_LEN);
  EXPECT_EQ(ld32(ba.data() + 8), 0u);
  EXPECT_EQ(ba[13], 0);
  EXPECT_EQ(ba[16], pool < 64 ? pool : 64);  // the granted size
  EXPECT_EQ(ba[17], ap);
  EXPECT_EQ(ld16(ba.data() + 18), 100);
  Msg addBa = index_req(38, ba[15], HAL_ADD_BA_REQ_LEN);
  Msg conf = L.one(addBa, 39, HAL_ADD_BA_RSP_LEN);
  EXPECT_EQ(ld32(conf.data() + 8), 0u);
  EXPECT_EQ(conf[12], 9);
  EXPECT_EQ(L.status(del_ba(ap, 0), 41), 0u);
  EXPECT_EQ(L.status(del_ba(ap, 0), 41), 6u);
  // A session again, then a second one for the same TID: the session id is refused
  // (24), the buffers it took go back, and the session table is dumped.
  Msg again = L.one(add_ba_session(ap, 0, 8, 100), 58, HAL_ADD_BA_SESSION_RSP_LEN);
  ASSERT_EQ(ld32(again.data() + 8), 0u);
  const uint16_t held = pMac->hal.ba.freeBuffers;
  char dump[64];
  std::snprintf(dump, sizeof dump, "Session : 0x%x STA : 0x%x  TID : 0x0", again[15], ap);
  const uint32_t dumps = wlan_test::logged_count(dump);
  Msg dup = L.one(add_ba_session(ap, 0, 8, 100), 58, HAL_ADD_BA_SESSION_RSP_LEN);
  EXPECT_EQ(ld32(dup.data() + 8), 24u);
  EXPECT_EQ(pMac->hal.ba.freeBuffers, held);
  EXPECT_EQ(wlan_test::logged_count(dump), dumps + 1);
  // The SSN request of the WMI layer: a count of 5 in a request that holds 2 pairs
  // reads 2; the session's TID 0 gives valid | SSN << 1, the station without one zero.
  {
    const std::vector<uint8_t> out = L.ba_ssn(5, ap, 0x03, selfIdx, 0x01);
    ASSERT_EQ(out.size(), 64u);
    EXPECT_EQ(ld16(out.data() + 18), 2);
    EXPECT_EQ(std::memcmp(out.data() + 20, kBssid, 6), 0);
    EXPECT_EQ(ld16(out.data() + 26), 1 | 100 << 1);
    EXPECT_EQ(ld16(out.data() + 28), 0);  // TID 1 has no session
    EXPECT_EQ(std::memcmp(out.data() + 42, kSelf, 6), 0);
    EXPECT_EQ(ld16(out.data() + 48), 0);
  }
  // Each pair's second byte is its own TID bitmap, not the next pair's station.
  {
    const std::vector<uint8_t> out = L.ba_ssn(2, ap, 0x01, 0xfe, 0x00);
    ASSERT_EQ(out.size(), 64u);
    EXPECT_EQ(ld16(out.data() + 26), 1 | 100 << 1);
  }
  EXPECT_EQ(L.status(del_ba(ap, 0), 41), 0u);
  Msg trig = L.one(trigger_ba({{ap, 1}}, 1), 60, 42);
  EXPECT_EQ(ld32(trig.data() + 14), 0u);
  EXPECT_EQ(ld16(trig.data() + 18), 1);
  EXPECT_EQ(std::memcmp(trig.data() + 20, kBssid, 6), 0);
  EXPECT_EQ(ld16(trig.data() + 26) & 1, 1);
  Msg none = L.one(trigger_ba({}, 0), 60, 20);
  EXPECT_EQ(ld32(none.data() + 14), 5u);
  // Only peers and TDLS stations count: the self station, QoS or not, produces no entry.
  L.rig.host.component([&] { halTable_SetStaQos(pMac, selfIdx, 1); });
  Msg two = L.one(trigger_ba({{selfIdx, 1}, {ap, 1}}, 2), 60, 64);
  EXPECT_EQ(ld32(two.data() + 14), 0u);
  EXPECT_EQ(std::memcmp(two.data() + 20, kBssid, 6), 0);
  EXPECT_EQ(std::vector<uint8_t>(two.begin() + 42, two.end()), std::vector<uint8_t>(22, 0));
  // The entry's per-TID word is valid | next sequence number << 1, the number read from
  // the station's DPU descriptor (u16 at 64 + 2 x TID, low 12 bits); every candidate that
  // produces a number takes its own entry, even the same station twice.
  L.rig.host.component([&] {
    uint8_t d = 255;
    halTable_GetStaDpuIdx(pMac, ap, &d);
    const uint8_t seq[2] = {0xa5, 0xf5};  // 0xf5a5: bits above 11 are not the number
    halWriteDeviceMemory(halMemMap_Get(pMac, MEMMAP_DPU_DESC) + 0x60 * d + 64 + 2 * 2, seq, 2);
  });
  Msg seqs = L.one(trigger_ba({{ap, 0x04}, {ap, 0x04}}, 2), 60, 64);
  EXPECT_EQ(ld32(seqs.data() + 14), 0u);
  for (uint32_t entry = 0; entry < 2; ++entry) {
    const uint8_t* e = seqs.data() + 20 + 22 * entry;
    EXPECT_EQ(std::memcmp(e, kBssid, 6), 0) << entry;
    for (uint32_t tid = 0; tid < 8; ++tid)
      EXPECT_EQ(ld16(e + 6 + 2 * tid), tid == 2 ? 1 | 0x5a5 << 1 : 0) << entry << " TID " << tid;
  }
  // A first candidate of station 12 or more makes the count 0: the valid peer behind it
  // is not examined.
  Msg vsta = L.one(trigger_ba({{12, 0x04}, {ap, 0x04}}, 2), 60, 64);
  EXPECT_EQ(ld32(vsta.data() + 14), 5u);
  EXPECT_EQ(std::vector<uint8_t>(vsta.begin() + 20, vsta.end()), std::vector<uint8_t>(44, 0));

  // Teardown: the BSS with its AP station, EDCA defaults and the coexistence update.
  pending_hal_calls.slm_kept = 0;
  Msg del = L.one(index_req(18, 0), 19, HAL_DELETE_RSP_LEN);
  EXPECT_EQ(ld32(del.data() + 8), 0u);
  EXPECT_EQ(mccContext.ChannelInfo.validSlotBitmap, 0) << "MCC let the slot go";
  EXPECT_EQ(chip.memory().hw_value(0xfb080920) & 1u << 19, 0u) << "no station BSS left: station mode ends";
  EXPECT_EQ(gWlanFwCfgSystemFwRole & 1u, 0u);
  EXPECT_NE(halTable_IsStaValid(pMac, ap), 0u);
  EXPECT_FALSE(L.found_in_list(1, kBssid));
  EXPECT_NE(halTable_IsBssValid(pMac, 0), 0u);
  bool coexAfter = false;
  for (uint32_t i = 0; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i) {
    const pending_slm_msg& s = pending_hal_calls.slm[i];
    if (s.id == RWLANFW_HAL_REQ && ld16(s.body + 10) == 8 && s.body[12] == 0 && s.body[13] == 6) coexAfter = true;
  }
  EXPECT_TRUE(coexAfter);
  Msg gone = L.one(del_self(kSelf), 128, HAL_DEL_STA_SELF_RSP_LEN);
  EXPECT_EQ(ld32(gone.data() + 8), 0u);
  EXPECT_EQ(std::memcmp(gone.data() + 12, kSelf, 6), 0);
  EXPECT_NE(halTable_IsStaValid(pMac, selfIdx), 0u);
  EXPECT_TRUE(wlan_test::pools_full());
}

// A MAC added twice as a self station counts two interfaces: the first delete keeps it.
// ADD_BA_REQ carries the session identifier at byte 8 and the (unused) window size at
// byte 9: the second of two sessions is confirmed with its own dialog token.
FW_TEST(HalLife, AddBaConfirmsTheSessionOfByteEight) {
  Life L(chip);
  L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN);
  pending_hal_calls.slm_kept = 0;
  Msg rsp = L.one(bytes_of(config_bss(1, 0)), 17, 29);
  const uint8_t ap = reinterpret_cast<const tHalConfigBssRsp*>(rsp.data())->bssStaIdx;
  Msg first = L.one(add_ba_session(ap, 0, 8, 100), 58, HAL_ADD_BA_SESSION_RSP_LEN);
  Msg second = L.one(add_ba_session(ap, 1, 8, 200), 58, HAL_ADD_BA_SESSION_RSP_LEN);
  ASSERT_EQ(ld32(second.data() + 8), 0u);
  ASSERT_NE(first[15], second[15]);
  Msg addBa = index_req(38, second[15], HAL_ADD_BA_REQ_LEN);
  addBa[9] = 32;  // window size
  Msg conf = L.one(addBa, 39, HAL_ADD_BA_RSP_LEN);
  EXPECT_EQ(ld32(conf.data() + 8), 0u);
  EXPECT_EQ(conf[12], 9);  // the agreement's dialog token
}

// An originator agreement is taken while the thermal-mitigation level is 0 and refused
// with 5 at any other level; a recipient agreement is taken at either.
FW_TEST(HalLife, OriginatorSessionsWaitForThermalMitigationToEnd) {
  Life L(chip);
  L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN);
  pending_hal_calls.slm_kept = 0;
  Msg rsp = L.one(bytes_of(config_bss(1, 0)), 17, 29);
  const uint8_t ap = reinterpret_cast<const tHalConfigBssRsp*>(rsp.data())->bssStaIdx;
  EXPECT_EQ(ld32(L.one(add_ba_session(ap, 2, 8, 10, 1), 58, HAL_ADD_BA_SESSION_RSP_LEN).data() + 8), 0u);
  L.pMac->hal.thermalLevel = 1;
  EXPECT_EQ(ld32(L.one(add_ba_session(ap, 3, 8, 10, 1), 58, HAL_ADD_BA_SESSION_RSP_LEN).data() + 8), 5u);
  EXPECT_EQ(ld32(L.one(add_ba_session(ap, 4, 8, 10, 0), 58, HAL_ADD_BA_SESSION_RSP_LEN).data() + 8), 0u);
  L.pMac->hal.thermalLevel = 0;
}

FW_TEST(HalLife, SelfStationCountsInterfaces) {
  Life L(chip);
  EXPECT_EQ(L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN), 0u);
  EXPECT_EQ(L.status(add_self(kSelf, HAL_ADD_STA_SELF_OLD_LEN), 126, HAL_ADD_STA_SELF_RSP_LEN), 31u);
  EXPECT_EQ(L.status(add_self(kSelf, 20), 126, HAL_ADD_STA_SELF_RSP_LEN), 5u);
  uint8_t idx = 255;
  ASSERT_EQ(halTable_FindStaidByAddr(L.pMac, kSelf, &idx), 0u);
  EXPECT_EQ(L.status(del_self(kSelf), 128, HAL_DEL_STA_SELF_RSP_LEN), 30u);
  EXPECT_EQ(halTable_IsStaValid(L.pMac, idx), 0u);
  EXPECT_EQ(L.status(del_self(kSelf), 128, HAL_DEL_STA_SELF_RSP_LEN), 0u);
  EXPECT_NE(halTable_IsStaValid(L.pMac, idx), 0u);
  EXPECT_EQ(L.status(del_self(kSelf), 128, HAL_DEL_STA_SELF_RSP_LEN), 7u);  // the lookup's status
}

// Refusals: each request answers its status and leaves the tables as they were.
FW_TEST(HalLife, RefusalsChangeNothing) {
  Life L(chip);
  tHalMacContext* pMac = L.pMac;
  L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN);
  ASSERT_EQ(L.status(bytes_of(config_bss(1, 0)), 17, 29), 0u);
  tHalConfigBssReq badMode = config_bss(2, 0);
  std::memcpy(badMode.bssId, kPeer, 6);
  tHalConfigBssReq longSsid = config_bss(1, 0);
  longSsid.ssid[0] = 33;
  Msg internal = set_bss_key(0, 4, 1, HAL_SET_BSSKEY_INTERNAL_LEN);
  st32(internal.data() + HAL_SET_BSSKEY_LEN, HAL_PS_INTERNAL_SETKEY_MARKER);
  struct Case {
    const char* what;
    Msg msg;
    uint16_t rsp;
    uint32_t len;
    uint32_t status;
  } cases[] = {
      {"operMode 2", bytes_of(badMode), 17, 29, 5},
      {"SSID length 33", bytes_of(longSsid), 17, 29, 5},
      {"CONFIG_BSS one byte short", bytes_of(config_bss(1, 0), HAL_CONFIG_BSS_REQ_LEN - 1), 17, 29, 5},
      {"update of station 41", config_sta(kPeer, 41), 13, HAL_CONFIG_STA_RSP_LEN, 7},
      {"CONFIG_STA one byte short", cut(config_sta(kPeer)), 13, HAL_CONFIG_STA_RSP_LEN, 5},
      {"five BSS keys", set_bss_key(0, 4, 5), 25, 12, 5},
      {"a 33-byte key", set_sta_key(1, 4, 33, 0), 27, 12, 5},
      {"242-byte BSS key", set_bss_key(0, 4, 1, 242), 25, 12, 5},
      {"247 bytes without the marker", set_bss_key(0, 0, 0, HAL_SET_BSSKEY_INTERNAL_LEN), 25, 12, 0},
      {"set-STA-key shorter than 248", cut(set_sta_key(1, 4, 16, 0)), 27, 12, 5},
      {"UPD_EDCA for BSS 7", upd_edca(7), 37, 12, 5},
      {"UPD_EDCA of 25 bytes", upd_edca(0, 25), 37, 12, 5},
      {"TID 8", add_ba_session(1, 8, 64, 0), 58, HAL_ADD_BA_SESSION_RSP_LEN, 5},
      {"ADD_BA_SESSION short", index_req(57, 1, 25), 58, HAL_ADD_BA_SESSION_RSP_LEN, 5},
      {"DEL_BA of TID 8", del_ba(1, 8), 41, 12, 5},
      {"DELETE_STA of 8 bytes", index_req(14, 1, 8), 15, HAL_DELETE_RSP_LEN, 5},
      {"DELETE_STA of a free index", index_req(14, 30), 15, HAL_DELETE_RSP_LEN, 7},
      // operMode 2 kept the BSS index it took (and nothing else): no BSS station.
      {"DELETE_BSS of the refused BSS", index_req(18, 1), 19, HAL_DELETE_RSP_LEN, 14},
      {"DELETE_BSS of BSS 2", index_req(18, 2), 19, HAL_DELETE_RSP_LEN, 16},
  };
  const uint32_t stasBefore = pMac->hal.life.staCount;
  for (const Case& c : cases) {
    Msg a = L.one(c.msg, c.rsp, c.len);
    const uint32_t at = c.rsp == 60 ? 14 : 8;
    EXPECT_EQ(ld32(a.data() + at), c.status) << c.what;
  }
  EXPECT_EQ(pMac->hal.life.staCount, stasBefore);
  EXPECT_EQ(halTable_IsBssValid(pMac, 1), 0u);
  uint8_t keptDpu = 255;
  halTable_GetBssDpuIdx(pMac, 1, &keptDpu);
  EXPECT_NE(keptDpu, 255);
  // The internal renewal gets no answer; the trigger past 4096 bytes or past its length
  // answers 20 bytes with 5.
  EXPECT_TRUE(L.send(internal).empty());
  Msg big = trigger_ba({{1, 1}}, 186);
  big.resize(HAL_TRIGGER_BA_REQ_LEN + 2 * 186);
  st32(big.data() + 4, static_cast<uint32_t>(big.size()));
  EXPECT_EQ(ld32(L.one(big, 60, 20).data() + 14), 5u);
  EXPECT_EQ(ld32(L.one(trigger_ba({{1, 1}}, 3), 60, 20).data() + 14), 5u);
  EXPECT_TRUE(wlan_test::pools_full());
}

// The access point: the broadcast station, beaconing, a client, WEP default keys and
// the delete that waits for the deauthentication acknowledgement.
FW_TEST(HalLife, AccessPointWithClient) {
  Life L(chip);
  tHalMacContext* pMac = L.pMac;
  auto reg = [&](uint32_t a) { return chip.memory().hw_value(a); };
  L.status(add_self(kBssid), 126, HAL_ADD_STA_SELF_RSP_LEN);
  tHalConfigBssReq ap = config_bss(0, 0);
  std::memcpy(ap.selfMacAddr, kBssid, 6);
  std::memcpy(ap.sta.staMac, kBssid, 6);
  Msg rsp = L.one(bytes_of(ap), 17, 29);
  const auto* r = reinterpret_cast<const tHalConfigBssRsp*>(rsp.data());
  ASSERT_EQ(r->status, 0u);
  EXPECT_EQ(halGetBssSystemRole(pMac, 0), 1);
  const uint8_t bc = r->bssBcastStaIdx;
  // The broadcast station's transmit descriptor: the BSS station's, address 1 broadcast.
  {
    const std::vector<uint8_t> d = L.tpe_desc(bc), own = L.tpe_desc(r->bssStaIdx);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d[i], 0xff) << i;
    EXPECT_TRUE(std::equal(d.begin() + 6, d.begin() + 12, own.begin() + 6));
  }
  uint8_t type = 255;
  ASSERT_EQ(halTable_GetStaType(pMac, bc, &type), 0u);
  EXPECT_EQ(type, 3);
  uint8_t bcMac[6] = {};
  halTable_GetStaMac(pMac, bc, bcMac);
  EXPECT_EQ(std::memcmp(bcMac, "\xff\xff\xff\xff\xff\xff", 6), 0);
  EXPECT_EQ(reg(HAL_MTU_VALID_BSSID) & 1, 1u);
  EXPECT_EQ(reg(HAL_MTU_BEACON_TIMING), 39u);
  EXPECT_EQ(reg(HAL_MTU_BEACON_TIMING + 4), 10240u);
  // A client: address 2 of its descriptor is the BSSID.
  Msg sta = L.one(config_sta(kPeer), 13, HAL_CONFIG_STA_RSP_LEN);
  ASSERT_EQ(ld32(sta.data() + 8), 0u);
  const uint8_t client = sta[12];
  EXPECT_EQ(sta[13], 0);
  std::vector<uint8_t> d = L.tpe_desc(client);
  EXPECT_EQ(std::memcmp(d.data(), kPeer, 6), 0);
  EXPECT_EQ(std::memcmp(d.data() + 6, kBssid, 6), 0);
  // Four WEP-40 keys, key 1 with direction 3: the default index is 1. The BSS in link
  // state 3 (AP): the key-done job ends the AP's connection set-up at the link manager.
  Msg link = hal_msg(44, 24);
  std::memcpy(link.data() + 8, kBssid, 6);
  link[14] = 3;
  EXPECT_EQ(L.status(link, 45), 0u);
  Msg wep = set_bss_key(0, 1, 4);
  reinterpret_cast<tHalSetBssKeyReq*>(wep.data())->key[1].keyDirection = 3;
  pending_hal_calls.slm_kept = 0;
  EXPECT_EQ(L.status(wep, 25), 0u);
  chip.run_until_idle();
  EXPECT_EQ(pMac->hal.life.defWepIdx[0], 1);
  bool connEnd = false;
  for (uint32_t i = 0; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i)
    connEnd |= pending_hal_calls.slm[i].id == RWLANFW_CONN_END_AP3;
  EXPECT_TRUE(connEnd);
  // The delete waits for the acknowledgement; a second one is refused.
  pMac->hal.deauthWaiting = 1;
  EXPECT_TRUE(L.send(index_req(14, client)).empty());
  EXPECT_EQ(L.status(index_req(14, client), 15, HAL_DELETE_RSP_LEN), 5u);
  EXPECT_EQ(halTable_IsStaValid(pMac, client), 0u);
  uint32_t ack = 1;
  L.rig.host.component([&] { ack = hal_HandleDeauthDisassocRspAckStatus(pMac, 0); });
  EXPECT_EQ(ack, 0u);
  Packets p = L.rig.apps.read_packets(L.rig.wlan);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(type_of(p[0]), 15);
  EXPECT_EQ(ld32(p[0].data() + 8), 0u);
  EXPECT_EQ(p[0][12], client);
  EXPECT_NE(halTable_IsStaValid(pMac, client), 0u);
  // Without an acknowledgement the pending delete completes after one second.
  Msg again = L.one(config_sta(kPeer), 13, HAL_CONFIG_STA_RSP_LEN);
  ASSERT_EQ(ld32(again.data() + 8), 0u);
  pMac->hal.deauthWaiting = 1;
  EXPECT_TRUE(L.send(index_req(14, again[12])).empty());
  chip.run_for(sim::Clock::kTicksPerSecond / 2);
  EXPECT_TRUE(L.rig.apps.read_packets(L.rig.wlan).empty());
  chip.run_for(sim::Clock::kTicksPerSecond * HAL_DEL_STA_ACK_TIMEOUT_US / 1000000);
  chip.run_until_idle();
  p = L.rig.apps.read_packets(L.rig.wlan);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(type_of(p[0]), 15);
  EXPECT_NE(halTable_IsStaValid(pMac, again[12]), 0u);
  // Deleting the BSS releases the broadcast station.
  EXPECT_EQ(L.status(index_req(18, 0), 19, HAL_DELETE_RSP_LEN), 0u);
  EXPECT_NE(halTable_IsStaValid(pMac, bc), 0u);
  EXPECT_EQ(reg(HAL_MTU_VALID_BSSID) & 1, 0u);
  EXPECT_TRUE(wlan_test::pools_full());
}

// IBSS: the self and BSS stations, then the normal spatial-multiplexing power-save mode.
FW_TEST(HalLife, IbssStationsAndItsPowerSaveMode) {
  Life L(chip);
  L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN);
  WLAN_LogSetMask(WLAN_MODULE_HAL, 3, 1);  // the mode's line
  const uint32_t modes = wlan_test::logged_count("Updated the Rxp Chains for Normal SM PS Mode");
  Msg rsp = L.one(bytes_of(config_bss(1, 2)), 17, 29);
  EXPECT_EQ(ld32(rsp.data() + 8), 0u);
  EXPECT_EQ(wlan_test::logged_count("Updated the Rxp Chains for Normal SM PS Mode"), modes + 1);
  EXPECT_EQ(halGetBssSystemRole(L.pMac, 0), 2);
  uint8_t bssSta = 255, type = 255;
  ASSERT_EQ(halTable_FindStaByAddrAndBssid(L.pMac, kBssid, kBssid, &bssSta), 0u);
  halTable_GetStaType(L.pMac, bssSta, &type);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(L.status(bytes_of(config_bss(1, 2)), 17, 29), 0u);  // the same BSS again: an update
  EXPECT_EQ(L.status(index_req(18, 0), 19, HAL_DELETE_RSP_LEN), 0u);
}

// The BSS's system role from operMode, bssType and the embedded station's type;
// deleting a BSS of role 2, 4 or 5 points the self station's three DPU indices back
// at the self DPU, role 3 leaves them.
FW_TEST(HalLife, SystemRoleAndItsTeardownOfTheSelfStation) {
  Life L(chip);
  tHalMacContext* pMac = L.pMac;
  // The self station of the configured station MAC.
  uint8_t own[6] = {};
  L.rig.host.component([&] { halCfg_GetStaMac(pMac, own); });
  Msg self = L.one(add_self(own), 126, HAL_ADD_STA_SELF_RSP_LEN);
  const uint8_t selfIdx = self[12], selfDpu = self[13];
  struct Case {
    uint32_t bssType;
    uint8_t staType, role;
  };
  const uint8_t peer_bssid[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  for (const Case& c : {Case{2, 0, 2}, Case{3, 0, 4}, Case{3, 1, 3}, Case{4, 1, 4}, Case{4, 0, 5}, Case{0, 0, 3},
                        Case{1, 1, 3}}) {
    SCOPED_TRACE(testing::Message() << "bssType " << c.bssType << " staType " << int{c.staType});
    tHalConfigBssReq req = config_bss(1, c.bssType);
    std::memcpy(req.selfMacAddr, own, 6);
    std::memcpy(req.sta.staMac, own, 6);
    req.sta.staType = c.staType;
    Msg rsp = L.one(bytes_of(req), 17, 29);
    const auto* r = reinterpret_cast<const tHalConfigBssRsp*>(rsp.data());
    ASSERT_EQ(r->status, 0u);
    EXPECT_EQ(halGetBssSystemRole(pMac, r->bssIdx), c.role);
    L.rig.host.component([&] {
      halTable_SetStaDpuIdx(pMac, selfIdx, 7);
      halTable_SetStaBcastDpuIdx(pMac, selfIdx, 7);
      halTable_SetStaBcastMgmtDpuIdx(pMac, selfIdx, 7);
      tHalStaEntry* e = halGetStaTableGetStaInfo(selfIdx);
      e->opMode = 3;
      e->capability = 0x21;
      e->assocId = 0x0c;
      std::memcpy(e->bssid, peer_bssid, 6);
    });
    ASSERT_EQ(L.status(index_req(18, r->bssIdx), 19, HAL_DELETE_RSP_LEN), 0u);
    // The self station's per-association fields are cleared, its BSS index is none;
    // its MAC, BSSID and association id stay.
    const tHalStaEntry* e = halGetStaTableGetStaInfo(selfIdx);
    EXPECT_EQ(e->opMode, 0);
    EXPECT_EQ(e->capability, 0);
    EXPECT_EQ(e->bssIdx, 2);
    EXPECT_EQ(e->assocId, 0x0c);
    EXPECT_EQ(std::memcmp(e->bssid, peer_bssid, 6), 0);
    EXPECT_EQ(std::memcmp(e->mac, own, 6), 0);
    uint8_t d = 255, bc = 255, mg = 255;
    L.rig.host.component([&] {
      halTable_GetStaDpuIdx(pMac, selfIdx, &d);
      halTable_GetStaBcastDpuIdx(pMac, selfIdx, &bc);
      halTable_GetStaBcastMgmtDpuIdx(pMac, selfIdx, &mg);
    });
    const uint8_t want = c.role == 3 ? 7 : selfDpu;
    EXPECT_EQ(d, want);
    EXPECT_EQ(bc, want);
    EXPECT_EQ(mg, want);
  }
  // An operation mode other than 0 and 1 is refused.
  EXPECT_EQ(L.status(bytes_of(config_bss(2, 0)), 17, 29), 5u);
}

// A deleted BSS that leaves another BSS on its channel sends that channel's merged
// EDCA to the link manager; one on another channel leaves the EDCA to it.
FW_TEST(HalLife, DeletionMergesEdcaOnlyForASharedChannel) {
  Life L(chip);
  tHalMacContext* pMac = L.pMac;
  const uint8_t kApMac[6] = {0x02, 0x77, 0, 0, 0, 0x02};
  ASSERT_EQ(L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN), 0u);
  ASSERT_EQ(L.status(add_self(kApMac), 126, HAL_ADD_STA_SELF_RSP_LEN), 0u);
  // The station BSS's TXOP limits (32 us units) by access category; the AP's are larger.
  const uint16_t kTxop[4] = {10, 20, 30, 50};
  tHalConfigBssReq sta = config_bss(1, 0);
  for (int ac = 0; ac < 4; ++ac) {
    st16(sta.edca[ac] + 2, kTxop[ac]);
    sta.edca[ac][0] = static_cast<uint8_t>((2 + ac) << 4 | 0x08 | ac);  // ACM and the low bits
  }
  Msg rsp = L.one(bytes_of(sta), 17, 29);
  ASSERT_EQ(reinterpret_cast<const tHalConfigBssRsp*>(rsp.data())->status, 0u);
  // Alone on its channel the BSS's records are the merged set, byte 0 whole.
  for (int ac = 0; ac < 4; ++ac) {
    EXPECT_EQ(pMac->hal.edca[ac].aciAifsn, sta.edca[ac][0]) << ac;
    EXPECT_EQ(pMac->hal.edca[ac].cw, sta.edca[ac][1]) << ac;
    EXPECT_EQ(pMac->hal.edca[ac].txop, kTxop[ac]) << ac;
  }
  // The firmware EDCA request (type 7, 68 bytes from body byte 12): 1, 1, bonding 0,
  // channel, and at 44 the TXOP table: entries 4-7 the TXOPs of categories 3..0 in
  // microseconds, capped at 1280.
  auto edca_sent = [] {
    bool sent = false;
    for (uint32_t i = 0; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i) {
      const pending_slm_msg& s = pending_hal_calls.slm[i];
      if (s.id != RWLANFW_HAL_REQ || ld16(s.body + 10) != 7) continue;
      sent = true;
      const uint8_t* q = s.body + 12;
      EXPECT_EQ(q[0], 1);
      EXPECT_EQ(q[1], 1);
      EXPECT_EQ(q[2], 0);
      EXPECT_EQ(q[3], 6);
      const uint16_t want[8] = {0, 0, 0, 0, 1280, 960, 640, 320};
      for (int e = 0; e < 8; ++e) EXPECT_EQ(ld16(q + 44 + 2 * e), want[e]) << "TXOP entry " << e;
    }
    return sent;
  };
  for (uint8_t channel : {11, 6}) {
    SCOPED_TRACE(static_cast<int>(channel));
    tHalConfigBssReq ap = config_bss(0, 0);
    std::memcpy(ap.bssId, kApMac, 6);
    std::memcpy(ap.selfMacAddr, kApMac, 6);
    std::memcpy(ap.sta.staMac, kApMac, 6);
    ap.channel = channel;
    for (int ac = 0; ac < 4; ++ac) {
      st16(ap.edca[ac] + 2, 40);
      ap.edca[ac][0] = 3 << 4 | 1;
      ap.edca[ac][1] = 0x73;  // CWmin exponent 7, CWmax exponent 3
    }
    Msg a = L.one(bytes_of(ap), 17, 29);
    const auto* r = reinterpret_cast<const tHalConfigBssRsp*>(a.data());
    ASSERT_EQ(r->status, 0u);
    const uint8_t apIdx = r->bssIdx;
    ASSERT_NE(apIdx, 0);
    // The merge over the BSSs of the AP's channel: per category the largest AIFSN, the
    // largest of each contention-window exponent and the largest TXOP; the low bits of
    // byte 0 from the AP's records.
    for (int ac = 0; ac < 4; ++ac) {
      const int aifsn = channel == 6 ? std::max(2 + ac, 3) : 3;
      EXPECT_EQ(pMac->hal.edca[ac].aciAifsn, aifsn << 4 | 1) << ac;
      EXPECT_EQ(pMac->hal.edca[ac].cw, channel == 6 ? 0x7a : 0x73) << ac;
      EXPECT_EQ(pMac->hal.edca[ac].txop, channel == 6 ? std::max<uint16_t>(kTxop[ac], 40) : 40) << ac;
    }
    pending_hal_calls.slm_kept = 0;
    ASSERT_EQ(L.status(index_req(18, apIdx), 19, HAL_DELETE_RSP_LEN), 0u);
    EXPECT_EQ(edca_sent(), channel == 6);
    EXPECT_EQ(halTable_IsBssValid(pMac, 0), 0u) << "the station BSS stays";
  }
}

// Persona 2 with byte 77 = 0 answers only when the TSF synchronisation does: the
// link manager's answer (539) to the HAL's P2P request 6 releases it.
FW_TEST(HalLife, P2pClientWaitsForTsfSynchronisation) {
  Life L(chip);
  L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN);
  tHalConfigBssReq req = config_bss(1, 0);
  req.halBssPersona = 2;
  req.fwBssValue = 0;
  WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
  Packets p = L.send(bytes_of(req));
  EXPECT_TRUE(wlan_test::logged("P2P TSF SYNC ON "));
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(type_of(p[0]), 17);
  EXPECT_EQ(p[0].size(), 29u);
  EXPECT_EQ(ld32(p[0].data() + 8), 0u);
  EXPECT_TRUE(wlan_test::pools_full());
}

// A full search list refuses CONFIG_STA with everything the add took given back; a
// retry after one entry is freed succeeds.
FW_TEST(HalLife, FailedAddRollsBack) {
  Life L(chip);
  tHalMacContext* pMac = L.pMac;
  L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN);
  ASSERT_EQ(L.status(bytes_of(config_bss(1, 0)), 17, 29), 0u);
  // Fill address-2 list with stand-in entries.
  tHalRxpSearchTable* t = pMac->hal.rxp.table;
  std::vector<std::array<uint8_t, 6>> fillers;
  L.rig.host.component([&] {
    for (uint8_t i = 0; i < 32 && t->bounds[1].count < HAL_RXP_LIST_MAX; ++i) {
      std::array<uint8_t, 6> mac = {0x06, 0, 0, 0, 0x77, i};
      fillers.push_back(mac);
      halRxp_AddEntry(pMac, 10, mac.data(), 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
  });
  const uint32_t dpus = L.dpu_in_use(), count = pMac->hal.life.staCount;
  const uint8_t members = halBssTableGetBssInfo(0)->members[0];
  Msg refused = L.one(config_sta(kPeer), 13, HAL_CONFIG_STA_RSP_LEN);
  EXPECT_EQ(ld32(refused.data() + 8), 5u);
  EXPECT_EQ(L.dpu_in_use(), dpus);
  EXPECT_EQ(pMac->hal.life.staCount, count);
  EXPECT_EQ(halBssTableGetBssInfo(0)->members[0], members);
  uint8_t idx = 255;
  EXPECT_NE(halTable_FindStaidByAddr(pMac, kPeer, &idx), 0u);
  L.rig.host.component([&] { halRxp_DelEntry(pMac, fillers[0].data()); });
  Msg ok = L.one(config_sta(kPeer), 13, HAL_CONFIG_STA_RSP_LEN);
  EXPECT_EQ(ld32(ok.data() + 8), 0u);
  EXPECT_EQ(L.dpu_in_use(), dpus + 1);
}

// What the units hold, counted: DPU and key descriptors, search entries, UMA
// descriptors and the BDs held out of the buffer manager's lists.
struct Holdings {
  uint32_t dpu = 0, keys = 0, search = 0, uma = 0, held = 0;
  bool operator==(const Holdings& o) const {
    return dpu == o.dpu && keys == o.keys && search == o.search && uma == o.uma && held == o.held;
  }
};

Holdings holdings(sim::Chip& chip, tHalMacContext* pMac) {
  Holdings h;
  for (uint32_t i = 0; i < pMac->hal.dpu.count; ++i) {
    h.dpu += pMac->hal.dpu.descriptors[i].inUse ? 1 : 0;
    h.keys += pMac->hal.dpu.keys[i].inUse ? 1 : 0;
  }
  for (const auto& b : pMac->hal.rxp.table->bounds) h.search += b.count;
  for (const auto& d : pMac->hal.adu.umaDesc) h.uma += d[2] & 1;
  h.held = static_cast<uint32_t>(chip.wlan().bmu().held().size());
  return h;
}

// A seeded random run of stations, keys, block-ack sessions and deletions on an AP
// BSS: deleting the BSS gives every descriptor, entry and BD back.
FW_TEST(HalLife, BssDeletionReturnsEverything) {
  Life L(chip);
  tHalMacContext* pMac = L.pMac;
  L.status(add_self(kBssid), 126, HAL_ADD_STA_SELF_RSP_LEN);
  const Holdings before = holdings(chip, pMac);
  tHalConfigBssReq ap = config_bss(0, 0);
  std::memcpy(ap.selfMacAddr, kBssid, 6);
  std::memcpy(ap.sta.staMac, kBssid, 6);
  ASSERT_EQ(L.status(bytes_of(ap), 17, 29), 0u);
  pMac->hal.life.staCount = 0;
  std::mt19937 rng(20261227);
  std::vector<uint8_t> clients;
  uint32_t added = 0, keyed = 0, sessions = 0;
  for (int step = 0; step < 60; ++step) {
    const uint32_t op = rng() % 4;
    if (op == 0 || clients.empty()) {
      uint8_t mac[6] = {0x02, 0x33, 0, 0, 0, static_cast<uint8_t>(rng() % 8)};
      Msg a = L.one(config_sta(mac), 13, HAL_CONFIG_STA_RSP_LEN);
      if (ld32(a.data() + 8) == 0) clients.push_back(a[12]), ++added;
    } else if (op == 1) {
      keyed += L.status(set_sta_key(clients[rng() % clients.size()], 4, 16, 7), 27) == 0;
    } else if (op == 2) {
      Msg a = L.one(add_ba_session(clients[rng() % clients.size()], static_cast<uint8_t>(rng() % 8), 16, 5), 58,
                    HAL_ADD_BA_SESSION_RSP_LEN);
      sessions += ld32(a.data() + 8) == 0;
    } else {
      const size_t i = rng() % clients.size();
      L.one(index_req(14, clients[i]), 15, HAL_DELETE_RSP_LEN);
      clients.erase(clients.begin() + static_cast<long>(i));
    }
  }
  EXPECT_GT(added, 5u);
  EXPECT_GT(keyed, 5u);
  EXPECT_GT(sessions, 3u);
  ASSERT_EQ(L.status(index_req(18, 0), 19, HAL_DELETE_RSP_LEN), 0u);
  const Holdings after = holdings(chip, pMac);
  EXPECT_EQ(after.dpu, before.dpu);
  EXPECT_EQ(after.keys, before.keys);
  EXPECT_EQ(after.search, before.search);
  EXPECT_EQ(after.uma, before.uma);
  EXPECT_EQ(after.held, before.held);
  EXPECT_EQ(chip.wlan().bmu().check_ownership(), "");
  EXPECT_EQ(pMac->hal.ba.activeSessions, 0);
  EXPECT_TRUE(wlan_test::pools_full());
}

// A BSS configured on channel 36 carries its band (2: 5 GHz) in its table entry, where
// power save reads it for the wake lead; deleting the BSS clears its unit settings.
FW_TEST(HalLife, ConfiguredBssCarriesItsBandUntilDeleted) {
  Life L(chip);
  tHalConfigBssReq req = config_bss(1, 0);
  req.channel = 36;
  Msg rsp = L.one(bytes_of(req), 17, 29);
  const auto* r = reinterpret_cast<const tHalConfigBssRsp*>(rsp.data());
  ASSERT_EQ(r->status, 0u);
  const tHalBssEntry* bss = halBssTableGetBssInfo(r->bssIdx);
  ASSERT_NE(bss, nullptr);
  EXPECT_EQ(bss->rfBand, 2);
  EXPECT_EQ(bss->edcaValid, 1);
  ASSERT_EQ(L.status(index_req(18, r->bssIdx), 19, HAL_DELETE_RSP_LEN), 0u);
  tHalBssUnitInfo info{};
  L.rig.host.component([&] { halTable_GetBssUnitInfo(L.pMac, r->bssIdx, &info); });
  EXPECT_EQ(info.band, 0);
  EXPECT_EQ(info.edcaValid, 0);
}

// The BSS response carries the management-frame power of the BSS only for a host
// HAL version above 0x200; at 0x200 the request's slot is not copied into it.
FW_TEST(HalLife, ManagementPowerOnlyAboveHostVersion0x200) {
  Life L(chip);
  tHalMacContext* pMac = L.pMac;
  ASSERT_EQ(L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN), 0u);
  for (uint32_t version : {0x200u, 0x201u}) {
    SCOPED_TRACE(version);
    L.rig.host.component([&] { pMac->hal.hostHalVersion = version; });
    tHalConfigBssReq req = config_bss(1, 0);
    req.maxTxPower = static_cast<int8_t>(version == 0x200 ? 10 : 12);
    req.txMgmtPower = 99;  // no power the BSS can have
    // The interface record of the self station (interface 0): marked associated, and a
    // state of 1 moves on to 2 (others stay).
    uint8_t* rec = pMac->hal.life.ifaceState[0];
    rec[4] = version == 0x200 ? 1 : 3;
    rec[5] = 0;
    Msg rsp = L.one(bytes_of(req), 17, 29);
    EXPECT_EQ(rec[4], version == 0x200 ? 2 : 3);
    EXPECT_EQ(rec[5], 1);
    const auto* r = reinterpret_cast<const tHalConfigBssRsp*>(rsp.data());
    ASSERT_EQ(r->status, 0u);
    int8_t mgmt = -1, cap = 0;
    uint32_t got = 1;
    L.rig.host.component([&] {
      mgmt = wlanTxPwrMgr_ReturnTxMgmtPwr(pMac, r->bssIdx);
      got = wlanTxPwrMgr_GetConstraintPerBss(pMac, 9, r->bssIdx, &cap);
    });
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(cap, req.maxTxPower) << "the request's maximum is the BSS's constraint 9";
    if (version > 0x200) {
      EXPECT_NE(mgmt, -1);
      EXPECT_EQ(r->txMgmtPower, mgmt);
    } else {
      EXPECT_NE(r->txMgmtPower, 99);
    }
    ASSERT_EQ(L.status(index_req(18, r->bssIdx), 19, HAL_DELETE_RSP_LEN), 0u);
  }
}

// The BSS's operating flags word: bit 0 short preamble, 1 11g coexistence, 2 11b
// coexistence, 3 HT20 coexistence, 4 non-greenfield, 5 RIFS, 6 short slot, bits 7-8
// the BSS index, 19-26 the self station; the stores count RIFS set and clear apart.
FW_TEST(HalLife, OperatingFlagsFromTheRequest) {
  Life L(chip);
  tHalMacContext* pMac = L.pMac;
  Msg self = L.one(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN);
  const uint32_t selfIdx = self[12];
  using Set = void (*)(tHalConfigBssReq&);
  const std::vector<std::pair<int, Set>> cases = {
      {-1, [](tHalConfigBssReq&) {}},
      {0, [](tHalConfigBssReq& r) { r.sta.shortPreamble = 1; }},
      {1, [](tHalConfigBssReq& r) { r.llgCoexist = 1; }},
      {2, [](tHalConfigBssReq& r) { r.llbCoexist = 1; }},
      {3, [](tHalConfigBssReq& r) { r.ht20Coexist = 1; }},
      {4, [](tHalConfigBssReq& r) { r.llnNonGfCoexist = 1; }},
      {5, [](tHalConfigBssReq& r) { r.rifs = 3; }},  // only bit 0 of the byte counts
      {6, [](tHalConfigBssReq& r) { r.shortSlotTime = 1; }},
      {-1, [](tHalConfigBssReq& r) { r.rifs = 2; r.shortSlotTime = 0xfe; }},
  };
  int sigs = 0;
  for (const auto& [bit, set] : cases) {
    SCOPED_TRACE(bit);
    tHalConfigBssReq req = config_bss(1, 0);
    set(req);
    const uint32_t withRifs = pMac->hal.life.operFlagStores[0], without = pMac->hal.life.operFlagStores[1];
    Msg rsp = L.one(bytes_of(req), 17, 29);
    const auto* r = reinterpret_cast<const tHalConfigBssRsp*>(rsp.data());
    ASSERT_EQ(r->status, 0u);
    uint32_t flags = 0;
    L.rig.host.component([&] { halTable_GetBssOperFlagsWord(pMac, r->bssIdx, &flags); });
    const uint32_t want = (bit >= 0 ? 1u << bit : 0u) | (r->bssIdx & 3u) << 7 | selfIdx << 19;
    EXPECT_EQ(flags & 0x07ffffffu, want);
    // Each new BSS's DPU signatures (they change as the descriptors are reused).
    uint8_t bcSig = 0, mgmtSig = 0;
    L.rig.host.component([&] {
      halDpu_GetSignature(pMac, r->bcastDpuDescIndx, &bcSig);
      halDpu_GetSignature(pMac, r->mgmtDpuDescIndx, &mgmtSig);
    });
    EXPECT_EQ(r->bcastDpuSignature, bcSig);
    EXPECT_EQ(r->mgmtDpuSignature, mgmtSig);
    sigs |= (bcSig != 0 ? 1 : 0) | (mgmtSig != 0 ? 2 : 0);
    EXPECT_EQ(pMac->hal.life.operFlagStores[0], withRifs + (bit == 5 ? 1 : 0));
    EXPECT_EQ(pMac->hal.life.operFlagStores[1], without + (bit == 5 ? 0 : 1));
    ASSERT_EQ(L.status(index_req(18, r->bssIdx), 19, HAL_DELETE_RSP_LEN), 0u);
  }
  EXPECT_EQ(sigs, 3) << "some signature was not 0";
}

// A 2.4 GHz BSS keeps two timing bytes: 80 and 80 (and 40 as the 11b timing) with
// 11b coexistence, else configuration items 76 and 77.
FW_TEST(HalLife, BssTimingBytesFollowElevenBCoexistence) {
  Life L(chip);
  tHalMacContext* pMac = L.pMac;
  ASSERT_EQ(L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN), 0u);
  ASSERT_NE(halCfg_Field(pMac, 76), nullptr);
  ASSERT_NE(halCfg_Field(pMac, 77), nullptr);
  L.rig.host.component([&] {
    st32(const_cast<uint8_t*>(halCfg_Field(pMac, 76)), 3);
    st32(const_cast<uint8_t*>(halCfg_Field(pMac, 77)), 22);
  });
  for (uint8_t llb : {1, 0}) {
    SCOPED_TRACE(static_cast<int>(llb));
    tHalConfigBssReq req = config_bss(1, 0);
    req.llbCoexist = llb;
    req.ssid[0] = 32;  // the longest SSID is taken
    Msg rsp = L.one(bytes_of(req), 17, 29);
    const auto* r = reinterpret_cast<const tHalConfigBssRsp*>(rsp.data());
    ASSERT_EQ(r->status, 0u);
    ASSERT_LT(r->bssIdx, 2);
    const uint8_t* t = pMac->hal.life.bssTimingBytes[r->bssIdx];
    EXPECT_EQ(t[0], llb ? 80 : 3);
    EXPECT_EQ(t[1], llb ? 80 : 22);
    EXPECT_EQ(pMac->hal.life.coex11bTiming, llb ? 40 : 0);
    ASSERT_EQ(L.status(index_req(18, r->bssIdx), 19, HAL_DELETE_RSP_LEN), 0u);
  }
}

// A configured BSS sets the HAL's rate indices from its band's default and multicast
// rates: non-beacon = default, the second non-beacon 0 for MTU mode 1 and else 8, the
// multicast, and the beacon = default, or 8 with bit 3 of the connection mode. An
// override then gives all four one index.
FW_TEST(HalLife, ConfiguredBssSetsTheRateIndices) {
  Life L(chip);
  tHalMacContext* pMac = L.pMac;
  ASSERT_EQ(L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN), 0u);
  uint16_t def = 0, mcast = 0;
  uint32_t got = 1;
  L.rig.host.component([&] { got = halGetDefaultAndMulticastRates(pMac, 1, &def, &mcast); });
  ASSERT_EQ(got, 0u);
  ASSERT_NE(def, 8);
  for (uint8_t conn : {0, 8, 0xf7}) {
    SCOPED_TRACE(static_cast<int>(conn));
    L.rig.host.component([&] { pMac->hal.life.connMode = conn; });
    Msg rsp = L.one(bytes_of(config_bss(1, 0)), 17, 29);
    const auto* r = reinterpret_cast<const tHalConfigBssRsp*>(rsp.data());
    ASSERT_EQ(r->status, 0u);
    EXPECT_EQ(halGetNonBcnRateIdx(pMac), def);
    EXPECT_EQ(halGetDefaultMgmtRateIndex(pMac), mcast);
    EXPECT_EQ(halGetNonBcnRateIdx2(pMac), halMTU_getMode(pMac, r->bssIdx) == 1 ? 0 : 8);
    EXPECT_EQ(halGetBcnRateIdx(pMac), (conn & 8) ? 8 : def);
    if (conn == 0) {
      L.rig.host.component([&] { got = halMsg_OverrideRates(pMac, r->bssStaIdx, 11); });
      EXPECT_EQ(got, 0u);
      EXPECT_EQ(halGetNonBcnRateIdx(pMac), 11);
      EXPECT_EQ(halGetNonBcnRateIdx2(pMac), 11);
      EXPECT_EQ(halGetDefaultMgmtRateIndex(pMac), 11);
      EXPECT_EQ(halGetBcnRateIdx(pMac), 11);
    }
    ASSERT_EQ(L.status(index_req(18, r->bssIdx), 19, HAL_DELETE_RSP_LEN), 0u);
  }
}

// In WMI mode the BSS response goes to the WMI layer with the self MAC, the set-key
// responses are not sent, the removals and the delete-station response are.
FW_TEST(HalLife, WmiModeHandsResponsesOver) {
  Life L(chip);
  L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN);
  WLANWMI_State.initialized = 1;
  // The WMI layer has no vdev of this self address: it drops the response.
  EXPECT_TRUE(L.send(bytes_of(config_bss(1, 0))).empty());
  const tHalBssEntry* bss = halBssTableGetBssInfo(0);
  ASSERT_TRUE(bss->flags & 1);
  const uint8_t ap = bss->peerStaIdx;
  EXPECT_TRUE(L.send(set_sta_key(ap, 4, 16, 1)).empty());
  EXPECT_TRUE(L.send(set_bss_key(0, 4, 1)).empty());
  Msg rmv = hal_msg(28, sizeof(tHalRemoveBssKeyReq));
  reinterpret_cast<tHalRemoveBssKeyReq*>(rmv.data())->encType = 4;
  EXPECT_EQ(L.status(rmv, 29), 0u);
  EXPECT_EQ(L.status(index_req(14, ap), 15, HAL_DELETE_RSP_LEN), 0u);
  EXPECT_TRUE(L.send(index_req(18, 0)).empty());
  EXPECT_TRUE(L.send(del_self(kSelf)).empty());
  WLANWMI_State.initialized = 0;
}

// An update of an existing station keeps its index and the station count; a rate
// setter given 274 keeps the old index.
FW_TEST(HalLife, UpdateKeepsStationAndRateSettersRefuse274) {
  Life L(chip);
  tHalMacContext* pMac = L.pMac;
  L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN);
  tHalConfigBssReq ap = config_bss(0, 0);
  std::memcpy(ap.bssId, kSelf, 6);
  std::memcpy(ap.sta.staMac, kSelf, 6);
  ASSERT_EQ(L.status(bytes_of(ap), 17, 29), 0u);
  Msg add = config_sta(kPeer);
  std::memcpy(reinterpret_cast<tHalStaParams*>(add.data() + 8)->bssId, kSelf, 6);
  Msg first = L.one(add, 13, HAL_CONFIG_STA_RSP_LEN);
  ASSERT_EQ(ld32(first.data() + 8), 0u);
  const uint32_t count = pMac->hal.life.staCount;
  EXPECT_EQ(ld32(L.one(add, 13, HAL_CONFIG_STA_RSP_LEN).data() + 8), 12u);  // the same peer, no update flag
  reinterpret_cast<tHalStaParams*>(add.data() + 8)->updateSta = 1;
  Msg upd = L.one(add, 13, HAL_CONFIG_STA_RSP_LEN);
  EXPECT_EQ(ld32(upd.data() + 8), 0u);
  EXPECT_EQ(upd[12], first[12]);
  EXPECT_EQ(pMac->hal.life.staCount, count);
  const uint16_t before = halGetNonBcnRateIdx(pMac);
  uint32_t r[4] = {};
  L.rig.host.component([&] {
    r[0] = halSetBcnRateIdx(pMac, HAL_TPE_NO_RATE);
    r[1] = halSetMulticastRateIdx(pMac, HAL_TPE_NO_RATE);
    r[2] = halSetNonBcnRateIdx(pMac, HAL_TPE_NO_RATE);
    r[3] = halSetNonBcnRateIdx2(pMac, 9);
  });
  EXPECT_EQ(r[0], 5u);
  EXPECT_EQ(r[1], 5u);
  EXPECT_EQ(r[2], 5u);
  EXPECT_EQ(r[3], 0u);
  EXPECT_EQ(halGetNonBcnRateIdx(pMac), before);
  EXPECT_EQ(halGetNonBcnRateIdx2(pMac), 9);
  EXPECT_TRUE(wlan_test::logged("Illegal TPE rate index 274"));
}

// The host's capability bitmap (FEATURE_CAPS_EXCHANGE_REQ) with the given bits.
Msg host_caps(std::initializer_list<uint32_t> bits) {
  Msg m = hal_msg(175, 24);
  for (uint32_t b : bits) m[8 + b / 8] = static_cast<uint8_t>(m[8 + b / 8] | 1u << (b % 8));
  return m;
}

// Capability 46 on both sides: the key bytes arrive inverted and install the same key
// descriptor as plain bytes did; bit 2 on both sides makes 482 the only BSS length.
FW_TEST(HalLife, HostCapabilitiesChangeKeysAndLengths) {
  Life L(chip);
  tHalMacContext* pMac = L.pMac;
  L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN);
  Msg rsp = L.one(bytes_of(config_bss(1, 0)), 17, 29);
  ASSERT_EQ(ld32(rsp.data() + 8), 0u);
  const uint8_t ap = reinterpret_cast<const tHalConfigBssRsp*>(rsp.data())->bssStaIdx;
  auto key_desc = [&] {
    uint8_t dpu = 255;
    halTable_GetStaDpuIdx(pMac, ap, &dpu);
    const uint8_t id = pMac->hal.dpu.descriptors[dpu].keyId;
    return std::vector<uint8_t>(pMac->hal.dpu.keys[id].desc, pMac->hal.dpu.keys[id].desc + HAL_DPU_KEY_DESC);
  };
  ASSERT_EQ(L.status(set_sta_key(ap, 4, 16, 0x40), 27), 0u);
  const std::vector<uint8_t> plain = key_desc();
  EXPECT_NE(plain, std::vector<uint8_t>(HAL_DPU_KEY_DESC, 0));
  L.send(host_caps({46}));
  Msg inverted = set_sta_key(ap, 4, 16, 0x40);
  for (uint32_t i = 0; i < 16; ++i) reinterpret_cast<tHalSetStaKeyReq*>(inverted.data())->body.key[0].key[i] ^= 0xff;
  ASSERT_EQ(L.status(inverted, 27), 0u);
  EXPECT_EQ(key_desc(), plain);
  // Bit 2 on both sides: 470 bytes are refused, the extended form is the one.
  L.send(host_caps({2, 46}));
  EXPECT_EQ(L.status(bytes_of(config_bss(1, 0)), 17, 29), 5u);
  EXPECT_TRUE(wlan_test::logged("Incorrect message length 470 expected:482"));
  EXPECT_EQ(L.status(cut(config_sta(kPeer)), 13, HAL_CONFIG_STA_RSP_LEN), 5u);
}

// The first descriptor layout (chip revision 0x20000000) carries the third retry
// limit in both 6-bit fields at byte 136 as well (the other layout has no such
// field: the infrastructure road finds 0 there).
FW_TEST(HalLife, FirstTpeLayoutRetryFields) {
  Life L(chip, 0x20000000u);
  ASSERT_EQ(L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN), 0u);
  Msg rsp = L.one(bytes_of(config_bss(1, 0)), 17, 29);
  ASSERT_EQ(ld32(rsp.data() + 8), 0u);
  const uint8_t ap = reinterpret_cast<const tHalConfigBssRsp*>(rsp.data())->bssStaIdx;
  std::vector<uint8_t> d = L.tpe_desc(ap);
  EXPECT_EQ(ld32(d.data() + 0x0c) & 0xfff, 5u | 10u << 4 | 15u << 8);
  EXPECT_EQ(ld16(d.data() + 136), 15u | 15u << 6);
}

// With capability 41 on both sides the extended station block's MU-MIMO bit reaches
// the station entry, and the link manager routes the access point's action frames.
FW_TEST(HalLife, MuMimoFlagOfAnExtendedStation) {
  Life L(chip);
  L.send(host_caps({2, 41}));
  ASSERT_TRUE(halMsg_GetFwWlanFeatCaps(41));
  ASSERT_EQ(L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN), 0u);
  tHalConfigBssReq req = config_bss(1, 0);
  req.header.msgVersion = 1;
  req.sta.extFlags = 1u << 3;
  Msg rsp = L.one(bytes_of(req, HAL_CONFIG_BSS_REQ_EXT_LEN), 17, 29);
  ASSERT_EQ(ld32(rsp.data() + 8), 0u);
  const uint8_t ap = reinterpret_cast<const tHalConfigBssRsp*>(rsp.data())->bssStaIdx;
  EXPECT_EQ(hal_table::g_sta[ap].muMimo, 1);
  // The link manager routes the access point's action frames (subtype 13) to the firmware.
  EXPECT_NE(chip.memory().hw_value(HAL_RXP_FILTER_BASE + 4 * 13) & 0x80000u, 0u);
  // Without the host's bit a new station's flag stays clear.
  ASSERT_EQ(L.status(index_req(18, 0), 19, HAL_DELETE_RSP_LEN), 0u);
  EXPECT_EQ(chip.memory().hw_value(HAL_RXP_FILTER_BASE + 4 * 13) & 0x80000u, 0u);
  L.send(host_caps({2}));
  Msg again = L.one(bytes_of(req, HAL_CONFIG_BSS_REQ_EXT_LEN), 17, 29);
  ASSERT_EQ(ld32(again.data() + 8), 0u);
  EXPECT_EQ(hal_table::g_sta[reinterpret_cast<const tHalConfigBssRsp*>(again.data())->bssStaIdx].muMimo, 0);
}

// The frames power save holds for the stations of a deleted BSS go back to the
// BMU with their command buffers; the records of other stations stay, and the
// first ring index steps past a released record both indices name.
FW_TEST(HalLife, BssDeletionReleasesHeldFrames) {
  Life L(chip);
  ASSERT_EQ(L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN), 0u);
  Msg rsp = L.one(bytes_of(config_bss(1, 0)), 17, 29);
  ASSERT_EQ(ld32(rsp.data() + 8), 0u);
  const uint8_t ap = reinterpret_cast<const tHalConfigBssRsp*>(rsp.data())->bssStaIdx;
  sim::BmuModel& bmu = chip.wlan().bmu();
  uint32_t bd = 0;
  void* buf = nullptr;
  L.rig.host.component([&] {
    bd = bmu.hw_pop(0);
    WCONN_Util_CommandBufferMalloc(32, &buf);
    tHalPsFrameTable& t = halPsFrameTable;
    t.rec[3] = {3, ap, bd, 77, buf, 1};
    t.rec[4] = {4, 40, 0, 0, nullptr, 0};  // a station of no BSS
    t.ring[0] = t.ring[1] = 3;
  });
  ASSERT_NE(bd, 0u);
  ASSERT_EQ(bmu.held().count(bd), 1u);
  ASSERT_EQ(L.status(index_req(18, 0), 19, HAL_DELETE_RSP_LEN), 0u);
  EXPECT_EQ(halPsFrameTable.rec[3].index, HAL_PS_FRAME_FREE);
  EXPECT_EQ(halPsFrameTable.rec[4].index, 4);
  EXPECT_EQ(halPsFrameTable.ring[0], 4);
  EXPECT_EQ(halPsFrameTable.ring[1], 3);
  EXPECT_EQ(bmu.held().count(bd), 0u);
  EXPECT_EQ(bmu.check_ownership(), "");
  halPsFrameTable.rec[4].index = HAL_PS_FRAME_FREE;
  L.status(del_self(kSelf), 128, HAL_DEL_STA_SELF_RSP_LEN);
  EXPECT_TRUE(wlan_test::pools_full());
}

// Before the host's start the units have no device tables: the messages that would
// program them refuse with 5, the others find no station or BSS and answer their table
// status. A BSS entry that the pre-association link state made is there all the same.
// The firmware keeps running, and after the start the same requests work.
namespace {
// SET_TX_POWER: the power in mW (u16 at 8) for a BSS (byte 12).
Msg set_tx_power(uint16_t mW, uint8_t bssIdx) {
  Msg m = hal_msg(134, 13);
  m[8] = static_cast<uint8_t>(mW);
  m[9] = static_cast<uint8_t>(mW >> 8);
  m[12] = bssIdx;
  return m;
}
}  // namespace

FW_TEST(HalLife, LifeCycleMessagesBeforeTheStartAnswerWithoutTouchingTheUnits) {
  Rig rig(chip);
  rig.open_ports();
  Msg link = hal_msg(44, 24);
  std::memcpy(link.data() + 8, kBssid, 6);
  link[14] = 1;
  std::memcpy(link.data() + 18, kSelf, 6);
  rig.send(link);
  rig.apps.read_packets(rig.wlan);
  ASSERT_EQ(halTable_IsBssValid(halGetMacContext(), 0), 0u);
  Msg rmvSta = hal_msg(30, sizeof(tHalRemoveStaKeyReq));
  reinterpret_cast<tHalRemoveStaKeyReq*>(rmvSta.data())->staIdx = 1;
  struct Case {
    const char* what;
    Msg msg;
    uint16_t rsp;
    uint32_t len;
    uint32_t status;
  } cases[] = {
      {"ADD_STA_SELF", add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN, 5},
      {"CONFIG_BSS infrastructure", bytes_of(config_bss(1, 0)), 17, 29, 5},
      {"CONFIG_BSS access point", bytes_of(config_bss(0, 0)), 17, 29, 5},
      {"CONFIG_STA in the BSS", config_sta(kPeer), 13, HAL_CONFIG_STA_RSP_LEN, 5},
      {"UPD_EDCA_PARAMS", upd_edca(0), 37, 12, 5},
      // Nothing to act on: the lookups' statuses.
      {"DEL_STA_SELF", del_self(kSelf), 128, HAL_DEL_STA_SELF_RSP_LEN, 7},
      {"DELETE_STA", index_req(14, 1), 15, HAL_DELETE_RSP_LEN, 7},
      {"DELETE_BSS", index_req(18, 0), 19, HAL_DELETE_RSP_LEN, 14},
      {"SET_BSSKEY", set_bss_key(0, 4, 1), 25, 12, 7},
      {"SET_STAKEY", set_sta_key(1, 4, 16, 0), 27, 12, 18},
      {"RMV_BSSKEY", hal_msg(28, sizeof(tHalRemoveBssKeyReq)), 29, 12, 6},
      {"RMV_STAKEY", rmvSta, 31, 12, 7},
      {"ADD_BA_SESSION", add_ba_session(1, 0, 64, 0), 58, HAL_ADD_BA_SESSION_RSP_LEN, 7},
      {"ADD_BA", index_req(38, 0, HAL_ADD_BA_REQ_LEN), 39, HAL_ADD_BA_RSP_LEN, 5},
      {"DEL_BA", del_ba(1, 0), 41, 12, 7},
      {"TRIGGER_BA", trigger_ba({{1, 1}}, 1), 60, 42, 5},
      // The transmit power of BSS 0 (100 mW): kept, not applied to templates not laid out.
      {"SET_TX_POWER", set_tx_power(100, 0), 135, 12, 5},
  };
  for (const Case& c : cases) {
    rig.send(c.msg);
    ASSERT_FALSE(chip.core().halted()) << c.what << ": " << chip.halt().message;
    Packets p = rig.apps.read_packets(rig.wlan);
    chip.run_until_idle();
    ASSERT_EQ(p.size(), 1u) << c.what;
    EXPECT_EQ(type_of(p[0]), c.rsp) << c.what;
    EXPECT_EQ(p[0].size(), c.len) << c.what;
    EXPECT_EQ(ld32(p[0].data() + (c.rsp == 60 ? 14 : 8)), c.status) << c.what;
  }
  EXPECT_TRUE(wlan_test::logged("CONFIG_BSS before the HAL start"));
  tHalMacContext* pMac = halGetMacContext();
  EXPECT_NE(halTable_IsStaValid(pMac, 1), 0u);  // no station was added
  EXPECT_TRUE(wlan_test::pools_full());

  // Started, the same requests work: the self station is new, the BSS comes up.
  rig.send(hal_msg(0, 16));
  ASSERT_EQ(rig.apps.read_packets(rig.wlan).size(), 1u);
  chip.run_until_idle();
  rig.send(add_self(kSelf));
  Packets self = rig.apps.read_packets(rig.wlan);
  ASSERT_EQ(self.size(), 1u);
  EXPECT_EQ(ld32(self[0].data() + 8), 0u);
  rig.send(bytes_of(config_bss(1, 0)));
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  Packets bss = rig.apps.read_packets(rig.wlan);
  ASSERT_EQ(bss.size(), 1u);
  EXPECT_EQ(type_of(bss[0]), 17);
  EXPECT_EQ(ld32(bss[0].data() + 8), 0u);
  EXPECT_EQ(halGetBssSystemRole(pMac, 0), 3);
}

}  // namespace

namespace {

// An AP BSS on `channel` whose own address is `mac` (its self station).
tHalConfigBssReq ap_bss(const uint8_t* mac, uint16_t channel) {
  tHalConfigBssReq ap = config_bss(0, 0);
  std::memcpy(ap.bssId, mac, 6);
  std::memcpy(ap.selfMacAddr, mac, 6);
  std::memcpy(ap.sta.staMac, mac, 6);
  ap.channel = channel;
  return ap;
}

// An AP's broadcast station takes the firmware add with byte 77 as its update flag; a
// second configuration of the AP finds the broadcast station there and keeps it. L-SIG
// TXOP protection follows byte 35.
FW_TEST(HalLife, AccessPointBroadcastStationKeepsItsIndexOnUpdate) {
  Life L(chip);
  ASSERT_EQ(L.status(add_self(kBssid), 126, HAL_ADD_STA_SELF_RSP_LEN), 0u);
  for (const uint8_t fw : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(fw));
    tHalConfigBssReq ap = ap_bss(kBssid, 6);
    ap.fwBssValue = fw;
    ap.lsigTxopProtection = fw;
    // The configuration records the channel slot it runs on as the home channel.
    gHalLlRadio.homeBssChannelIndex = 99;
    gHalLlRadio.homeBssChannel.channel = 0;
    Msg first = L.one(bytes_of(ap), 17, 29);
    ASSERT_LT(gHalLlRadio.curSlot, HAL_LL_NUM_SLOTS);
    EXPECT_EQ(gHalLlRadio.homeBssChannelIndex, gHalLlRadio.curSlot);
    EXPECT_EQ(gHalLlRadio.homeBssChannel.channel, gHalLlRadio.slot[gHalLlRadio.curSlot].channel);
    EXPECT_NE(gHalLlRadio.homeBssChannel.channel, 0);
    const auto* r = reinterpret_cast<const tHalConfigBssRsp*>(first.data());
    ASSERT_EQ(r->status, 0u);
    const uint8_t bc = r->bssBcastStaIdx, bss = r->bssIdx;
    ASSERT_LT(bc, HAL_NUM_STA);
    ASSERT_NE(bc, r->bssStaIdx);
    EXPECT_EQ(halGetStaTableGetStaInfo(bc)->updateFlag, fw);
    EXPECT_EQ(L.pMac->hal.life.lsigTxop[bss], fw);
    Msg again = L.one(bytes_of(ap), 17, 29);
    r = reinterpret_cast<const tHalConfigBssRsp*>(again.data());
    EXPECT_EQ(r->status, 0u);
    EXPECT_EQ(r->bssBcastStaIdx, bc);
    EXPECT_FALSE(wlan_test::logged("Could not find free Bcast STA"));
    ASSERT_EQ(L.status(index_req(18, bss), 19, HAL_DELETE_RSP_LEN), 0u);
  }
}

// Deleting one of two BSSs on a channel sends the coexistence update with the 11b
// coexistence of the BSS that stays, whichever entry of the table that is.
FW_TEST(HalLife, DeletionCarriesTheRemainingBssElevenBCoexistence) {
  Life L(chip);
  const uint8_t kApMac[6] = {0x02, 0x77, 0, 0, 0, 0x02};
  ASSERT_EQ(L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN), 0u);
  ASSERT_EQ(L.status(add_self(kApMac), 126, HAL_ADD_STA_SELF_RSP_LEN), 0u);
  struct Case {
    uint16_t channel;
    uint8_t coexist;
  } cases[] = {{6, 1}, {11, 0}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    tHalConfigBssReq sta = config_bss(1, 0);  // the station BSS: entry 0, configured again each time
    sta.channel = c.channel;
    sta.llbCoexist = c.coexist;
    Msg s = L.one(bytes_of(sta), 17, 29);
    ASSERT_EQ(reinterpret_cast<const tHalConfigBssRsp*>(s.data())->status, 0u);
    ASSERT_EQ(reinterpret_cast<const tHalConfigBssRsp*>(s.data())->bssIdx, 0);
    Msg a = L.one(bytes_of(ap_bss(kApMac, c.channel)), 17, 29);
    const auto* r = reinterpret_cast<const tHalConfigBssRsp*>(a.data());
    ASSERT_EQ(r->status, 0u);
    ASSERT_EQ(L.status(index_req(18, r->bssIdx), 19, HAL_DELETE_RSP_LEN), 0u);
    const std::string line =
        "same channel: " + std::to_string(c.channel) + ", 11bCoexist: " + std::to_string(c.coexist);
    EXPECT_TRUE(wlan_test::logged(line.c_str())) << line;
  }
}

// Deleting an IBSS (role 2) turns its 11b coexistence timing off and ends the
// reliable-multicast sessions; a station BSS (role 3) leaves both.
FW_TEST(HalLife, IbssDeletionEndsCoexistenceTimingAndReliableMulticast) {
  Life L(chip);
  ASSERT_EQ(L.status(add_self(kSelf), 126, HAL_ADD_STA_SELF_RSP_LEN), 0u);
  struct Case {
    uint32_t bssType;
    uint8_t role;
  } cases[] = {{2, 2}, {0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    tHalConfigBssReq req = config_bss(1, c.bssType);
    req.llbCoexist = 1;  // channel 6: the 11b coexistence timing goes on
    Msg rsp = L.one(bytes_of(req), 17, 29);
    const auto* r = reinterpret_cast<const tHalConfigBssRsp*>(rsp.data());
    ASSERT_EQ(r->status, 0u);
    const uint8_t bss = r->bssIdx;
    ASSERT_EQ(halGetBssSystemRole(L.pMac, bss), c.role);
    EXPECT_EQ(L.pMac->hal.life.coexTimingOn[bss], 1);
    gHalLbp.numLeadSessions = 1;
    ASSERT_EQ(L.status(index_req(18, bss), 19, HAL_DELETE_RSP_LEN), 0u);
    EXPECT_EQ(L.pMac->hal.life.coexTimingOn[bss], c.role == 2 ? 0 : 1);
    EXPECT_EQ(gHalLbp.numLeadSessions, c.role == 2 ? 0 : 1);
    gHalLbp.numLeadSessions = 0;
    L.pMac->hal.life.coexTimingOn[bss] = 0;
  }
}

}  // namespace
