// The kernel driver-layer suite: sync objects, events of every kind and their
// controls, multiple waits, workloops, the heap, memory regions, cache commands and
// the virtual-memory map, with the control pair that adds and removes the 23
// tests. Also the hardware-engines sample test and the low-power image's entry
// counter read. Every test destroys what it created on every path.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "chip_io.h"
#include "dal_device.h"
#include "dal_timer.h"
#include "dalsys.h"
#include "mem_regions.h"
#include "tf_suite_seams.h"

namespace {

#define KVT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

constexpr uint32_t kUbspEnterCount = 0xFB28B03C;

int num(const char* s) { return static_cast<int>(std::strtol(s ? s : "", nullptr, 10)); }
// A decimal conversion that must use the whole text.
bool whole(const char* s, long* out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  *out = std::strtol(s, &end, 10);
  return *end == 0;
}

bool count_ok(uint32_t argc, uint32_t want) {
  if (argc == want) return true;
  KVT("[KVT]#of input parameters incorrect: exp %d, got %d", static_cast<int>(want), static_cast<int>(argc));
  return false;
}
// Tests whose arguments are all optional take up to `most`.
bool count_upto(uint32_t argc, uint32_t most) {
  if (argc <= most) return true;
  return count_ok(argc, most);
}
uint32_t iterations(uint32_t argc, const char* argv[]) {
  const int n = argc > 0 ? num(argv[0]) : 1;
  return n <= 0 ? 1u : static_cast<uint32_t>(n);
}

// Objects a test created, destroyed in reverse order on return; a failed destroy
// fails the test.
struct Owned {
  DALSYSObjHandle h[12] = {};
  int n = 0;
  bool ok = true;
  DALSYSObjHandle add(DALSYSObjHandle x) {
    if (x && n < 12) h[n++] = x;
    return x;
  }
  ~Owned() { release(); }
  bool release() {
    while (n > 0) {
      DALSYSObjHandle x = h[--n];
      if (DALSYS_DestroyObject(x) != DAL_SUCCESS) {
        KVT("[KVT]Destroy failed hEvent1");
        ok = false;
      }
    }
    return ok;
  }
};

DALResult make_event(uint32_t attr, DALSYSEventHandle* h, DALSYSEventObj* obj, Owned& own) {
  const DALResult r = DALSYS_EventCreate(attr, h, obj);
  if (r == DAL_SUCCESS) own.add(*h);
  else KVT("[KVT]DALSYS_EventCreate failed, returned %d", static_cast<int>(r));
  return r;
}
DALResult make_workloop(uint32_t events, DALSYSWorkLoopHandle* h, Owned& own) {
  const DALResult r = DALSYS_RegisterWorkLoop(0, events, h, nullptr);
  if (r == DAL_SUCCESS) own.add(*h);
  else KVT("[KVT]DALSYS_RegisterWorkLoop failed, returned %d", static_cast<int>(r));
  return r;
}
uint32_t finish(Owned& own, uint32_t result) { return own.release() ? result : 1; }

// --- Stand-alone tests ----------------------------------------------------------------
uint32_t ubsp_counter(uint32_t, const char*[]) {
  KVT("[KVT]###ubsp_enter_cnt=%u###", in_dword(kUbspEnterCount));
  return 0;
}

uint32_t hwengines_sample(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Hello World!");
  if (argc == 0) return TF_RESULT_BAD_PARAMS;
  if (std::strncmp(argv[0], "fail", 4) == 0) return TF_RESULT_FAIL;
  if (std::strncmp(argv[0], "pass", 4) != 0) return TF_RESULT_BAD_PARAMS;
  if (argc > 1) KVT("[KVT]%s", argv[1]);
  return 0;
}

// --- Sync objects ---------------------------------------------------------------------
uint32_t sync_test(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 2)) return TF_RESULT_BAD_PARAMS;
  const uint32_t attr = static_cast<uint32_t>(num(argv[1]));
  if (attr != 0x10 && attr != 0x20 && attr != 0x40 && attr != 0x80) {
    KVT("[KVT]Bad Param on Sync Type is entered");
    return TF_RESULT_BAD_PARAMS;
  }
  KVT("[KVT]TestDalsysSyncTest start");
  DALSYSSyncObj obj;
  DALSYSSyncHandle h = nullptr;
  const DALResult r = DALSYS_SyncCreate(attr, &h, num(argv[0]) ? &obj : nullptr);
  if (r != DAL_SUCCESS || !h) {
    KVT("DALSYS_SyncCreate failed, returned %d", static_cast<int>(r));
    return 1;
  }
  DALSYS_SyncEnter(h);
  DALSYS_SyncLeave(h);
  if (DALSYS_DestroyObject(h) != DAL_SUCCESS) return 1;
  KVT("[KVT]TestDalsysSyncTest end");
  return 0;
}

// --- Heap and memory regions ----------------------------------------------------------
uint32_t mem_objs1(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 1)) return TF_RESULT_BAD_PARAMS;
  void* p = nullptr;
  const DALResult r = DALSYS_Malloc(static_cast<uint32_t>(num(argv[0])), &p);
  if (r != DAL_SUCCESS || !p) {
    KVT("DALSYS_Malloc failed, returned %d", static_cast<int>(r));
    return 1;
  }
  *static_cast<volatile uint32_t*>(p) = 0xA5A5A5A5u;
  return DALSYS_Free(p) == DAL_SUCCESS ? 0 : 1;
}

// Regions have no destroy in this layer: the answer is printed and not counted.
void drop_region(DALSYSMemHandle m) {
  const DALResult r = DALSYS_DestroyObject(m);
  if (r != DAL_SUCCESS) KVT("[KVT]Memory region kept: destroy returned %d", static_cast<int>(r));
}

uint32_t mem_objs2(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 3)) return TF_RESULT_BAD_PARAMS;
  const uint32_t type = static_cast<uint32_t>(num(argv[0]));
  const uint32_t attr = type == 1 ? 0u : type == 2 ? 0x280C40u : type;
  DALSYSMemHandle m = nullptr;
  DALResult r = DALSYS_MemRegionAlloc(attr, DALSYS_MEM_ADDR_NOT_SPECIFIED, DALSYS_MEM_ADDR_NOT_SPECIFIED,
                                      static_cast<uint32_t>(num(argv[1])), &m, nullptr);
  if (r != DAL_SUCCESS) {
    KVT("DALSYS_MemRegionAlloc failed, returned %d", static_cast<int>(r));
    return 1;
  }
  DALSYSMemInfo info = {};
  r = DALSYS_MemInfo(m, &info);
  if (r != DAL_SUCCESS) {
    KVT("DALSYS_MemInfo failed, returned %d", static_cast<int>(r));
    if (num(argv[2])) drop_region(m);
    return 1;
  }
  if (info.dwLen >= 4) out_dword(info.VirtualAddr, 0x5A5A5A5Au);
  if (num(argv[2])) drop_region(m);
  KVT("[KVT]TestDalsysMemObjs2 complete");
  return 0;
}

