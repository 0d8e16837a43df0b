#include "pfal_fm_sys.h"

#include <cmath>
#include <cstdlib>

#include "chip_io.h"
#include "dalsys.h"
#include "fm_ctrl.h"
#include "fm_hci.h"
#include "fm_log.h"
#include "fm_rx_state.h"
#include "fm_state_queue.h"
#include "pf_cfg.h"
#include "pf_platform.h"
#include "pf_tmr.h"
#include "pfal_fm_core.h"
#include "pfal_fm_regs.h"
#include "pfal_fm_rxtx.h"
#include "pfal_fm_tune.h"

using namespace pfal_fm;

PFAL_FM_SYS_VarsRec PFAL_FM_SYS_Vars;
PFAL_FM_SYS_FilterRec PFAL_FM_SYS_Filter;

namespace {

constexpr char kFile[] = "pfal_fm_sys.c";
constexpr uint32_t kDemod = PFAL_FM_DEMOD_BASE;
constexpr uint8_t kSearching = 3;
constexpr uint8_t kAfTuning = 4;
constexpr uint8_t kTuning = 2;
constexpr uint32_t kPilotTimer = 12;
constexpr uint32_t kSinrWaitUs = 533;

struct {
  uint16_t channel;
  uint8_t switched;
} g_intf;
uint8_t g_pilot;

int8_t s8(uint8_t v) { return static_cast<int8_t>(v); }
int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
const uint8_t* item(uint32_t id) { return PF_CFG_Item(id); }

// P(i) = 16 x 10^(i/10), rounded; P(85) saturates.
uint32_t power16(uint32_t i) {
  static uint32_t table[86];
  static bool ready = false;
  if (!ready) {
    for (uint32_t k = 0; k < 85; ++k) table[k] = static_cast<uint32_t>(std::llround(16.0 * std::pow(10.0, k / 10.0)));
    table[85] = 0xFFFFFFFFu;
    ready = true;
  }
  return table[i < 85 ? i : 85];
}

bool is_asat_version(uint32_t v) { return v == 0x200 || v == 0x1200 || v == 0x4100 || v == 0x5100; }

uint8_t blend_max() {
  uint8_t m = item(44)[7];
  return m > PFAL_FM_SYS_MAX_INDEX ? PFAL_FM_SYS_MAX_INDEX : m;
}
uint8_t smute_max() {
  uint8_t m = item(46)[8];
  return m > PFAL_FM_SYS_MAX_INDEX ? PFAL_FM_SYS_MAX_INDEX : m;
}
uint16_t blend_table(int32_t i) { return item(44)[8 + clamp(i, 0, PFAL_FM_SYS_MAX_INDEX)]; }
uint16_t smute_table(int32_t i) { return item(46)[9 + clamp(i, 0, PFAL_FM_SYS_MAX_INDEX)]; }

// An index below its highest by a threshold difference; negative becomes 0.
int32_t index_below(int32_t max, int32_t value) {
  int8_t i = static_cast<int8_t>(max - value);
  return i < 0 ? 0 : i;
}

int32_t blend_target(int32_t s, int32_t r) {
  const uint8_t* c = item(44);
  int32_t m = blend_max();
  int32_t i1 = s > s8(c[5]) ? m : index_below(m, (c[4] + 1) * (s8(c[5]) - s));
  int32_t i2 = r > s8(c[6]) ? m : index_below(m, s8(c[6]) - r);
  switch (c[0]) {
    case 1: return i1;
    case 2: return i2;
    case 0: break;
    default: FM_MSG("pfal_fm_sys", "ERROR on CFG_FM_BLEND_BLENDTYPE"); break;
  }
  return i1 < i2 ? i1 : i2;
}

int32_t smute_target(int32_t s, int32_t r) {
  const uint8_t* c = item(46);
  int32_t m = smute_max();
  int32_t i1 = s > s8(c[6]) ? m : index_below(m, s8(c[6]) - s);
  if (c[4] != 1) return i1;
  int32_t i2 = r > s8(c[7]) ? m : index_below(m, s8(c[7]) - r);
  return i1 < i2 ? i1 : i2;
}

// Moves `from` toward `to` by at most `rate` (0: at once), within 0..max.
int32_t step_toward(int32_t from, int32_t to, int32_t rate, int32_t max) {
  int32_t v = to;
  if (rate > 0) v = to > from ? (to - from > rate ? from + rate : to) : (from - to > rate ? from - rate : to);
  return clamp(v, 0, max);
}

int32_t ComputeRampRateUpBlendIdx(int32_t target) {
  PFAL_FM_SYS_VarsRec& v = PFAL_FM_SYS_Vars;
  int32_t idx = step_toward(v.scBlendIdx, target, item(44)[1], blend_max());
  FM_MSG("pfal_fm_sys", "ComputeRampRateUpBlendIdx: scBlendIdx[%d] target[%d] result[%d]", v.scBlendIdx, target, idx);
  return idx;
}

int32_t smute_ramp(int32_t target) {
  PFAL_FM_SYS_VarsRec& v = PFAL_FM_SYS_Vars;
  int32_t rate = s8(item(46)[5]);
  int32_t max = smute_max();
  if (rate > 0) return step_toward(v.scSmuteIdx, target, rate, max);
  if (v.smute_hold > rate) {
    --v.smute_hold;
    return clamp(v.scSmuteIdx, 0, max);
  }
  v.smute_hold = 0;
  int32_t idx = v.scSmuteIdx + (target > v.scSmuteIdx ? 1 : target < v.scSmuteIdx ? -1 : 0);
  return clamp(idx, 0, max);
}

void audio_quality_update() {
  PFAL_FM_SYS_VarsRec& v = PFAL_FM_SYS_Vars;
  const uint8_t* i43 = item(43);
  const uint8_t* i44 = item(44);
  const uint8_t* i46 = item(46);
  uint8_t r9 = FM_CTRL_GetReg(9);
  bool pilot = g_pilot & 1;
  uint8_t flags = pilot ? PFAL_FM_QF_PILOT : 0;
  bool mono = in_dword(kDemod + 0x1C) & 1;
  int32_t rmssi = s8(rd(0x356));
  int32_t iovc = s8(rd(0x355));
  int8_t sinr = 0;
  PFAL_FM_SYS_MeasureSinr(&sinr);
  FM_MSG("pfal_fm_sys", "scSinr[%d] scRmssi[%d] scIoverC[%d]", sinr, rmssi, iovc);

  // Blend.
  int32_t bmax = blend_max();
  int32_t reported = bmax;
  uint32_t weight = blend_table(bmax);
  bool armed = false;
  if (r9 & 0x08) {
    mono = true;
  } else if (r9 & 0x10) {
    mono = false;
    if (!pilot) {
      weight = 0;
      reported = v.scBlendIdx;
    } else {
      int32_t target = blend_target(sinr, rmssi);
      if (v.scBlendIdx >= target) {
        v.scBlendIdx = static_cast<int8_t>(target);
        if (target == 0) v.blend_hold = 0;
      } else if (i44[2] == 0) {
        v.scBlendIdx = static_cast<int8_t>(ComputeRampRateUpBlendIdx(target));
      } else if (target < i44[3]) {
        v.blend_hold = 0;
      } else if (++v.blend_hold >= i44[2]) {
        v.scBlendIdx = static_cast<int8_t>(ComputeRampRateUpBlendIdx(target));
      }
      reported = v.scBlendIdx;
      weight = blend_table(v.scBlendIdx);
      if (v.scBlendIdx != bmax) flags |= PFAL_FM_QF_BLENDING;
      if (v.scBlendIdx > 0) flags |= PFAL_FM_QF_STEREO;
      armed = (r9 & 0x20) && v.scBlendIdx > 0;
    }
  } else if (!pilot) {
    mono = false;
  } else if (r9 & 0x80) {
    if (mono) {
      if (rmssi > s8(i46[3])) mono = false, flags |= PFAL_FM_QF_STEREO;
    } else if (rmssi < s8(i46[2])) {
      mono = true;
    } else {
      flags |= PFAL_FM_QF_STEREO;
    }
  } else {
    mono = false;
    flags |= PFAL_FM_QF_STEREO;
  }
  weight *= 3;
  if (armed && iovc > s8(i43[1])) {
    if (std::abs(iovc - v.last_iover_c) > (i43[0] & 0xF) || std::abs(rmssi - v.last_rmssi) > (i43[0] >> 4)) {
      uint32_t k = 0;
      for (uint32_t b = 0; b < 4; ++b)
        if (i43[2 + b] >= iovc) {
          k = i43[6 + b];
          break;
        }
      weight = (weight * k) >> 8;
      v.last_iover_c = static_cast<int8_t>(iovc);
      v.last_rmssi = static_cast<int8_t>(rmssi);
      v.last_blend_weight = static_cast<uint16_t>(weight);
    } else {
      weight = v.last_blend_weight;
    }
    flags |= PFAL_FM_QF_INTF_OVERRIDE;
  }
  out_dword(kDemod + 0x10, weight & 0x3FF);
  FM_MSG("pfal_fm_sys", "scBlendIdx[%d] usBlendWeight[%d] CFG_FM_BLEND_BLENDTYPE[%d] CFG_FM_BLEND_BLENDRAMPRATEUP[%d]",
         reported, weight, i44[0], i44[1]);

  // Soft mute.
  int32_t smax = smute_max();
  uint32_t sweight = smute_table(smax) * 2u;
  int32_t sidx = smax;
  if (r9 & 0x04) {
    int32_t target = smute_target(sinr, rmssi);
    sidx = s8(i46[5]) != 0 ? smute_ramp(target) : target;
    v.scSmuteIdx = static_cast<int8_t>(sidx);
    sweight = smute_table(sidx) * 2u;
    if (sidx != smax) flags |= PFAL_FM_QF_SOFT_MUTE;
    if ((r9 & 0x20) && iovc > s8(i46[0]) && sidx > i46[1]) {
      sweight = ((sweight * i43[10]) >> 2) & 0xFFFF;
      flags |= PFAL_FM_QF_EXTRA_MUTE;
    }
  }
  out_dword(kDemod + 0x14, sweight & 0x1FF);
  FM_MSG("pfal_fm_sys", "scSmuteIdx[%d] usSmuteWeight[%d] CFG_FM_SMUTE_SMUTETYPE[%d] CFG_FM_SMUTE_SMUTERAMPRATE[%d]",
         sidx, sweight, i46[4], s8(i46[5]));

  out_dword(kDemod + 0x1C, (in_dword(kDemod + 0x1C) & 0x32) | (mono ? 1u : 0u));

  // Stereo indicator.
  bool changed;
  uint8_t stereo;
  if (i43[11] & 1) {
    changed = flags != v.last_flags;
    stereo = flags & PFAL_FM_QF_STEREO;
  } else {
    if (flags & PFAL_FM_QF_STEREO) v.stereo_debounce = static_cast<uint8_t>(v.stereo_debounce < 3 ? v.stereo_debounce + 1 : 3);
    else v.stereo_debounce = static_cast<uint8_t>(v.stereo_debounce > 0 ? v.stereo_debounce - 1 : 0);
    bool was = v.last_flags & PFAL_FM_QF_STEREO;
    changed = (v.stereo_debounce == 3 && !was) || (v.stereo_debounce == 0 && was);
    stereo = v.stereo_debounce == 3;
  }
  if (changed && (item(CFG_FM_EVENT_MASKS)[0] & 0x80)) HCI_FM_EvtStereoStatus(stereo ? 1 : 0);
  FM_CTRL_SetReg(30, flags);
  if (changed) v.last_flags = flags;
}

void af_check() {
  if (!(FM_CTRL_GetReg(11) & 0x40)) return;
  const uint8_t* i15 = item(CFG_FM_RDS_CONFIG);
  // Without a sample count there is nothing to average over: the check stays off.
  if (i15[15] == 0) return;
  static const uint16_t kPower[32] = {52,   65,   82,   103,  130,  164,  207,   260,   328,   413,   520,
                                      655,  825,  1038, 1307, 1646, 2072, 2608,  3284,  4134,  5205,  6553,
                                      8250, 10386, 13075, 16461, 20723, 26089, 32845, 41349, 52056, 65535};
  PFAL_FM_SYS_VarsRec& v = PFAL_FM_SYS_Vars;
  PFAL_FM_SYS_Metrics m;
  PFAL_FM_SYS_GetMetrics(&m);
  ++v.af_count;
  v.af_sum += kPower[clamp(s8(m.Rmssi) + 101, 0, 31)];
  if (v.af_count < i15[15]) return;
  uint32_t linear = v.af_sum / i15[15];
  uint16_t threshold = static_cast<uint16_t>(i15[10] | i15[11] << 8);
  FM_MSG("pfal_fm_sys", "AF Check: usRmssiLinear[%d] CFG_FM_RDS_CONFIG_AFTHRESH[%d]", linear, threshold);
  const uint8_t* i13 = item(13);
  if (linear < threshold && i13[6] != 0 && (i13[4] | i13[5]) != 0) FM_RX_STATE_ChangeState(kAfTuning, 0);
  v.af_sum = 0;
  v.af_count = 0;
}

}  // namespace

