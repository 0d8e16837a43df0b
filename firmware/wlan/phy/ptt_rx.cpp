// Production-test RX side and calibration access: packet counters, the receive filter
// opened for counting, RSSI by averaging or by the AGC read-out, AGC gain forcing, the
// power-on RX path check, the 5 GHz LNA codes, and the messages that run one
// calibration and read or write its corrections.
#include <cstring>

#include "hal_context.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "phy_cal_layout.h"
#include "phy_clpc.h"
#include "ptt.h"
#include "rf_channel.h"
#include "wlan_log.h"
#include "wlan_pal.h"

// Serves the receive-side production-test requests by reading and writing PHY registers directly
// and by calling the calibration routines. State is shared through `ptt`, `pttMsgApi` and
// `halPhyCtx`. pttConfigRxFilter saves the filter registers once before opening them, and
// pttSetRxConfig writes that copy back and picks the source pttGetUniCalRssi reads. The AGC
// read-out is bracketed by readout_enter and readout_leave, with the control word saved
// beforehand. pttCalAccess dispatches on the message id and writes its answer over the front of
// the request body, using small read and write helpers to convert between body bytes and register
// fields.
uint32_t pttRxWqPacketCount;
uint32_t pttRxWqLastRssi;

namespace {

constexpr const char* kLogSource = "pttRx";
constexpr uint32_t kAgcCtrl = 0xfb013c04, kAgcReadout = 0xfb013cb4, kAgcFreq = 0xfb013c34;
constexpr uint32_t kFilterWords = 0xfb080900;
constexpr uint32_t kFilterRegs[7] = {0xfb080808, 0xfb0808f0, 0xfb0808f4, 0xfb080a50, 0xfb080b14, 0xfb080b18, 0xfb080b1c};
// The DC offset read index is halved by dco_read, so 0..79 reach rows 0..39; a set passes its
// index 0..47 on unhalved.
constexpr uint32_t kRxDcoRows = 80, kRxDcoSetRows = 48, kRxIqLastRow = 16;
constexpr uint32_t kTxIqWord5 = 0xfb018814, kTxIqWord6 = 0xfb018818;
constexpr uint32_t kHkEntries = 32;
constexpr uint32_t kRssiOffsetsTable = 9;  // nvCache rssiChanOffsets: bRssiOffset[82], gnRssiOffset[82]

// The 64 words from kFilterWords come first, then the seven kFilterRegs in array order. The
// content means something only once ptt.rxFilterSaved is 1.
uint32_t g_filter[64 + 7];
// Last non-zero average of GetRxRssi, reused when a later call gets no usable sample.
uint8_t g_rssi;

uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
int16_t s16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

bool transmitting() { return ptt.wfmEnabled == 1 || ptt.frameGenEnabled == 1; }
// Judges the band by the frequency in the AGC register, not by the HAL's channel number; 2484 MHz
// is the centre of the highest 2.4 GHz channel.
bool on_5g_freq() { return phyRegRead(kAgcFreq) > 2484; }

// Writes g_filter back unconditionally, so a caller must know that a save took place, or zeros
// reach the filter. The saved flag stays set, which keeps the first copy for later restores.
void restore_filter() {
  for (uint32_t i = 0; i < 64; ++i) phyRegWrite(kFilterWords + 4 * i, g_filter[i]);
  for (uint32_t k = 0; k < 7; ++k) phyRegWrite(kFilterRegs[k], g_filter[64 + k]);
}

// The per-band RSSI correction of the 2.4 GHz channels.
int32_t rssi_correction(tHalMacContext* pMac) {
  uint32_t c = rfGetChannelIndex(pMac->hphy.curChannel, pMac->hphy.curCbState);
  // An unknown channel is corrected as table index 0.
  if (c == INVALID_RF_CHANNEL) c = 0;
  const uint8_t* t = pMac->hphy.nvTables[kRssiOffsetsTable];
  if (c >= 14 || !t || (phyRegRead(kAgcCtrl) & 1)) return 0;
  // The second array starts 82 two-byte entries in, at byte 164. Division truncates toward zero:
  // entries 0 and -250 give -2, not -3.
  return static_cast<int16_t>((s16(t + 164 + 2 * c) - s16(t + 2 * c)) / 100);
}

// Overwrites the AGC control word with 15, so the caller has to read it first and hand it to
// readout_leave. Bit 6 of the two other registers is cleared here and set on leaving, whatever it
// held before.
void readout_enter() {
  phyRegWrite(kAgcCtrl, 15);
  phyRegRmw(0xfb013cd4, 1u << 6, 0);
  phyRegRmw(0xfb013cdc, 1u << 6, 0);
}
void readout_leave(uint32_t saved) {
  phyRegWrite(kAgcCtrl, saved);
  phyRegRmw(0xfb013cd4, 0, 1u << 6);
  phyRegRmw(0xfb013cdc, 0, 1u << 6);
}

// Fills 26 bytes: three signed 16-bit fields, then ten taps.
void tx_iq_read(uint32_t i, uint8_t* out) {
  const uint32_t w5 = phyRegRead(kTxIqWord5 + 32 * i), w6 = phyRegRead(kTxIqWord6 + 32 * i);
  // The nine-bit field straddles two words: its low six bits sit in bits 15..10 of word 5, its top
  // three in bits 2..0 of word 6. For -200 (0x138) these are 0x38 and 4.
  put16(out, static_cast<uint32_t>(phyCal_SignExtend((w6 & 7) << 6 | (w5 >> 10 & 0x3f), 9)));
  put16(out + 2, static_cast<uint32_t>(phyCal_SignExtend(w6 >> 3 & 0x3f, 6)));
  put16(out + 4, static_cast<uint32_t>(phyCal_SignExtend(w6 >> 9 & 0x3f, 6)));
  int32_t taps[10];
  phyTxIqGetCorrection(i, taps, 0);
  for (uint32_t k = 0; k < 10; ++k) put16(out + 6 + 2 * k, static_cast<uint32_t>(taps[k]));
}

void tx_iq_write(uint32_t i, const uint8_t* in) {
  const uint32_t f0 = static_cast<uint32_t>(s16(in)) & 0x1ff, f1 = static_cast<uint32_t>(s16(in + 2)) & 0x3f,
                 f2 = static_cast<uint32_t>(s16(in + 4)) & 0x3f;
  const uint32_t a5 = kTxIqWord5 + 32 * i, a6 = kTxIqWord6 + 32 * i;
  phyRegWrite(a5, (phyRegRead(a5) & ~(0x3fu << 10)) | (f0 & 0x3f) << 10);
  // Bit 15 is the one bit of word 6 that survives. Fields -200, 17 and -9 give 4, 0x11 << 3 and
  // 0x37 << 9, so with bit 15 set the word becomes 0xee8c.
  phyRegWrite(a6, (phyRegRead(a6) & 0x8000u) | f2 << 9 | f1 << 3 | f0 >> 6);
  int32_t taps[10];
  for (uint32_t k = 0; k < 10; ++k) taps[k] = s16(in + 6 + 2 * k);
  phyTxIqSetCorrection(i, taps, 0);
}

void hk_read(uint8_t* out) {
  int32_t c[10];
  phyHkIqGet(c);
  // The ten coefficients are two groups of five; the body carries the first three of each,
  // interleaved as c[0], c[5], c[1], c[6], c[2], c[7].
  for (uint32_t k = 0; k < 3; ++k) {
    put16(out + 4 * k, static_cast<uint32_t>(c[k]));
    put16(out + 4 * k + 2, static_cast<uint32_t>(c[5 + k]));
  }
}

void hk_write(const uint8_t* in) {
  int32_t c[10];
  // Reads all ten first so that entries 3, 4, 8 and 9, which the body does not carry, are written
  // back unchanged.
  phyHkIqGet(c);
  for (uint32_t k = 0; k < 3; ++k) {
    c[k] = s16(in + 4 * k);
    c[5 + k] = s16(in + 4 * k + 2);
  }
  phyHkIqSet(c);
}

void rx_iq_read(uint32_t row, uint8_t* out) {
  int32_t a[5], b[5];
  phyRxIqReadCoeffRow(row, a, b);
  for (uint32_t i = 0; i < 5; ++i) {
    // Coefficients go out as raw nine-bit values without sign extension: -6 would be answered as
    // 506.
    put16(out + 2 * i, static_cast<uint32_t>(a[i]) & 0x1ff);
    put16(out + 10 + 2 * i, static_cast<uint32_t>(b[i]) & 0x1ff);
  }
}

void dco_read(uint32_t index, uint8_t* out) {
  uint32_t i = 0, q = 0;
  phyRxDcoGetCode(index >> 1, &i, &q);
  out[0] = static_cast<uint8_t>(i);
  out[1] = static_cast<uint8_t>(q);
}

void dco2_read(uint8_t* out) {
  int32_t c[2];
  rfGetDcoCodes(c);
  out[0] = static_cast<uint8_t>(c[0]);
  out[1] = static_cast<uint8_t>(c[1]);
}

// Refuses before touching any state while a waveform or the frame generator is on. The mode must
// be stored before the run, because halPhy_RunSelectedCal is given no mode; any failure code
// becomes 1.
uint32_t run_cal(tHalMacContext* pMac, uint8_t mode) {
  if (transmitting()) return 1;
  halPhyCtx.calSelect = mode;
  pttPhyTest.testCalMode = mode;
  return halPhy_RunSelectedCal(pMac) != 0 ? 1 : 0;
}

void lna_read(uint8_t* out) {
  out[0] = static_cast<uint8_t>(phyRegRead(0xfb000904) >> 4 & 0xf);
  out[1] = static_cast<uint8_t>(phyRegRead(0xfb000910) >> 3 & 0x1f);
}

}  // namespace