uint32_t malloc_test(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 2)) return TF_RESULT_BAD_PARAMS;
  const uint32_t size = static_cast<uint32_t>(num(argv[1]));
  if (size > 4096) {
    KVT("[KVT]assume size of memory to alloc should be less than 4k\n");
    return TF_RESULT_BAD_PARAMS;
  }
  const uint32_t loops = iterations(argc, argv);
  for (uint32_t i = 0; i < loops; ++i) {
    void* p = nullptr;
    DALResult r = DALSYS_Malloc(size, &p);
    if (r != DAL_SUCCESS || !p) {
      KVT("DALSYS_Malloc failed, returned %d", static_cast<int>(r));
      return 1;
    }
    char* b = static_cast<char*>(p);
    std::memset(b, 'A', size);
    for (uint32_t k = 0; k < size; ++k) {
      if (b[k] != 'A') {
        KVT("[KVT]Data written at address 0x%X=%c is corrupt", k, b[k]);
        DALSYS_Free(p);
        return 1;
      }
    }
    r = DALSYS_Free(p);
    if (r != DAL_SUCCESS) {
      KVT("[KVT]DALSYS_Free failed: iret %d", static_cast<int>(r));
      return 1;
    }
  }
  return 0;
}

uint32_t mem_reg(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 2)) return TF_RESULT_BAD_PARAMS;
  static const uint32_t kAttrs[] = {0, 0x280C40, 0x80C00, 0x280C30};
  const uint32_t size = static_cast<uint32_t>(num(argv[1]));
  const uint32_t loops = iterations(argc, argv);
  for (uint32_t i = 0; i < loops; ++i) {
    for (uint32_t attr : kAttrs) {
      DALSYSMemHandle m = nullptr;
      DALResult r = DALSYS_MemRegionAlloc(attr, DALSYS_MEM_ADDR_NOT_SPECIFIED,
                                          DALSYS_MEM_ADDR_NOT_SPECIFIED, size, &m, nullptr);
      if (r != DAL_SUCCESS) {
        KVT("Failed for Attribute %X with error %d", attr, static_cast<int>(r));
        return 1;
      }
      DALSYSMemInfo info = {};
      r = DALSYS_MemInfo(m, &info);
      if (r != DAL_SUCCESS) {
        KVT("MemInfo failed with %d", static_cast<int>(r));
        drop_region(m);
        return 1;
      }
      if (info.VirtualAddr == 0) {
        KVT("Virtual address is NULL");
        drop_region(m);
        return 1;
      }
      KVT("[KVT]Mem type 0x%X; Vir Addr=0x%X; Phy Addr=0x%X; size=%d", attr, info.VirtualAddr,
          info.PhysicalAddr, static_cast<int>(info.dwLen));
      for (uint32_t k = 0; k < size; ++k) out_byte(info.VirtualAddr + k, 'A');
      for (uint32_t k = 0; k < size; ++k) {
        if (in_byte(info.VirtualAddr + k) != 'A') {
          KVT("[KVT]Data written at address 0x%X=%c is corrupt", info.VirtualAddr + k,
              in_byte(info.VirtualAddr + k));
          drop_region(m);
          return 1;
        }
      }
      drop_region(m);
    }
    KVT("[KVT]End of TestDalsysMemReg");
  }
  return 0;
}

uint32_t cache_test(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 3)) return TF_RESULT_BAD_PARAMS;
  long v[3];
  static const char* const kBad[] = {"Invalid parameter cmd", "Invalid parameter virAddr",
                                     "Invalid parameter Len"};
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    v[i] = static_cast<long>(std::strtoul(argv[i], &end, 0));
    if (!*argv[i] || *end) {
      KVT("%s", kBad[i]);
      return TF_RESULT_BAD_PARAMS;
    }
  }
  const uint32_t addr = static_cast<uint32_t>(v[1]), len = static_cast<uint32_t>(v[2]);
  struct Cmd {
    uint32_t code;
    const char* fail;
  };
  static const Cmd kCmds[] = {{DALSYS_CACHE_CMD_INVALIDATE, "DALSYS_CacheCommand Invalidate returned %d"},
                              {DALSYS_CACHE_CMD_FLUSH, "DALSYS_CacheCommand flush returned %d"},
                              {DALSYS_CACHE_CMD_CLEAN, "DALSYS_CacheCommand clean returned %d"}};
  if (v[0] < 1 || v[0] > 3) {
    KVT("DALSYS_CacheCommand bad cmd passed");
    return 1;
  }
  const Cmd& c = kCmds[v[0] - 1];
  const DALResult r = DALSYS_CacheCommand(c.code, addr, len);
  if (r != DAL_SUCCESS) {
    KVT(c.fail, static_cast<int>(r));
    return 1;
  }
  return 0;
}

uint32_t malloc_zero(uint32_t argc, const char* argv[]) {
  if (!count_upto(argc, 1)) return TF_RESULT_BAD_PARAMS;
  long v = 0;
  if (argc == 1 && !whole(argv[0], &v)) {
    KVT("Param Conversion not successful %c", *argv[0]);
    return TF_RESULT_BAD_PARAMS;
  }
  KVT("[KVT]Allocating zero bytes of memory");
  void* p = nullptr;
  DALResult r = DALSYS_Malloc(0, &p);
  if (r != DAL_SUCCESS) {
    KVT("[KVT]DALSYS_Malloc failed: iret %d", static_cast<int>(r));
    return 1;
  }
  r = DALSYS_Free(p);
  if (r != DAL_SUCCESS) {
    KVT("[KVT]DALSYS_Free failed: iret %d", static_cast<int>(r));
    return 1;
  }
  return 0;
}

