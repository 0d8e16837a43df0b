// LE advertising and scanning from the test host through the link manager and
// the simulated LE air: the advertising set's PDUs as a scanning device and
// tshark's LE dissector read them, the scanner's reports of a scripted
// advertiser (a scannable advertisement paired with its scan response,
// duplicate filtering, the coexistence manager's scan notices), and the report
// path's own rules on packets handed to it as the link controller queues them:
// the duplicate list's capacity, directed advertisements, address resolution
// against an IRK, the content filters and the service-UUID check.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "bt_air_test_support.h"
#include "bt_hci_fixture.h"
#include "bt_prbs9.h"
#include "chip_bt_air_le.h"
#include "cxm.h"
#include "cxm_state.h"
#include "firmware_test.h"
#include "llm_jobs.h"
#include "llm_le.h"
#include "llm_test_support.h"
#include "llm_test_task.h"
#include "peer_bt_le.h"
#include "slc_le.h"
#include "sys_le_adv.h"
#include "sys_le_store_test_support.h"
#include "le_rpa_test_support.h"

using namespace bt_test;
namespace ble = sim::bleair;

namespace {

constexpr std::array<uint8_t, 6> kScanner = {0x01, 0x02, 0x03, 0x04, 0x05, 0xC6};
constexpr std::array<uint8_t, 6> kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0xC6};

Bytes cmd(uint16_t opcode, const Bytes& params = {}) {
  Bytes b = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(params.size())};
  for (uint8_t v : params) b.push_back(v);
  return b;
}
uint8_t status_of(Bt& bt, const Bytes& c) {
  for (const Bytes& e : bt_test::exchange(bt, c))
    if (e[0] == 0x0E && e.size() >= 6) return e[5];
  ADD_FAILURE() << "no Command Complete";
  return 0xFF;
}
Bytes adv_params(uint16_t interval, uint8_t type) {
  Bytes p = {static_cast<uint8_t>(interval), static_cast<uint8_t>(interval >> 8), static_cast<uint8_t>(interval),
             static_cast<uint8_t>(interval >> 8), type, 0, 0};
  p.insert(p.end(), kScanner.begin(), kScanner.end());
  p.push_back(7);
  p.push_back(0);
  return p;
}
Bytes data_cmd(const Bytes& d) {
  Bytes p(32, 0);
  p[0] = static_cast<uint8_t>(d.size());
  std::copy(d.begin(), d.end(), p.begin() + 1);
  return p;
}
Bytes scan_params(uint8_t type, uint16_t interval, uint16_t window, uint8_t policy = 0) {
  return {type, static_cast<uint8_t>(interval), static_cast<uint8_t>(interval >> 8), static_cast<uint8_t>(window),
          static_cast<uint8_t>(window >> 8), 0, policy};
}
std::string hex_addr(const uint8_t* a) {
  char s[18];
  std::snprintf(s, sizeof s, "%02x:%02x:%02x:%02x:%02x:%02x", a[5], a[4], a[3], a[2], a[1], a[0]);
  return s;
}
// The LE Advertising Reports among the host's events.
struct Report {
  uint8_t type, addr_type;
  std::array<uint8_t, 6> addr;
  Bytes data;
  int8_t rssi;
};
std::vector<Report> reports(const std::vector<Bytes>& events) {
  std::vector<Report> out;
  for (const Bytes& e : events) {
    if (e.size() < 14 || e[0] != 0x3E || e[2] != 0x02) continue;
    Report r{};
    r.type = e[4];
    r.addr_type = e[5];
    std::copy(e.begin() + 6, e.begin() + 12, r.addr.begin());
    r.data.assign(e.begin() + 13, e.begin() + 13 + e[12]);
    r.rssi = static_cast<int8_t>(e[13 + e[12]]);
    out.push_back(r);
  }
  return out;
}
bool heavy_scan() { return CxM_State.noa.bleFlags & BLE_HEAVY_SCAN; }

