// The TX waveform engine (sample memory, playback start and stop with the four
// registers it borrows), the tone helpers, the signal-quality register accessors
// of the antenna selection and the PHY register trace kept for memory dumps.
#include "hal_phy.h"

namespace {

constexpr uint32_t kWfmMemory = 0xfb006000;

struct WaveformState {
  uint8_t playing;
  uint32_t saved012018, saved012000, saved018000, saved018474;
  uint32_t scratch;
} g_wfm;

struct TraceRecord {
  const char* name;
  uint32_t tag;
  uint32_t unused;
  uint32_t values[26];
};
struct Trace {
  uint32_t total;
  uint32_t next;
  TraceRecord records[10];
} g_trace;

constexpr uint32_t kTraceRegs[26] = {0xfb016400, 0xfb013000, 0xfb016000, 0xfb21c004, 0xfb080cec, 0,
                                     0xfb015028, 0xfb015004, 0xfb015024, 0xfb015000, 0xfb015008, 0xfb015020,
                                     0xfb01500c, 0xfb015014, 0xfb015018, 0xfb015034, 0xfb01341c, 0xfb015010,
                                     0xfb080eb4, 0xfb082104, 0xfb082108, 0xfb0821b8, 0xfb080800, 0xfb0808f8,
                                     0xfb08040c, 0xfb0800f8};

constexpr uint32_t kSqRegs[12] = {0xfb080858, 0xfb08085c, 0xfb012078, 0xfb012098, 0xfb01209c, 0xfb01207c,
                                  0xfb012080, 0xfb012084, 0xfb012088, 0xfb01208c, 0xfb012090, 0xfb012094};

uint32_t read_into(uint32_t slot, uint32_t* out) {
  *out = agcRead(slot);
  return 0;
}

}  // namespace

void phyWfmLoad(const int16_t* samples, uint32_t n) {
  if (n > PHY_WFM_MAX_SAMPLES) n = PHY_WFM_MAX_SAMPLES;
  phyCal_HoldTxCtrl();
  phyRegRmw(0xfb016404, 0, 3u << 7);
  phyRegRmw(0xfb016400, 0, 1u << 9);
  phyRegRmw(0xfb016404, 0, 3u << 7);
  phyCal_ReleaseTxCtrl();
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t i = static_cast<uint16_t>(samples[2 * k]), q = static_cast<uint16_t>(samples[2 * k + 1]);
    const uint32_t word0 = (i & 0x7ffu) | (q & 0x1fu) << 11;
    const uint32_t high = (q >> 5) & 0x3fu;
    const uint32_t word1 = (high & 0x20u) ? (high | 0xffc0u) : high;
    phyRegWrite(kWfmMemory + 8 * k, word0);
    phyRegWrite(kWfmMemory + 8 * k + 4, word1);
  }
}

void phyWfmStart(uint32_t mode, uint32_t a, uint32_t b, uint32_t c, uint32_t count) {
  if (g_wfm.playing) phyWfmStop();
  phyRegRmw(0xfb00400c, 0, 1);
  phyRegRmw(0xfb013008, 0, 1u << 7 | 1u << 5 | 1u << 1);
  phyRegField(0xfb010000, 5, 0, 39);
  phyRegField(0xfb010004, 5, 0, 39);
  g_wfm.saved012000 = phyRegRead(0xfb012000);
  phyRegRmw(0xfb012000, 0, 5u);
  g_wfm.saved018000 = phyRegRead(0xfb018000);
  phyRegRmw(0xfb018000, 0, 1u);
  g_wfm.saved018474 = phyRegRead(0xfb018474);
  phyRegWrite(0xfb018474, 0);
  g_wfm.saved012018 = phyRegRead(0xfb012018);
  phyRegRmw(0xfb012018, 0, 3u << 8);
  phyRegRmw(0xfb012018, 0, 1u << 4);
  phyRegRmw(0xfb012018, 1u, 0);
  phyRegRmw(0xfb013008, 1u << 1, 0);
  phyRegRmw(0xfb004000, 1u << 12 | 1u << 8, 1u << 13 | (mode == 4 ? 1u << 8 : 0));
  phyRegWrite(0xfb004048, c);
  phyRegWrite(0xfb004044, b);
  phyRegWrite(0xfb004058, a);
  phyRegWrite(0xfb004058, 0x102);
  phyRegField(0xfb00405c, 6, 0, count - 1);
  phyRegRmw(0xfb004014, 0, 1);
  g_wfm.playing = 1;
}