uint32_t pttGetRxPktCounts(tHalMacContext*, uint32_t out[3]) {
  WLAN_LOG(WLAN_MODULE_HAL, 4, "pttGetRxPktCounts: ptt.tx_mode=%d\n", ptt.tx_mode);
  uint32_t status = 0;
  if (ptt.tx_mode == 1 || ptt.tx_mode == 2) {
    const uint32_t m = phyRegRead(kAgcCtrl);
    uint32_t total = 0, mpdu = 0, ampdu = 0, dropped = 0;
    // The AGC control bits decide which counters enter the total: 7 leaves just the A-MPDUs, 0xc
    // just the MPDUs, 0xf neither. A failed read sets status 1 but the remaining counters are
    // still gathered.
    if ((m & 7) != 7) {
      if (palReadRegister(0xfb080858, &mpdu) != 0) {
        WLAN_LOG(WLAN_MODULE_HAL, 2, "Could not read RWLAN_RXP_PHY_MPDU_CNT_REG");
        status = 1;
      } else {
        total = mpdu;
      }
    }
    if ((m >> 2 & 3) < 3) {
      if (palReadRegister(0xfb08085c, &ampdu) != 0) {
        WLAN_LOG(WLAN_MODULE_HAL, 2, "Could not read RWLAN_RXP_PHY_AMPDU_CNT_REG\n");
        status = 1;
      } else {
        total += ampdu;
      }
    }
    out[0] = total;
    // Read again because the branch above may have skipped it; this count does not depend on the
    // AGC bits. With 100 MPDUs and 5 dropped it is 95.
    palReadRegister(0xfb080858, &mpdu);
    palReadRegister(0xfb080874, &dropped);
    out[1] = mpdu - dropped;
  } else {
    palReadRegister(0xfb080880, &out[0]);
    out[1] = pttRxWqPacketCount;
  }
  palReadRegister(0xfb08087c, &out[2]);
  return status;
}

