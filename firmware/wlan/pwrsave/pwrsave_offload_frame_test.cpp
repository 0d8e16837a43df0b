// The offloads' bounded view of a received frame (the BD's fields, the frame bytes
// across the PDU chain, the bounds of the MPDU length, the chain and the PDU count),
// the one's-complement sum, the LLC/SNAP protocol query, the frame's BSS and the
// dispatcher's offload flags.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_context.h"
#include "hal_table_entries.h"
#include "pwrsave_offload.h"
#include "slm_main.h"
#include "slm_net_test_support.h"

namespace {

using namespace slm_net;
using Bytes = std::vector<uint8_t>;

TEST(PwrSaveOffloadFrame, OnesComplementSum) {
  struct Case {
    uint32_t initial;
    Bytes data;
    uint32_t sum;
  } cases[] = {
      {0, {}, 0},
      {0, {0xab}, 0xab},                    // an odd byte counts as 0-255
      {0, {0x01, 0x02}, 0x0201},            // little-endian words
      {0, {0x01, 0x02, 0x03}, 0x0204},
      {0, {0x00, 0x80, 0x00, 0x80}, 0x0001},  // the carry wraps round
      {0, {0xff, 0xff, 0xff, 0xff}, 0xffff},
      {0x12345, {}, 0x2346},                // the initial value is folded too
      {0xffffffffu, {}, 0xffff},            // two folds
      {0x0001, {0xfe, 0xff}, 0xffff},
      // The worked example of the Internet checksum: bytes 00 01 f2 03 f4 f5 f6 f7 sum
      // to ddf2 in network order, f2dd as little-endian words.
      {0, {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}, 0xf2dd},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PwrSave_OnesComplementSum(c.initial, c.data.data(), static_cast<uint32_t>(c.data.size())), c.sum)
        << std::hex << c.initial << " over " << c.data.size() << " bytes";
}

// A received frame as the receive path leaves it: a BD with header offset `hdrOff`,
// the header length and data offset as given, the MPDU length and the station, and
// the frame behind the header offset in the stored word order across the PDU chain.
struct Bd {
  uint32_t hdrOff = 44, hdrLen = 24, mpduLen = 0;
  uint8_t sta = kAp;
};
uint32_t push_frame(sim::Chip& chip, const Bytes& air, const Bd& d) {
  Bytes flat(d.hdrOff, 0);
  const uint32_t mpdu = d.mpduLen ? d.mpduLen : static_cast<uint32_t>(air.size());
  const uint32_t w3 = d.hdrOff << 16 | d.hdrLen << 24 | (d.hdrOff + d.hdrLen) << 7, w4 = mpdu << 16;
  std::memcpy(&flat[12], &w3, 4);
  std::memcpy(&flat[16], &w4, 4);
  flat[21] = d.sta;
  const Bytes stored = sim::air_to_bd_order(air);
  flat.insert(flat.end(), stored.begin(), stored.end());
  const uint32_t bd = chip.wlan().bmu().make_chain(flat);
  EXPECT_NE(bd, 0u);
  return bd;
}

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

struct View {
  PwrSaveRxView v{};
  bool loaded = false;
};

// The view holds the BD's fields and reads every frame byte across the BD and two PDUs
// (84 bytes in the BD after offset 44, 124 in each PDU); nothing at or past the MPDU
// length.
FW_TEST(PwrSaveOffloadFrame, ViewReadsTheFrameAcrossThePduChain) {
  Net N(chip);
  const Bytes air = pattern(300, 0x10);
  const uint32_t bd = push_frame(chip, air, Bd{44, 24, 0, kOther});
  auto* v = new PwrSaveRxView{};
  bool ok = false;
  Bytes got(air.size());
  bool past = true, readAll = false;
  uint8_t sink = 0;
  N.on([&] {
    ok = PwrSave_RxViewLoad(bd, v);
    for (uint32_t i = 0; i < air.size(); ++i) EXPECT_TRUE(PwrSave_RxByte(v, i, &got[i])) << i;
    past = PwrSave_RxByte(v, 300, &sink);
    Bytes all(300);
    readAll = PwrSave_RxRead(v, 0, all.data(), 300);
    EXPECT_EQ(all, air);
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(got, air);
  EXPECT_FALSE(past);
  EXPECT_TRUE(readAll);
  EXPECT_EQ(v->bdIdx, bd);
  EXPECT_EQ(v->hdrOff, 44u);
  EXPECT_EQ(v->hdrLen, 24u);
  EXPECT_EQ(v->dataOff, 68u);
  EXPECT_EQ(v->adj, 0u);
  EXPECT_EQ(v->mpduLen, 300u);
  EXPECT_EQ(v->pdus, 2u);
  EXPECT_EQ(v->staIdx, kOther);
  EXPECT_EQ(v->flatLen, 128u + 2 * 124);
  EXPECT_EQ(v->avail, 300u);
  EXPECT_EQ(v->bd, v->flat);
  // The runs that end at the frame's end are read; one byte further is refused.
  struct Read {
    uint32_t p, n;
    bool ok;
  } reads[] = {{296, 4, true}, {297, 4, false}, {300, 0, true}, {301, 0, false}, {0, 301, false}, {299, 1, true}};
  N.on([&] {
    for (const Read& r : reads) {
      uint8_t out[400] = {};
      EXPECT_EQ(PwrSave_RxRead(v, r.p, out, r.n), r.ok) << r.p << "+" << r.n;
      if (r.ok && r.n) {
        EXPECT_EQ(out[r.n - 1], air[r.p + r.n - 1]);
      }
    }
  });
  delete v;
  chip.wlan().bmu().take_chain(bd);
}

// The bytes the view offers are bounded by the MPDU length, the chain actually held
// and the BD's PDU count; a header offset at the end of what was copied offers none.
FW_TEST(PwrSaveOffloadFrame, ViewBoundsByLengthChainAndPduCount) {
  Net N(chip);
  struct Case {
    const char* name;
    uint32_t frameLen, hdrOff, mpduLen;
    int pduCount;  // -1: as the chain has
    uint32_t pdus, flatLen, avail;
  } cases[] = {
      {"MPDU length shorter than the chain", 300, 44, 200, -1, 2, 376, 200},
      {"MPDU length past the chain", 300, 44, 1000, -1, 2, 376, 332},
      {"PDU count 1 of a longer chain", 300, 44, 300, 1, 1, 252, 208},
      {"PDU count 0", 300, 44, 300, 0, 0, 128, 84},
      {"header offset at the BD's end", 0, 128, 5, 0, 0, 128, 0},
      {"header offset one byte before it", 0, 127, 5, 0, 0, 128, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes air = pattern(c.frameLen, 0x40);
    if (air.empty()) air = pattern(4, 0x40);
    Bytes flat(c.hdrOff, 0);
    const uint32_t w3 = c.hdrOff << 16 | 24u << 24, w4 = c.mpduLen << 16;
    std::memcpy(&flat[12], &w3, 4);
    std::memcpy(&flat[16], &w4, 4);
    const Bytes stored = sim::air_to_bd_order(air);
    if (c.frameLen) flat.insert(flat.end(), stored.begin(), stored.end());
    flat.resize(std::max<size_t>(flat.size(), 128));
    if (!c.frameLen) std::memcpy(&flat[124], stored.data(), 4);
    const uint32_t bd = chip.wlan().bmu().make_chain(flat);
    ASSERT_NE(bd, 0u);
    uint8_t* b = chip.wlan().bmu().bd_bytes(bd);
    const uint8_t count = b[12];
    if (c.pduCount >= 0) b[12] = static_cast<uint8_t>((b[12] & 0x80) | c.pduCount);
    auto* v = new PwrSaveRxView{};
    bool ok = false, lastOk = false, pastOk = true;
    uint8_t last = 0, sink = 0;
    N.on([&] {
      ok = PwrSave_RxViewLoad(bd, v);
      if (v->avail) lastOk = PwrSave_RxByte(v, v->avail - 1, &last);
      pastOk = PwrSave_RxByte(v, v->avail, &sink);
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(v->pdus, c.pdus);
    EXPECT_EQ(v->flatLen, c.flatLen);
    EXPECT_EQ(v->avail, c.avail);
    EXPECT_FALSE(pastOk);
    if (c.avail) {
      EXPECT_TRUE(lastOk);
      // The header offset 127 puts frame byte 0 at the last byte of BD word 31.
      // (Past the frame the last PDU holds zeros.)
      const uint8_t want = !c.frameLen ? air[3] : c.avail <= c.frameLen ? air[c.avail - 1] : 0;
      EXPECT_EQ(last, want);
    }
    delete v;
    b[12] = count;
    chip.wlan().bmu().take_chain(bd);
  }
}

// A QoS data frame whose BD counts a 24-byte header gets its 2 bytes of QoS control
// added to the header length and data offset; other frames keep theirs.
FW_TEST(PwrSaveOffloadFrame, QosHeaderAdjustmentAndSnapProtocol) {
  Net N(chip);
  const uint8_t llc[8] = {0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x06};
  struct Case {
    uint8_t fc0;
    uint32_t bdHdrLen;
    uint32_t adj;
    uint32_t snap;
  } cases[] = {
      {0x88, 24, 2, 0x0806},  // QoS data counted with 24
      {0x88, 26, 0, 0x0806},  // QoS data counted with its full header
      {0x08, 24, 0, 0x0806},  // plain data
      {0x80, 24, 0, 0},       // a beacon: subtype 8 but not data
      {0xc8, 24, 2, 0x0806},  // QoS null subtype with a body
      {0x84, 24, 0, 0},       // control type
      {0x09, 24, 0, 0x0806},  // plain data with protocol version bit 0: not QoS
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "fc " << int(c.fc0) << " hdr " << c.bdHdrLen);
    const bool qos = (c.fc0 & 0x0c) == 0x08 && (c.fc0 & 0x80);
    Bytes air = {c.fc0, 0x02, 0, 0};
    for (int i = 0; i < 20; ++i) air.push_back(static_cast<uint8_t>(0x30 + i));
    if (qos) air.insert(air.end(), {0x05, 0x00});
    if (!qos && (c.fc0 & 0x0c) != 0x08 && c.bdHdrLen == 24) {
      // A frame whose body does not start with LLC/SNAP where the BD says.
      air.insert(air.end(), {0x11, 0x22});
    }
    air.insert(air.end(), llc, llc + 8);
    air.insert(air.end(), 20, 0x77);
    const uint32_t bd = push_frame(chip, air, Bd{44, c.bdHdrLen, 0, kAp});
    auto* v = new PwrSaveRxView{};
    uint32_t snap = 99;
    N.on([&] {
      PwrSave_RxViewLoad(bd, v);
      snap = PwrSave_GetSnapProtocol(bd);
    });
    EXPECT_EQ(v->adj, c.adj);
    EXPECT_EQ(v->hdrLen, c.bdHdrLen + c.adj);
    EXPECT_EQ(v->dataOff, 44 + c.bdHdrLen + c.adj);
    EXPECT_EQ(snap, c.snap);
    delete v;
    chip.wlan().bmu().take_chain(bd);
  }
  // A body too short for the 8-byte LLC/SNAP header, and BDs that do not exist.
  Bytes shortFrame = {0x08, 0x02, 0, 0};
  shortFrame.insert(shortFrame.end(), 20, 0x30);
  shortFrame.insert(shortFrame.end(), llc, llc + 7);
  const uint32_t bd = push_frame(chip, shortFrame, Bd{44, 24, 0, kAp});
  uint32_t snaps[3] = {9, 9, 9};
  bool loads[2] = {true, true};
  N.on([&] {
    snaps[0] = PwrSave_GetSnapProtocol(bd);
    snaps[1] = PwrSave_GetSnapProtocol(0);
    snaps[2] = PwrSave_GetSnapProtocol(2048);
    PwrSaveRxView* v = new PwrSaveRxView{};
    loads[0] = PwrSave_RxViewLoad(0, v);
    loads[1] = PwrSave_RxViewLoad(2048, v);
    delete v;
  });
  EXPECT_EQ(snaps[0], 0u);
  EXPECT_EQ(snaps[1], 0u);
  EXPECT_EQ(snaps[2], 0u);
  EXPECT_FALSE(loads[0]);
  EXPECT_FALSE(loads[1]);
  chip.wlan().bmu().take_chain(bd);
}

// The frame's BSS is its station's, while the station is valid and the BSS in the
// table; the offload flags are bit 0 NS, 1 ARP, 2 heartbeat, 3 host suspend.
FW_TEST(PwrSaveOffloadFrame, FrameBssAndOffloadFlags) {
  Net N(chip);
  struct Case {
    uint8_t sta;
    bool found;
  } cases[] = {{kAp, true}, {kOther, true}, {0x7f, false}};
  for (const Case& c : cases) {
    PwrSaveRxView* v = new PwrSaveRxView{};
    v->staIdx = c.sta;
    tHalBssEntry* b = reinterpret_cast<tHalBssEntry*>(1);
    N.on([&] { b = PwrSave_RxViewBss(v); });
    tHalBssEntry* want = c.found ? &hal_table::g_bss[hal_table::g_sta[c.sta].bssIdx] : nullptr;
    EXPECT_EQ(b, want) << int(c.sta);
    delete v;
  }
  // A valid station of BSS 1 while the table holds BSS 1, then only BSS 0; of a BSS
  // index past the link manager's BSSs.
  const uint8_t was = hal_table::g_sta[kOther].bssIdx;
  const auto tableSize = N.pMac->hal.bssTableSize;
  ASSERT_GE(tableSize, 2u);
  PwrSaveRxView* v = new PwrSaveRxView{};
  v->staIdx = kOther;
  tHalBssEntry* b = nullptr;
  hal_table::g_sta[kOther].bssIdx = 1;
  N.on([&] { b = PwrSave_RxViewBss(v); });
  EXPECT_EQ(b, &hal_table::g_bss[1]);
  N.pMac->hal.bssTableSize = 1;
  N.on([&] { b = PwrSave_RxViewBss(v); });
  EXPECT_EQ(b, nullptr);
  N.pMac->hal.bssTableSize = tableSize;
  hal_table::g_sta[kOther].bssIdx = SLM_NUM_BSS;
  N.on([&] { b = PwrSave_RxViewBss(v); });
  EXPECT_EQ(b, nullptr);
  hal_table::g_sta[kOther].bssIdx = was;
  delete v;

  EXPECT_EQ(PwrSave_GetOffloadBss(SLM_NUM_BSS), nullptr);
  ASSERT_NE(PwrSave_GetOffloadBss(SLM_NUM_BSS - 1), nullptr);
  PwrSaveOffloadBss* o = PwrSave_GetOffloadBss(1);
  struct Flags {
    uint8_t ns, arp, suspend;
    uint32_t flags;
  } flags[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 3, 0, 2}, {0, 0, 1, 8}, {2, 1, 4, 11}};
  for (const Flags& f : flags) {
    o->nsMode = f.ns;
    o->arpMode = f.arp;
    o->hostSuspend = f.suspend;
    uint32_t got = 99;
    N.on([&] { got = PwrSave_GetOffloadFlags(1); });
    EXPECT_EQ(got, f.flags) << int(f.ns) << int(f.arp) << int(f.suspend);
  }
  o->nsMode = o->arpMode = o->hostSuspend = 0;
  uint32_t none = 99;
  N.on([&] { none = PwrSave_GetOffloadFlags(SLM_NUM_BSS); });
  EXPECT_EQ(none, 0u);
}

// The offloads' transmit buffer is allocated once: a second allocation keeps it.
FW_TEST(PwrSaveOffloadFrame, TheTransmitBufferIsAllocatedOnce) {
  Net N(chip);
  uint8_t *first = nullptr, *again = nullptr;
  N.on([&] {
    PwrSave_OffloadAllocTxBuf();
    first = PwrSave_OffloadTxBuf();
    PwrSave_OffloadAllocTxBuf();
    again = PwrSave_OffloadTxBuf();
  });
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(again, first);
}

}  // namespace