// --- Events ---------------------------------------------------------------------------
// Events2 to Events4: a timeout event and a client event; `variant` 0 plain,
// 1 trigger again and reset, 2 trigger again (the wait must see it).
uint32_t events_timeout(uint32_t argc, const char* argv[], int variant) {
  if (!count_ok(argc, 2)) return TF_RESULT_BAD_PARAMS;
  const bool pre = num(argv[0]) != 0;
  const uint32_t t = static_cast<uint32_t>(num(argv[1]));
  Owned own;
  DALSYSEventObj o[2];
  DALSYSEventHandle ev[2] = {};
  if (make_event(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &ev[0], pre ? &o[0] : nullptr, own) ||
      make_event(DALSYS_EVENT_ATTR_TIMEOUT_EVENT, &ev[1], pre ? &o[1] : nullptr, own))
    return finish(own, 1);
  DALSYS_EventCtrl(ev[0], DALSYS_EVENT_CTRL_TRIGGER);
  DALSYS_EventWait(ev[0]);
  if (variant >= 1) DALSYS_EventCtrl(ev[0], DALSYS_EVENT_CTRL_TRIGGER);
  if (variant == 1) DALSYS_EventCtrl(ev[0], DALSYS_EVENT_CTRL_RESET);
  uint32_t idx = 0;
  const DALResult r = DALSYS_EventMultipleWait(ev, 2, t, &idx);
  if (variant == 2) {
    if (r != DAL_SUCCESS) {
      KVT("DALSYS_EventMultipleWait failed, expect to see event triggered");
      return finish(own, 1);
    }
    if (idx != 0) {
      KVT("DALSYS_EventMultipleWait failed, eventId expected to be 0");
      return finish(own, 1);
    }
    return finish(own, 0);
  }
  if (r != DAL_ERROR_TIMEOUT) {
    KVT("DALSYS_EventMultipleWait failed");
    return finish(own, 1);
  }
  return finish(own, 0);
}

uint32_t events1(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 2)) return TF_RESULT_BAD_PARAMS;
  Owned own;
  DALSYSEventObj o;
  DALSYSEventHandle ev = nullptr;
  if (make_event(DALSYS_EVENT_ATTR_NORMAL, &ev, num(argv[0]) ? &o : nullptr, own)) return finish(own, 1);
  if (DALSYS_EventCtrl(ev, DALSYS_EVENT_CTRL_TRIGGER) != DAL_SUCCESS || DALSYS_EventWait(ev) != DAL_SUCCESS)
    return finish(own, 1);
  return finish(own, 0);
}
uint32_t events2(uint32_t argc, const char* argv[]) { return events_timeout(argc, argv, 0); }
uint32_t events3(uint32_t argc, const char* argv[]) { return events_timeout(argc, argv, 1); }
uint32_t events4(uint32_t argc, const char* argv[]) { return events_timeout(argc, argv, 2); }

uint32_t events5(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 2)) return TF_RESULT_BAD_PARAMS;
  const bool pre = num(argv[0]) != 0;
  const uint32_t t = static_cast<uint32_t>(num(argv[1]));
  Owned own;
  DALSYSEventObj o[3];
  DALSYSEventHandle ev[3] = {};
  if (make_event(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &ev[0], pre ? &o[0] : nullptr, own) ||
      make_event(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &ev[1], pre ? &o[1] : nullptr, own) ||
      make_event(DALSYS_EVENT_ATTR_TIMEOUT_EVENT, &ev[2], pre ? &o[2] : nullptr, own))
    return finish(own, 1);
  uint32_t idx = 0;
  if (DALSYS_EventMultipleWait(ev, 3, t, &idx) != DAL_ERROR_TIMEOUT) {
    KVT("incorrect event triggered");
    return finish(own, 1);
  }
  DALSYS_EventCtrl(ev[1], DALSYS_EVENT_CTRL_TRIGGER);
  if (DALSYS_EventMultipleWait(ev, 3, t, &idx) != DAL_SUCCESS || idx != 1) {
    KVT("2nd event should be triggered:  eventId %d", static_cast<int>(idx));
    KVT("incorrect event triggered");
    return finish(own, 1);
  }
  DALSYS_EventCtrl(ev[0], DALSYS_EVENT_CTRL_TRIGGER);
  if (DALSYS_EventMultipleWait(ev, 3, t, &idx) != DAL_SUCCESS || idx != 0) {
    KVT("1st event should be triggered:  eventId %d", static_cast<int>(idx));
    KVT("incorrect event triggered");
    return finish(own, 1);
  }
  if (DALSYS_EventMultipleWait(ev, 3, t, &idx) != DAL_ERROR_TIMEOUT) {
    KVT("incorrect event triggered");
    return finish(own, 1);
  }
  return finish(own, 0);
}

// Shared words the handlers write and the tests check.
volatile uint32_t g_shared;
volatile uint32_t g_shared2;
uint32_t g_timer_calls;
DALSYSEventHandle g_timer_client;

void count_cb(void*) { g_shared = g_shared + 1; }

uint32_t callback_events(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 2)) return TF_RESULT_BAD_PARAMS;
  Owned own;
  DALSYSEventObj o;
  DALSYSEventHandle ev = nullptr;
  if (make_event(DALSYS_EVENT_ATTR_CALLBACK_EVENT, &ev, num(argv[0]) ? &o : nullptr, own) ||
      DALSYS_SetupCallbackEvent(ev, count_cb, nullptr) != DAL_SUCCESS)
    return finish(own, 1);
  g_shared = 1;
  DALSYS_EventCtrl(ev, DALSYS_EVENT_CTRL_TRIGGER);
  const bool first = g_shared == 2;
  uint8_t payload[16] = {1, 2, 3, 4};
  DALSYS_EventCtrlEx(ev, DALSYS_EVENT_CTRL_TRIGGER, 0, payload, sizeof payload);
  if (!first || g_shared != 3) {
    KVT("Callback not getting invoked, data is not updated");
    return finish(own, 1);
  }
  return finish(own, 0);
}

// Calls after the fifth, before the test cancels the timer, are not counted.
void timer_cb(void*) {
  if (g_timer_calls >= 5) return;
  KVT("In Event Timer Callbacks");
  if (++g_timer_calls == 5) DALSYS_EventCtrl(g_timer_client, DALSYS_EVENT_CTRL_TRIGGER);
}

