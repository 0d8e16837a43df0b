// The production test's two transmitters: the debug packet generator, which repeats
// one PPDU built in its packet memory (descriptor words, PHY header, for VHT the A-MPDU
// delimiter, the MPDU, its CRC-32 and end-of-frame padding), and the template frame
// generator, which re-triggers the MAC's template transmission from a PAL timer. Also
// the symbol and padding arithmetic of HT and VHT frames and the TX status counters.
#include <cstring>

#include "hal_context.h"
#include "hal_core.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_phy.h"
#include "ptt.h"
#include "wlan_log.h"
#include "wlan_pal.h"

uint32_t pktgenLastRate;

namespace {

constexpr const char* kLogSource = "pttPktgen";
constexpr uint32_t kPacketMemory = 0xfb006000;
constexpr uint32_t kPacketMemoryEntries = 2048;
constexpr uint32_t kMaxFrame = 950, kVhtMin = 32, kVhtMax = 755;
constexpr uint32_t kFrameBufferBytes = 4096;
constexpr uint8_t kEofDelimiter[4] = {0x01, 0x00, 0x79, 0x4e};

uint16_t g_seq;
uint8_t g_mac_header[24] = {0x08, 0x02, 0x7f, 0x00};

bool is_vht(uint32_t rate) { return pktgenRateTable[rate].format == 4; }
bool is_ht_or_vht(uint32_t rate) { return pktgenRateTable[rate].format >= 2; }

// Packet-memory writer: 16-bit halves, header bytes, then payload bytes as pairs.
struct PacketMemory {
  uint32_t n = 0;
  void entry(uint32_t v) {
    if (n < kPacketMemoryEntries) phyRegWrite(kPacketMemory + 4 * n, v);
    ++n;
  }
  void byte_pair(uint8_t b) {
    entry(b);
    entry(0);
  }
};

// Template frame generator state.
struct FrameGen {
  uint8_t frame[kFrameBufferBytes];
  uint8_t desc[24];
  uint32_t counter;
  palTimer* timer;
  bool running;
  bool areaZeroed;
} g_fg;

void frame_gen_kick(void*, palTimer*) {
  ++g_fg.counter;
  if (ptt.numTestPackets == 0 || g_fg.counter <= ptt.numTestPackets) {
    phyRegRmw(0xfb082018, 1, 0);
    phyRegRmw(0xfb082018, 0, 0x193001a1);
  }
}

}  // namespace

uint32_t pttCrc32(const uint8_t* bytes, uint32_t n) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  uint32_t crc = 0xffffffffu;
  for (uint32_t i = 0; i < n; ++i) crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

// The A-MPDU delimiter's CRC-8 (x^8 + x^2 + x + 1, bits in transmission order, register
// preset to ones, the result complemented).
uint8_t pttDelimiterCrc8(const uint8_t* bytes, uint32_t n) {
  uint8_t crc = 0xff;
  for (uint32_t i = 0; i < n; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0xe0) : static_cast<uint8_t>(crc >> 1);
  }
  return static_cast<uint8_t>(~crc);
}

uint32_t ldpcCalcSymbols(uint32_t rate, uint32_t L, uint16_t* pSym) {
  const tPktgenRateInfo& r = pktgenRateTable[rate];
  if (r.nDbps == 0) return 0;
  const uint32_t nsd = r.bandwidth == 2 ? 234 : r.bandwidth == 1 ? (r.duplicate ? 48 : 108) : 52;
  const int64_t ncbps = static_cast<int64_t>(nsd) * r.nBpscs, r24 = r.codeRate24, ndbps = r.nDbps;
  const int64_t npld = r.format == 4 ? ndbps * *pSym : 8 * static_cast<int64_t>(L) + 16;
  if (npld < 24) return 0;
  int64_t navbits = npld * ncbps / ndbps + (npld % ndbps != 0 ? 1 : 0);
  int64_t ncw, lldpc;
  if (navbits <= 648) {
    ncw = 1;
    lldpc = 24 * npld + 912 * (24 - r24) + 12 <= 24 * navbits ? 1296 : 648;
  } else if (navbits <= 1296) {
    ncw = 1;
    lldpc = 24 * npld + 1464 * (24 - r24) + 12 > 24 * navbits ? 1296 : 1944;
  } else if (navbits <= 1944) {
    ncw = 1;
    lldpc = 1944;
  } else if (navbits <= 2592) {
    ncw = 2;
    lldpc = 24 * npld + 2916 * (24 - r24) + 12 > 24 * navbits ? 1296 : 1944;
  } else {
    lldpc = 1944;
    const int64_t d = 1944 * r24 + 12;
    ncw = (24 * npld + d - 1) / d;
  }
  int64_t s = r24 * ncw * lldpc - 24 * npld + 12;
  if (s < 0) s = 0;
  int64_t p = 24 * (ncw * lldpc - navbits) - s;
  if (p < 0) p = 0;
  const int64_t x = (24 - r24) * ncw * lldpc + 12;
  if ((10 * p > x && 12 * p * r24 / (24 - r24) + 144 > 10 * s) || 3 * x < 10 * p) navbits += ncbps;
  const uint32_t n = static_cast<uint32_t>(navbits / ncbps);
  WLAN_LOG(WLAN_MODULE_HAL, 5, "%s: %d: nLdpcDataSymbols = %d", "ldpcCalcSymbols", __LINE__, n);
  return n;
}

