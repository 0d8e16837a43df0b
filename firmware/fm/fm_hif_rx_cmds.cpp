// The receiver command handlers: checks of the host's parameters, then stores in
// the control record, the register file and the configuration items, and the
// command operations that hand the work to the receive state machine.
#include "fm_hif_rx_cmds.h"

#include <cstring>

#include "fm_ctrl.h"
#include "fm_hci.h"
#include "fm_log.h"
#include "fm_rx_rds.h"
#include "fm_rx_state.h"
#include "pf_cfg.h"
#include "pf_platform.h"
#include "pfal_fm_ssbi.h"
#include "pfal_fm_sys.h"

namespace {

constexpr const char* kFile = "fm_hif_cmds";
constexpr uint32_t kBandBaseKhz = 76000;
constexpr uint32_t kBandSpanKhz = 32000;

bool radio_off(uint8_t* status) {
  if (FM_GetMode() != FM_MODE_OFF) return false;
  *status = FM_STATUS_NOT_ALLOWED;
  return true;
}

bool threshold_version(uint32_t v) { return v == 0x100 || v == 0x110; }

void put_u16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> 8 * i);
}

// Copies `n` bytes that run on through consecutive items from `first` on.
void copy_items(uint32_t first, uint32_t n, uint8_t* out) {
  for (uint32_t id = first; n; ++id) {
    uint32_t take = PF_CFG_ItemLength(id) < n ? PF_CFG_ItemLength(id) : n;
    if (take == 0) return;
    std::memcpy(out, PF_CFG_Item(id), take);
    out += take;
    n -= take;
  }
}

void set_audio_ctrl(uint8_t reg9) {
  FM_CTRL_SetReg(9, reg9);
  uint8_t event[3] = {0, 0xFF, 0};
  FM_CTRL_SetAudioCtrl(reg9, event);
}

uint8_t start_search() {
  uint8_t event[3] = {0, 0xFF, 0};
  return FM_CTRL_StartSearch(event);
}

// One line per table byte; the format must be a literal at each use (a message's
// descriptor is static).
#define FM_LOG_TABLE(fmt, table) \
  for (uint32_t i_ = 0; i_ < 50; ++i_) FM_MSG(kFile, fmt, i_, (table)[i_])

}  // namespace

// --- Power ------------------------------------------------------------------------------

void FM_HIF_CMD_EnableReceiver(uint8_t* status) {
  *status = FM_STATUS_SUCCESS;
  uint8_t reg3 = static_cast<uint8_t>(FM_CTRL_GetReg(3) | 1);
  FM_CTRL_PutRxEmphasis(FM_CtrlVars.ucRxEmphasis ? 1 : 0, &reg3);
  uint8_t reg10 = FM_CTRL_GetReg(10);
  switch (FM_CtrlVars.ucRxRdsStd) {
    case 0:
    case 1:
      FM_CTRL_PutRdsOn(1, &reg10);
      FM_CTRL_PutRxRdsStd(FM_CtrlVars.ucRxRdsStd, &reg10);
      break;
    case 2: FM_CTRL_PutRdsOn(0, &reg10); break;
    default: FM_AssertFailed("fm_hif_cmds.c", 211); return;
  }
  FM_CTRL_SetReg(3, reg3);
  FM_CTRL_SetReg(10, reg10);
  uint8_t event[3] = {0, 0xFF, 0};
  FM_CTRL_SetMode(reg3, event);
}

void FM_HIF_CMD_DisableReceiver(uint8_t* status) {
  *status = FM_STATUS_SUCCESS;
  uint8_t reg3 = static_cast<uint8_t>(FM_CTRL_GetReg(3) & ~1);
  FM_CTRL_SetReg(3, reg3);
  uint8_t event[3] = {0, 0xFF, 0};
  FM_CTRL_SetMode(reg3, event);
}

// --- Audio control ----------------------------------------------------------------------

