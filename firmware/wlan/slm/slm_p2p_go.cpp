// P2P group owner: the host's P2P message (0x11E, job 30), the NoA and CTWindow
// state of the group owner BSS, its Notice of Absence attribute in the beacon
// template, the single NoA for off-channel work and the group-owner timer
// (interrupt 35) that drives its presence.
#include "pwrsave_bmps_tsf.h"
#include "slm_p2p.h"

#include <cstring>

#include "hal_core.h"
#include "hal_intr_regs.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_templates.h"
#include "hal_tpe.h"
#include "scan_links.h"
#include "slm_common.h"
#include "slm_main.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {
constexpr char kLogSource[] = "wlan_tvz_slm_p2p_api.cpp";
using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

constexpr uint32_t kMsgCmd = 0, kMsgBss = 4, kMsgFlags = 8, kMsgCount = 15, kMsgDuration = 16, kMsgInterval = 20,
                   kMsgStart = 24, kMsgSingle = 32, kMsgCtw = 47;
constexpr uint32_t kFlagKeepProt = 1u << 27, kFlagIndStart = 1u << 28, kFlagCtw = 1u << 29, kFlagNoa = 1u << 30,
                   kFlagSingle = 1u << 31;
constexpr uint32_t kStatusBlocked = 16, kStatusNotGo = 17;
constexpr uint32_t kSingleNoaBit = 1u << 20;  // of the HAL BSS entry's link-manager word
// The template begins with a 24-byte header and the frame follows, so at most 384 - 24 = 360 bytes
// of frame fit.
constexpr uint32_t kTemplateHeader = 24, kTemplateBytes = 384;
constexpr uint32_t kGoBtqmReason = 1;
constexpr uint8_t kP2pOui[4] = {0x50, 0x6f, 0x9a, 0x09};

slmCommonBssPrivInfo& rec(uint8_t b) { return *slmCommonGetBssPrivInfo(b); }
SlmP2pGo& G(uint8_t b) { return rec(b).p2p.go; }
// Null for an index out of range, so code that dereferences the result must have checked the index
// first, as check_go and bss_of do.
tHalBssEntry* entry(uint8_t b) { return b < SLM_NUM_BSS ? &hal_table::g_bss[b] : nullptr; }
bool valid(uint8_t b) { return b < SLM_NUM_BSS && (hal_table::g_bss[b].flags & 1); }
// Beacon intervals are held in units of 1024 us: 100 gives 102400 us.
uint32_t bi_us(uint8_t b) { return uint32_t{hal_table::g_bss[b].beaconInterval} * 1024u; }
uint32_t tsf_lo(uint8_t b) { return static_cast<uint32_t>(PwrSave_GetBssTsf(entry(b))); }
bool opp_ps(uint8_t ctw) { return ctw & 1; }
// Bit 0 of the packed byte is the OppPS switch and bits 1 to 7 are the window in units of 1024 us.
// The value 21 (1 | 10 << 1) means OppPS on and a window of 10240 us.
uint32_t ctw_us(uint8_t ctw) { return uint32_t{static_cast<uint8_t>(ctw >> 1)} * 1024u; }
// Time order on the 32-bit TSF: a is before b.
bool before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// `false` pauses and `true` resumes. P2P_StopGoTmr resumes as well, so a caller that wants the BSS
// paused must pause after stopping the timer.
void pause_go(bool resume) { Common_PauseResumeBssTimers(1, resume ? 1 : 0, 3, kGoBtqmReason); }

uint32_t noa_index(uint8_t b) { return rec(b).p2pFlags >> P2P_FLAG_INDEX_SHIFT & 0xff; }

// Packs a descriptor into 13 bytes with no padding: count, duration, interval, start.
// P2P_SetMccNoADescriptor reads the same layout back.
void store_desc(uint8_t* d, const P2pNoADesc& n) {
  d[0] = n.count;
  st32(d + 1, n.duration);
  st32(d + 5, n.interval);
  st32(d + 9, n.start);
}

// NoA started indication (job 32: status, BSS index).
uint32_t send_noa_started(uint8_t b, uint32_t status) {
  // The job number goes into the first byte and the payload starts at byte 4; the other jobs built
  // here share this layout.
  uint8_t job[SLM_JOB_LEN] = {P2P_JOB_NOA_STARTED};
  st32(job + 4, status);
  st32(job + 8, b);
  const uint32_t r = slmJobPost(job, 1);
  if (r)
    WLAN_LOG(WLAN_MODULE_SLM, 2,
             "[SLM] RWLANFW_JOB_P2P_INDICATE_NOA_START_TO_HOST: slmMsgSend returned FAILURE with status:%d", r);
  return r;
}

uint32_t send_16(uint16_t id, uint8_t b, uint32_t status, const char* failure) {
  uint8_t* m = slmNewRsp(id, 16);
  // Starts as a failure, so a failed allocation is logged and returned just like a failed send.
  uint32_t r = 1;
  if (m) {
    st32(m + 8, status);
    st32(m + 12, b);
    r = slmSendMsgToHal(m, 16, 0, 0);
  }
  if (r) WLAN_LOG(WLAN_MODULE_SLM, 2, "%s", failure);
  return r;
}
uint32_t send_noa_stopped(uint8_t b, uint32_t status) {
  return send_16(P2P_MSG_NOA_STOP, b, status, "RWLANFW_FW2HOST_P2P_NOA_STOP_MSG sent failed ");
}

// The single NoA is set while its start or its duration is non-zero.
bool single_active(uint8_t b) { return G(b).singleNoa.start || G(b).singleNoa.duration; }

