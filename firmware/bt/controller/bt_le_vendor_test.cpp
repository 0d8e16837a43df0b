// The LE vendor commands from the test host: multi-advertising instances heard
// on the simulated air, the resolving list's commands and an advertiser's
// resolvable private address reported with its identity, the batch-scan store
// filled by the scanner and read back, the content filters' tables, the
// advertiser tracking's allocation, expiry walk and timer, and the HCI reset of
// these stores. Every trace is decoded by btmon and tshark.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bt_air_test_support.h"
#include "bt_dbg.h"
#include "bt_hci_fixture.h"
#include "bt_le_vendor.h"
#include "chip_bt_air_le.h"
#include "firmware_test.h"
#include "llm_le.h"
#include "bt_llm.h"
#include "llm_test_task.h"
#include "oru.h"
#include "peer_bt_le.h"
#include "slc_le.h"
#include "sys_db.h"
#include "bt_core.h"
#include "sys_le_adv.h"
#include "sys_le_store.h"
#include "sys_le_store_test_support.h"
#include "le_rpa_test_support.h"

using namespace bt_test;
namespace ble = sim::bleair;

namespace {

constexpr std::array<uint8_t, 6> kScanner = {0x01, 0x02, 0x03, 0x04, 0x05, 0xC6};
constexpr std::array<uint8_t, 6> kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0x26};

Bytes cmd(uint16_t opcode, const Bytes& params = {}) {
  Bytes b = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(params.size())};
  b.insert(b.end(), params.begin(), params.end());
  return b;
}
// The return bytes of the command's Command Complete.
Bytes ret_of(Bt& bt, const Bytes& c) {
  for (const Bytes& e : exchange(bt, c))
    if (e[0] == 0x0E && e.size() >= 6 && e[3] == c[0] && e[4] == c[1]) return Bytes(e.begin() + 5, e.end());
  ADD_FAILURE() << "no Command Complete for " << std::hex << (c[0] | c[1] << 8);
  return {};
}
uint8_t status_of(Bt& bt, const Bytes& c) {
  const Bytes r = ret_of(bt, c);
  return r.empty() ? 0xFF : r[0];
}
void on_task(sim::Chip& chip, std::function<void()> work) { llm_test::on_task(chip, std::move(work)); }

// A packet as the link controller queues it; LLM event 19.
void inject(uint8_t type, const std::array<uint8_t, 6>& addr, const Bytes& data, int8_t rssi, uint32_t age = 0) {
  uint8_t* b = BT_BufGet(&BT_StaticPools[SLC_LE_REPORT_POOL]);
  ASSERT_NE(b, nullptr);
  uint32_t n = 0;
  b[n++] = 1;
  b[n++] = 1;
  b[n++] = type;
  b[n++] = 0;
  for (uint8_t v : addr) b[n++] = v;
  b[n++] = static_cast<uint8_t>(data.size());
  for (uint8_t v : data) b[n++] = v;
  b[n++] = static_cast<uint8_t>(rssi);
  const uint32_t at = (SYS_DB_GetNativeClock() - age) & 0x0FFFFFFF;
  for (int i = 0; i < 4; ++i) b[n++] = static_cast<uint8_t>(at >> (8 * i));
  BT_BufLock();
  BT_BufQueuePut(b, &BT_Queues[BT_Q_LE_REPORTS]);
  BT_BufUnlock();
  bt_llm_TriggerEvent(SLC_LE_REPORT_EVENT);
}

// --- Multi-advertising ---------------------------------------------------------------------
Bytes multi_params(uint8_t instance, const std::array<uint8_t, 6>& own, int8_t power) {
  Bytes p = {1, 0xA0, 0x00, 0xA0, 0x00, 3, 1};  // 100 ms, non-connectable, random address
  p.insert(p.end(), own.begin(), own.end());
  p.push_back(0);
  p.insert(p.end(), 6, 0);
  p.push_back(7);  // channels 37-39
  p.push_back(0);
  p.push_back(instance);
  p.push_back(static_cast<uint8_t>(power));
  return p;
}
Bytes multi_data(uint8_t sub, const Bytes& d, uint8_t instance, uint8_t claimed = 0xFF) {
  Bytes p = {sub, claimed == 0xFF ? static_cast<uint8_t>(d.size()) : claimed};
  p.insert(p.end(), d.begin(), d.end());
  p.resize(33, 0);
  p.push_back(instance);
  return p;
}

}  // namespace

FW_TEST(LeVendor, MultiAdvertisingRunsTwoInstancesOnTheAirWithTheirOwnAddressesAndData) {
  Bt bt(chip);
  const std::string path = ::testing::TempDir() + "le_vendor_multi.pcap";
  sim::BtLeDevice scanner(chip.bt_baseband(), {kScanner, true, path});
  scanner.scan(false);
  const std::array<std::array<uint8_t, 6>, 2> own = {{{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xC5},
                                                      {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xC6}}};
  const std::array<Bytes, 2> data = {Bytes{2, 1, 6, 4, 9, 'I', '-', '0'}, Bytes{2, 1, 6, 4, 9, 'I', '-', '1'}};
  for (uint8_t i = 0; i < 2; ++i) {
    EXPECT_EQ(ret_of(bt, cmd(0xFD54, multi_params(i, {}, -10))), (Bytes{0, 1}));
    EXPECT_EQ(ret_of(bt, cmd(0xFD54, multi_data(2, data[i], i))), (Bytes{0, 2}));
    Bytes addr = {4};
    addr.insert(addr.end(), own[i].begin(), own[i].end());
    addr.push_back(i);
    EXPECT_EQ(ret_of(bt, cmd(0xFD54, addr)), (Bytes{0, 4}));
    EXPECT_EQ(ret_of(bt, cmd(0xFD54, {5, 1, i})), (Bytes{0, 5}));
  }
  on_task(chip, [] {
    // -10 dBm asks for the first step above it: -9 dBm, step 4.
    EXPECT_EQ(LLM_leAdvSets[1].tx_power, 4);
    EXPECT_NE(LLM_leAdvSets[0].job, nullptr);
    EXPECT_NE(LLM_leAdvSets[1].job, nullptr);
    EXPECT_EQ(LLM_leCurrentSet, 0);
    EXPECT_TRUE(LLM_LE_multiAdvMode());
  });
  // Refusals: the instance count, 32 data bytes, sub-command 6; sub 0 does nothing.
  EXPECT_EQ(ret_of(bt, cmd(0xFD54, {5, 1, 4})), (Bytes{0x12, 5}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD54, multi_data(2, {}, 1, 32))), (Bytes{0x12, 2}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD54, {6, 0})), (Bytes{0x12, 6}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD54, {0})), (Bytes{0, 0}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD54, {})), (Bytes{0, 0}));
  chip.run_for(600 * kMs);
  std::array<std::set<uint8_t>, 2> channels;
  for (const auto& h : scanner.heard()) {
    if ((h.pdu[0] & 0xF) != ble::kAdvNonconnInd || !h.crc_ok) continue;
    for (uint8_t i = 0; i < 2; ++i) {
      if (!std::equal(own[i].begin(), own[i].end(), h.pdu.begin() + 2)) continue;
      EXPECT_EQ(Bytes(h.pdu.begin() + 8, h.pdu.end()), data[i]);
      EXPECT_TRUE(h.pdu[0] & 0x40) << "TxAdd: a random address";
      channels[i].insert(h.channel);
    }
  }
  EXPECT_EQ(channels[0], (std::set<uint8_t>{37, 38, 39}));
  EXPECT_EQ(channels[1], (std::set<uint8_t>{37, 38, 39}));
  for (uint8_t i = 0; i < 2; ++i) EXPECT_EQ(ret_of(bt, cmd(0xFD54, {5, 0, i})), (Bytes{0, 5}));
  EXPECT_EQ(bt_air_test::run("tshark -r " + path + " -Y '_ws.malformed || btle.crc.incorrect' -T fields "
                             "-e frame.number 2>/dev/null"),
            "");
  (void)decoded_completes(bt.host);
}

// --- Resolving list --------------------------------------------------------------------------

