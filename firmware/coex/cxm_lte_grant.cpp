// LTE time-division grants: the interval handler of type 11 grants WLAN up to
// the next LTE subframe boundary from the subframe table; the grant path queues
// timed windows, and the grant timer tells WLAN at each window edge.
#include "cxm_interval.h"
#include "cxm_lte.h"
#include "cxm_state.h"

namespace {
constexpr const char* kLogSource = "cxm_lte_grant";

// Ticks from now to t on the 22-bit timeline; false when t is not ahead (a
// difference of 2^21 or more is behind, so a time just past the wrap is ahead).
bool ahead_of(uint32_t t, uint32_t now, uint32_t* ticks) {
  uint32_t d = (t - now) & CXM_LTE_TIME_MASK;
  *ticks = d;
  return d < (CXM_LTE_TIME_MASK + 1) / 2;
}
uint32_t to_us(uint32_t ticks) { return static_cast<uint32_t>(ticks / 19.2); }
}  // namespace

void CxM_INTERVAL_lte_wlan_grant_hlr(uint32_t subframe) {
  const auto& T = CxM_Lte.sf;
  uint32_t i = subframe < 10 ? subframe : 9;
  uint32_t n = subframe >= 9 ? 0 : subframe + 1;
  uint32_t nominal = 0, max = 0, ticks = 0;
  cxm_lock(CxM_State.intervalMutex);
  uint32_t now = CxM_CLOCK_GetLive() & CXM_LTE_TIME_MASK;
  if (T[n].start && T[n].victim) {
    if (ahead_of(T[n].start, now, &ticks)) {
      max = to_us(ticks);
      nominal = ahead_of(T[i].start, now, &ticks) ? to_us(ticks) : 0;
      CXM_LOG(CXM_ERR, "Double Grant WLAN - %u us", max);
    }
  } else if (ahead_of(T[i].start, now, &ticks)) {
    nominal = max = to_us(ticks);
    CXM_LOG(CXM_ERR, "Single Grant WLAN - %u us", max);
  }
  cxm_unlock(CxM_State.intervalMutex);
  if (max) {
    (void)CxM_CP_WlanStartInterval(nominal, max, 0, 0);
    CXM_LOG(CXM_ERR, "LTE - Wlan interval granted, nomLen=%u,maxLen=%u", nominal, max);
  } else {
    CXM_LOG(CXM_ERR, "LTE Coex Timer - Sanity Check Failed, nomLen=%u,maxLen=%u", nominal, max);
  }
}

// --- Timed windows from the subframe notices -------------------------------------------
namespace {
bool go_or_ibss() {
  const auto& s = CxM_WlanSession;
  uint32_t g = s.governing < CXM_SESSIONS ? s.state[s.governing] : 0;
  return (g & ((1u << 6) | (1u << 8) | (1u << 16) | (1u << 17))) != 0;
}
uint8_t next(uint8_t i) { return static_cast<uint8_t>((i + 1) % CXM_LTE_GRANT_WINDOWS); }
uint8_t back(uint8_t i, uint8_t n) {
  return static_cast<uint8_t>((i + CXM_LTE_GRANT_WINDOWS - n) % CXM_LTE_GRANT_WINDOWS);
}
void stop_grant_timer() {
  CxM_TIMER_StopByCallback(CxM_LTE_GrantTimerCb);
  CxM_Lte.grantArmed = 0;
}
}  // namespace

void CxM_DP_lteQueueWlanGrant(uint32_t delay, uint32_t length, uint32_t flags) {
  if (!cxm_registered(REG_WLAN)) return;
  auto& L = CxM_Lte;
  cxm_lock(CxM_State.timingMutex);
  uint32_t now = CxM_CLOCK_GetLive();
  uint32_t start = now + delay;
  if (start > 192) start -= 192;
  CxM_LteGrantQueue* q;
  if (flags & 0x4) {
    q = &L.protect;
    stop_grant_timer();
    delay = 200;
  } else {
    q = &L.grant;
    if ((CxM_State.lteFlags & 0x40) && (flags & 0x1) && (CxM_State.wwanFeature & 0x2)) flags |= 0x10;
  }
  CxM_LteGrantWindow& prev = q->e[back(q->wr, 1)];
  if (q->rd != q->wr && prev.kind == flags && (flags & 0x8) && q->merges < 10) {
    uint32_t old_end = prev.end;
    prev.end += length;
    ++q->merges;
    if (L.grantArmed && back(q->wr, 1) == q->rd && static_cast<int32_t>(old_end - now) > 200) {
      stop_grant_timer();
      delay = 200;
    }
  } else {
    q->merges = 0;
    // A full queue gives up its oldest window rather than overwrite it unserved
    // (which would leave the queue reading as empty).
    if (next(q->wr) == q->rd) {
      q->rd = next(q->rd);
      ++L.grantDropped;
      CXM_LOG(CXM_ERR, "[LTE Coex] grant queue full: oldest window dropped (%d so far)", L.grantDropped);
    }
    q->e[q->wr] = {start, start + length, static_cast<uint8_t>(flags)};
    q->wr = next(q->wr);
    if (go_or_ibss() && (flags & 0x8) && (flags & 0x12) && q->rd == back(q->wr, 2) && (q->e[q->rd].kind & 0x1)) {
      stop_grant_timer();
      delay = 200;
    }
  }
  cxm_unlock(CxM_State.timingMutex);
  if (L.grantArmed) return;
  delay = delay < 392 ? 200 : delay - 192;
  CxM_LteGrantWindow& head = L.grant.e[L.grant.rd];
  if (go_or_ibss() && L.grant.rd != L.grant.wr && (head.kind & 0x2)) {
    if (delay < 11520) {
      head.start -= delay - 200;
      delay = 200;
    } else {
      head.start -= 11520;
      delay -= 11520;
    }
  }
  L.grantArmed = 1;
  (void)CxM_TIMER_Assign(delay, 0, CxM_LTE_GrantTimerCb, 0, 1);
}