// Adds `periods` done to the running total; past 0x7FFFFFFF us a limited count is
// reduced by what was done and the beacon is rebuilt.
void count_periods(uint8_t b, uint32_t periods) {
  SlmP2pGo& g = G(b);
  g.periodsDone += periods;
  g.periodsTotal += periods;
  // The product is taken in 64 bits because it can pass 32 bits. With an interval of 102400 us,
  // 20971 periods stay below the limit and the 20972nd reaches it.
  if (uint64_t{g.periodsTotal} * g.noa.interval < 0x7FFFFFFFu) return;
  if (g.noa.count != 255) {
    // Lowering the count and zeroing periodsDone together keeps the number of periods left
    // unchanged. If more were done than asked for, both become 0, which the timer's `periodsDone
    // >= count` test still takes as finished.
    g.noa.count = static_cast<uint8_t>(g.noa.count > g.periodsDone ? g.noa.count - g.periodsDone : 0);
    g.periodsDone = 0;
    ApBeacon_RebuildTemplate(b, 0);
  }
  g.periodsTotal = 0;
}

// Moves the next absence start on by whole intervals to the first one not before
// `tsf`, counting the periods passed.
void advance_noa(uint8_t b, uint32_t tsf) {
  SlmP2pGo& g = G(b);
  // A zero interval would divide by zero below.
  if (!g.noa.interval) return;
  // An absence still running is left alone; only one whose end has passed is skipped.
  if (!before(g.nextAbsence + g.noa.duration, tsf)) return;
  // With nextAbsence 1000000, duration 30000, interval 102400 and a TSF of 1250000, the absence
  // ended at 1030000. 250000 / 102400 + 1 = 3 periods are counted and the next start becomes
  // 1307200.
  const uint32_t periods = (tsf - g.nextAbsence) / g.noa.interval + 1;
  g.nextAbsence += periods * g.noa.interval;
  count_periods(b, periods);
}

void program(uint32_t at) {
  // The compare value holds only the low 24 bits of the time, so times 2^24 us (about 16.8 s)
  // apart are written as the same value.
  WLAN_Util_RegWrite(P2P_REG_GO_COMPARE, at & 0xffffff);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "GO TSF %lu", static_cast<unsigned long>(at));
}

// Builds the whole host message inside the job's payload, so slmHandle_P2pNoAAttrJob can send it
// on without changing it. OppPS and the window travel as separate bytes here, while the beacon
// attribute packs them into one.
void noa_attr_job(uint8_t b, uint8_t n, const uint8_t* descs) {
  uint8_t job[SLM_JOB_LEN] = {P2P_JOB_NOA_ATTR};
  uint8_t* m = job + 4;
  st16(m, P2P_MSG_NOA_ATTR);
  st16(m + 2, P2P_NOA_ATTR_MSG_LEN);
  st32(m + 4, b);
  const SlmP2pGo& g = G(b);
  m[8] = g.oppPsCtw & 1;
  m[9] = g.oppPsCtw >> 1;
  m[10] = n;
  m[11] = static_cast<uint8_t>(noa_index(b));
  std::memcpy(m + 12, descs, n * P2P_NOA_DESC_LEN);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "RWLANFW_JOB_P2P_INDICATE_NOA_ATTR_TO_HOST ");
  const uint32_t r = slmJobPost(job, 1);
  if (r)
    WLAN_LOG(WLAN_MODULE_SLM, 2,
             "[SLM] RWLANFW_JOB_P2P_INDICATE_NOA_ATTR_TO_HOST: slmMsgSend returned FAILURE with status:%d", r);
}

void single_start_cb(void* arg);
void single_end_cb(void* arg);

// The timer callbacks carry the BSS index + 1 (0 would be no context).
void* ctx_of(uint8_t b) { return reinterpret_cast<void*>(static_cast<uintptr_t>(b) + 1); }
// The BSS is checked again when the timer fires, since it may have gone away after the timer was
// armed. `*b` is written only on success.
bool bss_of(void* arg, uint8_t* b, const char* unknown, const char* invalid) {
  if (!arg) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s", unknown);
    return false;
  }
  const uintptr_t v = reinterpret_cast<uintptr_t>(arg) - 1;
  if (v >= SLM_NUM_BSS || !valid(static_cast<uint8_t>(v))) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s", invalid);
    return false;
  }
  *b = static_cast<uint8_t>(v);
  return true;
}

// Begins the one-off absence. The periodic timer is stopped for its whole length, and
// P2P_PostSingleNoAHandler restarts it after the end callback has posted its job.
void single_start_cb(void* arg) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: timer fired", "P2P_SingleNoAStartTimerHandler");
  uint8_t b = 0;
  if (!bss_of(arg, &b, "SingleNOATimer :Unknown Bss Ctxt", "SingleNOATimer :Invalid Bss Indx")) return;
  SlmP2pGo& g = G(b);
  P2P_StopGoTmr(b);
  entry(b)->slmFlags |= kSingleNoaBit;
  if (!(rec(b).p2pFlags & P2P_FLAG_KEEP_PROT)) ApBeacon_SetProtectionMask(0, 8);
  // Must come after P2P_StopGoTmr, which resumes the BSS timers; in the other order the absence
  // would begin with them running.
  pause_go(false);
  if (rec(b).p2pFlags & P2P_FLAG_IND_START) {
    send_noa_started(b, 0);
    rec(b).p2pFlags &= ~P2P_FLAG_IND_START;
  }
  // The extra 1 keeps the division from shortening the absence: 20000 us gives 21 ms and 20500 us
  // also gives 21 ms.
  const uint32_t ms = g.singleNoa.duration / 1000 + 1;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: SingleNOATimer: len=%d, uDuration=%d", "P2P_SingleNoAStartTimerHandler", ms,
           g.singleNoa.duration);
  CorexTimer_Start(&g.singleNoaTimer, ms, 0, 0, 0, single_end_cb, arg);
}

// Does little in the timer callback itself: it clears the flag and posts command 5. The beacon,
// protection and periodic timer are restored when that job reaches slmP2pMsgHandler.
void single_end_cb(void* arg) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: timer fired", "P2P_SingleNoAEndTimerHandler");
  uint8_t b = 0;
  if (!bss_of(arg, &b, "PostSingleNOATimer :Unknown Bss Ctxt", "PostSingleNOATimer :Invalid Bss Indx")) return;
  entry(b)->slmFlags &= ~kSingleNoaBit;
  if (P2P_SendSlmMsgSingleNoAExpired(b)) WLAN_LOG(WLAN_MODULE_SLM, 2, "Fail to Send P2P_SendSlmMsgSingleNoAExpired");
}

