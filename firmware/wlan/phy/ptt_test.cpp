// The production test through the apps peer on "WLAN_CTRL": type-70 requests and
// their 2,797-byte type-71 answers, with the effects read from the chip model's
// registers, packet memory and write log; the generator's frames checked with
// independent CRC implementations (zlib, crcmod).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "firmware_test.h"
#include "hal_antenna_ctrl.h"
#include "hal_core.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "phy_cal.h"
#include "phy_dpd_cal.h"
#include "phy_test_support.h"
#include "phy_tx_power.h"
#include "ptt.h"
#include "rf_channel.h"
#include "wlan_util_io.h"

namespace {

using Body = std::vector<uint8_t>;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// A body with u32 fields at the given offsets.
Body words(std::initializer_list<std::pair<uint32_t, uint32_t>> fields) {
  Body b(PTT_BODY_BYTES, 0);
  for (const auto& f : fields)
    for (int i = 0; i < 4; ++i) b[f.first + i] = static_cast<uint8_t>(f.second >> (8 * i));
  return b;
}

struct Answer {
  uint32_t status = 0xffffffff;
  Body body;
  std::vector<std::vector<uint8_t>> before;  // other messages the host got first
};

struct Ptt {
  explicit Ptt(sim::Chip& c) : chip(c), b(c) {}
  // One production-test message; the answer's msgResponse and body. Every answer is a
  // single 2,797-byte type-71 message whose own status word is 0, the last the host gets.
  // `bytes` below the full area sends a shorter request, as a host may.
  Answer send(uint16_t id, Body body = Body(), uint32_t bytes = PTT_MSG_BYTES) {
    body.resize(PTT_BODY_BYTES);
    std::vector<uint8_t> m = wlan_test::hal_msg(70, 8 + PTT_MSG_BYTES);
    m[8] = static_cast<uint8_t>(id);
    m[9] = static_cast<uint8_t>(id >> 8);
    std::copy(body.begin(), body.end(), m.begin() + 16);
    if (bytes < PTT_MSG_BYTES) {
      m.resize(8 + bytes);
      for (int i = 0; i < 4; ++i) m[4 + i] = static_cast<uint8_t>((8 + bytes) >> (8 * i));
    }
    b.rig.send(m);
    auto packets = b.rig.apps.read_packets(b.rig.wlan);
    chip.run_until_idle();
    Answer a;
    // Only the dump command has the HAL answer first.
    EXPECT_EQ(packets.size(), id == 0x32a1 ? 2u : 1u) << std::hex << id;
    if (packets.empty()) return a;
    const std::vector<uint8_t> p = packets.back();
    packets.pop_back();
    a.before = packets;
    EXPECT_EQ(p.size(), 2797u);
    EXPECT_EQ(p[0] | p[1] << 8, 71);
    EXPECT_EQ(le32(p.data() + 4), 2797u);
    EXPECT_EQ(le32(p.data() + 8), 0u);
    EXPECT_EQ(p[12] | p[13] << 8, id);
    a.status = le32(p.data() + 16);
    a.body.assign(p.begin() + 20, p.end());
    return a;
  }
  uint32_t reg(uint32_t a) { return chip.memory().hw_value(a); }
  sim::Chip& chip;
  phy_test::Booted b;
};

Body pattern() {
  Body b(PTT_BODY_BYTES);
  for (uint32_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

FW_TEST(PttMsg, DispatcherIdsRecordRegDomainAndDump) {
  Ptt t(chip);
  for (uint16_t id : {0x2fff, 0x3001, 0x32ce, 0x3220, 0x32a2, 0x32bd}) {
    const Answer a = t.send(id, pattern());
    EXPECT_EQ(a.status, 0u) << std::hex << id;
    EXPECT_EQ(a.body, pattern()) << std::hex << id;
  }
  // 0x3202 clears the u16 at byte 1 and keeps its u8 at byte 0.
  Body cleared = pattern();
  cleared[1] = cleared[2] = 0;
  const Answer a3202 = t.send(0x3202, pattern());
  EXPECT_EQ(a3202.status, 0u);
  EXPECT_EQ(a3202.body, cleared);
  // INIT answers the whole record after its defaults.
  ptt.rate = 99;
  const Answer init = t.send(0x3000, pattern());
  EXPECT_EQ(init.status, 0u);
  ASSERT_EQ(init.body.size(), PTT_BODY_BYTES);
  EXPECT_EQ(std::memcmp(init.body.data(), &ptt, PTT_BODY_BYTES), 0);
  EXPECT_EQ(le32(init.body.data() + 4), 10u);   // interFrameSpace
  EXPECT_EQ(le32(init.body.data() + 8), 7u);    // rate
  EXPECT_EQ(init.body[16] | init.body[17] << 8, 2400);
  const uint8_t addr1[6] = {0x00, 0x77, 0x55, 0x33, 0x11, 0x00};
  EXPECT_EQ(std::memcmp(init.body.data() + 20, addr1, 6), 0);
  EXPECT_EQ(init.body[2445], 6);
  EXPECT_EQ(init.body[2446], 7);
  EXPECT_EQ(init.body[2768], 1);  // phyDbgFrameGen
  EXPECT_EQ(init.body[2771], 1);  // agcEnabled
  EXPECT_EQ(init.body[100], 0);   // reserved
  // Regulatory domain 0..8.
  EXPECT_EQ(t.send(0x3023, words({{0, 8}})).status, 0u);
  EXPECT_EQ(halGetMacContext()->hphy.regDomainIdx, 8u);
  EXPECT_EQ(t.send(0x3023, words({{0, 9}})).status, 1u);
  EXPECT_EQ(halGetMacContext()->hphy.regDomainIdx, 8u);
  // A request of only its header and one word is handled as a zeroed full area.
  const Answer short_req = t.send(0x3023, words({{0, 3}, {8, 0xAAAAAAAA}}), 12);
  EXPECT_EQ(short_req.status, 0u);
  EXPECT_EQ(halGetMacContext()->hphy.regDomainIdx, 3u);
  ASSERT_EQ(short_req.body.size(), 2777u);
  EXPECT_EQ(le32(short_req.body.data() + 8), 0u) << "bytes past the request read as zero";
  // The dump: the HAL's dump handler runs the command (7, a register read) and the host
  // gets its answer (type 122, 516 bytes, status 0, a reply) before the test answer.
  const Answer dump = t.send(0x32a1, words({{0, 7}, {4, 0xfb010008}}));
  EXPECT_EQ(dump.status, 0u);
  ASSERT_EQ(dump.before.size(), 1u);
  const std::vector<uint8_t>& rsp = dump.before[0];
  ASSERT_EQ(rsp.size(), 516u);
  EXPECT_EQ(rsp[0] | rsp[1] << 8, 122);
  EXPECT_EQ(le32(rsp.data() + 8), 0u);
  EXPECT_GT(rsp[12], 0u);
}

// The task ring's text written since `mark` (the ring wraps).
std::string since(uint32_t mark) {
  const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  std::string out;
  for (uint32_t i = mark; i != r.written; ++i) out += static_cast<char>(r.bytes[i & (r.size - 1)]);
  return out;
}

// The number after the first `prefix` in `text`; 1000 when it is absent.
int32_t number_after(const std::string& text, const char* prefix) {
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return 1000;
  return static_cast<int32_t>(std::strtol(text.c_str() + at + std::strlen(prefix), nullptr, 10));
}

// GET_RX_RSSI answers the averaged AGC power with the band's correction: in 2.4 GHz one
// up above -35 (-45 with the external LNA); in 5 GHz without the external LNA three, two or
// one down by level, with it two up below -70. Each boundary from both sides.
FW_TEST(PttMsg, RxRssiTakesTheBandCorrection) {
  Ptt t(chip);
  struct Row {
    uint32_t mhz;
    uint8_t extLna2g, extLna5g;
    int8_t power, answer;
  };
  const Row rows[] = {
      {2412, 0, 0, -34, -33}, {2412, 0, 0, -35, -35}, {2412, 0, 1, -35, -35}, {2484, 0, 0, -30, -29},
      {2412, 1, 0, -44, -43}, {2412, 1, 0, -45, -45}, {2412, 1, 0, -35, -34}, {2412, 1, 0, -71, -71},
      {5180, 0, 0, -33, -36}, {5180, 0, 0, -34, -36}, {5180, 0, 0, -41, -43}, {5180, 0, 0, -42, -43},
      {5180, 0, 0, -46, -47}, {5180, 0, 0, -47, -47}, {5180, 0, 0, -48, -48}, {5180, 0, 0, -71, -71},
      {5600, 0, 0, -30, -33}, {5805, 0, 0, -44, -45}, {5805, 1, 0, -33, -36},
      {5180, 0, 1, -70, -70}, {5180, 0, 1, -71, -69}, {5600, 0, 1, -33, -33}, {5805, 1, 1, -80, -78},
  };
  WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);  // the lines checked below
  // Bit 0 of the AGC control word takes the NV's per-channel offsets out of the reading.
  chip.memory().hw_set(0xfb013c04, 1);
  for (const Row& r : rows) {
    t.b.set_freq(r.mhz);
    phyRfConfig.extLNA2G = r.extLna2g;
    phyRfConfig.extLNA5G = r.extLna5g;
    chip.memory().hw_set(0xfb013860, static_cast<uint32_t>(r.power + 100));
    const uint32_t mark = gWlanLogRings[WLAN_LOG_RING_TASK].written;
    const Answer a = t.send(0x30d3);
    const std::string row = std::to_string(r.mhz) + " MHz, LNA " + std::to_string(r.extLna2g) + "/" +
                            std::to_string(r.extLna5g) + ", " + std::to_string(r.power) + " dBm";
    EXPECT_EQ(a.status, 0u) << row;
    EXPECT_EQ(static_cast<int8_t>(a.body.at(0)), r.answer) << row;
    const std::string lines = since(mark);
    EXPECT_EQ(number_after(lines, "before: msgBody->GetRxRssi.rssi.rx[PHY_RX_CHAIN_0] = "), r.power) << row;
    EXPECT_EQ(number_after(lines, "after: msgBody->GetRxRssi.rssi.rx[PHY_RX_CHAIN_0] = "), r.answer) << row;
  }
}

// A 32-byte VHT MCS0 80 MHz frame: D0/D1, the PHY header, the A-MPDU delimiter, the
// MPDU, its CRC-32 and the end-of-frame padding, each payload byte as {byte, 0}.
FW_TEST(PttPktgen, VhtFrameInPacketMemoryPassesIndependentCrcs) {
  Ptt t(chip);
  Body cfg = words({{0, 3}, {4, 10}, {8, 103}, {12, 4}});
  cfg[16] = 32;
  cfg[39] = 1;
  const uint8_t a1[6] = {2, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(cfg.data() + 20, a1, 6);
  ASSERT_EQ(t.send(0x3081, cfg).status, 0u);
  const uint32_t begun = phy_test::phy(chip).pktgen_starts();
  ASSERT_EQ(t.send(0x3082, Body{1}).status, 0u);
  EXPECT_EQ(phy_test::phy(chip).pktgen_starts() - begun, 1u);
  auto entry = [&](uint32_t k) { return t.reg(0xfb006000 + 4 * k); };
  const uint32_t d0 = (entry(0) & 0xffff) | entry(1) << 16, d1 = (entry(2) & 0xffff) | entry(3) << 16;
  uint8_t hdr[16];
  for (uint32_t i = 0; i < 16; ++i) hdr[i] = static_cast<uint8_t>(entry(4 + i));
  const uint32_t d3 = le32(hdr + 4), d5 = le32(hdr + 12);
  EXPECT_EQ(d0 & 1, 0u);              // the FCS travels inside the A-MPDU
  EXPECT_EQ(d0 >> 1 & 63, 16u);       // PHY-header bytes
  EXPECT_EQ(d1 >> 17, 32u + 9u);      // length and padding
  EXPECT_EQ(d3 >> 8 & 0xffff, 3u);    // nSym
  EXPECT_EQ(d5 >> 8, (32u + 3) / 4);  // SIG-B length
  // Delimiter (4) + MPDU (24 + 4) + padding (9), two entries a byte.
  std::vector<uint8_t> bytes;
  for (uint32_t k = 0; k < 41; ++k) {
    bytes.push_back(static_cast<uint8_t>(entry(20 + 2 * k)));
    EXPECT_EQ(entry(21 + 2 * k), 0u) << k;
  }
  EXPECT_EQ(bytes[0], ((28 & 0xf) << 4) | 1);
  EXPECT_EQ(bytes[1], 28 >> 4);
  EXPECT_EQ(bytes[3], 0x4e);
  EXPECT_EQ(bytes[4] | bytes[5] << 8, 0x0208);  // frame control
  EXPECT_EQ(std::memcmp(bytes.data() + 8, a1, 6), 0);
  const uint8_t eof[4] = {0x01, 0x00, 0x79, 0x4e};
  EXPECT_EQ(std::memcmp(bytes.data() + 32, eof, 4), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 36, eof, 4), 0);
  EXPECT_EQ(bytes[40], 0);
  std::string hex;
  char buf[3];
  for (uint8_t v : bytes) std::snprintf(buf, sizeof buf, "%02x", v), hex += buf;
  const std::string out = phy_test::python(
      "import zlib, crcmod\n"
      "assert zlib.crc32(b'123456789') == 0xCBF43926\n"
      "d = bytes.fromhex('" + hex + "')\n"
      "c8 = crcmod.mkCrcFun(0x107, initCrc=0, rev=True, xorOut=0xff)\n"
      "print(int(zlib.crc32(d[4:28]) == int.from_bytes(d[28:32], 'little')), int(c8(d[0:2]) == d[2]),"
      " int(c8(d[32:34]) == d[34]))\n");
  EXPECT_EQ(out, "1 1 1\n");
  // Three frames on virtual time, then the generator idles; STOP ends it.
  chip.run_for(sim::Clock::kTicksPerSecond / 100);
  EXPECT_EQ(chip.memory().read(0xfb004074, 4), 3u);
  EXPECT_EQ(t.send(0x3082, Body{0}).status, 0u);
  EXPECT_EQ(t.reg(0xfb004058) & 1, 0u);
  EXPECT_EQ(ptt.frameGenEnabled, 0);
}

FW_TEST(PttPktgen, GapRepeatCountBurstAndSymbolCounts) {
  phy_test::Booted b(chip);
  static const uint8_t a[6] = {};
  auto start = [&](uint32_t rate, uint32_t num, uint32_t ifs) {
    b.run([&] { phyDbgPktgen_Start(3, rate, 100, 1, 0, nullptr, num, ifs, 0, 0, 0, a, a, a, 1); });
  };
  auto gap = [&] { return ((chip.memory().hw_value(0xfb006000) & 0xffff) | chip.memory().hw_value(0xfb006004) << 16) >> 7 & 0xffffff; };
  // 20 MHz: c = 80 ticks a microsecond, g1 = 280 - R8 - 91.
  const uint32_t r8 = chip.memory().hw_value(0xfb012008), r10 = chip.memory().hw_value(0xfb012010);
  const uint32_t g1 = 280 - r8 - 91;
  struct Gap {
    uint32_t ifs, us;
  } gaps[] = {{0, 5}, {10, 10}, {5000, 800}};
  for (const Gap& g : gaps) {
    start(7, 0, g.ifs);
    EXPECT_EQ(gap(), 80 * g.us - g1 - (r8 + r10) - 167) << g.ifs;
    EXPECT_EQ(chip.memory().hw_value(0xfb00407c), g1);
  }
  struct Repeat {
    uint32_t num, reg;
    bool stopFirst;
  } repeats[] = {{0, 0, true}, {70000, 65535, true}, {1, 1, false}};
  for (const Repeat& r : repeats) {
    phy_test::phy(chip).clear_writes();
    start(7, r.num, 10);
    EXPECT_EQ(chip.memory().hw_value(0xfb00406c), r.reg) << r.num;
    const std::vector<uint32_t> w = phy_test::phy(chip).writes_to(0xfb004000);
    bool stopped = false;
    for (uint32_t v : w) stopped = stopped || (v & (1u << 12));
    // A stop sets bit 12 before the start clears it again.
    EXPECT_EQ(stopped, r.stopFirst) << r.num;
  }
  // The two-stream workaround: a single-stream burst after rate 31, none after 30.
  for (uint32_t rate : {31u, 30u}) {
    const uint32_t before = phy_test::phy(chip).pktgen_starts();
    b.run([&] { phyDbgPktgen_StopAfter(rate); });
    EXPECT_EQ(phy_test::phy(chip).pktgen_starts() - before, rate == 31 ? 1u : 0u) << rate;
  }
  // Rate 123 is past the generator's 123 rows: nothing starts.
  {
    const uint32_t before = phy_test::phy(chip).pktgen_starts();
    start(123, 0, 10);
    EXPECT_EQ(phy_test::phy(chip).pktgen_starts(), before);
  }
  // No symbols, no LDPC data bits.
  uint16_t none = 0;
  EXPECT_EQ(ldpcCalcSymbols(103, 0, &none), 0u);
  // The LDPC data symbols against the generator's encoding steps, worked in 1/24 units,
  // for every length: the codeword-length ranges (Navbits up to 648, 1296, 1944, 2592 and
  // above) and the extra-symbol rule at their edges. HT MCS0 at 20 MHz anchors the table
  // (N_DBPS 26, N_BPSCS 1, rate 1/2: 12/24).
  ASSERT_EQ(pktgenRateTable[23].nDbps, 26u);
  ASSERT_EQ(pktgenRateTable[23].nBpscs, 1u);
  ASSERT_EQ(pktgenRateTable[23].codeRate24, 12u);
  // The same steps for every HT and legacy-OFDM row of the table, from its N_DBPS,
  // N_BPSCS, code rate and bandwidth (N_SD 52, 108 at 40 MHz, 48 for a duplicate).
  auto ldpc_model = [](const tPktgenRateInfo& r, int64_t L) -> int64_t {
    const int64_t nsd = r.bandwidth == 2 ? 234 : r.bandwidth == 1 ? (r.duplicate ? 48 : 108) : 52;
    const int64_t ndbps = r.nDbps, ncbps = nsd * r.nBpscs, r24 = r.codeRate24, npld = 8 * L + 16;
    if (npld < 24) return 0;
    // Navbits as the generator counts it: floor(Npld x N_CBPS / N_DBPS), one more when
    // Npld is not a whole number of data symbols.
    int64_t navbits = npld * ncbps / ndbps + (npld % ndbps != 0 ? 1 : 0), ncw = 1, lldpc = 1944;
    if (navbits <= 648) {
      lldpc = 24 * npld + 912 * (24 - r24) + 12 <= 24 * navbits ? 1296 : 648;
    } else if (navbits <= 1296) {
      lldpc = 24 * npld + 1464 * (24 - r24) + 12 > 24 * navbits ? 1296 : 1944;
    } else if (navbits <= 1944) {
      lldpc = 1944;
    } else if (navbits <= 2592) {
      ncw = 2;
      lldpc = 24 * npld + 2916 * (24 - r24) + 12 > 24 * navbits ? 1296 : 1944;
    } else {
      ncw = (24 * npld + 1944 * r24 + 12 - 1) / (1944 * r24 + 12);
    }
    const int64_t sh = std::max<int64_t>(0, r24 * ncw * lldpc - 24 * npld + 12);
    const int64_t pu = std::max<int64_t>(0, 24 * (ncw * lldpc - navbits) - sh);
    const int64_t x = (24 - r24) * ncw * lldpc + 12;
    if ((10 * pu > x && 12 * pu * r24 / (24 - r24) + 144 > 10 * sh) || 3 * x < 10 * pu) navbits += ncbps;
    return navbits / ncbps;
  };
  uint32_t wrong = 0, firstWrong = 0;
  for (uint32_t rate = 7; rate < PTT_PKTGEN_RATES; ++rate) {
    const tPktgenRateInfo& r = pktgenRateTable[rate];
    if (r.format == 4 || r.format == 1 || r.nDbps == 0 || r.codeRate24 == 0 || r.codeRate24 >= 24) continue;
    for (uint32_t L = 0; L <= 4095; ++L) {
      uint16_t sym = 0;
      if (static_cast<int64_t>(ldpcCalcSymbols(rate, L, &sym)) != ldpc_model(r, L) && wrong++ == 0)
        firstWrong = rate * 10000 + L;
    }
  }
  EXPECT_EQ(wrong, 0u) << "first at rate x 10000 + length " << firstWrong;
  // HT MCS0 20 MHz, 4,000 bytes: N_SYM = ceil((16 + 8 x 4000 + 6) / 26) = 1232 and the
  // L-SIG LENGTH 3 x (N_SYM + 4) - 3 = 3705 (mixed-format preamble of 36 us).
  tPktgenPadding p{};
  determinePaddingBytes(23, 4000, &p, 0);
  EXPECT_EQ(p.nSym, 1232u);
  EXPECT_EQ(p.lsigLength, 3705u);
  determinePaddingBytes(103, 32, &p, 0);
  EXPECT_EQ(p.nSym, 3u);
  EXPECT_EQ(p.padBytes, 9u);
  // Lengths whose SERVICE, data and tail bits fill the last symbol exactly or spill one
  // bit past it: 7 bytes give 16 + 56 + 6 = 78 = 3 x 26 bits, 8 bytes 86 (4 symbols).
  for (const auto& [len, nsym] : std::vector<std::pair<uint32_t, uint32_t>>{{7, 3}, {8, 4}, {10, 4}, {11, 5}}) {
    determinePaddingBytes(23, len, &p, 0);
    EXPECT_EQ(p.nSym, nsym) << len;
    EXPECT_EQ(p.lsigLength, 3 * (nsym + 4) - 3) << len;
  }
}

FW_TEST(PttControl, ConfigurationStartWaveformsAndQuickTransmit) {
  Ptt t(chip);
  struct Refused {
    uint32_t rate, preamble;
  } refused[] = {{124, 2}, {7, 5}};
  for (const Refused& r : refused)
    EXPECT_EQ(t.send(0x3081, words({{8, r.rate}, {12, r.preamble}})).status, 1u) << r.rate;
  // A start the module does not allow stays marked started.
  ptt.phyDbgFrameGen = 0;
  EXPECT_EQ(t.send(0x3082, Body{1}).status, 1u);
  EXPECT_EQ(ptt.frameGenEnabled, 1);
  ptt.phyDbgFrameGen = 1;
  EXPECT_EQ(t.send(0x3082, Body{0}).status, 0u);
  // Waveforms: replication by bandwidth, the body's 500 samples at most.
  struct Wave {
    uint32_t cbState, count, loaded;
  } waves[] = {{0, 1, 2}, {4, 300, 1024}, {0, 600, 500}, {1, 300, 600}};
  for (const Wave& w : waves) {
    halGetMacContext()->hphy.curCbState = w.cbState;
    Body s(PTT_BODY_BYTES, 0);
    // Q differs from I and from wave to wave (bits 15..11 of the memory word).
    const uint32_t q = 3 + w.count % 16;
    for (uint32_t k = 0; k < 500; ++k) s[4 * k] = static_cast<uint8_t>(k + 1), s[4 * k + 2] = static_cast<uint8_t>(q);
    s[2000] = static_cast<uint8_t>(w.count);
    s[2001] = static_cast<uint8_t>(w.count >> 8);
    // Chain 0's forced gain {9, fine 0xfe = -2} is the TX gain after the playback's start:
    // bits 10..0 of 0xfb010000 = 9 << 6 | (39 - 2).
    const tPttForcedGain kept = ptt.forcedTxGain[0];
    ptt.forcedTxGain[0] = {9, 0xfe};
    chip.memory().hw_set(0xfb010000, 0);
    EXPECT_EQ(t.send(0x3071, s).status, 0u) << w.count;
    EXPECT_EQ(t.reg(0xfb010000) & 0x7ff, 9u << 6 | 37u) << w.count;
    ptt.forcedTxGain[0] = kept;
    const uint32_t loaded = ptt.wfmSampleCount;  // a packed field: copied, not referenced
    EXPECT_EQ(loaded, w.loaded) << w.count;
    EXPECT_EQ(ptt.wfmEnabled, 1);
    // Memory words hold each sample's I in the low 11 bits; sample k was k + 1.
    const uint32_t r = w.cbState == 4 ? 4 : w.cbState == 1 ? 2 : 1;
    EXPECT_EQ(t.reg(0xfb006000) & 0x7ff, 1u);
    EXPECT_EQ(t.reg(0xfb006000 + 8 * (w.loaded - 1)) & 0x7ff, w.count == 1 ? 1u : ((w.loaded - 1) / r + 1) & 0xff)
        << w.count;
    EXPECT_EQ(t.reg(0xfb006000) >> 11 & 0x1f, q) << w.count;
    EXPECT_EQ(t.reg(0xfb006000 + 8 * (w.loaded - 1)) >> 11 & 0x1f, q) << w.count;  // a lone sample copied whole
    EXPECT_EQ(t.send(0x3075).status, 0u);
  }
  halGetMacContext()->hphy.curCbState = 0;
  EXPECT_EQ(t.send(0x3071, Body(PTT_BODY_BYTES, 0)).status, 1u);  // no samples
  // With the frame generator started the waveform is loaded but not played.
  {
    Body s(PTT_BODY_BYTES, 0);
    s[0] = 7, s[4] = 8, s[2000] = 2;
    ptt.frameGenEnabled = 1;
    ptt.wfmEnabled = 0;
    EXPECT_EQ(t.send(0x3071, s).status, 0u);
    const uint32_t loaded = ptt.wfmSampleCount;
    EXPECT_EQ(loaded, 2u);
    EXPECT_EQ(ptt.wfmEnabled, 0);
    EXPECT_EQ(t.reg(0xfb006008) & 0x7ff, 8u);
    ptt.frameGenEnabled = 0;
  }
  // A tone of entries 2..6: the first entry in bits 15..8 of the range word, the last in 7..0.
  EXPECT_EQ(t.send(0x32b1, words({{0, 2}, {4, 5}})).status, 0u);
  EXPECT_EQ(t.reg(0xfb001404) & 0xffff, 0x0206u);
  EXPECT_EQ(t.reg(0xfb001400) & 0x3f, 5u);
  // The one-shot transmit refuses a rate outside its classes.
  const uint32_t before = phy_test::phy(chip).pktgen_starts();
  EXPECT_EQ(t.send(0x32cc, words({{4, 6}, {12, 59}, {16, 100}})).status, 1u);
  EXPECT_EQ(phy_test::phy(chip).pktgen_starts(), before);
  // The waveform gain of a chain past the record is refused; chain 128 is stored.
  EXPECT_EQ(t.send(0x30a0, Body{0}).status, 0u);  // open loop
  EXPECT_EQ(t.send(0x3072, words({{0, 129}, {4, 9}})).status, 1u);
  EXPECT_EQ(t.send(0x3072, words({{0, 128}, {4, 9}})).status, 0u);
  EXPECT_EQ(ptt.forcedTxGain[128].coarsePwr, 9);
  EXPECT_EQ(ptt.txGainTable[0][0], 0);
}

FW_TEST(PttChannel, TuneChainsRegistersMemoryAndNv) {
  Ptt t(chip);
  tHalMacContext* pMac = halGetMacContext();
  // Without 80 MHz support an 80 MHz state is refused and the TPC mode stays.
  EXPECT_EQ(t.send(0x30a0, Body{2}).status, 0u);
  EXPECT_EQ(t.reg(0xfb010008), 5u);
  chip.memory().hw_set(0xfb0001b0, 1);
  EXPECT_EQ(t.send(0x3050, words({{0, 36}, {4, 4}})).status, 5u);
  EXPECT_EQ(t.reg(0xfb010008), 5u);
  chip.memory().hw_set(0xfb0001b0, 0);
  // cbState 2 (a 40 MHz centre) tunes channel - 2 first, then the real bonding state.
  phy_test::phy(chip).clear_writes();
  EXPECT_EQ(t.send(0x3050, words({{0, 38}, {4, 2}})).status, 0u);
  std::vector<uint32_t> mhz;
  for (uint32_t v : phy_test::phy(chip).writes_to(agcAddr(RWLAN_AGC_CHANNEL_FREQ_REG)))
    if (mhz.empty() || mhz.back() != (v & 0x1fff)) mhz.push_back(v & 0x1fff);
  ASSERT_GE(mhz.size(), 2u);
  const auto at36 = std::find(mhz.begin(), mhz.end(), 5180u);
  ASSERT_NE(at36, mhz.end());
  EXPECT_NE(std::find(at36, mhz.end(), 5190u), mhz.end());  // then the 40 MHz centre
  EXPECT_EQ(mhz.back(), 5190u);
  EXPECT_EQ(pMac->hphy.curChannel, 38);
  EXPECT_EQ(pMac->hphy.curCbState, 2u);
  // SCPC before the change: SCPC after it.
  EXPECT_EQ(t.send(0x30a0, Body{1}).status, 0u);
  EXPECT_EQ(t.send(0x3050, words({{0, 6}, {4, 0}})).status, 0u);
  EXPECT_EQ(phyRfConfig.isSCPC, 1);
  EXPECT_EQ(t.reg(0xfb010008), 4u);
  // ENABLE_CHAINS 8 selects antenna 1 (no diversity in the NV: the antenna refuses).
  EXPECT_EQ(t.send(0x304f, words({{0, 8}})).status, 0u);
  EXPECT_EQ(pttMsgApi.antennaId, 1u);
  // Register access: a field write changes its bits only; outside the windows nothing.
  const uint32_t r = 0xfb010040;
  EXPECT_EQ(t.send(0x3041, words({{0, r}, {4, 0x12345678}})).status, 0u);
  EXPECT_EQ(t.send(0x3204, words({{0, r}, {4, 0xff00}, {8, 8}, {12, 0xab}})).status, 0u);
  EXPECT_EQ(t.reg(r), 0x1234ab78u);
  const Answer field = t.send(0x3203, words({{0, r}, {4, 0xff00}, {8, 8}}));
  EXPECT_EQ(le32(field.body.data() + 12), 0xabu);
  EXPECT_EQ(le32(t.send(0x3040, words({{0, r}})).body.data() + 4), 0x1234ab78u);
  for (uint32_t bad : {0x00001000u, 0xfffffff0u, r + 1, 0x2f313100u, 0xfb100000u})
    EXPECT_EQ(t.send(0x3040, words({{0, bad}})).status, 1u) << std::hex << bad;
  EXPECT_FALSE(chip.core().halted());
  // Device memory: inside the on-chip memory, no wrap, at most 2,048 bytes.
  struct Mem {
    uint32_t address, length, status;
  } mems[] = {{WLAN_UTIL_CMEM_BASE, 16, 0},        {WLAN_UTIL_CMEM_BASE, 2049, 1},
              {WLAN_UTIL_CMEM_BASE - 4, 8, 1},     {WLAN_UTIL_CMEM_BASE + WLAN_UTIL_CMEM_SIZE - 8, 16, 1},
              {0xfffffff0u, 0x40, 1},              {WLAN_UTIL_CMEM_BASE, 2048, 0}};
  for (const Mem& m : mems) {
    EXPECT_EQ(t.send(0x3044, words({{0, m.address}, {4, m.length}})).status, m.status) << m.length;
    EXPECT_EQ(t.send(0x3045, words({{0, m.address}, {4, m.status ? m.length : 0}})).status, m.status) << m.length;
  }
  // NV: regDomains does not fit behind the table id; a small table round-trips.
  EXPECT_EQ(t.send(0x3020, words({{0, 3}})).status, 1u);
  EXPECT_EQ(t.send(0x3020, words({{0, 5}})).status, 1u);
  const Answer country = t.send(0x3020, words({{0, 4}}));
  EXPECT_EQ(country.status, 0u);
  Body set = words({{0, 4}});
  set[4] = 'Q';
  set[5] = 'Z';
  EXPECT_EQ(t.send(0x3021, set).status, 0u);
  const Answer again = t.send(0x3020, words({{0, 4}}));
  EXPECT_EQ(again.body[4], 'Q');
  EXPECT_EQ(again.body[5], 'Z');
  Body back = words({{0, 4}});
  std::memcpy(back.data() + 4, country.body.data() + 4, 4);
  EXPECT_EQ(t.send(0x3021, back).status, 0u);
  EXPECT_EQ(t.send(0x3020, words({{0, 14}})).status, 1u);
}

FW_TEST(PttChannel, FiveGigahertzOnRf13IsRefused) {
  phy_test::phy(chip).set_rf_version_word(1u << 14);
  Ptt t(chip);
  phy_test::phy(chip).clear_writes();
  const uint8_t channel = halGetMacContext()->hphy.curChannel;
  EXPECT_EQ(t.send(0x3050, words({{0, 36}, {4, 0}})).status, 5u);
  EXPECT_EQ(phy_test::phy(chip).writes().size(), 0u);
  EXPECT_EQ(halGetMacContext()->hphy.curChannel, channel);
}

FW_TEST(PttTxPower, ForcedPowerGainIndexScpcAndLoopModes) {
  Ptt t(chip);
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t c = halPhyCtx.curRfChannelIdx < PHY_RF_CHANNELS ? halPhyCtx.curRfChannelIdx : 0;
  uint8_t* plut = pMac->hphy.nvCache + PHY_NV_PLUT + 256 * c;
  phyRfConfig.isSCPC = 0;
  EXPECT_EQ(t.send(0x30a5, Body{0x89, 0x13}).status, 1u);  // 5001
  plut[255] = 80;
  EXPECT_EQ(t.send(0x30a5, Body{0xd0, 0x07}).status, 0u);  // 2000 over the 16 dBm ceiling
  EXPECT_EQ(phyPttPower.testForcedTxPower, 1600);
  plut[255] = 100;
  EXPECT_EQ(t.send(0x30a2, Body{31}).status, 0u);
  EXPECT_EQ(phyPttPower.forcedIndex, 25);
  EXPECT_EQ(phyPttPower.powerCtrlMode, 1u);
  EXPECT_EQ(t.send(0x30a2, Body{32}).status, 1u);
  // SCPC: MPI from the saturation power and the requested R2P.
  struct Scpc {
    uint32_t word, mpi;
  } scpc[] = {{20, 4}, {0x80, 0}};
  phyRfConfig.isSCPC = 1;
  phyPsat[phyEffectiveChannel(pMac, c)] = 200;
  owpcAdj = 0;
  for (const Scpc& s : scpc) {
    EXPECT_EQ(t.send(0x3077, words({{4, s.word}})).status, 0u) << s.word;
    EXPECT_EQ(phyPttPower.forcedIndex, s.mpi) << s.word;
    EXPECT_EQ(phyPttPower.powerCtrlMode, 1u);
  }
  EXPECT_EQ(t.send(0x3082, Body{0}).status, 0u);
  // The band's mode-3 flag turns closed loop into the alternative-table loop.
  phyRfConfig.override_2G_CLPC_Mode3 = phyRfConfig.override_5G_CLPC_Mode3 = 1;
  EXPECT_EQ(t.send(0x32c9, Body{2}).status, 0u);
  EXPECT_EQ(t.reg(0xfb010008), 1u);
  EXPECT_EQ(pttMsgApi.tpcCloseCache, 3u);
  EXPECT_EQ(phyRfConfig.isSCPC, 0);
  phyRfConfig.override_2G_CLPC_Mode3 = phyRfConfig.override_5G_CLPC_Mode3 = 0;
  // A second chain's gain table would run over the flags: refused, nothing written.
  std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&ptt), reinterpret_cast<uint8_t*>(&ptt) + PTT_BODY_BYTES);
  Body table = words({{0, 1}});
  table[4] = 0;
  table[5] = 31;
  std::memset(table.data() + 8, 0xa5, 32);
  EXPECT_EQ(t.send(0x30a1, table).status, 1u);
  EXPECT_EQ(std::memcmp(before.data(), &ptt, PTT_BODY_BYTES), 0);
  table[0] = 0;
  EXPECT_EQ(t.send(0x30a1, table).status, 0u);
  EXPECT_EQ(ptt.txGainTable[31][0], 0xa);
  EXPECT_EQ(ptt.txGainTable[31][1], 0x5);
}