// A packet as the link controller queues it: {white-list flag, 1, event type,
// address type, address, length, data, RSSI, native clock}; LLM event 19.
void inject(uint8_t type, uint8_t addr_type, const std::array<uint8_t, 6>& addr, const Bytes& data, int8_t rssi,
            uint8_t claimed_length = 0xFF) {
  uint8_t* b = BT_BufGet(&BT_StaticPools[SLC_LE_REPORT_POOL]);
  ASSERT_NE(b, nullptr);
  uint32_t n = 0;
  b[n++] = 1;
  b[n++] = 1;
  b[n++] = type;
  b[n++] = addr_type;
  for (uint8_t v : addr) b[n++] = v;
  b[n++] = claimed_length == 0xFF ? static_cast<uint8_t>(data.size()) : claimed_length;
  for (uint8_t v : data) b[n++] = v;
  b[n++] = static_cast<uint8_t>(rssi);
  const uint32_t now = SYS_DB_GetNativeClock();
  for (int i = 0; i < 4; ++i) b[n++] = static_cast<uint8_t>(now >> (8 * i));
  BT_BufLock();
  BT_BufQueuePut(b, &BT_Queues[BT_Q_LE_REPORTS]);
  BT_BufUnlock();
  bt_llm_TriggerEvent(SLC_LE_REPORT_EVENT);
}
// Scanning from the host (passive, 10 ms windows every 1.28 s so the air adds
// nothing), its events cleared.
void start_quiet_scan(Bt& bt, uint8_t duplicates, uint8_t policy = 0) {
  ASSERT_EQ(status_of(bt, cmd(0x200B, scan_params(0, 0x0800, 0x0010, policy))), 0);
  ASSERT_EQ(status_of(bt, cmd(0x200C, {1, duplicates})), 0);
  bt.host.events.clear();
}
std::vector<Report> injected(Bt& bt, sim::Chip& chip, std::function<void()> what, size_t expect_at_least = 0) {
  bt.host.events.clear();
  llm_test::on_task(chip, std::move(what));
  if (expect_at_least) (void)bt.host.wait_events(expect_at_least, 200 * kMs);
  chip.run_for(5 * kMs);
  bt.host.settle();
  return reports(bt.host.events);
}

using le_rpa_test::ah;
using le_rpa_test::rpa;

}  // namespace