uint32_t pttResetRxPacketStatistics(tHalMacContext*) {
  phyRegWrite(0xfb013850, 0);
  // Writing 1 strobes the RXP counters clear; the software count of the receive queue has to be
  // zeroed separately.
  palWriteRegister(0xfb080854, 1);
  phyRegWrite(0xfb013858, 0);
  pttRxWqPacketCount = 0;
  return 0;
}

void pttConfigRxFilter(tHalMacContext*) {
  // A second call while the filter is open must not save again, or the opened values would replace
  // the originals.
  if (ptt.rxFilterSaved == 0) {
    for (uint32_t i = 0; i < 64; ++i) palReadRegister(kFilterWords + 4 * i, &g_filter[i]);
    for (uint32_t k = 0; k < 7; ++k) palReadRegister(kFilterRegs[k], &g_filter[64 + k]);
    ptt.rxFilterSaved = 1;
  }
  if (ptt.tx_mode == 1 || ptt.tx_mode == 2) {
    restore_filter();
    return;
  }
  uint32_t v = 0;
  palReadRegister(0xfb080808, &v);
  // Replaces the low seven bits by 0x40 and keeps the rest: 0xffffffff becomes 0xffffffc0.
  palWriteRegister(0xfb080808, (v & ~0x7fu) | 0x40);
  palWriteRegister(0xfb0808f0, 0);
  palWriteRegister(0xfb0808f4, 0);
  palReadRegister(0xfb080a50, &v);
  palWriteRegister(0xfb080a50, (v | 0xffu << 16) & ~(1u << 4));
  palWriteRegister(0xfb080b14, 0xffffffffu);
  palReadRegister(0xfb080b18, &v);
  palWriteRegister(0xfb080b18, v | 0xffffffu);
  palWriteRegister(0xfb080b1c, 0);
  for (uint32_t i = 0; i < 64; ++i) palWriteRegister(kFilterWords + 4 * i, 0);
  // Clears the RXP counters last, so counting starts with the filter fully open.
  palWriteRegister(0xfb080854, 1);
}