FW_TEST(PttRx, CorrectionsCountersConfigAndCalibrations) {
  Ptt t(chip);
  // RX DC offset: get 79 reads row 39; 80 leaves the body; set 47 works, 48 writes nothing.
  Body set = Body{5, 9, 0, 39};
  EXPECT_EQ(t.send(0x3116, set).status, 0u);
  const Answer dco = t.send(0x3117, Body{0, 0, 0, 79});
  EXPECT_EQ(dco.body[0], 5);
  EXPECT_EQ(dco.body[1], 9);
  Body off = pattern();
  off[3] = 80;
  EXPECT_EQ(t.send(0x3117, off).body, off);
  EXPECT_EQ(t.send(0x3116, Body{7, 8, 0, 47}).status, 0u);
  phy_test::phy(chip).clear_writes();
  EXPECT_EQ(t.send(0x3116, Body{7, 8, 0, 48}).status, 0u);
  EXPECT_EQ(phy_test::phy(chip).writes().size(), 0u);
  // TX LO: 32 entries; TX IQ: 24.
  Body lo = words({{4, 31}});
  lo[0] = 0x21;
  lo[1] = 0x12;
  EXPECT_EQ(t.send(0x3110, lo).status, 0u);
  const Answer got = t.send(0x3111, words({{4, 31}}));
  EXPECT_EQ(got.body[0], 0x21);
  EXPECT_EQ(got.body[1], 0x12);
  Body lo32 = pattern();
  std::memcpy(lo32.data() + 4, words({{0, 32}}).data(), 4);
  EXPECT_EQ(t.send(0x3111, lo32).body, lo32);
  EXPECT_EQ(t.send(0x3110, words({{4, 32}})).status, 1u);
  EXPECT_EQ(t.send(0x32c2, words({{28, 23}})).status, 0u);
  EXPECT_EQ(t.send(0x32c2, words({{28, 24}})).status, 1u);
  EXPECT_EQ(t.send(0x32b5, words({{12, 31}})).status, 0u);
  EXPECT_EQ(t.send(0x32b5, words({{12, 32}})).status, 1u);
  // Packet counters with tx_mode 0.
  chip.memory().hw_set(0xfb080880, 1234);
  chip.memory().hw_set(0xfb08087c, 7);
  const Answer counts = t.send(0x30e0);
  EXPECT_EQ(counts.status, 0u);
  EXPECT_EQ(le32(counts.body.data()), 1234u);
  EXPECT_EQ(le32(counts.body.data() + 8), 7u);
  // RX config 2: the AGC read-out RSSI, no FTM start for the link manager.
  const uint32_t ftm = phy_test::log_count("Sending FTM Start to SLM");
  EXPECT_EQ(t.send(0x30e4, words({{0, 2}})).status, 0u);
  EXPECT_EQ(pttMsgApi.rssiMode, 1u);
  EXPECT_EQ(phy_test::log_count("Sending FTM Start to SLM"), ftm);
  EXPECT_EQ(static_cast<int8_t>(t.send(0x30e3).body[0]), 60 - 100);
  EXPECT_EQ(t.send(0x30e4, words({{0, 0}})).status, 0u);
  EXPECT_EQ(pttMsgApi.rssiMode, 0u);
  EXPECT_EQ(phy_test::log_count("Sending FTM Start to SLM"), ftm + 1);
  // RX disable modes: each flag 0 or 1.
  struct Disable {
    Body flags;
    uint32_t status;
  } disables[] = {{Body{0, 0, 1, 0, 0}, 0}, {Body{0, 0, 2, 0, 0}, 1}, {Body{1, 1, 0, 1, 1}, 0}, {Body{0, 0, 0, 0, 3}, 1}};
  for (const Disable& d : disables) EXPECT_EQ(t.send(0x30d4, d.flags).status, d.status);
  // 5 GHz LNA codes only above 2484 MHz.
  t.b.set_freq(2437);
  EXPECT_EQ(t.send(0x32b9, Body{0, 0, 1}).status, 1u);
  EXPECT_EQ(t.send(0x32ba).status, 1u);
  t.b.set_freq(5180);
  EXPECT_EQ(t.send(0x32ba).status, 0u);
  // No calibration while the generator runs.
  EXPECT_EQ(t.send(0x3082, Body{1}).status, 0u);
  EXPECT_EQ(t.send(0x3101, Body{0, 0, 0, 4}).status, 1u);
  EXPECT_EQ(t.send(0x3102, words({{4, 4}})).status, 1u);
  EXPECT_EQ(t.send(0x3082, Body{0}).status, 0u);
}

FW_TEST(PttRx, TxLoCalibrationFindsTheModelsMinimum) {
  Ptt t(chip);
  t.b.set_freq(2437);
  phyRfConfig.extPA2G = 0;
  sim::RfModel::Lo& lo = t.b.rf().lo;
  lo.enabled = true;
  lo.i0[10] = 140, lo.q0[10] = 110;
  const Answer a = t.send(0x3102, words({{4, 10}}));
  lo.enabled = false;
  EXPECT_EQ(a.status, 0u);
  EXPECT_NEAR(a.body[0], 140, 1);
  EXPECT_NEAR(a.body[1], 110, 1);
}