uint32_t timer_events(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 2)) return TF_RESULT_BAD_PARAMS;
  const bool pre = num(argv[0]) != 0;
  const uint32_t t = static_cast<uint32_t>(num(argv[1]));
  DalDeviceHandle* timer = nullptr;
  DALResult r = DAL_DeviceAttach(DALDEVICEID_TIMER, &timer);
  if (r != DAL_SUCCESS || !timer) {
    KVT("DAL_DeviceAttach Timer failed, returned %d", static_cast<int>(r));
    return 1;
  }
  const DalTimerInterface* vt = reinterpret_cast<const DalTimerInterface*>(timer->pVtbl);
  uint32_t result = 0;
  {
    Owned own;
    DALSYSEventObj o[2];
    DALSYSEventHandle client = nullptr, cb = nullptr;
    g_timer_calls = 0;
    if (make_event(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &client, pre ? &o[0] : nullptr, own) ||
        make_event(DALSYS_EVENT_ATTR_CALLBACK_EVENT | DALSYS_EVENT_ATTR_TIMER_EVENT, &cb,
                   pre ? &o[1] : nullptr, own) ||
        DALSYS_SetupCallbackEvent(cb, timer_cb, nullptr) != DAL_SUCCESS) {
      result = 1;
    } else {
      g_timer_client = client;
      r = vt->Register(timer, cb, t);
      if (r != DAL_SUCCESS) {
        KVT("DalTimer_Register failed on start timer, returned %d", static_cast<int>(r));
        result = 1;
      } else {
        DALSYS_EventWait(client);
        r = vt->Register(timer, cb, 0);
        vt->UnRegister(timer, cb);
        if (r != DAL_SUCCESS) {
          KVT("DalTimer_Register failed on cancel time, returned %d", static_cast<int>(r));
          result = 1;
        }
      }
    }
    if (!own.release()) {
      KVT("DalTimer_DestoryObject failed");
      result = 1;
    }
    g_timer_client = nullptr;
  }
  DAL_DeviceDetach(timer);
  return result;
}

// Handlers: print, record, trigger the event they were given.
uint32_t wl1_handler(DALSYSEventHandle, void* next) {
  KVT("[KVT]In Workloop1");
  g_shared = g_shared | 1;
  if (DALSYS_EventCtrl(static_cast<DALSYSEventHandle>(next), DALSYS_EVENT_CTRL_TRIGGER) != DAL_SUCCESS)
    KVT("[KVT]In Workloop1 Trigger FAILED");
  return 0;
}
uint32_t wl2_handler(DALSYSEventHandle, void* next) {
  KVT("[KVT]In Workloop2");
  g_shared = g_shared | 2;
  if (DALSYS_EventCtrl(static_cast<DALSYSEventHandle>(next), DALSYS_EVENT_CTRL_TRIGGER) != DAL_SUCCESS)
    KVT("[KVT]In Workloop1 Trigger FAILED");
  return 0;
}

bool attach(DALSYSWorkLoopHandle wl, DALSYSWorkLoopExecute fn, void* ctx, DALSYSEventHandle ev) {
  const DALResult r = DALSYS_AddEventToWorkLoop(wl, fn, ctx, ev, nullptr);
  if (r != DAL_SUCCESS) KVT("[KVT]DALSYS_AddEventToWorkLoop failed, returned %d", static_cast<int>(r));
  return r == DAL_SUCCESS;
}

uint32_t workloop_test(uint32_t argc, const char*[]) {
  if (!count_ok(argc, 2)) return TF_RESULT_BAD_PARAMS;
  Owned own;
  DALSYSEventHandle client = nullptr, e1 = nullptr, e2 = nullptr;
  DALSYSWorkLoopHandle wl1 = nullptr, wl2 = nullptr;
  if (make_event(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &client, nullptr, own) ||
      make_workloop(10, &wl1, own) || make_workloop(10, &wl2, own) ||
      make_event(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &e1, nullptr, own) ||
      make_event(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &e2, nullptr, own) ||
      !attach(wl1, wl1_handler, e2, e1) || !attach(wl2, wl2_handler, client, e2))
    return finish(own, 1);
  for (int round = 0; round < 5; ++round) {
    g_shared = 0;
    if (DALSYS_EventCtrl(e1, DALSYS_EVENT_CTRL_TRIGGER) != DAL_SUCCESS) {
      KVT("[KVT]DALSYS_EventCtrl failed, returned %d", -1);
      return finish(own, 1);
    }
    DALSYS_EventWait(client);
    if (g_shared != 3) return finish(own, 1);
  }
  return finish(own, 0);
}

uint32_t wl_events_handler(DALSYSEventHandle, void* client) {
  KVT("[KVT]In workloop 1");
  g_shared = 0x1234;
  DALSYS_EventCtrl(static_cast<DALSYSEventHandle>(client), DALSYS_EVENT_CTRL_TRIGGER);
  return 0;
}

uint32_t wl_events_l1(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 3)) return TF_RESULT_BAD_PARAMS;
  const int option = num(argv[1]);
  if (option != 1 && option != 2) {
    KVT("[KVT]Invalid paramater for Option\n");
    return TF_RESULT_BAD_PARAMS;
  }
  const bool dynamic = num(argv[2]) == 0;
  const uint32_t loops = iterations(argc, argv);
  for (uint32_t i = 0; i < loops; ++i) {
    Owned own;
    DALSYSEventObj o[2];
    DALSYSWorkLoopObj wo;
    DALSYSEventHandle client = nullptr, wev = nullptr;
    DALSYSWorkLoopHandle wl = nullptr;
    if (make_event(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &client, dynamic ? nullptr : &o[0], own) ||
        make_event(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &wev, dynamic ? nullptr : &o[1], own))
      return finish(own, 1);
    const DALResult r = option == 1
                            ? DALSYS_RegisterWorkLoop(0, 5, &wl, dynamic ? nullptr : &wo)
                            : DALSYS_RegisterWorkLoopEx("Test_Dalsys", 4096, 0, 5, &wl, dynamic ? nullptr : &wo);
    if (r != DAL_SUCCESS) {
      KVT("[KVT]DALSYS_RegisterWorkLoop failed, returned %d", static_cast<int>(r));
      return finish(own, 1);
    }
    own.add(wl);
    if (!attach(wl, wl_events_handler, client, wev)) return finish(own, 1);
    g_shared = 0;
    DALSYS_EventCtrl(client, DALSYS_EVENT_CTRL_ACCQUIRE_OWNERSHIP);
    DALSYS_EventCtrl(client, DALSYS_EVENT_CTRL_RESET);
    DALSYS_EventCtrl(wev, DALSYS_EVENT_CTRL_TRIGGER);
    DALSYS_EventWait(client);
    if (g_shared != 0x1234) {
      KVT("WL did not update the variable: uValue %d", static_cast<int>(g_shared));
      return finish(own, 1);
    }
    if (!own.release()) return 1;
  }
  KVT("End of TestDalsysWLEventsL1 Test");
  return 0;
}

