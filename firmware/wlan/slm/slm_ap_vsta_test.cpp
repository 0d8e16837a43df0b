// The SoftAP's virtual stations on the chip model: add and delete (the receive-path
// registers, data-path reason 6), the swap of a station into a general-purpose slot
// and out again with its unsent frames, PS-Poll and U-APSD delivery, the answer
// without a slot, BSS pause and resume, received frames forwarded to the host, and a
// seeded random run after which every BD is accounted for.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chip_io.h"
#include "dalsys.h"
#include "diag_test_support.h"
#include "hal_dpu.h"
#include "hal_mem_map.h"
#include "hal_rxp.h"
#include "hal_slm_if.h"
#include "slm_ap.h"
#include "slm_rx_route.h"
#include "slm_fw_rx_wq.h"
#include "slm_net_test_support.h"
#include "slm_rx.h"
#include "slm_tx.h"
#include "wlan_util_io.h"

namespace {

using namespace slm_net;
using hal_bytes::ld32;
constexpr uint64_t kMs = 19200;
constexpr uint8_t kBssid[6] = {0x02, 0, 0, 0, 0x5a, 0};
constexpr uint32_t kVstaRegs[5] = {0xfb0809b0, 0xfb080990, 0xfb080968, 0xfb080980, 0xfb0809a0};

// BSS 0 as a SoftAP (own station 2, broadcast station 3) with virtual stations 16-40.
struct Vap : Net {
  explicit Vap(sim::Chip& c) : Net(c) {
    tHalBssEntry& b = bss(0);
    b.systemRole = 1;
    b.halBssPersona = 1;
    b.selfStaIdx = kSelf;
    b.bcastStaIdx = kOther;
    std::memcpy(sta(kSelf).mac, kBssid, 6);
    for (ApStaState& s : gApCtx.sta) s = {};
    gApCtx.vsta.awakeBudget = 64;
    gApCtx.vsta.timerPeriod = 10;
    gApCtx.vsta.slotBudgetUs = 20000;
  }
  // A station in a slot keeps its slice timer running, so the chip is never idle:
  // the firmware's side runs through the component line and is given 1 ms.
  template <typename F>
  void on(F f) {
    diag_test::component_work() = f;
    chip.interrupts().pulse(diag_test::kComponentLine);
    chip.run_for(kMs);
  }
  void inject(uint32_t queue, const std::vector<uint8_t>& f, const sim::RxFields& fields) {
    rx.inject(queue, f, fields);
    chip.run_for(kMs);
  }
  static void mac_of(uint8_t s, uint8_t* mac) {
    const uint8_t m[6] = {0x02, 0, 0, 0, static_cast<uint8_t>(0x70 + (s & 1)), s};
    std::memcpy(mac, m, 6);
  }
  void add(uint8_t s, bool qos = true) {
    tHalStaEntry& e = sta(s);
    e.flags = static_cast<uint8_t>(1 | (qos ? 0x10 : 0));
    e.bssIdx = 0;
    e.assocId = s;
    e.staType = 1;
    mac_of(s, e.mac);
    hal_table::set_member_bit(0, s, true);
    on([&] { ApVstaMgmt_AddDelVsta(s, 1); });
  }
  void del(uint8_t s) {
    on([&] { ApVstaMgmt_AddDelVsta(s, 0); });
  }
  // A host frame for station `s` on queue `q`, handed to the BTQM side.
  uint32_t host_frame(uint8_t s, uint8_t q) {
    uint8_t mac[6];
    mac_of(s, mac);
    const uint32_t bd = rx.take_free_bd();
    if (!bd) return 0;
    rx.write(bd, frame(0x88, 0x02, mac, kBssid, {0, 0}), {});
    uint8_t* b = bmu().bd_bytes(bd);
    hal_bytes::st32(b + 20, uint32_t{q} << 7 | uint32_t{s} << 16);
    on([&] { CommonUtility_BtqmEnqueueFrm(static_cast<uint16_t>(bd)); });
    return bd;
  }
  // A frame from station `s` on the exception queue.
  void from(uint8_t s, uint8_t fc0, uint8_t fc1, std::vector<uint8_t> body = {}, uint16_t dur = 0) {
    uint8_t mac[6];
    mac_of(s, mac);
    std::vector<uint8_t> f = frame(fc0, fc1, kBssid, mac, body);
    f[2] = static_cast<uint8_t>(dur);
    f[3] = static_cast<uint8_t>(dur >> 8);
    sim::RxFields rf;
    rf.rx_sta = kSelf;
    inject(SLM_FAR_RX_WQ, f, rf);
  }
  void sleep(uint8_t s) { from(s, 0x48, 0x11); }
  void wake(uint8_t s) { from(s, 0x48, 0x01); }
  void ps_poll(uint8_t s) { from(s, 0xa4, 0x10, {}, static_cast<uint16_t>(s | 0xc000)); }
  void trigger(uint8_t s, uint8_t tid) { from(s, 0x88, 0x11, {tid, 0}); }
  ApGpSlot& slot(uint8_t k) { return gApCtx.slot[k]; }
  // Frames sent to the air since the last call, for station `s`'s address.
  std::vector<sim::TxFrame> sent_to(uint8_t s) {
    uint8_t mac[6];
    mac_of(s, mac);
    std::vector<sim::TxFrame> out;
    for (sim::TxFrame& t : tx.take())
      if (t.frame.size() >= 10 && std::memcmp(&t.frame[4], mac, 6) == 0) out.push_back(std::move(t));
    return out;
  }
};

// The first station sets bit 13 of the five receive registers, clears bit 21 of the
// third and holds data-path reason 6; its address is found in the table; deleting
// the last one undoes all of it.
FW_TEST(SoftApVsta, AddAndDelete) {
  Vap V(chip);
  V.add(30);
  V.add(17);
  V.add(24);
  for (uint32_t r : kVstaRegs) EXPECT_NE(V.reg(r) & 1u << 13, 0u) << std::hex << r;
  EXPECT_EQ(V.reg(kVstaRegs[2]) & 1u << 21, 0u);
  EXPECT_NE(slmFwDataPathMask & 1u << SLM_FWDP_SOFTAP, 0u);
  EXPECT_EQ(gApCtx.vsta.mode, 1);
  EXPECT_EQ(gApCtx.vsta.count, 3);
  for (uint8_t s : {17, 24, 30}) {
    uint8_t mac[6];
    Vap::mac_of(s, mac);
    EXPECT_EQ(ApVstaMgmt_LookupMac(mac), s);
  }
  // Awake stations with nothing to send take the free slots in turn.
  EXPECT_EQ(V.slot(0).vsta, 30);
  EXPECT_EQ(V.slot(1).vsta, 17);
  uint8_t gp = 0;
  EXPECT_EQ(ApVstaMgmt_GetVstaIdx(17, &gp), 1u);
  EXPECT_EQ(gp, 13);
  EXPECT_EQ(ApVstaMgmt_IsVstaActive(13), 1);
  EXPECT_EQ(ApVstaMgmt_IsVstaActive(15), 0);
  V.del(17);
  V.del(30);
  EXPECT_EQ(gApCtx.vsta.mode, 1);
  V.del(24);
  EXPECT_EQ(gApCtx.vsta.mode, 0);
  for (uint32_t r : kVstaRegs) EXPECT_EQ(V.reg(r) & 1u << 13, 0u) << std::hex << r;
  EXPECT_EQ(V.reg(kVstaRegs[2]) & 1u << 21, 1u << 21);
  EXPECT_EQ(slmFwDataPathMask & 1u << SLM_FWDP_SOFTAP, 0u);
  for (const ApGpSlot& g : gApCtx.slot) EXPECT_FALSE(g.active);
  uint8_t mac[6];
  Vap::mac_of(24, mac);
  EXPECT_EQ(ApVstaMgmt_LookupMac(mac), AP_NO_STA);
}

// Four stations fill the slots; a host frame for a fifth waits in its software
// queue until slot 0's slice ends and it is swapped into GP station 12 (the frame
// out with transmit station 12). When it goes to sleep it is swapped out: the
// frames still in station 12's queue go back to the front of its software queue.
FW_TEST(SoftApVsta, SwapInAndOut) {
  Vap V(chip);
  for (uint8_t s : {16, 18, 19, 20}) V.add(s);
  V.add(17);
  EXPECT_FALSE(gApCtx.sta[17].inSlot);
  const uint32_t bd = V.host_frame(17, 2);
  EXPECT_EQ(ApSwQ_QueueCount(17, 2), 1u);
  EXPECT_TRUE(V.sent_to(17).empty());
  chip.run_for(10 * kMs);  // slot 0's slice of 10 ms ends
  EXPECT_EQ(V.slot(0).vsta, 17);
  EXPECT_EQ(V.slot(0).gpSta, 12);
  EXPECT_EQ(gApCtx.sta[17].frameBudget, 64) << "an awake station's budget";
  std::vector<sim::TxFrame> out = V.sent_to(17);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bd, bd);
  EXPECT_EQ(out[0].queue, SLM_TX_WQ);
  EXPECT_EQ(out[0].bd_bytes[22], 12);
  EXPECT_EQ(V.bmu().station(12).last_command, 1u) << "the slot's queues enabled";
  // Frames the hardware has not sent yet, and a frame already in the software queue.
  const uint32_t u1 = V.rx.take_free_bd(), u2 = V.rx.take_free_bd();
  V.bmu().set_btqm_chain(12, 1, {u1, u2});
  const size_t before = V.bmu().station(12).commands.size();
  V.sleep(17);
  const uint32_t later = V.host_frame(17, 1);
  EXPECT_FALSE(gApCtx.sta[17].inSlot);
  EXPECT_NE(V.slot(0).vsta, 17);
  EXPECT_EQ(ApSwQ_QueueCount(17, 1), 3u);
  EXPECT_EQ(gApCtx.sta[17].q[1].head, u1);
  EXPECT_EQ(gApCtx.sta[17].q[1].tail, later);
  EXPECT_TRUE(V.bmu().btqm_chain(12, 1).empty());
  EXPECT_EQ(V.bmu().check_ownership(), "");
  // The swap-out stops the slot's queues and cleans them up once they are drained.
  const std::vector<uint32_t>& cmds = V.bmu().station(12).commands;
  ASSERT_GE(cmds.size(), before + 2);
  EXPECT_EQ(std::vector<uint32_t>(cmds.begin() + before, cmds.begin() + before + 2), (std::vector<uint32_t>{0, 3}));
}