uint32_t pttSetRxConfig(tHalMacContext* pMac, uint32_t config) {
  WLAN_LOG(WLAN_MODULE_HAL, 4, "config vale=%d", config);
  if (ptt.rxFilterSaved == 1) restore_filter();
  // Config 2 makes pttGetUniCalRssi use the AGC read-out and sends no FTM start; every other value
  // selects the stored RSSI and sends one.
  if (config == 2) {
    pttMsgApi.rssiMode = 1;
  } else {
    pttMsgApi.rssiMode = 0;
    const uint32_t one = 1;
    halPhySendFtmStart(pMac, &one);
  }
  return 0;
}

uint32_t pttSetRxDisableMode(tHalMacContext* pMac, const uint8_t b[5]) {
  for (int i = 0; i < 5; ++i)
    if (b[i] > 1) return 1;
  // Flags 0, 1, 3 and 4 fill bits 0..3, so {1, 1, 0, 1, 1} gives 15; flag 2 is range-checked but
  // has no bit here.
  const uint32_t mode = b[0] | b[1] << 1 | b[3] << 2 | b[4] << 3;
  return halPhy_SetBbModeIfFtm(pMac, mode) != 0 ? 1 : 0;
}

uint32_t pttSetAgcEnable(tHalMacContext*, uint8_t v) {
  if (v > 1) return 1;
  if (v == 1) {
    phyCal_ResetAgcGain();
    // With no current channel the request fails and agcEnabled keeps its value, although
    // phyCal_ResetAgcGain has already run.
    if (halPhyCtx.curRfChannelIdx == INVALID_RF_CHANNEL) return 1;
    phyLoadRxGainLut(phyRegRead(kAgcFreq));
  }
  ptt.agcEnabled = v;
  return 0;
}

// Averages 20 passes of ten samples, leaving out zero samples and zero passes. The delays alone
// add up to 20 ms and do not yield.
int8_t GetRxRssi(tHalMacContext* pMac) {
  uint32_t sum = 0, passes = 0;
  for (int p = 0; p < 20; ++p) {
    uint32_t s = 0, n = 0;
    for (int r = 0; r < 10; ++r) {
      const uint32_t v = phyRegRead(0xfb013860) & 0xff;
      if (v) s += v, ++n;
      palSleepUsNoYield(50);
    }
    if (n && s / n) sum += s / n, ++passes;
    palSleepUsNoYield(500);
  }
  if (passes && sum / passes) g_rssi = static_cast<uint8_t>(sum / passes);
  return static_cast<int8_t>(rssi_correction(pMac) - 100 + g_rssi);
}

int8_t pttGetUniCalRssi(tHalMacContext* pMac) {
  // The stored value is offset by 100: 70 with a correction of -2 answers -32.
  if (pttMsgApi.rssiMode != 1)
    return static_cast<int8_t>(rssi_correction(pMac) - 100 + static_cast<int32_t>(pttRxWqLastRssi));
  const uint32_t saved = phyRegRead(kAgcCtrl);
  phyCal_SetRxGainOverride(1, 70);
  readout_enter();
  const uint32_t r = phyRegRead(kAgcReadout);
  // Bit 7 marks an unusable read-out. Its answer of 100 cannot be mistaken for a level, since the
  // seven-bit value reaches at most 127 - 100 = 27.
  const int32_t v = (r & 0x80) == 0 ? static_cast<int32_t>(r & 0x7f) - 100 : 100;
  WLAN_LOG(WLAN_MODULE_HAL, 4, "\n final RSSI values = (%d,%d)", r >> 7 & 1, v);
  phyCal_SetRxGainOverride(0, 0);
  readout_leave(saved);
  return static_cast<int8_t>(v);
}

