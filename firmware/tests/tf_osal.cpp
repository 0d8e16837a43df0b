// The framework's operating-system layer: its workloops (a fixed table of seven
// records, never reused), the period delay on the timer device, elapsed time and
// time of day from the timetick, the framework's own prints, and the memory and
// lock wrappers.
#include <cstring>

#include "dal_device.h"
#include "dal_timer.h"
#include "dalsys_log.h"
#include "msg_const.h"
#include "tf_internal.h"
#include "timetick.h"
#include "txt.h"

namespace {

struct tf_osal_state {
  uint32_t wl_count;
  uint32_t timer_unavailable;
  uint32_t time_unavailable;
  DALSYSSyncHandle lock;
  DalDeviceHandle* timer;
  DalDeviceHandle* timetick;
};
tf_osal_state g_osal;
tf_osal_wl g_wl[TF_OSAL_MAX_WORKLOOPS];
bool g_delay_fails;

constexpr uint32_t kPrintText = 100;
// The event log keeps the text argument of a record by address, so every logged
// text stays in place until the log's 128 records have all been written again.
char g_logged[DALSYS_LOG_SLOTS][kPrintText];
uint32_t g_logged_next;

const msg_const_record kPrintDesc = {302, 77, 0x1C, "daltf:%s", "tf_osal"};

// The timer device counts microseconds in 32 bits: longer delays are waited in pieces.
constexpr uint32_t kMaxPieceMs = 0xFFFFFFFFu / 1000u;

// Waits the record's delay on a timeout event armed by the timer device.
bool apply_delay(uint32_t delay_ms) {
  if (g_delay_fails) return false;
  DALSYSEventHandle ev = nullptr;
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMEOUT_EVENT, &ev, nullptr) != DAL_SUCCESS)
    return false;
  const DalTimerInterface* t = reinterpret_cast<const DalTimerInterface*>(g_osal.timer->pVtbl);
  bool ok = true;
  for (uint32_t left = delay_ms; left && ok;) {
    const uint32_t piece = left < kMaxPieceMs ? left : kMaxPieceMs;
    ok = t->Register(g_osal.timer, ev, piece * 1000u) == DAL_SUCCESS &&
         DALSYS_EventWait(ev) == DAL_SUCCESS;
    t->UnRegister(g_osal.timer, ev);
    left -= piece;
  }
  DALSYS_DestroyObject(ev);
  return ok;
}

uint32_t wl_wrapper(DALSYSEventHandle, void* context) {
  tf_osal_wl* wl = static_cast<tf_osal_wl*>(context);
  if (!wl) {
    tf_osal_print(2, "null context supplied to workloop wrapper\n");
    return 0;
  }
  if (!wl->handler) {
    tf_osal_print(2, "null function pointer provided\n");
    return 0;
  }
  bool delay_ok = true;
  if (wl->delay_ms && !g_osal.timer_unavailable) delay_ok = apply_delay(wl->delay_ms);
  wl->handler(wl->context, delay_ok ? 0 : 1);
  return 0;
}

}  // namespace

void tf_osal_set_delay_failure(bool fail) { g_delay_fails = fail; }

int32_t tf_osal_init(void) {
  g_osal.timer_unavailable = 0;
  g_osal.time_unavailable = 0;
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g_osal.lock, nullptr) != DAL_SUCCESS) {
    tf_osal_print(3, "Error creating sync object\n");
    return -1;
  }
  if (DAL_DeviceAttachEx(nullptr, DALDEVICEID_TIMER, 0x10001, &g_osal.timer) != DAL_SUCCESS ||
      !g_osal.timer) {
    tf_osal_print(3, "Error attaching to DalTimer. Timer events are disabled\n");
    g_osal.timer = nullptr;
    g_osal.timer_unavailable = 1;
  }
  if (DAL_DeviceAttach(DALDEVICEID_SYSTEMTIMER, &g_osal.timetick) != DAL_SUCCESS ||
      !g_osal.timetick) {
    tf_osal_print(3, "Error attaching to TimerTick device. Will not report elapsed time\n");
    g_osal.timetick = nullptr;
    g_osal.time_unavailable = 1;
  }
  return 0;
}

void tf_osal_deinit(void) {
  if (g_osal.lock) DALSYS_DestroyObject(g_osal.lock);
  g_osal.lock = nullptr;
  if (g_osal.timer) DAL_DeviceDetach(g_osal.timer);
  if (g_osal.timetick) DAL_DeviceDetach(g_osal.timetick);
  g_osal.timer = g_osal.timetick = nullptr;
}