namespace {
using le_rpa_test::ah;
// The Core's sample IRK, most significant byte first, and the RPA of its sample
// prand and hash (least significant byte first).
const Bytes kSampleIrk = {0xEC, 0x02, 0x34, 0xA3, 0x57, 0xC8, 0xAD, 0x05,
                          0x34, 0x10, 0x10, 0xA6, 0x0A, 0x39, 0x7D, 0x9B};
const std::array<uint8_t, 6> kSampleRpa = {0xAA, 0xFB, 0x0D, 0x94, 0x81, 0x70};

// FD55 sub 2: {local IRK, peer IRK, identity, type}, keys as HCI carries them.
Bytes resolv_add(const Bytes& peer_irk_msb, const std::array<uint8_t, 6>& identity, uint8_t type,
                 uint8_t local_fill = 0x5C) {
  Bytes p = {2};
  p.insert(p.end(), 16, local_fill);
  p.insert(p.end(), peer_irk_msb.rbegin(), peer_irk_msb.rend());
  p.insert(p.end(), identity.begin(), identity.end());
  p.push_back(type);
  return p;
}
// Static random form (top bits 11), so that either address type takes it.
std::array<uint8_t, 6> identity_of(uint8_t i) { return {i, 0x10, 0x20, 0x30, 0x40, 0xD0}; }
Bytes irk_of(uint8_t i) {
  Bytes k(16);
  for (int b = 0; b < 16; ++b) k[b] = static_cast<uint8_t>(i * 17 + b);
  return k;
}
}  // namespace

FW_TEST(LeVendor, ResolvingListCommandsAnswerWithTheFreeCountAndResolveTheSampleAddress) {
  ASSERT_EQ(ah(kSampleIrk, 0x708194), 0x0DFBAAu);
  Bt bt(chip);
  diag_test::Host diag(chip);
  diag.connect();
  diag.enable_messages(0x1f);
  diag.ctrl(sim::DiagHost::LogMask(1, 3, 1, std::vector<uint8_t>(258, 0xFF)));
  // Three entries: the sample IRK at index 0.
  EXPECT_EQ(ret_of(bt, cmd(0xFD55, resolv_add(kSampleIrk, identity_of(0), 0))), (Bytes{0, 2, 31}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD55, resolv_add(irk_of(1), identity_of(1), 0))), (Bytes{0, 2, 30}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD55, resolv_add(irk_of(2), identity_of(2), 1))), (Bytes{0, 2, 29}));
  // An identity that is itself a resolvable private address.
  EXPECT_EQ(ret_of(bt, cmd(0xFD55, resolv_add(irk_of(3), {1, 2, 3, 4, 5, 0x45}, 1))), (Bytes{0x12, 2}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD55, {5, 3})), (Bytes{0x12, 5}));  // i = count
  EXPECT_EQ(ret_of(bt, cmd(0xFD55, {7})), (Bytes{0x01, 7}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD55, {0})), (Bytes{0x01, 0}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD55, {1, 1})), (Bytes{0, 1}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD55, {2, 0})), (Bytes{0x12, 2}));  // too short

  // An advertiser on the air from the sample RPA is reported with identity 0.
  const std::string path = ::testing::TempDir() + "le_vendor_rpa.pcap";
  sim::BtLeDevice adv(chip.bt_baseband(), {kSampleRpa, true, path});
  adv.advertise(ble::kAdvNonconnInd, {2, 1, 6});
  ASSERT_EQ(status_of(bt, cmd(0x200B, {0, 0x20, 0, 0x10, 0, 0, 0})), 0);
  ASSERT_EQ(status_of(bt, cmd(0x200C, {1, 1})), 0);
  chip.run_for(200 * kMs);
  bt.host.settle();
  std::vector<Bytes> reports;
  for (const Bytes& e : bt.host.events)
    if (e.size() > 12 && e[0] == 0x3E && e[2] == 0x02) reports.push_back(e);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0][5], 0);
  EXPECT_TRUE(std::equal(reports[0].begin() + 6, reports[0].begin() + 12, identity_of(0).begin()));
  adv.stop_advertising();
  ASSERT_EQ(status_of(bt, cmd(0x200C, {0, 0})), 0);
  // Entry 0 read back: the key as the host set it, type, identity, current address.
  const std::array<uint8_t, 6> id0 = identity_of(0);
  Bytes want = {0, 5, 0};
  want.insert(want.end(), kSampleIrk.rbegin(), kSampleIrk.rend());
  want.push_back(0);
  want.insert(want.end(), id0.begin(), id0.end());
  want.insert(want.end(), kSampleRpa.begin(), kSampleRpa.end());
  EXPECT_EQ(ret_of(bt, cmd(0xFD55, {5, 0})), want);

  // Removing entry 0 of three moves 1 and 2 down.
  Bytes remove = {3};
  remove.insert(remove.end(), id0.begin(), id0.end());
  remove.push_back(0);
  EXPECT_EQ(ret_of(bt, cmd(0xFD55, remove)), (Bytes{0, 3, 30}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD55, remove)), (Bytes{0x12, 3}));
  for (uint8_t i = 0; i < 2; ++i) {
    const Bytes r = ret_of(bt, cmd(0xFD55, {5, i}));
    ASSERT_EQ(r.size(), 32u);
    EXPECT_EQ(r[19], i == 0 ? 0 : 1);
    EXPECT_TRUE(std::equal(r.begin() + 20, r.begin() + 26, identity_of(static_cast<uint8_t>(i + 1)).begin()));
  }
  // Filled to 32: the 33rd add answers 0x07; clear empties it.
  for (uint8_t i = 3; i <= 32; ++i) {
    const Bytes r = ret_of(bt, cmd(0xFD55, resolv_add(irk_of(i), identity_of(i), 0)));
    ASSERT_EQ(r, (Bytes{0, 2, static_cast<uint8_t>(32 - i)})) << int(i);
  }
  EXPECT_EQ(ret_of(bt, cmd(0xFD55, resolv_add(irk_of(40), identity_of(40), 0))), (Bytes{0x07, 2}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD55, {4})), (Bytes{0, 4, 32}));
  on_task(chip, [] { EXPECT_EQ(SYS_resolvList.count, 0); });

  // No diag record carries a key: not the sample IRK nor the local key bytes.
  diag.pump();
  const Bytes local(16, 0x5C);
  for (const Bytes& key : {Bytes(kSampleIrk.rbegin(), kSampleIrk.rend()), local}) {
    EXPECT_EQ(std::search(diag.raw.begin(), diag.raw.end(), key.begin(), key.end()), diag.raw.end());
  }
  // The dump names the entries by index, identity and type, as subsystem 4 with mask 4.
  bool dumped = false;
  for (const sim::DiagMessage& m : diag.decoder.messages)
    dumped = dumped || (m.text.find(" 0: Addr:d0:40:30:20:10:01  Type:0") != std::string::npos && m.ss_id == 4 &&
                        m.level == 4);  // the database's subsystem id and mask
  EXPECT_TRUE(dumped);
  (void)decoded_completes(bt.host);
}

