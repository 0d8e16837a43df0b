/*
 * Keeps the FM host registers and radio settings in one global record and turns register changes
 * into three-byte events for the receive or transmit state machine. Command helpers check a
 * request against registers, mode and configured band before posting; a refusal ends as a
 * last-error entry, a status code or a silent return. Tuned channels are band-relative 50 kHz
 * steps and the band limits are read anew on each call, so a band change gives the same stored
 * channel another frequency. Reporting combines register bits with current metrics into host
 * events.
 */
#include "fm_ctrl.h"

#include <cstring>

#include "fm_hci.h"
#include "fm_rx_search.h"
#include "fm_log.h"
#include "pfal_fm_ssbi.h"
#include "pfal_fm_sys.h"
#include "pfal_fm_testsig.h"
#include "pfal_fm_tune.h"
#include "pf_cfg.h"
#include "pf_platform.h"

CTRL_VARS FM_CtrlVars;

namespace {

uint8_t* regs() { return FM_CtrlVars.aucRegs; }
uint8_t bit(uint8_t value, uint32_t n) { return value >> n & 1; }
uint8_t with_bit(uint8_t value, uint32_t n, uint32_t on) {
  return static_cast<uint8_t>(on ? value | 1u << n : value & ~(1u << n));
}
// The field is masked before it is shifted, so an oversized value can't spill into neighbouring
// bits: 5 with mask 3 at shift 3 writes 1, which is 0x08 in the byte.
uint8_t with_field(uint8_t value, uint32_t shift, uint32_t mask, uint32_t field) {
  return static_cast<uint8_t>((value & ~(mask << shift)) | (field & mask) << shift);
}
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The band limits of item 20, in 100 kHz steps above 76 MHz.
uint16_t band_low() { return u16_at(PF_CFG_Item(CFG_FM_BAND)); }
uint16_t band_high() { return u16_at(PF_CFG_Item(CFG_FM_BAND) + 2); }
// A zero upper limit, or a lower limit that isn't below it, means no custom band; register 3 bit 2
// then selects the band. Limits 115 and 320 describe 87.5 to 108 MHz and count as custom.
bool custom_band() { return band_high() != 0 && band_low() < band_high(); }

// Stamps the id into the caller's buffer and picks the queue by mode. Anything but transmit goes
// to the receive queue, FM_MODE_OFF included, so callers settle the mode first. The queue's result
// is discarded.
void post(uint8_t mode, uint8_t id, uint8_t event[3]) {
  event[0] = id;
  if (mode == FM_MODE_TX)
    (void)FM_TX_STATE_PostEvent(event);
  else
    (void)FM_RX_STATE_PostEvent(event);
}

}  // namespace

// --- Register file ----------------------------------------------------------------
uint32_t FM_CTRL_Init(void) {
  // Only the register file is reset; the search and radio fields beside it in the record keep
  // their values.
  std::memset(regs(), 0, FM_REG_COUNT);
  regs()[10] = 1;
  return 1;
}

void FM_CTRL_ReadRegs(uint32_t first, uint32_t count, uint8_t* buffer) {
  // A read that doesn't fit copies nothing and leaves the caller's buffer as it was, whereas
  // FM_CTRL_WriteRegs cuts a long write to size.
  if (count == 0 || first + count > FM_REG_COUNT) return;
  std::memcpy(buffer, regs() + first, count);
}

void FM_CTRL_WriteRegs(uint32_t first, uint32_t count, const uint8_t* bytes) {
  // Writes are dropped in register window mode. Otherwise they take the PFAL register path, unlike
  // FM_CTRL_SetReg, which stores straight into the array.
  if (first >= FM_REG_COUNT || PFAL_FM_IsRegWindowMode()) return;
  // Start 62 with count 5 is cut to 2. Since first is already known to be below 64, the
  // subtraction can't wrap.
  if (count > FM_REG_COUNT - first) count = FM_REG_COUNT - first;
  PFAL_I2C_EDL_WriteRegs(static_cast<uint8_t>(first), static_cast<uint8_t>(count), bytes);
}