void determinePaddingBytes(uint32_t rate, uint32_t L, tPktgenPadding* out, uint32_t option) {
  const tPktgenRateInfo& r = pktgenRateTable[rate];
  *out = {};
  if (r.nDbps == 0) return;
  const bool ldpc = option >= 16 && option <= 18;
  const uint32_t tail = ldpc ? 0 : 6;
  const uint32_t bits = 8 * L + tail + 16, q = bits / r.nDbps, rem = bits % r.nDbps;
  uint32_t nsym = (r.format >= 2 && L == 0) ? 0 : q + (rem != 0);
  out->nSym = static_cast<uint16_t>(nsym);
  uint32_t count = nsym;
  if (ldpc) {
    uint16_t s = out->nSym;
    const uint32_t n = ldpcCalcSymbols(rate, L, &s);
    if (n > nsym + 1) WLAN_LOG(WLAN_MODULE_HAL, 2, "%s: %d: Incorrect number of LDPC data symbols", "determinePaddingBytes", __LINE__);
    if (n == nsym + 1) count = n;
  }
  if (r.format >= 2) {
    out->sgiDisambiguation = r.shortGi == 1 && nsym % 10 == 9;
    if (r.shortGi) count = static_cast<uint32_t>((9ull * (count + 1) * 3277 * 512) >> 24);
  }
  const uint32_t k = r.format == 4 ? 5 : r.format >= 2 ? 4 : 0;
  out->lsigLength = static_cast<uint16_t>((3 * (count + k) - 3) & 0xfff);
  out->padBytes = rem ? (r.nDbps - rem) / 8 : 0;
}

void phyDbgPktgen_Stop(void) {
  phyCal_HoldTxCtrl();
  phyRegRmw(0xfb016404, 0, 3u << 7);
  phyCal_ReleaseTxCtrl();
  phyRegRmw(0xfb004000, 0, 1u << 12);
  palSleepUsNoYield(pktgenLastRate < 7 ? 30000 : 1000);
  phyRegRmw(0xfb004058, 1, 0);
  const uint32_t v = phyRegRead(0xfb012018);
  if (v & (1u << 9)) {
    phyRegWrite(0xfb012018, (v | 1u << 9) & ~(1u << 4));
    phyRegWrite(0xfb012018, v & ~(1u << 9 | 1u << 4));
    phyRegRmw(0xfb013008, 1u << 1 | 1u << 5, 0);
  }
  if (pktgenLastRate < 7) palSleepUsNoYield(30000);
}