// Command 2: NoA, single NoA and CTWindow of a group owner.
void set_noa(uint8_t b, const uint8_t* msg) {
  slmCommonBssPrivInfo& r = rec(b);
  SlmP2pGo& g = r.p2p.go;
  const uint32_t flags = ld32(msg + kMsgFlags);
  const bool indicate = flags & kFlagIndStart;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "@COINFO= %d  systemFwRole = %x\n", g.roleWord & 0xffff, gWlanFwCfgSystemFwRole);
  // While the low half of roleWord is non-zero the whole request is dropped, and the host hears of
  // it only if it asked for a start indication.
  if (g.roleWord & 0xffff) {
    if (indicate) send_noa_started(b, kStatusBlocked);
    return;
  }
  if (flags & kFlagCtw) {
    const uint8_t byte = msg[kMsgCtw];
    // The host's byte has OppPS in bit 7 and the window in bits 0 to 6; the stored form has OppPS
    // in bit 0. So 0x8A becomes 1 | 10 << 1 = 21. P2P_WriteNoAAttribute turns it back for the
    // beacon.
    const uint8_t want = static_cast<uint8_t>((byte >> 7 & 1) | (byte & 0x7f) << 1);
    if (want != g.oppPsCtw) {
      g.reqOppPsCtw = want;
      r.p2pFlags |= P2P_FLAG_CTW_PENDING;
    }
  }
  if (flags & kFlagNoa) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Start P Noa before COn");
    const uint8_t count = msg[kMsgCount];
    const uint32_t duration = ld32(msg + kMsgDuration), interval = ld32(msg + kMsgInterval),
                   start = ld32(msg + kMsgStart);
    // An absence has to be shorter than a beacon interval and shorter than its own repeat
    // interval. At a beacon interval of 100 the longest accepted duration is 102399 us. A bad
    // request is dropped with no answer to the host.
    const bool bad = duration >= bi_us(b) || (duration && interval <= duration);
    // A start of 0 means no particular start was asked for, so repeating the running schedule with
    // start 0 counts as the same and does not restart it.
    const bool same = duration == g.noa.duration && interval == g.noa.interval && count == g.noa.count &&
                      (start == g.noa.start || start == 0);
    if (!bad && !same) {
      // A request of duration 0 asks for no NoA: its start stays 0.
      g.reqNoa = {count, duration, interval, start ? start : duration ? P2P_ComputeNoAStart(b) : 0};
      r.p2pFlags |= P2P_FLAG_NOA_PENDING;
    }
  }
  if (flags & kFlagSingle) {
    const uint32_t single = ld32(msg + kMsgSingle);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "NoA Info:SNoA Params %x %x %x\n", single, g.singleNoa.start, g.singleNoa.duration);
    // One single NoA at a time: a second request leaves the first untouched and is only answered,
    // with an error status, when an indication was asked for.
    if (!single_active(b)) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "NoA Info:SNOA Update %x", single);
      g.singleNoa = {1, single, single, P2P_ComputeNoAStart(b)};
      // Both option flags are cleared before being set from this message, so a choice made for an
      // earlier single NoA cannot carry over.
      r.p2pFlags = (r.p2pFlags & ~(P2P_FLAG_IND_START | P2P_FLAG_KEEP_PROT)) | (indicate ? uint32_t{P2P_FLAG_IND_START} : 0u) |
                   (flags & kFlagKeepProt ? uint32_t{P2P_FLAG_KEEP_PROT} : 0u) | P2P_FLAG_SNOA_PENDING;
    } else if (indicate) {
      send_noa_started(b, SLM_STATUS_INVALID_BSS);
    }
  }
  if (r.p2pFlags & P2P_FLAG_SNOA_PENDING) {
    if (g.singleNoa.duration) {
      const uint32_t tsf = tsf_lo(b);
      // Unsigned subtraction gives the right distance even when the TSF wraps between now and the
      // start. A start 120000 us ahead gives 121 ms, so the callback is not armed early.
      const uint32_t ms = (g.singleNoa.start - tsf) / 1000 + 1;
      CorexTimer_Start(&g.singleNoaTimer, ms, 0, 0, 0, single_start_cb, ctx_of(b));
      WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: SingleNOATimer : len=%d, uStartTime=%u, tsfLo=%u", "slmP2pMsgHandler", ms,
               g.singleNoa.start, tsf);
    } else {
      // A duration of 0 arms no timer. Left set, the start computed above would make single_active
      // report an absence that nothing ever ends.
      g.singleNoa.start = 0;
    }
    P2P_UpdateBeaconNoA(entry(b));
    r.p2pFlags &= ~P2P_FLAG_SNOA_PENDING;
    // A periodic NoA or CTWindow change from the same message keeps its pending flag past this
    // return, as only the single NoA has been handled.
    return;
  }
  if (!(r.p2pFlags & (P2P_FLAG_CTW_PENDING | P2P_FLAG_NOA_PENDING))) return;
  // Looks at the values as they will be once the pending ones are applied, falling back to the
  // current ones for whatever is not pending.
  const bool wantOpp = (r.p2pFlags & P2P_FLAG_CTW_PENDING) ? opp_ps(g.reqOppPsCtw) : opp_ps(g.oppPsCtw);
  const bool wantNoa = (r.p2pFlags & P2P_FLAG_NOA_PENDING) ? g.reqNoa.duration != 0 : g.noa.duration != 0;
  if (!wantOpp && !wantNoa) {
    // With nothing left to schedule, the timer is stopped first; applying the request then
    // rebuilds the beacon without the attribute.
    P2P_StopGoTmr(b);
    P2P_ApplyPendingNoA(b);
  } else {
    P2P_ApplyPendingNoA(b);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "NoA Go state %d", g.timerState);
    // A timer already running is not restarted: it reads the new values at its next interrupt.
    if (g.timerState == P2P_GO_TMR_STOPPED) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "Start GO Timer");
      P2P_InitGoTimer(b);
    }
  }
}