uint8_t FM_CTRL_GetReg(uint32_t reg) { return reg < FM_REG_COUNT ? regs()[reg] : 0; }

void FM_CTRL_SetReg(uint32_t reg, uint8_t value) {
  if (reg < FM_REG_COUNT) regs()[reg] = value;
}

void FM_CTRL_ClearRegBits(uint32_t reg, uint8_t mask) {
  // The old byte comes from the array but the new one goes through FM_CTRL_WriteRegs, so the
  // change is lost in window mode. A register past the end reads as 0 and its write is refused.
  uint8_t v = static_cast<uint8_t>(FM_CTRL_GetReg(reg) & ~mask);
  FM_CTRL_WriteRegs(reg, 1, &v);
}

void FM_CTRL_SetRegBits(uint32_t reg, uint8_t mask) {
  uint8_t v = static_cast<uint8_t>(FM_CTRL_GetReg(reg) | mask);
  FM_CTRL_WriteRegs(reg, 1, &v);
}

uint8_t FM_CTRL_ReadClearTuneRequest(void) {
  // Bit 0 is the tune request that FM_CTRL_Tune tests. Reading consumes it, so a second call
  // returns 0 until it is set again.
  uint8_t was = bit(regs()[5], 0);
  regs()[5] = with_bit(regs()[5], 0, 0);
  return was;
}

void FM_CTRL_WriteRdsCounter(uint8_t value) { FM_CTRL_WriteRegs(27, 1, &value); }

uint16_t FM_CTRL_GetTunedChan(void) {
  // Ten channel bits sit in two registers: bits 8 to 1 in register 4, bit 0 in register 5 bit 1,
  // bit 9 in register 5 bit 2. Channel 640 is 64 in register 4 plus the bit 9 flag: 512 + 128.
  return static_cast<uint16_t>(bit(regs()[5], 2) << 9 | regs()[4] << 1 | bit(regs()[5], 1));
}

void FM_CTRL_SetTunedChan(uint16_t channel) {
  // The cast drops channel bit 9, which goes into register 5 next; the request and indicator bits
  // there are preserved.
  regs()[4] = static_cast<uint8_t>(channel >> 1);
  regs()[5] = with_bit(with_bit(regs()[5], 1, channel & 1), 2, channel >> 9 & 1);
}

// --- Accessors --------------------------------------------------------------------
uint16_t FM_CTRL_GetSrchPi(void) { return FM_CtrlVars.usSrchPi; }
void FM_CTRL_SetSrchPi(uint16_t pi) { FM_CtrlVars.usSrchPi = pi; }
uint8_t FM_CTRL_GetSrchMode(void) { return FM_CtrlVars.ucSrchMode; }
void FM_CTRL_SetSrchMode(uint8_t mode) { FM_CtrlVars.ucSrchMode = mode; }
uint8_t FM_CTRL_GetScanTime(void) { return FM_CtrlVars.ucScanTime; }
void FM_CTRL_SetScanTime(uint8_t seconds) { FM_CtrlVars.ucScanTime = seconds; }
uint8_t FM_CTRL_IsSrchUp(void) { return FM_CtrlVars.ucSrchDir == 0; }
void FM_CTRL_SetSrchDir(uint8_t direction) { FM_CtrlVars.ucSrchDir = direction; }
uint8_t FM_CTRL_GetSrchPty(void) { return FM_CtrlVars.ucSrchPty; }
void FM_CTRL_SetSrchPty(uint8_t pty) { FM_CtrlVars.ucSrchPty = pty; }
uint8_t FM_CTRL_GetSrchListCnt(void) { return FM_CtrlVars.ucSrchListCnt; }
void FM_CTRL_SetSrchListCnt(uint8_t count) { FM_CtrlVars.ucSrchListCnt = count; }
uint8_t FM_CTRL_GetSrchCmd(void) { return FM_CtrlVars.ucSrchCmd; }
void FM_CTRL_SetSrchCmd(uint8_t command) { FM_CtrlVars.ucSrchCmd = command; }
uint8_t FM_CTRL_IsRxEmphasis0(void) { return FM_CtrlVars.ucRxEmphasis == 0; }
uint8_t FM_CTRL_GetRxChSpacing(void) { return FM_CtrlVars.ucRxChSpacing; }
uint8_t FM_CTRL_GetRxHlsi(void) { return FM_CtrlVars.ucRxHlsi; }
uint8_t FM_CTRL_GetRxRdsStd(void) { return FM_CtrlVars.ucRxRdsStd; }
uint8_t FM_CTRL_IsRxRdsStd0(void) { return FM_CtrlVars.ucRxRdsStd == 0; }
uint8_t FM_CTRL_IsRdsOn(void) { return FM_CtrlVars.ucRdsOn; }
uint8_t FM_CTRL_IsTxEmphasis0(void) { return FM_CtrlVars.ucTxEmphasis == 0; }
uint8_t FM_CTRL_GetTxRdsStd(void) { return FM_CtrlVars.ucTxRdsStd; }
uint8_t FM_CTRL_IsTxRdsStd0(void) { return FM_CtrlVars.ucTxRdsStd == 0; }
uint8_t FM_CTRL_IsDefaultBandHigh(void) { return bit(regs()[3], 2) == 0; }