uint32_t pttRxLoopbackGainCheck(void) {
  const uint32_t saved = phyRegRead(kAgcCtrl);
  phyCal_ForceRxGain(5);
  readout_enter();
  uint32_t tone[64];
  for (uint32_t k = 0; k < 32; ++k) {
    tone[2 * k] = static_cast<uint32_t>(pttPhyRecord.tone[k][0]);
    tone[2 * k + 1] = static_cast<uint32_t>(pttPhyRecord.tone[k][1]);
  }
  phyToneLoad(tone, 32);
  phyCal_SetTxGain(1, 0);
  phyCal_SetLoopbackMode(5);
  phyToneStart(0, 31, 5);
  palSleepUsNoYield(500);
  uint32_t sum = 0;
  for (int k = 0; k < 10; ++k) {
    // 44 stands in when all five tries have bit 7 set, which keeps such a read-out below the pass
    // limit. A valid value of 30 or less is kept but retried, so the last valid one counts.
    uint32_t v = 44;
    for (int t = 0; t < 5; ++t) {
      const uint32_t r = phyRegRead(kAgcReadout);
      if ((r & 0x80) == 0) {
        v = r & 0x7f;
        if (v > 30) break;
      }
      palSleepUsNoYield(1000);
    }
    sum += v;
  }
  // Undoes the set-up: the tone stops before the TX gain, loop-back mode, forced RX gain and AGC
  // control word are put back.
  phyToneStop(0, 0);
  phyCal_SetTxGain(0, 0);
  phyCal_SetLoopbackMode(0);
  phyCal_ForceRxGain(0);
  readout_leave(saved);
  WLAN_LOG(WLAN_MODULE_HAL, 2, "pttRxLoopbackGainCheck: average read-out %d", sum / 10);
  // 0: the loop-back reached the receiver (average above 50).
  return sum / 10 > 50 ? 0 : 1;
}