// The descriptors with virtual-station support: a table of 16 hardware slots and the
// virtual stations' copies in memory. The swap-in copies a station's copy into GP
// station 12's descriptor and clears the delivery field (the unaligned word at 0x53,
// written byte by byte, other bits kept); a PS-Poll swap-in sets it; the swap-out
// copies the descriptor back. A BTQM or TPE that never goes idle: the count is 0 and
// the hold and queue registers come back as they were.
FW_TEST(SoftApVsta, DescriptorsAndIdleWaits) {
  Vap V(chip);
  uint32_t table = 0, vtable = 0, stride = 0;
  V.on([&] {
    stride = halTpeGeometry.block;
    void* t = nullptr;
    void* v = nullptr;
    ASSERT_EQ(DALSYS_Malloc(16 * stride, &t), 0u);
    ASSERT_EQ(DALSYS_Malloc(25 * stride, &v), 0u);
    std::memset(t, 0, 16 * stride);
    std::memset(v, 0, 25 * stride);
    ASSERT_TRUE(host_to_chip(t, &table));
    ASSERT_TRUE(host_to_chip(v, &vtable));
    auto* map = static_cast<uint8_t*>(chip_to_host(V.pMac->hal.memMapAddr, MEMMAP_LEN));
    hal_bytes::st32(map + MEMMAP_TPE_STA_SIZE, 16 * stride);
    hal_bytes::st32(map + MEMMAP_TPE_VSTA, vtable);
    WLAN_Util_RegWrite(SLM_REG_TPE_STA_DESC_BASE, table);
    V.pMac->hal.vstaSupport = 1;
  });
  const uint32_t gp12 = table + 12 * stride, copy18 = vtable + 2 * stride;
  // Through the firmware's side (its data cache holds the lines).
  auto put = [&](uint32_t at, uint32_t v, uint32_t len) { V.on([&] { halWriteDeviceMemory(at, &v, len); }); };
  auto get = [&](uint32_t at, uint32_t len) {
    uint32_t v = 0;
    V.on([&] { halReadDeviceMemory(at, &v, len); });
    return v;
  };
  put(copy18 + 8, 0x18181818, 4);
  for (uint32_t i = 0; i < 4; ++i) put(gp12 + 0x53 + i, 0xff, 1);
  V.add(18);
  EXPECT_EQ(V.slot(0).vsta, 18);
  EXPECT_EQ(get(gp12 + 8, 4), 0x18181818u);
  auto delivery = [&](uint32_t desc) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= get(desc + 0x53 + i, 1) << (8 * i);
    return v;
  };
  EXPECT_EQ(delivery(gp12), 0u);  // the copy's field was 0
  put(gp12 + 0x53, 0xab, 1);
  put(gp12 + 12, 0x1234, 4);  // the hardware's own changes go back
  V.sleep(18);
  EXPECT_FALSE(V.slot(0).active);
  EXPECT_EQ(get(copy18 + 12, 4), 0x1234u);
  V.host_frame(18, 0);
  V.ps_poll(18);
  EXPECT_EQ(V.slot(0).vsta, 18);
  EXPECT_EQ(delivery(gp12), 0x0fffffabu);
  EXPECT_EQ(V.sent_to(18).size(), 1u);

  // Engines that never go idle.
  const uint32_t hold = V.reg(0xfb08008c), ctrl1 = V.reg(SLM_REG_BTQM_CTRL1);
  V.bmu().hold_btqm_busy(1u << 1);
  uint32_t n = 99;
  V.bmu().set_btqm_chain(12, 3, {V.rx.take_free_bd()});
  V.on([&] { n = ApVstaMgmt_CountGpStaFrames(0); });
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(logged_any("BMU BTQM TPE and MCU TPE not idle even after 10ms"));
  EXPECT_EQ(V.reg(0xfb08008c), hold);
  EXPECT_EQ(V.reg(SLM_REG_BTQM_CTRL1), ctrl1);
  V.bmu().hold_btqm_busy(0);
  V.on([&] { n = ApVstaMgmt_CountGpStaFrames(0); });
  EXPECT_EQ(n, 1u);
  // A TPE busy at the swap-out is waited for at most 10 ms; the drain still runs.
  V.bmu().hold_tpe_busy(1);
  V.wake(18);
  V.sleep(18);
  EXPECT_TRUE(logged_any("SwapOut: TPE busy 0x1"));
  EXPECT_TRUE(V.bmu().btqm_chain(12, 3).empty());
  EXPECT_EQ(ApSwQ_QueueCount(18, 3), 1u);
  V.bmu().hold_tpe_busy(0);
  EXPECT_EQ(V.bmu().check_ownership(), "");
}

