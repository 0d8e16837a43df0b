// Corex timers and lists: see corex_timer.h.
#include "corex_timer.h"

#include "dalsys.h"
#include "err.h"
#include "hal_clock.h"
#include "hal_intr_regs.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {
constexpr char kLogSource[] = "corex_timer.cpp";

struct CorexTimerState {
  DALSYSSyncHandle lock;
  DALSYSSyncObj lockObj;
  CorexList active;
  CorexTimer* powerDownTimer;
};
CorexTimerState g_corex;

// The timer lock masks interrupts and nests; before the first start-up (and
// after a shut-down) there is nothing to guard against.
void lock() {
  if (g_corex.lock) DALSYS_SyncEnter(g_corex.lock);
}
void unlock() {
  if (g_corex.lock) DALSYS_SyncLeave(g_corex.lock);
}

CorexTimer* as_timer(CorexListNode* node) { return reinterpret_cast<CorexTimer*>(node); }

void stop_locked(CorexTimer* timer) {
  if (!timer->active) return;
  CorexList_Remove(&g_corex.active, &timer->link);
  timer->active = 0;
}

void deactivate_all() {
  while (CorexListNode* node = CorexList_PopHead(&g_corex.active)) as_timer(node)->active = 0;
  CorexList_Init(&g_corex.active);
}
}  // namespace

volatile uint32_t gCorexCountdownHold;
volatile uint32_t gCorexExpiryHold;
CorexTimerDiag gCorexTimerDiag;
// Bit 2 of the HAL debug flags, which its initialisation sets: the callback trace.
uint32_t gCorexTimerTraceOn = 1;

// --- Lists ------------------------------------------------------------------------------
void CorexList_Init(CorexList* list) { list->first = list->last = nullptr; }

void CorexList_Append(CorexList* list, CorexListNode* node) {
  node->prev = node->next = nullptr;
  if (!list->first) {
    list->first = list->last = node;
    return;
  }
  node->prev = list->last;
  list->last->next = node;
  list->last = node;
}

void CorexList_InsertBefore(CorexList* list, CorexListNode* before, CorexListNode* node) {
  if (!before) return CorexList_Append(list, node);
  node->next = before;
  if (before == list->first) {
    before->prev = node;
    list->first = node;
    return;
  }
  node->prev = before->prev;
  before->prev = node;
  node->prev->next = node;
}

void CorexList_Remove(CorexList* list, CorexListNode* node) {
  const bool first = node == list->first, last = node == list->last;
  if (first && last) {
    list->first = nullptr;
  } else if (first) {
    list->first = node->next;
    list->first->prev = nullptr;
  } else if (last) {
    list->last = node->prev;
    list->last->next = nullptr;
  } else {
    node->prev->next = node->next;
    node->next->prev = node->prev;
  }
}

CorexListNode* CorexList_PopHead(CorexList* list) {
  CorexListNode* node = list->first;
  if (!node) return nullptr;
  list->first = node == list->last ? nullptr : node->next;
  return node;
}

CorexListNode* CorexList_Find(CorexList* list, CorexListNode* node) {
  for (CorexListNode* n = list->first; n; n = n->next) {
    if (n == node) return n;
    if (n == list->last) break;
  }
  return nullptr;
}

// --- Timers -----------------------------------------------------------------------------
uint32_t CorexTimer_Init(uint32_t startTick) {
  if (!g_corex.lock &&
      DALSYS_SyncCreate(DALSYS_SYNC_ATTR_HARD_NO_PREEMPTION, &g_corex.lock, &g_corex.lockObj) != DAL_SUCCESS) {
    ERR_FATAL_FILE(kLogSource, "CorexTimer_Init: DALSYS_SyncCreate failure ", 0, 0, 0);
  }
  gCorexCountdownHold = 0;
  gCorexExpiryHold = 0;
  lock();
  deactivate_all();
  unlock();
  if (startTick) {
    WLAN_Util_RegWrite(COREX_REG_COUNT, 0);
    WLAN_Util_RegWrite(COREX_REG_RELOAD, COREX_TICK_RELOAD);
    WLAN_Util_RegWrite(COREX_REG_CONFIG, WLAN_Util_RegRead(COREX_REG_CONFIG) | 0x8000u);
    halIntrClear(COREX_TICK_SOURCE);
    halRegisterIntrCback(nullptr, COREX_TICK_SOURCE, 0, 1, CorexTimer_Isr);
    WLAN_Util_RegWrite(COREX_REG_CONTROL, (WLAN_Util_RegRead(COREX_REG_CONTROL) & 0x3fffff7fu) | 0x80000080u);
  }
  return 0;
}