FW_TEST(LlmLeAir, AnAdvertisingSetFromTheHostSendsItsPdusOnTheThreeChannels) {
  Bt bt(chip);
  const std::string path = ::testing::TempDir() + "llm_le_adv.pcap";
  sim::BtLeDevice scanner(chip.bt_baseband(), {kScanner, true, path});
  scanner.scan(true);
  const Bytes data = {2, 1, 6, 8, 9, 'L', 'L', 'M', '-', 'A', 'D', 'V'};
  const Bytes rsp = {5, 0xFF, 0x34, 0x12, 0x56, 0x78};
  ASSERT_EQ(status_of(bt, cmd(0x2006, adv_params(0x00A0, 0))), 0);
  ASSERT_EQ(status_of(bt, cmd(0x2008, data_cmd(data))), 0);
  ASSERT_EQ(status_of(bt, cmd(0x2009, data_cmd(rsp))), 0);
  ASSERT_EQ(status_of(bt, cmd(0x200A, {1})), 0);
  static SLC_DispatchJob* job;
  static uint8_t own[6];
  llm_test::on_task(chip, [] {
    job = LLM_leAdvSets[0].job;
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(LLM_leAdvSets[0].role_flags & 3, LLM_LE_ADV_CONN);
    std::memcpy(own, BT_CFG_Item(BT_CFG_ITEM_BDADDR), 6);
  });
  // Enabling again changes nothing.
  EXPECT_EQ(status_of(bt, cmd(0x200A, {1})), 0x0C);
  llm_test::on_task(chip, [] { EXPECT_EQ(LLM_leAdvSets[0].job, job); });
  chip.run_for(400 * kMs);
  Bytes adv_pdu = {0x00, static_cast<uint8_t>(6 + data.size())};
  adv_pdu.insert(adv_pdu.end(), own, own + 6);
  adv_pdu.insert(adv_pdu.end(), data.begin(), data.end());
  Bytes rsp_pdu = {0x04, static_cast<uint8_t>(6 + rsp.size())};
  rsp_pdu.insert(rsp_pdu.end(), own, own + 6);
  rsp_pdu.insert(rsp_pdu.end(), rsp.begin(), rsp.end());
  std::set<uint8_t> channels;
  uint32_t advs = 0, rsps = 0;
  for (const auto& h : scanner.heard()) {
    EXPECT_TRUE(h.crc_ok);
    if ((h.pdu[0] & 0xF) == ble::kAdvInd) {
      EXPECT_EQ(h.pdu, adv_pdu);
      channels.insert(h.channel);
      ++advs;
    } else if ((h.pdu[0] & 0xF) == ble::kScanRsp) {
      EXPECT_EQ(h.pdu, rsp_pdu);
      ++rsps;
    }
  }
  EXPECT_GE(advs, 9u);
  EXPECT_GE(rsps, 3u);
  EXPECT_EQ(channels, (std::set<uint8_t>{37, 38, 39}));
  // Disable: the stop job ends the events; the set is idle again.
  EXPECT_EQ(status_of(bt, cmd(0x200A, {0})), 0);
  llm_test::on_task(chip, [] {
    EXPECT_EQ(LLM_leAdvSets[0].job, nullptr);
    EXPECT_EQ(LLM_leAdvSets[0].run_state, 0);
    EXPECT_EQ(LLM_leAdvSets[0].role_flags & 3, 0);
    EXPECT_EQ(LLM_leFrameSets[0].active, 0);
    EXPECT_EQ(LLM_AdvLinkShare.count, 0);
  });
  const size_t n = scanner.heard().size();
  chip.run_for(300 * kMs);
  EXPECT_EQ(scanner.heard().size(), n);
  // tshark reads the advertiser's address and name as set.
  EXPECT_EQ(bt_air_test::run("tshark -r " + path + " -Y '_ws.malformed || btle.crc.incorrect' -T fields "
                             "-e frame.number 2>/dev/null"),
            "");
  const std::string first = bt_air_test::run("tshark -r " + path +
                                             " -Y 'btle.advertising_header.pdu_type == 0' -T fields "
                                             "-e btle.advertising_address -e btcommon.eir_ad.entry.device_name "
                                             "2>/dev/null | head -1");
  EXPECT_EQ(first, hex_addr(own) + "\tLLM-ADV\n");

  // Low duty cycle directed advertising runs as the directed kind.
  ASSERT_EQ(status_of(bt, cmd(0x2006, adv_params(0x0100, 4))), 0);
  ASSERT_EQ(status_of(bt, cmd(0x200A, {1})), 0);
  llm_test::on_task(chip, [] {
    ASSERT_NE(LLM_leAdvSets[0].job, nullptr);
    EXPECT_EQ(LLM_leAdvSets[0].job->kind, LLM_JOB_LE_ADV_DIRECTED);
  });
  EXPECT_EQ(status_of(bt, cmd(0x200A, {0})), 0);
  (void)decoded_completes(bt.host);
}