// Accepts only an index in range whose entry is in use and has persona 3. The range test comes
// first because the message handler passes SLM_NUM_BSS for a bad index, for which entry() returns
// null.
bool check_go(uint8_t b, uint16_t cmd) {
  if (b >= SLM_NUM_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "slmP2pMsgHandler: Invalid bssIdx %d", b);
    return false;
  }
  const tHalBssEntry* e = entry(b);
  if (!(e->flags & 1) || e->halBssPersona != 3) {
    if (cmd == 5)
      WLAN_LOG(WLAN_MODULE_SLM, 2, "Fail to HandleRWLANFW_P2P_SINGLE_NOA_EXPIRED: Invalid bssIdx %d Persona:%d", b,
               e->halBssPersona);
    else
      WLAN_LOG(WLAN_MODULE_SLM, 2, "slmP2pMsgHandler: Invalid bssIdx %d Persona:%d", b, e->halBssPersona);
    return false;
  }
  return true;
}

void tsf_sync_timeout_cb(void* arg);
}  // namespace

// --- The host's P2P message -------------------------------------------------------------------
uint32_t slmP2pMsgHandler(const uint8_t* msg, uint32_t length, uint8_t* freeFlag) {
  // Set before the checks, so the flag is 1 on every return, the error return included.
  if (freeFlag) *freeFlag = 1;
  if (!msg || length < P2P_MSG_LEN) return SLM_STATUS_BAD_PARAM;
  const uint16_t cmd = ld16(msg + kMsgCmd);
  const uint32_t bssWord = ld32(msg + kMsgBss);
  // Compared at full width before narrowing: a plain cast would turn a BSS word of 256 into BSS 0.
  const uint8_t b = bssWord < SLM_NUM_BSS ? static_cast<uint8_t>(bssWord) : SLM_NUM_BSS;
  switch (cmd) {
    case 0:
      slmGlobalCtx.stateFlags &= ~(1u << 8);
      break;
    case 1:
      slmGlobalCtx.stateFlags |= 1u << 8;
      break;
    case 2:
      if (!check_go(b, cmd)) {
        if (ld32(msg + kMsgFlags) & kFlagIndStart) send_noa_started(b, kStatusNotGo);
        break;
      }
      set_noa(b, msg);
      break;
    case 4:
      if (!check_go(b, cmd)) {
        send_noa_stopped(b, kStatusNotGo);
        break;
      }
      // A stop request does not cut a running single NoA short. It is remembered here and answered
      // by P2P_PostSingleNoAHandler when the absence is over; with none running the answer goes
      // out at once.
      if (single_active(b))
        rec(b).p2pFlags |= P2P_FLAG_IND_STOP;
      else
        send_noa_stopped(b, 0);
      break;
    case 5:
      if (!check_go(b, cmd)) break;
      WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: processed RWLANFW_P2P_SINGLE_NOA_EXPIRED", "slmP2pMsgHandler");
      WLAN_LOG(WLAN_MODULE_SLM, 4, "NoA Info: Post NOA handler");
      P2P_PostSingleNoAHandler(b);
      if (WLAN_MRM_SingleNoaExpiredCB) WLAN_MRM_SingleNoaExpiredCB();
      break;
    case 6: {
      // Unlike commands 2, 4 and 5, this one needs only a BSS in use, not a group owner.
      if (b >= SLM_NUM_BSS || !valid(b)) {
        WLAN_LOG(WLAN_MODULE_SLM, 2, "slmP2pMsgHandler: Invalid bssIdx %d", b);
        break;
      }
      rec(b).p2pFlags |= P2P_FLAG_TSF_SYNC;
      Common_PauseResumeBssTimers(3, 0, 2, kGoBtqmReason);
      WLAN_LOG(WLAN_MODULE_SLM, 4, "P2P TSF SYNC ON ");
      // Limits the pause to 3000 ms: unless P2P_StopTsfSyncTimer is called first, the callback
      // clears the flag and resumes the timers.
      CorexTimer_Start(&G(b).tsfSyncTimer, 3000, 0, 0, 0, tsf_sync_timeout_cb, ctx_of(b));
      send_16(P2P_MSG_TSF_SYNC_RSP, b, 0, "RWLANFW_FW2HOST_P2P_TSF_SYNCH_RESP_MSG sent failed ");
      break;
    }
    default:
      break;
  }
  return 0;
}

uint32_t slmP2pJobHandler(void* params) {
  uint8_t freeFlag = 1;
  // The payload is the job without its first 4 bytes. The free flag goes to a local and is
  // ignored.
  return slmP2pMsgHandler(static_cast<const uint8_t*>(params), SLM_JOB_LEN - 4, &freeFlag);
}

uint32_t slmHandle_P2pNoAAttrJob(void* params) {
  return slmSendMsgToHal(params, P2P_NOA_ATTR_MSG_LEN, 0, 1);
}

namespace {
void tsf_sync_timeout_cb(void* arg) {
  uint8_t b = 0;
  if (!bss_of(arg, &b, "BcnRcvTimeoutHandler :Unknown Bss Ctxt", "BcnRcvTimeoutHandler :Invalid Bss Indx")) return;
  WLAN_LOG(WLAN_MODULE_SLM, 2, "BcnRcvTimeoutHandler :Tsf Sync Requested but failed");
  rec(b).p2pFlags &= ~P2P_FLAG_TSF_SYNC;
  Common_PauseResumeBssTimers(3, 1, 2, kGoBtqmReason);
}
}  // namespace

// Stops the TSF synchronisation timer of a client (its first beacon came).
void P2P_StopTsfSyncTimer(uint8_t bssIdx) {
  // Stops the timer only; the TSF sync flag and the paused BSS timers are left as they are.
  if (bssIdx < SLM_NUM_BSS) CorexTimer_Stop(&G(bssIdx).tsfSyncTimer);
}