FW_TEST(PttCli, CaptureBypassUnknownAndCloseLoop) {
  Ptt t(chip);
  EXPECT_EQ(t.send(0x30f0, words({{0, 0x0fff}, {4, 1}})).status, 0u);
  EXPECT_EQ(t.send(0x30f0, words({{0, 0x0fff}, {4, 257}})).status, 1u);
  EXPECT_EQ(t.send(0x30f0, words({{0, 0x100}, {4, 0}})).status, 1u);
  EXPECT_EQ(t.send(0x30f0, words({{0, 0x00920000}, {4, 1}})).status, 0u);
  EXPECT_EQ(t.reg(0xfb018000) & 8, 8u);
  EXPECT_EQ(t.send(0x30f0, words({{0, 0x00920000}, {4, 0}})).status, 0u);
  EXPECT_EQ(t.reg(0xfb018000) & 8, 0u);
  Body unknown = pattern();
  std::memcpy(unknown.data(), words({{0, 0x00120000}}).data(), 4);
  const Answer u = t.send(0x30f0, unknown);
  EXPECT_EQ(u.status, 5u);
  EXPECT_EQ(u.body, unknown);
  phy_test::phy(chip).clear_writes();
  const Answer close = t.send(0x30f0, words({{0, 0x00160000}, {4, 2}}));
  EXPECT_EQ(close.status, 0u);
  EXPECT_EQ(close.body[0], 2);
  EXPECT_EQ(phy_test::phy(chip).writes_to(0xfb01847c).front(), 0x1du);
  EXPECT_EQ(phy_test::phy(chip).writes_to(0xfb018484).front(), 0x1du);
  EXPECT_EQ(t.reg(0xfb010008), 5u);  // closed loop
}

}  // namespace

namespace {

// A later start's 2.4 GHz pass keeps each channel's detector offset of the PLUT
// measurement (the average of eight detector reads) in hdetDcoStore24.
FW_TEST(PttPowerOn, HdetOffsetsOf24GhzChannelsLandInTheCache) {
  phy_test::Booted b(chip);
  phyRfConfig.hdetcal2GEnable = 1;
  chip.memory().hw_set(0xfb010034, 0x123);
  chip.memory().hw_set(0xfb01004c, 0xfffff800u);  // only bits 10..0 hold the offset
  b.run([] { halPhy_StoreHdetDco24(halGetMacContext()); });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  for (uint32_t ch = 1; ch <= 14; ++ch) {
    uint32_t v = 0;
    std::memcpy(&v, calTable[0] + phy_cal::kHdetDco24 + 4 * ch, 4);
    EXPECT_EQ(v, 0x123u) << ch;
  }
  EXPECT_EQ(chip.memory().hw_value(0xfb01004c), 0xfffff800u | 0x123u);
  phyRfConfig.hdetcal2GEnable = 0;
}

}  // namespace

namespace {

// The power lookup table and predistortion table messages write the registers and read
// them back; the TX status query reads every generator counter once and clears it.
FW_TEST(PttTxPower, PowerLutDpdTableAndTxStatusCounters) {
  Ptt t(chip);
  auto plut = [&](uint32_t i) { return t.reg(0xfb010800 + 4 * i); };
  // SET_POWER_LUT: entries first..last of chain 0 or 1; chain 2 and first > last write nothing.
  chip.memory().hw_set(0xfb010800 + 4 * 9, 0x44);
  chip.memory().hw_set(0xfb010800 + 4 * 13, 0x55);
  Body lut = words({{0, 1}});
  lut[4] = 10, lut[5] = 12, lut[8] = 0x15, lut[9] = 0x26, lut[10] = 0x37;
  EXPECT_EQ(t.send(0x30a9, lut).status, 0u);
  EXPECT_EQ(plut(10), 0x15u);
  EXPECT_EQ(plut(11), 0x26u);
  EXPECT_EQ(plut(12), 0x37u);
  EXPECT_EQ(plut(9), 0x44u);
  EXPECT_EQ(plut(13), 0x55u);
  Body refused = lut;
  refused[0] = 2, refused[8] = 0x99;
  EXPECT_EQ(t.send(0x30a9, refused).status, 1u);
  EXPECT_EQ(plut(10), 0x15u);
  Body reversed = lut;
  reversed[4] = 12, reversed[5] = 10, reversed[8] = 0x99;
  EXPECT_EQ(t.send(0x30a9, reversed).status, 0u);
  EXPECT_EQ(plut(12), 0x37u);
  // GET_POWER_LUT: the low byte of all 256 registers from offset 4.
  chip.memory().hw_set(0xfb010800 + 4 * 255, 0x1ab);
  const Answer got = t.send(0x30aa, words({{0, 1}}));
  EXPECT_EQ(got.status, 0u);
  EXPECT_EQ(got.body[4 + 10], 0x15);
  EXPECT_EQ(got.body[4 + 12], 0x37);
  EXPECT_EQ(got.body[4 + 255], 0xab);
  EXPECT_EQ(t.send(0x30aa, words({{0, 2}})).status, 1u);

  // SET_DPD_TABLE: five arrays of 128 i16 from offset 4, packed 12 bits each into four
  // registers per entry; GET_DPD_TABLE answers them sign-extended.
  Body dpd(PTT_BODY_BYTES, 0);
  auto put = [&dpd](uint32_t k, uint32_t i, int16_t v) {
    dpd[4 + 256 * k + 2 * i] = static_cast<uint8_t>(v);
    dpd[4 + 256 * k + 2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  };
  const int16_t first[5] = {0xabc - 0x1000, 0x123, 0x456, 0x789, 0xdef - 0x1000};
  const int16_t last[5] = {-2048, 2047, -1, 1, 0};
  for (uint32_t k = 0; k < 5; ++k) put(k, 0, first[k]), put(k, 127, last[k]);
  for (uint32_t k = 0; k < 5; ++k) put(k, 64, static_cast<int16_t>(100 * k - 200));
  EXPECT_EQ(t.send(0x32b6, dpd).status, 0u);
  const uint32_t words0[4] = {0x3abc, 0x5612, 0x7894, 0x0def};
  for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(t.reg(0xfb019000 + 4 * w), words0[w]) << w;
  const Answer table = t.send(0x32b7);
  EXPECT_EQ(table.status, 0u);
  EXPECT_TRUE(std::equal(dpd.begin() + 4, dpd.begin() + 4 + 5 * 256, table.body.begin() + 4));

  // QUERY_TX_STATUS: nine counters (7 the sum of three registers, 8 the sum of 0..7).
  const uint32_t regs[10] = {0xfb012078, 0xfb01207c, 0xfb012080, 0xfb012084, 0xfb012088,
                             0xfb01208c, 0xfb012090, 0xfb012094, 0xfb012098, 0xfb01209c};
  for (uint32_t i = 0; i < 10; ++i) chip.memory().hw_set(regs[i], i + 1);
  ptt.frameGenEnabled = 0;
  const Answer st = t.send(0x3089, pattern());
  EXPECT_EQ(st.status, 0u);
  const uint32_t want[9] = {1, 2, 4, 3, 5, 9, 10, 6 + 7 + 8, 1 + 2 + 4 + 3 + 5 + 9 + 10 + 21};
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(le32(st.body.data() + 4 * i), want[i]) << i;
  EXPECT_EQ(st.body[36], 0);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(t.reg(regs[i]), 0u) << std::hex << regs[i];
}

// SET_TPC_MODE by mode and band: the mode register's code, the detector word 0xfb010054
// and the closed-loop flag; FILL_TX_GAIN_TABLE and SET_TX_GAIN_INDEX_SOURCE.
FW_TEST(PttTxPower, TpcModesGainTableFillAndIndexSource) {
  Ptt t(chip);
  phyRfConfig.clpc_ext_det_2_4G = phyRfConfig.clpc_ext_det_5Ge = 0;
  struct Mode {
    uint8_t mode;
    uint32_t mhz, code, det, closed;
  } modes[] = {{0, 2437, 2, 780, 0},  {1, 2437, 4, 780, 0},          {2, 2437, 5, 3084, 1},
               {3, 2437, 1, 1300, 1}, {2, 5180, 5, 3072 + 42, 1},    {3, 5180, 1, 1280 + 42, 1},
               {0, 5180, 2, 768 + 42, 0}};
  for (const Mode& m : modes) {
    t.b.set_freq(m.mhz);
    EXPECT_EQ(t.send(0x30a0, Body{m.mode}).status, 0u);
    EXPECT_EQ(t.reg(0xfb010008), m.code) << int{m.mode} << " " << m.mhz;
    EXPECT_EQ(t.reg(0xfb010054), m.det) << int{m.mode} << " " << m.mhz;
    EXPECT_EQ(pttPhyTest.testTpcClosedLoop, m.closed) << int{m.mode} << " " << m.mhz;
  }
  t.b.set_freq(2437);
  // The fill: chain 0 only; every entry {v >> 4, v & 15}, forced index 0 from source 1.
  phyPttPower.forcedIndex = 9;
  phyPttPower.powerCtrlMode = 2;
  EXPECT_EQ(t.send(0x30a3, words({{0, 1}, {4, 0x5a}})).status, 1u);
  EXPECT_EQ(phyPttPower.forcedIndex, 9);
  EXPECT_EQ(t.send(0x30a3, words({{0, 0}, {4, 0x5a}})).status, 0u);
  for (uint32_t i : {0u, 17u, 31u}) {
    EXPECT_EQ(ptt.txGainTable[i][0], 5) << i;
    EXPECT_EQ(ptt.txGainTable[i][1], 0xa) << i;
  }
  EXPECT_EQ(phyPttPower.forcedIndex, 0);
  EXPECT_EQ(phyPttPower.powerCtrlMode, 1u);
  // The source: above 4 refused; kept only in closed loop or SCPC.
  phyRfConfig.isSCPC = 0;
  EXPECT_EQ(t.send(0x30a0, Body{0}).status, 0u);
  EXPECT_EQ(t.send(0x30a4, words({{0, 5}})).status, 1u);
  EXPECT_EQ(t.send(0x30a4, words({{0, 3}})).status, 0u);
  EXPECT_EQ(phyPttPower.powerCtrlMode, 1u);
  EXPECT_EQ(t.send(0x30a0, Body{2}).status, 0u);
  EXPECT_EQ(t.send(0x30a4, words({{0, 3}})).status, 0u);
  EXPECT_EQ(phyPttPower.powerCtrlMode, 3u);
  EXPECT_EQ(t.send(0x30a4, words({{0, 4}})).status, 0u);
  EXPECT_EQ(phyPttPower.powerCtrlMode, 4u);
  EXPECT_EQ(t.send(0x30a0, Body{0}).status, 0u);
}

// GET_TX_POWER_REPORT: refused with neither generator nor waveform; else the rate,
// bonding, channel, last index and the detector reading.
FW_TEST(PttTxPower, TxPowerReportFields) {
  Ptt t(chip);
  ptt.phyDbgFrameGen = 0;
  ptt.wfmEnabled = 0;
  const Answer none = t.send(0x30a7, pattern());
  EXPECT_EQ(none.status, 1u);
  EXPECT_EQ(none.body, pattern());
  ptt.phyDbgFrameGen = 1;
  ptt.rate = 0x01020304;
  pttPhyTest.testCbState = 0x0a0b0c0d;
  pttPhyTest.testChannel = 36;
  phyPttPower.lastIndex = 17;
  pttPhyTest.testTpcClosedLoop = 0;
  chip.memory().hw_set(0xfb0014d4, 0x1234);  // the software-loop detector, averaged over four reads
  const Answer a = t.send(0x30a7, pattern());
  EXPECT_EQ(a.status, 0u);
  EXPECT_EQ(le32(a.body.data()), 0x01020304u);
  EXPECT_EQ(le32(a.body.data() + 4), 0x0a0b0c0du);
  EXPECT_EQ(a.body[8], 36);
  EXPECT_EQ(a.body[9], 17);
  EXPECT_EQ(a.body[14] | a.body[15] << 8, 0x1234);
}

}  // namespace

namespace {

// A DBG_CLI command word with its argument.
Body cli(uint32_t w0, uint32_t w1 = 0) { return words({{0, w0}, {4, w1}}); }

// 0x90 lists each of the 128 table entries with its five fields, sign-extended, in
// table order, then the gain-index source, the forced index and the two TXFIR offsets.
FW_TEST(PttCli, DpdTableDumpListsEveryEntry) {
  Ptt t(chip);
  t.b.set_freq(5180);
  auto field = [](uint32_t k, int32_t i) {
    const int32_t v[5] = {i, -i, 2 * i - 5, 3 * i - 200, 7 - i};
    return v[k];
  };
  t.b.run([&] {
    for (int32_t i = 0; i < 128; ++i)
      phyDpdWriteTableEntry(static_cast<uint32_t>(i), field(0, i), field(1, i), field(2, i), field(3, i), field(4, i));
  });
  chip.memory().hw_set(0xfb01847c, 21);
  chip.memory().hw_set(0xfb018484, 23);
  WLAN_LogRing& ring = gWlanLogRings[WLAN_LOG_RING_TASK];
  std::memset(ring.bytes, 0, ring.size);
  ring.written = 0;
  t.b.run([] { WLAN_LogSetMask(WLAN_MODULE_HAL, 5, 1), WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1); });
  const Answer a = t.send(0x30f0, cli(0x00900000));
  t.b.run([] { WLAN_LogSetMask(WLAN_MODULE_HAL, 5, 0), WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 0); });
  EXPECT_EQ(a.status, 0u);
  const std::string all(reinterpret_cast<const char*>(ring.bytes), ring.size);
  const char* prefix = " dpd_utils_read_cal_values((tANI_U8) i=";
  int32_t want = 0;
  for (size_t at = all.find(prefix); at != std::string::npos; at = all.find(prefix, at + 1), ++want) {
    int32_t i, v[5];
    ASSERT_EQ(std::sscanf(all.c_str() + at + std::strlen(prefix), "%d, threshold=%d,aoffset=%d, again=%d, poffset=%d, pgain=%d",
                          &i, &v[0], &v[1], &v[2], &v[3], &v[4]),
              6);
    EXPECT_EQ(i, want);
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(v[k], field(k, i)) << i << " " << k;
  }
  EXPECT_EQ(want, 128);
  const size_t tail = all.find("source ");
  ASSERT_NE(tail, std::string::npos);
  uint32_t source, index, ofdm, b11;
  ASSERT_EQ(std::sscanf(all.c_str() + tail, "source %u index %u ofdm %u 11b %u", &source, &index, &ofdm, &b11), 4);
  EXPECT_EQ(source, phyPttPower.powerCtrlMode);
  EXPECT_EQ(index, phyPttPower.forcedIndex);
  EXPECT_EQ(ofdm, 21u);
  EXPECT_EQ(b11, 23u);
}

// The command line's sub-commands, each with the results it copies into the body and the
// settings it leaves; sub-commands 0, 0xc and unknown ones answer 5.
FW_TEST(PttCli, SubCommandsResultsAndSettings) {
  Ptt t(chip);
  tHalMacContext* pMac = halGetMacContext();
  for (uint32_t w0 : {0x00001234u, 0x000c0000u, 0x00610000u, 0x01040000u}) {
    Body b = pattern();
    std::memcpy(b.data(), cli(w0).data(), 4);
    const Answer a = t.send(0x30f0, b);
    EXPECT_EQ(a.status, 5u) << std::hex << w0;
    EXPECT_EQ(a.body, b) << std::hex << w0;
  }
  // 0x1: the TX LO calibration of gain w1 and its read-back.
  t.b.set_freq(2437);
  phyRfConfig.extPA2G = 0;
  sim::RfModel::Lo& lo = t.b.rf().lo;
  lo.enabled = true;
  lo.i0[10] = 140, lo.q0[10] = 110;
  const Answer lo_cal = t.send(0x30f0, cli(0x00010abc, 10));
  lo.enabled = false;
  EXPECT_EQ(lo_cal.status, 0u);
  EXPECT_NEAR(le32(lo_cal.body.data()), 140u, 1u);
  EXPECT_NEAR(le32(lo_cal.body.data() + 4), 110u, 1u);
  EXPECT_EQ(lo_cal.body[12] | lo_cal.body[13] << 8, 10);
  EXPECT_EQ(lo_cal.body[14] | lo_cal.body[15] << 8, 0x0abc);
  EXPECT_EQ(lo_cal.body[16] | lo_cal.body[17] << 8, static_cast<int>(le32(lo_cal.body.data())));
  EXPECT_EQ(lo_cal.body[18] | lo_cal.body[19] << 8, static_cast<int>(le32(lo_cal.body.data() + 4)));
  // 0x2: the housekeeping TX IQ taps of index w1 at 12..23, then the fixed pattern.
  // (Taps set beforehand, so that a calibration that did not run shows.)
  Body preset(PTT_BODY_BYTES, 0);
  const int16_t hkTaps[6] = {5, -3, 7, 9, -2, 4};
  std::memcpy(preset.data(), hkTaps, sizeof hkTaps);
  preset[12] = 4;
  EXPECT_EQ(t.send(0x32b4, preset).status, 0u);
  ASSERT_TRUE(std::equal(preset.begin(), preset.begin() + 12, t.send(0x32b5, words({{12, 4}})).body.begin()));
  const Answer iq = t.send(0x30f0, cli(0x00020000, 4));
  EXPECT_EQ(iq.status, 0u);
  const Answer taps = t.send(0x32b5, words({{12, 4}}));
  EXPECT_TRUE(std::equal(taps.body.begin(), taps.body.begin() + 12, iq.body.begin() + 12));
  const uint8_t tail[8] = {0xff, 0xff, 0x55, 0x55, 0xff, 0xff, 0x55, 0x55};
  EXPECT_TRUE(std::equal(tail, tail + 8, iq.body.begin() + 24));
  // 0x7 and 0x13: the raw detector value at offset 4; 0x9 the sweep of 16 gain settings.
  chip.memory().hw_set(0xfb010034, 0x2bc);
  chip.memory().hw_set(0xfb0014d4, 0x2bc);
  for (uint32_t sub : {0x7u, 0x13u}) {
    const Answer raw = t.send(0x30f0, cli(sub << 16));
    EXPECT_EQ(raw.status, 0u) << sub;
    EXPECT_EQ(le32(raw.body.data() + 4), 0x2bcu) << sub;
  }
  phy_test::phy(chip).clear_writes();
  const Answer sweep = t.send(0x30f0, cli(0x00090000, 3));
  const std::vector<uint32_t> gains = phy_test::phy(chip).writes_to(0xfb000e4c);
  ASSERT_EQ(gains.size(), 16u);
  for (uint32_t k = 0; k < 16; ++k) {
    EXPECT_EQ(gains[k] >> 4 & 0xf, k) << k;
    EXPECT_EQ(sweep.body[12 + 2 * k] | sweep.body[13 + 2 * k] << 8, 0x2bc) << k;
  }
  // 0xa: the settings snapshot and the TPC mode register's fields from offset 16.
  phyPttPower.powerCtrlMode = 3;
  phyPttPower.testForcedTxPower = -250;
  phyPttPower.forcedIndex = 12;
  chip.memory().hw_set(0xfb010008, 0xd);
  const Answer snap = t.send(0x30f0, cli(0x000a0000));
  const uint32_t want_snap[5] = {3, static_cast<uint32_t>(-250), 12, 5, 1};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(le32(snap.body.data() + 16 + 4 * i), want_snap[i]) << i;
  // 0xb: the regulatory-domain table's bytes into body bytes 7..64.
  const uint8_t* domains = pMac->hphy.nvTables[3];
  ASSERT_NE(domains, nullptr);
  const Answer dom = t.send(0x30f0, cli(0x000b0000));
  EXPECT_TRUE(std::equal(domains, domains + 58, dom.body.begin() + 7));
  // 0xd: the TPC mode from w1's low byte; 0xe the gain-index source (kept in closed loop).
  EXPECT_EQ(t.send(0x30f0, cli(0x000d0000, 0x102)).status, 0u);
  EXPECT_EQ(t.reg(0xfb010008), 5u);
  EXPECT_EQ(pttPhyTest.testTpcClosedLoop, 1);
  EXPECT_EQ(t.send(0x30f0, cli(0x000e0000, 4)).status, 0u);
  EXPECT_EQ(phyPttPower.powerCtrlMode, 4u);
  // 0xf: the forced index from w1's low byte; 0x10 and 0x17 the forced power, signed 16 bits.
  uint8_t* plut = pMac->hphy.nvCache + PHY_NV_PLUT + 256 * (halPhyCtx.curRfChannelIdx < PHY_RF_CHANNELS ? halPhyCtx.curRfChannelIdx : 0);
  plut[255] = 200;
  EXPECT_EQ(t.send(0x30f0, cli(0x000f0000, 0x107)).status, 0u);
  EXPECT_EQ(phyPttPower.forcedIndex, 7);
  EXPECT_EQ(phyPttPower.powerCtrlMode, 1u);
  EXPECT_EQ(t.send(0x30f0, cli(0x00100000, 0xffff0190)).status, 0u);
  EXPECT_EQ(phyPttPower.testForcedTxPower, 400);
  EXPECT_EQ(t.send(0x30f0, cli(0x00170000, 0x0000fe0c)).status, 0u);
  EXPECT_EQ(phyPttPower.testForcedTxPower, -500);
  // 0x19: the seven status words from offset 0.
  pttPhyTest.testTpcClosedLoop = 1;
  phyPttPower.lastIndex = 21;
  ptt.forcedTxGain[0].coarsePwr = 9;
  chip.memory().hw_set(0xfb010000, 0x5);
  const Answer dump = t.send(0x30f0, cli(0x00190000));
  EXPECT_EQ(dump.status, 0u);
  const uint32_t want_dump[7] = {1, 1, static_cast<uint32_t>(-500), 21, 7, 9, 5};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(le32(dump.body.data() + 4 * i), want_dump[i]) << i;
  // 0x20: the PLUT measurement's offset (the detector average) and reference word.
  chip.memory().hw_set(0xfb01004c, 0xbeef0000);
  const Answer cal = t.send(0x30f0, cli(0x00200000));
  EXPECT_EQ(cal.status, 0u);
  EXPECT_EQ(cal.body[12] | cal.body[13] << 8, 0x2bc);
  EXPECT_EQ(cal.body[14] | cal.body[15] << 8, 0xbeef);
  // 0x93: source 1 with the low byte of w1; 0x94 the bypass values on both offsets.
  EXPECT_EQ(t.send(0x30f0, cli(0x00930000, 0x1234)).status, 0u);
  EXPECT_EQ(phyPttPower.powerCtrlMode, 1u);
  EXPECT_EQ(phyPttPower.forcedIndex, 0x34);
  phy_test::phy(chip).clear_writes();
  EXPECT_EQ(t.send(0x30f0, cli(0x00940000)).status, 0u);
  EXPECT_EQ(phy_test::phy(chip).writes_to(0xfb01847c), std::vector<uint32_t>{0x1d});
  EXPECT_EQ(phy_test::phy(chip).writes_to(0xfb018484), std::vector<uint32_t>{0x1d});
  // 0x15: the external CLPC gain with w1's low half: c - 1 into gain A entry 0, three times.
  phy_test::phy(chip).clear_writes();
  EXPECT_EQ(t.send(0x30f0, cli(0x00150000, 0xabcd0010)).status, 0u);
  EXPECT_EQ(phy_test::phy(chip).writes_to(0xfb010c00), (std::vector<uint32_t>{0xf, 0xf, 0xf}));
  // 0x95: the SCPC set-power branch (pSat 200, owpcAdj 0, P 20: MPI 4).
  phyPsat[phyEffectiveChannel(pMac, halPhyCtx.curRfChannelIdx < PHY_RF_CHANNELS ? halPhyCtx.curRfChannelIdx : 0)] = 200;
  owpcAdj = 0;
  EXPECT_EQ(t.send(0x30f0, cli(0x00950000, 20)).status, 0u);
  EXPECT_EQ(phyPttPower.forcedIndex, 4);
  EXPECT_EQ(phyPttPower.powerCtrlMode, 1u);
  // 0x5 starts the detector test from open loop, 0x8 ends it with the flag restored.
  EXPECT_EQ(t.send(0x30f0, cli(0x00050000)).status, 0u);
  EXPECT_EQ(pttPhyTest.testTpcClosedLoop, 1);
  chip.memory().hw_set(0xfb000004, t.reg(0xfb000004) | 1u << 8);  // the detector path on
  EXPECT_EQ(t.send(0x30f0, cli(0x00080000)).status, 0u);
  EXPECT_EQ(pttPhyTest.testTpcClosedLoop, 0);
  // The end of the CLPC calibration: the detector path off, open loop's TPC mode 2 back.
  EXPECT_EQ(t.reg(0xfb000004) & 1u << 8, 0u);
  EXPECT_EQ(t.reg(0xfb010008), 2u);
  // 0x103: a quick transmit on channel w1 at rate 7 with 4,000 bytes.
  EXPECT_EQ(t.send(0x30f0, cli(0x01030000, 6)).status, 0u);
  EXPECT_EQ(pttPhyTest.testChannel, 6);
  EXPECT_EQ(ptt.rate, 7u);
  EXPECT_EQ(ptt.payloadLength, 4000);
  EXPECT_EQ(ptt.frameGenEnabled, 1);
}

