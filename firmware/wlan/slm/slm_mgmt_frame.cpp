// Beacons, the quiet element, the VHT group-ID frame and the SNR average: see
// slm_mgmt_frame.h.
#include "slm_mgmt_frame.h"

#include <cstring>

#include "hal_core.h"
#include "hal_feat_caps.h"
#include "hal_internal.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bmps_tsf.h"
#include "slm_common.h"
#include "slm_main.h"
#include "pwrsave_links.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

namespace {
constexpr char kLogSource[] = "slm_mgmt_frame.cpp";
constexpr uint32_t kFeatLinkMon = 8;
constexpr uint32_t kBeaconBufLen = 2048;
constexpr uint32_t kRxHdrOffset = 76;

uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t ld16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
bool bss_ok(const tHalBssEntry* bss) { return bss && bss->bssIdx < SLM_NUM_BSS && (bss->flags & 1); }
slmCommonBssPrivInfo& rec_of(const tHalBssEntry* bss) { return *slmCommonGetBssPrivInfo(bss->bssIdx); }
uint32_t cfg_flags() {
  uint32_t v = 0;
  if (slmGlobalCtx.fwStatusBlock) halReadDeviceMemory(slmGlobalCtx.fwStatusBlock + FW_CFG_SLM_FLAGS, &v, 4);
  return v;
}
}  // namespace