uint32_t FM_RX_STATE_SEARCHING_LinToDb(uint32_t x) {
  static const uint8_t kT[16] = {0, 3, 5, 8, 10, 13, 15, 17, 19, 21, 22, 24, 26, 27, 29, 31};
  if (x == 0) return 0;
  uint32_t e = 31;
  while (!(x >> e & 1)) --e;
  uint32_t i = e >= 4 ? x >> (e - 4) & 0xF : x << (4 - e) & 0xF;
  return ((32 * e + kT[i]) * 3 + 16) >> 5;
}

void PFAL_FM_SYS_GetMetrics(PFAL_FM_SYS_Metrics* out) {
  out->Rmssi = rd(0x356);
  out->IoverC = rd(0x355);
  out->ucIntfCnt = rd(0x30D);
  uint32_t dc = in_dword(kDemod + 0x04) & 0xFFFFF;
  out->lMpxDcc = static_cast<int32_t>(dc << 12) >> 12;
  PFAL_FM_SYS_MeasureSinr(&out->sinr);
}

void PFAL_FM_SYS_MeasureSinr(int8_t* out) {
  DALSYSEventHandle ev = nullptr;
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMEOUT_EVENT | DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &ev, nullptr) !=
          DAL_SUCCESS ||
      !ev) {
    FM_MSG("pfal_fm_sys", "pCalSinrStopEventHandle object creation failed");
    FM_AssertFailed(kFile, 205);
    return;
  }
  uint32_t samples = item(CFG_FM_RX_CONFIG)[20];
  bool asat_version = is_asat_version(ChipInfo_GetVersion());
  double sum = 0;
  uint32_t count = 0;
  for (uint32_t n = 0; n < samples; ++n) {
    uint32_t a = rd(0x390), b = rd(0x391);
    if (asat_version && b == 0x48) {
      b = 0x0F;
      FM_MSG("pfal_fm_sys", " Looks like the HW ASAT bug got exercised ........... ");
    }
    uint32_t ca = a < 85 ? a : 85, cb = b < 85 ? b : 85;
    uint64_t q = ((uint64_t{power16(cb)} >> 4) * 21 + 4) >> 3;
    int64_t d = (static_cast<int64_t>(power16(ca)) - static_cast<int64_t>(q)) / 16;
    if (d > 0 && ca > 0) {
      sum += FM_RX_STATE_SEARCHING_LinToDb(static_cast<uint32_t>(d)) - ((static_cast<double>(b) - 12) + 4.2) + 4.2;
      ++count;
    }
    if (n + 1 < samples) {
      uint32_t which = 0;
      (void)DALSYS_EventMultipleWait(&ev, 1, kSinrWaitUs, &which);
    }
  }
  (void)DALSYS_DestroyObject(ev);
  *out = count ? static_cast<int8_t>(PFAL_FM_SatToInt(sum / count)) : 0;
}