FW_TEST(LlmLeAir, AScannerReportsAnAdvertisementAndItsScanResponseOnceEach) {
  Bt bt(chip);
  const std::string path = ::testing::TempDir() + "llm_le_scan.pcap";
  sim::BtLeDevice adv(chip.bt_baseband(), {kPeer, true, path});
  const Bytes ten = {9, 0xFF, 0x34, 0x12, 5, 6, 7, 8, 9, 10};
  const Bytes rsp = {4, 9, 'P', 'E', 'R'};
  adv.advertise(ble::kAdvInd, ten);
  adv.set_scan_response(rsp);
  // Interval = window: the window is one slot shorter.
  ASSERT_EQ(status_of(bt, cmd(0x200B, scan_params(1, 0x0020, 0x0020))), 0);
  ASSERT_EQ(status_of(bt, cmd(0x200C, {1, 1})), 0);
  llm_test::on_task(chip, [] {
    EXPECT_EQ(LLM_leScanner().window, 0x1F);
    EXPECT_EQ(SLC_leScan[0].window, 0x1F);
    EXPECT_EQ(SLC_leScan[0].mode, 1);
    EXPECT_TRUE(LLM_leAdvSets[0].role_flags & LLM_LE_SCANNING);
  });
  chip.run_for(5 * kMs);
  EXPECT_TRUE(heavy_scan()) << "the coexistence manager heard LEScan(1, 32, 31)";
  chip.run_for(300 * kMs);
  bt.host.settle();
  auto seen = reports(bt.host.events);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, 0);
  EXPECT_EQ(seen[0].addr, kPeer);
  EXPECT_EQ(seen[0].addr_type, 1);
  EXPECT_EQ(seen[0].data, ten);
  EXPECT_LT(seen[0].rssi, 0);
  EXPECT_EQ(seen[1].type, 4);
  EXPECT_EQ(seen[1].data, rsp);
  EXPECT_GE(adv.scan_responses_sent(), 2u) << "later pairs were dropped as duplicates";
  // Set Scan Enable applies the parameters again: the list starts empty.
  ASSERT_EQ(status_of(bt, cmd(0x200C, {0, 0})), 0);
  EXPECT_FALSE(heavy_scan());
  ASSERT_EQ(status_of(bt, cmd(0x200C, {1, 1})), 0);
  chip.run_for(200 * kMs);
  bt.host.settle();
  seen = reports(bt.host.events);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, 0);
  EXPECT_EQ(seen[1].type, 4);
  // A scan response naming another advertiser is not reported.
  adv.set_scan_response_address({0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01});
  ASSERT_EQ(status_of(bt, cmd(0x200C, {0, 0})), 0);
  ASSERT_EQ(status_of(bt, cmd(0x200C, {1, 0})), 0);
  chip.run_for(200 * kMs);
  bt.host.settle();
  seen = reports(bt.host.events);
  EXPECT_FALSE(seen.empty());
  for (const auto& r : seen) EXPECT_NE(r.type, 4);

  // Stopping the initiator while the scanner runs sends no coexistence stop.
  Bytes create = {0x10, 0, 0x10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0x50, 0, 0x50, 0, 0, 0, 10, 0, 0, 0, 0, 0};
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command(cmd(0x200D, create)));
  ASSERT_TRUE(bt.host.wait_events(1, kBound));
  ASSERT_EQ(status_of(bt, cmd(0x200E)), 0);
  chip.run_for(5 * kMs);
  EXPECT_TRUE(heavy_scan());
  ASSERT_EQ(status_of(bt, cmd(0x200C, {0, 0})), 0);
  chip.run_for(5 * kMs);
  EXPECT_FALSE(heavy_scan());
  llm_test::on_task(chip, [] {
    EXPECT_EQ(LLM_leScanner().job, nullptr);
    EXPECT_EQ(LLM_leDuplicates.buffer, nullptr) << "the duplicate list's storage went back";
    EXPECT_FALSE(LLM_leAdvSets[0].role_flags & LLM_LE_SCANNING);
  });
  // Both decoders read the reports: type, address and data.
  bt.host.flush_snoop();
  const std::string out = run_tool("tshark -r " + bt.host.snoop_path() +
                                       " -Y 'bthci_evt.le_meta_subevent == 0x02' -T fields "
                                       "-e bthci_evt.le_advts_event_type -e bthci_evt.bd_addr",
                                   false);
  EXPECT_NE(out.find(hex_addr(kPeer.data())), std::string::npos) << out;
  (void)decoded_completes(bt.host);
  EXPECT_EQ(bt_air_test::run("tshark -r " + path + " -Y '_ws.malformed || btle.crc.incorrect' -T fields "
                             "-e frame.number 2>/dev/null"),
            "");
}