// A sleeping station's PS-Poll delivers one frame with More Data while more remain
// (Retry set), the last without; with its queue empty a PS-Poll gets a NULL. With
// every slot busy, a fifth station's PS-Poll with nothing buffered gets a NULL at once.
FW_TEST(SoftApVsta, PsPollDelivery) {
  Vap V(chip);
  V.add(21, false);
  V.sleep(21);
  EXPECT_EQ(gApCtx.sta[21].psByte & 1, 1);
  EXPECT_FALSE(gApCtx.sta[21].inSlot);  // asleep: out of the slot
  V.host_frame(21, 0);
  V.host_frame(21, 0);
  EXPECT_TRUE(V.sent_to(21).empty());
  for (bool more : {true, false}) {
    V.ps_poll(21);
    std::vector<sim::TxFrame> out = V.sent_to(21);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].frame[0], 0x88);
    EXPECT_EQ((out[0].frame[1] & 0x20) != 0, more);
    EXPECT_NE(out[0].frame[1] & 0x08, 0);
    EXPECT_EQ(out[0].bd_bytes[22], V.slot(0).gpSta);
    EXPECT_EQ(gApCtx.sta[21].frameBudget, 1) << "asleep with a PS-Poll: one frame";
  }
  V.ps_poll(21);
  std::vector<sim::TxFrame> out = V.sent_to(21);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].frame[0], 0x48);  // a NULL
  EXPECT_EQ(out[0].frame[1] & 0x20, 0);

  for (uint8_t s : {16, 17, 18, 19}) V.add(s);
  for (const ApGpSlot& g : gApCtx.slot) EXPECT_TRUE(g.active);
  V.add(22, false);
  V.sleep(22);
  V.ps_poll(22);
  out = V.sent_to(22);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].frame[0], 0x48);
  EXPECT_FALSE(gApCtx.sta[22].inSlot);
  EXPECT_EQ(gApCtx.sta[22].psByte & 0xc, 0);
  EXPECT_EQ(V.bmu().check_ownership(), "");
}