FW_TEST(LeVendor, AHashMatchingTwoEntriesResolvesToTheFirstAndTheAddressTextIsMostSignificantFirst) {
  diag_test::boot(chip);
  on_task(chip, [] {
    const uint8_t local[16] = {};
    uint8_t same[16], other[16];
    for (int i = 0; i < 16; ++i) same[i] = static_cast<uint8_t>(kSampleIrk[15 - i]), other[i] = static_cast<uint8_t>(i);
    for (uint8_t i = 0; i < 6; ++i) {
      const std::array<uint8_t, 6> id = identity_of(i);
      ASSERT_EQ(SYS_ResolvAdd(local, i == 1 || i == 4 ? same : other, id.data(), 0), i);
    }
    EXPECT_EQ(SYS_ResolvResolve(kSampleRpa.data()), 1);
    const uint8_t a[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_STREQ(SYS_FormatBdAddr(a), "06:05:04:03:02:01");
    EXPECT_STREQ(SYS_FormatBdAddr(nullptr), "") << "no address: the buffer is emptied";
    SYS_ResolvClear();
  });
}

// --- Batch scan --------------------------------------------------------------------------------

namespace {
// FD57: a batched filter for every advertisement, filtering on.
void batched_filter(Bt& bt) {
  Bytes p = {1, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(-127), 2, 0, 0, 0, static_cast<uint8_t>(-127), 0, 0};
  ASSERT_EQ(ret_of(bt, cmd(0xFD57, p))[0], 0);
  ASSERT_EQ(ret_of(bt, cmd(0xFD57, {0, 1})), (Bytes{0, 0, 1}));
}
Bytes batch_params(uint8_t mode, uint32_t listen, uint32_t period, uint8_t discard = 0) {
  Bytes p = {3, mode};
  for (uint32_t v : {listen, period})
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
  p.push_back(0);
  p.push_back(discard);
  return p;
}
}  // namespace

FW_TEST(LeVendor, BatchScanStoresMergedResultsAndHandsThemBackWithTheirAge) {
  Bt bt(chip);
  // Before the enable, every other sub-command is refused as out of order.
  EXPECT_EQ(ret_of(bt, cmd(0xFD56, {2, 50, 50, 0})), (Bytes{0x0C, 2}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD56, {5})), (Bytes{0x12, 5}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD56, {1, 1})), (Bytes{0, 1}));
  // A share of 101 changes nothing.
  EXPECT_EQ(ret_of(bt, cmd(0xFD56, {2, 101, 50, 0})), (Bytes{0x12, 2}));
  on_task(chip, [] {
    EXPECT_EQ(SYS_batchScan.full_share, 50);
    EXPECT_EQ(SYS_batchStore.size, 1024u);
  });
  EXPECT_EQ(ret_of(bt, cmd(0xFD56, {4, 1})), (Bytes{0, 4, 1, 0}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD56, {4, 3})), (Bytes{0x12, 4}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD56, batch_params(1, 0x10, 0x08))), (Bytes{0x12, 3}));  // window below interval
  EXPECT_EQ(ret_of(bt, cmd(0xFD56, batch_params(1, 0x10, 0x20, 2))), (Bytes{0x12, 3}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD56, batch_params(3, 0x10, 0x0800))), (Bytes{0, 3}));
  batched_filter(bt);
  on_task(chip, [] {
    EXPECT_EQ(SYS_leBackgroundScan.state, 1);
    EXPECT_EQ(SYS_leBackgroundScan.modes, 3);
    EXPECT_TRUE(LLM_leScanner().run_state & 0x80);
  });
  // Two sightings in one scan period: one truncated result, count 2, RSSIs summed;
  // nothing reported to the host while the batch scan runs alone.
  bt.host.events.clear();
  on_task(chip, [] {
    inject(3, kPeer, {2, 0x0A, 0xF4}, -40);
    inject(3, kPeer, {2, 0x0A, 0xF4}, -60);
  });
  chip.run_for(10 * kMs);
  on_task(chip, [] {
    const SYS_BatchStore& s = SYS_batchStore;
    ASSERT_EQ(s.trunc_end - s.low, 20);
    const auto& e = *reinterpret_cast<const SYS_BatchTruncEntry*>(s.low);
    EXPECT_EQ(e.count, 2);
    EXPECT_EQ(static_cast<int16_t>(e.rssi_sum), -100);
    EXPECT_EQ(e.tx_power, -12);
    EXPECT_EQ(s.high - s.full_start, 80) << "one full result: the second is the same";
  });
  bt.host.settle();
  EXPECT_TRUE(of_code(bt.host.events, 0x3E).empty());
  // The next scan period (1.28 s later) gives a second truncated result.
  chip.run_for(1300 * kMs);
  on_task(chip, [] { inject(3, kPeer, {2, 0x0A, 0xF4}, -50); });
  chip.run_for(10 * kMs);
  on_task(chip, [] { EXPECT_EQ(SYS_batchStore.trunc_end - SYS_batchStore.low, 40); });
  // Reading hands back one result at a time: average RSSI and age.
  Bytes r = ret_of(bt, cmd(0xFD56, {4, 1}));
  ASSERT_EQ(r.size(), 15u);
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 4), (Bytes{0, 4, 1, 1}));
  EXPECT_TRUE(std::equal(kPeer.begin(), kPeer.end(), r.begin() + 4));
  EXPECT_EQ(static_cast<int8_t>(r[11]), -12);
  EXPECT_EQ(static_cast<int8_t>(r[12]), -50);
  r = ret_of(bt, cmd(0xFD56, {4, 2}));
  ASSERT_EQ(r.size(), 4u + 11u + 1u + 3u + 1u);
  EXPECT_EQ(r[3], 1);
  EXPECT_EQ(r[15], 3);  // the advertising data's length, then the data
  EXPECT_EQ(r[16 + 3], 0);  // no scan response
  // A result stored 3200 half-slots before the read: 1000 ms.
  EXPECT_EQ(ret_of(bt, cmd(0xFD56, batch_params(0, 0, 0))), (Bytes{0, 3}));
  bt.host.events.clear();
  on_task(chip, [] {
    BT_BatchStoreResetTrunc(&SYS_batchStore);
    SYS_BatchTruncEntry e{};
    e.time = (SYS_DB_GetNativeClock() - 3200) & 0x0FFFFFFF;
    e.count = 1;
    ASSERT_EQ(BT_BatchStoreAppendTrunc(&SYS_batchStore, reinterpret_cast<const uint8_t*>(&e)), 1u);
    const uint8_t read[] = {0x56, 0xFD, 2, 4, 1};
    PFAL_DBG_LeBatchScanCommand(read);
  });
  bt.host.wait_events(1, kBound);
  bt.host.settle();
  ASSERT_EQ(bt.host.events.size(), 1u);
  r.assign(bt.host.events[0].begin() + 5, bt.host.events[0].end());
  ASSERT_EQ(r.size(), 15u);
  EXPECT_EQ(r[13] | r[14] << 8, 1000);
  EXPECT_EQ(ret_of(bt, cmd(0xFD56, {1, 0})), (Bytes{0, 1}));
  on_task(chip, [] { EXPECT_EQ(SYS_batchStore.low, nullptr); });
  (void)decoded_completes(bt.host);
}

FW_TEST(LeVendor, TheBatchStoreKeepsItsSharesNotifiesOnceAndReplacesByTheDiscardRule) {
  Bt bt(chip);
  static uint32_t used_at_stop, dropped_weak, full_dups;
  on_task(chip, [] {
    SYS_BatchScanReset();
    ASSERT_EQ(BT_BatchStoreCreate(&SYS_batchStore, 1000, 20, 80), 1u);
    SYS_BatchScanControl& c = SYS_batchScan;
    c.trunc_share = 50;
    c.threshold_bytes = 100;
    // Different advertisers (in one period) until appending stops.
    for (uint8_t i = 0; i < 40; ++i) {
      SYS_BatchTruncEntry e{};
      e.time = SYS_DB_GetNativeClock() - 100u * i;
      e.count = 1;
      e.rssi_sum = static_cast<uint16_t>(-30);
      e.address[0] = i;
      SYS_BatchStoreReport(reinterpret_cast<const uint8_t*>(&e), 1);
    }
    used_at_stop = static_cast<uint32_t>(SYS_batchStore.trunc_end - SYS_batchStore.low);
    // Discard rule 1: every average above 20, so a new result is dropped.
    c.discard_rule = 1;
    for (uint8_t* p = SYS_batchStore.low; p < SYS_batchStore.trunc_end; p += 20)
      reinterpret_cast<SYS_BatchTruncEntry*>(p)->rssi_sum = 30;
    SYS_BatchTruncEntry n{};
    n.count = 1;
    n.address[0] = 200;
    SYS_BatchStoreReport(reinterpret_cast<const uint8_t*>(&n), 1);
    dropped_weak = SYS_BatchFindTrunc(reinterpret_cast<const uint8_t*>(&n)) == nullptr;
    // A full result equal in address, type and data but not scan response is dropped.
    SYS_BatchFullEntry f{};
    f.data_length = 3;
    f.data[0] = 2, f.data[1] = 1, f.data[2] = 6;
    SYS_BatchStoreReport(reinterpret_cast<const uint8_t*>(&f), 0);
    f.rsp_length = 2;
    f.rsp[0] = 1, f.rsp[1] = 0xFF;
    SYS_BatchStoreReport(reinterpret_cast<const uint8_t*>(&f), 0);
    full_dups = static_cast<uint32_t>(SYS_batchStore.high - SYS_batchStore.full_start);
    EXPECT_EQ(BT_BatchStoreFree(&SYS_batchStore), 1u);
  });
  // 500 >= used + 20 holds up to 480 bytes used: the 25th result is the last.
  EXPECT_EQ(used_at_stop, 500u);
  bt.host.settle();
  EXPECT_EQ(std::count(bt.host.events.begin(), bt.host.events.end(), Bytes{0xFF, 1, 0x54}), 1);
  EXPECT_TRUE(dropped_weak);
  EXPECT_EQ(full_dups, 80u);
}