uint32_t CommonUtility_ParseBeacon(uint8_t* bd, uint32_t inPowerSave, uint8_t* timResult, tHalBssEntry* bss) {
  if (!bss_ok(bss) || bss->beaconInterval == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "CommonUtility_ParseBeacon() Null Bss Entry\r\n");
    return SLM_BCN_UNPARSEABLE;
  }
  slmCommonBssPrivInfo& rec = rec_of(bss);
  auto& ps = rec.ps;
  if (!rec.pwr.pTsfLoReg) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "CommonUtility_ParseBeacon() TSF register is not yet initialized.\r\n");
    return SLM_BCN_UNPARSEABLE;
  }
  *timResult = 0;
  const uint32_t w3 = ld32(bd + 12), w5 = ld32(bd + 20);
  const uint32_t a1 = w5 >> 16 & 0xff, txSta = w5 >> 8 & 0xff;
  if (a1 != 252) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Beacon recieved with invalid A1:%d", a1);
    return SLM_BCN_UNPARSEABLE;
  }
  const uint32_t bodyOff = w3 >> 7 & 0x1ff, hdrLen = w3 >> 24, mpdu = ld32(bd + 16) >> 16;
  if (bodyOff & 3) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "pBuf is at unaligned address %d", bodyOff);
    return SLM_BCN_UNPARSEABLE;
  }
  const uint32_t bodyLen = mpdu > hdrLen ? mpdu - hdrLen : 0;
  // The body must lie inside the copy, with the word swap's round-up.
  if (bodyOff + ((bodyLen + 3) & ~3u) > kBeaconBufLen) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Improper Beacon (%d) due to usBufLen Invalid (%d<%d)\r\n", txSta, bodyLen, 12);
    return SLM_BCN_MALFORMED;
  }
  uint8_t* body = bd + bodyOff;
  slmCommonSwapWords(body, bodyLen);
  auto finish = [&](uint32_t r) {
    slmCommonSwapWords(body, bodyLen);
    return r;
  };
  if (bodyLen < 12) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Improper Beacon (%d) due to usBufLen Invalid (%d<%d)\r\n", txSta, bodyLen, 12);
    return finish(SLM_BCN_MALFORMED);
  }
  uint64_t ts;
  std::memcpy(&ts, body, 8);
  if (ts == 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Improper Beacon due to invalid Timestamp\r\n");
    return finish(SLM_BCN_MALFORMED);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "BCNTSLO %x BCNTSHI %x\r\n", static_cast<uint32_t>(ts), static_cast<uint32_t>(ts >> 32));
  ps.snrIndex = static_cast<uint8_t>(ps.snrIndex + 1 >= 20 ? 0 : ps.snrIndex + 1);
  const uint32_t snr = ld32(bd + 32) >> 25;
  ps.snr[ps.snrIndex][0] = 1;
  ps.snr[ps.snrIndex][1] = static_cast<uint8_t>(snr > 35 ? 35 : snr);
  uint32_t result = 0;
  const bool tracking = halMsg_GetHostWlanFeatCaps(kFeatLinkMon) || inPowerSave == 1;
  if (tracking) {
    const uint16_t interval = ld16(body + 8);
    if (interval != ps.beaconInterval) {
      ps.beaconInterval = interval;
      WLAN_LOG(WLAN_MODULE_SLM, 2, "Beacon Interval is changed\r\n");
      result = SLM_BCN_FORWARD;
    }
    const uint16_t cap = static_cast<uint16_t>(ld16(body + 10) & ~ps.capIgnoreMask);
    if (ps.capIgnoreMask != 0xffff && cap != static_cast<uint16_t>(ps.capability & ~ps.capIgnoreMask)) {
      ps.capability = cap;
      WLAN_LOG(WLAN_MODULE_SLM, 2, "Capability Info field changed\r\n");
      result = SLM_BCN_FORWARD;
    }
  }
  uint8_t presence[32] = {};
  const uint8_t* quiet = nullptr;
  bool timSeen = false, tolerated = false, noaFound = false;
  uint8_t dtimCount = 0;
  const bool p2pClient = bss->halBssPersona == 2;
  uint32_t scheduleOut = 0;
  uint32_t pos = 12, remaining = bodyLen - 12;
  while (remaining) {
    if (remaining <= 2) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "Improper Beacon(%d) due to invalid usRemBufLen 1\r\n", txSta);
      ++ps.malformedCount;
      if (ps.malformedCount < 10) {
        WLAN_LOG(WLAN_MODULE_SLM, 2, "The no of Malformed Beacons rx from the AP is %d", ps.malformedCount);
        return finish(SLM_BCN_MALFORMED);
      }
      WLAN_LOG(WLAN_MODULE_SLM, 2,
               "Not resetting malformed bcn variable as AP alwayssends malformed Bcn with 1-2bytes at the end");
      tolerated = true;
      break;
    }
    const uint8_t* e = body + pos;
    const uint32_t id = e[0], len = e[1];
    if (len + 2 > remaining) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "Improper Beacon(%d) due to invalid usRemBufLen (%d<%d)\r\n", txSta, remaining, len);
      return finish(SLM_BCN_MALFORMED);
    }
    if (id == 40 && len >= 6) quiet = e;  // a shorter quiet element is ignored
    if (id == 221 && p2pClient) {
      // Every vendor element is offered: a later one (WMM, WPS) must not clear what
      // the P2P element asked for.
      uint32_t changed = 0;
      if (P2P_ClientScheduleUpdate(bss->bssIdx, e, inPowerSave, ts, &changed)) noaFound = true;
      if (changed) scheduleOut = 1;
    }
    if (id == 5) {
      const uint32_t c = len >= 2 ? e[2] : 0, p = len >= 2 ? e[3] : 0;
      if (len < 4 || p == 0 || c >= p) {
        WLAN_LOG(WLAN_MODULE_SLM, 2, "Improper Beacon line due to invalid Dtim count (%d) and period (%d)\r\n", c, p);
        return finish(SLM_BCN_MALFORMED);
      }
      if ((rec.pwr.uBssPsFlags >> 19 & 0xff) == 0) rec.pwr.uBssPsFlags |= p << 19;
      timSeen = true;
      dtimCount = static_cast<uint8_t>(c);
      mcc_UpdateDtim(static_cast<uint8_t>(txSta), static_cast<uint8_t>(p), static_cast<uint8_t>(c));
    }
    if (tracking && (ps.ieFilter[id / 8] >> (id % 8) & 1)) {
      const bool counts = id != 221 || (len >= 4 && e[2] == 0x00 && e[3] == 0x50 && e[4] == 0xf2 && e[5] == 0x01);
      if (counts && PwrSave_BcnIeFilterCheck) {
        const uint32_t r = PwrSave_BcnIeFilterCheck(e, bss, presence);
        if (r) result = r;
      }
    }
    pos += len + 2;
    remaining -= len + 2;
  }
  if (std::memcmp(presence, ps.iePresence, sizeof presence) != 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "IE prescence changed.. forward beacon to host");
    result = SLM_BCN_FORWARD;
    std::memcpy(ps.iePresence, presence, sizeof presence);
  }
  if (!tolerated) ps.malformedCount = 0;
  if (p2pClient) {
    if (noaFound && P2P_IsWaitingFirstBeacon(bss->bssIdx)) P2P_FirstBeacon(bss->bssIdx);
    if (scheduleOut == 1) {
      P2P_DisableClientTimer(bss->bssIdx);
      uint8_t job[SLM_JOB_LEN] = {SLM_JOB_P2P_CLIENT_SCHEDULE};
      job[4] = bss->bssIdx;
      result = slmJobPost(job, 1);
    }
    if (P2P_HasClientSchedule(bss->bssIdx) && !noaFound) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "Cancel NOA schedule");
      P2P_CancelClientSchedule(bss->bssIdx);
    }
    ps.noaPresent = noaFound;
  }
  if ((rec.pwr.uBssPsFlags & 1u << 9) && (bss->halBssPersona == 0 || bss->halBssPersona == 2)) {
    uint8_t job[SLM_JOB_LEN] = {RWLANFW_JOB_BSS_INDICATE_BCN_RCVD};
    hal_bytes::st32(job + 8, rec.pwr.uBssPsFlags >> 19 & 0xff);
    job[12] = bss->bssIdx;
    if (slmJobPost(job, 1) == 0) {
      rec.pwr.uBssPsFlags &= ~(1u << 9);
    } else {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "[SLM] RWLANFW_JOB_BSS_INDICATE_BCN_RCVD: slmJobPost returned FAILURE");
    }
  }
  if (quiet) {
    slmQuietElement q{quiet[3], quiet[2], ld16(quiet + 6), ld16(quiet + 4)};
    if (q.duration > SLM_QUIET_MAX_TU) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "Quiet duration is more than 5sec ignore quiet duration 0x%x", q.duration);
    } else {
      Common_ProcessQuietElement(bss, &q);
    }
  }
  const bool associated = rec.halRecord[SLM_BSS_REC_ASSOCIATED] & 1;
  if ((associated && !(ps.beaconWord & 1)) || ((ld32(bd) & 1u << 12) && (cfg_flags() & 1u << 4))) {
    ps.beaconWord |= 1;
    result = SLM_BCN_FORWARD;
  }
  ps.beaconWord += 2;
  if (timSeen && PwrSave_ProcessBcnTim) *timResult = PwrSave_ProcessBcnTim(bss->bssIdx, static_cast<uint32_t>(ts), static_cast<uint32_t>(ts >> 32), dtimCount);
  return finish(result);
}