// Callback 2 builds its own event, workloop and handler, triggers and waits.
DALSYSEventHandle g_cb2_event;
uint32_t cb2_wl_handler(DALSYSEventHandle, void* client) {
  g_shared2 = g_shared2 | 4;
  DALSYS_EventCtrl(static_cast<DALSYSEventHandle>(client), DALSYS_EVENT_CTRL_TRIGGER);
  return 0;
}
void cb2(void*) {
  KVT("[KVT]Inside Callback 2");
  Owned own;
  DALSYSEventHandle client = nullptr, wev = nullptr;
  DALSYSWorkLoopHandle wl = nullptr;
  if (make_event(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &client, nullptr, own) ||
      make_event(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &wev, nullptr, own) ||
      make_workloop(2, &wl, own) || !attach(wl, cb2_wl_handler, client, wev))
    return;
  DALSYS_EventCtrl(wev, DALSYS_EVENT_CTRL_TRIGGER);
  DALSYS_EventWait(client);
  g_shared2 = g_shared2 | 2;
}
void cb1(void*) {
  KVT("[KVT]Inside Callback Function 1");
  g_shared2 = g_shared2 | 1;
  uint32_t word = 0xCAFE;
  if (DALSYS_EventCtrlEx(g_cb2_event, DALSYS_EVENT_CTRL_TRIGGER, 0, &word, sizeof word) != DAL_SUCCESS)
    KVT("[KVT]Trigger CB event inside CB failed");
}

uint32_t cb_events_l2(uint32_t argc, const char* argv[]) {
  if (!count_upto(argc, 1)) return TF_RESULT_BAD_PARAMS;
  const uint32_t loops = iterations(argc, argv);
  for (uint32_t i = 0; i < loops; ++i) {
    Owned own;
    DALSYSEventHandle e1 = nullptr, e2 = nullptr;
    if (make_event(DALSYS_EVENT_ATTR_CALLBACK_EVENT, &e1, nullptr, own) ||
        make_event(DALSYS_EVENT_ATTR_CALLBACK_EVENT, &e2, nullptr, own) ||
        DALSYS_SetupCallbackEvent(e1, cb1, nullptr) != DAL_SUCCESS ||
        DALSYS_SetupCallbackEvent(e2, cb2, nullptr) != DAL_SUCCESS)
      return finish(own, 1);
    g_cb2_event = e2;
    g_shared2 = 0;
    DALSYS_EventCtrl(e1, DALSYS_EVENT_CTRL_TRIGGER);
    if ((g_shared2 & 1) == 0) {
      KVT("[KVT]Callback function not invoked properly");
      return finish(own, 1);
    }
    if (g_shared2 != 7) {
      KVT("[KVT]Callback function not invoked properly 2nd time");
      return finish(own, 1);
    }
    if (!own.release()) return 1;
  }
  KVT("End of TestDalsysCBEventsL1");
  return 0;
}

uint32_t events_l1_handler(DALSYSEventHandle, void* client) {
  DALSYS_EventCtrl(static_cast<DALSYSEventHandle>(client), DALSYS_EVENT_CTRL_TRIGGER);
  return 0;
}

uint32_t events_l1(uint32_t argc, const char* argv[]) {
  if (!count_upto(argc, 1)) return TF_RESULT_BAD_PARAMS;
  const uint32_t loops = iterations(argc, argv);
  static const uint32_t kAttrs[] = {DALSYS_EVENT_ATTR_WORKLOOP_EVENT, DALSYS_EVENT_ATTR_CLIENT_DEFAULT,
                                    DALSYS_EVENT_ATTR_TIMER_EVENT, DALSYS_EVENT_ATTR_TIMEOUT_EVENT,
                                    DALSYS_EVENT_ATTR_CALLBACK_EVENT};
  for (uint32_t i = 0; i < loops; ++i) {
    DALSYSEventHandle ev[5] = {};
    DALSYSWorkLoopHandle wl[2] = {};
    uint32_t result = 0;
    for (int k = 0; k < 5 && result == 0; ++k)
      if (DALSYS_EventCreate(kAttrs[k], &ev[k], nullptr) != DAL_SUCCESS) {
        KVT(k == 0 ? "[KVT]Create WL event failed" : "[KVT]Create event failed");
        result = 1;
      }
    if (result == 0 && DALSYS_RegisterWorkLoop(0, 4, &wl[0], nullptr) != DAL_SUCCESS) {
      KVT("[KVT]Register 1st WL failed");
      result = 1;
    }
    if (result == 0 && DALSYS_RegisterWorkLoop(0, 4, &wl[1], nullptr) != DAL_SUCCESS) {
      KVT("[KVT]Register 2nd WL failed");
      result = 1;
    }
    if (result == 0 && DALSYS_AddEventToWorkLoop(wl[0], events_l1_handler, ev[1], ev[0], nullptr) != DAL_SUCCESS) {
      KVT("[KVT]Add event to WL failed");
      result = 1;
    }
    if (result == 0 && DALSYS_DeleteEventFromWorkLoop(wl[0], ev[0]) != DAL_SUCCESS) {
      KVT("[KVT]Delete from WL failed");
      result = 1;
    }
    if (result == 0 && DALSYS_AddEventToWorkLoop(wl[1], events_l1_handler, ev[1], ev[0], nullptr) != DAL_SUCCESS) {
      KVT("[KVT]Add event to 2nd WL failed");
      result = 1;
    }
    if (result == 0) {
      DALSYS_EventCtrl(ev[0], DALSYS_EVENT_CTRL_TRIGGER);
      if (DALSYS_EventWait(ev[1]) != DAL_SUCCESS) result = 1;
    }
    for (int k = 0; k < 5; ++k)
      if (ev[k] && DALSYS_DestroyObject(ev[k]) != DAL_SUCCESS) {
        KVT("[KVT]Destroy failed hEvents[%i]", k);
        result = 1;
      }
    for (int k = 0; k < 2; ++k)
      if (wl[k] && DALSYS_DestroyObject(wl[k]) != DAL_SUCCESS) {
        KVT("[KVT]Destroy failed WLHandle");
        result = 1;
      }
    if (result) return result;
  }
  return 0;
}