void PFAL_FM_SYS_SignalTask(const PFAL_FM_SYS_Metrics* m) {
  uint8_t saved5 = FM_CTRL_GetReg(5);
  const uint8_t* c = item(CFG_FM_RX_CONFIG);
  if (c[23] == 0 || c[24] == 0) {
    FM_AssertFailed(kFile, 431);
    return;
  }
  const uint8_t levels[2] = {m->Rmssi, m->IoverC};
  FM_CTRL_WriteRegs(13, 2, levels);
  if (in_dword(kDemod + 0x20) & 1) FM_CTRL_SetRegBits(5, 0x40);
  else FM_CTRL_ClearRegBits(5, 0x40);
  PFAL_FM_SYS_FilterRec& f = PFAL_FM_SYS_Filter;
  bool tune_request = FM_CTRL_GetReg(5) & 1;
  if (tune_request) {
    f.sinr = m->sinr;
    f.intf_count = m->ucIntfCnt;
  }
  double c1 = 1.0 / c[23], c2 = 1.0 / c[24];
  int8_t fs = static_cast<int8_t>(PFAL_FM_SatToInt(m->sinr * c1 + (1 - c1) * f.sinr));
  uint8_t fi = static_cast<uint8_t>(PFAL_FM_SatToUint(m->ucIntfCnt * c2 + (1 - c2) * f.intf_count));
  bool usable = fs >= s8(c[19]) && fi >= c[21] && fi <= c[22];
  bool shown = FM_CTRL_GetReg(5) & 0x20;
  if (usable && (!shown || tune_request)) {
    FM_CTRL_UpdateIndicator(0, 1);
    FM_MSG("pfal_fm_sys", "I: SIGNAL: TRUE");
  } else if (!usable && (shown || tune_request)) {
    FM_CTRL_UpdateIndicator(0, 0);
    FM_MSG("pfal_fm_sys", "I: SIGNAL: FALSE");
  }
  f.sinr = fs;
  f.intf_count = fi;
  audio_quality_update();
  af_check();
  if (!FM_CTRL_IsRdsOn() || !(saved5 & 0x80)) {
    f.rds_stall = 0;
  } else if (item(17)[8] == f.rds_groups) {
    if (++f.rds_stall >= 3) {
      f.rds_stall = 0;
      FM_MSG("pfal_fm_sys", "*** RDS Interrupt Lost!");
    }
  } else {
    f.rds_groups = item(17)[8];
    f.rds_stall = 0;
  }
  if (in_dword(kDemod + 0x1C) & 0x30) {
    FM_MSG("pfal_fm_sys", "*** Apply PFAL_FM_RX_UpdateHardMute ucRegVal[0x%x]", FM_CTRL_GetReg(9));
    PFAL_FM_RX_UpdateHardMute();
  }
}