// --- Quiet element --------------------------------------------------------------------------
void Common_ProcessQuietElement(tHalBssEntry* bss, const slmQuietElement* q) {
  if (!bss_ok(bss) || !q) return;
  auto& quiet = rec_of(bss).quiet;
  if (q->count == 0 || q->period == 0 || q->duration == 0) {
    Common_StopQuietProcessing(bss);
    return;
  }
  if (q->duration > SLM_QUIET_MAX_TU) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "QUIET duration exceeded than 5sec QD %d\n", q->duration);
    return;
  }
  if (quiet.flags & SLM_QUIET_DURATION) return;
  if (quiet.flags & SLM_QUIET_INTERVAL) {
    if (q->count == q->period) return;
    CorexTimer_Stop(&quiet.interval);
  }
  const uint64_t tsf = PwrSave_GetBssTsf(bss);
  const uint64_t bi = uint64_t{bss->beaconInterval} * 1024;
  const uint64_t lastTbtt = tsf - tsf % bi;
  quiet.start = lastTbtt + (uint64_t{q->count} * bss->beaconInterval + q->offset) * 1024;
  quiet.end = quiet.start + uint64_t{q->duration} * 1024;
  const uint32_t period = static_cast<uint32_t>((quiet.start - tsf) / 1000);
  CorexTimer_Start(&quiet.interval, period, 0, 0, 0, QuietIntervalTimerHandler, bss);
  quiet.flags |= SLM_QUIET_INTERVAL;
  WLAN_LOG(WLAN_MODULE_SLM, 2, "Quiet count %d period %d duration %d offset %d timer %d", q->count, q->period,
           q->duration, q->offset, period);
}