// A U-APSD station's PS-Polls are served from its queues that are not
// delivery-enabled, one frame each, whether it is in a slot already or not.
FW_TEST(SoftApVsta, PsPollsOfAUapsdStation) {
  Vap V(chip);
  V.add(23);
  ApStaState& s = gApCtx.sta[23];
  s.psByte |= 2;
  s.deliveryMask = 1u << 5;
  V.sleep(23);
  for (int i = 0; i < 3; ++i) V.host_frame(23, 0);
  V.tx.take();
  for (int poll = 0; poll < 2; ++poll) {
    SCOPED_TRACE(poll);
    V.ps_poll(23);
    std::vector<sim::TxFrame> out = V.sent_to(23);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].frame[0], 0x88) << "data, not a NULL";
    EXPECT_EQ(out[0].bd_bytes[22], V.slot(0).gpSta);
  }
  EXPECT_EQ(ApSwQ_QueueCount(23, 0), 1u);
}

// A trigger on a delivery-enabled queue serves one service period: 6 frames for a
// maximum of 0, 4 for 2, EOSP on the last; a trigger while the previous period is
// still in the slot's hardware queues is ignored.
FW_TEST(SoftApVsta, UapsdServicePeriods) {
  struct Row {
    uint8_t maxSp;
    uint32_t frames;
  };
  Vap V(chip);
  uint8_t sta = 25;
  for (const Row& r : {Row{0, 6}, Row{2, 4}}) {
    SCOPED_TRACE(r.maxSp);
    ++sta;
    V.add(sta);
    ApStaState& s = gApCtx.sta[sta];
    s.psByte |= 2;  // U-APSD capable
    s.deliveryMask = 0xff;
    s.maxSp = r.maxSp;
    V.sleep(sta);
    for (int i = 0; i < 8; ++i) V.host_frame(sta, 5);
    V.trigger(sta, 5);
    std::vector<sim::TxFrame> out = V.sent_to(sta);
    ASSERT_EQ(out.size(), r.frames);
    EXPECT_EQ(s.frameBudget, r.frames) << "asleep with a trigger: the service period";
    for (uint32_t i = 0; i < out.size(); ++i) {
      const bool last = i + 1 == out.size();
      EXPECT_EQ((out[i].frame[24] & 0x10) != 0, last) << i;
      EXPECT_NE(out[i].frame[1] & 0x20, 0) << i;  // frames remain after each
    }
    EXPECT_EQ(ApSwQ_QueueCount(sta, 5), 8 - r.frames);
    // The slot still holds frames of that period: the next trigger is ignored.
    uint8_t gp = 0;
    ASSERT_EQ(ApVstaMgmt_GetVstaIdx(sta, &gp), 1u);
    const uint32_t held = V.rx.take_free_bd();
    V.bmu().set_btqm_chain(gp, 5, {held});
    V.trigger(sta, 5);
    EXPECT_TRUE(V.sent_to(sta).empty());
    EXPECT_TRUE(logged_any(("UapsdTriggerIgnore: " + std::to_string(sta) + " 1").c_str()));
    V.bmu().set_btqm_chain(gp, 5, {});
    V.bmu().hw_release(held);
    chip.run_for(kMs);
  }
}

