// The batch scan's list ring on its own: the best access points of a scan by RSSI,
// one record per BSSID, the ring that gives up its oldest list, the abort, and the
// lists handed over in the results' layout.
#include <cstring>
#include <string>
#include <vector>

#include "dalsys_test_support.h"
#include "firmware_test.h"
#include "wlan_srm_batchscan.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A record of the BSSID 02:00:00:00:hi:lo with `rssi` dBm and the channel byte `tag`.
Bytes record(uint8_t hi, uint8_t lo, int8_t rssi, uint8_t tag = 0) {
  Bytes r(BATCHSCAN_RECORD_LEN, 0);
  r[0] = 0x02;
  r[4] = hi;
  r[5] = lo;
  r[6] = 'a';
  r[39] = tag;
  r[40] = static_cast<uint8_t>(rssi);
  return r;
}

struct Cache {
  BatchScanCtx c{};
  Cache(uint32_t keep, uint32_t best) {
    // The list nodes come from the system heap.
    static bool heap = false;
    if (!heap) dalsys_test::start_system_layer();
    heap = true;
    c.scansToKeep = keep;
    c.bestCount = best;
    WLANSRM_BatchScanCacheReset(&c);
  }
  ~Cache() { WLANSRM_BatchScanCacheReset(&c); }
  void open() { WLANSRM_BatchScanCacheOpenList(&c); }
  void add(const Bytes& r) { WLANSRM_BatchScanCacheAdd(&c, r.data()); }
  void complete() { WLANSRM_BatchScanCacheCompleteList(&c); }
  void abort() { WLANSRM_BatchScanCacheAbortList(&c); }
  // The lists taken: each its records' RSSI values in slot order.
  std::vector<std::vector<int>> take(uint32_t size = BATCHSCAN_BUDGET, uint32_t* written = nullptr,
                                     std::vector<Bytes>* records = nullptr) {
    Bytes out(size + 16, 0xee);
    uint32_t w = 0xdead;
    const uint32_t n = WLANSRM_BatchScanCacheTakeLists(&c, out.data(), size, &w);
    if (written) *written = w;
    std::vector<std::vector<int>> lists;
    uint32_t at = 0;
    for (uint32_t l = 0; l < n; ++l) {
      uint32_t number = 0, count = 0;
      for (uint32_t i = 0; i < 4; ++i) number |= static_cast<uint32_t>(out[at + i]) << (8 * i);
      for (uint32_t i = 0; i < 4; ++i) count |= static_cast<uint32_t>(out[at + 4 + i]) << (8 * i);
      EXPECT_EQ(number, l);
      std::vector<int> rssi;
      for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* r = &out[at + 8 + k * BATCHSCAN_RECORD_LEN];
        rssi.push_back(static_cast<int8_t>(r[40]));
        if (records) records->emplace_back(r, r + BATCHSCAN_RECORD_LEN);
      }
      lists.push_back(rssi);
      at += 8 + count * BATCHSCAN_RECORD_LEN;
    }
    EXPECT_EQ(w, at);
    EXPECT_EQ(out[w], 0xee) << "nothing written past the lists";
    return lists;
  }
};

using Lists = std::vector<std::vector<int>>;

}  // namespace

// A full list keeps the strongest: a weaker record or one as strong as the weakest
// kept is dropped, a stronger one takes the weakest's slot.
FW_TEST(SrmBatchScanCache, TheBestByRssi) {
  Cache k(1, 4);
  k.open();
  k.add(record(0, 1, -60));
  k.add(record(0, 2, -20));
  k.add(record(0, 3, -90));
  k.add(record(0, 4, -40));
  k.add(record(0, 5, -95));  // weaker than all
  k.add(record(0, 6, -50));  // evicts -90 (slot 2)
  k.add(record(0, 7, -30));  // evicts -60 (slot 0)
  k.add(record(0, 8, -50));  // as strong as the weakest: dropped
  k.add(record(0, 9, -45));  // evicts -50 (slot 2)
  k.add(record(0, 10, -46));  // weaker than the weakest (-45)
  k.complete();
  std::vector<Bytes> recs;
  EXPECT_EQ(k.take(BATCHSCAN_BUDGET, nullptr, &recs), (Lists{{-30, -20, -45, -40}}));
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0], record(0, 7, -30));
  EXPECT_EQ(recs[2], record(0, 9, -45));
  // The list went with the take.
  EXPECT_EQ(k.take(), Lists{});
}