// The store's primitives and searches on a 200-byte store: appending and prepending
// up to the other region, removal by the region's last (first) entry, searches over
// every entry and every compared field, the oldest and weakest picks.
FW_TEST(LeVendor, TheBatchStorePrimitivesAndSearches) {
  Bt bt(chip);
  on_task(chip, [] {
    SYS_BatchStore& s = SYS_batchStore;
    (void)BT_BatchStoreFree(&s);
    ASSERT_EQ(BT_BatchStoreCreate(&s, 200, 20, 80), 1u);
    auto trunc = [](uint8_t id) {
      SYS_BatchTruncEntry e{};
      e.address_type = 1;
      e.address[0] = id;
      e.tx_power = 4;
      e.period = 7;
      e.count = 1;
      return e;
    };
    auto bytes = [](const auto& e) { return reinterpret_cast<const uint8_t*>(&e); };
    for (uint8_t id : {10, 11, 12}) ASSERT_EQ(BT_BatchStoreAppendTrunc(&s, bytes(trunc(id))), 1u);
    // Found up to the last entry; each of type, address, Tx power and period must match.
    EXPECT_EQ(SYS_BatchFindTrunc(bytes(trunc(12))), s.low + 40);
    SYS_BatchTruncEntry other = trunc(12);
    other.address[5] = 1;
    EXPECT_EQ(SYS_BatchFindTrunc(bytes(other)), nullptr);
    other = trunc(12);
    other.address_type = 0;
    EXPECT_EQ(SYS_BatchFindTrunc(bytes(other)), nullptr);
    other = trunc(12);
    other.period = 8;
    EXPECT_EQ(SYS_BatchFindTrunc(bytes(other)), nullptr);
    // Removal: only an entry's own start; the last entry moves into its place.
    EXPECT_EQ(BT_BatchStoreRemoveTrunc(&s, s.low + 1), 0u);
    EXPECT_EQ(BT_BatchStoreRemoveTrunc(&s, s.low + 20), 1u);
    EXPECT_EQ(s.trunc_end, s.low + 40);
    EXPECT_EQ(reinterpret_cast<SYS_BatchTruncEntry*>(s.low + 20)->address[0], 12);
    // Full results go below the high end, the newest lowest, down to the truncated end.
    SYS_BatchFullEntry f{};
    f.address_type = 1;
    f.data_length = 3;
    f.data[0] = 2, f.data[1] = 1, f.data[2] = 6;
    SYS_BatchFullEntry g = f;
    g.data[2] = 7;
    EXPECT_EQ(BT_BatchStorePrependFull(&s, bytes(f)), 1u);
    EXPECT_EQ(BT_BatchStorePrependFull(&s, bytes(g)), 1u);
    EXPECT_EQ(s.full_start, s.low + 40);
    EXPECT_EQ(BT_BatchStorePrependFull(&s, bytes(f)), 0u);
    EXPECT_EQ(BT_BatchStoreAppendTrunc(&s, bytes(trunc(13))), 0u);
    EXPECT_EQ(s.full_start, s.low + 40);
    EXPECT_EQ(SYS_BatchFindFull(bytes(f)), s.high - 80);
    EXPECT_EQ(SYS_BatchFindFull(bytes(g)), s.high - 160);
    SYS_BatchFullEntry h = f;
    h.data[2] = 8;
    EXPECT_EQ(SYS_BatchFindFull(bytes(h)), nullptr);
    // A length above 31 compares the 31 data bytes only, not the scan response after them.
    SYS_BatchFullEntry* stored = reinterpret_cast<SYS_BatchFullEntry*>(s.high - 80);
    stored->data_length = 32;
    h = *stored;
    h.rsp_length = 5;
    EXPECT_EQ(SYS_BatchFindFull(bytes(h)), s.high - 80);
    // The searches take the buffer lock themselves and hand the caller's back held.
    BT_BufLock();
    (void)SYS_BatchFindTrunc(bytes(trunc(10)));
    (void)SYS_BatchFindFull(bytes(f));
    const uint32_t irq_disabled = oru_int_lock();
    if (!irq_disabled) oru_int_free();
    BT_BufUnlock();
    EXPECT_EQ(irq_disabled, 0x80u);
    // The oldest: the greatest age, never one of age 0.
    const uint32_t now = 0x1000;
    reinterpret_cast<SYS_BatchTruncEntry*>(s.low)->time = now - 5;
    reinterpret_cast<SYS_BatchTruncEntry*>(s.low + 20)->time = now - 9;
    EXPECT_EQ(SYS_BatchOldestTrunc(now), s.low + 20);
    reinterpret_cast<SYS_BatchTruncEntry*>(s.low)->time = now;
    reinterpret_cast<SYS_BatchTruncEntry*>(s.low + 20)->time = now;
    EXPECT_EQ(SYS_BatchOldestTrunc(now), nullptr);
    EXPECT_EQ(BT_BatchStoreFree(&s), 1u);
  });
}

// --- Content filters and tracking -----------------------------------------------------------

namespace {
Bytes filter_add(uint8_t index, uint8_t delivery, uint8_t features = 0, uint8_t sightings = 0,
                 uint16_t found_ms = 0, uint16_t lost_ms = 0) {
  return {1,
          0,
          index,
          features,
          0,
          0,
          0,
          0,
          static_cast<uint8_t>(-127),
          delivery,
          static_cast<uint8_t>(found_ms),
          static_cast<uint8_t>(found_ms >> 8),
          sightings,
          static_cast<uint8_t>(-127),
          static_cast<uint8_t>(lost_ms),
          static_cast<uint8_t>(lost_ms >> 8)};
}
}  // namespace

FW_TEST(LeVendor, ContentFilterCommandsFillTheTablesInTheirOrder) {
  Bt bt(chip);
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, filter_add(1, 0))), (Bytes{0, 1, 0, 15}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, filter_add(2, 2))), (Bytes{0, 1, 0, 14}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, filter_add(3, 1, 0x3D))), (Bytes{0, 1, 0, 13}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, filter_add(3, 1))), (Bytes{0x0C, 1, 0, 13}));  // exists
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, filter_add(16, 1))), (Bytes{0x12, 1, 0, 13}));  // beyond F
  Bytes bad_logic = filter_add(4, 1);
  bad_logic[7] = 2;
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, bad_logic)), (Bytes{0x12, 1, 0, 13}));
  on_task(chip, [] {
    const SYS_AdvFilterList& l = SYS_advFilters.filters;
    ASSERT_EQ(l.count, 3);
    EXPECT_EQ(l.entries[0].filter_index, 3);  // on found goes first
    EXPECT_EQ(l.entries[1].filter_index, 1);
    EXPECT_EQ(l.entries[2].filter_index, 2);
    EXPECT_EQ(l.on_found, 1);
  });
  // Patterns of filter 3: an address, a 16-bit service UUID with its mask, a
  // name, manufacturer data with its mask.
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {2, 0, 3, 1, 2, 3, 4, 5, 6, 0})), (Bytes{0, 2, 0, 31}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {3, 0, 3, 0x0D, 0x18, 0xFF, 0xFF})), (Bytes{0, 3, 0, 31}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {3, 0, 3, 0x0D, 0x18, 0xFF, 0xFF})), (Bytes{0, 3, 0, 31}));  // once
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {3, 0, 3, 0x0D, 0x18, 0xFF})), (Bytes{0x12, 3, 0, 31}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {5, 0, 3, 'B', 'E', 'A', 'T'})), (Bytes{0, 5, 0, 31}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {6, 0, 3, 0x34, 0x12, 0xFF, 0xFF})), (Bytes{0, 6, 0, 31}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {5, 0, 1, 'N', 'A', 'M', 'E'})), (Bytes{0, 5, 0, 30}));
  // Refusals: 30 name bytes without a mask, no data at all, a length below 3.
  Bytes long_name = {5, 0, 3};
  long_name.insert(long_name.end(), 30, 'x');
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, long_name)), (Bytes{0x12, 5, 0, 30}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {5, 0, 3})), (Bytes{0x12, 5, 0, 30}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {5, 0})), (Bytes{0x12, 5, 0, 0}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {7})), (Bytes{0x12, 7, 0, 0}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {9})), (Bytes{0x12}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {2, 1, 3, 9, 9, 9, 9, 9, 9, 0})), (Bytes{0x17, 2, 1, 31}));
  on_task(chip, [] {
    const SYS_AdvPatternList& s = SYS_advFilters.service;
    ASSERT_EQ(s.count, 1);
    EXPECT_EQ(s.entries[0].uuid[12], 0x0D);
    EXPECT_EQ(s.entries[0].uuid[13], 0x18);
    EXPECT_EQ(s.entries[0].uuid[0], 0xFB);  // the base UUID around it
    EXPECT_EQ(SYS_AdvCount(s.counters, s.counter_count, 3), 1);
    const uint8_t v[2] = {0x0D, 0x18};
    EXPECT_EQ(SYS_AdvUuidFind(&s, 0x03, v, 3), 0);
    const uint8_t w[2] = {0x0E, 0x18};
    EXPECT_EQ(SYS_AdvUuidFind(&s, 0x03, w, 3), 255);
    const uint8_t beat[4] = {'B', 'E', 'A', 'T'}, company[3] = {0x34, 0x12, 0x99};
    EXPECT_NE(SYS_AdvDataFind(&SYS_advFilters.name, 5, beat, 4, 3), 255);
    EXPECT_EQ(SYS_AdvDataFind(&SYS_advFilters.name, 5, beat, 3, 3), 255);  // "BEA" is another name
    EXPECT_NE(SYS_AdvDataFind(&SYS_advFilters.manufacturer, 6, company, 3, 3), 255);
  });
  // Removing a pattern that is not there answers 0x17, an unknown action 0x12, and
  // clearing an index empties its patterns of that kind.
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {3, 1, 3, 0x0E, 0x18, 0xFF, 0xFF})), (Bytes{0x17, 3, 1, 31}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {6, 1, 3, 0x99, 0x99, 0xFF, 0xFF})), (Bytes{0x17, 6, 1, 31}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {2, 3, 3})), (Bytes{0x12, 2, 3, 31}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {3, 3, 3})), (Bytes{0x12, 3, 3, 31}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {6, 3, 3})), (Bytes{0x12, 6, 3, 31}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {4, 0, 3, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF})), (Bytes{0, 4, 0, 31}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {4, 2, 3})), (Bytes{0, 4, 2, 32}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {6, 2, 3})), (Bytes{0, 6, 2, 32}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {2, 2, 3})), (Bytes{0, 2, 2, 32}));
  // Deleting filter 3 leaves no pattern of index 3 in any list.
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {1, 1, 3})), (Bytes{0, 1, 1, 14}));
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {1, 1, 3})), (Bytes{0x17, 1, 1, 14}));
  on_task(chip, [] {
    const SYS_AdvFilterTables& t = SYS_advFilters;
    EXPECT_EQ(t.filters.on_found, 0);
    EXPECT_EQ(t.addresses.count, 0);
    EXPECT_EQ(t.service.count, 0);
    EXPECT_EQ(t.manufacturer.count, 0);
    ASSERT_EQ(t.name.count, 1);
    EXPECT_EQ(t.name.entries[0].filter_index, 1);
    EXPECT_EQ(SYS_AdvCount(t.service.counters, t.service.counter_count, 3), 0);
  });
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {1, 2})), (Bytes{0, 1, 2, 16}));
  (void)decoded_completes(bt.host);
}