// With no station selected before, the selection looks at every index from 16 to 40:
// an awake station alone takes the free slot whatever its index, and one that is
// U-APSD capable counts as awake.
FW_TEST(SoftApVsta, SelectionFindsAnyAwakeStation) {
  const struct {
    uint8_t sta, psByte;
  } rows[] = {{40, 0}, {16, 0}, {17, 2}};
  Vap V(chip);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.sta);
    gApCtx.vsta.lastSelected = AP_NO_STA;
    gApCtx.sta[r.sta].psByte = r.psByte;
    V.add(r.sta);
    EXPECT_EQ(V.slot(0).vsta, r.sta);
    EXPECT_TRUE(V.slot(0).active);
    V.del(r.sta);
  }
}

// A paused BSS's stations are skipped by the selection and their slot is held with
// its remaining time; resuming restarts the slot timer with that time.
FW_TEST(SoftApVsta, BssPauseAndResume) {
  Vap V(chip);
  V.add(16);
  ASSERT_TRUE(V.slot(0).active);
  chip.run_for(3 * kMs);
  V.on([&] { ApVstaMgmt_SetBssPause(0, 0, 1); });
  EXPECT_TRUE(V.slot(0).paused);
  const uint32_t left = V.slot(0).timeLeft;
  EXPECT_GT(left, 0u);
  EXPECT_LT(left, 10u);
  EXPECT_FALSE(V.slot(0).timer.active);
  EXPECT_EQ(V.bmu().station(12).last_command, 0u) << "the held slot's queues stopped";
  // A station added meanwhile does not get a slot.
  V.add(17);
  EXPECT_FALSE(gApCtx.sta[17].inSlot);
  chip.run_for(30 * kMs);
  EXPECT_EQ(V.slot(0).vsta, 16);
  V.on([&] { ApVstaMgmt_SetBssPause(0, 1, 1); });
  EXPECT_FALSE(V.slot(0).paused);
  EXPECT_TRUE(V.slot(0).timer.active);
  EXPECT_LE(V.slot(0).timer.remaining, left);
  EXPECT_GE(V.slot(0).timer.remaining + 1, left);
  EXPECT_EQ(V.bmu().station(12).last_command, 1u) << "and enabled again";
}