void phyDbgPktgen_StopAfter(uint32_t previousRate) {
  phyDbgPktgen_Stop();
  if ((previousRate >= 31 && previousRate <= 38) || (previousRate >= 47 && previousRate <= 54)) {
    static const uint8_t a1[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, a2[6] = {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff},
                         a3[6] = {0xaa, 0x11, 0xcc, 0x33, 0xee, 0x55};
    phyDbgPktgen_Start(1, 30, 50, 2, 0, nullptr, 0, 10, 0, 0, 2, a1, a2, a3, 1);
    palSleepUsNoYield(10000);
    phyDbgPktgen_Stop();
  }
}

uint32_t phyDbgPktgen_Start(uint32_t demandPwr, uint32_t rate, uint32_t length, uint32_t preamble, uint32_t,
                            uint8_t*, uint32_t numTestPackets, uint32_t ifs, uint32_t, uint32_t,
                            uint32_t formatOption, const uint8_t* addr1, const uint8_t* addr2, const uint8_t* addr3,
                            uint32_t crc) {
  if (rate >= PTT_PKTGEN_RATES) return 0;
  pktgenLastRate = rate;
  WLAN_LOG(WLAN_MODULE_HAL, 4, "demandPwr = %d, rate=%d, numTestPackets=%d, interFrameSpace_input=%d", demandPwr, rate,
           numTestPackets, ifs);
  const tPktgenRateInfo& r = pktgenRateTable[rate];
  g_seq = static_cast<uint16_t>((g_seq + 1) & 0xfff);
  g_mac_header[22] = static_cast<uint8_t>(g_seq << 4);
  g_mac_header[23] = static_cast<uint8_t>(g_seq >> 4);
  std::memcpy(g_mac_header + 4, addr1, 6);
  std::memcpy(g_mac_header + 10, addr2, 6);
  std::memcpy(g_mac_header + 16, addr3, 6);
  if (ifs < 5) ifs = 5;
  if (ifs > 800) ifs = 800;
  if (preamble == 0) length = 24;
  else if (preamble == 1 || preamble == 3) {
    if (length > kMaxFrame) length = kMaxFrame;
    if (length <= 24) length = 24, preamble = 0;
  } else if (preamble == 2 && length < 25) length = 25;
  const uint32_t h = rate <= 62 ? 10 : 16;
  const bool plain = preamble == 0 || preamble == 1 || preamble == 3;
  const uint32_t lenReg = plain ? h + length + 1 : h + 1;
  if (numTestPackets != 1) {
    phyDbgPktgen_Stop();
    palSleepUsNoYield(80);
  }
  phyCal_HoldTxCtrl();
  phyRegRmw(0xfb016404, 0, 3u << 7);
  phyCal_ReleaseTxCtrl();
  phyRegRmw(0xfb004000, 0, 1u << 13);
  phyRegWrite(0xfb004048, lenReg);

  const bool vht = is_vht(rate), htv = is_ht_or_vht(rate);
  uint32_t d[6] = {};
  d[0] = (crc == 1 ? 1u : 0u) | h << 1;
  d[1] = preamble == 2 ? (length & 0x1ffffu) : (length & 0x7fffu) << 17;
  uint32_t d3len = length + (crc == 1 ? 4 : 0);
  const uint32_t c = 4 * phyBandwidthOf(halGetMacContext()->hphy.curCbState);
  const int32_t r8 = static_cast<int32_t>(phyRegRead(0xfb012008)), r10 = static_cast<int32_t>(phyRegRead(0xfb012010));
  int32_t g1 = static_cast<int32_t>(3500 * c / 1000) - r8 - 91;
  if (g1 < 1) g1 = 1;
  phyRegWrite(0xfb00407c, static_cast<uint32_t>(g1));
  int32_t gap = static_cast<int32_t>(c * ifs) - g1 - (r8 + r10) - 167;
  if (gap < 1) gap = 1;
  d[0] |= (static_cast<uint32_t>(gap) & 0xffffffu) << 7;
  const bool ht_greenfield = formatOption == 1 && ((rate >= 23 && rate <= 30) || (rate >= 39 && rate <= 46));
  d[2] = h | (ht_greenfield ? 2u : r.format) << 8 | (r.bandwidth & 3u) << 11 | (r.duplicate & 1u) << 13 |
         (r.longPreamble & 1u) << 16 | (r.cckRate & 3u) << 17 | (demandPwr & 31u) << 24;
  const bool ldpc = formatOption >= 16 && formatOption <= 18;
  d[3] = (r.shortGi & 1u) << 4 | (ldpc ? 1u : 0u) << 6 | (r.rateCode & 0x3fu) << 24;
  d[4] = (r.sigFlags & 0xfu) << 12 | (vht ? 3u << 25 : 0u);
  tPktgenPadding pad{};
  if (htv) {
    if (vht) length = length < kVhtMin ? kVhtMin : length > kVhtMax ? kVhtMax : length;
    determinePaddingBytes(rate, length + (vht ? 0 : 4), &pad, formatOption);
    d[3] |= (pad.sgiDisambiguation & 1u) << 7;
    d[4] |= pad.lsigLength & 0xfffu;
  }
  d[3] |= ((plain ? d3len : htv ? pad.nSym : 0) & 0xffffu) << 8;

  PacketMemory pm;
  if (vht) {
    const uint32_t total = pad.padBytes + length;
    d[5] = ((length + 3) / 4 & 0x1fffffu) << 8;
    d[1] = total << 17;
    d[0] &= ~1u;
    const uint32_t body = total - pad.padBytes - 32;
    uint8_t mpdu[24 + kVhtMax + 4];
    std::memcpy(mpdu, g_mac_header, 24);
    for (uint32_t i = 0; i < body; ++i) mpdu[24 + i] = static_cast<uint8_t>(i);
    const uint32_t mlen = 24 + body;
    const uint32_t fcs = pttCrc32(mpdu, mlen);
    for (int i = 0; i < 4; ++i) mpdu[mlen + i] = static_cast<uint8_t>(fcs >> (8 * i));
    const uint32_t dlen = mlen + 4;
    uint8_t delim[4] = {static_cast<uint8_t>((dlen & 0xf) << 4 | 1), static_cast<uint8_t>(dlen >> 4), 0, 0x4e};
    delim[2] = pttDelimiterCrc8(delim, 2);
    for (uint32_t w = 0; w < 2; ++w) {
      pm.entry(d[w] & 0xffff);
      pm.entry(d[w] >> 16);
    }
    for (uint32_t i = 0; i < h; ++i) pm.entry((d[2 + i / 4] >> (8 * (i % 4))) & 0xff);
    for (uint8_t b : delim) pm.byte_pair(b);
    for (uint32_t i = 0; i < dlen; ++i) pm.byte_pair(mpdu[i]);
    uint8_t padding[64] = {};
    const uint32_t np = pad.padBytes < sizeof padding ? pad.padBytes : sizeof padding;
    for (uint32_t at = (4 - length % 4) % 4; at + 4 <= np; at += 4) std::memcpy(padding + at, kEofDelimiter, 4);
    for (uint32_t i = 0; i < np; ++i) pm.byte_pair(padding[i]);
  } else {
    for (uint32_t w = 0; w < 2; ++w) {
      pm.entry(d[w] & 0xffff);
      pm.entry(d[w] >> 16);
    }
    for (uint32_t i = 0; i < h; ++i) pm.entry((d[2 + i / 4] >> (8 * (i % 4))) & 0xff);
    for (uint8_t b : g_mac_header) pm.byte_pair(b);
    if (preamble != 2)
      for (uint32_t i = 0; i + 24 < length; ++i) pm.byte_pair(static_cast<uint8_t>(i));
  }
  phyRegWrite(0xfb004048, (preamble == 2 && !vht) ? pm.n / 2 - 25 : pm.n / 2 - 1);

  phyRegWrite(0xfb013418, 1);
  phyRegRmw(0xfb00400c, 1, 0);
  phyRegRmw(0xfb004000, 1u << 12, 1u << 8);
  phyRegRmw(0xfb004058, 1u << 2, 1);
  phyRegWrite(0xfb004044, 0);
  phyRegRmw(0xfb00405c, 0x7f, 0);
  if (rate <= 54) {
    phyRegRmw(0xfb004060, 1u << 15, 0);
    phyRegRmw(0xfb012404, 1u << 8, 0x7f);
  } else {
    phyRegRmw(0xfb004060, 0, 1u << 15);
    phyRegRmw(0xfb012404, 0, 0x7f | 1u << 8);
  }
  phyRegField(0xfb004060, 7, 0, 0xfb);
  phyRegWrite(0xfb004064, 94);
  phyRegWrite(0xfb004068, 1);
  phyRegWrite(0xfb00406c, numTestPackets == 0 ? 0 : numTestPackets < 65535 ? numTestPackets : 65535);
  phyRegWrite(0xfb004088, 0);
  if (pktgenLastRate <= 6) palSleepUsNoYield(500);
  phyRegWrite(0xfb004014, 1);
  phyRegWrite(0xfb004014, 1);
  return 0;
}

uint32_t pttFrameGen_Start(tHalMacContext* pMac) {
  const uint32_t area = halMemMap_Get(pMac, MEMMAP_SW_TEMPLATE);
  if (area == 0) {
    // No template area laid out yet: nothing to send from.
    WLAN_LOG(WLAN_MODULE_HAL, 2, "pttFrameGen_Start: no template area");
    return 0;
  }
  if (!g_fg.areaZeroed) {
    halZeroDeviceMemory(area, kFrameBufferBytes + 24);
    phyRegWrite(0xfb08201c, area);
    g_fg.areaZeroed = true;
  }
  halZeroDeviceMemory(area, 28);
  std::memset(g_fg.frame, 0, sizeof g_fg.frame);
  std::memset(g_fg.desc, 0, sizeof g_fg.desc);
  static const uint8_t kHeader[24] = {0x08, 0x02, 0x7f, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x00};
  std::memcpy(g_fg.frame, kHeader, 24);
  std::memcpy(g_fg.frame + 4, ptt.addr1, 6);
  std::memcpy(g_fg.frame + 10, ptt.addr2, 6);
  std::memcpy(g_fg.frame + 16, ptt.addr3, 6);
  uint32_t len = ptt.payloadLength;
  if (len > kFrameBufferBytes - 24) len = kFrameBufferBytes - 24;
  const uint32_t F = len + 24;
  uint8_t* d = g_fg.desc;
  d[0] = static_cast<uint8_t>((d[0] & 0xc0) | 2) & ~0x40;
  d[1] = static_cast<uint8_t>((d[1] & 0xe1) + 2);
  uint16_t h0 = static_cast<uint16_t>(d[0] | d[1] << 8);
  h0 = static_cast<uint16_t>((h0 & ~(3u << 7)) | 1u << 7);
  d[0] = static_cast<uint8_t>(h0);
  d[1] = static_cast<uint8_t>(h0 >> 8);
  d[3] &= static_cast<uint8_t>(~2u);
  uint32_t w0, w1;
  std::memcpy(&w0, d, 4);
  std::memcpy(&w1, d + 4, 4);
  w1 = (w1 & ~0x1ffu) | (pttHwRateCodes[ptt.rate < 124 ? ptt.rate : 0] & 0x1ff);
  w0 = (w0 & ~(0xfffu << 13)) | ((F + 4) & 0xfff) << 13;
  std::memcpy(d, &w0, 4);
  std::memcpy(d + 4, &w1, 4);
  halWriteDeviceMemory(area, d, 24);
  const uint32_t words = (F + 3) / 4;
  uint8_t swapped[kFrameBufferBytes];
  for (uint32_t w = 0; w < words; ++w)
    for (int b = 0; b < 4; ++b) swapped[4 * w + b] = g_fg.frame[4 * w + 3 - b];
  halWriteDeviceMemory(area + 24, swapped, (F + 3) & ~3u);
  if (!g_fg.running) {
    g_fg.counter = 0;
    if (palTimerAlloc(&g_fg.timer, 0, frame_gen_kick, nullptr) == 0 &&
        palTimerStart(g_fg.timer, ptt.interFrameSpace) == 0)
      g_fg.running = true;
  }
  return 0;
}

uint32_t pttFrameGen_Stop(tHalMacContext*) {
  if (g_fg.running) {
    palTimerStop(g_fg.timer);
    palTimerFree(g_fg.timer);
  }
  g_fg.running = false;
  g_fg.counter = 0;
  return 0;
}

uint32_t pttQueryTxStatus(tHalMacContext*, uint32_t out[9], uint8_t* busy) {
  auto take = [](uint32_t a) {
    const uint32_t v = phyRegRead(a);
    phyRegWrite(a, 0);
    return v;
  };
  out[0] = take(0xfb012078);
  out[1] = take(0xfb01207c);
  out[3] = take(0xfb012080);
  out[2] = take(0xfb012084);
  out[4] = take(0xfb012088);
  out[5] = take(0xfb012098);
  out[6] = take(0xfb01209c);
  out[7] = take(0xfb01208c) + take(0xfb012090) + take(0xfb012094);
  out[8] = 0;
  for (int i = 0; i < 8; ++i) out[8] += out[i];
  *busy = ptt.frameGenEnabled ? 1 : 0;
  WLAN_LOG(WLAN_MODULE_HAL, 4, "pttQueryTxStatus: busy=%d", *busy);
  return 0;
}