// The capture form: a command word below 0x1000 is the start, w1 the count (1..256),
// w2 the coding (1: two's complement, else offset); the samples land from body byte 12.
FW_TEST(PttCli, CaptureWindowCodingAndPlacement) {
  Ptt t(chip);
  sim::AddressSpace& m = chip.memory();
  // Sample 0: raw I 0x7ff, raw Q 0; sample 1: raw I 0x400, raw Q 0x7ff.
  m.hw_set(0xfb006000, 0x7ff);
  m.hw_set(0xfb006004, 0);
  m.hw_set(0xfb006008, 0x400 | 0x1fu << 11);
  m.hw_set(0xfb00600c, 0x3f);
  struct Coding {
    uint32_t w2;
    int16_t i0, q0, i1, q1;
  } codings[] = {{1, -1, 0, -1024, -1}, {0, 1023, -1024, 0, 1023}, {2, 1023, -1024, 0, 1023}};
  for (const Coding& c : codings) {
    const Answer a = t.send(0x30f0, words({{0, 0}, {4, 2}, {8, c.w2}}));
    EXPECT_EQ(a.status, 0u) << c.w2;
    auto s16 = [&a](uint32_t at) { return static_cast<int16_t>(a.body[at] | a.body[at + 1] << 8); };
    EXPECT_EQ(s16(12), c.i0) << c.w2;
    EXPECT_EQ(s16(14), c.q0) << c.w2;
    EXPECT_EQ(s16(16), c.i1) << c.w2;
    EXPECT_EQ(s16(18), c.q1) << c.w2;
    EXPECT_EQ(le32(a.body.data() + 20), 0u) << c.w2 << ": two samples only";
  }
  // Counts: 256 is the largest; the window must stay inside the 1,024 samples.
  struct Window {
    uint32_t w0, w1, status;
  } windows[] = {{0, 256, 0}, {768, 256, 0}, {769, 256, 1}, {0, 257, 1}, {0x0c02, 3, 0}, {0x03ff, 1, 0}, {0x03ff, 2, 1}};
  for (const Window& w : windows)
    EXPECT_EQ(t.send(0x30f0, words({{0, w.w0}, {4, w.w1}})).status, w.status) << w.w0 << " " << w.w1;
  // 0x1000 is a sub-command word (sub-command 0), not a capture.
  EXPECT_EQ(t.send(0x30f0, words({{0, 0x1000}, {4, 0}})).status, 5u);
}

// Sub-command 0x16 with the predistortion state set (as the command line is called
// after a predistortion calibration): the saved gain offsets, and open loop (mode 1)
// for an argument below 2; 2 and above keep the argument without a mode change.
FW_TEST(PttCli, CloseLoopAfterPredistortion) {
  Ptt t(chip);
  pttPhyRecord.clpcdpd_ofdmOffsetIdx = 0x13;
  pttPhyRecord.clpcdpd_11bOffsetIdx = 0x17;
  struct Case {
    uint32_t state, a, mode;
    bool modeSet;
  } cases[] = {{1, 0, 1, true}, {1, 1, 1, true}, {1, 2, 2, false}, {1, 3, 3, false}, {0, 1, 1, true}, {0, 3, 3, true}};
  for (const Case& c : cases) {
    Body body = cli(0x00160000, c.a);
    pttDpdState = c.state;
    pttLastTpcMode = 9;
    const uint32_t requests = pttTpcModeRequests;
    phy_test::phy(chip).clear_writes();
    uint32_t status = 9;
    t.b.run([&] { status = pttDbgCli(halGetMacContext(), body.data()); });
    EXPECT_EQ(status, 0u) << c.state << " " << c.a;
    EXPECT_EQ(body[0], c.mode) << c.state << " " << c.a;
    EXPECT_EQ(pttTpcModeRequests - requests, c.modeSet ? 1u : 0u) << c.state << " " << c.a;
    EXPECT_EQ(pttLastTpcMode, c.modeSet ? c.mode : 9u) << c.state << " " << c.a;
    const std::vector<uint32_t> ofdm = phy_test::phy(chip).writes_to(0xfb01847c), b11 = phy_test::phy(chip).writes_to(0xfb018484);
    ASSERT_FALSE(ofdm.empty());
    ASSERT_FALSE(b11.empty());
    EXPECT_EQ(ofdm.front(), c.state ? 0x13u : 0x1du) << c.state << " " << c.a;
    EXPECT_EQ(b11.front(), c.state ? 0x17u : 0x1du) << c.state << " " << c.a;
  }
  pttDpdState = 0;
  pttPhyRecord.clpcdpd_ofdmOffsetIdx = pttPhyRecord.clpcdpd_11bOffsetIdx = 29;
}

// SET_RF_GAIN on RF version 2 and above goes through the gain-entry override: bits 4..0
// of gain table A entry 0 take the RF gain, bits 3..0 of table B entry 0 the baseband
// gain, with the power mode held at 0 around it and put back.
void check_set_rf_gain(sim::Chip& chip) {
  Ptt t(chip);
  ASSERT_GE(rfGetChipVersion(), 2u);
  chip.memory().hw_set(0xfb010008, 5);
  chip.memory().hw_set(0xfb010c00, 0x3e0);
  chip.memory().hw_set(0xfb010c80, 0x3f0);
  EXPECT_EQ(t.send(0x32c6, words({{4, 5u << 16 | 9}})).status, 0u);
  EXPECT_EQ(t.reg(0xfb010c00), 0x3e0u | 5);
  EXPECT_EQ(t.reg(0xfb010c80), 0x3f0u | 9);
  EXPECT_EQ(t.reg(0xfb010008), 5u);
}

FW_TEST(PttTxPower, SetRfGainOnNewerPartsWritesGainEntryZero) { check_set_rf_gain(chip); }
FW_TEST(PttTxPower, SetRfGainOnVersion2WritesGainEntryZero) {
  phy_test::phy(chip).set_rf_version_word(2u << 8);
  check_set_rf_gain(chip);
}

// Sub-commands 0x3 (the housekeeping LO calibration of gain w1 and its correction from
// byte 12), 0x6 (RF gain in w1's high half, baseband gain in its low half) and 0x14
// (the external CLPC calibration in mode 1: the generator restarted continuously).
FW_TEST(PttCli, HousekeepingLoRfGainAndClpcRestart) {
  Ptt t(chip);
  t.b.set_freq(2437);
  phyRfConfig.extPA2G = 0;
  chip.memory().hw_set(0xfb015804 + 32 * 6, 0);
  const Answer hk = t.send(0x30f0, cli(0x00030000, 6));
  EXPECT_EQ(hk.status, 0u);
  const uint32_t reg = t.reg(0xfb015804 + 32 * 6);
  EXPECT_NE(reg & 0xffff, 0u);  // the calibration left its result for gain 6
  EXPECT_EQ(hk.body[12], reg & 0xff);
  EXPECT_EQ(hk.body[13], reg >> 8 & 0xff);
  // 0x6 on this part (RF version 2 and above): the same as the RF-gain message.
  ASSERT_GE(rfGetChipVersion(), 2u);
  const uint32_t word = 5u << 16 | 9;
  phy_test::phy(chip).clear_writes();
  EXPECT_EQ(t.send(0x32c6, words({{4, word}})).status, 0u);
  const std::vector<sim::PhyWrite> viaMsg = phy_test::phy(chip).writes();
  phy_test::phy(chip).clear_writes();
  EXPECT_EQ(t.send(0x30f0, cli(0x00060000, word)).status, 0u);
  const std::vector<sim::PhyWrite> viaCli = phy_test::phy(chip).writes();
  ASSERT_EQ(viaCli.size(), viaMsg.size());
  ASSERT_FALSE(viaCli.empty());
  for (size_t i = 0; i < viaCli.size(); ++i) {
    EXPECT_EQ(viaCli[i].address, viaMsg[i].address) << i;
    EXPECT_EQ(viaCli[i].value, viaMsg[i].value) << i;
  }
  // 0x14: mode 1 restarts the generator continuously at rate 7 with 1,000 bytes.
  ptt.frameGenEnabled = 0;
  chip.memory().hw_set(0xfb000e18, 1u << 15);
  chip.memory().hw_set(0xfb00406c, 5);
  EXPECT_EQ(t.send(0x30f0, cli(0x00140000)).status, 0u);
  EXPECT_EQ(ptt.frameGenEnabled, 1);
  EXPECT_EQ(t.reg(0xfb00406c), 0u);  // no repeat count: continuous
  EXPECT_EQ(t.reg(0xfb000e18) & 1u << 15, 0u);
}

// Ids whose operation is one small step: status and what the body or the PHY keeps.
FW_TEST(PttMsg, SmallOperationsAnswerTheirFields) {
  Ptt t(chip);
  tHalMacContext* pMac = halGetMacContext();
  EXPECT_EQ(t.send(0x3019).status, 0u);
  EXPECT_EQ(t.send(0x3022, words({{0, 2}})).status, 0u);
  // DEL_NV_TABLE: tables 2 and 3 drop the HAL's cached pointers, others keep them.
  const uint8_t* t4 = pMac->hphy.nvTables[4];
  EXPECT_EQ(t.send(0x301f, words({{0, 4}})).status, 0u);
  EXPECT_EQ(pMac->hphy.nvTables[4], t4);
  for (uint32_t id : {2u, 3u}) {
    ASSERT_NE(pMac->hphy.nvTables[id], nullptr) << id;
    EXPECT_EQ(t.send(0x301f, words({{0, id}})).status, 0u) << id;
    EXPECT_EQ(pMac->hphy.nvTables[id], nullptr) << id;
  }
  // SET_TX_WAVEFORM_GAIN: body bytes 0..3 zeroed, the chain's gain kept in open loop.
  pttPhyTest.testTpcClosedLoop = 0;
  Body gain = pattern();
  std::memcpy(gain.data(), words({{0, 1}}).data(), 4);
  gain[4] = 0x2a;
  const Answer g = t.send(0x3072, gain);
  EXPECT_EQ(g.status, 0u);
  EXPECT_EQ(le32(g.body.data()), 0u);
  EXPECT_EQ(g.body[5], gain[5]);
  EXPECT_EQ(ptt.forcedTxGain[1].coarsePwr, 0x2a);
  std::memcpy(gain.data(), words({{0, 129}}).data(), 4);
  EXPECT_EQ(t.send(0x3072, gain).status, 1u);
  // GET_WAVEFORM_POWER_ADC: u8@0 = 0 and nothing else.
  Body adc = pattern();
  adc[0] = 0;
  EXPECT_EQ(t.send(0x3073, pattern()).body, adc);
  // SET_RX_GAIN_INDEX marks the AGC off; SET_AGC_ENABLE 0, 1 or refused above.
  ptt.agcEnabled = 1;
  EXPECT_EQ(t.send(0x30d0, Body{20}).status, 0u);
  EXPECT_EQ(ptt.agcEnabled, 0);
  EXPECT_EQ(t.send(0x30d1, Body{2}).status, 1u);
  EXPECT_EQ(ptt.agcEnabled, 0);
  EXPECT_EQ(t.send(0x30d1, Body{1}).status, 0u);
  EXPECT_EQ(ptt.agcEnabled, 1);
  EXPECT_EQ(t.send(0x30d1, Body{0}).status, 0u);
  EXPECT_EQ(ptt.agcEnabled, 0);
  // RESET_RX_PACKET_STATISTICS clears the PHY counters.
  chip.memory().hw_set(0xfb013850, 77);
  chip.memory().hw_set(0xfb013858, 88);
  EXPECT_EQ(t.send(0x30e2).status, 0u);
  EXPECT_EQ(t.reg(0xfb013850), 0u);
  EXPECT_EQ(t.reg(0xfb013858), 0u);
  // CAL_PLUT: u16@0 the detector reference word, u16@2 the measured offset; mode restored.
  chip.memory().hw_set(0xfb010034, 0x123);
  chip.memory().hw_set(0xfb01004c, 0x77770000);
  chip.memory().hw_set(0xfb010008, 4);
  const Answer plut = t.send(0x3105);
  EXPECT_EQ(plut.status, 0u);
  EXPECT_EQ(plut.body[0] | plut.body[1] << 8, 0x7777);
  EXPECT_EQ(plut.body[2] | plut.body[3] << 8, 0x123);
  EXPECT_EQ(t.reg(0xfb01004c) & 0x7ff, 0x123u);
  EXPECT_EQ(t.reg(0xfb010008), 4u);
  // GET_CHIP_REVISION and GET_BUILD_INFO.
  EXPECT_EQ(le32(t.send(0x3205).body.data()), rfGetChipVersion());
  const Answer build = t.send(0x32cd, pattern());
  EXPECT_EQ(build.body[0] | build.body[1] << 8, 3);
  EXPECT_EQ(build.body[4], pattern()[4]);
  // SET_TONE: 2..256 entries.
  for (uint32_t n : {1u, 257u}) {
    Body tone = words({{2000, n}});
    EXPECT_EQ(t.send(0x32b8, tone).status, 1u) << n;
  }
  ptt.wfmLoaded = 0;
  EXPECT_EQ(t.send(0x32b8, words({{0, 0x00020001}, {4, 0xfffe0003}, {2000, 2}})).status, 0u);
  EXPECT_EQ(ptt.wfmLoaded, 1);
  EXPECT_EQ(+ptt.wfmSampleCount, 2);  // a packed field: compared by value
  // HDET_CAL sets the closed-loop flag, HDET_CAL_RESTORE restores it (open loop before).
  EXPECT_EQ(t.send(0x32c7).status, 0u);
  EXPECT_EQ(pttPhyTest.testTpcClosedLoop, 1);
  EXPECT_EQ(t.send(0x32c8).status, 0u);
  EXPECT_EQ(pttPhyTest.testTpcClosedLoop, 0);
  // CLPC_CAL setup step: source 1, index from u8@4's low five bits; CLPC_CAL_EXT keeps d.
  EXPECT_EQ(t.send(0x32ca, Body{0, 0, 0, 0, 0x2b}).status, 0u);
  EXPECT_EQ(phyPttPower.powerCtrlMode, 1u);
  EXPECT_EQ(phyPttPower.forcedIndex, 0x0b);
  EXPECT_EQ(t.send(0x32cb, words({{0, 0}, {4, 0}, {8, 0}, {12, 5}, {16, 0x31}})).status, 0u);
  EXPECT_EQ(clpcSwCal.pdReadOut, 0x31u);
  EXPECT_EQ(t.reg(0xfb010c00), 5u);  // a = b = 0 in mode 0: c itself
}

}  // namespace

namespace {

// The template frame generator (tx_mode 1): the descriptor and the byte-swapped frame in
// the template area, the trigger bits the timer's expiry sets (a PAL timer fires once:
// one kick a start), and the stop.
FW_TEST(PttPktgen, TemplateGeneratorWritesTheFrameAndKicksPerTimer) {
  Ptt t(chip);
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t area = halMemMap_Get(pMac, MEMMAP_SW_TEMPLATE);
  ASSERT_NE(area, 0u);
  const uint8_t a1[6] = {1, 2, 3, 4, 5, 6}, a2[6] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16},
                a3[6] = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26};
  std::memcpy(ptt.addr1, a1, 6);
  std::memcpy(ptt.addr2, a2, 6);
  std::memcpy(ptt.addr3, a3, 6);
  ptt.tx_mode = 1;
  ptt.phyDbgFrameGen = 1;
  ptt.payloadLength = 10;
  ptt.rate = 4;  // hardware rate code 5
  ptt.numTestPackets = 2;
  ptt.interFrameSpace = 10;
  // The expiry clears bit 0 of 0xfb082018 and sets 0x193001a1.
  uint32_t kicks = 0;
  chip.memory().reg(0xfb082018).on_write = [&kicks](uint32_t, uint32_t v) {
    if ((v & 0x193001a1) == 0x193001a1) ++kicks;
  };
  EXPECT_EQ(t.send(0x3082, Body{1}).status, 0u);
  EXPECT_EQ(t.reg(0xfb08201c), area);
  uint8_t desc[24] = {}, frame[36] = {};
  t.b.run([&] {
    halReadDeviceMemory(area, desc, 24);
    halReadDeviceMemory(area + 24, frame, 36);
  });
  const uint32_t F = 10 + 24;
  EXPECT_EQ(desc[0] & 0x7f, 2 | 0);       // low six bits 2, bit 6 clear, bit 7 from the half
  EXPECT_EQ((desc[0] | desc[1] << 8) >> 7 & 3, 1);
  EXPECT_EQ(desc[3] & 2, 0);
  EXPECT_EQ(le32(desc + 4) & 0x1ff, 5u);
  EXPECT_EQ(le32(desc) >> 13 & 0xfff, F + 4);
  // The frame's words are written byte-reversed: word w holds bytes 4w+3 .. 4w.
  uint8_t plain[36] = {};
  for (uint32_t w = 0; w < 9; ++w)
    for (int b = 0; b < 4; ++b) plain[4 * w + b] = frame[4 * w + 3 - b];
  const uint8_t header[4] = {0x08, 0x02, 0x7f, 0x00};
  EXPECT_EQ(std::memcmp(plain, header, 4), 0);
  EXPECT_EQ(std::memcmp(plain + 4, a1, 6), 0);
  EXPECT_EQ(std::memcmp(plain + 10, a2, 6), 0);
  EXPECT_EQ(std::memcmp(plain + 16, a3, 6), 0);
  EXPECT_EQ(plain[22], 0x10);
  EXPECT_EQ(plain[23], 0x00);
  chip.run_for(55 * sim::Clock::kTicksPerSecond / 1000);
  EXPECT_EQ(kicks, 1u);
  EXPECT_EQ(t.reg(0xfb082018) & 0x193001a1, 0x193001a1u);
  EXPECT_EQ(t.send(0x3082, Body{0}).status, 0u);
  EXPECT_EQ(ptt.frameGenEnabled, 0);
}

}  // namespace