// One record per BSSID and scan, the first sighting; BSSIDs whose bytes add up to the
// same sum are different access points, and an evicted BSSID may come back.
FW_TEST(SrmBatchScanCache, OneRecordPerBssid) {
  Cache k(1, 3);
  k.open();
  k.add(record(0, 0x10, -60, 1));  // sum 0x12
  k.add(record(0x10, 0, -70, 2));  // the same sum, another BSSID
  k.add(record(0, 0x10, -20, 3));  // again, stronger: still the first is kept
  k.add(record(0x08, 0x08, -90, 4));  // a third BSSID of sum 0x12, weakest of all
  k.add(record(0, 0x10, -30, 5));  // the first again
  k.add(record(0x10, 0, -30, 6));  // the second again
  k.complete();
  std::vector<Bytes> recs;
  EXPECT_EQ(k.take(BATCHSCAN_BUDGET, nullptr, &recs), (Lists{{-60, -70, -90}}));
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0][39], 1);
  EXPECT_EQ(recs[1][39], 2);
  EXPECT_EQ(recs[2][39], 4);

  // Full list: a weak record of a kept sum is dropped without forgetting the kept one.
  k.open();
  k.add(record(0, 0x10, -60, 1));
  k.add(record(0, 0x20, -50, 2));
  k.add(record(0, 0x30, -40, 3));
  k.add(record(0x10, 0, -80, 4));  // sum of the first, weaker than all: dropped
  k.add(record(0, 0x10, -10, 5));  // the first again: still dropped
  k.add(record(0, 0x40, -30, 6));  // evicts the first (-60)
  k.add(record(0, 0x10, -35, 7));  // the evicted BSSID back: evicts -50
  k.add(record(0, 0x30, -5, 8));   // kept already
  k.complete();
  recs.clear();
  EXPECT_EQ(k.take(BATCHSCAN_BUDGET, nullptr, &recs), (Lists{{-30, -35, -40}}));
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0][39], 6);
  EXPECT_EQ(recs[1][39], 7);
  EXPECT_EQ(recs[2][39], 3);

  // An evicted record's sum stays taken while another kept record has it.
  k.open();
  k.add(record(0, 0x10, -90, 1));  // sum 0x12, weakest
  k.add(record(0x10, 0, -20, 2));  // sum 0x12
  k.add(record(0, 0x30, -40, 3));
  k.add(record(0, 0x40, -30, 4));  // evicts the first
  k.add(record(0x10, 0, -10, 5));  // the second again: dropped
  k.complete();
  recs.clear();
  EXPECT_EQ(k.take(BATCHSCAN_BUDGET, nullptr, &recs), (Lists{{-30, -20, -40}}));
}

// The ring of two lists: a third scan gives up the oldest; an aborted list is emptied
// and filled again by the same scan slot; a list still open is not handed over.
FW_TEST(SrmBatchScanCache, RingAbortAndHandOver) {
  Cache k(2, 2);
  for (int8_t scan = 1; scan <= 3; ++scan) {
    k.open();
    k.add(record(0, 1, static_cast<int8_t>(-10 * scan)));
    k.add(record(0, 2, static_cast<int8_t>(-10 * scan - 1)));
    k.complete();
  }
  EXPECT_EQ(k.take(), (Lists{{-20, -21}, {-30, -31}}));
  EXPECT_EQ(k.take(), Lists{});

  // Abort: the records go, the slot is filled again.
  k.open();
  k.add(record(0, 1, -50));
  k.add(record(0, 2, -51));
  k.abort();
  EXPECT_EQ(k.take(), Lists{});
  k.open();
  k.add(record(0, 3, -60));
  k.complete();
  k.open();
  k.add(record(0, 4, -70));
  EXPECT_EQ(k.take(), (Lists{{-60}})) << "the open list stays";
  k.complete();
  EXPECT_EQ(k.take(), (Lists{{-70}}));

  // A buffer too small for the next list ends the hand-over before it.
  k.open();
  k.add(record(0, 1, -11));
  k.complete();
  k.open();
  k.add(record(0, 1, -12));
  k.add(record(0, 2, -13));
  k.complete();
  uint32_t written = 0;
  EXPECT_EQ(k.take(8 + BATCHSCAN_RECORD_LEN + 8 + 2 * BATCHSCAN_RECORD_LEN - 1, &written), (Lists{{-11}}));
  EXPECT_EQ(written, 8 + BATCHSCAN_RECORD_LEN);
  EXPECT_EQ(k.take(8 + 2 * BATCHSCAN_RECORD_LEN, &written), (Lists{{-12, -13}}));
  EXPECT_EQ(written, 8 + 2 * BATCHSCAN_RECORD_LEN);
  k.open();
  k.complete();
  EXPECT_EQ(k.take(7, &written), Lists{});
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(k.take(8, &written), (Lists{{}})) << "an empty list is 8 bytes";
}