uint8_t FM_CTRL_IsRdsSwitch(uint32_t n) {
  if (n < 7) return bit(regs()[11], n);
  return n == 7 ? bit(regs()[12], 3) : 0;
}

uint8_t FM_CTRL_IsRdsGroupSwitch(uint32_t n) {
  return n < 3 ? bit(PF_CFG_Item(CFG_FM_RDS_CONFIG)[14], 2 + n) : 0;
}

uint8_t FM_CTRL_IsAudioBit(uint8_t mask) { return (regs()[9] & mask) != 0; }
uint8_t FM_CTRL_IsRange0Flag(void) { return bit(regs()[48], 3); }
uint8_t FM_CTRL_IsRange1Flag(void) { return bit(regs()[51], 3); }
void FM_CTRL_SetRange0Flag(uint8_t on) { regs()[48] = with_bit(regs()[48], 3, on); }
void FM_CTRL_SetRange1Flag(uint8_t on) { regs()[51] = with_bit(regs()[51], 3, on); }

namespace {

// A setter's field takes an accepted value and its register bits follow; any
// other value clears the bits and leaves the field.
void put_field(uint8_t* field, uint8_t value, uint8_t accepted, uint8_t* reg, uint32_t shift,
               uint32_t mask) {
  // The limit is separate from the mask because a two-bit field could hold 3. A spacing of 3
  // writes 0 into the register copy while ucRxChSpacing keeps its earlier value.
  if (value < accepted) {
    *field = value;
    *reg = with_field(*reg, shift, mask, value);
  } else {
    *reg = with_field(*reg, shift, mask, 0);
  }
}

}  // namespace

// Receive and transmit emphasis have their own fields but share bit 5 of the copy, so the last
// setter applied to a copy decides that bit.
void FM_CTRL_PutRxEmphasis(uint8_t v, uint8_t* reg3) { put_field(&FM_CtrlVars.ucRxEmphasis, v, 2, reg3, 5, 1); }
void FM_CTRL_PutTxEmphasis(uint8_t v, uint8_t* reg3) { put_field(&FM_CtrlVars.ucTxEmphasis, v, 2, reg3, 5, 1); }
void FM_CTRL_PutRxChSpacing(uint8_t v, uint8_t* reg3) { put_field(&FM_CtrlVars.ucRxChSpacing, v, 3, reg3, 3, 3); }
void FM_CTRL_PutRxHlsi(uint8_t v, uint8_t* reg3) { put_field(&FM_CtrlVars.ucRxHlsi, v, 3, reg3, 6, 3); }
void FM_CTRL_PutRdsOn(uint8_t v, uint8_t* reg10) { put_field(&FM_CtrlVars.ucRdsOn, v, 2, reg10, 0, 1); }