namespace {

// Body bytes of little-endian i16 values from `at`.
void put_i16s(Body& b, uint32_t at, std::initializer_list<int16_t> v) {
  for (int16_t x : v) {
    b[at++] = static_cast<uint8_t>(x);
    b[at++] = static_cast<uint8_t>(static_cast<uint16_t>(x) >> 8);
  }
}

// The calibration corrections written through their SET messages read back through
// their GET messages; indices past each table are refused without a write.
FW_TEST(PttRx, CorrectionsRoundTripAndIndexBounds) {
  Ptt t(chip);
  t.b.set_freq(5180);
  // TX IQ: the 26-byte set of gain 23 (24 is past the table).
  Body iq = words({{28, 23}});
  put_i16s(iq, 0, {-200, 17, -9, 1, -2, 3, -4, 5, -6, 7, -8, 9, 0});
  EXPECT_EQ(t.send(0x32c1, iq).status, 0u);
  const Answer iq_back = t.send(0x32c2, words({{28, 23}}));
  EXPECT_EQ(iq_back.status, 0u);
  EXPECT_TRUE(std::equal(iq.begin(), iq.begin() + 26, iq_back.body.begin()));
  Body iq24 = iq;
  iq24[28] = 24;
  EXPECT_EQ(t.send(0x32c1, iq24).status, 1u);
  EXPECT_EQ(t.send(0x32c0, iq24).status, 1u);
  // Housekeeping TX IQ: six i16 taps of index 31 (32 refused).
  Body hk = words({{12, 31}});
  put_i16s(hk, 0, {-200, 250, 7, -7, 64, -64});
  EXPECT_EQ(t.send(0x32b4, hk).status, 0u);
  const Answer hk_back = t.send(0x32b5, words({{12, 31}}));
  EXPECT_TRUE(std::equal(hk.begin(), hk.begin() + 12, hk_back.body.begin()));
  Body hk32 = hk;
  hk32[12] = 32;
  EXPECT_EQ(t.send(0x32b4, hk32).status, 1u);
  EXPECT_EQ(t.send(0x32b3, hk32).status, 1u);
  // RX IQ: ten coefficients of row 16 (17 refused).
  Body rx = words({{20, 16}});
  put_i16s(rx, 0, {1, 2, 3, 4, 5, 250, 240, 230, 220, 210});
  EXPECT_EQ(t.send(0x32c3, rx).status, 0u);
  const Answer rx_back = t.send(0x32c4, words({{20, 16}}));
  EXPECT_EQ(rx_back.status, 0u);
  EXPECT_TRUE(std::equal(rx.begin(), rx.begin() + 20, rx_back.body.begin()));
  for (uint16_t id : {0x32c3, 0x32c4, 0x32bf}) EXPECT_EQ(t.send(id, words({{20, 17}})).status, 1u) << std::hex << id;
  // 5 GHz LNA and gm codes: four and five bits of their registers.
  EXPECT_EQ(t.send(0x32bb, Body{0x1a, 0x35}).status, 0u);
  EXPECT_EQ(t.reg(0xfb000904) >> 4 & 0xf, 0xau);
  EXPECT_EQ(t.reg(0xfb000910) >> 3 & 0x1f, 0x15u);
  const Answer lna = t.send(0x32ba);
  EXPECT_EQ(lna.body[0], 0xa);
  EXPECT_EQ(lna.body[1], 0x15);
  t.b.set_freq(2437);
  EXPECT_EQ(t.send(0x32bb, Body{0, 0}).status, 1u);
  EXPECT_EQ(t.reg(0xfb000904) >> 4 & 0xf, 0xau);
  t.b.set_freq(5180);
  EXPECT_EQ(t.send(0x32b9, Body{0, 0, 3}).status, 1u);
  EXPECT_EQ(t.send(0x32b9, Body{0, 0, 2}).status, 0u);
  t.b.set_freq(2437);
  // Calibration runs refused while the generator runs.
  EXPECT_EQ(t.send(0x3082, Body{1}).status, 0u);
  EXPECT_EQ(t.send(0x32c0, words({{28, 1}})).status, 1u);
  EXPECT_EQ(t.send(0x32b3, words({{12, 1}})).status, 1u);
  EXPECT_EQ(t.send(0x3104).status, 1u);
  EXPECT_EQ(t.send(0x32ac).status, 1u);
  EXPECT_EQ(t.send(0x3082, Body{0}).status, 0u);
  EXPECT_EQ(t.send(0x3104).status, 0u);
}

}  // namespace

namespace {

// START_TX_QUICK: the format option by rate class, the refused rates and channels, the
// length cut at 4500 and a non-zero first word that does nothing.
FW_TEST(PttControl, QuickTransmitRateClassesAndBounds) {
  Ptt t(chip);
  struct Row {
    uint32_t first, channel, rate, length;
    uint32_t status;
    uint8_t format;
    uint16_t kept;  // payloadLength after the message
  } rows[] = {
      {0, 6, 0, 100, 0, 4, 100},    {0, 6, 3, 100, 0, 4, 100},    {0, 6, 4, 100, 0, 3, 100},
      {0, 6, 6, 100, 0, 3, 100},    {0, 6, 7, 100, 0, 0, 100},    {0, 6, 22, 100, 0, 0, 100},
      {0, 36, 23, 100, 0, 2, 100},  {0, 165, 58, 100, 0, 2, 100}, {0, 6, 7, 4501, 0, 0, 4500},
      {0, 6, 59, 200, 1, 9, 4500},  {0, 166, 7, 200, 1, 9, 4500}, {1, 6, 7, 200, 0, 9, 4500},
  };
  for (const Row& r : rows) {
    ptt.formatOption = 9;
    const Answer a = t.send(0x32cc, words({{0, r.first}, {4, r.channel}, {8, 0}, {12, r.rate}, {16, r.length}}));
    EXPECT_EQ(a.status, r.status) << r.rate << " " << r.channel;
    EXPECT_EQ(ptt.formatOption, r.format) << r.rate << " " << r.channel;
    EXPECT_EQ(ptt.payloadLength, r.kept) << r.rate << " " << r.length;
    if (r.status == 0 && r.first == 0) {
      EXPECT_EQ(ptt.rate, r.rate);
      EXPECT_EQ(pttPhyTest.testChannel, r.channel);
      EXPECT_EQ(ptt.frameGenEnabled, 1);
      EXPECT_EQ(t.reg(0xfb018000) & 8, 8u);
    }
    t.send(0x3082, Body{0});
  }
  // A rate of -1 is outside every class.
  EXPECT_EQ(t.send(0x32cc, words({{4, 6}, {12, 0xffffffff}, {16, 100}})).status, 1u);
}

}  // namespace

namespace {

// SET_CHANNEL leaves the TPC mode matching the one read at its start (codeword 4 with
// SCPC, 2, 5 and 1) and isSCPC set only for codeword 4.
FW_TEST(PttChannel, SetChannelKeepsThePowerControlMode) {
  Ptt t(chip);
  struct Mode {
    uint8_t mode;
    uint32_t code;
    uint8_t scpc;
  } modes[] = {{1, 4, 1}, {0, 2, 0}, {2, 5, 0}, {3, 1, 0}};
  for (const Mode& m : modes) {
    EXPECT_EQ(t.send(0x30a0, Body{m.mode}).status, 0u);
    ASSERT_EQ(t.reg(0xfb010008), m.code) << int{m.mode};
    const Answer a = t.send(0x3050, words({{0, 11}, {4, 0}}));
    EXPECT_EQ(a.status, 0u) << int{m.mode};
    EXPECT_EQ(t.reg(0xfb010008), m.code) << int{m.mode};
    EXPECT_EQ(phyRfConfig.isSCPC, m.scpc) << int{m.mode};
    EXPECT_EQ(halGetMacContext()->hphy.curChannel, 11) << int{m.mode};
  }
}

}  // namespace

namespace {

// The power lookup refill with the temperature correction: each NV entry less
// d = 2 x (digital adjust - user adjust), held in 0..127 and halved; d = 0 writes nothing.
FW_TEST(PttTxPower, PlutRefillWithTheTemperatureCorrection) {
  Ptt t(chip);
  tHalMacContext* pMac = halGetMacContext();
  uint8_t* nv = pMac->hphy.nvCache + PHY_NV_PLUT +
                256 * (halPhyCtx.curRfChannelIdx < PHY_RF_CHANNELS ? halPhyCtx.curRfChannelIdx : 0);
  const uint8_t entries[7] = {0, 5, 100, 130, 200, 255, 132};  // 132 - 4: exactly 128
  const uint32_t at[7] = {0, 1, 2, 3, 128, 255, 7};
  for (int i = 0; i < 7; ++i) nv[at[i]] = entries[i];
  struct Row {
    int32_t digital, user;
    int32_t d;  // the subtracted amount
  } rows[] = {{3, 1, 4}, {-2, 5, -14}, {0, 60, -120}, {70, 0, -116}};
  for (const Row& r : rows) {
    pttPlutDigAdjust = r.digital;
    t.b.run([&] { FillPlutFromNvCacheTempCompCorr(r.user); });
    for (int i = 0; i < 7; ++i) {
      int32_t v = entries[i] - r.d;
      v = v > 127 ? 127 : v < 0 ? 0 : v;
      EXPECT_EQ(t.reg(0xfb010800 + 4 * at[i]), static_cast<uint32_t>(v >> 1)) << r.digital << " " << r.user << " " << i;
    }
  }
  phy_test::phy(chip).clear_writes();
  pttPlutDigAdjust = 2;
  t.b.run([] { FillPlutFromNvCacheTempCompCorr(2); });
  EXPECT_TRUE(phy_test::phy(chip).writes_to(0xfb010800).empty());
  pttPlutDigAdjust = 0;
}

}  // namespace

namespace {

// The temperature compensation after a power-control change, by the mode codeword: 4
// runs the dispatcher with the SCPC enhancement, else the SCPC compensation from a count
// of 1024; 5 and 1 run the dispatcher when the NV enables CLPC compensation.
FW_TEST(PttTxPower, TemperatureCompensationByModeCodeword) {
  Ptt t(chip);
  tPhyRfConfig& rf = phyRfConfig;
  WLAN_LogSetMask(WLAN_MODULE_HAL, 2, 1);
  rf.TFuseEnableRaw = rf.tempCmpTFuseEnable = rf.tempCmpTFuseEnableCLPC = 0;
  const char* kClpcOff = "phyTempCompDispatch: CLPC compensation off";
  const char* kScpcOff = "phyTempCompDispatch: SCPC compensation off";
  const struct {
    uint32_t mode;
    uint8_t enhancement, clpcNv;
    const char* logged;  // nullptr: neither line
    uint32_t count;      // tempCmpSwCountInterval afterwards (from 5)
  } rows[] = {{4, 1, 0, kScpcOff, 5}, {4, 0, 1, nullptr, 1024}, {5, 0, 1, kClpcOff, 5},
              {1, 0, 1, kClpcOff, 5}, {5, 0, 0, nullptr, 5},    {2, 1, 1, nullptr, 5}};
  for (const auto& r : rows) {
    chip.memory().hw_set(0xfb010008, r.mode);
    rf.scpcEnhancementEnable = r.enhancement;
    rf.clpcTempCmpEnableNV = r.clpcNv;
    tempCmpSwCountInterval = 5;
    const uint32_t clpc = phy_test::log_count(kClpcOff), scpc = phy_test::log_count(kScpcOff);
    const uint32_t mode = r.mode;
    t.b.run([mode] { pttTemperatureCompensation(mode); });
    EXPECT_EQ(phy_test::log_count(kClpcOff), clpc + (r.logged == kClpcOff ? 1 : 0)) << r.mode;
    EXPECT_EQ(phy_test::log_count(kScpcOff), scpc + (r.logged == kScpcOff ? 1 : 0)) << r.mode;
    EXPECT_EQ(tempCmpSwCountInterval, r.count) << r.mode << " " << int{r.enhancement};
  }
  rf.scpcEnhancementEnable = rf.clpcTempCmpEnableNV = 0;
}

}  // namespace

namespace {

// GET_RX_PKT_COUNTS with the frame generator's modes 1 and 2: the MPDU counter unless
// the AGC's bits 0..2 are all set, plus the A-MPDU counter while bits 2..3 are below 3;
// the MAC count is MPDUs less the filtered ones; the FCS errors as in every mode.
FW_TEST(PttRx, PacketCountsOfTheGeneratorModes) {
  Ptt t(chip);
  chip.memory().hw_set(0xfb080858, 100);
  chip.memory().hw_set(0xfb08085c, 20);
  chip.memory().hw_set(0xfb080874, 5);
  chip.memory().hw_set(0xfb08087c, 3);
  const struct {
    uint8_t txMode;
    uint32_t agc, total;
  } rows[] = {{1, 0, 120}, {2, 0, 120}, {1, 7, 20}, {1, 0xc, 100}, {2, 0xf, 0}, {1, 0x3, 120}};
  for (const auto& r : rows) {
    ptt.tx_mode = r.txMode;
    chip.memory().hw_set(0xfb013c04, r.agc);
    const Answer a = t.send(0x30e0);
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(le32(a.body.data()), r.total) << int{r.txMode} << " " << r.agc;
    EXPECT_EQ(le32(a.body.data() + 4), 95u) << int{r.txMode} << " " << r.agc;
    EXPECT_EQ(le32(a.body.data() + 8), 3u) << int{r.txMode} << " " << r.agc;
  }
  ptt.tx_mode = 0;
}

}  // namespace

namespace {

// SET_RX_GAIN_OVERRIDE forces the AGC gain entries (as many as 0xfb013c38 counts) to the
// 7-bit gain of byte 1 with the override bit, applying each, and gives 0xfb015008 back;
// SET_RX_GAIN_INDEX does the same with byte 0 and marks the AGC off.
FW_TEST(PttRx, GainOverrideForcesEveryCountedEntry) {
  Ptt t(chip);
  chip.memory().hw_set(0xfb013c38, 3);
  chip.memory().hw_set(0xfb015008, 0x10);
  phy_test::phy(chip).clear_writes();
  EXPECT_EQ(t.send(0x3076, Body{0x55, 0xa6}).status, 0u);
  const std::vector<uint32_t> gains = phy_test::phy(chip).writes_to(0xfb013c24);
  ASSERT_EQ(gains.size(), 3u);
  for (uint32_t g : gains) EXPECT_EQ(g & 0xff, 0x80u | 0x26);
  EXPECT_EQ(phy_test::phy(chip).writes_to(0xfb013c28).size(), 3u);
  EXPECT_EQ(t.reg(0xfb013c28) & 1, 1u);
  EXPECT_EQ(t.reg(0xfb015008), 0x10u);
  EXPECT_EQ(phy_test::phy(chip).writes_to(0xfb015008).front(), 0x14u);  // bit 2 while forcing
  phy_test::phy(chip).clear_writes();
  ptt.agcEnabled = 1;
  EXPECT_EQ(t.send(0x30d0, Body{0x13}).status, 0u);
  EXPECT_EQ(phy_test::phy(chip).last_write(0xfb013c24) & 0xff, 0x80u | 0x13);
  EXPECT_EQ(ptt.agcEnabled, 0);
}

}  // namespace

namespace {

// Debug command 0x100, the DPD set-up at 12 dBm: the RC delay into 0xfb010030, closed
// loop, the bypass value 29 on both offsets kept in the PHY record, and the TXFIR
// configuration left with bit 3 clear and bit 2 set.
// 0x60 runs the predistortion calibration unless the band's NV bypass flag is set (the
// 5 GHz flag on 5 GHz channels, the 2.4 GHz flag on 2.4 GHz ones).
FW_TEST(PttCli, PredistortionCalibrationUnlessTheBandBypassesIt) {
  Ptt t(chip);
  WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);  // the capture's lines
  const struct {
    uint32_t mhz;
    uint8_t bypass5, bypass2;
    bool runs;
  } cases[] = {{5180, 0, 1, true}, {5180, 1, 0, false}, {2437, 1, 0, true}, {2437, 0, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mhz * 10 + c.bypass5);
    t.b.set_freq(c.mhz);
    phyRfConfig.clpc_bypass_dpd = c.bypass5;
    phyRfConfig.clpc_bypass_dpd_2G = c.bypass2;
    const uint32_t before = dpdAttemptsTotal;
    const uint32_t dumps = phy_test::log_count("captured I samples");
    EXPECT_EQ(t.send(0x30f0, cli(0x00600000)).status, 0u);
    EXPECT_EQ(dpdAttemptsTotal > before, c.runs);
    EXPECT_EQ(phy_test::log_count("captured I samples"), dumps + 1);  // run or not, the capture is shown
  }
  phyRfConfig.clpc_bypass_dpd = phyRfConfig.clpc_bypass_dpd_2G = 0;
}

// After the calibration 0x60 shows the first 256 samples of the capture it took: the
// I values, then the Q values, eight to a line headed by the line's sample numbers.
FW_TEST(PttCli, PredistortionCalibrationShowsTheCapturedSamples) {
  Ptt t(chip);
  WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);
  t.b.set_freq(5180);
  EXPECT_EQ(t.send(0x30f0, cli(0x00600000)).status, 0u);
  EXPECT_EQ(phy_test::log_count("captured I samples"), 1u);
  EXPECT_EQ(phy_test::log_count("captured Q samples"), 1u);
  const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  ASSERT_NE(r.bytes, nullptr);
  const std::string all(reinterpret_cast<const char*>(r.bytes), r.size);
  const size_t i_at = all.find("captured I samples"), q_at = all.find("captured Q samples");
  ASSERT_LT(i_at, q_at);
  for (uint32_t part = 0; part < 2; ++part) {
    size_t at = part == 0 ? i_at : q_at;
    for (uint32_t first = 0; first < 256; first += 8) {
      SCOPED_TRACE(testing::Message() << (part == 0 ? "I " : "Q ") << first);
      std::string line = "[" + std::to_string(first) + "-" + std::to_string(first + 7) + "]";
      for (uint32_t k = 0; k < 8; ++k)
        line += (k ? "\t," : ",") + std::to_string(dpdCaptureY[2 * (first + k) + part]);
      line += "\n";
      at = all.find(line, at);
      ASSERT_NE(at, std::string::npos) << line;
    }
    if (part == 0) {
      EXPECT_LT(at, q_at);
    }
  }
  EXPECT_EQ(all.find("[256-263]"), std::string::npos);  // 256 samples: 32 lines each, no more
}

FW_TEST(PttCli, DpdSetUpAtTwelveDbm) {
  Ptt t(chip);
  pttPhyRecord.tpc_rc_delay = 1234;
  pttPhyRecord.clpcdpd_ofdmOffsetIdx = pttPhyRecord.clpcdpd_11bOffsetIdx = 0;
  chip.memory().hw_set(0xfb018000, 0x8);
  phy_test::phy(chip).clear_writes();
  EXPECT_EQ(t.send(0x30f0, cli(0x01000000)).status, 0u);
  EXPECT_EQ(phy_test::phy(chip).writes_to(0xfb010030).front(), 1234u);
  EXPECT_EQ(t.reg(0xfb010008), 5u);
  EXPECT_EQ(phy_test::phy(chip).last_write(0xfb01847c), 29u);
  EXPECT_EQ(phy_test::phy(chip).last_write(0xfb018484), 29u);
  EXPECT_EQ(pttPhyRecord.clpcdpd_ofdmOffsetIdx, 29u);
  EXPECT_EQ(pttPhyRecord.clpcdpd_11bOffsetIdx, 29u);
  EXPECT_EQ(t.reg(0xfb018000) & 0xc, 0x4u);
}

}  // namespace