FW_TEST(LeVendor, TrackingAllocatesExpiresAtItsBoundsAndReportsALostAdvertiserOnItsTimer) {
  Bt bt(chip);
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, {0, 1})), (Bytes{0, 0, 1}));
  static uint32_t walks;
  on_task(chip, [] {
    SYS_TrackTable& t = SYS_trackTable;
    EXPECT_EQ(t.chain_count, 16);
    ASSERT_EQ(t.entry_count, 32);
    for (uint32_t i = 0; i < 29; ++i) t.entries[i].kind = 1;
    walks = LLM_serverStats.events[35];
    EXPECT_EQ(SYS_TrackAllocEntry(0), 29);
    // Expiry bounds: at now, 0x08000000 in the past (both expire), 0x08000001 (future).
    SYS_TrackClearAll();
    for (uint32_t i = 0; i < 32; ++i) t.entries[i] = {};
    const uint32_t now = 0x0123456;
    const uint32_t expiry[3] = {now, (now - 0x08000000u) & 0x0FFFFFFF, (now - 0x08000001u) & 0x0FFFFFFF};
    for (uint8_t k = 0; k < 3; ++k) {
      t.entries[k] = {expiry[k], 0, {k}, 1, 1, 255, {}};
      t.heads[k] = k;
    }
    SYS_DB_ExpireTimedEntries(now);
    EXPECT_EQ(t.heads[0], 255);
    EXPECT_EQ(t.heads[1], 255);
    EXPECT_EQ(t.heads[2], 2);
    // A free entry inside a chain is reported and skipped: the expired entry behind
    // it still goes. A damaged chain that loops ends the walk.
    t.entries[3] = {now, 0, {3}, 1, 0, 4, {}};
    t.entries[4] = {now, 0, {4}, 1, 1, 255, {}};
    t.heads[3] = 3;
    SYS_DB_ExpireTimedEntries(now);
    EXPECT_EQ(t.entries[3].next, 255);
    EXPECT_EQ(t.entries[4].kind, 0);
    t.entries[2].next = 2;
    SYS_DB_ExpireTimedEntries(now);
    SYS_TrackClearAll();
  });
  chip.run_for(5 * kMs);
  on_task(chip, [] { EXPECT_GT(LLM_serverStats.events[35], walks); });
  // On the air: a tracked filter (one sighting, lost after 500 ms) and an
  // advertiser that stops; its loss comes from the timer, no walk requested.
  EXPECT_EQ(ret_of(bt, cmd(0xFD57, filter_add(5, 1, 0, 1, 0, 500)))[0], 0);
  const std::string path = ::testing::TempDir() + "le_vendor_track.pcap";
  sim::BtLeDevice adv(chip.bt_baseband(), {kPeer, false, path});
  adv.advertise(ble::kAdvNonconnInd, {2, 1, 6});
  ASSERT_EQ(status_of(bt, cmd(0x200B, {0, 0x20, 0, 0x10, 0, 0, 0})), 0);
  ASSERT_EQ(status_of(bt, cmd(0x200C, {1, 0})), 0);
  chip.run_for(200 * kMs);
  adv.stop_advertising();
  bt.host.settle();
  auto tracking = [&] {
    std::vector<Bytes> out;
    for (const Bytes& e : bt.host.events)
      if (e.size() == 12 && e[0] == 0xFF && e[2] == 0x56) out.push_back(e);
    return out;
  };
  ASSERT_EQ(tracking().size(), 1u);
  EXPECT_EQ(tracking()[0][11], 0);  // found
  EXPECT_EQ(tracking()[0][3], 5);
  on_task(chip, [] { EXPECT_EQ(SYS_trackTable.timer_armed, 1); });
  chip.run_for(700 * kMs);
  bt.host.settle();
  ASSERT_EQ(tracking().size(), 2u);
  EXPECT_EQ(tracking()[1][11], 1);  // lost
  EXPECT_TRUE(std::equal(kPeer.begin(), kPeer.end(), tracking()[1].begin() + 5));
  on_task(chip, [] { EXPECT_EQ(SYS_trackTable.timer_armed, 0); });
  ASSERT_EQ(status_of(bt, cmd(0x200C, {0, 0})), 0);
  (void)decoded_completes(bt.host);
}

FW_TEST(LeVendor, HciResetEmptiesTheResolvingListFiltersTrackingAndBatchSettings) {
  Bt bt(chip);
  ASSERT_EQ(ret_of(bt, cmd(0xFD55, resolv_add(irk_of(1), identity_of(1), 0)))[0], 0);
  ASSERT_EQ(ret_of(bt, cmd(0xFD57, filter_add(1, 1)))[0], 0);
  ASSERT_EQ(ret_of(bt, cmd(0xFD57, {0, 1}))[0], 0);
  ASSERT_EQ(ret_of(bt, cmd(0xFD56, {1, 1})), (Bytes{0, 1}));
  ASSERT_EQ(ret_of(bt, cmd(0xFD56, {2, 30, 70, 10})), (Bytes{0, 2}));
  // A batch scan started while the host scans waits for that scan to stop.
  ASSERT_EQ(status_of(bt, cmd(0x200B, {0, 0x20, 0, 0x10, 0, 0, 0})), 0);
  ASSERT_EQ(status_of(bt, cmd(0x200C, {1, 0})), 0);
  ASSERT_EQ(ret_of(bt, cmd(0xFD56, batch_params(1, 0x10, 0x0800))), (Bytes{0, 3}));
  on_task(chip, [] {
    EXPECT_EQ(SYS_leBackgroundScan.state, 2);
    EXPECT_EQ(LLM_leScanner().interval, 0x20);
  });
  ASSERT_EQ(status_of(bt, cmd(0x200C, {0, 0})), 0);
  on_task(chip, [] {
    EXPECT_EQ(SYS_leBackgroundScan.state, 1);
    EXPECT_EQ(LLM_leScanner().interval, 0x0800);
  });
  on_task(chip, [] {
    SYS_trackTable.entries[1] = {5, 0, {}, 1, 1, 255, {}};
    SYS_trackTable.heads[1] = 1;
  });
  ASSERT_EQ(status_of(bt, cmd(0x0C03)), 0);
  on_task(chip, [] {
    EXPECT_EQ(SYS_resolvList.count, 0);
    EXPECT_EQ(SYS_resolvList.capacity, 32);
    EXPECT_EQ(SYS_advFilters.filters.count, 0);
    EXPECT_EQ(SYS_advFilters.filters.capacity, 16);
    EXPECT_EQ(SYS_advFilters.addresses.capacity, 32);
    EXPECT_EQ(SYS_advFilters.uuids.capacity, 128);
    EXPECT_EQ(SYS_trackTable.heads[1], 255);
    EXPECT_EQ(SYS_trackTable.entries[1].kind, 0);
    EXPECT_EQ(SYS_batchScan.trunc_share, 50);
    EXPECT_EQ(SYS_batchScan.full_share, 50);
    EXPECT_EQ(SYS_batchScan.mode, 1);
    EXPECT_EQ(SYS_batchScan.scan_state, 0);
    EXPECT_EQ(SYS_batchScan.threshold_percent, 0);  // the notify threshold is back to 0
    EXPECT_EQ(SYS_batchScan.threshold_bytes, 0u);
    EXPECT_EQ(SYS_leBackgroundScan.state, 0);
    EXPECT_EQ(LLM_leScanner().content_filter_enable, 0);
  });
  // The reply of a key read and the key write never reach a packet log.
  const uint8_t read_reply[] = {0x0E, 36, 1, 0x55, 0xFD, 0x00, 0x05, 0};
  const uint8_t add_cmd[] = {0x55, 0xFD, 40, 0x02};
  EXPECT_TRUE(PFAL_DBG_CarriesKey(BT_DBG_PKT_HCI_EVT, read_reply, sizeof read_reply));
  EXPECT_TRUE(PFAL_DBG_CarriesKey(BT_DBG_PKT_HCI_CMD, add_cmd, sizeof add_cmd));
  (void)decoded_completes(bt.host);
}