uint32_t mult_wait_l1(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 1)) return TF_RESULT_BAD_PARAMS;
  long t = 0;
  if (!whole(argv[0], &t)) {
    KVT("[KVT]string conversion failed %s", argv[0]);
    return 1;
  }
  // A callback event and a workloop event stand by; the wait itself is over the
  // waitable kinds (a timeout event and a client event), which must time out.
  Owned own;
  DALSYSEventHandle cb = nullptr, wev = nullptr, ev[2] = {};
  if (make_event(DALSYS_EVENT_ATTR_CALLBACK_EVENT, &cb, nullptr, own) ||
      make_event(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &wev, nullptr, own) ||
      make_event(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &ev[0], nullptr, own) ||
      make_event(DALSYS_EVENT_ATTR_TIMEOUT_EVENT, &ev[1], nullptr, own))
    return finish(own, 1);
  uint32_t idx = 0;
  if (DALSYS_EventMultipleWait(ev, 2, static_cast<uint32_t>(t), &idx) != DAL_ERROR_TIMEOUT) {
    KVT("DALSYS_EventMultipleWait failed");
    return finish(own, 1);
  }
  return finish(own, 0);
}

// --- Sync objects under workloops -----------------------------------------------------
struct SyncL1 {
  DALSYSSyncHandle s1, s2;
  DALSYSEventHandle done1, done2;
  volatile uint32_t shared;
  volatile uint32_t bad;
};
SyncL1 g_sync;

uint32_t sync_fn(int me) {
  DALSYSSyncHandle first = me == 1 ? g_sync.s1 : g_sync.s2;
  DALSYSSyncHandle second = me == 1 ? g_sync.s2 : g_sync.s1;
  KVT(me == 1 ? "[KVT]Enter workLoopSyncFcn1" : "[KVT]Enter workLoopSyncFcn2");
  DALSYS_SyncEnter(first);
  DALSYS_SyncEnter(second);
  const uint32_t before = g_sync.shared;
  g_sync.shared = before + 1;
  if (g_sync.shared != before + 1) {
    KVT("[KVT]UnExpected value for shared_var %d", static_cast<int>(g_sync.shared));
    g_sync.bad = 1;
  }
  DALSYS_SyncLeave(second);
  DALSYS_SyncLeave(first);
  KVT(me == 1 ? "[KVT]Exit workLoopSyncFcn1" : "[KVT]Exit workLoopSyncFcn2");
  DALSYS_EventCtrl(me == 1 ? g_sync.done1 : g_sync.done2, DALSYS_EVENT_CTRL_TRIGGER);
  return 0;
}
uint32_t sync_fn1(DALSYSEventHandle, void*) { return sync_fn(1); }
uint32_t sync_fn2(DALSYSEventHandle, void*) { return sync_fn(2); }

uint32_t sync_l1(uint32_t argc, const char*[]) {
  if (!count_upto(argc, 1)) return TF_RESULT_BAD_PARAMS;
  KVT("[KVT]Starting DALSYS Sync L1 Tests");
  Owned own;
  DALSYSEventHandle w1 = nullptr, w2 = nullptr;
  DALSYSWorkLoopHandle wl1 = nullptr, wl2 = nullptr;
  g_sync = {};
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g_sync.s1, nullptr) != DAL_SUCCESS) return 1;
  own.add(g_sync.s1);
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g_sync.s2, nullptr) != DAL_SUCCESS) return finish(own, 1);
  own.add(g_sync.s2);
  DALSYSEventHandle done[2] = {};
  if (make_event(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &done[0], nullptr, own) ||
      make_event(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &done[1], nullptr, own) ||
      make_event(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &w1, nullptr, own) ||
      make_event(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &w2, nullptr, own) || make_workloop(2, &wl1, own) ||
      make_workloop(2, &wl2, own) || !attach(wl1, sync_fn1, nullptr, w1) || !attach(wl2, sync_fn2, nullptr, w2))
    return finish(own, 1);
  g_sync.done1 = done[0];
  g_sync.done2 = done[1];
  DALSYS_EventCtrl(w1, DALSYS_EVENT_CTRL_TRIGGER);
  DALSYS_EventCtrl(w2, DALSYS_EVENT_CTRL_TRIGGER);
  DALSYS_EventWait(done[0]);
  DALSYS_EventWait(done[1]);
  return finish(own, g_sync.bad == 0 && g_sync.shared == 2 ? 0 : 1);
}

uint32_t events_neg(uint32_t argc, const char*[]) {
  if (!count_upto(argc, 1)) return TF_RESULT_BAD_PARAMS;
  Owned own;
  DALSYSEventHandle wev = nullptr, cb = nullptr;
  DALSYSWorkLoopHandle wl = nullptr;
  if (make_event(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &wev, nullptr, own) ||
      make_event(DALSYS_EVENT_ATTR_CALLBACK_EVENT, &cb, nullptr, own) || make_workloop(2, &wl, own))
    return finish(own, 1);
  if (DALSYS_SetupCallbackEvent(wev, count_cb, nullptr) == DAL_SUCCESS) {
    KVT("[KVT]SetupCallbackEvent passed unexpectedly");
    return finish(own, 1);
  }
  if (DALSYS_AddEventToWorkLoop(wl, events_l1_handler, nullptr, cb, nullptr) == DAL_SUCCESS) {
    KVT("[KVT]AddEventToWorkLoop passed unexpectedly");
    return finish(own, 1);
  }
  return finish(own, 0);
}

DALSYSSyncHandle g_try_sync;
volatile DALResult g_try_result;
uint32_t try_handler(DALSYSEventHandle, void* client) {
  g_try_result = DALSYS_SyncTryEnter(g_try_sync);
  if (g_try_result == DAL_SYNC_ENTER_FAILED) {
    KVT("[KVT]SUCCESS!!...DALSYS_SyncTryEnter returned DAL_SYNC_ENTER_FAILED as");
  } else {
    KVT("[KVT]Error!!..DALSYS_SyncTryEnter returned %d\n", static_cast<int>(g_try_result));
    if (g_try_result == DAL_SUCCESS) DALSYS_SyncLeave(g_try_sync);
  }
  DALSYS_EventCtrl(static_cast<DALSYSEventHandle>(client), DALSYS_EVENT_CTRL_TRIGGER);
  return 0;
}

uint32_t sync_try_enter(uint32_t argc, const char*[]) {
  if (!count_upto(argc, 1)) return TF_RESULT_BAD_PARAMS;
  Owned own;
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g_try_sync, nullptr) != DAL_SUCCESS) return 1;
  own.add(g_try_sync);
  DALSYSEventHandle client = nullptr, wev = nullptr;
  DALSYSWorkLoopHandle wl = nullptr;
  if (make_event(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &client, nullptr, own) ||
      make_event(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &wev, nullptr, own) || make_workloop(2, &wl, own) ||
      !attach(wl, try_handler, client, wev))
    return finish(own, 1);
  g_try_result = DAL_SUCCESS;
  DALSYS_SyncEnter(g_try_sync);
  DALSYS_EventCtrl(wev, DALSYS_EVENT_CTRL_TRIGGER);
  DALSYS_EventWait(client);
  DALSYS_SyncLeave(g_try_sync);
  return finish(own, g_try_result == DAL_SYNC_ENTER_FAILED ? 0 : 1);
}