namespace {

// The quick retune of START_TX_QUICK: a channel the table does not hold keeps the HAL's
// channel; a channel it holds is taken.
FW_TEST(PttChannel, QuickRetuneRestoresTheChannelOnFailure) {
  Ptt t(chip);
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t before = pMac->hphy.curChannel;
  ASSERT_NE(before, 11);
  t.send(0x32cc, words({{4, 15}, {12, 7}, {16, 100}}));
  EXPECT_EQ(pMac->hphy.curChannel, before) << "channel 15 is not in the table";
  t.send(0x3082, Body{0});
  EXPECT_EQ(t.send(0x32cc, words({{4, 11}, {12, 7}, {16, 100}})).status, 0u);
  EXPECT_EQ(pMac->hphy.curChannel, 11);
}

}  // namespace

namespace {

// The packet generator's power index by index source: 1 the forced index, 2 the forced
// power (or the rate's NV default) on 31 - 31 x (2200 - P) / 1600, 3 the NV power plus
// the forced power on (P - 600) x 2 / 100, others the last index; P with the rate class's
// signed four-bit offset of 0.5 dB steps, held in 600..2150; the index capped at 31.
FW_TEST(PttTxPower, GeneratorPowerIndexBySource) {
  Ptt t(chip);
  tHalMacContext* pMac = halGetMacContext();
  uint8_t* const table = pMac->hphy.nvTables[2];
  ASSERT_NE(table, nullptr);
  const uint32_t row = PHY_NV_RATES * rfGetChannelSubBand(halPhyCtx.curRfChannelIdx);
  auto set_nv = [&](uint32_t rate, int32_t v) {
    for (int b = 0; b < 4; ++b) table[4 * (row + rate) + b] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b));
  };
  phyRfConfig.isSCPC = 0;
  phyRfConfig.rateClassPwrOffset1 = 0x17;  // low nibble 7: +350
  phyRfConfig.rateClassPwrOffset2 = static_cast<int8_t>(0xf8);  // -8: -400
  struct Row {
    uint32_t source, rate;
    int16_t forced;  // testForcedTxPower
    int32_t nv;      // the rate's NV power (INT32_MIN: no NV table)
    uint8_t forcedIndex, lastIndex;
    uint8_t index;
  } rows[] = {
      {1, 7, 0, 0, 13, 4, 13},         {1, 7, 0, 0, 32, 4, 31},          {1, 7, 0, 0, 40, 4, 31},
      {0, 7, 0, 0, 13, 4, 4},          {4, 7, 0, 0, 13, 22, 22},
      // Source 2: P = 600 exactly gives 0 (31 x 1600 / 1600 = 31), 500 is held at 600.
      {2, 7, 600, 0, 0, 9, 0},         {2, 7, 500, 0, 0, 9, 0},          {2, 7, 1000, 0, 0, 9, 8},
      {2, 7, 1684, 0, 0, 9, 22},       {2, 7, 2150, 0, 0, 9, 31},        {2, 7, 3000, 0, 0, 9, 31},
      {2, 15, 1000, 0, 0, 9, 15},      {2, 55, 1400, 0, 0, 9, 8},        {2, 7, 1400, 0, 0, 9, 16},
      // testForcedTxPower -1: the NV power when 1..2499, else 1000.
      {2, 7, -1, 1, 0, 9, 0},          {2, 7, -1, 0, 0, 9, 8},           {2, 7, -1, 2499, 0, 9, 31},
      {2, 7, -1, 2500, 0, 9, 8},       {2, 7, -1, 1684, 0, 9, 22},       {2, 55, -1, 0, 0, 9, 0},
      {2, 7, -1, INT32_MIN, 0, 9, 8},
      // Source 3: NV power + forced power + offset.
      {3, 7, 1000, INT32_MIN, 0, 9, 8}, {3, 7, 650, INT32_MIN, 0, 9, 1}, {3, 7, 649, INT32_MIN, 0, 9, 0}, {3, 7, 2150, INT32_MIN, 0, 9, 31},
      {3, 7, 200, 800, 0, 9, 8},       {3, 15, 200, 800, 0, 9, 15},      {3, 55, 200, 1200, 0, 9, 8},
      {3, 7, 100, 300, 0, 9, 0},
  };
  for (const Row& r : rows) {
    phyPttPower.powerCtrlMode = r.source;
    phyPttPower.testForcedTxPower = r.forced;
    phyPttPower.forcedIndex = r.forcedIndex;
    phyPttPower.lastIndex = r.lastIndex;
    ptt.rate = r.rate;
    pMac->hphy.nvTables[2] = r.nv == INT32_MIN ? nullptr : table;
    set_nv(r.rate, r.nv == INT32_MIN ? 0 : r.nv);
    uint8_t index = 0xee;
    t.b.run([&] { EXPECT_EQ(pttGetTxPowerIndex(pMac, &index), 0u); });
    pMac->hphy.nvTables[2] = table;
    EXPECT_EQ(index, r.index) << r.source << " rate " << r.rate << " forced " << r.forced << " nv " << r.nv;
    EXPECT_EQ(phyPttPower.lastIndex, r.index) << r.source << " rate " << r.rate << " forced " << r.forced;
  }
  phyRfConfig.rateClassPwrOffset1 = phyRfConfig.rateClassPwrOffset2 = 0;
  ptt.rate = 7;
}

}  // namespace

namespace {

// SET_TPC_MODE with the external detector and an external PA on 2.4 GHz: the detector
// word keeps its mode value; modes 1 and 2 write both gain tables (table B's low four bits
// from the external-detector table, mode 1 with the combo gain in entry 0), then steps 1,
// 2, 3, 30 and 31 get 5..9 in table A's low five bits and 2 in table B's low four bits;
// modes 0 and 3, or frozen tables, write neither table.
FW_TEST(PttTxPower, TpcModeGainTablesWithExternalDetectorAndPa) {
  Ptt t(chip);
  tHalMacContext* pMac = halGetMacContext();
  t.b.set_freq(2437);
  const uint32_t driver = pMac->gDriverType, combo = clpcComboGain;
  pMac->gDriverType = 0;
  phyRfConfig.clpc_ext_det_2_4G = 1;
  phyRfConfig.extPA2G = 1;
  clpcComboGain = 0x2b;
  const uint32_t steps[5] = {1, 2, 3, 30, 31}, stepA[5] = {5, 6, 7, 8, 9};
  struct Mode {
    uint8_t mode, frozen;
    uint32_t det;
    bool writes;
  } modes[] = {{0, 0, 780, false}, {1, 0, 780, true}, {2, 0, 3084, true}, {3, 0, 1300, false}, {1, 1, 780, false}};
  for (const Mode& m : modes) {
    for (uint32_t i = 0; i < 32; ++i) {
      chip.memory().hw_set(0xfb010c00 + 4 * i, 0xffffffe0);
      chip.memory().hw_set(0xfb010c80 + 4 * i, 0xf0);
    }
    pttGainTablesFrozen = m.frozen;
    EXPECT_EQ(t.send(0x30a0, Body{m.mode}).status, 0u);
    EXPECT_EQ(t.reg(0xfb010054), m.det) << int{m.mode};
    for (uint32_t i = 0; i < 32; ++i) {
      uint32_t a = 0xffffffe0, b = 0xf0;
      if (m.writes) {
        a = i == 0 && m.mode == 1 ? 0x2b & 31 : pttGainTableA[i];
        b = 0xf0 | pttGainTableExtB[i];
        for (uint32_t k = 0; k < 5; ++k)
          if (steps[k] == i) a = stepA[k], b = 0xf0 | 2;
      }
      EXPECT_EQ(t.reg(0xfb010c00 + 4 * i), a) << int{m.mode} << " entry " << i;
      EXPECT_EQ(t.reg(0xfb010c80 + 4 * i), b) << int{m.mode} << " entry " << i;
    }
  }
  // Without the external PA the steps keep the table values.
  phyRfConfig.extPA2G = 0;
  pttGainTablesFrozen = 0;
  EXPECT_EQ(t.send(0x30a0, Body{2}).status, 0u);
  EXPECT_EQ(t.reg(0xfb010c00 + 4 * 30), pttGainTableA[30]);
  EXPECT_EQ(t.reg(0xfb010c80 + 4 * 30) & 15, pttGainTableExtB[30]);
  EXPECT_EQ(t.send(0x30a0, Body{0}).status, 0u);
  phyRfConfig.clpc_ext_det_2_4G = 0;
  pMac->gDriverType = driver;
  clpcComboGain = combo;
}

}  // namespace

namespace {

// Reapplying the TPC mode: mode 0 first, then the mode the current power-mode codeword
// stands for (4: 1, 5: 2, 1: 3, any other: 0).
FW_TEST(PttTxPower, ReapplyTpcModeByTheCurrentCodeword) {
  Ptt t(chip);
  struct Case {
    uint32_t cur, mode;
  } cases[] = {{4, 1}, {5, 2}, {1, 3}, {2, 0}, {0, 0}, {3, 0}, {6, 0}};
  for (const Case& c : cases) {
    chip.memory().hw_set(0xfb010008, c.cur);
    const uint32_t requests = pttTpcModeRequests;
    uint32_t status = 9;
    t.b.run([&] { status = pttReapplyTpcMode(halGetMacContext()); });
    EXPECT_EQ(status, 0u) << c.cur;
    EXPECT_EQ(pttTpcModeRequests - requests, 2u) << c.cur;
    EXPECT_EQ(pttLastTpcMode, c.mode) << c.cur;
  }
}

// The PLUT measurement pulses bit 15 of the detector enable of its band: 0xfb000e18 up
// to 3000 MHz, 0xfb000e08 above; the other is left alone. It sends one rate-7 frame and
// averages eight detector reads 10 us apart into bits 10..0 of 0xfb01004c.
FW_TEST(PttTxPower, CalPlutDetectorEnableOfTheBand) {
  Ptt t(chip);
  sim::Register& sensed = chip.memory().reg(0xfb010034);
  std::vector<uint64_t> reads;
  const uint32_t values[8] = {100, 101, 103, 100, 102, 104, 99, 106};  // 815: the average 101
  sensed.on_read = [&] {
    chip.memory().hw_set(0xfb010034, values[reads.size() % 8]);
    reads.push_back(chip.clock().now());
  };
  struct Case {
    uint8_t channel;
    uint32_t mhz, on, off;
  } cases[] = {{6, 2437, 0xfb000e18, 0xfb000e08}, {36, 5180, 0xfb000e08, 0xfb000e18}};
  for (const Case& c : cases) {
    t.b.run([&] { HalPhy_SetChannel(&halGetMacContext()->hphy, c.channel, 0); });
    t.b.set_freq(c.mhz);
    chip.memory().hw_set(c.on, 0x1);
    chip.memory().hw_set(c.off, 0x1);
    phy_test::phy(chip).clear_writes();
    int32_t r[2] = {};
    reads.clear();
    pktgenLastRate = 0;
    chip.memory().hw_set(0xfb01004c, 0xabc800);  // bit 11 and the reference word set
    uint64_t enabled = 0;
    sim::Register& enable = chip.memory().reg(c.on);
    const auto chained = enable.on_write;
    enable.on_write = [&](uint32_t old_value, uint32_t written) {
      if (chained) chained(old_value, written);
      if (written & 1u << 15) enabled = chip.clock().now();
    };
    t.b.run([&] { pttCalPlut(r); });
    enable.on_write = chained;
    EXPECT_EQ(pktgenLastRate, 7u) << c.mhz;
    ASSERT_EQ(reads.size(), 8u) << c.mhz;
    EXPECT_EQ(reads[0] - enabled, 100 * sim::Clock::kTicksPerSecond / 1000000) << c.mhz;
    for (size_t k = 1; k < reads.size(); ++k)
      EXPECT_EQ(reads[k] - reads[k - 1], 10 * sim::Clock::kTicksPerSecond / 1000000) << c.mhz << " " << k;
    EXPECT_EQ(r[1], 101) << c.mhz;
    EXPECT_EQ(t.reg(0xfb01004c) & 0xfff, 0x800u | 101u) << c.mhz;
    for (uint32_t v : phy_test::phy(chip).writes_to(0xfb01004c)) EXPECT_EQ(v & 0x800u, 0x800u) << c.mhz;
    const std::vector<uint32_t> on = phy_test::phy(chip).writes_to(c.on);
    EXPECT_NE(std::find(on.begin(), on.end(), 0x8001u), on.end()) << c.mhz;
    EXPECT_EQ(t.reg(c.on) & 1u << 15, 0u) << c.mhz;
    for (uint32_t v : phy_test::phy(chip).writes_to(c.off)) EXPECT_EQ(v & 1u << 15, 0u) << c.mhz;
    EXPECT_EQ(t.reg(c.off), 0x1u) << c.mhz;
  }
  sensed.on_read = nullptr;
}

// CLPC_CAL_EXT: mode 1 stops the generator and starts it again once, continuously, at
// rate 7, sets frameGenEnabled and clears the detector enable's bit 15; mode 0 sets the
// gain and starts nothing.
FW_TEST(PttTxPower, ClpcCalExtRestartsTheGeneratorOnce) {
  Ptt t(chip);
  for (uint32_t mode : {1u, 0u}) {
    chip.memory().hw_set(0xfb000e18, 0x18000);
    ptt.frameGenEnabled = 0;
    pktgenLastRate = 0;
    const uint32_t starts = phy_test::phy(chip).pktgen_starts();
    t.b.run([&] { pttClpcCalExt(halGetMacContext(), mode, 8, 3, 0, 0); });
    EXPECT_EQ(phy_test::phy(chip).pktgen_starts() - starts, mode) << mode;
    EXPECT_EQ(pktgenLastRate, mode ? 7u : 0u) << mode;
    EXPECT_EQ(ptt.frameGenEnabled, mode) << mode;
    if (mode) {
      EXPECT_EQ(t.reg(0xfb000e18) & 1u << 15, 0u);
      EXPECT_EQ(t.reg(0xfb00406c), 0u);  // no packet count: continuous
      // The descriptor: FCS on, 1,000 bytes, the CLPC's index less 8 (byte 3 of the PHY header).
      EXPECT_EQ(t.reg(0xfb006000) & 1u, 1u);
      EXPECT_EQ((t.reg(0xfb006008) & 0xffff) | t.reg(0xfb00600c) << 16, 1000u);
      uint32_t maxIdx = 0;
      t.b.run([&] { maxIdx = clpc_cal_get_max_pwr_idx(); });
      EXPECT_EQ(t.reg(0xfb006000 + 4 * 7) & 31u, (maxIdx >= 8 ? maxIdx - 8 : 0) & 31u);
    }
  }
}

// HDET_CAL with the external detector: the generator runs continuously at rate 7 with
// 1,000 bytes, gap 10, preamble 2 and the CRC on, the detector enable bit 15 of
// 0xfb000e18 is cleared and the loop counts as closed until HDET_CAL_RESTORE.
FW_TEST(PttTxPower, HdetCalibrationStartsTheGeneratorContinuously) {
  Ptt t(chip);
  phyRfConfig.clpc_ext_det_2_4G = 1;
  ptt.rate = 3, ptt.payloadLength = 50, ptt.interFrameSpace = 99, ptt.preamble = 0, ptt.crc = 0;
  ptt.numTestPackets = 12;
  chip.memory().hw_set(0xfb000e18, 0x18000);
  chip.memory().hw_set(0xfb00406c, 5);
  chip.memory().hw_set(0xfb010048, 0xf0);
  const uint8_t range = phyRfConfig.custom_clpc_range_select;
  phyRfConfig.custom_clpc_range_select = 5;  // range bits 1..0 = 1
  EXPECT_EQ(t.send(0x32c7).status, 0u);
  EXPECT_EQ(t.reg(0xfb010048), 0xf1u);
  EXPECT_EQ(t.reg(0xfb00406c), 0u);  // no repeat count: continuous
  const uint32_t rate = ptt.rate, length = ptt.payloadLength, gap = ptt.interFrameSpace, pre = ptt.preamble;
  const uint32_t packets = ptt.numTestPackets;
  EXPECT_EQ(rate, 7u);
  EXPECT_EQ(length, 1000u);
  EXPECT_EQ(gap, 10u);
  EXPECT_EQ(pre, 2u);
  EXPECT_EQ(ptt.crc, 1);
  EXPECT_EQ(packets, 0u);
  EXPECT_EQ(ptt.frameGenEnabled, 1);
  EXPECT_EQ(t.reg(0xfb000e18), 0x10000u);
  EXPECT_EQ(pttPhyTest.testTpcClosedLoop, 1);
  EXPECT_EQ(t.send(0x32c8).status, 0u);
  EXPECT_EQ(pttPhyTest.testTpcClosedLoop, 0);
  phyRfConfig.clpc_ext_det_2_4G = 0;
  phyRfConfig.custom_clpc_range_select = range;
}

}  // namespace

namespace {

// A channel index past the table reads channel 0's power table: the forced gain index is
// capped at its entry 255 >> 2.
FW_TEST(PttTxPower, ForcedIndexOfAnInvalidChannelUsesChannelZero) {
  Ptt t(chip);
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t saved = halPhyCtx.curRfChannelIdx;
  uint8_t* nv = pMac->hphy.nvCache + PHY_NV_PLUT;
  nv[255] = 40;                    // channel 0: cap 10
  nv[256 * 81 + 255] = 120;        // the last channel: cap 30
  struct Row {
    uint32_t channel;
    uint8_t index;
  } rows[] = {{PHY_RF_CHANNELS, 10}, {PHY_RF_CHANNELS - 1, 30}, {0, 10}};
  for (const Row& r : rows) {
    halPhyCtx.curRfChannelIdx = r.channel;
    phyPttPower.forcedIndex = 0;
    t.b.run([&] { EXPECT_EQ(pttSetForcedTxGainIndex(pMac, 31), 0u); });
    EXPECT_EQ(phyPttPower.forcedIndex, r.index) << r.channel;
  }
  halPhyCtx.curRfChannelIdx = saved;
}

}  // namespace

namespace {

// CLOSE_TPC_LOOP: SCPC (1) refused while the PHY cannot close the loop; 0 and 1 write the
// DPD bypass values to both TXFIR gain offsets, 2 and 3 the kept offsets (29); the mode
// register, isSCPC and the cached value follow the request.
FW_TEST(PttTxPower, CloseTpcLoopOffsetsAndModes) {
  Ptt t(chip);
  phyRfConfig.rfDovaULTvariant = 1;
  const uint32_t bypass = rfGetChipVersion() == 13 ? 0xf : 0x1d;
  const uint32_t clpc = halPhyCtx.clpcEnable;
  struct Row {
    uint8_t close, clpcEnable;
    uint32_t status, offset, code;
    uint8_t scpc;
  } rows[] = {{1, 0, 1, 3, 0x77, 9}, {1, 1, 0, bypass, 4, 1}, {0, 1, 0, bypass, 2, 0},
              {2, 1, 0, 29, 5, 0},   {3, 0, 0, 29, 1, 0},     {0, 0, 0, bypass, 2, 0}};
  for (const Row& r : rows) {
    halPhyCtx.clpcEnable = r.clpcEnable;
    phyRfConfig.isSCPC = 9;
    pttMsgApi.tpcCloseCache = 0x55;
    chip.memory().hw_set(0xfb01847c, 3);
    chip.memory().hw_set(0xfb018484, 3);
    chip.memory().hw_set(0xfb010008, 0x77);
    EXPECT_EQ(t.send(0x32c9, Body{r.close}).status, r.status) << int{r.close};
    EXPECT_EQ(t.reg(0xfb01847c), r.offset) << int{r.close};
    EXPECT_EQ(t.reg(0xfb018484), r.offset) << int{r.close};
    EXPECT_EQ(t.reg(0xfb010008), r.code) << int{r.close};
    EXPECT_EQ(phyRfConfig.isSCPC, r.scpc) << int{r.close};
    EXPECT_EQ(pttMsgApi.tpcCloseCache, r.status == 0 ? r.close : 0x55u) << int{r.close};
  }
  halPhyCtx.clpcEnable = clpc;
  phyRfConfig.rfDovaULTvariant = 0;
  phyRfConfig.isSCPC = 0;
}

}  // namespace