void phyWfmStop(void) {
  phyRegRmw(0xfb004058, 0x1fu << 8 | 1u << 2, 0);
  phyRegRmw(0xfb00400c, 0, 1);
  phyRegRmw(0xfb013008, 0, 1u << 5 | 1u << 1);
  phyRegRmw(0xfb012018, 1u << 4, 0);
  phyRegRmw(0xfb012018, 0, 1u);
  phyRegRmw(0xfb012018, 3u << 8, 0);
  phyRegWrite(0xfb012018, g_wfm.saved012018);
  phyRegWrite(0xfb012000, g_wfm.saved012000);
  phyRegWrite(0xfb018474, g_wfm.saved018474);
  phyRegWrite(0xfb018000, g_wfm.saved018000);
  g_wfm.playing = 0;
}

uint8_t phyWfmPlaying(void) { return g_wfm.playing; }

void phyToneLoad(const uint32_t* table, uint32_t n) { phyCal_LoadWaveform256(table, n < 256 ? n : 256); }

void phyToneStart(uint32_t x, uint32_t y, uint32_t sel) {
  phyRegField(0xfb001400, 5, 0, sel);
  phyRegRmw(0xfb001484, 0, 1u << 11);
  phyRegField(0xfb001404, 15, 0, (x << 8) | y);
  phyCal_ToneOn();
}

void phyToneStop(uint32_t, uint32_t) { phyCal_ToneOff(); }

uint32_t phySqSetRttMode0(void) { return agcWrite(RWLAN_AGC_RE84_REG, 0x431), 0; }
uint32_t phySqSetRttMode1(void) { return agcWrite(RWLAN_AGC_RE88_REG, 0x428), 0; }
uint32_t phySqSetRttMode2(void) { return agcWrite(RWLAN_AGC_RE8C_REG, 0x430), 0; }
uint32_t phySqReadRtt0(uint32_t* out) { return read_into(RWLAN_AGC_REB4_REG, out); }
uint32_t phySqReadRtt1(uint32_t* out) { return read_into(RWLAN_AGC_REB8_REG, out); }
uint32_t phySqReadRtt2(uint32_t* out) { return read_into(RWLAN_AGC_REBC_REG, out); }
uint32_t phySqReadReg(uint32_t index) { return index < 12 ? phyRegRead(kSqRegs[index]) : 0; }
uint32_t phySqSetThCd(uint32_t v) { return agcWrite(RWLAN_AGC_TH_CD20_REG, v), 0; }
uint32_t phySqGetThCd(uint32_t* out) { return read_into(RWLAN_AGC_TH_CD20_REG, out); }
uint32_t phySqSetThD(uint32_t v) { return agcWrite(RWLAN_AGC_TH_D0_B_REG, v), 0; }
uint32_t phySqGetThD(uint32_t* out) { return read_into(RWLAN_AGC_TH_D0_B_REG, out); }
uint32_t phySqEnableCounters(void) { return phyRegRmw(0xfb081538, 0, 1u << 19 | 1u << 16), 0; }
uint32_t phySqReadCounterA(uint32_t* out) { return *out = phyRegRead(0xfb0814d4), 0; }
uint32_t phySqReadCounterB(uint32_t* out) { return *out = phyRegRead(0xfb0814cc), 0; }

void phyRegTrace(const char* name, uint32_t tag) {
  ++g_trace.total;
  TraceRecord& r = g_trace.records[g_trace.next];
  g_trace.next = (g_trace.next + 1) % 10;
  r.name = name;
  r.tag = tag;
  for (uint32_t k = 0; k < 26; ++k)
    r.values[k] = kTraceRegs[k] ? phyRegRead(kTraceRegs[k]) : agcRead(RWLAN_AGC_AGC_RESET_REG);
}