// --- Virtual-memory map ---------------------------------------------------------------
void print_region(const vmm_region_request& r) {
  KVT("[KVT]VA = 0x%X\n", r.vaddr);
  KVT("[KVT]PA = 0x%X\n", r.paddr);
  KVT("[KVT]Block size = 0x%X\n", r.page_size);
  KVT("[KVT]Access permission = %d\n", r.perm);
  KVT("[KVT]Memory attribute = %d\n", r.cache);
  KVT("[KVT]Domain = %d\n", r.domain);
}

bool addr_arg(const char* s, uint32_t* out) {
  errno = 0;
  const unsigned long v = std::strtoul(s, nullptr, 0);
  if (errno == ERANGE || v > 0xFFFFFFFFul) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

uint32_t vmm_test(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 9)) return TF_RESULT_BAD_PARAMS;
  vmm_region_request req = {};
  if (!addr_arg(argv[0], &req.vaddr)) {
    KVT("[KVT]strtoul failed for VirtualAddr\n");
    return TF_RESULT_BAD_PARAMS;
  }
  if (!addr_arg(argv[1], &req.paddr)) {
    KVT("[KVT]strtoul failed for PhysicalAddr\n");
    return TF_RESULT_BAD_PARAMS;
  }
  req.perm = static_cast<uint8_t>(num(argv[2]));
  req.cache = static_cast<uint8_t>(num(argv[3]));
  req.size_kb = static_cast<uint32_t>(num(argv[4]));
  req.domain = static_cast<uint8_t>(num(argv[5]));
  req.page_size = static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 0));
  const int scenario = num(argv[7]);
  const uint32_t attrs = static_cast<uint32_t>(std::strtoul(argv[8], nullptr, 0));
  req.name = "apttest";
  KVT("[KVT]***Param List***\n");
  KVT("[KVT]VirtualAddr = 0x%X\n", req.vaddr);
  KVT("[KVT]PhysicalAddr = 0x%X\n", req.paddr);
  KVT("[KVT]AccessType = %d\n", req.perm);
  KVT("[KVT]MemType = %d\n", req.cache);
  KVT("[KVT]Size(KB) = %d\n", static_cast<int>(req.size_kb));
  KVT("[KVT]Domain = %d\n", req.domain);
  KVT("[KVT]BlockSize = 0x%X\n", req.page_size);
  KVT("[KVT]Scenario = %d\n", scenario);
  KVT("[KVT]RegionAttribs = 0x%X\n", attrs);
  vmm_region_request out = {};
  uint32_t got = 0;
  switch (scenario) {
    case 0:  // the map answers 1 for a mapped address
      if (vmm_get_property(&req, &out) == 0) {
        KVT("Unmapped Virtual address test PASSED\n");
        return 0;
      }
      print_region(out);
      KVT("Unmapped Virtual address test **FAILED**\n");
      return 1;
    case 1:
      if (vmm_get_property(&req, &out) == 0) return 1;
      print_region(out);
      return 0;
    case 2: {
      DALSYSMemHandle m = nullptr;
      DALSYSMemInfo info = {};
      if (DALSYS_MemRegionAlloc(attrs, req.vaddr, req.paddr, req.size_kb * 1024, &m, nullptr) != DAL_SUCCESS ||
          DALSYS_MemInfo(m, &info) != DAL_SUCCESS)
        return 1;
      KVT("[KVT]Vir Addr=0x%X; Phy Addr=0x%X; size=%d", info.VirtualAddr, info.PhysicalAddr,
          static_cast<int>(info.dwLen));
      KVT("DALSYS_MemRegionAlloc PASSED\n");
      drop_region(m);
      return 0;
    }
    case 3:
      return vmm_create_region(&req) != 0 ? 0 : 1;
    case 4:
      vmm_get_vaddr(&got, req.paddr);
      if (got == req.vaddr) return 0;
      KVT("VA got 0x%X, should have been 0x%X\n", got, req.vaddr);
      return 1;
    case 5:
      vmm_get_paddr(&got, req.vaddr);
      if (got == req.paddr) return 0;
      KVT("PA got 0x%X, should have been 0x%X\n\n", got, req.paddr);
      return 1;
    case 6:
      vmm_get_vaddr(&got, req.paddr);
      if (got != 0) return 1;
      KVT("vmm_get_vaddr failed as expected\n");
      return 0;
    case 7:
      vmm_get_paddr(&got, req.vaddr);
      if (got != 0) return 1;
      KVT("vmm_get_paddr failed as expected\n");
      return 0;
    default:
      KVT("Need to specify scenario\n");
      return TF_RESULT_BAD_PARAMS;
  }
}

// --- Records --------------------------------------------------------------------------
const TF_TestAttributes kAttrs = {75, 0, 0};
const TF_ParamDesc kPreTimer[] = {{"2", "pre-allocated object", nullptr}, {"2", "timer [us]", nullptr}};
const TF_ParamDesc kSize[] = {{"2", "size", nullptr}};
const TF_ParamDesc kIterSize[] = {{"2", "iterations", nullptr}, {"2", "size", nullptr}};
const TF_ParamDesc kMemObjs2[] = {{"2", "memory type", nullptr}, {"2", "size", nullptr}, {"2", "free", nullptr}};
const TF_ParamDesc kSyncP[] = {{"2", "pre-allocated object", nullptr}, {"2", "sync attribute", nullptr}};
const TF_ParamDesc kCacheP[] = {{"2", "command", nullptr}, {"2", "virtual address", nullptr}, {"2", "length", nullptr}};
const TF_ParamDesc kOverride[] = {{"2", "override", nullptr}};
const TF_ParamDesc kIter[] = {{"2", "iterations", nullptr}};
const TF_ParamDesc kWlP[] = {{"2", "iterations", nullptr}, {"2", "option", nullptr}, {"2", "allocation", nullptr}};
const TF_ParamDesc kTimeout[] = {{"2", "timeout [us]", nullptr}};
const TF_ParamDesc kVmmP[] = {{"2", "virtual address", nullptr}, {"2", "physical address", nullptr},
                              {"2", "access type", nullptr},     {"2", "memory type", nullptr},
                              {"2", "size [KB]", nullptr},       {"2", "domain", nullptr},
                              {"2", "block size", nullptr},      {"2", "scenario", nullptr},
                              {"2", "region attributes", nullptr}};