namespace {

// CAL_PLUT's measurement window: bit 15 of the band's detector enable (0xfb000e18 on
// 2.4 GHz, 0xfb000e08 on 5 GHz) set for the reads and cleared after; the generator
// stopped through 0xfb004000 bit 12 and 0xfb004058 = 2; the record left with no test
// packets and 1,000 bytes. A TPC mode change stops a running generator.
FW_TEST(PttTxPower, PlutMeasurementWindowAndGeneratorStop) {
  Ptt t(chip);
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t driver = pMac->gDriverType;
  pMac->gDriverType = 0;
  struct Band {
    uint32_t mhz, enable, other;
  } bands[] = {{2437, 0xfb000e18, 0xfb000e08}, {5180, 0xfb000e08, 0xfb000e18}};
  for (const Band& b : bands) {
    t.b.set_freq(b.mhz);
    chip.memory().hw_set(b.enable, 0x10001);
    chip.memory().hw_set(b.other, 0x10001);
    chip.memory().hw_set(0xfb004000, 0);
    ptt.numTestPackets = 5, ptt.payloadLength = 50;
    phy_test::phy(chip).clear_writes();
    EXPECT_EQ(t.send(0x3105).status, 0u);
    const std::vector<uint32_t> w = phy_test::phy(chip).writes_to(b.enable);
    EXPECT_TRUE(std::any_of(w.begin(), w.end(), [](uint32_t v) { return (v & 0x8000) != 0; })) << b.mhz;
    EXPECT_EQ(phy_test::phy(chip).last_write(b.enable) & 0x8000, 0u) << b.mhz;
    EXPECT_EQ(t.reg(b.enable) & ~0x8000u, 0x10001u) << b.mhz;
    EXPECT_TRUE(phy_test::phy(chip).writes_to(b.other).empty()) << b.mhz;
    EXPECT_EQ(t.reg(0xfb004000) & 0x1000, 0x1000u) << b.mhz;
    EXPECT_EQ(t.reg(0xfb004058), 2u) << b.mhz;
    const uint32_t packets = ptt.numTestPackets, length = ptt.payloadLength;
    EXPECT_EQ(packets, 0u) << b.mhz;
    EXPECT_EQ(length, 1000u) << b.mhz;
  }
  t.b.set_freq(2437);
  pMac->gDriverType = driver;
  // SET_TPC_MODE stops the generator first.
  EXPECT_EQ(t.send(0x3082, Body{1}).status, 0u);
  ASSERT_EQ(ptt.frameGenEnabled, 1);
  EXPECT_EQ(t.send(0x30a0, Body{0}).status, 0u);
  EXPECT_EQ(ptt.frameGenEnabled, 0);
}

}  // namespace

namespace {

// SET_TPC_MODE's closed-loop modes refill the PLUT with NV - 2 x the digital adjustment
// and keep the detector offset of 0xfb01004c, or, for the first HAL word 1, take the
// offset just measured (the average detector reading).
FW_TEST(PttTxPower, ClosedLoopModeRefillsPlutAndTakesTheOffset) {
  Ptt t(chip);
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t driver = pMac->gDriverType;
  uint8_t* nv = pMac->hphy.nvCache + PHY_NV_PLUT +
                256 * (halPhyCtx.curRfChannelIdx < PHY_RF_CHANNELS ? halPhyCtx.curRfChannelIdx : 0);
  nv[0] = 100, nv[1] = 3, nv[2] = 200;
  pttPlutDigAdjust = 3;  // 6 off every entry
  struct Row {
    uint32_t driver, offset;
  } rows[] = {{0, 0x456}, {1, 0x123}};
  for (const Row& r : rows) {
    pMac->gDriverType = r.driver;
    chip.memory().hw_set(0xfb01004c, 0x456);
    chip.memory().hw_set(0xfb010034, 0x123);
    EXPECT_EQ(t.send(0x30a0, Body{2}).status, 0u);
    EXPECT_EQ(t.reg(0xfb01004c) & 0x7ff, r.offset) << r.driver;
    EXPECT_EQ(t.reg(0xfb010800), 47u) << r.driver;
    EXPECT_EQ(t.reg(0xfb010804), 0u) << r.driver;
    EXPECT_EQ(t.reg(0xfb010808), 63u) << r.driver;
  }
  pMac->gDriverType = driver;
  pttPlutDigAdjust = 0;
  EXPECT_EQ(t.send(0x30a0, Body{0}).status, 0u);
}

// SCPC SET_TX_POWER: the MPI held in 0..31, the owpc adjustment counted in, and the
// open-loop words it programs (combo gain, PLUT entry 0 = 15, the saved gain).
FW_TEST(PttTxPower, ScpcSetPowerClampsTheIndex) {
  Ptt t(chip);
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t c = halPhyCtx.curRfChannelIdx < PHY_RF_CHANNELS ? halPhyCtx.curRfChannelIdx : 0;
  phyRfConfig.isSCPC = 1;
  clpcInitOlOffset = 0x2c5;
  struct Row {
    uint32_t word;
    uint8_t psat;
    int32_t owpc;
    uint8_t mpi;
  } rows[] = {{20, 0, 0, 31}, {20, 255, 0, 0}, {20, 200, 10, 5}, {20, 200, 0, 4}};
  for (const Row& r : rows) {
    phyPsat[phyEffectiveChannel(pMac, c)] = r.psat;
    owpcAdj = r.owpc;
    chip.memory().hw_set(0xfb010800, 0);
    chip.memory().hw_set(0xfb010050, 0);
    EXPECT_EQ(t.send(0x3077, words({{4, r.word}})).status, 0u) << int{r.psat};
    EXPECT_EQ(phyPttPower.forcedIndex, r.mpi) << int{r.psat} << " " << r.owpc;
    EXPECT_EQ(t.reg(0xfb010800), 15u);
    EXPECT_EQ(t.reg(0xfb010050), 0x2c5u);
    EXPECT_EQ(t.reg(0xfb010c00), clpcComboGain);
  }
  EXPECT_EQ(t.send(0x3082, Body{0}).status, 0u);
  owpcAdj = 0;
  phyRfConfig.isSCPC = 0;
}

}  // namespace

namespace {

// CONFIG_TX_PACKET_GEN: each field's last accepted value and first refused one, rates
// 39..54 refused without channel bonding only; an accepted body stores every field, a
// refused one none (the TX mode excepted, stored before the bonding check).
FW_TEST(PttControl, PacketGenConfigurationBoundsAndFields) {
  Ptt t(chip);
  struct Row {
    uint32_t num, ifs, rate, preamble, length;
    uint8_t option;
    uint32_t cb;
    uint32_t status;
  } rows[] = {
      {65535, 10, 7, 2, 100, 0, 0, 0},  {65536, 10, 7, 2, 100, 0, 0, 1},  {1, 104857, 7, 2, 100, 0, 0, 0},
      {1, 104858, 7, 2, 100, 0, 0, 1},  {1, 10, 123, 2, 100, 0, 0, 0},    {1, 10, 7, 4, 100, 0, 0, 0},
      {1, 10, 7, 5, 100, 0, 0, 1},      {1, 10, 7, 2, 4096, 0, 0, 0},     {1, 10, 7, 2, 4097, 0, 0, 1},
      {1, 10, 7, 2, 100, 1, 0, 0},      {1, 10, 7, 2, 100, 2, 0, 1},      {1, 10, 38, 2, 100, 0, 0, 0},
      {1, 10, 39, 2, 100, 0, 0, 1},     {1, 10, 54, 2, 100, 0, 0, 1},     {1, 10, 55, 2, 100, 0, 0, 0},
      {1, 10, 39, 2, 100, 0, 1, 0},     {1, 10, 54, 2, 100, 0, 1, 0},
  };
  uint32_t n = 0;
  for (const Row& r : rows) {
    ++n;
    // The current settings, different from every row's.
    ptt.numTestPackets = 3, ptt.interFrameSpace = 11, ptt.rate = 8, ptt.preamble = 1, ptt.payloadLength = 99;
    ptt.payloadContents = 1, ptt.payloadOption = 0, ptt.crc = 0, ptt.formatOption = 0, ptt.tx_mode = 3, ptt.txModeCfg = 5;
    pttPhyTest.testCbState = r.cb;
    Body c = words({{0, r.num}, {4, r.ifs}, {8, r.rate}, {12, r.preamble}});
    c[16] = static_cast<uint8_t>(r.length), c[17] = static_cast<uint8_t>(r.length >> 8);
    c[18] = static_cast<uint8_t>(0x40 + n), c[19] = r.option;
    for (uint32_t k = 0; k < 18; ++k) c[20 + k] = static_cast<uint8_t>(0x10 * (k / 6) + k + n);
    c[38] = 0, c[39] = 1, c[40] = 2;
    EXPECT_EQ(t.send(0x3081, c).status, r.status) << "row " << n;
    const uint32_t num = ptt.numTestPackets, ifs = ptt.interFrameSpace, rate = ptt.rate, pre = ptt.preamble;
    const uint32_t length = ptt.payloadLength;
    if (r.status == 0) {
      EXPECT_EQ(num, r.num) << "row " << n;
      EXPECT_EQ(ifs, r.ifs) << "row " << n;
      EXPECT_EQ(rate, r.rate) << "row " << n;
      EXPECT_EQ(pre, r.preamble) << "row " << n;
      EXPECT_EQ(length, r.length) << "row " << n;
      EXPECT_EQ(ptt.payloadContents, 0x40 + n) << "row " << n;
      EXPECT_EQ(ptt.payloadOption, r.option) << "row " << n;
      EXPECT_EQ(ptt.txModeCfg, 0) << "row " << n;
      EXPECT_EQ(ptt.crc, 1) << "row " << n;
      EXPECT_EQ(ptt.formatOption, 2) << "row " << n;
      EXPECT_EQ(ptt.frameGenEnabled, 0) << "row " << n;  // stopped, not started
      EXPECT_EQ(std::memcmp(ptt.addr1, c.data() + 20, 6), 0) << "row " << n;
      EXPECT_EQ(std::memcmp(ptt.addr2, c.data() + 26, 6), 0) << "row " << n;
      EXPECT_EQ(std::memcmp(ptt.addr3, c.data() + 32, 6), 0) << "row " << n;
    } else {
      EXPECT_EQ(num, 3u) << "row " << n;
      EXPECT_EQ(ifs, 11u) << "row " << n;
      EXPECT_EQ(rate, 8u) << "row " << n;
      EXPECT_EQ(pre, 1u) << "row " << n;
      EXPECT_EQ(length, 99u) << "row " << n;
      EXPECT_EQ(ptt.crc, 0) << "row " << n;
    }
    EXPECT_EQ(ptt.tx_mode, r.num == 65536 || r.ifs == 104858 || r.preamble == 5 || r.length == 4097 || r.option == 2
                               ? 3 : 0) << "row " << n;
  }
  pttPhyTest.testCbState = 0;
}

// The TX settings snapshot: a restore gives back every field the save took, whatever
// changed them in between.
FW_TEST(PttControl, TxSettingsSnapshotRestoresEveryField) {
  Ptt t(chip);
  auto set = [](uint32_t v) {
    phyPttPower.powerCtrlMode = v;
    phyPttPower.testForcedTxPower = static_cast<int16_t>(100 + v);
    phyPttPower.lastIndex = static_cast<uint8_t>(v + 1);
    phyPttPower.forcedIndex = static_cast<uint8_t>(v + 2);
    ptt.forcedTxGain[0] = {static_cast<uint8_t>(v + 3), static_cast<uint8_t>(v + 4)};
    ptt.frameGenEnabled = static_cast<uint8_t>(v & 1);
    ptt.phyDbgFrameGen = static_cast<uint8_t>(v >> 1 & 1);
    ptt.numTestPackets = v + 5;
    ptt.interFrameSpace = v + 6;
    ptt.rate = v + 7;
    ptt.preamble = v + 8;
    ptt.payloadLength = static_cast<uint16_t>(v + 9);
    ptt.payloadContents = static_cast<uint8_t>(v + 10);
    ptt.payloadOption = static_cast<uint8_t>(v + 11);
    ptt.txModeCfg = static_cast<uint8_t>(v + 12);
    ptt.crc = static_cast<uint8_t>(v + 13);
    ptt.formatOption = static_cast<uint8_t>(v + 14);
  };
  tHalMacContext* pMac = halGetMacContext();
  set(1);
  t.b.run([&] { pttSaveRestoreTxSettings(pMac, 1); });
  set(2);
  t.b.run([&] { pttSaveRestoreTxSettings(pMac, 0); });
  const tPttForcedGain g = ptt.forcedTxGain[0];
  const uint32_t got[17] = {phyPttPower.powerCtrlMode, static_cast<uint32_t>(phyPttPower.testForcedTxPower),
                            phyPttPower.lastIndex, phyPttPower.forcedIndex, g.coarsePwr, g.finePwr,
                            ptt.frameGenEnabled, ptt.phyDbgFrameGen, ptt.numTestPackets, ptt.interFrameSpace,
                            ptt.rate, ptt.preamble, ptt.payloadLength, ptt.payloadContents, ptt.payloadOption,
                            ptt.txModeCfg, ptt.crc};
  const uint32_t want[17] = {1, 101, 2, 3, 4, 5, 1, 0, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(got[i], want[i]) << "field " << i;
  EXPECT_EQ(ptt.formatOption, 15);
  set(0);
  ptt.phyDbgFrameGen = 1, ptt.rate = 7, ptt.preamble = 2, ptt.payloadLength = 100;
}

}  // namespace

namespace {

// Waveform and tone playback windows: the first entry held at the last one of the memory
// (1,023 samples, 255 tone entries), the count cut at the room left, a count of 0 starting
// nothing; SET_TONE keeps the count of 2 and of 256 entries.
FW_TEST(PttControl, WaveformAndToneWindowsAreClipped) {
  Ptt t(chip);
  struct Window {
    uint32_t first, count;
    bool plays;
    uint32_t from, to;
  } waves[] = {{10, 20, true, 10, 29},      {1000, 100, true, 1000, 1023}, {2000, 5, true, 1023, 1023},
               {0, 1024, true, 0, 1023},    {0, 1025, true, 0, 1023},      {1023, 1, true, 1023, 1023},
               {1022, 5, true, 1022, 1023}, {1022, 1, true, 1022, 1022},   {5, 0, false, 0, 0},
               {1024, 3, true, 1023, 1023}};
  for (const Window& w : waves) {
    chip.memory().hw_set(0xfb004044, 0x5555);
    chip.memory().hw_set(0xfb004048, 0x6666);
    EXPECT_EQ(t.send(0x32c5, words({{0, w.first}, {4, w.count}})).status, 0u);
    EXPECT_EQ(t.reg(0xfb004044), w.plays ? w.from : 0x5555u) << w.first << " " << w.count;
    EXPECT_EQ(t.reg(0xfb004048), w.plays ? w.to : 0x6666u) << w.first << " " << w.count;
    if (w.plays) {
      EXPECT_EQ(t.reg(0xfb004000) & 0x100, 0x100u) << "the waveform engine's play mode";
    }
    EXPECT_EQ(t.send(0x3075).status, 0u);
  }
  struct Window tones[] = {{250, 10, true, 250, 255}, {250, 6, true, 250, 255}, {250, 5, true, 250, 254},
                           {255, 1, true, 255, 255},  {300, 3, true, 255, 255}, {0, 256, true, 0, 255},
                           {0, 257, true, 0, 255},    {7, 0, false, 0, 0}};
  for (const Window& w : tones) {
    chip.memory().hw_set(0xfb001404, 0x1234);
    EXPECT_EQ(t.send(0x32b1, words({{0, w.first}, {4, w.count}})).status, 0u);
    EXPECT_EQ(t.reg(0xfb001404) & 0xffff, w.plays ? w.from << 8 | w.to : 0x1234u) << w.first << " " << w.count;
  }
  struct Tone {
    uint32_t count, status;
  } counts[] = {{2, 0}, {256, 0}};
  for (const Tone& c : counts) {
    ptt.wfmSampleCount = 0;
    Body s(PTT_BODY_BYTES, 0);
    s[2000] = static_cast<uint8_t>(c.count), s[2001] = static_cast<uint8_t>(c.count >> 8);
    EXPECT_EQ(t.send(0x32b8, s).status, c.status) << c.count;
    const uint32_t loaded = ptt.wfmSampleCount;
    EXPECT_EQ(loaded, c.count);
  }
  // SET_TONE's samples, {I, Q} signed 16-bit pairs from byte 0: each value halved toward
  // zero and held to 10 bits (-512..511) in the tone memory, I at 0xfb001800 + 8k, Q at +4.
  const int16_t samples[][2] = {{100, -200}, {-2000, 2000}, {1, -1}, {-301, 1023}, {-1025, 1024}};
  const int32_t stored[][2] = {{50, -100}, {-512, 511}, {0, 0}, {-150, 511}, {-512, 511}};
  Body s(PTT_BODY_BYTES, 0);
  for (uint32_t k = 0; k < 5; ++k)
    for (uint32_t c = 0; c < 2; ++c) {
      s[4 * k + 2 * c] = static_cast<uint8_t>(samples[k][c]);
      s[4 * k + 2 * c + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[k][c]) >> 8);
    }
  s[2000] = 5;
  EXPECT_EQ(t.send(0x32b8, s).status, 0u);
  for (uint32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(t.reg(0xfb001800 + 8 * k), static_cast<uint32_t>(stored[k][0]) & 0x3ff) << k;
    EXPECT_EQ(t.reg(0xfb001804 + 8 * k), static_cast<uint32_t>(stored[k][1]) & 0x3ff) << k;
  }
  // The tone's start selects loop-back mode 5 (bits 4..0 of 0xfb000400 = 0x15), its stop
  // mode 0.
  EXPECT_EQ(t.send(0x32b1, words({{0, 0}, {4, 5}})).status, 0u);
  EXPECT_EQ(t.reg(0xfb000400) & 0x1f, 0x15u);
  EXPECT_EQ(t.send(0x32b2).status, 0u);
  EXPECT_EQ(t.reg(0xfb000400) & 0x1f, 0u);
}

}  // namespace

namespace {

// GET_NV_TABLE / SET_NV_TABLE copy exactly the table's size (72, 2,460, 4, 164, 52, 656,
// 32, 164 and 492 bytes for ids 0, 2, 4, 6, 7, 9, 11, 12 and 13): not a byte of the body
// or of the next table beyond it; ids without a table and the two tables larger than the
// body are refused.
FW_TEST(PttChannel, NvTablesCopyExactlyTheirSize) {
  Ptt t(chip);
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t sizes[14] = {72, 0, 2460, 0, 4, 0, 164, 52, 0, 656, 0, 32, 164, 492};
  const uint8_t* const cacheEnd = pMac->hphy.nvCache + sizeof pMac->hphy.nvCache;
  for (uint32_t id = 0; id < 14; ++id) {
    const uint32_t size = sizes[id];
    Body get = words({{0, id}});
    std::fill(get.begin() + 4, get.end(), 0xee);
    const Answer got = t.send(0x3020, get);
    EXPECT_EQ(got.status, size ? 0u : 1u) << id;
    if (!size) {
      EXPECT_EQ(t.send(0x3021, get).status, 1u) << id;
      continue;
    }
    uint8_t* table = pMac->hphy.nvTables[id];
    ASSERT_NE(table, nullptr) << id;
    ASSERT_LT(table + size, cacheEnd) << id;
    EXPECT_TRUE(std::equal(table, table + size, got.body.begin() + 4)) << id;
    EXPECT_EQ(got.body[4 + size], 0xee) << id;
    // SET: the body's bytes past the size do not reach the next table.
    const std::vector<uint8_t> before(table, table + size + 1);
    Body set = words({{0, id}});
    for (uint32_t k = 0; k <= size; ++k) set[4 + k] = static_cast<uint8_t>(before[k] ^ 0x5a);
    EXPECT_EQ(t.send(0x3021, set).status, 0u) << id;
    EXPECT_TRUE(std::equal(table, table + size, set.begin() + 4)) << id;
    EXPECT_EQ(table[size], before[size]) << id;
    std::copy(before.begin(), before.end() - 1, table);
  }
}

}  // namespace