void QuietIntervalTimerHandler(void* arg) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(arg);
  if (!bss_ok(bss)) return;
  auto& quiet = rec_of(bss).quiet;
  quiet.flags &= ~SLM_QUIET_INTERVAL;
  const uint64_t tsf = PwrSave_GetBssTsf(bss);
  uint32_t dur = 0;
  if (tsf < quiet.end) {
    dur = static_cast<uint32_t>((quiet.end - tsf + 999) / 1000);
    if (mcc_IsStarted()) mcc_ExcludeBssIdx(bss->bssIdx, 1);
    Common_EnDisBtqmForBss(bss->bssIdx, 0, 0, nullptr, 4);
    CorexTimer_Start(&quiet.duration, dur, 0, 0, 0, QuietDurationTimerHandler, bss);
    quiet.flags |= SLM_QUIET_DURATION;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 2, "QuietIntervalTimerHandler: quietDur %u", dur);
}

void QuietDurationTimerHandler(void* arg) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(arg);
  if (!bss_ok(bss)) return;
  auto& quiet = rec_of(bss).quiet;
  quiet.flags &= ~SLM_QUIET_DURATION;
  quiet.start = quiet.end = 0;
  if (mcc_IsStarted()) mcc_ExcludeBssIdx(bss->bssIdx, 0);
  Common_EnDisBtqmForBss(bss->bssIdx, 1, 0, nullptr, 4);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "QuietDurationTimerHandler");
}

void Common_StopQuietProcessing(tHalBssEntry* bss) {
  if (!bss_ok(bss)) return;
  auto& quiet = rec_of(bss).quiet;
  if (quiet.flags & SLM_QUIET_INTERVAL) {
    quiet.flags &= ~SLM_QUIET_INTERVAL;
    CorexTimer_Stop(&quiet.interval);
  }
  if (quiet.flags & SLM_QUIET_DURATION) {
    CorexTimer_Stop(&quiet.duration);
    QuietDurationTimerHandler(bss);
  }
}

uint32_t Common_GetQuietState(uint8_t bssIdx, uint64_t* timeLeft) {
  tHalBssEntry* bss = bssIdx < SLM_NUM_BSS ? halBssTableGetBssInfo(bssIdx) : nullptr;
  if (!bss_ok(bss)) return 3;
  const auto& quiet = rec_of(bss).quiet;
  const uint64_t tsf = PwrSave_GetBssTsf(bss);
  if (tsf < quiet.start) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "INTERVAL_IN_PROGRESS\r\n");
    *timeLeft = quiet.start - tsf;
    return 1;
  }
  if (tsf < quiet.end) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "DURATION_IN_PROGRESS\r\n");
    *timeLeft = quiet.end - tsf;
    return 2;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "QUIET_PROCESSED\r\n");
  return 0;
}

uint32_t Common_restartQuietProcessing(uint8_t bssIdx) {
  tHalBssEntry* bss = bssIdx < SLM_NUM_BSS ? halBssTableGetBssInfo(bssIdx) : nullptr;
  if (!bss_ok(bss)) return 0;
  auto& quiet = rec_of(bss).quiet;
  if (!(quiet.flags & (SLM_QUIET_INTERVAL | SLM_QUIET_DURATION))) return 1;
  uint64_t left = 0;
  const uint32_t state = Common_GetQuietState(bssIdx, &left);
  uint32_t period = 0;
  switch (state) {
    case 1:
      period = static_cast<uint32_t>(left / 1000);
      CorexTimer_Start(&quiet.interval, period, 0, 0, 0, QuietIntervalTimerHandler, bss);
      break;
    case 2:
      if (quiet.flags & SLM_QUIET_DURATION) {
        period = static_cast<uint32_t>(left / 1000);
        CorexTimer_Start(&quiet.duration, period, 0, 0, 0, QuietDurationTimerHandler, bss);
      } else {
        QuietIntervalTimerHandler(bss);
      }
      break;
    case 0:
      quiet.flags &= ~SLM_QUIET_INTERVAL;
      if (quiet.flags & SLM_QUIET_DURATION) QuietDurationTimerHandler(bss);
      break;
    default:
      WLAN_LOG(WLAN_MODULE_SLM, 2, "%s Unknown/Invalid Quiet State--> %d", "Common_restartQuietProcessing", state);
      return 0;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 2, "RestartQuietProcessing: quietState %u dur %u", state, period);
  return 1;
}