// --- Group-owner operations -------------------------------------------------------------------
uint32_t P2P_ComputeNoAStart(uint8_t b) {
  const uint32_t tbtt = WLAN_Util_RegRead(P2P_REG_OWN_TBTT_LO);
  const uint32_t bi = bi_us(b);
  uint32_t start = tbtt + bi + 10240u;
  // A TBTT less than 5120 us away, or already past, adds one more interval. With a TBTT of 1000000
  // and an interval of 102400, a TSF of 990000 gives 1112640 and a TSF of 996000 gives 1215040.
  // The signed difference keeps this right across a TSF wrap.
  if (static_cast<int32_t>(tbtt - tsf_lo(b)) < 5120) start += bi;
  return start;
}

void P2P_InitGoTimer(uint8_t b) {
  halRegisterIntrCback(nullptr, P2P_INTR_GO, 1, 0, P2P_GoTimerIsr);
  WLAN_Util_RegSetBits(P2P_REG_GO_ENABLE, 1u << 3);
  // One pass is run by hand to choose the first state and program the first compare time before
  // the interrupt is enabled. OppPS or a NoA should already be in force, or the pass just stops
  // the timer again.
  P2P_GoTimerIsr(ctx_of(b), P2P_INTR_GO);
  P2P_StartGoTmr();
}

void P2P_StartGoTmr(void) {
  // Clears a leftover interrupt before enabling, so an old compare match is not taken for a new
  // one.
  halIntrClear(P2P_INTR_GO);
  halIntrEnable(P2P_INTR_GO, 0, 0);
}

uint32_t P2P_StopGoTmr(uint8_t b) {
  halIntrClear(P2P_INTR_GO);
  halIntrDisable(P2P_INTR_GO, 0, 0);
  // The interrupt is already off by now even for a bad index; only the per-BSS state and the
  // resume need a valid one.
  if (b >= SLM_NUM_BSS) return SLM_STATUS_INVALID_BSS;
  G(b).timerState = P2P_GO_TMR_STOPPED;
  pause_go(true);
  return 0;
}

void P2P_ApplyPendingNoA(uint8_t b) {
  slmCommonBssPrivInfo& r = rec(b);
  SlmP2pGo& g = r.p2p.go;
  if (r.p2pFlags & P2P_FLAG_NOA_PENDING) {
    g.noa = g.reqNoa;
    // A new schedule starts its counting afresh, since the old next start and period counts belong
    // to the previous descriptor.
    g.nextAbsence = g.noa.start;
    g.periodsDone = g.periodsTotal = 0;
    r.p2pFlags &= ~P2P_FLAG_NOA_PENDING;
  }
  if (r.p2pFlags & P2P_FLAG_CTW_PENDING) {
    g.oppPsCtw = g.reqOppPsCtw;
    r.p2pFlags &= ~P2P_FLAG_CTW_PENDING;
  }
  r.noaActive = g.noa.duration || opp_ps(g.oppPsCtw);
  ApBeacon_RebuildTemplate(b, 0);
}

uint32_t P2P_UpdateBeaconNoA(tHalBssEntry* bss) {
  if (!bss || bss->bssIdx >= SLM_NUM_BSS) return SLM_STATUS_INVALID_BSS;
  const uint8_t b = bss->bssIdx;
  const SlmP2pGo& g = G(b);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "NoA Info: UpdateBcn %x, %x %x %x\n", g.roleWord, g.noa.duration, g.singleNoa.duration,
           g.oppPsCtw);
  if (g.roleWord & 0xffff) return 0;
  // Does nothing when there is nothing to advertise, so it cannot take an old attribute out of the
  // beacon. Code that removes one calls ApBeacon_RebuildTemplate directly.
  if (!g.noa.duration && !g.singleNoa.duration && !opp_ps(g.oppPsCtw)) return 0;
  return ApBeacon_RebuildTemplate(b, 0);
}