// --- The stores' own rules, on the link manager's task of a booted controller (F = 16) ---------

namespace {
constexpr uint8_t kBaseUuid[16] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0, 0, 0x80, 0, 0x10, 0, 0, 0, 0, 0, 0};
}  // namespace

FW_TEST(LeVendor, UuidAndDataPatternsAreBuiltAtTheirTypesPlaces) {
  Bt bt(chip);
  on_task(chip, [] {
    // AD type -> kind, value bytes, first UUID byte they take.
    struct Row {
      uint8_t ad_type, kind, size, at;
    };
    const Row rows[] = {{0x02, 0, 2, 12}, {0x03, 0, 2, 12}, {0x04, 0, 4, 12},  {0x05, 0, 4, 12}, {0x06, 0, 16, 0},
                        {0x07, 0, 16, 0}, {0x14, 1, 2, 12}, {0x1F, 1, 4, 12}, {0x15, 1, 16, 0}};
    uint8_t value[32];
    for (uint8_t i = 0; i < 32; ++i) value[i] = static_cast<uint8_t>(0xA0 + i);
    SYS_AdvUuidEntry e;
    for (const Row& r : rows) {
      for (const bool masked : {false, true}) {
        std::memset(&e, 0x5A, sizeof e);
        const uint8_t type = static_cast<uint8_t>(r.ad_type | (masked ? 0x80 : 0));
        ASSERT_EQ(SYS_AdvUuidFromAd(type, &e, value, 7), 1) << "AD type " << int(type);
        uint8_t uuid[16], mask[16];
        std::memcpy(uuid, kBaseUuid, 16);
        std::memset(mask, 0xFF, 16);
        std::memcpy(uuid + r.at, value, r.size);
        if (masked) std::memcpy(mask + r.at, value + r.size, r.size);
        EXPECT_EQ(e.filter_index, 7) << int(type);
        EXPECT_EQ(e.kind, r.kind) << int(type);
        EXPECT_EQ(e.zero[0] | e.zero[1], 0) << int(type);
        EXPECT_EQ(std::memcmp(e.uuid, uuid, 16), 0) << "UUID of AD type " << int(type);
        EXPECT_EQ(std::memcmp(e.mask, mask, 16), 0) << "mask of AD type " << int(type);
      }
    }
    for (const uint8_t type : {0x00, 0x01, 0x08, 0x13, 0x16, 0x1E, 0x20, 0x81, 0x88, 0x96})
      EXPECT_EQ(SYS_AdvUuidFromAd(type, &e, value, 7), 0) << "AD type " << int(type);

    // Data kinds 5, 6, 7 are stored as 0, 1, 2; with bit 7 the first half is the data,
    // the second half the mask; at most 29 bytes are kept.
    SYS_AdvDataEntry d;
    const uint8_t kinds[3][2] = {{5, 0}, {6, 1}, {7, 2}};
    for (const auto& k : kinds) {
      std::memset(&d, 0x5A, sizeof d);
      ASSERT_EQ(SYS_AdvDataBuild(static_cast<uint8_t>(k[0] | 0x80), &d, value, 6, 4), 1) << int(k[0]);
      EXPECT_EQ(d.filter_index, 4);
      EXPECT_EQ(d.kind, k[1]) << int(k[0]);
      const uint8_t data[29] = {0xA0, 0xA1, 0xA2}, mask[29] = {0xA3, 0xA4, 0xA5};
      EXPECT_EQ(std::memcmp(d.data, data, 29), 0) << int(k[0]);
      EXPECT_EQ(std::memcmp(d.mask, mask, 29), 0) << int(k[0]);
      // 32 bytes: 29 kept, nothing written past the entry.
      SYS_AdvDataEntry two[2];
      std::memset(two, 0x5A, sizeof two);
      ASSERT_EQ(SYS_AdvDataBuild(k[0], &two[0], value, 32, 4), 1) << int(k[0]);
      EXPECT_EQ(std::memcmp(two[0].data, value, 29), 0) << int(k[0]);
      EXPECT_EQ(two[1].filter_index, 0x5A) << "written past the entry, kind " << int(k[0]);
    }
    for (const uint8_t kind : {0x00, 0x04, 0x08, 0x84, 0x88, 0xFF})
      EXPECT_EQ(SYS_AdvDataBuild(kind, &d, value, 4, 4), 0) << "kind " << int(kind);
    EXPECT_EQ(SYS_AdvDataBuild(5, &d, nullptr, 4, 4), 0);
  });
}