uint32_t CorexTimer_DeInit(void) {
  halDeRegisterIntrCback(nullptr, COREX_TICK_SOURCE, 0);
  if (g_corex.lock) {
    DALSYSSyncHandle h = g_corex.lock;
    g_corex.lock = nullptr;
    DALSYS_DestroyObject(h);
  }
  return 0;
}

void CorexTimer_SetPowerDownTimer(CorexTimer* timer) { g_corex.powerDownTimer = timer; }

uint32_t CorexTimer_Start(CorexTimer* timer, uint32_t period, uint32_t periodic, uint32_t freezeInHold,
                          uint32_t deferInHold, CorexTimerCb callback, void* callbackArg) {
  if (period == 0)
    WLAN_LOG(WLAN_MODULE_SLM, 1, "CorexTimer_Start: Period Zero Desc %x",
             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(timer)));
  lock();
  const bool restart = timer == g_corex.powerDownTimer && timer->remaining < period;
  if (!timer->active || restart) {
    stop_locked(timer);
    timer->period = timer->remaining = period;
    timer->periodic = periodic;
    timer->freezeInHold = freezeInHold;
    timer->deferInHold = deferInHold;
    timer->callback = callback;
    timer->callbackArg = callbackArg;
    CorexList_Append(&g_corex.active, &timer->link);
    timer->active = 1;
  }
  unlock();
  return 0;
}

uint32_t CorexTimer_Stop(CorexTimer* timer) {
  lock();
  stop_locked(timer);
  unlock();
  return 0;
}

uint32_t CorexTimer_Cancel(CorexTimer* timer) { return CorexTimer_Stop(timer); }

uint32_t CorexTimer_StopAll(void) {
  lock();
  deactivate_all();
  unlock();
  return 0;
}

uint32_t CorexTimer_GetRemaining(CorexTimer* timer) {
  lock();
  const uint32_t r = timer && timer->active ? timer->remaining : 0;
  unlock();
  return r;
}

void CorexTimer_Trace(uint8_t phase, CorexTimerCb callback) {
  lock();
  CorexTraceEntry& e = gCorexTimerDiag.trace[gCorexTimerDiag.traceIndex % COREX_TRACE_ENTRIES];
  e.timestamp = halSysTimerGetTicks();
  e.callback = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(callback));
  e.phase = phase;
  gCorexTimerDiag.traceIndex = (gCorexTimerDiag.traceIndex + 1) % COREX_TRACE_ENTRIES;
  unlock();
}

uint32_t CorexTimer_Isr(void*, uint32_t) {
  halIntrClear(COREX_TICK_SOURCE);
  const uint32_t reload = WLAN_Util_RegRead(COREX_REG_RELOAD);
  if ((reload & 0xffffffu) != COREX_TICK_RELOAD) {
    ++gCorexTimerDiag.badReloads;
    gCorexTimerDiag.control = WLAN_Util_RegRead(COREX_REG_CONTROL);
    gCorexTimerDiag.reload = reload;
    gCorexTimerDiag.count = WLAN_Util_RegRead(COREX_REG_COUNT);
    WLAN_Util_RegWrite(COREX_REG_RELOAD, COREX_TICK_RELOAD);
  }
  if (!g_corex.active.first) return 0;
  CorexTimerCb due[COREX_MAX_EXPIRIES_PER_TICK];
  void* args[COREX_MAX_EXPIRIES_PER_TICK];
  uint32_t n = 0;
  lock();
  for (CorexListNode* node = g_corex.active.first; node;) {
    const bool was_last = node == g_corex.active.last;
    CorexListNode* next = node->next;
    CorexTimer* t = as_timer(node);
    if (t->remaining > 1) {
      if (!(t->freezeInHold && gCorexCountdownHold)) --t->remaining;
    } else if (!(t->deferInHold && gCorexExpiryHold)) {
      if (n == COREX_MAX_EXPIRIES_PER_TICK) break;
      due[n] = t->callback;
      args[n++] = t->callbackArg;
      if (t->periodic) {
        t->remaining = t->period - (1 - t->remaining);
      } else {
        t->active = 0;
        CorexList_Remove(&g_corex.active, node);
      }
    }
    if (was_last) break;
    node = next;
  }
  unlock();
  for (uint32_t i = 0; i < n; ++i) {
    if (gCorexTimerTraceOn) CorexTimer_Trace(0, due[i]);
    if (due[i]) due[i](args[i]);
    if (gCorexTimerTraceOn) CorexTimer_Trace(1, due[i]);
  }
  return 0;
}