uint32_t tf_osal_wl_create(tf_osal_wl** out, tf_wl_handler handler, void* context) {
  static const char kFn[] = "tf_osal_wl_create";
  DALSYS_SyncEnter(g_osal.lock);
  uint32_t result = 1;
  if (g_osal.wl_count >= TF_OSAL_MAX_WORKLOOPS) {
    tf_osal_print(2, "[%s] Exceeded maximum workloop limit. Cannot create a new one\n", kFn);
  } else {
    tf_osal_wl* wl = &g_wl[g_osal.wl_count];
    std::memset(wl, 0, sizeof *wl);
    wl->index = g_osal.wl_count;
    wl->context = context;
    wl->handler = handler;
    if (DALSYS_RegisterWorkLoop(0, 8, &wl->workloop, nullptr) != DAL_SUCCESS) {
      tf_osal_print(2, "[%s] Error registering workloop\n", kFn);
    } else if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &wl->event, nullptr) !=
               DAL_SUCCESS) {
      tf_osal_print(2, "[%s] Error creating event\n", kFn);
      DALSYS_DestroyObject(wl->workloop);
    } else if (DALSYS_AddEventToWorkLoop(wl->workloop, wl_wrapper, wl, wl->event, nullptr) !=
               DAL_SUCCESS) {
      tf_osal_print(2, "[%s] Error adding event to workloop\n", kFn);
      DALSYS_DestroyObject(wl->event);
      DALSYS_DestroyObject(wl->workloop);
    } else {
      wl->in_use = 1;
      *out = wl;
      g_osal.wl_count++;
      result = 0;
    }
  }
  DALSYS_SyncLeave(g_osal.lock);
  return result;
}

uint32_t tf_osal_wl_trigger(tf_osal_wl* wl, uint32_t delay_ms) {
  DALSYS_SyncEnter(g_osal.lock);
  uint32_t result = 0;
  if (!wl || !wl->in_use) {
    result = 1;
  } else {
    wl->delay_ms = delay_ms;
    if (DALSYS_EventCtrl(wl->event, DALSYS_EVENT_CTRL_TRIGGER) != DAL_SUCCESS) result = 1;
  }
  DALSYS_SyncLeave(g_osal.lock);
  if (result) tf_osal_print(2, "Error triggering workloop");
  return result;
}

void tf_osal_wl_release(tf_osal_wl* wl) {
  if (!wl) return;
  DALSYS_SyncEnter(g_osal.lock);
  if (wl->in_use) {
    DALSYS_DeleteEventFromWorkLoop(wl->workloop, wl->event);
    DALSYS_DestroyObject(wl->event);
    DALSYS_DestroyObject(wl->workloop);
    wl->in_use = 0;
  }
  DALSYS_SyncLeave(g_osal.lock);
}

uint64_t tf_osal_elapsed_us(void) {
  if (g_osal.time_unavailable || !g_osal.timetick) return 0;
  uint32_t ticks = 0;
  uint64_t us = 0;
  if (DalTimetick_GetTimetick(g_osal.timetick, &ticks) != DAL_SUCCESS ||
      DalTimetick_TicksToUs(g_osal.timetick, ticks, &us) != DAL_SUCCESS)
    return 0;
  return us;
}

void tf_osal_time_of_day(uint32_t* h, uint32_t* m, uint32_t* s, uint32_t* ms) {
  uint32_t now = 0;
  if (g_osal.time_unavailable || !g_osal.timetick ||
      DalTimetick_GetMs(g_osal.timetick, &now) != DAL_SUCCESS)
    now = 0;
  uint32_t secs = now / 1000;
  *h = secs / 3600;
  *m = (secs - 3600 * *h) / 60;
  *s = secs - 3600 * *h - 60 * *m;
  *ms = now - 3600000 * *h - 60000 * *m - 1000 * *s;
}

void tf_osal_print(uint32_t level, const char* format, ...) {
  char text[kPrintText];
  va_list ap;
  va_start(ap, format);
  txt_vsnprintf_fp(text, sizeof text, format, ap);
  va_end(ap);
  text[sizeof text - 1] = '\0';
  if (level <= 2) {
    char* kept = g_logged[g_logged_next++ % DALSYS_LOG_SLOTS];
    std::memcpy(kept, text, sizeof text);
    DALSYS_LogEvent(DALDEVICEID_DALTF, DALSYS_LOGEVENT_ERROR, "[TF] %s\n", kept);
  } else {
    msg_send_sprintf(&kPrintDesc, text);
  }
}

void* tf_osal_malloc(uint32_t size) {
  void* p = nullptr;
  if (DALSYS_Malloc(size, &p) != DAL_SUCCESS || !p) {
    tf_osal_print(1, "Error allocating memory\n");
    return nullptr;
  }
  return p;
}

void tf_osal_free(void* p) {
  if (p) DALSYS_Free(p);
}

void tf_osal_memcpy(void* dst, const void* src, uint32_t size) {
  DALSYS_memscpy(dst, size, src, size);
}

void tf_osal_memset(void* dst, int value, uint32_t size) { std::memset(dst, value, size); }

void tf_osal_lock_create(DALSYSSyncHandle* lock) {
  *lock = nullptr;
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, lock, nullptr) != DAL_SUCCESS) {
    tf_osal_print(2, "Error creating sync object\n");
    *lock = nullptr;
  }
}

void tf_osal_lock_destroy(DALSYSSyncHandle lock) {
  if (lock && DALSYS_DestroyObject(lock) != DAL_SUCCESS)
    tf_osal_print(2, "Error creating sync object\n");
}

uint32_t tf_osal_lock_enter(DALSYSSyncHandle lock) {
  if (!lock) return 1;
  DALSYS_SyncEnter(lock);
  return 0;
}

uint32_t tf_osal_lock_leave(DALSYSSyncHandle lock) {
  if (!lock) return 1;
  DALSYS_SyncLeave(lock);
  return 0;
}
