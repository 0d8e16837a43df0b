#include "pwrsave_tidelink.h"

#include "cli_log.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_clock.h"
#include "hal_table_entries.h"
#include "pwrsave_engine.h"
#include "wlan_util_io.h"

PwrSaveTideLinkRec gPwrSaveTideLink;

namespace {

constexpr uint32_t kLog = 4;
constexpr uint32_t kRegRxDmaCount = 0xFB08248C, kRegDpuTxCount = 0xFB081800;
constexpr uint32_t kDefaultWeight = 7;
constexpr uint32_t kRecentIdleUs = 25000;

uint32_t now_us() { return static_cast<uint32_t>(halSysTimerTicksToUs(halSysTimerGetTicks())); }
uint32_t rx_count() { return WLAN_Util_RegRead(kRegRxDmaCount) + gPwrSaveTideLink.pktOffset; }
uint8_t window_ms(uint32_t us) { return static_cast<uint8_t>((us + 999) / 1000); }

bool valid(const tHalBssEntry* bss) { return bss && bss->bssIdx < 2 && (bss->flags & 1); }

// The listen interval of the BSS's current telescopic level (at least 1).
uint32_t listen_interval(const tHalBssEntry* bss) {
  const PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bss->bssIdx);
  const uint32_t level = (p.uBssPsCtrl >> 10 & 0xf) % 3;
  const uint32_t li = p.aLiLevel[level].listenInterval ? p.aLiLevel[level].listenInterval : bss->psParams.fwListenInterval;
  return li ? li : 1;
}

void doze_start(uint32_t event) {
  PwrSaveTideLinkRec& t = gPwrSaveTideLink;
  t.sleepStartUs = now_us();
  t.pktAtSleep = t.pktAtCheck = rx_count();
  CorexTimer_Stop(&t.timer);
  cliLogPrintf(kLog, 2, "FC: Id %d ST %u Pkt %u", event, t.sleepStartUs, t.pktAtSleep);
}

void wait_start(tHalBssEntry* bss, uint32_t event) {
  PwrSaveTideLinkRec& t = gPwrSaveTideLink;
  if (event == PWRSAVE_TIDE_PM0)
    t.windowUs = t.maxWindowUs;
  else if (t.windowUs < t.hostWakeMinUs)
    t.windowUs = t.hostWakeMinUs;
  t.waitStartUs = now_us();
  if (t.waitSeen == 0)
    t.waitSeen = t.waitStartUs;  // the count folded at the power-down stays
  else
    t.pktAtSleep = rx_count();
  t.recentStartUs = t.waitStartUs;
  t.pktAtCheck = t.pktAtSleep;
  const uint32_t limit = listen_interval(bss) * bss->beaconInterval * 1024;
  if (t.waitStartUs - t.sleepStartUs > limit) t.sleepStartUs = t.waitStartUs - limit;
  cliLogPrintf(kLog, 2, "FC: Wa %d WT %u Pkt %u DT %u", event, t.waitStartUs, t.pktAtCheck, t.windowUs);
  bss->psParams.ucActiveWindowMs = window_ms(t.windowUs);
  CorexTimer_Stop(&t.timer);
  CorexTimer_Start(&t.timer, t.tickMs, 1, 0, 0, PwrSave_TideLinkTimerCb, bss);
  t.firstCheck = 1;
}