// Lists slots lie one after the other in the result buffer; with no best count or
// before any list is opened nothing is kept.
FW_TEST(SrmBatchScanCache, SlotsAndNothingToKeep) {
  {
    Cache k(3, 2);
    k.open();
    k.add(record(0, 1, -10));
    k.complete();
    k.open();
    k.add(record(0, 1, -20));
    ASSERT_NE(gBatchScanStore.ring.head, nullptr);
    EXPECT_EQ(gBatchScanStore.ring.head->slot, gBatchScanStore.buffer);
    EXPECT_EQ(gBatchScanStore.ring.head->next->slot, gBatchScanStore.buffer + 2 * BATCHSCAN_RECORD_LEN);
    EXPECT_EQ(gBatchScanStore.ring.head->next->next->slot, gBatchScanStore.buffer + 4 * BATCHSCAN_RECORD_LEN);
    EXPECT_EQ(gBatchScanStore.ring.head->next->next->next, gBatchScanStore.ring.head);
    EXPECT_EQ(gBatchScanStore.ring.count, 2u);
    EXPECT_EQ(static_cast<int8_t>(gBatchScanStore.buffer[2 * BATCHSCAN_RECORD_LEN + 40]), -20);
  }
  EXPECT_EQ(gBatchScanStore.ring.head, nullptr);
  EXPECT_EQ(gBatchScanStore.ring.count, 0u);
  {
    Cache k(2, 0);
    k.open();
    k.add(record(0, 1, -10));
    k.complete();
    EXPECT_EQ(k.take(), (Lists{{}}));
  }
  {
    Cache k(2, 2);
    k.add(record(0, 1, -10));
    k.complete();
    EXPECT_EQ(k.take(), Lists{});
  }
}

// The scans kept so that 34 + m x (9 + 45 n) bytes fit the budget, at most those asked.
FW_TEST(SrmBatchScanCache, FitRule) {
  struct Row {
    uint32_t scans, best, budget, want;
  };
  const Row rows[] = {
      {100, 1, 4096, 75},  // 34 + 75 x 54 = 4084
      {75, 1, 4096, 75},        {74, 1, 4096, 74},       {0xffffffffu, 1, 4096, 75},
      {100, 2, 4096, 41},       // 34 + 41 x 99 = 4093
      {100, 90, 4096, 1},       // 34 + 4059 = 4093
      {100, 91, 4096, 0},       // 34 + 4104 > 4096
      {3, 0xffffffffu, 4096, 0}, {5, 1, 88, 1},          {5, 1, 87, 0},
      {5, 1, 34, 0},            {5, 1, 33, 0},           {5, 1, 0, 0},
      {0, 1, 4096, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(WLANSRM_BatchScan_FitScans(r.scans, r.best, r.budget), r.want)
        << r.scans << " scans of " << r.best << " in " << r.budget;
}

// The SSID of a beacon body into the record: copied when the SSID element opens the
// elements, empty without one, the frame dropped when it is above 32 bytes or runs past
// the body.
FW_TEST(SrmBatchScanCache, SsidOfTheBody) {
  auto body = [](uint8_t id, const std::string& ssid, size_t declared) {
    Bytes b(12, 0x5a);
    b.push_back(id);
    b.push_back(static_cast<uint8_t>(declared));
    b.insert(b.end(), ssid.begin(), ssid.end());
    b.insert(b.end(), {1, 1, 0x82});
    return b;
  };
  struct Row {
    const char* what;
    Bytes body;
    size_t length;  // of the body given
    bool ok;
    std::string ssid;
  };
  const std::string s32(32, 'q');
  const Row rows[] = {
      {"an SSID", body(0, "home", 4), 21, true, "home"},
      {"32 bytes", body(0, s32, 32), 49, true, s32},
      {"33 bytes", body(0, s32 + "r", 33), 50, false, ""},
      {"ending the body", body(0, "home", 4), 18, true, "home"},
      {"past the body", body(0, "home", 4), 17, false, ""},
      {"empty", body(0, "", 0), 14, true, ""},
      {"no SSID element first", body(1, "home", 4), 21, true, ""},
      {"no element at all", Bytes(13, 0), 13, true, ""},
  };
  for (const Row& r : rows) {
    Bytes rec(BATCHSCAN_RECORD_LEN, 0);
    EXPECT_EQ(WLANSRM_BatchScan_ParseBody(r.body.data(), static_cast<uint32_t>(r.length), rec.data()), r.ok)
        << r.what;
    if (!r.ok) continue;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rec[6])), r.ssid) << r.what;
    EXPECT_EQ(rec[39], 0) << r.what;
  }
}