// --- VHT group-ID frame -----------------------------------------------------------------------
void CommonUtility_ParseActionFrame(uint32_t, const uint8_t* bd) {
  const uint32_t category = slmGetActionCategory(bd);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "ActionFrmCategory %d ", category);
  if (category != 21) return;
  const uint32_t hdrLen = ld32(bd + 12) >> 24, mpdu = ld32(bd + 16) >> 16;
  const uint32_t len = mpdu > hdrLen ? mpdu - hdrLen : 0;
  if (len != 26) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Ignore Action frm due to payload len %d", len);
    return;
  }
  const uint32_t rounded = (len + 3) & ~3u;
  if (kRxHdrOffset + hdrLen + rounded > SLM_BD_LEN) return;
  void* buf = nullptr;
  if (palAllocateCommandBuff(&buf, rounded) != 0 || !buf) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "ParseActionFrame: no buffer for the payload");
    return;
  }
  uint8_t* p = static_cast<uint8_t*>(buf);
  std::memcpy(p, bd + kRxHdrOffset + hdrLen, rounded);
  slmCommonSwapWords(p, rounded);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "ActionFrmCategory %d ActionFieldValue %d len %d", category, p[1], rounded);
  if (p[1] == 1) {
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t v = ld16(p + 2 + 2 * i);
      WLAN_Util_RegWrite(SLM_REG_VHT_GROUP + 4 * i, v);
      WLAN_LOG(WLAN_MODULE_SLM, 4, "MSA Reg%x value %x", i, v);
    }
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t v = ld16(p + 10 + 2 * i);
      WLAN_Util_RegWrite(SLM_REG_VHT_GROUP + 16 + 4 * i, v);
      WLAN_LOG(WLAN_MODULE_SLM, 4, "UPA Reg%x value %x", i, v);
    }
  }
  if (palFreeCommandBuff(p) != 0) WLAN_LOG(WLAN_MODULE_SLM, 2, "[SLM] PraseActionFrame: palFreeCommandBuff Failed ");
}

uint32_t CommonUtility_ClearVhtGroupRegs(void) {
  for (uint32_t i = 0; i < 12; ++i) WLAN_Util_RegWrite(SLM_REG_VHT_GROUP + 4 * i, 0);
  return 0;
}

// --- SNR average ----------------------------------------------------------------------------
uint8_t CommonUtility_getSNR(uint8_t staIdx) {
  tHalBssEntry* bss = slmCommonGetStaBssCtx(staIdx);
  if (!bss) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "CommonUtility_getSNR(): NULL Bss");
    return 0;
  }
  if (!bss_ok(bss)) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "CommonUtility_getSNR(): Invalid BSS context");
    return 0;
  }
  const auto& ps = rec_of(bss).ps;
  if (ps.snrIndex >= 20) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "SnrPtr Invalid: %d", ps.snrIndex);
    return 35;
  }
  uint32_t sum = 0, n = 0;
  for (const auto& e : ps.snr) {
    if (e[0] && e[1] > 0 && e[1] < 35) {
      sum += e[1];
      ++n;
    }
  }
  if (!n) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "Invalid number of valid samples");
    return 35;
  }
  // Rounded half up: a remainder of at least half the count adds one.
  uint32_t avg = sum / n;
  if (2 * (sum % n) >= n) ++avg;
  uint8_t v[20];
  for (uint32_t i = 0; i < 20; ++i) v[i] = ps.snr[(ps.snrIndex + 1 + i) % 20][1];
  WLAN_LOG(WLAN_MODULE_SLM, 4,
           "SNR BUFFER ** %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", v[0], v[1], v[2], v[3], v[4],
           v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19]);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "avgSNR %d, ucSumofValidSamples %d, ucNumValidSamples %d", avg, sum, n);
  return static_cast<uint8_t>(avg);
}