// Returns 0 when done and non-zero when refused or failed. The index sits at a different body
// offset per message (3, 4, 12, 20 or 28), behind the bytes the answer overwrites, so it survives
// in the reply.
uint32_t pttCalAccess(tHalMacContext* pMac, uint32_t id, uint8_t* b) {
  switch (id) {
    case 0x3101: {  // RX DC offset calibration of a gain row
      const uint32_t s = run_cal(pMac, 1);
      if (s != 0) return s;
      // The index selects just the codes read back; run_cal does not receive it. From 80 up the
      // calibration still runs and the body stays as sent.
      if (b[3] < kRxDcoRows) dco_read(b[3], b);
      WLAN_LOG(WLAN_MODULE_HAL, 4, "\n final calvalues = (%d,%d)", b[0], b[1]);
      return 0;
    }
    case 0x3117:  // RX DC codes; an index past the table leaves the body as it is
      if (b[3] < kRxDcoRows) dco_read(b[3], b);
      return 0;
    case 0x3116:
      if (b[3] < kRxDcoSetRows) phyRxDcoSetCode(b[3], b[0], b[1]);
      return 0;
    case 0x32ac: {
      const uint32_t s = run_cal(pMac, b[6] ? 2 : 3);
      if (s == 0) dco2_read(b);
      return s;
    }
    case 0x31ae: dco2_read(b); return 0;
    // Codes are taken as signed bytes, but dco2_read returns the raw sign-and-magnitude form:
    // writing 0xfd (-3) reads back as 0x23.
    case 0x31ad: rfSetDcoCodes(static_cast<int8_t>(b[0]), static_cast<int8_t>(b[1])); return 0;
    case 0x3104: return run_cal(pMac, 0);
    case 0x3102: {  // TX LO calibration of one gain
      const uint32_t g = u32(b + 4);
      if (transmitting() || g >= phy_cal::kTxLoEntries) return 1;
      // 0xff closes the one-entry list, so no other gain is calibrated.
      const uint8_t list[2] = {static_cast<uint8_t>(g), 0xff};
      phyTxLoCal(list, 0, 1);
      phyTxLoGetCorrection(b, g);
      return 0;
    }
    case 0x3111: {
      const uint32_t g = u32(b + 4);
      if (g < phy_cal::kTxLoEntries) phyTxLoGetCorrection(b, g);
      return 0;
    }
    case 0x3110: {
      const uint32_t g = u32(b + 4);
      if (g >= phy_cal::kTxLoEntries) return 1;
      phyTxLoSetCorrection(g, b[0], b[1]);
      // Storing a correction also switches the transmitter to that gain.
      phyCal_SetTxGain(g, 0);
      return 0;
    }
    case 0x32c0: {  // TX IQ calibration of one gain
      const uint32_t i = u32(b + 28);
      if (transmitting() || i >= phy_cal::kTxIqEntries) return 1;
      const uint8_t list[2] = {static_cast<uint8_t>(i), 0xff};
      phyTxIqCal(list, 0, 5, 1, 2, 1);
      tx_iq_read(i, b);
      return 0;
    }
    case 0x32c2: {
      const uint32_t i = u32(b + 28);
      if (i >= phy_cal::kTxIqEntries) return 1;
      tx_iq_read(i, b);
      return 0;
    }
    case 0x32c1: {
      const uint32_t i = u32(b + 28);
      if (i >= phy_cal::kTxIqEntries) return 1;
      tx_iq_write(i, b);
      return 0;
    }
    case 0x32b3: {
      const uint32_t i = u32(b + 12);
      if (transmitting() || i >= kHkEntries) return 1;
      phyHkTxIqCal(i, 1, 2);
      hk_read(b);
      return 0;
    }
    case 0x32b5:
      // The index is checked for range and goes no further, as hk_read and hk_write take none.
      if (u32(b + 12) >= kHkEntries) return 1;
      hk_read(b);
      return 0;
    case 0x32b4:
      if (u32(b + 12) >= kHkEntries) return 1;
      hk_write(b);
      return 0;
    case 0x32bf: {
      const uint32_t row = u32(b + 20);
      // Checked before run_cal, so a refused row starts no calibration.
      if (row > kRxIqLastRow) return 1;
      const uint32_t s = run_cal(pMac, 5);
      if (s == 0) rx_iq_read(row, b);
      return s;
    }
    case 0x32c4: {
      const uint32_t row = u32(b + 20);
      if (row > kRxIqLastRow) return 1;
      rx_iq_read(row, b);
      return 0;
    }
    case 0x32c3: {
      const uint32_t row = u32(b + 20);
      if (row > kRxIqLastRow) return 1;
      int32_t a[5], q[5];
      for (uint32_t i = 0; i < 5; ++i) a[i] = s16(b + 2 * i), q[i] = s16(b + 10 + 2 * i);
      phyRxIqWriteCoeffRow(row, a, q);
      return 0;
    }
    case 0x32ba:
      if (!on_5g_freq()) return 1;
      lna_read(b);
      return 0;
    case 0x32bb:
      if (!on_5g_freq()) return 1;
      // Excess bits are dropped: 0x1a is stored as 0xa, and 0x35 in the five-bit field below as
      // 0x15.
      phyRegField(0xfb000904, 7, 4, b[0] & 0xf);
      phyRegField(0xfb000910, 7, 3, b[1] & 0x1f);
      return 0;
    case 0x32b9: {
      if (!on_5g_freq()) return 1;
      const uint8_t sel = b[2];
      if (sel > 2) return 1;
      // Selection 0 does both steps, 1 the filter code alone, 2 the LNA codes alone.
      if (sel != 2) phyRxFilterCodeFromChip();
      if (sel != 1) {
        phyCalMemory_StoreLnaCodes();
        lna_read(b);
        WLAN_LOG(WLAN_MODULE_HAL, 4, "band=%d,lna_code=%d,  gm_code=%d", phyCal_GetBand(), b[0], b[1]);
      }
      // Needed for selection 1, which skips the block above but still answers the current codes.
      lna_read(b);
      return 0;
    }
    // Unknown ids succeed and leave the body untouched.
    default: return 0;
  }
}