// Reads the template from device memory, replaces, adds or removes the NoA attribute inside its
// P2P element, and writes the frame back. Malformed content ends with 5 before anything is
// written.
uint32_t P2P_WriteNoAAttribute(uint8_t b, uint32_t templateAddr) {
  if (b >= SLM_NUM_BSS) return SLM_STATUS_INVALID_BSS;
  tHalMacContext* pMac = halGetMacContext();
  uint8_t raw[kTemplateBytes];
  if (halReadDeviceMemory(templateAddr, raw, sizeof raw) != 0) return 5;
  // The frame after the 24-byte header, in air order (each word is stored reversed).
  uint8_t t[kTemplateBytes] = {};
  // Bytes are swapped within each 4-byte word: byte 24 comes from raw[27], 25 from raw[26], 26
  // from raw[25] and 27 from raw[24].
  for (uint32_t i = kTemplateHeader; i < kTemplateBytes; ++i) t[i] = raw[(i & ~3u) + 3 - (i & 3)];
  // The length field sits in bits 13 to 24 of the header and counts 4 more than the frame: a field
  // of 204 means 200 bytes, ending at 224 in the template.
  const uint32_t frameWord = (ld32(raw) >> 13 & 0xfff);
  const uint32_t frameLen = frameWord >= 4 ? frameWord - 4 : 0;
  const uint32_t frameEnd = kTemplateHeader + frameLen;
  const uint32_t off = halTemplates.p2pOffset[b];
  // The P2P element must lie inside the frame that the template holds.
  if (frameEnd > kTemplateBytes || off < kTemplateHeader || off + 6 > frameEnd || t[off] != 221 ||
      off + 2 + t[off + 1] > frameEnd || t[off + 1] < 4 || std::memcmp(t + off + 2, kP2pOui, 4) != 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "NOA Attribute corrupted: p2pIeOffset %d beaconTempAddr %x AttrLen %d", off,
             templateAddr, off + 1 < kTemplateBytes ? t[off + 1] : 0);
    return 5;
  }
  const uint32_t elemEnd = off + 2 + t[off + 1];
  // The defaults stand for "no old attribute": zero bytes are removed and the new one is appended
  // at the end of the element.
  uint32_t pos = off + 6, oldAt = elemEnd, oldLen = 0;
  while (pos < elemEnd) {
    // The three header bytes are checked first, so the length is read only when it lies inside the
    // element; then the body must fit too. The step is at least 3, so the walk always ends.
    if (pos + 3 > elemEnd || pos + 3 + ld16(t + pos + 1) > elemEnd) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "NOA Attribute corrupted: p2pIeOffset %d beaconTempAddr %x AttrLen %d", off,
               templateAddr, pos + 3 <= elemEnd ? ld16(t + pos + 1) : 0);
      return 5;
    }
    const uint32_t len = 3u + ld16(t + pos + 1);
    if (t[pos] == 12) {
      oldAt = pos;
      oldLen = len;
      break;
    }
    pos += len;
  }
  slmCommonBssPrivInfo& r = rec(b);
  const SlmP2pGo& g = r.p2p.go;
  uint8_t descs[2 * P2P_NOA_DESC_LEN] = {};
  uint8_t n = 0;
  if (g.noa.duration) store_desc(descs + P2P_NOA_DESC_LEN * n++, g.noa);
  if (g.singleNoa.duration) store_desc(descs + P2P_NOA_DESC_LEN * n++, g.singleNoa);
  // Five bytes cover the id, the 2-byte length, the index and the OppPS/CTWindow byte; each
  // descriptor adds 13. Two descriptors give 31, none with OppPS on gives 5, and 0 removes the
  // attribute.
  const uint32_t newLen = (n || opp_ps(g.oppPsCtw)) ? 5u + P2P_NOA_DESC_LEN * n : 0;
  // Room: the element's length byte and the 384-byte template bound the attribute.
  const uint32_t elemLen = t[off + 1] - oldLen + newLen;
  if (elemLen > 255 || frameLen - oldLen + newLen > kTemplateBytes - kTemplateHeader) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Beacon template got corrupted. Which is bug...");
    return 5;
  }
  uint8_t out[kTemplateBytes] = {};
  std::memcpy(out, t, oldAt);
  uint32_t w = oldAt;
  if (newLen) {
    // The index moves on with each attribute written, even an unchanged one, and goes from 255
    // back to 0. Removing the attribute leaves it alone.
    const uint32_t index = (noa_index(b) + 1) & 0xff;
    r.p2pFlags = (r.p2pFlags & ~(0xffu << P2P_FLAG_INDEX_SHIFT)) | index << P2P_FLAG_INDEX_SHIFT;
    out[w] = 12;
    // The length leaves out the id and the length field itself: 28 for a 31-byte attribute.
    st16(out + w + 1, static_cast<uint16_t>(newLen - 3));
    out[w + 3] = static_cast<uint8_t>(index);
    out[w + 4] = static_cast<uint8_t>((g.oppPsCtw & 1) << 7 | g.oppPsCtw >> 1);
    std::memcpy(out + w + 5, descs, P2P_NOA_DESC_LEN * n);
    w += newLen;
  }
  // Moves the rest of the frame up against the new attribute, including attributes and elements
  // that follow the old one.
  std::memcpy(out + w, t + oldAt + oldLen, frameEnd - oldAt - oldLen);
  out[off + 1] = static_cast<uint8_t>(elemLen);
  const uint32_t newFrameLen = frameLen - oldLen + newLen;
  if (halTpe_UpdateBeacon(pMac, out + kTemplateHeader, b, newFrameLen) != 0) return 5;
  // The host is told only once the template has been written, and not when the attribute was
  // merely removed.
  if (newLen) noa_attr_job(b, n, descs);
  return 0;
}

void P2P_ReapplyNoA(uint8_t b) {
  if (b >= SLM_NUM_BSS) return;
  SlmP2pGo& g = G(b);
  // Only an endless schedule (count 255) gets a new start from its request; a limited one is not
  // begun again.
  if ((g.reqNoa.duration || opp_ps(g.reqOppPsCtw)) && g.reqNoa.count == 255) {
    g.reqNoa.start = P2P_ComputeNoAStart(b);
    g.noa = g.reqNoa;
    g.nextAbsence = g.noa.start;
    g.periodsDone = g.periodsTotal = 0;
  }
  g.oppPsCtw = g.reqOppPsCtw;
  rec(b).noaActive = g.noa.duration || opp_ps(g.oppPsCtw);
  if (rec(b).noaActive) ApBeacon_RebuildTemplate(b, 0);
}

// Ends the periodic NoA and OppPS but keeps the requested values, so P2P_ReapplyNoA can bring them
// back. A single NoA is not touched.
void P2P_GoNoaStop(uint8_t b) {
  if (b >= SLM_NUM_BSS) return;
  SlmP2pGo& g = G(b);
  P2P_StopGoTmr(b);
  g.noa = P2pNoADesc{};
  g.oppPsCtw = 0;
  g.periodsDone = g.periodsTotal = 0;
  ApBeacon_RebuildTemplate(b, 0);
}

// Goes further than P2P_GoNoaStop: the requests, the single NoA, the pending flags and the
// attribute index are cleared too. It does not rebuild the beacon.
void P2P_ResetGoNoA(uint8_t b) {
  if (b >= SLM_NUM_BSS) return;
  slmCommonBssPrivInfo& r = rec(b);
  SlmP2pGo& g = r.p2p.go;
  CorexTimer_Stop(&g.singleNoaTimer);
  g.noa = g.reqNoa = g.singleNoa = P2pNoADesc{};
  g.oppPsCtw = g.reqOppPsCtw = 0;
  r.p2pFlags &= ~(P2P_FLAG_CTW_PENDING | P2P_FLAG_NOA_PENDING | P2P_FLAG_SNOA_PENDING | P2P_FLAG_IND_START |
                  P2P_FLAG_IND_STOP | 0xffu << P2P_FLAG_INDEX_SHIFT);
  g.periodsDone = g.periodsTotal = 0;
  g.nextAbsence = 0;
  g.timerState = P2P_GO_TMR_STOPPED;
  r.noaActive = 0;
  P2P_StopGoTmr(b);
}