// The standard is kept whatever it is (2 means RDS off); only 0 and 1 are a bit.
void FM_CTRL_PutRxRdsStd(uint8_t v, uint8_t* reg10) {
  FM_CtrlVars.ucRxRdsStd = v;
  if (v < 2) *reg10 = with_bit(*reg10, 1, v);
}

void FM_CTRL_PutTxRdsStd(uint8_t v, uint8_t* reg10) {
  FM_CtrlVars.ucTxRdsStd = v;
  if (v < 2) *reg10 = with_bit(*reg10, 1, v);
}

// --- Channels ---------------------------------------------------------------------
uint16_t FM_CTRL_BandStartRawChan(void) {
  // Limits count 100 kHz and channels 50 kHz, hence the factor 2. The default start of 230 is 76
  // MHz + 11.5 MHz = 87.5 MHz.
  if (custom_band()) return static_cast<uint16_t>(2 * band_low());
  return bit(regs()[3], 2) ? 0 : 230;
}

uint16_t FM_CTRL_BandTopChan(void) {
  // The top is a distance from the band start, not a raw channel: limits 115 and 320 give 2 x 205
  // = 410. FM_CTRL_Tune still accepts a channel equal to it.
  if (custom_band()) return static_cast<uint16_t>(2 * (band_high() - band_low()));
  return bit(regs()[3], 2) ? 280 : 410;
}

uint32_t FM_CTRL_ChanToFreq(uint16_t channel) {
  return 50u * (FM_CTRL_BandStartRawChan() + channel) + 76000u;
}

uint32_t FM_CTRL_RawChanToFreq(uint16_t raw) { return 50u * raw + 76000u; }

uint16_t FM_CTRL_FreqToChan(uint32_t khz) {
  // Below 76 MHz the unsigned subtraction would wrap, so the answer is 0, the same as for the band
  // start. On the default band 98100 kHz gives 442 - 230 = 212, and a frequency between two steps
  // rounds down.
  if (khz < 76000) return 0;
  return static_cast<uint16_t>((khz - 76000) / 50 - FM_CTRL_BandStartRawChan());
}

uint16_t FM_CTRL_ChanToRawChan(uint16_t channel) {
  return static_cast<uint16_t>(FM_CTRL_BandStartRawChan() + channel);
}

// --- Command helpers ----------------------------------------------------------------
void FM_CTRL_SetMode(uint8_t reg3, uint8_t event[3]) {
  uint8_t m = reg3 & 3;
  event[2] = m;
  if (FM_GetMode() == FM_MODE_OFF) {
    // Mode 0 while already off posts nothing. Any other request sets the mode before posting,
    // because the mode picks the queue; a request of 3 from off becomes receive.
    if (m == 0) return;
    FM_SetMode(m == 2 ? FM_MODE_TX : FM_MODE_RX);
  }
  uint8_t mode = FM_GetMode();
  // Mode 3 has a different event id in each state machine. The target is the mode already active,
  // so a receive request during transmit still reaches the transmit queue, as event 1 with the
  // wanted mode in event[2].
  uint8_t id = m == 0 ? 0 : m == 3 ? (mode == FM_MODE_TX ? 13 : 10) : 1;
  post(mode, id, event);
  PFAL_FM_CORE_SetSide((reg3 >> 6 & 3) == 2 ? 2 : 1);
}