// A data frame from a virtual station reaches the host queue with byte 21 = its
// index and the routing byte from the frame filter; NULLs and PS-Polls of unknown
// senders are consumed; a duplicate is dropped.
FW_TEST(SoftApVsta, ReceivedFrames) {
  Vap V(chip);
  V.add(33);
  auto data = [&](uint16_t seq) {
    std::vector<uint8_t> body = {0, 0};
    uint8_t mac[6];
    Vap::mac_of(33, mac);
    std::vector<uint8_t> f = frame(0x88, 0x01, kBssid, mac, body);
    f[22] = static_cast<uint8_t>(seq << 4);
    f[23] = static_cast<uint8_t>(seq >> 4);
    sim::RxFields rf;
    rf.rx_sta = kSelf;
    V.inject(SLM_FAR_RX_WQ, f, rf);
    std::vector<sim::WlanHostFrame> host;
    for (sim::WlanHostFrame& h : V.bmu().take_host_frames())
      if (h.queue == 3) host.push_back(h);
    return host;
  };
  std::vector<sim::WlanHostFrame> h = data(7);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].bd[21], 33);
  EXPECT_EQ(h[0].bd[3], 24);
  EXPECT_NE(ld32(h[0].bd.data()) & 1u << 2, 0u);  // QoS station
  EXPECT_TRUE(data(7).empty());                   // the same sequence number again
  V.on([&] { halRxp_setFrameFilterMask(V.pMac, 2 * 16 + 8, 1u << 19); });
  h = data(8);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].bd[3], 7);
  uint32_t filtered = 0;
  V.on([&] { filtered = halRxp_IsFrameTypeFiltered(V.pMac, 2 * 16 + 8, 19) + halRxp_IsFrameTypeFiltered(V.pMac, 64, 19); });
  EXPECT_EQ(filtered, 1u);
  // NULLs and QoS NULLs carry only the power state: consumed, never forwarded.
  V.bmu().take_host_frames();
  V.from(33, 0x48, 0x11);
  V.from(33, 0x48, 0x01);
  V.from(33, 0xc8, 0x01, {0, 0});
  EXPECT_TRUE(V.bmu().take_host_frames().empty());
  // An unknown sender's PS-Poll is taken off the queue and released before the
  // queue's routing sees it; its disassociation (subtype 10 too, but management) is
  // left to that routing, which counts it and releases it.
  const uint32_t free = V.bmu().free_count();
  const uint32_t seen = slmRxWqStats.excBuffers, released = slmRxWqStats.excReleased;
  V.ps_poll(40);
  EXPECT_EQ(V.bmu().free_count(), free);
  EXPECT_EQ(V.bmu().wq(SLM_FAR_RX_WQ).nr, 0u);
  EXPECT_EQ(slmRxWqStats.excBuffers, seen);
  V.from(40, 0xa0, 0x00, {0x08, 0x00});
  EXPECT_EQ(slmRxWqStats.excBuffers, seen + 1);
  EXPECT_EQ(slmRxWqStats.excReleased, released + 1);
  EXPECT_EQ(V.bmu().free_count(), free);
  EXPECT_EQ(V.bmu().check_ownership(), "");
}

// The fields a forwarded frame carries: BD word 0 bit 3 cleared for data and set for
// management, the station's DPU signature in bits 21-23, for protected QoS data under a
// WEP key the IV's key id in bits 4-6 (not under TKIP or CCMP, nor for a frame that is
// not protected), byte 23 the DPU index.
FW_TEST(SoftApVsta, ForwardedFrameFields) {
  Vap V(chip);
  V.add(33);
  uint8_t dpu = 0, sig = 0;
  // A descriptor of its own whose signature was advanced to 5 (one step per release).
  V.on([&] {
    ASSERT_EQ(halDpu_AllocId(V.pMac, &dpu), 0u);
    for (int i = 0; i < 8 && (halDpu_GetSignature(V.pMac, dpu, &sig), sig != 5); ++i) {
      halDpu_ReleaseDescriptor(V.pMac, dpu);
      halDpu_AllocId(V.pMac, &dpu);
    }
  });
  ASSERT_EQ(sig, 5);
  ASSERT_GT(dpu, 0);
  V.sta(33).dpuIdx = dpu;
  uint8_t mac[6];
  Vap::mac_of(33, mac);
  uint16_t seq = 1;
  auto send = [&](uint8_t fc0, uint8_t fc1, std::vector<uint8_t> body, uint32_t word0) {
    std::vector<uint8_t> f = frame(fc0, fc1, kBssid, mac, body);
    f[22] = static_cast<uint8_t>(seq << 4);
    f[23] = static_cast<uint8_t>(seq >> 4);
    ++seq;
    sim::RxFields rf;
    rf.rx_sta = kSelf;
    rf.word0_bits = word0;
    V.inject(SLM_FAR_RX_WQ, f, rf);
    std::vector<sim::WlanHostFrame> host;
    for (sim::WlanHostFrame& h : V.bmu().take_host_frames())
      if (h.queue == 3) host.push_back(h);
    return host;
  };
  // The BDs come with bits 4-6 all set: they keep them unless a key id replaces them.
  const struct {
    uint32_t encType;
    bool keyIdCopied;
  } rows[] = {{eSIR_ED_WEP40, true}, {eSIR_ED_WEP104, true}, {eSIR_ED_TKIP, false}, {eSIR_ED_CCMP, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.encType);
    V.on([&] { halDpu_SetDescriptorAttributes(V.pMac, dpu, r.encType, 0, 255, 255, 255, 0, 0, 0, 0); });
    // QoS control, then an IV whose key id (byte 3 bits 6-7) is 2, then the payload.
    std::vector<uint8_t> body = {0, 0, 0x11, 0x22, 0x33, 0x80};
    body.insert(body.end(), kDataBody.begin(), kDataBody.end());
    std::vector<sim::WlanHostFrame> h = send(0x88, 0x41, body, 0x78);
    ASSERT_EQ(h.size(), 1u);
    const uint32_t w0 = ld32(h[0].bd.data());
    EXPECT_EQ(w0 >> 4 & 7, r.keyIdCopied ? 2u : 7u);
    EXPECT_EQ(w0 >> 21 & 7, 5u);
    EXPECT_EQ(w0 & 1u << 3, 0u);
    EXPECT_EQ(h[0].bd[23], dpu);
    EXPECT_EQ(h[0].bd[21], 33);
  }
  // Not protected, under a WEP key: the byte where an IV's key id would stand (here the
  // first octet of a SNAP OUI) is not taken.
  V.on([&] { halDpu_SetDescriptorAttributes(V.pMac, dpu, eSIR_ED_WEP40, 0, 255, 255, 255, 0, 0, 0, 0); });
  std::vector<sim::WlanHostFrame> h =
      send(0x88, 0x01, {0, 0, 0xaa, 0xaa, 0x03, 0xc0, 0x00, 0x00, 0x88, 0xb5, 0x11, 0x22}, 0x78);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(ld32(h[0].bd.data()) >> 4 & 7, 7u);
  // An action frame from the station: bit 3 set, the same signature and index.
  h = send(0xd0, 0x00, {}, 0);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_NE(ld32(h[0].bd.data()) & 1u << 3, 0u);
  EXPECT_EQ(ld32(h[0].bd.data()) >> 21 & 7, 5u);
  EXPECT_EQ(h[0].bd[23], dpu);
  EXPECT_EQ(V.bmu().check_ownership(), "");
}