FW_TEST(LlmLeAir, TheReportStepFiltersDuplicatesWhiteListAndScannerState) {
  Bt bt(chip);
  // Not scanning: packets are freed.
  auto seen = injected(bt, chip, [] { inject(3, 0, kPeer, {2, 1, 6}, -50); });
  EXPECT_TRUE(seen.empty());
  start_quiet_scan(bt, 1);
  // 33 new addresses: the 296-byte list remembers 32; the 33rd is reported every time.
  auto addr = [](uint8_t i) { return std::array<uint8_t, 6>{i, 0x10, 0x20, 0x30, 0x40, 0x50}; };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    seen = injected(bt, chip, [&] {
      for (uint8_t i = 0; i < 33; ++i) inject(3, 0, addr(static_cast<uint8_t>(33 - i)), {2, 1, 6}, -50);
    }, round == 0 ? 33 : 1);
    if (round == 0) {
      EXPECT_EQ(seen.size(), 33u);
    } else {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].addr, addr(1));
    }
  }
  llm_test::on_task(chip, [] {
    EXPECT_EQ(LLM_leDuplicates.capacity, 32);
    EXPECT_EQ(LLM_leDuplicates.count, 32);
  });
  // Another event type of a remembered address is reported once (and the sets of
  // the others stay).
  seen = injected(bt, chip, [&] {
    inject(2, 0, addr(5), {2, 1, 6}, -50);
    inject(2, 0, addr(5), {2, 1, 6}, -50);
    inject(3, 0, addr(6), {2, 1, 6}, -50);
  }, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, 2);
  // A directed advertisement is reported with no data.
  seen = injected(bt, chip, [&] { inject(1, 0, kPeer, {}, -40); }, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, 1);
  EXPECT_TRUE(seen[0].data.empty());
  // Masking LE Advertising Report (LE event mask bit 1) frees the packets.
  ASSERT_EQ(status_of(bt, cmd(0x2001, {0x9D, 0x01, 0, 0, 0, 0, 0, 0})), 0);
  seen = injected(bt, chip, [&] { inject(4, 0, kScanner, {2, 1, 6}, -40); });
  EXPECT_TRUE(seen.empty());
  ASSERT_EQ(status_of(bt, cmd(0x2001, {0x9F, 0x01, 0, 0, 0, 0, 0, 0})), 0);
  ASSERT_EQ(status_of(bt, cmd(0x200C, {0, 0})), 0);
  // White-list filtering: the link controller queues only listed advertisers
  // (flag 1); a private address it could not judge (flag cleared by the
  // resolution) must be in the list itself.
  ASSERT_EQ(status_of(bt, cmd(0x2011, {0, 0x11, 0x22, 0x33, 0x44, 0x55, 0xC6})), 0);
  start_quiet_scan(bt, 0, 1);
  seen = injected(bt, chip, [&] {
    inject(3, 0, kPeer, {2, 1, 6}, -50);
    inject(3, 1, {1, 2, 3, 4, 5, 0x46}, {2, 1, 6}, -50);
  }, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].addr, kPeer);
  ASSERT_EQ(status_of(bt, cmd(0x200C, {0, 0})), 0);
  (void)decoded_completes(bt.host);
}

FW_TEST(LlmLeAir, AResolvablePrivateAddressIsReportedWithItsIdentity) {
  // The ah helper against the Core's sample data (Vol 3, Part H, Appendix D.7).
  const Bytes sample_irk = {0xEC, 0x02, 0x34, 0xA3, 0x57, 0xC8, 0xAD, 0x05,
                            0x34, 0x10, 0x10, 0xA6, 0x0A, 0x39, 0x7D, 0x9B};
  ASSERT_EQ(ah(sample_irk, 0x708194), 0x0DFBAAu);

  Bt bt(chip);
  const Bytes irk = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78,
                     0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};
  const std::array<uint8_t, 6> identity = {0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};
  const std::array<uint8_t, 6> address = rpa(irk, 0x123456);
  llm_test::on_task(chip, [&] {
    uint8_t key[16], local[16] = {};
    for (int i = 0; i < 16; ++i) key[i] = irk[15 - i];  // as HCI carries it
    ASSERT_EQ(SYS_ResolvAdd(local, key, identity.data(), 0), 0);
  });
  const std::string path = ::testing::TempDir() + "llm_le_rpa.pcap";
  sim::BtLeDevice adv(chip.bt_baseband(), {address, true, path});
  adv.advertise(ble::kAdvNonconnInd, {2, 1, 6});
  ASSERT_EQ(status_of(bt, cmd(0x200B, scan_params(0, 0x0020, 0x0010))), 0);
  ASSERT_EQ(status_of(bt, cmd(0x200C, {1, 1})), 0);
  chip.run_for(200 * kMs);
  bt.host.settle();
  auto seen = reports(bt.host.events);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].addr, identity);
  EXPECT_EQ(seen[0].addr_type, 0);
  llm_test::on_task(chip, [&] {
    EXPECT_EQ(0, std::memcmp(SYS_resolvList.entries[0].last_rpa, address.data(), 6));
  });
  // An address of another IRK stays as received, type 1.
  const Bytes other = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const std::array<uint8_t, 6> foreign = rpa(other, 0x0ABCDE);
  seen = injected(bt, chip, [&] { inject(3, 1, foreign, {2, 1, 6}, -50); }, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].addr, foreign);
  EXPECT_EQ(seen[0].addr_type, 1);
  ASSERT_EQ(status_of(bt, cmd(0x200C, {0, 0})), 0);
  (void)decoded_completes(bt.host);
}