void FM_CTRL_Tune(uint8_t reg5, uint8_t event[3]) {
  // Register 4 must already hold the middle channel bits, because only register 5 arrives as an
  // argument.
  uint16_t reg4 = regs()[4];
  uint16_t channel = static_cast<uint16_t>((bit(reg5, 2) ? 256 + reg4 : reg4) * 2 + bit(reg5, 1));
  event[1] = 0;
  // One byte carries just the low part of the channel: 300 travels as 44.
  event[2] = static_cast<uint8_t>(channel);
  // Without the request bit the buffer is filled but nothing is posted, so channel bits can change
  // without a tune.
  if (!bit(reg5, 0)) return;
  uint8_t mode = FM_GetMode();
  if (mode == FM_MODE_TX && FM_CTRL_IsTxBlockedChan(channel)) {
    PF_SetLastError(FM_ERR_INVALID, 5, 0);
    return;
  }
  // The band check comes before the mode check, so a channel above the band reports detail 4 even
  // while the radio is off.
  if (channel > FM_CTRL_BandTopChan()) {
    PF_SetLastError(FM_ERR_INVALID, 4, 0xFF);
    return;
  }
  if (mode == FM_MODE_OFF) {
    PF_SetLastError(FM_ERR_NOT_ALLOWED, 5, 1);
    return;
  }
  post(mode, 2, event);
}

void FM_CTRL_SetAudioCtrl(uint8_t reg9, uint8_t event[3]) {
  event[2] = reg9;
  // The register is written in every mode; the event is added only for an active receiver.
  PFAL_I2C_EDL_SetReg(9, reg9);
  if (FM_GetMode() == FM_MODE_RX) post(FM_MODE_RX, 3, event);
}

uint8_t FM_CTRL_StartSearch(uint8_t event[3]) {
  const CTRL_VARS& c = FM_CtrlVars;
  event[2] = c.ucSrchMode;
  // Parameters are checked before the mode and the command, so a scan time of 16 in mode 1 returns
  // 3 even for a cancel.
  if (c.ucSrchMode == 1 && c.ucScanTime > 15) return 3;
  if (c.ucSrchMode == 7 && bit(regs()[3], 2) && band_low() == 0 && band_high() == 0) return 3;
  // A cancel with no receiver running has nothing to do and counts as success; a start is refused.
  if (FM_GetMode() != FM_MODE_RX) return c.ucSrchCmd == 1 ? 2 : 0;
  if (c.ucSrchCmd == 1) {
    // Search modes 4 to 7 are refused while ucRdsOn is 0. A cancel skips this test.
    if (c.ucSrchMode >= 4 && c.ucSrchMode <= 7 && !c.ucRdsOn) return 2;
    post(FM_MODE_RX, 5, event);
  } else {
    post(FM_MODE_RX, 4, event);
  }
  return 0;
}

// While the radio is off nothing is posted: the register keeps the setting for the
// next enable, and the receive queue stays free for the enable's own event.
void FM_CTRL_SetRdsCtrl(uint8_t reg10, uint8_t event[3]) {
  event[2] = reg10 & 1;
  uint8_t mode = FM_GetMode();
  if (mode == FM_MODE_OFF) return;
  post(mode, mode == FM_MODE_TX ? 3 : 6, event);
}

void FM_CTRL_SetRange(uint32_t first_reg, uint8_t kind, uint32_t low_khz, uint32_t high_khz,
                      uint8_t event[3]) {
  // A range fills three consecutive registers, so 61 is the last start that fits.
  if (first_reg + 2 >= FM_REG_COUNT) return;
  uint16_t low = static_cast<uint16_t>((low_khz - 76000) / 50);
  uint16_t high = static_cast<uint16_t>((high_khz - 76000) / 50);
  // The first register packs edge bits 9 and 8 (high edge in bits 7-6, low edge in 5-4), keeps the
  // flag in bit 3, and adds the kind and a set bit 0. For 98.0 to 98.2 MHz, kind 1, flag clear,
  // the edges are 440 and 444 and the bytes are 0x53, 0xB8, 0xBC.
  regs()[first_reg] = static_cast<uint8_t>((high >> 8 & 3) << 6 | (low >> 8 & 3) << 4 |
                                           (regs()[first_reg] & 8) | (kind & 3) << 1 | 1);
  regs()[first_reg + 1] = static_cast<uint8_t>(low);
  regs()[first_reg + 2] = static_cast<uint8_t>(high);
  // Outside receive mode, or without a custom band, the range is only stored and the current
  // channel isn't touched.
  if (FM_GetMode() != FM_MODE_RX || !custom_band()) return;
  constexpr uint8_t kSearching = 3;
  bool searching = FM_RX_STATE_GetState() == kSearching;
  // Twice the lower limit turns the band-relative channel into the raw steps the edges use. Both
  // edges count as inside the range.
  uint32_t current = (searching ? FM_RX_STATE_SEARCHING_GetSrchFreq() : FM_CTRL_GetTunedChan()) + 2u * band_low();
  if (current < low || current > high) return;
  if (searching) {
    PFAL_FM_SSBI_Write(0x88E2, 0);
    PFAL_FM_SSBI_Write(0x88E3, 0);
    return;
  }
  if (kind == 0) PFAL_FM_CORE_SetSide(FM_CtrlVars.ucRxHlsi == 2 ? 2 : 1);
  // The request bit is forced on because FM_CTRL_Tune posts nothing without it; the channel is the
  // one already in the registers.
  FM_CTRL_Tune(static_cast<uint8_t>(regs()[5] | 1), event);
}