uint32_t P2P_SendNoaInd(uint8_t b, uint32_t start, uint32_t status) {
  if (b >= SLM_NUM_BSS) return SLM_STATUS_INVALID_BSS;
  if (start) {
    // Cleared before sending, so the single NoA start callback does not send the same indication
    // again.
    rec(b).p2pFlags &= ~P2P_FLAG_IND_START;
    return send_noa_started(b, status);
  }
  rec(b).p2pFlags &= ~P2P_FLAG_IND_STOP;
  return send_noa_stopped(b, status);
}

uint32_t P2P_SendSlmMsgSingleNoAExpired(uint8_t b) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: called", "P2P_SendSlmMsgSingleNoAExpired");
  // The payload uses the layout of the host's P2P message, so the expiry goes through
  // slmP2pMsgHandler as command 5 like any other.
  uint8_t job[SLM_JOB_LEN] = {P2P_JOB_MSG};
  st16(job + 4 + kMsgCmd, 5);
  st32(job + 4 + kMsgBss, b);
  const uint32_t r = slmJobPost(job, 1);
  if (r)
    WLAN_LOG(WLAN_MODULE_SLM, 2, "[SLM] RWLANFW_P2P_SINGLE_NOA_EXPIRED: slmMsgSend returned FAILURE with status:%d", r);
  return r;
}

void P2P_PostSingleNoAHandler(uint8_t b) {
  slmCommonBssPrivInfo& r = rec(b);
  SlmP2pGo& g = r.p2p.go;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "NoA Info: Post SNOA REINIT");
  // Cleared before the rebuild, so the new attribute no longer carries the single descriptor.
  g.singleNoa = P2pNoADesc{};
  ApBeacon_RebuildTemplate(b, 0);
  // With the flag set, single_start_cb left the protection mask alone, so there is nothing to
  // restore and the flag is just used up.
  if (r.p2pFlags & P2P_FLAG_KEEP_PROT)
    r.p2pFlags &= ~P2P_FLAG_KEEP_PROT;
  else
    ApBeacon_SetProtectionMask(1, 8);
  if (g.noa.duration || opp_ps(g.oppPsCtw)) {
    // The periodic timer stood still during the single absence, so periods that passed meanwhile
    // are skipped and counted before it is restarted.
    advance_noa(b, tsf_lo(b));
    P2P_StartGoTmr();
    P2P_GoTimerIsr(ctx_of(b), P2P_INTR_GO);
    if (mcc_IsStarted()) WLAN_LOG(WLAN_MODULE_SLM, 4, "%s MCC state is running, Enable BTQM", "P2P_PostSingleNoAHandler");
    pause_go(true);
  } else {
    pause_go(true);
  }
  if (r.p2pFlags & P2P_FLAG_IND_STOP) {
    send_noa_stopped(b, 0);
    r.p2pFlags &= ~P2P_FLAG_IND_STOP;
  }
}