void CxM_LTE_GrantQueuePrune(CxM_LteGrantQueue* q, uint32_t now) {
  if (go_or_ibss()) now += 11520;
  while (q->rd != q->wr) {
    CxM_LteGrantWindow& w = q->e[q->rd];
    if (static_cast<int32_t>(w.end - now) > 192) break;
    w = {};
    q->rd = next(q->rd);
  }
}

void CxM_LTE_GrantTimerCb(uint32_t) {
  auto& L = CxM_Lte;
  uint32_t now = CxM_CLOCK_GetLive();
  cxm_lock(CxM_State.timingMutex);
  CxM_LTE_GrantQueuePrune(&L.protect, now);
  CxM_LTE_GrantQueuePrune(&L.grant, now);
  if (L.grant.rd == L.grant.wr) {
    L.grantArmed = 0;
    CXM_LOG(CXM_ERR, "[LTE Coex] ### No more entry. timeAtCall = %u", now);
    cxm_unlock(CxM_State.timingMutex);
    return;
  }
  CxM_LteGrantWindow& h = L.grant.e[L.grant.rd];
  CxM_LteGrantWindow& n = L.grant.e[next(L.grant.rd)];
  bool has_next = next(L.grant.rd) != L.grant.wr;
  uint32_t k = h.kind, target = h.end, a = 0;
  bool merged = false, protect = L.protect.rd != L.protect.wr;
  if (k & 0x10) {
    if (!protect) {
      k = 0x2;
    } else {
      a = L.protect.e[L.protect.rd].end;
      if (static_cast<int32_t>(h.end - a) < 5760) {
        k = 0x1;
      } else if (static_cast<int32_t>(a - h.start) >= 5760) {
        h.start = a;
        h.kind = 0x2;
        k = 0x1;
        target = a;
        merged = true;
      } else {
        k = 0x2;
      }
    }
  }
  uint32_t adjust = 0;
  if (go_or_ibss() && (k & 0x1) && has_next &&
      ((n.kind & 0x2) || merged || ((n.kind & 0x10) && protect && static_cast<int32_t>(n.start - a) > 0))) {
    if (merged) {
      h.start -= 11520;
    } else {
      n.start -= 11520;
    }
    adjust = 11520;
  }
  uint32_t now2 = CxM_CLOCK_GetLive();
  const uint16_t F = CxM_State.wwanFeature;
  bool dynamic = (F & 0x2) || !(F & 0x200);
  if (static_cast<int32_t>(target - (now2 + adjust) - 200) >= 0) {
    if (CxM_WlanAux.power & AUX_POWERED_OFF) {
      CXM_LOG(CXM_ERR, "[LTE Coex] WLAN is power off. No grant. %d, 0x%x", target - now2, k);
    } else if (!(k & 0x1)) {
      if (!(k & 0x2)) {
        CXM_LOG(CXM_ERR, "[LTE Coex] ### Invalid grant: 0x%x", k);
      } else if (dynamic) {
        if (go_or_ibss() || (F & 0x8)) CxM_CP_WlanDynamicGrant();
      } else {
        (void)CxM_CP_WlanTxAllowed(0);
      }
    } else if (!(F & 0x8) && !L.sinr.offExpected) {
      if (dynamic) {
        CxM_CP_WlanDynamicGrant();
      } else {
        (void)CxM_CP_WlanTxAllowed(1);
      }
    }
    (void)CxM_TIMER_Assign(target - now2 - adjust, 0, CxM_LTE_GrantTimerCb, 0, 1);
  } else {
    CXM_LOG(CXM_ERR, "[LTE Coex] ### Too late. CurEnd = %u, now = %u, timerAdjust = %u", target & CXM_LTE_TIME_MASK,
            now2 & CXM_LTE_TIME_MASK, adjust);
    (void)CxM_TIMER_Assign(200, 0, CxM_LTE_GrantTimerCb, 0, 1);
  }
  cxm_unlock(CxM_State.timingMutex);
}