void FM_HIF_CMD_SetMuteMode(uint8_t mode, uint8_t soft_mute, uint8_t* status) {
  if (radio_off(status)) return;
  if (mode > 3 || soft_mute > 1) {
    *status = FM_STATUS_INVALID;
    return;
  }
  set_audio_ctrl(static_cast<uint8_t>((FM_CTRL_GetReg(9) & ~0x07) | mode | soft_mute << 2));
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_SetAudioSwitches(const uint8_t switches[4], uint8_t* status) {
  if (radio_off(status)) return;
  static const uint8_t kBits[4] = {3, 4, 5, 7};
  uint8_t reg9 = FM_CTRL_GetReg(9) & 0x47;
  for (uint32_t i = 0; i < 4; ++i) {
    if (switches[i] > 1) {
      *status = FM_STATUS_INVALID;
      return;
    }
    reg9 = static_cast<uint8_t>(reg9 | switches[i] << kBits[i]);
  }
  set_audio_ctrl(reg9);
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_SetAudioBit6(uint8_t value, uint8_t* status) {
  if (radio_off(status)) return;
  if (value > 1) {
    *status = FM_STATUS_INVALID;
    return;
  }
  set_audio_ctrl(static_cast<uint8_t>((FM_CTRL_GetReg(9) & 0xBF) | value << 6));
  *status = FM_STATUS_SUCCESS;
}

// --- Signal thresholds ------------------------------------------------------------------

void FM_HIF_CMD_SetSignalThreshold(uint8_t level, uint8_t* status) {
  if (radio_off(status)) return;
  if (!threshold_version(ChipInfo_GetVersion())) {
    FM_MSG(kFile, "FM_HIF_CMD_SetSignalThreshold: Unsupported command");
    *status = FM_STATUS_UNSUPPORTED;
    return;
  }
  static const int8_t kLevels[4] = {-100, -80, -60, -40};
  if (level > 3) {
    *status = FM_STATUS_INVALID;
    return;
  }
  uint8_t* cfg = PF_CFG_Item(CFG_FM_RX_CONFIG);
  cfg[12] = cfg[13] = static_cast<uint8_t>(kLevels[level]);
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_GetSignalThreshold(uint8_t* status, uint8_t* level) {
  *level = 0;
  if (radio_off(status)) return;
  int8_t t = static_cast<int8_t>(PF_CFG_Item(CFG_FM_RX_CONFIG)[12]);
  *level = t <= -100 ? 0 : t <= -80 ? 1 : t <= -60 ? 2 : 3;
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_SetChannelDetectionThresholds(const uint8_t v[4], uint8_t* status) {
  if (radio_off(status)) return;
  constexpr const char* kName = "FM_HIF_CMD_SetChannelDetectionThresholds";
  *status = FM_STATUS_INVALID;
  if (threshold_version(ChipInfo_GetVersion())) {
    FM_MSG(kFile, "%s: Unsupported command", kName);
    *status = FM_STATUS_UNSUPPORTED;
    return;
  }
  if (v[1] == 0) {
    FM_MSG(kFile, "%s: Invalid ucNoOfSinrSamples %d", kName, static_cast<int8_t>(v[1]));
    return;
  }
  if (v[2] >= v[3]) {
    FM_MSG(kFile, "%s: Invalid threshold delta ucIntfDetThLow %d ucIntfDetThHigh %d", kName, v[2], v[3]);
    return;
  }
  FM_MSG(kFile, "%s: sinrAcqzshnThreshld %d ucNoOfSinrSamples %d", kName, static_cast<int8_t>(v[0]),
         static_cast<int8_t>(v[1]));
  FM_MSG(kFile, "%s: ucIntfDetThLow %d ucIntfDetThHigh %d", kName, v[2], v[3]);
  std::memcpy(PF_CFG_Item(CFG_FM_RX_CONFIG) + 19, v, 4);
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_GetChannelDetectionThresholds(uint8_t* status, uint8_t out[4]) {
  if (radio_off(status)) return;
  constexpr const char* kName = "FM_HIF_CMD_GetChannelDetectionThresholds";
  std::memcpy(out, PF_CFG_Item(CFG_FM_RX_CONFIG) + 19, 4);
  FM_MSG(kFile, "%s: sinrAcqzshnThreshld %d ucNoOfSinrSamples %d", kName, static_cast<int8_t>(out[0]),
         static_cast<int8_t>(out[1]));
  FM_MSG(kFile, "%s: ucIntfDetThLow %d ucIntfDetThHigh %d", kName, out[2], out[3]);
  *status = FM_STATUS_SUCCESS;
}

// Soft mute: item 46 bytes 4-8 and the table from byte 9.
void FM_HIF_CMD_SetSoftMute(const uint8_t p[55], uint8_t* status) {
  if (radio_off(status)) return;
  *status = FM_STATUS_INVALID;
  if (p[0] > 1) {
    FM_MSG(kFile, "FM_HIF_CMD_SetSoftMute: Invalid ucSMuteType %d", p[0]);
    return;
  }
  if (p[4] >= 50) {
    FM_MSG(kFile, "FM_HIF_CMD_SetSoftMute: Invalid ucSMuteIndexHi %d", p[4]);
    return;
  }
  FM_MSG(kFile, "FM_HIF_CMD_SetSoftMute: ucSMuteType %d scSMuteRampRate %d", p[0], static_cast<int8_t>(p[1]));
  FM_MSG(kFile, "FM_HIF_CMD_SetSoftMute: scSMuteSinrHi %d scSMuteRmssiHi %d", static_cast<int8_t>(p[2]),
         static_cast<int8_t>(p[3]));
  FM_MSG(kFile, "FM_HIF_CMD_SetSoftMute: ucSMuteIndexHi %d", p[4]);
  FM_LOG_TABLE("FM_HIF_CMD_SetSoftMute: pSMuteIndex0_49[%d] %d", p + 5);
  std::memcpy(PF_CFG_Item(46) + 4, p, 55);
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_GetSoftMute(uint8_t* status, uint8_t out[55]) {
  if (radio_off(status)) return;
  std::memcpy(out, PF_CFG_Item(46) + 4, 55);
  FM_MSG(kFile, "FM_HIF_CMD_GetSoftMute: ucSMuteType %d scSMuteRampRate %d", out[0], static_cast<int8_t>(out[1]));
  FM_MSG(kFile, "FM_HIF_CMD_GetSoftMute: scSMuteSinrHi %d scSMuteRmssiHi %d", static_cast<int8_t>(out[2]),
         static_cast<int8_t>(out[3]));
  FM_MSG(kFile, "FM_HIF_CMD_GetSoftMute: ucSMuteIndexHi %d", out[4]);
  FM_LOG_TABLE("FM_HIF_CMD_GetSoftMute: pSMuteIndex0_49[%d] %d", out + 5);
  *status = FM_STATUS_SUCCESS;
}

// Blend: item 44 bytes 0-7 and the table from byte 8.
void FM_HIF_CMD_SetBlend(const uint8_t p[58], uint8_t* status) {
  if (radio_off(status)) return;
  *status = FM_STATUS_INVALID;
  if (p[0] > 2) {
    FM_MSG(kFile, "FM_HIF_CMD_SetBlend: Invalid ucBlendType %d", p[0]);
    return;
  }
  if (p[7] >= 50) {
    FM_MSG(kFile, "FM_HIF_CMD_SetBlend: Invalid ucBlendIndexHi %d", p[7]);
    return;
  }
  FM_MSG(kFile, "FM_HIF_CMD_SetBlend: ucBlendType %d ucBlendRampRateUp %d", p[0], p[1]);
  FM_MSG(kFile, "FM_HIF_CMD_SetBlend: ucBlendDebounceNumSampleUp %d ucBlendDebounceIdxUp %d", p[2], p[3]);
  FM_MSG(kFile, "FM_HIF_CMD_SetBlend: ucBlendSinrIdxSkipStep %d scBlendSinrHi %d", p[4], static_cast<int8_t>(p[5]));
  FM_MSG(kFile, "FM_HIF_CMD_SetBlend: scBlendRmssiHi %d ucBlendIndexHi %d", static_cast<int8_t>(p[6]), p[7]);
  FM_LOG_TABLE("FM_HIF_CMD_SetBlend: pBlendIndex0_49[%d] %d", p + 8);
  std::memcpy(PF_CFG_Item(44), p, 58);
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_GetBlend(uint8_t* status, uint8_t out[58]) {
  if (radio_off(status)) return;
  std::memcpy(out, PF_CFG_Item(44), 58);
  FM_MSG(kFile, "FM_HIF_CMD_GetBlend: ucpBlendType %d ucpBlendRampRateUp %d", out[0], out[1]);
  FM_MSG(kFile, "FM_HIF_CMD_GetBlend: ucpBlendDebounceNumSampleUp %d ucpBlendDebounceIdxUp %d", out[2], out[3]);
  FM_MSG(kFile, "FM_HIF_CMD_GetBlend: ucpBlendSinrIdxSkipStep %d scpBlendSinrHi %d", out[4],
         static_cast<int8_t>(out[5]));
  FM_MSG(kFile, "FM_HIF_CMD_GetBlend: scpBlendRmssiHi %d ucpBlendIndexHi %d", static_cast<int8_t>(out[6]), out[7]);
  FM_LOG_TABLE("FM_HIF_CMD_GetBlend: pBlendIndex0_49[%d] %d", out + 8);
  *status = FM_STATUS_SUCCESS;
}

// --- Station and RDS reads --------------------------------------------------------------

void FM_HIF_CMD_GetStationParameters(uint8_t* status, uint8_t out[11]) {
  if (radio_off(status)) return;
  PFAL_FM_SYS_Metrics m;
  PFAL_FM_SYS_GetMetrics(&m);
  put_u32(out, FM_CTRL_ChanToFreq(FM_CTRL_GetTunedChan()));
  out[4] = FM_CTRL_GetReg(5) >> 5 & 1;
  out[5] = m.Rmssi;
  out[6] = FM_CTRL_GetReg(30) & 1;
  out[7] = FM_CTRL_GetReg(5) >> 7 & 1;
  out[8] = FM_CTRL_GetReg(9) & 3;
  out[9] = static_cast<uint8_t>(m.sinr);
  out[10] = m.ucIntfCnt;
  *status = FM_STATUS_SUCCESS;
}

// Item 1: {flags and count, PTY, u16 PI}; entries of 9 bytes from item 2 on. The
// count's four bits could name more entries than items 2-7 hold: it is cut to them.
uint32_t FM_HIF_CMD_GetProgramService(uint8_t* status, uint8_t* out) {
  if (radio_off(status)) return 0;
  const uint8_t* h = PF_CFG_Item(1);
  put_u16(out, h[2] | h[3] << 8);
  out[2] = h[1];
  for (uint32_t i = 0; i < 4; ++i) out[3 + i] = h[0] >> (4 + i) & 1;
  uint32_t count = h[0] & 0x0F;
  if (count > FM_HIF_PS_MAX_ENTRIES) count = FM_HIF_PS_MAX_ENTRIES;
  out[7] = static_cast<uint8_t>(count);
  copy_items(2, 9 * count, out + 8);
  *status = FM_STATUS_SUCCESS;
  return 8 + 9 * count;
}

// Item 8: {text length, PTY, u16 PI, flags}; the text from item 9 on, at most the
// 64 bytes of items 9-12.
uint32_t FM_HIF_CMD_GetRadioText(uint8_t* status, uint8_t* out) {
  if (radio_off(status)) return 0;
  const uint8_t* h = PF_CFG_Item(8);
  put_u16(out, h[2] | h[3] << 8);
  out[2] = h[1];
  out[3] = h[4] & 1;
  out[4] = h[4] >> 1 & 1;
  uint32_t n = h[0] < FM_HIF_RT_MAX_BYTES ? h[0] : FM_HIF_RT_MAX_BYTES;
  copy_items(9, n, out + 5);
  *status = FM_STATUS_SUCCESS;
  return 5 + n;
}

uint32_t FM_HIF_CMD_GetAfList(uint8_t* status, uint8_t* out) {
  if (radio_off(status)) return 0;
  const uint8_t* h = PF_CFG_Item(13);
  std::memcpy(out, h, 6);
  uint32_t count = h[6] < FM_RDS_AF_LIST_SIZE ? h[6] : FM_RDS_AF_LIST_SIZE;
  out[6] = static_cast<uint8_t>(count);
  for (uint32_t n = 0; n < count; ++n) put_u32(out + 7 + 4 * n, FM_RX_STATE_AfEntry(n));
  *status = FM_STATUS_SUCCESS;
  return 7 + 4 * count;
}

// --- Searches ---------------------------------------------------------------------------

void FM_HIF_CMD_SearchStations(uint8_t mode, uint8_t dwell, uint8_t direction, uint8_t* status) {
  if (FM_GetMode() == FM_MODE_OFF) {
    FM_MSG(kFile, "FM_HIF_CMD_SearchStations: Invalid state");
    *status = FM_STATUS_NOT_ALLOWED;
    return;
  }
  *status = FM_STATUS_INVALID;
  if (mode > 1) {
    FM_MSG(kFile, "FM_HIF_CMD_SearchStations: Invalid srchMode %d", mode);
    return;
  }
  if (mode == 1 && dwell > 15) {
    FM_MSG(kFile, "FM_HIF_CMD_SearchStations: Invalid scanTime %d", dwell);
    return;
  }
  if (direction > 1) {
    FM_MSG(kFile, "FM_HIF_CMD_SearchStations: Invalid srchDir %d", direction);
    return;
  }
  FM_CTRL_SetSrchMode(mode);
  FM_CTRL_SetScanTime(dwell);
  FM_CTRL_SetSrchDir(direction);
  FM_CTRL_SetSrchCmd(1);
  *status = start_search();
}

void FM_HIF_CMD_SearchRdsStations(uint8_t kind, uint8_t dwell, uint8_t direction, uint8_t pty, uint16_t pi,
                                  uint8_t* status) {
  if (radio_off(status)) return;
  if (kind > 3 || (kind == 1 && (dwell == 0 || dwell > 15)) || direction > 1) {
    *status = FM_STATUS_INVALID;
    return;
  }
  FM_CTRL_SetSrchMode(static_cast<uint8_t>(4 + kind));
  FM_CTRL_SetScanTime(dwell);
  FM_CTRL_SetSrchDir(direction);
  FM_CTRL_SetSrchPty(pty);
  FM_CTRL_SetSrchPi(pi);
  FM_CTRL_SetSrchCmd(1);
  *status = start_search();
}

void FM_HIF_CMD_SearchStationList(uint8_t kind, uint8_t direction, uint32_t count, uint8_t pty,
                                  uint8_t* status) {
  if (radio_off(status)) return;
  bool counted = kind <= 1;
  if (direction > 1 || kind > 4 || (counted && (count == 0 || count > 20)) || (kind == 4 && pty == 0)) {
    *status = FM_STATUS_INVALID;
    return;
  }
  FM_CTRL_SetSrchMode(kind == 1 || kind == 3 ? 3 : 2);
  FM_CTRL_SetSrchDir(direction);
  FM_CTRL_SetSrchListCnt(counted ? static_cast<uint8_t>(count) : 0);
  FM_CTRL_SetSrchPty(kind == 4 ? pty : 0);
  FM_CTRL_SetSrchCmd(1);
  *status = start_search();
}

void FM_HIF_CMD_CancelSearch(uint8_t* status) {
  if (radio_off(status)) return;
  FM_CTRL_SetSrchCmd(2);
  *status = start_search();
}

// --- RDS processing ---------------------------------------------------------------------

void FM_HIF_CMD_SetRdsGroupMask(uint32_t mask, uint32_t threshold, uint8_t processing, uint8_t* status) {
  if (radio_off(status)) return;
  if (threshold < 1 || threshold > 21 || processing > 1) {
    *status = FM_STATUS_INVALID;
    return;
  }
  uint8_t* rds = PF_CFG_Item(CFG_FM_RDS_CONFIG);
  put_u32(rds, ~mask);
  rds[13] = static_cast<uint8_t>(threshold);
  FM_CTRL_SetReg(11, static_cast<uint8_t>((FM_CTRL_GetReg(11) & ~1) | processing));
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_SetRdsGroupProcessing(uint32_t options, uint8_t* status) {
  if (radio_off(status)) return;
  uint8_t reg11 = FM_CTRL_GetReg(11) & 0x87;
  uint8_t& groups = PF_CFG_Item(CFG_FM_RDS_CONFIG)[14];
  groups &= 0xE2;
  if (options & 0x01) {
    reg11 |= 0x08;
    FM_RX_RDS_ResetRt();
  }
  if (options & 0x06) {
    reg11 |= 0x10;
    FM_RX_RDS_ResetPs();
    if (options & 0x04) groups |= 0x01;
  }
  if (options & 0x08) reg11 |= 0x20;
  if (options & 0x10) reg11 |= 0x40;
  if (options & 0x20) {
    groups |= 0x04;
    FM_RX_RDS_ResetGroup1();
  }
  if (options & 0x40) {
    groups |= 0x08;
    FM_RX_RDS_ResetPtyn();
  }
  if (options & 0x80) {
    groups |= 0x10;
    FM_RX_RDS_ResetRtPlus();
  }
  FM_CTRL_SetReg(11, reg11);
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_SetEventMask(uint8_t mask, uint8_t* status) {
  if (radio_off(status)) return;
  uint8_t& b = PF_CFG_Item(CFG_FM_EVENT_MASKS)[0];
  b = static_cast<uint8_t>((b & 0x2F) | (mask & 1) << 4 | (mask >> 1 & 1) << 6 | (mask >> 2 & 1) << 7);
  *status = FM_STATUS_SUCCESS;
}

// --- Frequency ranges -------------------------------------------------------------------

void FM_HIF_CMD_SetFrequencyRanges(uint8_t count, const uint8_t* records, uint8_t* status) {
  if (radio_off(status)) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = records + 10 * i;
    uint32_t low = r[2] | r[3] << 8 | r[4] << 16 | static_cast<uint32_t>(r[5]) << 24;
    uint32_t high = r[6] | r[7] << 8 | r[8] << 16 | static_cast<uint32_t>(r[9]) << 24;
    if (r[0] > 4 || r[1] > 3 || low - kBandBaseKhz > kBandSpanKhz || high - kBandBaseKhz > kBandSpanKhz) {
      *status = FM_STATUS_INVALID;
      return;
    }
    uint8_t event[3] = {0, 0xFF, 0};
    FM_CTRL_SetRange(48 + 3u * r[0], r[1], low, high, event);
  }
  *status = FM_STATUS_SUCCESS;
}

void FM_HIF_CMD_SetRangeFlags(uint8_t selector, uint8_t* status) {
  if (radio_off(status)) return;
  if (selector > 2) {
    *status = FM_STATUS_INVALID;
    return;
  }
  FM_CTRL_SetRange0Flag(selector == 1);
  FM_CTRL_SetRange1Flag(selector == 2);
  uint8_t v = 0;
  (void)PFAL_FM_SSBI_Read(0x146, &v);
  uint8_t flag = FM_CTRL_IsRange0Flag() ? 0x40 : FM_CTRL_IsRange1Flag() ? 0x80 : 0;
  (void)PFAL_FM_SSBI_Write(0x146, static_cast<uint8_t>((v & 0x3F) | flag));
  *status = FM_STATUS_SUCCESS;
}