void UpdateSmuteIdx(const PFAL_FM_SYS_Metrics* m) {
  PFAL_FM_SYS_Vars.scSmuteIdx = static_cast<int8_t>(smute_target(m->sinr, s8(m->Rmssi)));
}

void UpdateBlendIdx(const PFAL_FM_SYS_Metrics* m) {
  PFAL_FM_SYS_VarsRec& v = PFAL_FM_SYS_Vars;
  v.scBlendIdx = static_cast<int8_t>(blend_target(m->sinr, s8(m->Rmssi)));
  v.last_blend_weight = static_cast<uint16_t>(blend_table(v.scBlendIdx) * 3);
}

void PFAL_FM_SYS_Reset(void) { PFAL_FM_SYS_Vars = PFAL_FM_SYS_VarsRec{}; }

void PFAL_FM_SYS_CheckInterference(void) {
  int32_t rmssi = s8(rd(0x356));
  uint8_t intf = rd(0x30D);
  int32_t iovc = s8(rd(0x355));
  uint16_t channel = FM_CTRL_GetTunedChan();
  if (channel != g_intf.channel) {
    g_intf.channel = channel;
    g_intf.switched = 0;
  }
  const uint8_t* i38 = item(38);
  if (rmssi < -101 || iovc <= s8(item(CFG_FM_RX_CONFIG)[15]) || FM_CtrlVars.ucRxHlsi != 0) return;
  uint32_t off;
  if (i38[0] == 0) off = 0;
  else if (i38[0] == 1) off = 2;
  else if (i38[0] == 2) off = i38[1] == 0 ? 4 : i38[1] == 1 ? 6 : 10;
  else off = i38[1] == 1 ? 8 : i38[1] == 2 ? 12 : 14;
  static const uint32_t kTables[3] = {39, 53, 54};
  for (uint32_t k = 0; k < 3; ++k) {
    if (!(i38[4] >> k & 1)) continue;
    const uint8_t* t = item(kTables[k]);
    if (!t || PF_CFG_ItemLength(kTables[k]) < off + 2) continue;
    if (t[off] <= intf && intf <= t[off + 1]) {
      if (!g_intf.switched || (i38[4] & 0x80)) {
        g_intf.switched = 1;
        PFAL_FM_CORE_SetSide(PFAL_FM_CORE_GetSide() == 1 ? 2 : 1);
        FM_RX_STATE_ChangeState(kTuning, channel);
      }
      return;
    }
  }
}

void PFAL_FM_SYS_PilotIrq(uint32_t status) {
  if (FM_GetMode() == FM_MODE_TX || !(in_dword(PFAL_FM_CORE_BASE + 0x08) & 0xFFFFF) ||
      FM_RX_STATE_GetState() == kSearching)
    return;
  bool gained = status & 1u << 11;
  bool lost = !gained && (status & 1u << 12);
  if (gained) g_pilot = 1;
  else if (lost) g_pilot = 0;
  if (!FM_CTRL_IsRdsOn()) return;
  if (gained && !PF_TMR_IsActive(kPilotTimer) && !(in_dword(kDemod + 0x24) & 1) &&
      FM_RX_STATE_GetState() != kAfTuning)
    PF_TMR_Start(kPilotTimer, item(CFG_FM_RX_TIMING)[12]);
  else if (lost && PF_TMR_IsActive(kPilotTimer))
    PF_TMR_Stop(kPilotTimer);
}

uint8_t PFAL_FM_SYS_IsPilotPresent(void) { return g_pilot & 1; }
void PFAL_FM_SYS_ClearPilot(void) { g_pilot = 0; }