void check(tHalBssEntry* bss, uint32_t event) {
  PwrSaveTideLinkRec& t = gPwrSaveTideLink;
  const uint32_t now = now_us();
  const uint32_t count = rx_count();
  cliLogPrintf(kLog, 3, "FC: Ti %d CT %u Pkt %u", event, now, count);
  const uint32_t n = count - t.pktAtSleep;
  if (static_cast<int32_t>(count - t.pktAtCheck) <= 0 || n == 0) return;
  if (t.firstCheck) {
    t.firstCheck = 0;
    t.recentStartUs = now - t.tickMs * 1000;
    if (static_cast<int32_t>(t.recentStartUs - t.waitStartUs) < 0) t.recentStartUs = t.waitStartUs;
    cliLogPrintf(kLog, 3, "FC: RT %u", t.recentStartUs);
  }
  const uint32_t overall = (now - t.sleepStartUs) / n;
  const uint32_t recent = (now - t.recentStartUs) / n;
  const uint32_t avg = overall > recent ? overall : recent;
  if (now - t.recentStartUs > kRecentIdleUs && avg < t.idleAvgUs)
    t.windowUs = t.maxWindowUs;
  else if (t.slowFactor * recent > avg)
    t.windowUs = t.maxWindowUs;
  else if (t.fastFactor * recent < avg)
    t.windowUs = t.fastFactor * recent;
  else
    t.windowUs = (t.weight * t.slowFactor * recent + (10 - t.weight) * avg) / 10;
  cliLogPrintf(kLog, 3, "FC: AT %u ST %u DT %u", avg, recent, t.windowUs);
  if (t.windowUs < t.minWindowUs) t.windowUs = t.minWindowUs;
  if (t.windowUs > t.maxWindowUs) t.windowUs = t.maxWindowUs;
  t.pktAtCheck = count;
  bss->psParams.ucActiveWindowMs = window_ms(t.windowUs);
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bss->bssIdx);
  if (CorexTimer_GetRemaining(&p.udataTimer) > 1)
    p.uTrafficSnapshot = WLAN_Util_RegRead(kRegRxDmaCount) + WLAN_Util_RegRead(kRegDpuTxCount);
  CorexTimer_Stop(&p.udataTimer);
  CorexTimer_Start(&p.udataTimer, bss->psParams.ucActiveWindowMs, 0, 1, 0,
                   PwrSaveBmps_UcastDataReceptionTimeoutHandler, bss);
}

}  // namespace

void PwrSave_TideLinkInit(void) {
  PwrSaveTideLinkRec& t = gPwrSaveTideLink;
  CorexTimer_Stop(&t.timer);
  t = PwrSaveTideLinkRec{};
  t.windowUs = t.maxWindowUs = 25000;
  t.minWindowUs = 1000;
  t.hostWakeMinUs = 3000;
  t.fastFactor = 8;
  t.slowFactor = 1;
  t.idleAvgUs = 500;
  t.tickMs = 1;
  const uint32_t value = halCfg_Value(halGetMacContext(), PWRSAVE_TIDE_CFG);
  cliLogPrintf(kLog, 0, "FC: Init %u", value);
  PwrSave_TideLinkCfg(value);
}

void PwrSave_TideLinkDeInit(void) {}

void PwrSave_TideLinkConfig(uint32_t maxWindowUs, uint32_t minWindowUs, uint32_t hostWakeMinUs, uint32_t enable) {
  PwrSaveTideLinkRec& t = gPwrSaveTideLink;
  if (maxWindowUs) t.maxWindowUs = maxWindowUs;
  if (minWindowUs) t.minWindowUs = minWindowUs;
  if (hostWakeMinUs & 0xffff) t.hostWakeMinUs = hostWakeMinUs & 0xffff;
  t.enabled = enable != 0;
}

void PwrSave_TideLinkCfg(uint32_t value) {
  PwrSaveTideLinkRec& t = gPwrSaveTideLink;
  cliLogPrintf(kLog, 0, "FC: Cfg  %u", value);
  const bool on = value >= 1 && value <= 9;
  t.enabled = on;
  t.weight = on ? value : kDefaultWeight;
}

void PwrSave_TideLinkEvent(tHalBssEntry* bss, uint32_t event) {
  PwrSaveTideLinkRec& t = gPwrSaveTideLink;
  if (!t.enabled) return;
  switch (event) {
    case PWRSAVE_TIDE_DOZE:
    case PWRSAVE_TIDE_PS_POLL_DONE: doze_start(event); break;
    case PWRSAVE_TIDE_PM0:
    case PWRSAVE_TIDE_HOST_WAKE:
      if (valid(bss)) wait_start(bss, event);
      break;
    case PWRSAVE_TIDE_UDATA: break;
    case PWRSAVE_TIDE_TICK:
      if (valid(bss)) check(bss, event);
      break;
    case PWRSAVE_TIDE_PWRDOWN:
      t.waitSeen = 0;
      t.pktOffset = WLAN_Util_RegRead(kRegRxDmaCount) + t.pktOffset;
      t.pktAtSleep = t.pktOffset;
      cliLogPrintf(kLog, 2, "FC: Pd %d %u", event, t.pktOffset);
      break;
    default: cliLogPrintf(kLog, 1, "FC: Un %d", event); break;
  }
}

void PwrSave_TideLinkTimerCb(void* arg) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(arg);
  if (!valid(bss)) {
    CorexTimer_Stop(&gPwrSaveTideLink.timer);
    cliLogPrintf(kLog, 1, "FC :Un Bss");
    return;
  }
  PwrSave_TideLinkEvent(bss, PWRSAVE_TIDE_TICK);
}