namespace {

// SET_WAVEFORM keeps each sample's Q beside its I: word 0 holds I's eleven bits and Q's
// bits 4..0 from bit 11, word 1 Q's bits 10..5 as a signed six-bit value widened to 16.
// A configuration with TX mode 1 or 2 sets up the generator's peer station, other modes
// not; a running generator restarts.
FW_TEST(PttControl, WaveformSamplesKeepTheirQAndPeerStationByTxMode) {
  Ptt t(chip);
  halGetMacContext()->hphy.curCbState = 0;
  Body s(PTT_BODY_BYTES, 0);
  auto q_of = [](uint32_t k) { return static_cast<int16_t>(k % 2 ? -37 * static_cast<int32_t>(k + 1) : 29 * (k + 1)); };
  for (uint32_t k = 0; k < 300; ++k) {
    s[4 * k] = static_cast<uint8_t>(k + 1);
    s[4 * k + 1] = static_cast<uint8_t>((k + 1) >> 8);
    const uint16_t q = static_cast<uint16_t>(q_of(k));
    s[4 * k + 2] = static_cast<uint8_t>(q);
    s[4 * k + 3] = static_cast<uint8_t>(q >> 8);
  }
  s[2000] = 44, s[2001] = 1;  // 300
  EXPECT_EQ(t.send(0x3071, s).status, 0u);
  for (uint32_t k : {0u, 1u, 2u, 150u, 299u}) {
    const uint16_t q = static_cast<uint16_t>(q_of(k));
    const uint32_t high = q >> 5 & 0x3f;
    EXPECT_EQ(t.reg(0xfb006000 + 8 * k), ((k + 1) & 0x7ff) | (q & 0x1fu) << 11) << k;
    EXPECT_EQ(t.reg(0xfb006004 + 8 * k), high & 0x20 ? high | 0xffc0 : high) << k;
  }
  EXPECT_EQ(t.send(0x3075).status, 0u);
  WLAN_LogSetMask(WLAN_MODULE_HAL, 2, 1);
  for (uint8_t mode : {0, 1, 2, 3}) {
    const uint32_t before = phy_test::log_count("halMsg_SetupFrameGenPeerSta:");
    Body c = words({{0, 1}, {4, 10}, {8, 7}, {12, 2}});
    c[16] = 100, c[38] = mode;
    EXPECT_EQ(t.send(0x3081, c).status, 0u) << int{mode};
    EXPECT_EQ(phy_test::log_count("halMsg_SetupFrameGenPeerSta:") > before, mode == 1 || mode == 2) << int{mode};
  }
  ptt.tx_mode = 0;
  // A running generator is restarted with the new settings.
  EXPECT_EQ(t.send(0x3082, Body{1}).status, 0u);
  Body c = words({{0, 1}, {4, 10}, {8, 7}, {12, 2}});
  c[16] = 200;
  EXPECT_EQ(t.send(0x3081, c).status, 0u);
  EXPECT_EQ(ptt.frameGenEnabled, 1);
  EXPECT_EQ(t.send(0x3082, Body{0}).status, 0u);
}

}  // namespace

namespace {

// SET_TX_POWER in open loop without SCPC: chain 0's waveform gain is the word's low
// byte, or for a power byte above 128 the low byte of -(word & 0x3f); in other modes
// without SCPC nothing changes.
FW_TEST(PttTxPower, OpenLoopSetTxPowerSetsTheWaveformGain) {
  Ptt t(chip);
  phyRfConfig.isSCPC = 0;
  struct Row {
    uint8_t mode;
    uint32_t word;
    uint8_t gain;
  } rows[] = {{0, 0x50, 0x50},       {0, 0x80, 0x80}, {0, 0x12345681, 0xff},
              {0, 0xc5, 0xfb},       {0, 0xc0, 0x00}, {2, 0x50, 0x11}};
  for (const Row& r : rows) {
    EXPECT_EQ(t.send(0x30a0, Body{r.mode}).status, 0u);
    ptt.forcedTxGain[0] = {0x11, 0x22};
    EXPECT_EQ(t.send(0x3077, words({{4, r.word}})).status, 0u) << std::hex << r.word;
    EXPECT_EQ(ptt.forcedTxGain[0].coarsePwr, r.gain) << std::hex << r.word;
    EXPECT_EQ(ptt.forcedTxGain[0].finePwr, r.gain == 0x11 ? 0x22 : 0) << std::hex << r.word;
  }
  EXPECT_EQ(t.send(0x30a0, Body{0}).status, 0u);
}

}  // namespace

namespace {

// A TPC mode change stops a playing waveform and leaves the waveform engine's saved
// registers alone when none plays.
FW_TEST(PttTxPower, TpcModeChangeStopsOnlyAPlayingWaveform) {
  Ptt t(chip);
  chip.memory().hw_set(0xfb018474, 0x1234);
  ASSERT_EQ(ptt.wfmEnabled, 0);
  EXPECT_EQ(t.send(0x30a0, Body{0}).status, 0u);
  EXPECT_EQ(t.reg(0xfb018474), 0x1234u);
  Body s(PTT_BODY_BYTES, 0);
  s[0] = 9, s[4] = 10, s[2000] = 2;
  EXPECT_EQ(t.send(0x3071, s).status, 0u);
  ASSERT_EQ(ptt.wfmEnabled, 1);
  EXPECT_EQ(t.reg(0xfb018474), 0u);  // held at 0 while playing
  EXPECT_EQ(t.send(0x30a0, Body{0}).status, 0u);
  EXPECT_EQ(ptt.wfmEnabled, 0);
  EXPECT_EQ(t.reg(0xfb018474), 0x1234u);  // given back by the stop
}

}  // namespace

namespace {

// START_TX_QUICK leaves the record of a continuous generator (no packet count, gap 10,
// preamble 2, CRC on, last index 0) and starts it without a repeat count.
FW_TEST(PttControl, QuickTransmitRecordIsContinuous) {
  Ptt t(chip);
  ptt.numTestPackets = 5, ptt.interFrameSpace = 77, ptt.preamble = 0, ptt.crc = 0;
  phyPttPower.lastIndex = 9;
  chip.memory().hw_set(0xfb00406c, 5);
  EXPECT_EQ(t.send(0x32cc, words({{4, 6}, {12, 7}, {16, 300}})).status, 0u);
  const uint32_t packets = ptt.numTestPackets, gap = ptt.interFrameSpace, pre = ptt.preamble;
  EXPECT_EQ(packets, 0u);
  EXPECT_EQ(gap, 10u);
  EXPECT_EQ(pre, 2u);
  EXPECT_EQ(ptt.crc, 1);
  EXPECT_EQ(phyPttPower.lastIndex, 0);
  EXPECT_EQ(t.reg(0xfb00406c), 0u);
  EXPECT_EQ(t.send(0x3082, Body{0}).status, 0u);
}

}  // namespace

namespace {

// Without 80 MHz support SET_CHANNEL refuses only bonding states above 3: state 3 tunes.
FW_TEST(PttChannel, WithoutEightyMegahertzStateThreeStillTunes) {
  Ptt t(chip);
  chip.memory().hw_set(0xfb0001b0, 1);
  const struct {
    uint32_t cb, status;
  } rows[] = {{3, 0}, {4, 5}};
  for (const auto& r : rows) EXPECT_EQ(t.send(0x3050, words({{0, 36}, {4, r.cb}})).status, r.status) << r.cb;
  chip.memory().hw_set(0xfb0001b0, 0);
}

}  // namespace

namespace {

// The counting filter: saved once, opened with tx_mode 0 (each register's bits as the
// production test wants them), written back by tx_mode 1 and by SET_RX_CONFIG; RESET_RX_
// PACKET_STATISTICS clears the counters and the receive queue's count. (0xfb080b1c is left
// out: the chip model gives its interrupt group status there.)
FW_TEST(PttRx, CountingFilterSavedOpenedAndRestored) {
  Ptt t(chip);
  struct Reg {
    uint32_t addr, before, opened;
  } const regs[] = {
      {0xfb080808, 0xffffffffu, 0xffffffc0u}, {0xfb0808f0, 0x12345678u, 0u},
      {0xfb0808f4, 0x9abcdef0u, 0u},         {0xfb080a50, 0x00000015u, 0x00ff0005u},
      {0xfb080b14, 0x00000001u, 0xffffffffu}, {0xfb080b18, 0x81000000u, 0x81ffffffu},
      {0xfb080900, 0x11111111u, 0u},
      {0xfb080900 + 4 * 63, 0x63636363u, 0u},
  };
  auto preset = [&] {
    for (const Reg& r : regs) chip.memory().hw_set(r.addr, r.before);
  };
  preset();
  chip.memory().hw_set(0xfb080854, 0);
  ptt.rxFilterSaved = 0;
  ptt.tx_mode = 0;
  t.b.run([] { pttConfigRxFilter(halGetMacContext()); });
  EXPECT_EQ(ptt.rxFilterSaved, 1);
  for (const Reg& r : regs) EXPECT_EQ(t.reg(r.addr), r.opened) << std::hex << r.addr;
  EXPECT_EQ(t.reg(0xfb080854), 1u);
  // Opening again keeps the first save: tx_mode 1 gives the original values back.
  t.b.run([] { pttConfigRxFilter(halGetMacContext()); });
  ptt.tx_mode = 1;
  t.b.run([] { pttConfigRxFilter(halGetMacContext()); });
  for (const Reg& r : regs) EXPECT_EQ(t.reg(r.addr), r.before) << std::hex << r.addr;
  ptt.tx_mode = 0;
  // SET_RX_CONFIG puts the saved filter back too.
  t.b.run([] { pttConfigRxFilter(halGetMacContext()); });
  EXPECT_EQ(t.send(0x30e4, words({{0, 2}})).status, 0u);
  for (const Reg& r : regs) EXPECT_EQ(t.reg(r.addr), r.before) << std::hex << r.addr;
  // Without a save, SET_RX_CONFIG leaves the registers alone.
  ptt.rxFilterSaved = 0;
  for (const Reg& r : regs) chip.memory().hw_set(r.addr, r.opened);
  EXPECT_EQ(t.send(0x30e4, words({{0, 2}})).status, 0u);
  for (const Reg& r : regs) EXPECT_EQ(t.reg(r.addr), r.opened) << std::hex << r.addr;
  // Reset: both PHY counters 0, the RXP clear strobe, the queue's count 0.
  chip.memory().hw_set(0xfb013850, 9);
  chip.memory().hw_set(0xfb013858, 9);
  chip.memory().hw_set(0xfb080854, 0);
  pttRxWqPacketCount = 42;
  EXPECT_EQ(le32(t.send(0x30e0).body.data() + 4), 42u);
  EXPECT_EQ(t.send(0x30e2).status, 0u);
  EXPECT_EQ(t.reg(0xfb013850), 0u);
  EXPECT_EQ(t.reg(0xfb013858), 0u);
  EXPECT_EQ(t.reg(0xfb080854), 1u);
  EXPECT_EQ(pttRxWqPacketCount, 0u);
}

// SET_AGC_ENABLE 1 needs a current channel (its values 0, 1 and a refused 2 are
// checked with the other receive settings above).
FW_TEST(PttRx, AgcEnableNeedsACurrentChannel) {
  Ptt t(chip);
  ptt.agcEnabled = 0;
  const uint32_t idx = halPhyCtx.curRfChannelIdx;
  halPhyCtx.curRfChannelIdx = INVALID_RF_CHANNEL;
  EXPECT_EQ(t.send(0x30d1, Body{1}).status, 1u);
  EXPECT_EQ(ptt.agcEnabled, 0);
  halPhyCtx.curRfChannelIdx = idx;
}

// The stored RSSI with the NV's per-channel correction (gn - b) / 100, truncated, on the
// 2.4 GHz channels only, and none with bit 0 of the AGC control word; the AGC read-out
// RSSI (bit 7 set gives 100) with the control word and bit-6 fields given back.
FW_TEST(PttRx, StoredRssiCorrectionAndReadOut) {
  Ptt t(chip);
  tHalMacContext* pMac = halGetMacContext();
  uint8_t* nv = pMac->hphy.nvTables[9];
  ASSERT_NE(nv, nullptr);
  const uint8_t saved_ch = pMac->hphy.curChannel;
  const auto saved_cb = pMac->hphy.curCbState;
  std::vector<uint8_t> saved_nv(nv, nv + 2 * 164);
  pttMsgApi.rssiMode = 0;
  pttRxWqLastRssi = 70;
  struct Row {
    uint8_t channel;
    int16_t b, gn;
    uint32_t agc;
    int8_t rssi;
  } const rows[] = {
      {6, 0, -250, 0, -32},  // -2.5 truncates to -2
      {6, 100, 350, 0, -28}, {6, 0, 99, 0, -30},   {1, -300, 0, 0, -27},
      {14, 0, 500, 0, -25},  {6, 0, 500, 1, -30},  {36, 0, 500, 0, -30},
  };
  for (const Row& r : rows) {
    pMac->hphy.curChannel = r.channel;
    pMac->hphy.curCbState = 0;
    const uint32_t c = rfGetChannelIndex(r.channel, 0);
    if (c < 82) {
      std::memcpy(nv + 2 * c, &r.b, 2);
      std::memcpy(nv + 164 + 2 * c, &r.gn, 2);
    }
    chip.memory().hw_set(0xfb013c04, r.agc);
    EXPECT_EQ(static_cast<int8_t>(t.send(0x30e3).body[0]), r.rssi) << int{r.channel} << " " << r.gn;
  }
  std::memcpy(nv, saved_nv.data(), saved_nv.size());
  pMac->hphy.curChannel = saved_ch;
  pMac->hphy.curCbState = saved_cb;
  // Read-out mode.
  pttMsgApi.rssiMode = 1;
  chip.memory().hw_set(0xfb013c04, 0x25);
  chip.memory().hw_set(0xfb013cd4, 0);
  chip.memory().hw_set(0xfb013cdc, 0);
  for (const auto& [readout, rssi] : {std::pair<uint32_t, int8_t>{0x45, -31}, {0x7f, 27}, {0x80, 100}, {0xc5, 100}}) {
    chip.memory().hw_set(0xfb013cb4, readout);
    phy_test::phy(chip).clear_writes();
    EXPECT_EQ(static_cast<int8_t>(t.send(0x30e3).body[0]), rssi) << readout;
    const std::vector<uint32_t> ctrl = phy_test::phy(chip).writes_to(0xfb013c04);
    ASSERT_FALSE(ctrl.empty());
    EXPECT_EQ(ctrl.front(), 15u);
    EXPECT_EQ(t.reg(0xfb013c04), 0x25u);
    EXPECT_EQ(t.reg(0xfb013cd4) >> 6 & 1, 1u);
    EXPECT_EQ(t.reg(0xfb013cdc) >> 6 & 1, 1u);
  }
  pttMsgApi.rssiMode = 0;
}

}  // namespace

namespace {

// Each calibration message selects its calibration: RX DCO 1, TX all 0, RF DCO 2 or 3 by
// byte 6, RX IQ 5.
FW_TEST(PttRx, CalibrationMessagesSelectTheirCalibration) {
  Ptt t(chip);
  const struct {
    uint16_t id;
    Body body;
    uint8_t mode;
  } rows[] = {
      {0x3101, Body{0, 0, 0, 4}, 1},       {0x3104, Body{}, 0}, {0x32ac, Body{0, 0, 0, 0, 0, 0, 1}, 2},
      {0x32ac, Body{0, 0, 0, 0, 0, 0, 0}, 3}, {0x32bf, words({{20, 16}}), 5},
  };
  for (const auto& r : rows) {
    pttPhyTest.testCalMode = 0xee;
    halPhyCtx.calSelect = 0xee;
    t.send(r.id, r.body);
    EXPECT_EQ(pttPhyTest.testCalMode, r.mode) << std::hex << r.id;
    EXPECT_EQ(halPhyCtx.calSelect, r.mode) << std::hex << r.id;
  }
  // The RF DC codes: sign and magnitude in bits 7..12 of the I and Q registers, read back raw.
  chip.memory().hw_set(0xfb000ab0, 0);
  chip.memory().hw_set(0xfb000ab4, 0);
  EXPECT_EQ(t.send(0x31ad, Body{5, 0xfd}).status, 0u);
  EXPECT_EQ(t.reg(0xfb000ab0), 5u << 7);
  EXPECT_EQ(t.reg(0xfb000ab4), 0x23u << 7);
  const Answer codes = t.send(0x31ae, pattern());
  EXPECT_EQ(codes.status, 0u);
  EXPECT_EQ(codes.body[0], 5);
  EXPECT_EQ(codes.body[1], 0x23);
}

// The check's read-outs: each of the ten takes up to five tries 1 ms apart, and a try
// whose read has bit 7 clear and a value above 30 ends it.
FW_TEST(PttRx, LoopbackCheckTriesOneMillisecondApart) {
  Ptt t(chip);
  std::vector<uint64_t> at;
  sim::Register& readout = chip.memory().reg(0xfb013cb4);
  readout.on_read = [&] { at.push_back(chip.clock().now()); };
  const uint64_t ms = sim::Clock::kTicksPerSecond / 1000;
  struct Case {
    uint32_t value, reads, result;
  } cases[] = {{0x85, 50, 1}, {0x1e, 50, 1}, {0x1f, 10, 1}, {0x33, 10, 0}, {0x32, 10, 1}};
  for (const Case& c : cases) {
    chip.memory().hw_set(0xfb013cb4, c.value);
    at.clear();
    uint32_t r = 9;
    t.b.run([&] { r = pttRxLoopbackGainCheck(); });
    EXPECT_EQ(r, c.result) << c.value;
    ASSERT_EQ(at.size(), c.reads) << c.value;
    if (c.reads == 50) {
      for (size_t k = 1; k < at.size(); ++k) EXPECT_GE(at[k] - at[k - 1], ms) << c.value << " " << k;
    }
  }
  readout.on_read = nullptr;
}

// TX_IQ_CAL calibrates its one gain: the other indices keep their words, and the answer
// holds the same 26 bytes GET_TX_IQ_CORRECT reads for that index.
FW_TEST(PttRx, TxIqCalibrationOfOneGainOnly) {
  Ptt t(chip);
  for (uint32_t g : {0u, 4u, 6u, 23u})
    for (uint32_t w = 0; w < 8; ++w) chip.memory().hw_set(0xfb018800 + 32 * g + 4 * w, 0x1111u * (w + 1));
  const Answer a = t.send(0x32c0, words({{28, 5}}));
  EXPECT_EQ(a.status, 0u);
  for (uint32_t g : {0u, 4u, 6u, 23u})
    for (uint32_t w = 0; w < 8; ++w) EXPECT_EQ(t.reg(0xfb018800 + 32 * g + 4 * w), 0x1111u * (w + 1)) << g << " " << w;
  const Answer back = t.send(0x32c2, words({{28, 5}}));
  EXPECT_EQ(back.status, 0u);
  EXPECT_TRUE(std::equal(back.body.begin(), back.body.begin() + 26, a.body.begin()));
}

// The power-on RX path check plays the tone at TX gain 1 and leaves TX gain 0 and the AGC
// control word as it found them.
FW_TEST(PttRx, LoopbackCheckGivesTheTxGainAndControlWordBack) {
  Ptt t(chip);
  chip.memory().hw_set(0xfb013c04, 0x21);
  chip.memory().hw_set(0xfb013cb4, 60);
  phy_test::phy(chip).clear_writes();
  t.b.run([] { pttRxLoopbackGainCheck(); });
  const std::vector<uint32_t> gains = phy_test::phy(chip).writes_to(0xfb010000);
  ASSERT_GE(gains.size(), 2u);
  EXPECT_EQ(gains.front() & 0x7ff, (1u << 6) | 39);
  EXPECT_EQ(gains.back() & 0x7ff, 39u);
  EXPECT_EQ(t.reg(0xfb013c04), 0x21u);
  // No valid read-out in any try: each of the ten counts as 44.
  const uint32_t before = phy_test::log_count("pttRxLoopbackGainCheck: average read-out 44");
  chip.memory().hw_set(0xfb013cb4, 0x85);
  t.b.run([] { pttRxLoopbackGainCheck(); });
  EXPECT_EQ(phy_test::log_count("pttRxLoopbackGainCheck: average read-out 44"), before + 1);
}

}  // namespace

namespace {

// Setting a TX IQ correction packs the 9-bit and two 6-bit fields into words 5 and 6 of
// the gain's block, keeping word 5's upper bits and bit 15 of word 6.
FW_TEST(PttRx, TxIqCorrectionFieldsPackIntoWordsFiveAndSix) {
  Ptt t(chip);
  const uint32_t w5 = 0xfb018814 + 32 * 2, w6 = 0xfb018818 + 32 * 2;
  chip.memory().hw_set(w5, 0xffffffffu);
  chip.memory().hw_set(w6, 0xffffffffu);
  Body iq = words({{28, 2}});
  put_i16s(iq, 0, {-200, 17, -9});
  EXPECT_EQ(t.send(0x32c1, iq).status, 0u);
  EXPECT_EQ(t.reg(w5) & ~0x3ffu, 0xffffe000u);  // bits 0..9 hold a tap
  EXPECT_EQ(t.reg(w6), 0x8000u | 0x37u << 9 | 0x11u << 3 | 0x4u);
}

}  // namespace

namespace {

// RX disable mode: every one of the five flags is checked, and only those five.
FW_TEST(PttRx, DisableModeChecksExactlyFiveFlags) {
  Ptt t(chip);
  EXPECT_EQ(t.send(0x30d4, Body{2, 0, 0, 0, 0}).status, 1u);
  EXPECT_EQ(t.send(0x30d4, Body{0, 2, 0, 0, 0}).status, 1u);
  EXPECT_EQ(t.send(0x30d4, Body{0, 0, 0, 2, 0}).status, 1u);
  EXPECT_EQ(t.send(0x30d4, Body{0, 0, 0, 0, 0, 2}).status, 0u);
}

}  // namespace