// --- The group-owner timer ---------------------------------------------------------------------
// One pass over the timer state; the chosen time is returned. A time already past
// is moved on once by whole periods (the TSF may have jumped); a second miss is
// logged and the next boundary programmed as is.
uint32_t P2P_GoTimerIsr(void* context, uint32_t) {
  halIntrClear(P2P_INTR_GO);
  uint8_t b = 0;
  // Direct calls pass the BSS index + 1; without a context the BSS is found by the group owner
  // persona.
  if (context) {
    if (!bss_of(context, &b, "GoTimer :Unknown Bss Ctxt", "GoTimer :Invalid Bss Indx")) return 0;
  } else {
    tHalBssEntry* go = Common_GetBssByPersona(3);
    if (!go) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "GoTimer :Unknown Bss Ctxt");
      return 0;
    }
    b = go->bssIdx;
    if (b >= SLM_NUM_BSS || !valid(b)) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "GoTimer :Invalid Bss Indx");
      return 0;
    }
  }
  SlmP2pGo& g = G(b);
  const uint32_t bi = bi_us(b);
  for (uint32_t round = 0;; ++round) {
    const uint32_t t = WLAN_Util_RegRead(P2P_REG_OWN_TBTT_LO), tsf = tsf_lo(b);
    const bool opp = opp_ps(g.oppPsCtw);
    if (!opp && !g.noa.duration) {
      P2P_StopGoTmr(b);
      return 0;
    }
    // Done on the first round only, so a second round does not skip and count periods again.
    if (g.noa.duration && round == 0) advance_noa(b, tsf);
    uint32_t at = 0;
    const auto noa_check = [&]() -> bool {
      if (!g.noa.duration) return false;
      if (opp && before(t, g.nextAbsence)) return false;  // the TBTT comes first
      if (before(tsf, g.nextAbsence)) {
        g.timerState = P2P_GO_TMR_WAIT_ABSENCE;
        at = g.nextAbsence;
        return true;
      }
      if (opp && !before(t, g.nextAbsence) && before(t, g.nextAbsence + g.noa.duration)) {
        g.timerState = P2P_GO_TMR_PRESENCE;
        at = t - 512;
        return true;
      }
      pause_go(false);
      // The absence begins now. The next interrupt is set 256 us before its end, where the ABSENT
      // state resumes the timers.
      at = g.nextAbsence + g.noa.duration - 256;
      g.timerState = P2P_GO_TMR_ABSENT;
      count_periods(b, 1);
      return true;
    };
    // Outside the CTWindow: the clients are looked at every 5120 us until shortly
    // before the next TBTT, where the group owner sleeps until its presence. While
    // traffic is pending it stays awake, but a look that would fall in the last
    // interval before the TBTT becomes the presence at t - 512.
    const auto idle = [&] {
      // Another look is planned while the TBTT is more than 5120 + 25600 = 30720 us away, or while
      // traffic is pending.
      if (slmAp_IsTrafficPending(b) || before(tsf + 5120 + 25600, t)) {
        g.timerState = P2P_GO_TMR_IDLE;
        at = tsf + 5120;
        // With traffic pending and the TSF at t - 5500, the next look would fall at t - 380, so
        // the presence at t - 512 is taken instead.
        if (!before(at, t - 512)) {
          g.timerState = P2P_GO_TMR_PRESENCE;
          at = t - 512;
        }
      } else {
        pause_go(false);
        g.timerState = P2P_GO_TMR_PRESENCE;
        at = t - 512;
      }
    };
    switch (g.timerState) {
      case P2P_GO_TMR_STOPPED:
      case P2P_GO_TMR_IDLE:
      case P2P_GO_TMR_WAIT_ABSENCE:
        // t is the next TBTT, so t - bi is the last one. With t = 1000000, an interval of 102400
        // and a window of 10240, a timer started before 907840 is still inside the CTWindow and
        // stays awake until then.
        if (g.timerState == P2P_GO_TMR_STOPPED && opp && before(tsf, t - bi + ctw_us(g.oppPsCtw))) {
          pause_go(true);
          g.timerState = P2P_GO_TMR_IDLE;
          at = t - bi + ctw_us(g.oppPsCtw);
        } else if (!noa_check()) {
          idle();
        }
        break;
      case P2P_GO_TMR_ABSENT:
        pause_go(true);
        // The absence just ended was counted when it began, so reaching the count means the
        // schedule is done. The descriptor is dropped from the beacon, and the timer goes on only
        // if OppPS still needs it.
        if (g.noa.count != 255 && g.periodsDone >= g.noa.count) {
          g.noa = P2pNoADesc{};
          ApBeacon_RebuildTemplate(b, 0);
          if (!opp) {
            P2P_StopGoTmr(b);
            return 0;
          }
          g.timerState = P2P_GO_TMR_PRESENCE;
          at = t - 512;
          break;
        }
        g.nextAbsence += g.noa.interval;
        if (opp && before(t, g.nextAbsence)) {
          g.timerState = P2P_GO_TMR_PRESENCE;
          at = t - 512;
        } else {
          g.timerState = P2P_GO_TMR_WAIT_ABSENCE;
          at = g.nextAbsence;
        }
        break;
      case P2P_GO_TMR_PRESENCE:
      default:
        pause_go(true);
        if (opp) {
          g.timerState = P2P_GO_TMR_IDLE;
          at = t + ctw_us(g.oppPsCtw);
          // An absence that starts before the CTWindow closes takes priority over the window, so
          // the wait is for the absence instead.
          if (g.noa.duration && before(g.nextAbsence, at)) {
            advance_noa(b, tsf);
            g.timerState = P2P_GO_TMR_WAIT_ABSENCE;
            at = g.nextAbsence;
          }
        } else {
          g.timerState = P2P_GO_TMR_WAIT_ABSENCE;
          at = g.nextAbsence;
        }
        break;
    }
    // A time equal to the TSF is accepted. On the first miss the loop runs again with the state
    // just chosen and freshly read clocks.
    if (!before(at, tsf) || round >= 1) {
      if (before(at, tsf)) {
        // Still past after one re-computation (the TSF jumped): program the next
        // boundary one whole period on and let the next interrupt catch up.
        WLAN_LOG(WLAN_MODULE_SLM, 2, "GoTimer: time %u already past TSF %u", at, tsf);
        // OppPS without a NoA has no interval, so the beacon interval is used. A time of 500000 at
        // a TSF of 520000 with a period of 102400 moves on to 602400.
        const uint32_t period = g.noa.interval ? g.noa.interval : bi;
        if (period) at += ((tsf - at) / period + 1) * period;
      }
      program(at);
      return 0;
    }
  }
}

// --- Queries -----------------------------------------------------------------------------------
uint32_t P2P_IsGoSingleNoAActive(void) {
  tHalBssEntry* go = Common_GetBssByPersona(3);
  if (!go || go->bssIdx >= SLM_NUM_BSS) return 0;
  const SlmP2pGo& g = G(go->bssIdx);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "NoA Info:SNoA Params %x %x \n", g.singleNoa.start, g.singleNoa.duration);
  return single_active(go->bssIdx) ? 1 : 0;
}

// Returns 1 whenever a group owner exists, even with no absence. The time covers the single NoA
// only, rounded down to whole ms, and is 0 once its end has passed.
uint32_t P2P_GetGoRemainingNoATime(uint32_t* remainingMs) {
  tHalBssEntry* go = Common_GetBssByPersona(3);
  if (remainingMs) *remainingMs = 0;
  if (!go || go->bssIdx >= SLM_NUM_BSS) return 0;
  const uint8_t b = go->bssIdx;
  const SlmP2pGo& g = G(b);
  if (remainingMs && single_active(b)) {
    const uint32_t end = g.singleNoa.start + g.singleNoa.duration, tsf = tsf_lo(b);
    *remainingMs = before(tsf, end) ? (end - tsf) / 1000 : 0;
  }
  return 1;
}

// Sets or clears the periodic descriptor in force directly, bypassing the pending request. It
// neither rebuilds the beacon nor starts the timer. A null descriptor is refused even when
// clearing.
uint32_t P2P_SetMccNoADescriptor(uint8_t b, const uint8_t* d, uint32_t clear) {
  if (b >= SLM_NUM_BSS || !d) return SLM_STATUS_INVALID_BSS;
  slmCommonBssPrivInfo& r = rec(b);
  SlmP2pGo& g = r.p2p.go;
  if (clear) {
    g.noa = P2pNoADesc{};
  } else {
    g.noa = {d[0], ld32(d + 1), ld32(d + 5), ld32(d + 9)};
    g.nextAbsence = g.noa.start;
    g.periodsDone = g.periodsTotal = 0;
  }
  return 0;
}