namespace {
// Content-filter set-up as the vendor filter commands leave it: entries by rank
// (0 tracked, 1 immediate, 2 stored).
struct Entry {
  uint8_t rank, index, features, logic;
  int8_t rssi;
  uint8_t sightings;
  uint16_t window, loss;
};
void filters_on(std::initializer_list<Entry> entries) {
  le_store_test::reset_filters();
  static const uint8_t kMode[3] = {le_store_test::kOnFound, le_store_test::kImmediate, le_store_test::kBatched};
  for (const Entry& e : entries)
    ASSERT_NE(le_store_test::add_filter(kMode[e.rank], e.index, e.features, 0, e.logic, e.rssi, e.sightings, e.window,
                                        e.loss),
              255);
  LLM_leScanner().content_filter_enable = 1;
}
Entry entry(uint8_t rank, uint8_t index, uint8_t features, uint8_t logic, int8_t rssi, uint8_t sightings = 0,
            uint16_t window = 0, uint16_t loss = 0) {
  return {rank, index, features, logic, rssi, sightings, window, loss};
}
using le_store_test::add_name;
using le_store_test::add_uuid16;
const Bytes kUuid = {3, 0x03, 0x0D, 0x18};  // 16-bit service UUID 0x180D
const Bytes kName = {5, 0x09, 'B', 'E', 'A', 'T'};
}  // namespace

FW_TEST(LlmLeAir, ContentFiltersDecideWhatIsReportedTrackedOrStored) {
  Bt bt(chip);
  start_quiet_scan(bt, 0);
  // An entry without features: the RSSI threshold alone.
  llm_test::on_task(chip, [] { filters_on({entry(1, 0, 0, 0, -70)}); });
  auto seen = injected(bt, chip, [] {
    inject(3, 0, kPeer, {2, 1, 6}, -60);
    inject(3, 0, kPeer, {2, 1, 6}, -80);
  }, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].rssi, -60);
  // Feature logic 0 with UUID and name: the name alone matches, the UUID alone not.
  llm_test::on_task(chip, [] {
    filters_on({entry(1, 1, 0x14, 0, -127)});
    add_uuid16(SYS_advFilters.service, 1, 0x180D);
    add_name(1, "BEAT");
  });
  seen = injected(bt, chip, [] {
    inject(3, 0, kPeer, kName, -50);
    inject(3, 0, kScanner, kUuid, -50);
  }, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].data, kName);
  // A 128-bit UUID list of 20 bytes compares its one whole UUID.
  llm_test::on_task(chip, [] {
    filters_on({entry(1, 2, 0x04, 0, -127)});
    uint8_t uuid[16];
    for (int i = 0; i < 16; ++i) uuid[i] = static_cast<uint8_t>(0xA0 + i);
    le_store_test::add_uuid128(SYS_advFilters.service, 2, uuid);
  });
  Bytes list128 = {21, 0x07};
  for (int i = 0; i < 16; ++i) list128.push_back(static_cast<uint8_t>(0xA0 + i));
  list128.insert(list128.end(), {1, 2, 3, 4});
  Bytes list128_miss = list128;
  list128_miss[2] = 0;
  seen = injected(bt, chip, [&] {
    inject(3, 0, kPeer, list128, -50);
    inject(3, 0, kScanner, list128_miss, -50);
  }, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].addr, kPeer);
  // An AD length running past the packet ends the walk: no match, no read past it.
  Bytes overrun = {2, 1, 6, 30, 0x09, 'B', 'E', 'A', 'T'};
  seen = injected(bt, chip, [&] {
    filters_on({entry(1, 1, 0x10, 0, -127)});
    add_name(1, "BEAT");
    inject(3, 0, kPeer, overrun, -50);
  });
  EXPECT_TRUE(seen.empty());
  // Stored-only entries report nothing; the record goes to the background store.
  llm_test::on_task(chip, [] {
    filters_on({entry(2, 3, 0, 0, -127)});
    SYS_leBackgroundScan.state = 2;
    SYS_leBackgroundScan.modes = 3;
    SYS_leBackgroundScan.interval = 100;
    SYS_leBackgroundScan.interval_end = 0xFFFFFFFFu;
    SYS_batchScan.trunc_share = SYS_batchScan.full_share = 50;
    ASSERT_EQ(BT_BatchStoreCreate(&SYS_batchStore, 1024, 20, 80), 1u);
  });
  seen = injected(bt, chip, [] { inject(3, 0, kPeer, {2, 0x0A, 0xF6}, -50); });
  EXPECT_TRUE(seen.empty());
  llm_test::on_task(chip, [] {
    SYS_BatchStore& b = SYS_batchStore;
    EXPECT_EQ(b.trunc_end - b.low, 20);
    EXPECT_EQ(b.high - b.full_start, 80);
    EXPECT_EQ(reinterpret_cast<SYS_BatchTruncEntry*>(b.low)->tx_power, -10);
    EXPECT_EQ(BT_BatchStoreFree(&SYS_batchStore), 1u);
    SYS_leBackgroundScan.state = 0;
  });
  ASSERT_EQ(status_of(bt, cmd(0x200C, {0, 0})), 0);
  // (The reported 20-byte UUID list is itself not whole, which the decoders flag.)
}