FW_TEST(LeVendor, PatternListsKeepTheirOrderCountsAndCapacity) {
  Bt bt(chip);
  on_task(chip, [] {
    SYS_AdvFiltersReset();
    SYS_AdvFilterTables& t = SYS_advFilters;
    // Each change takes the buffer lock and gives it back.
    const auto lock_free = [] {
      const uint32_t irq_disabled = oru_int_lock();
      if (!irq_disabled) oru_int_free();
      return irq_disabled == 0;
    };
    // Addresses by their two little-endian words: {01 00 00 02} (0x02000001) comes after
    // {02 00 00 01} (0x01000002) though it is smaller byte by byte; then the second word
    // {byte 4, byte 5, type, filter index}, whose top byte is the filter index.
    const uint8_t a[6] = {1, 0, 0, 2, 0, 0}, b[6] = {2, 0, 0, 1, 0, 0};
    const uint8_t c[6] = {2, 0, 0, 1, 2, 0}, d[6] = {2, 0, 0, 1, 1, 0};
    EXPECT_EQ(SYS_AdvAddrAdd(&t.addresses, a, 0, 1), 0);
    EXPECT_EQ(SYS_AdvAddrAdd(&t.addresses, b, 0, 1), 0);
    EXPECT_EQ(SYS_AdvAddrAdd(&t.addresses, c, 0, 1), 1);  // second word 0x01000002 after 0x01000000
    EXPECT_EQ(SYS_AdvAddrAdd(&t.addresses, d, 0, 2), 2);  // 0x02000001: its smaller byte 4 does not count
    EXPECT_EQ(SYS_AdvAddrAdd(&t.addresses, b, 0, 1), 1);  // after its equal
    ASSERT_EQ(t.addresses.count, 5);
    const uint8_t* order[5] = {b, b, c, d, a};
    for (uint32_t i = 0; i < 5; ++i)
      EXPECT_EQ(std::memcmp(t.addresses.entries[i].address, order[i], 6), 0) << "entry " << i;
    EXPECT_EQ(SYS_AdvAddrFind(&t.addresses, a, 0, 1), 4);
    EXPECT_EQ(SYS_AdvAddrFind(&t.addresses, d, 0, 2), 3);
    EXPECT_EQ(SYS_AdvAddrFind(&t.addresses, d, 0, 1), 255);  // another filter index
    EXPECT_EQ(SYS_AdvAddrFind(&t.addresses, a, 1, 1), 255);  // another address type
    EXPECT_EQ(SYS_AdvAddrRemove(&t.addresses, c, 0, 1), 2);
    EXPECT_EQ(SYS_AdvAddrRemove(&t.addresses, c, 0, 1), 255);
    EXPECT_EQ(t.addresses.count, 4);
    EXPECT_TRUE(lock_free()) << "after an add and a removal";
    SYS_AdvAddrPurgeIndex(&t.addresses, 1);
    ASSERT_EQ(t.addresses.count, 1);
    EXPECT_EQ(t.addresses.entries[0].filter_index, 2);
    // 2F = 32 addresses, then full.
    for (uint8_t i = 0; i < 31; ++i) {
      const uint8_t x[6] = {i, 9, 9, 9, 9, 9};
      ASSERT_NE(SYS_AdvAddrAdd(&t.addresses, x, 0, 5), 255) << "address " << int(i);
    }
    EXPECT_EQ(SYS_AdvAddrAdd(&t.addresses, a, 0, 5), 255);
    EXPECT_EQ(t.addresses.count, 32);

    // Service UUIDs: byte order over the whole entry (filter index first), a counter per
    // filter index; a find without the mask bit looks through the entry's mask.
    const uint8_t hr[4] = {0x0D, 0x18, 0xFF, 0x00};  // 0x180D, its high byte masked off
    EXPECT_EQ(SYS_AdvUuidAdd(&t.service, 0x83, hr, 3), 0);
    EXPECT_EQ(le_store_test::add_uuid16(t.service, 2, 0x1800), 0);  // index 2 before 3
    EXPECT_EQ(le_store_test::add_uuid16(t.service, 3, 0x180F), 2);
    EXPECT_EQ(le_store_test::add_uuid16(t.service, 3, 0x180A), 1);  // 0A < 0D at byte 12
    EXPECT_EQ(SYS_AdvCount(t.service.counters, t.service.counter_count, 3), 3);
    EXPECT_EQ(SYS_AdvCount(t.service.counters, t.service.counter_count, 2), 1);
    const uint8_t other_high[2] = {0x0D, 0x11}, exact[2] = {0x0D, 0x18};
    EXPECT_EQ(SYS_AdvUuidFind(&t.service, 0x03, other_high, 3), 2);    // masked: matches
    EXPECT_EQ(SYS_AdvUuidFind(&t.service, 0x83, other_high, 3), 255);  // mask bit: bytes equal
    EXPECT_EQ(SYS_AdvUuidFind(&t.service, 0x83, exact, 3), 2);
    EXPECT_EQ(SYS_AdvUuidFind(&t.service, 0x03, other_high, 2), 255);  // another filter index
    EXPECT_EQ(SYS_AdvUuidFind(&t.service, 0x09, exact, 3), 255);       // not a UUID type
    // Removal takes the entry equal in UUID and mask.
    EXPECT_EQ(le_store_test::add_uuid16(t.service, 3, 0x180D), 3);  // its mask FF FF after FF 00
    EXPECT_EQ(SYS_AdvCount(t.service.counters, t.service.counter_count, 3), 4);
    EXPECT_EQ(SYS_AdvUuidRemove(&t.service, 0x83, hr, 3), 2);
    EXPECT_EQ(SYS_AdvCount(t.service.counters, t.service.counter_count, 3), 3);
    EXPECT_EQ(SYS_AdvUuidFind(&t.service, 0x03, other_high, 3), 255);
    SYS_AdvUuidPurgeIndex(&t.service, 3);
    ASSERT_EQ(t.service.count, 1);
    EXPECT_EQ(t.service.entries[0].filter_index, 2);
    EXPECT_EQ(SYS_AdvCount(t.service.counters, t.service.counter_count, 3), 0);
    EXPECT_EQ(SYS_AdvCount(t.service.counters, t.service.counter_count, 2), 1);

    // The general list is searched in halves; its purge empties it whatever the index.
    const uint16_t general[] = {0x2A00, 0x1801, 0x180D, 0xFE2C, 0x1812, 0x0001, 0x2A37};
    for (const uint16_t u : general) ASSERT_NE(le_store_test::add_uuid16(t.uuids, 6, u), 255);
    for (uint32_t i = 1; i < t.uuids.count; ++i)
      EXPECT_LT(std::memcmp(&t.uuids.entries[i - 1], &t.uuids.entries[i], 36), 0) << "entry " << i;
    for (const uint16_t u : general) {
      const uint8_t v[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
      const uint8_t at = SYS_AdvUuidFind(&t.uuids, 0x03, v, 6);
      ASSERT_LT(at, t.uuids.count) << std::hex << u;
      EXPECT_EQ(t.uuids.entries[at].uuid[12] | t.uuids.entries[at].uuid[13] << 8, u);
    }
    const uint8_t absent[2] = {0x0E, 0x18};
    EXPECT_EQ(SYS_AdvUuidFind(&t.uuids, 0x03, absent, 6), 255);
    SYS_AdvUuidPurgeIndex(&t.uuids, 9);
    EXPECT_EQ(t.uuids.count, 0);

    // Names by their fifteen little-endian words: word 0 is {index, kind, d0, d1}, so
    // "BA" (d1 = 'A') comes before "AB" (d1 = 'B').
    EXPECT_EQ(le_store_test::add_name(3, "AB"), 0);
    EXPECT_EQ(le_store_test::add_name(3, "BA"), 0);
    EXPECT_EQ(le_store_test::add_name(3, "AC"), 2);
    EXPECT_EQ(le_store_test::add_name(3, "BA"), 1);  // after its equal
    EXPECT_EQ(SYS_AdvCount(t.name.counters, t.name.counter_count, 3), 4);
    const uint8_t ab[2] = {'A', 'B'}, ac[2] = {'A', 'C'}, ax[2] = {'A', 'X'};
    EXPECT_EQ(SYS_AdvDataFind(&t.name, 5, ab, 2, 3), 2);
    EXPECT_EQ(SYS_AdvDataFind(&t.name, 5, ac, 2, 3), 3);
    EXPECT_EQ(SYS_AdvDataFind(&t.name, 5, ax, 2, 3), 255);
    const uint8_t abz[3] = {'A', 'B', 'Z'};
    EXPECT_EQ(SYS_AdvDataFind(&t.name, 5, abz, 3, 3), 255);  // a name is equal or not: "AB" is not "ABZ"
    EXPECT_EQ(SYS_AdvDataRemove(&t.name, 5, ab, 2, 3), 2);
    EXPECT_EQ(SYS_AdvCount(t.name.counters, t.name.counter_count, 3), 3);
    EXPECT_EQ(SYS_AdvDataRemove(&t.name, 5, ab, 2, 3), 255);
    EXPECT_EQ(SYS_AdvCount(t.name.counters, t.name.counter_count, 3), 3);
    // Manufacturer data: without the mask bit through the entry's mask, with it bytes equal.
    const uint8_t company[4] = {0x34, 0x12, 0xFF, 0x00};
    EXPECT_EQ(SYS_AdvDataAdd(&t.manufacturer, 0x86, company, 4, 3), 0);
    const uint8_t other[2] = {0x34, 0x99};
    EXPECT_EQ(SYS_AdvDataFind(&t.manufacturer, 6, other, 2, 3), 0);
    EXPECT_EQ(SYS_AdvDataFind(&t.manufacturer, 0x86, company, 4, 3), 0);  // the first half only: 34 12
    const uint8_t other_masked[4] = {0x34, 0x99, 0xFF, 0xFF};
    EXPECT_EQ(SYS_AdvDataFind(&t.manufacturer, 0x86, other_masked, 4, 3), 255);
    EXPECT_EQ(SYS_AdvDataFind(&t.manufacturer, 6, other, 2, 4), 255);
    SYS_AdvDataPurgeIndex(&t.name, 3);
    EXPECT_EQ(t.name.count, 0);
    EXPECT_EQ(SYS_AdvCount(t.name.counters, t.name.counter_count, 3), 0);
    SYS_AdvFiltersClear();
    EXPECT_TRUE(lock_free()) << "after the clear";
    EXPECT_EQ(SYS_AdvCount(t.service.counters, t.service.counter_count, 2), 0);
    EXPECT_EQ(SYS_AdvCount(t.manufacturer.counters, t.manufacturer.counter_count, 3), 0);
    EXPECT_EQ(t.manufacturer.count, 0);
    SYS_AdvFiltersReset();
  });
}

FW_TEST(LeVendor, FilterEntriesTakeTheirCommandBytesAndRank) {
  Bt bt(chip);
  on_task(chip, [] {
    SYS_AdvFiltersReset();
    SYS_AdvFilterList& l = SYS_advFilters.filters;
    uint8_t c[19];
    for (uint8_t i = 0; i < 19; ++i) c[i] = static_cast<uint8_t>(0x40 + i);
    c[12] = 7;  // any delivery but 0 and 1: batched, rank 2
    ASSERT_EQ(SYS_AdvFilterAdd(&l, c), 0);
    const SYS_AdvFilterEntry& e = l.entries[0];
    EXPECT_EQ(e.rank, 2);
    EXPECT_EQ(e.filter_index, 0x45);
    EXPECT_EQ(e.features, 0x46);
    EXPECT_EQ(e.list_logic, 0x48);
    EXPECT_EQ(e.logic, 0x4A);
    EXPECT_EQ(e.rssi_high, 0x4B);
    EXPECT_EQ(e.found_count, 0x4F);
    EXPECT_EQ(e.rssi_low, 0x50);
    EXPECT_EQ(e.found_timeout_ms, 0x4E4D);
    EXPECT_EQ(e.lost_timeout_ms, 0x5251);
    EXPECT_EQ(l.on_found, 0);
    // Rank order, insertion order within a rank: 0 (on found) first, then 1 (immediate).
    const uint8_t deliveries[] = {0, 1, 2, 0, 1};
    const uint8_t expect_at[] = {0, 0, 3, 2, 1};
    for (uint8_t i = 0; i < 5; ++i) {
      c[5] = i;
      c[12] = deliveries[i];
      EXPECT_EQ(SYS_AdvFilterAdd(&l, c), expect_at[i]) << "add " << int(i);
    }
    EXPECT_EQ(l.on_found, 2);
    const uint8_t order[] = {1, 4, 0, 3, 0x45, 2};
    ASSERT_EQ(l.count, 6);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(l.entries[i].filter_index, order[i]) << "entry " << i;
    EXPECT_EQ(SYS_AdvFilterFind(&l, 3), 3);
    EXPECT_EQ(SYS_AdvFilterFind(&l, 9), 255);
    EXPECT_EQ(SYS_AdvFilterDelete(&l, 9), 255);
    EXPECT_EQ(l.on_found, 2);
    EXPECT_EQ(SYS_AdvFilterDelete(&l, 0), 2);  // immediate: the on-found count stays
    EXPECT_EQ(l.on_found, 2);
    EXPECT_EQ(SYS_AdvFilterDelete(&l, 4), 1);
    EXPECT_EQ(l.on_found, 1);
    // F = 16 entries, then full.
    while (l.count < 16) {
      c[5] = static_cast<uint8_t>(0x20 + l.count);
      ASSERT_NE(SYS_AdvFilterAdd(&l, c), 255) << "entry " << int(l.count);
    }
    EXPECT_EQ(SYS_AdvFilterAdd(&l, c), 255);
    SYS_AdvFiltersClear();
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(l.on_found, 0);
  });
}

FW_TEST(LeVendor, TrackingEntriesComeFromThePreferredOrTheSharedOnesAndAskForAWalkNearTheEnd) {
  Bt bt(chip);
  static uint32_t walks;
  on_task(chip, [] {
    SYS_TrackTable& t = SYS_trackTable;
    SYS_TrackCreate();
    ASSERT_EQ(t.chain_count, 16);
    ASSERT_EQ(t.entry_count, 32);
    for (uint32_t f = 0; f < 16; ++f) EXPECT_EQ(t.heads[f], 255) << "chain " << f;
    t.timer_armed = 0;
    walks = LLM_serverStats.events[35];
    EXPECT_EQ(SYS_TrackAllocEntry(5), 5);  // the preferred entry, free
    t.entries[5].kind = 2;
    EXPECT_EQ(SYS_TrackAllocEntry(5), 16);  // busy: the first shared one
    // Index 28 is not above 32 - 4: no walk; index 29 is, but not while the timer runs.
    for (uint32_t i = 16; i < 28; ++i) t.entries[i].kind = 1;
    EXPECT_EQ(SYS_TrackAllocEntry(5), 28);
    EXPECT_EQ(LLM_serverStats.events[35], walks);
  });
  chip.run_for(5 * kMs);
  on_task(chip, [] {
    SYS_TrackTable& t = SYS_trackTable;
    EXPECT_EQ(LLM_serverStats.events[35], walks) << "a walk asked for at index 28";
    t.entries[28].kind = 1;
    t.timer_armed = 1;
    EXPECT_EQ(SYS_TrackAllocEntry(5), 29);
  });
  chip.run_for(5 * kMs);
  on_task(chip, [] {
    SYS_TrackTable& t = SYS_trackTable;
    EXPECT_EQ(LLM_serverStats.events[35], walks) << "a walk asked for while the timer runs";
    for (uint32_t i = 29; i < 32; ++i) t.entries[i].kind = 1;
    t.timer_armed = 0;
    EXPECT_EQ(SYS_TrackAllocEntry(40), 255);  // every entry taken
    // A chain is cleared entry by entry; an index beyond F clears nothing.
    t.entries[5] = {1, 0, {}, 1, 2, 20, {}};
    t.entries[20] = {1, 0, {}, 1, 1, 255, {}};
    t.heads[5] = 5;
    SYS_TrackClearChain(16);
    EXPECT_EQ(t.entries[5].kind, 2);
    SYS_TrackClearChain(5);
    EXPECT_EQ(t.heads[5], 255);
    EXPECT_EQ(t.entries[5].kind, 0);
    EXPECT_EQ(t.entries[20].kind, 0);
    EXPECT_EQ(t.entries[21].kind, 1);  // in no chain: left
    for (uint32_t i = 0; i < 32; ++i) t.entries[i] = {};
    // A second creation keeps what the table holds.
    t.heads[2] = 7;
    SYS_TrackCreate();
    EXPECT_EQ(t.heads[2], 7);
    SYS_TrackClearAll();
    EXPECT_EQ(t.heads[2], 255);
    EXPECT_EQ(t.timer_armed, 0);
  });
  chip.run_for(5 * kMs);
  on_task(chip, [] { EXPECT_GT(LLM_serverStats.events[35], walks); });
}

FW_TEST(LeVendor, AFoundAdvertiserIsLostAtItsBoundAndTheTimerMarkFollowsWhatIsLeft) {
  Bt bt(chip);
  const size_t before = bt.host.events.size();
  on_task(chip, [] {
    SYS_TrackTable& t = SYS_trackTable;
    SYS_TrackCreate();
    SYS_TrackClearAll();
    const uint32_t now = 0x0FFFF000;
    // Chain 4: found 0x08000000 in the past (lost), then found 0x08000001 in the past (the
    // future: kept), then seen and expired (freed without a report).
    t.entries[4] = {(now - 0x08000000u) & 0x0FFFFFFF, 1, {0xA1, 2, 3, 4, 5, 6}, 1, 2, 20, {}};
    t.entries[20] = {(now - 0x08000001u) & 0x0FFFFFFF, 0, {0xB1, 2, 3, 4, 5, 6}, 1, 2, 21, {}};
    t.entries[21] = {now, 0, {0xC1}, 1, 1, 255, {}};
    t.heads[4] = 4;
    SYS_DB_ExpireTimedEntries(now);
    EXPECT_EQ(t.heads[4], 20);
    EXPECT_EQ(t.entries[20].next, 255);
    EXPECT_EQ(t.entries[4].kind, 0);
    EXPECT_EQ(t.entries[21].kind, 0);
    EXPECT_EQ(t.timer_armed, 1);
    // Nothing found left: the timer is marked off.
    t.entries[20].kind = 1;
    t.entries[20].expiry = now;
    SYS_DB_ExpireTimedEntries(now);
    EXPECT_EQ(t.heads[4], 255);
    EXPECT_EQ(t.timer_armed, 0);
  });
  bt.host.settle();
  std::vector<Bytes> lost;
  for (size_t i = before; i < bt.host.events.size(); ++i) {
    const Bytes& e = bt.host.events[i];
    if (e.size() == 12 && e[0] == 0xFF && e[2] == 0x56) lost.push_back(e);
  }
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0][3], 4);   // filter index
  EXPECT_EQ(lost[0][4], 1);   // address type
  EXPECT_EQ(lost[0][5], 0xA1);
  EXPECT_EQ(lost[0][11], 1);  // lost
  (void)decoded_completes(bt.host);
}