// A probe request from a virtual station goes to the probe handling when its header
// offset plus MPDU length is at most 2048 bytes; one byte more and it is forwarded to
// the host as the station's management frame.
FW_TEST(SoftApVsta, ProbeRequestsFromAVirtualStation) {
  Vap V(chip);
  V.add(33);
  uint8_t mac[6];
  Vap::mac_of(33, mac);
  const struct {
    uint32_t length;  // the MPDU length the BD names (0: the frame's)
    bool probe;
  } rows[] = {{0, true}, {2048 - sim::kRxHeaderOffset, true}, {2049 - sim::kRxHeaderOffset, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.length);
    sim::RxFields rf;
    rf.rx_sta = kSelf;
    rf.length = r.length;
    const uint32_t before = gApCtx.vsta.probeReqs;
    V.bmu().take_host_frames();
    V.inject(SLM_FAR_RX_WQ, frame(0x40, 0, kBcast, mac), rf);
    EXPECT_EQ(gApCtx.vsta.probeReqs - before, r.probe ? 1u : 0u);
    uint32_t forwarded = 0;
    for (sim::WlanHostFrame& h : V.bmu().take_host_frames())
      if (h.queue == 3 && h.bd[21] == 33) ++forwarded;
    EXPECT_EQ(forwarded, r.probe ? 0u : 1u);
  }
  V.tx.take();
}

// A trigger is a QoS frame whose TID's queue (TID t is queue t) is delivery-enabled:
// with nothing buffered and no slot taken the station gets a QoS NULL; the same TID
// with its queue not delivery-enabled changes nothing.
FW_TEST(SoftApVsta, TriggersFollowTheTidsQueue) {
  Vap V(chip);
  for (uint8_t s : {16, 17, 18, 19}) V.add(s);  // every slot busy
  V.add(26);
  ApStaState& s = gApCtx.sta[26];
  s.psByte |= 2;
  V.sleep(26);
  V.sent_to(26);
  for (uint8_t tid = 0; tid < 8; ++tid) {
    SCOPED_TRACE(tid);
    s.deliveryMask = static_cast<uint8_t>(1u << tid);
    V.trigger(26, tid);
    std::vector<sim::TxFrame> out = V.sent_to(26);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].frame[0], 0xc8);
    s.deliveryMask = static_cast<uint8_t>(~(1u << tid));
    V.trigger(26, tid);
    EXPECT_TRUE(V.sent_to(26).empty());
    EXPECT_EQ(s.psByte, 3);
  }
}

// The count of virtual stations in power save moves only when one falls asleep or
// wakes: a PS-Poll or trigger from a sleeping station changes its byte but not the count.
FW_TEST(SoftApVsta, PowerSaveCount) {
  Vap V(chip);
  V.add(20, false);
  V.add(21, false);
  V.sleep(20);
  EXPECT_EQ(gApCtx.vsta.psCount, 1);
  V.sleep(20);
  V.ps_poll(20);
  EXPECT_EQ(gApCtx.vsta.psCount, 1);
  V.sleep(21);
  EXPECT_EQ(gApCtx.vsta.psCount, 2);
  V.ps_poll(21);
  V.wake(20);
  EXPECT_EQ(gApCtx.vsta.psCount, 1);
  V.wake(20);
  V.wake(21);
  EXPECT_EQ(gApCtx.vsta.psCount, 0);
  V.tx.take();
}