// --- Status reporting -------------------------------------------------------------
void FM_CTRL_UpdateIndicator(uint32_t kind, uint8_t on) {
  uint8_t masks = PF_CFG_Item(CFG_FM_EVENT_MASKS)[0];
  if (kind == 0) {
    regs()[5] = with_bit(regs()[5], 5, on);
    // With mask bit 4 set this event goes out on each call, changed or not, while the RDS sync
    // event below also needs a change of state.
    if (bit(masks, 4)) {
      PFAL_FM_SYS_Metrics m;
      PFAL_FM_SYS_GetMetrics(&m);
      HCI_FM_EvtServiceAvailable(on, static_cast<uint8_t>(m.sinr), m.ucIntfCnt);
    }
  } else if (kind == 2 && bit(regs()[5], 7) != (on != 0)) {
    // The bit is stored before the mask is tested, so a masked change is still remembered and
    // isn't reported later as new.
    regs()[5] = with_bit(regs()[5], 7, on);
    if (bit(masks, 6)) HCI_FM_EvtRdsSyncStatus(on);
  }
}

void FM_CTRL_ReportTuneStatus(uint8_t status) {
  PFAL_FM_SYS_Metrics m;
  PFAL_FM_SYS_GetMetrics(&m);
  uint32_t khz = FM_CTRL_ChanToFreq(FM_CTRL_GetTunedChan());
  FM_MSG("fm_ctrl", "Tune Metrics - usFreq: %d, lMpxDcc: %d, Rmssi: %d, sinr: %d, ucIntfCnt: %d", khz,
         m.lMpxDcc, static_cast<int8_t>(m.Rmssi), m.sinr, m.ucIntfCnt);
  HCI_FM_EvtTuneStatus(status, khz, bit(regs()[5], 5), static_cast<int8_t>(m.Rmssi), bit(regs()[30], 0),
                       bit(regs()[5], 7), regs()[9] & 3, m.sinr, m.ucIntfCnt);
}

// Seven ranges of 9-bit edges in 100 kHz steps above 76 MHz; a low edge of 511 ends
// the list.
uint8_t FM_CTRL_IsTxBlockedChan(uint16_t channel) {
  const uint8_t* t = PF_CFG_Item(CFG_FM_TX_BLOCKED);
  uint32_t raw = FM_CTRL_ChanToRawChan(channel);
  for (uint32_t k = 0; k < 7; ++k) {
    // Bytes 14 and 15 hold the ninth bit of the low and high edges, one bit per range, which is
    // how an edge can reach 511.
    uint32_t low = t[2 * k] | (t[14] >> k & 1u) << 8;
    if (low == 511) break;
    uint32_t high = t[2 * k + 1] | (t[15] >> k & 1u) << 8;
    // Edges are in 100 kHz steps and raw channels in 50 kHz steps. A range from 221 to 221 blocks
    // raw channel 442 alone, which is 98.1 MHz.
    if (raw >= 2 * low && raw <= 2 * high) return 1;
  }
  return 0;
}