FW_TEST(LlmLeAir, ATrackedFilterGivesFoundAfterItsSightingsAndLostAfterTheSweep) {
  Bt bt(chip);
  start_quiet_scan(bt, 0);
  llm_test::on_task(chip, [] { filters_on({entry(0, 4, 0, 0, -127, 3, 1000, 500)}); });
  auto found = [&] {
    std::vector<Bytes> out;
    for (const Bytes& e : bt.host.events)
      if (e.size() == 12 && e[0] == 0xFF && e[2] == 0x56) out.push_back(e);
    return out;
  };
  // Two sightings, then a third after the 1000 ms window: the count restarts.
  (void)injected(bt, chip, [] { inject(3, 0, kPeer, {2, 1, 6}, -50); });
  (void)injected(bt, chip, [] { inject(3, 0, kPeer, {2, 1, 6}, -50); });
  chip.run_for(1100 * kMs);
  auto seen = injected(bt, chip, [] { inject(3, 0, kPeer, {2, 1, 6}, -50); });
  EXPECT_TRUE(seen.empty()) << "tracked entries are not reported";
  EXPECT_TRUE(found().empty());
  (void)injected(bt, chip, [] { inject(3, 0, kPeer, {2, 1, 6}, -50); });
  EXPECT_TRUE(found().empty());
  (void)injected(bt, chip, [] { inject(3, 0, kPeer, {2, 1, 6}, -50); }, 1);
  auto f = found();
  ASSERT_EQ(f.size(), 1u);
  Bytes want = {0xFF, 10, 0x56, 4, 0};
  want.insert(want.end(), kPeer.begin(), kPeer.end());
  want.push_back(0);
  EXPECT_EQ(f[0], want);
  // The sweep after the loss timeout reports the device lost.
  chip.run_for(600 * kMs);
  bt.host.events.clear();
  llm_test::on_task(chip, [] { bt_llm_TriggerEvent(35); });
  (void)bt.host.wait_events(1, 100 * kMs);
  bt.host.settle();
  f = found();
  ASSERT_EQ(f.size(), 1u);
  want.back() = 1;
  EXPECT_EQ(f[0], want);
  ASSERT_EQ(status_of(bt, cmd(0x200C, {0, 0})), 0);
}

FW_TEST(LlmLeAir, PolicyBit7ReportsAPairWhenTheScanResponseCarriesTheUuid) {
  Bt bt(chip);
  start_quiet_scan(bt, 0, 0x80);
  llm_test::on_task(chip, [] {
    SYS_advFilters.uuids.count = 0;
    ASSERT_NE(add_uuid16(SYS_advFilters.uuids, 0, 0x180D), 255);
  });
  // Without a UUID structure: not reported.
  auto seen = injected(bt, chip, [] { inject(3, 0, kPeer, {2, 1, 6}, -50); });
  EXPECT_TRUE(seen.empty());
  // An ADV_IND without it and its SCAN_RSP with it: both.
  seen = injected(bt, chip, [] {
    inject(0, 0, kPeer, {2, 1, 6}, -50);
    inject(4, 0, kPeer, kUuid, -50);
  }, 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, 0);
  EXPECT_EQ(seen[1].type, 4);
  // A pair of different advertisers: the advertisement alone, the response freed.
  seen = injected(bt, chip, [] {
    inject(0, 0, kPeer, kUuid, -50);
    inject(4, 0, kScanner, kUuid, -50);
  }, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, 0);
  ASSERT_EQ(status_of(bt, cmd(0x200C, {0, 0})), 0);
  llm_test::on_task(chip, [] { SYS_advFilters.uuids.count = 0; });
}