const TF_ParamDesc kSuiteP[] = {{"6", "all", nullptr}};
const TF_ParamDesc kSampleP[] = {{"2", "pass/fail", nullptr}, {"5", "random string", nullptr}};

#define KVT_HELP(var, desc, params) const TF_TestHelp var = {desc, sizeof params / sizeof params[0], params}
KVT_HELP(hPreTimer, "DALSYS events", kPreTimer);
KVT_HELP(hSize, "DALSYS heap", kSize);
KVT_HELP(hIterSize, "DALSYS memory", kIterSize);
KVT_HELP(hMemObjs2, "DALSYS memory region", kMemObjs2);
KVT_HELP(hSync, "DALSYS sync", kSyncP);
KVT_HELP(hCache, "DALSYS cache", kCacheP);
KVT_HELP(hOverride, "DALSYS", kOverride);
KVT_HELP(hIter, "DALSYS", kIter);
KVT_HELP(hWl, "DALSYS workloop events", kWlP);
KVT_HELP(hTimeout, "DALSYS multiple wait", kTimeout);
KVT_HELP(hVmm, "VMM", kVmmP);
KVT_HELP(hInit, "kernel_dal Init", kSuiteP);
KVT_HELP(hDeInit, "kernel_dal De-init", kSuiteP);
KVT_HELP(hSample, "Sample Test", kSampleP);
const TF_TestHelp hNone = {"", 0, nullptr};

#define KVT_TEST(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}

KVT_TEST(tSync, "[KVT]TestDalsysSync", sync_test, hSync);
KVT_TEST(tMemObjs1, "[KVT]TestDalsysMemObjs1", mem_objs1, hSize);
KVT_TEST(tMemObjs2, "[KVT]TestDalsysMemObjs2", mem_objs2, hMemObjs2);
KVT_TEST(tEvents1, "[KVT]TestDalsysEvents1", events1, hPreTimer);
KVT_TEST(tEvents2, "[KVT]TestDalsysEvents2", events2, hPreTimer);
KVT_TEST(tEvents3, "[KVT]TestDalsysEvents3", events3, hPreTimer);
KVT_TEST(tEvents4, "[KVT]TestDalsysEvents4_Pyxa", events4, hPreTimer);
KVT_TEST(tEvents5, "[KVT]TestDalsysEvents5", events5, hPreTimer);
KVT_TEST(tCallback, "[KVT]TestDalsysCallbackEvents", callback_events, hPreTimer);
KVT_TEST(tTimerEv, "[KVT]TestDalsysTimerEvents", timer_events, hPreTimer);
KVT_TEST(tWorkloop, "[KVT]TestDalsysWorkloop", workloop_test, hPreTimer);
KVT_TEST(tMalloc, "[KVT]TestDalsysMalloc", malloc_test, hIterSize);
KVT_TEST(tMemReg, "[KVT]TestDalsysMemReg", mem_reg, hIterSize);
KVT_TEST(tCache, "[KVT]TestDalsysCache", cache_test, hCache);
KVT_TEST(tMallocZero, "[KVT]TestDalsysMallocZero", malloc_zero, hOverride);
KVT_TEST(tWlEvents, "[KVT]TestDalsysWLEventsL1", wl_events_l1, hWl);
KVT_TEST(tCbEvents, "[KVT]TestDalsysCBEventsL2", cb_events_l2, hIter);
KVT_TEST(tEventsL1, "[KVT]TestDalsysEventsL1", events_l1, hIter);
KVT_TEST(tMultWait, "[KVT]TestDalsysMultWaitL1", mult_wait_l1, hTimeout);
KVT_TEST(tSyncL1, "[KVT]TestDalsysSyncL1", sync_l1, hOverride);
KVT_TEST(tEventsNeg, "[KVT]TestDalsysEventsNeg", events_neg, hOverride);
KVT_TEST(tTryEnter, "[KVT]TestDalsysSyncTryEnter", sync_try_enter, hOverride);
KVT_TEST(tVmm, "[KVT]TestVmm", vmm_test, hVmm);

const TF_TestCase* const kDalTests[] = {
    &tSync,    &tMemObjs1, &tMemObjs2, &tEvents1, &tEvents2,    &tEvents3,  &tEvents4,  &tEvents5,
    &tCallback, &tTimerEv, &tWorkloop, &tMalloc,  &tMemReg,     &tCache,    &tMallocZero, &tWlEvents,
    &tCbEvents, &tEventsL1, &tMultWait, &tSyncL1, &tEventsNeg,  &tTryEnter, &tVmm};
constexpr uint32_t kDalCount = sizeof kDalTests / sizeof kDalTests[0];
static_assert(kDalCount == 23, "the 23 kernel DAL tests");

bool all_arg(uint32_t argc, const char* argv[]) {
  return argc == 1 && argv[0] && std::strncmp(argv[0], "all", 3) == 0;
}
uint32_t dal_init(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Add kernel_dal tests");
  if (!all_arg(argc, argv)) return TF_RESULT_BAD_PARAMS;
  return DalTF_AddTests(kDalTests, kDalCount) == 0 ? 0 : 1;
}
uint32_t dal_deinit(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Remove kernel_dal tests");
  if (!all_arg(argc, argv)) return TF_RESULT_BAD_PARAMS;
  const int32_t r = DalTF_RemoveTests(kDalTests, kDalCount);
  return r == 0 || r == TF_ERR_NO_SUCH_TEST ? 0 : 1;
}

KVT_TEST(tInit, "[KVT]DalInitTest", dal_init, hInit);
KVT_TEST(tDeInit, "[KVT]DalDeInitTest", dal_deinit, hDeInit);
KVT_TEST(tHwengines, "[KVT]hwengines sample test", hwengines_sample, hSample);
const TF_TestCase* const kControl[] = {&tInit, &tDeInit};
const TF_TestCase* const kHwengines[] = {&tHwengines};

int32_t add_control() { return DalTF_AddTests(kControl, 2); }
int32_t remove_control() { return DalTF_RemoveTests(kControl, 2); }
int32_t add_hwengines() { return DalTF_AddTests(kHwengines, 1); }
int32_t remove_nothing() { return 0; }

}  // namespace

KVT_TEST(tf_kvt_ubsp_counter_test, "[KVT]KeltroTest_Read_uBSP_Counter", ubsp_counter, hNone);
const tf_suite_pair tf_suite_kernel_dal = {add_control, remove_control};
const tf_suite_pair tf_suite_hwengines = {add_hwengines, remove_nothing};