// Every slot taken: a fifth awake station waits outside. Deleting a slotted station
// hands its slot to the first awake station waiting even without frames; with all
// slots taken again, a frame for a waiting station goes out once a slot's slice ends
// (its own station has nothing left), with the awake frame budget.
FW_TEST(SoftApVsta, SlotsPassToWaitingStations) {
  Vap V(chip);
  for (uint8_t s : {16, 17, 18, 19}) V.add(s);
  for (const ApGpSlot& g : gApCtx.slot) ASSERT_TRUE(g.active);
  V.add(20);
  EXPECT_FALSE(gApCtx.sta[20].inSlot);
  uint8_t gp = 0, k = AP_GP_SLOTS;
  for (uint8_t i = 0; i < AP_GP_SLOTS; ++i)
    if (V.slot(i).vsta == 17) k = i;
  ASSERT_LT(k, AP_GP_SLOTS);
  V.del(17);
  EXPECT_EQ(V.slot(k).vsta, 20);
  EXPECT_TRUE(V.slot(k).active);
  EXPECT_EQ(ApVstaMgmt_GetVstaIdx(20, &gp), 1u);
  V.add(21);
  EXPECT_FALSE(gApCtx.sta[21].inSlot);
  V.tx.take();
  V.host_frame(21, 1);
  chip.run_for(40 * kMs);
  std::vector<sim::TxFrame> out = V.sent_to(21);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(gApCtx.sta[21].inSlot);
  EXPECT_EQ(gApCtx.sta[21].frameBudget, gApCtx.vsta.awakeBudget);
  EXPECT_EQ(V.bmu().check_ownership(), "");
}

// A virtual station's data on the firmware's receive queue 7 names no station (the
// receive hardware cannot match it): the SoftAP's hook writes the station's index into
// the BD before the frame is routed, so the host sees it as that station's.
FW_TEST(SoftApVsta, FirmwareQueueFramesNameTheVirtualStation) {
  Vap V(chip);
  V.add(33);
  uint8_t mac[6];
  Vap::mac_of(33, mac);
  sim::RxFields rf;
  rf.tx_sta = 254;
  rf.rx_sta = kSelf;
  V.inject(SLM_FW_RX_WQ, frame(0x88, 0x01, kBssid, mac, {0, 0}), rf);  // QoS data
  std::vector<sim::WlanHostFrame> host = V.bmu().take_host_frames();
  ASSERT_EQ(host.size(), 1u);
  EXPECT_EQ(host[0].bd[21], 33);
}

// Seeded random runs (seeds 1 to 8) of power changes, host frames, PS-Polls, triggers and
// slot timers over nine virtual stations (more than the slots): afterwards every BD is on
// exactly one list, and deleting every station returns them all.
FW_TEST(SoftApVsta, RandomRunKeepsEveryBd) {
  Vap V(chip);
  const uint32_t start = V.bmu().free_count();
  const uint8_t stas[] = {16, 17, 19, 22, 25, 28, 31, 36, 40};
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    for (uint8_t s : stas) {
      V.add(s, s % 2 == 0);
      if (s % 3 == 0) {
        gApCtx.sta[s].psByte |= 2;
        gApCtx.sta[s].deliveryMask = 0x0f;
        gApCtx.sta[s].maxSp = s % 4;
      }
    }
    std::mt19937 rng(seed);
    for (int step = 0; step < 300; ++step) {
      const uint8_t s = stas[rng() % (sizeof stas)];
      switch (rng() % 6) {
        case 0: V.sleep(s); break;
        case 1: V.wake(s); break;
        case 2: V.host_frame(s, static_cast<uint8_t>(rng() % 8)); break;
        case 3: V.ps_poll(s); break;
        case 4: V.trigger(s, static_cast<uint8_t>(rng() % 8)); break;
        default: chip.run_for((1 + rng() % 15) * kMs); break;
      }
      if (step % 50 == 0) {
        ASSERT_EQ(V.bmu().check_ownership(), "") << step;
      }
    }
    chip.run_for(30 * kMs);
    V.tx.take();
    EXPECT_EQ(V.bmu().check_ownership(), "");
    for (uint8_t s : stas) V.del(s);
    chip.run_for(5 * kMs);
    V.tx.take();
    V.bmu().take_host_frames();
    chip.run_for(5 * kMs);
    EXPECT_EQ(V.bmu().check_ownership(), "");
    EXPECT_EQ(V.bmu().free_count(), start);
    EXPECT_EQ(gApCtx.vsta.mode, 0);
  }
}

}  // namespace