FW_TEST(LlmLeAir, SeededRandomPacketsAreAllReportedOrFreed) {
  Bt bt(chip);
  start_quiet_scan(bt, 1, 0x80);
  static uint8_t free_before;
  llm_test::on_task(chip, [] {
    filters_on({entry(0, 0, 0x04, 0, -90, 2, 100, 100), entry(1, 1, 0x7C, 1, -100), entry(2, 2, 0x01, 0, -127)});
    add_uuid16(SYS_advFilters.service, 1, 0x180D);
    add_name(1, "BEAT");
    free_before = BT_StaticPools[SLC_LE_REPORT_POOL].free_count;
  });
  std::mt19937 rng(5757);
  for (int round = 0; round < 40; ++round) {
    llm_test::on_task(chip, [&] {
      for (int k = 0; k < 4; ++k) {
        Bytes d(rng() % 32);
        for (auto& b : d) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 40 : rng());
        std::array<uint8_t, 6> a{};
        for (auto& b : a) b = static_cast<uint8_t>(rng() % 4);
        const uint8_t type = static_cast<uint8_t>(rng() % 5);
        inject(type, static_cast<uint8_t>(rng() % 2), a, type == 1 ? Bytes{} : d, static_cast<int8_t>(-(rng() % 100)));
      }
    });
    chip.run_for(3 * kMs);
  }
  ASSERT_EQ(status_of(bt, cmd(0x200C, {0, 0})), 0);
  chip.run_for(20 * kMs);
  llm_test::on_task(chip, [] {
    EXPECT_EQ(BT_Queues[BT_Q_LE_REPORTS].head, nullptr);
    EXPECT_EQ(BT_StaticPools[SLC_LE_REPORT_POOL].free_count, free_before);
    SYS_AdvFiltersReset();
    LLM_leScanner().content_filter_enable = 0;
  });
}

// The host's LE Transmitter Test: the test PDUs on the test channel carry the
// host's payload type in their header and its pattern as payload, PRBS9 from its
// start in every packet; LE Test End stops them.
FW_TEST(LlmLeAir, TheHostsTransmitterTestSendsItsPatternOnTheTestChannel) {
  Bt bt(chip);
  sim::BtLeDevice counter(chip.bt_baseband(), {kPeer, false, ""});
  // PRBS9 from its start (the table's first bytes are checked against the published sequence).
  const Bytes prbs(BT_prbs9.begin(), BT_prbs9.begin() + 37);
  struct Case {
    uint8_t channel, length, payload;
    Bytes data;
    uint32_t rf;
  };
  const Case cases[] = {
      {7, 37, 0, prbs, 16},
      {39, 10, 1, Bytes(10, 0x0F), 80},
      {0, 4, 2, Bytes(4, 0x55), 2},
      {19, 3, 4, Bytes(3, 0xFF), 40},
      {19, 5, 5, Bytes(5, 0x00), 40},
      {19, 2, 6, Bytes(2, 0xF0), 40},
      {19, 6, 7, Bytes(6, 0xAA), 40},
      {19, 0, 0, {}, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.payload));
    const uint32_t before = counter.test_packets_heard();
    ASSERT_EQ(status_of(bt, cmd(0x201E, {c.channel, c.length, c.payload})), 0x00);
    chip.run_for(20 * kMs);
    EXPECT_GT(counter.test_packets_heard(), before + 5);
    Bytes want = {c.payload, c.length};
    want.insert(want.end(), c.data.begin(), c.data.end());
    EXPECT_EQ(counter.last_test_pdu(), want);
    EXPECT_EQ(counter.last_test_rf(), c.rf);
    ASSERT_EQ(bt_test::exchange(bt, cmd(0x201F)).front()[5], 0x00);
    chip.run_for(5 * kMs);
    const uint32_t stopped = counter.test_packets_heard();
    chip.run_for(10 * kMs);
    EXPECT_EQ(counter.test_packets_heard(), stopped);
  }
}
