// The "diag" task: driven by kernel signals, it takes host requests, sends
// responses, drains the diag buffer, builds event reports, talks on the control
// channel and moves data to and from the ports. It owns the four diag heaps with
// their free-block cache, the idle callbacks and the four-vote sleep arbiter.
#include <cstring>

#include "chip_io.h"
#include "diag.h"
#include "diag_internal.h"
#include "diagdiag.h"
#include "diagbuf.h"
#include "diagcomm.h"
#include "diagpkt.h"
#include "dog.h"
#include "err.h"
#include "event.h"
#include "memheap.h"
#include "msg.h"
#include "npa_links.h"
#include "oru.h"
#include "osal.h"
#include "rcinit.h"
#include "sys_heap.h"

volatile uint32_t diag_flags = 0;

namespace {

ORU_TCB* g_tcb = nullptr;
uint32_t g_started = 0;
bool g_services = false;
bool g_drain_requested = false;
bool g_drain_timer_armed = false;
bool g_idle_running = false;
uint32_t g_drain_period = 200;
uint32_t g_internal = 0;
int32_t g_dog_id = -1;
uint32_t g_dog_period = 0;
diag_sleep_state_type g_sleep = {0, 1, 1, 0};
bool g_npa_warned = false;
npa_client* g_npa_client = nullptr;       // "DIAG_NPA_CLIENT"
npa_client* g_npa_test_client = nullptr;  // "DIAGTEST_NPA_CLIENT"

osal_timer_t g_dog_timer, g_pause_timer, g_drain_kick, g_drain_timer, g_rsp_kick;

struct Heap {
  mem_heap_type heap;
  bool check_pending;
  uint32_t cache[2];  // the two largest free blocks when an allocation failed
};
alignas(8) uint8_t g_heap_mem[4][4096];
constexpr uint32_t kHeapSize[4] = {4096, 4096, 2048, 2048};
Heap g_heaps[4];

struct IdleSlot {
  void (*fn)(void*);
  void* data;
};
IdleSlot g_idle[10];

uint32_t g_listeners_live = 0;

void Set(oru_sigs_type sigs) {
  if (g_tcb) oru_set_sigs(g_tcb, sigs);
}

void Clear(oru_sigs_type sigs) {
  osal_sigs_t prev;
  if (osal_reset_sigs(g_tcb, sigs, &prev) != OSAL_SUCCESS)
    ERR_FATAL_FILE("diag", "Assertion OSAL_SUCCESS == return_val failed", 0, 0, 0);
}

void Check(int r) {
  if (r != OSAL_SUCCESS) ERR_FATAL_FILE("diag", "Assertion OSAL_SUCCESS == return_val failed", 0, 0, 0);
}

void RunIdle() {
  if (g_idle_running) return;
  g_idle_running = true;
  for (IdleSlot& s : g_idle) {
    if (!s.fn) continue;
    uint32_t l = oru_int_lock();
    s.fn(s.data);
    if (!l) oru_int_free();
  }
  g_idle_running = false;
}

void InternalWork() {
  static const uint32_t kOrder[] = {DIAG_INT_FEATURE_MASK, DIAG_INT_REG_TBL, DIAG_INT_FLUSH,
                                    DIAG_INT_READ,         DIAG_INT_MASK_CHANGE,
                                    DIAG_INT_DRAIN_TIMER,  0x2,
                                    DIAG_INT_REG_LISTING,  DIAG_INT_IDLE};
  uint32_t item = 0;
  uint32_t l = oru_int_lock();
  for (uint32_t bit : kOrder)
    if (g_internal & bit) {
      item = bit;
      break;
    }
  g_internal &= ~item;
  if (!l) oru_int_free();
  switch (item) {
    case DIAG_INT_FEATURE_MASK: diag_ctrl_send_feature_mask(); break;
    case DIAG_INT_REG_TBL: diag_ctrl_send_registrations(); break;
    case DIAG_INT_FLUSH: diagbuf_flush(0); break;
    case DIAG_INT_READ: diagcomm_read_all(); break;
    case DIAG_INT_MASK_CHANGE: diag_ctrl_mask_change_fire(); break;
    case DIAG_INT_DRAIN_TIMER:
      if (!g_drain_timer_armed && g_drain_period) {
        g_drain_timer_armed = true;
        osal_set_timer(&g_drain_timer, g_drain_period);
      }
      break;
    case DIAG_INT_REG_LISTING: diagpkt_send_listing(); break;
    default: break;
  }
  l = oru_int_lock();
  bool more = g_internal != 0;
  if (!l) oru_int_free();
  if (more) {
    Set(DIAG_INTERNAL_SIG);
  } else {
    Clear(DIAG_INTERNAL_SIG);
  }
}

void Drain(oru_sigs_type mask, oru_sigs_type extra) {
  if (!diagcomm_tx_allowed()) return;
  diag_sleep_vote(0, false);
  diagbuf_drain(mask | extra);
  if (diagbuf_empty()) diag_sleep_vote(0, true);
}

void DrainKick(timer_cb_data_type) { Set(DIAG_DRAIN_SIG); }
void RspKick(timer_cb_data_type) { Set(DIAG_RSP_SIG); }

// The supply resource exists: the sleep vote gets its clients (required type).
void VddAvailable(void*, uint32_t, void*, uint32_t) {
  g_npa_client = npa_create_sync_client("/core/cpu/vdd", "DIAG_NPA_CLIENT", 0x40);
  g_npa_test_client = npa_create_sync_client("/core/cpu/vdd", "DIAGTEST_NPA_CLIENT", 0x40);
}

void Init() {
  if (npa_resource_available) npa_resource_available("/core/cpu/vdd", VddAvailable, nullptr);
  g_dog_id = dog_register(g_tcb, 60000, 0);
  g_dog_period = dog_get_report_period(g_dog_id);
  if (g_dog_period) Check(osal_create_timer(&g_dog_timer, g_tcb, DIAG_RPT_TIMER_SIG));
  Check(osal_create_timer(&g_pause_timer, g_tcb, DIAG_PAUSE_SIG));
  Check(osal_create_cb_timer(&g_drain_kick, g_tcb, DrainKick, 0));
  Check(osal_create_timer(&g_drain_timer, g_tcb, DIAG_DRAIN_TIMER_SIG));
  Check(osal_create_cb_timer(&g_rsp_kick, g_tcb, RspKick, 0));
  g_drain_requested = g_drain_timer_armed = false;
  for (uint32_t i = 0; i < 4; ++i) {
    Heap& h = g_heaps[i];
    std::memset(&h, 0, sizeof h);
    mem_init_heap(&h.heap, g_heap_mem[i], kHeapSize[i], nullptr);
    mem_heap_set_int_lock(&h.heap);
  }
  diagcomm_init();
  diagbuf_init();
  g_services = true;
  msg_init();
  event_init();
  diaglog_init();
  std::memset(g_idle, 0, sizeof g_idle);
  diagpkt_init();
  diag_ctrl_init();
  diagdiag_tbl_init();
}

}  // namespace

ORU_TCB* diag_task_tcb(void) { return g_tcb; }
bool diag_services_initialised(void) { return g_services; }

void diag_set_sigs(oru_sigs_type sigs) { Set(sigs); }

void diag_set_internal_sigs(uint32_t bits) {
  uint32_t l = oru_int_lock();
  g_internal |= bits;
  if (!l) oru_int_free();
  Set(DIAG_INTERNAL_SIG);
}

uint64_t diag_time_get(void) {
  uint32_t hi, lo;
  do {
    hi = in_dword(0xfb212004);
    lo = in_dword(0xfb212000);
  } while (hi != in_dword(0xfb212004));
  return (uint64_t{hi & 0xffffffu} << 32) | lo;
}

void diag_dog_report(void) {
  if (!g_tcb) return;
  Clear(DIAG_RPT_TIMER_SIG);
  dog_report(g_dog_id);
  if (g_dog_period) osal_set_timer(&g_dog_timer, g_dog_period);
}

void diag_request_drain(void) {
  uint32_t l = oru_int_lock();
  bool first = !g_drain_requested;
  g_drain_requested = true;
  if (!l) oru_int_free();
  if (!first || !g_tcb) return;
  if (l) {
    osal_set_timer(&g_drain_kick, 1);
  } else {
    Set(DIAG_DRAIN_SIG);
  }
}

void diag_request_drain_now(void) {
  uint32_t l = oru_int_lock();
  g_drain_requested = true;
  if (!l) oru_int_free();
  Set(DIAG_DRAIN_SIG);
}

void diag_arm_drain_timer(void) {
  if (!g_drain_timer_armed && g_drain_period) diag_set_internal_sigs(DIAG_INT_DRAIN_TIMER);
}

void diag_set_drain_period(uint32_t ms) {
  g_drain_period = ms;
  if (g_drain_timer_armed && g_tcb) {
    osal_reset_timer(&g_drain_timer);
    g_drain_timer_armed = false;
    if (ms) {
      g_drain_timer_armed = true;
      osal_set_timer(&g_drain_timer, ms);
    }
  }
}

void diag_sleep_voting_set(uint32_t enabled) {
  g_sleep.sleep_voting = enabled;
  if (!enabled) g_sleep.npa_state = 1;
}

void diag_note_request_received(void) { g_sleep.requests_received = 1; }

const diag_sleep_state_type* diag_sleep_state(void) { return &g_sleep; }

void diag_sleep_vote(uint32_t voter, bool allow) {
  if (!g_sleep.sleep_voting || voter > 3) return;
  uint32_t l = oru_int_lock();
  if (allow) {
    g_sleep.vote_mask &= ~(1u << voter);
  } else {
    g_sleep.vote_mask |= 1u << voter;
  }
  bool forbid = !allow && g_sleep.requests_received && g_sleep.vote_mask && g_sleep.npa_state != 2;
  bool release = allow && (g_sleep.vote_mask == 0 || !g_sleep.requests_received) && g_sleep.npa_state != 1;
  npa_client* client = g_npa_client;
  if (client && (forbid || release)) g_sleep.npa_state = forbid ? 2 : 1;
  if (!l) oru_int_free();
  if (!forbid && !release) return;
  if (client) {
    if (forbid) {
      npa_issue_scalar_request(client, 1);
    } else {
      npa_cancel_request(client);
    }
    return;
  }
  // The power resource "/core/cpu/vdd" has no client yet: nothing is voted.
  if (!g_npa_warned && g_services) {
    g_npa_warned = true;
    if (forbid) {
      MSG_SEND_0("diagmm", MSG_LEGACY_HIGH, "Cannot vote against sleep: diag_npa_handle is null");
    } else {
      MSG_SEND_0("diagmm", MSG_LEGACY_HIGH, "Cannot vote for sleep: diag_npa_handle is null");
    }
  }
}

int diag_idle_processing_register(void (*fn)(void*), void* data) {
  if (!fn) return 0;
  uint32_t l = oru_int_lock();
  IdleSlot* slot = nullptr;
  for (IdleSlot& s : g_idle)
    if (!slot && !s.fn) slot = &s;
  if (slot) *slot = {fn, data};
  if (!l) oru_int_free();
  if (!slot) return 0;
  diag_set_internal_sigs(DIAG_INT_IDLE);
  return 1;
}

int diag_idle_processing_unregister(void (*fn)(void*), void* data) {
  uint32_t l = oru_int_lock();
  int done = 0;
  for (IdleSlot& s : g_idle)
    if (s.fn == fn && s.data == data) s = {nullptr, nullptr}, done = 1;
  if (!l) oru_int_free();
  return done;
}

void diag_pause(uint32_t ms) {
  if (ms == 0 || !g_tcb) return;
  uint32_t old = osal_autodog_enable(g_dog_id);
  osal_timed_wait(g_tcb, DIAG_PAUSE_SIG, &g_pause_timer, ms);
  if (!old) osal_autodog_disable();
  Clear(DIAG_PAUSE_SIG);
}

oru_sigs_type diag_service_loop(oru_sigs_type mask) {
  for (;;) {
    oru_sigs_type sigs = oru_wait(mask | DIAG_SERVICE_SIGS);
    diag_dog_report();
    sigs = oru_get_sigs(g_tcb);
    if (sigs & 0x4000) {
      Clear(0x4000);
    } else if (sigs & 0x2000) {
      Clear(0x2000);
    } else if (sigs & DIAG_CLOSE_SIG) {
      Clear(DIAG_CLOSE_SIG);
      diagcomm_close_ctrl();
      if (diagcomm_port_open(DIAGCOMM_PORT_DATA)) {
        diagbuf_flush(400);
        diag_sleep_voting_set(1);
        diagcomm_close_data();
      }
    } else if (sigs & DIAG_REOPEN_SIG) {
      Clear(DIAG_REOPEN_SIG);
      diagcomm_reopen();
    } else if (sigs & DIAG_DISCONNECT_SIG) {
      Clear(DIAG_DISCONNECT_SIG);
      diag_ctrl_disconnect();
    } else if (sigs & DIAG_CTRL_RX_SIG) {
      Clear(DIAG_CTRL_RX_SIG);
      diag_ctrl_rx();
    } else if (sigs & DIAG_TX_SIG) {
      Clear(DIAG_TX_SIG);
      if (diagcomm_write_all()) {
        // Buffers are left: the port's transmit-space event resumes.
      } else {
        RunIdle();
      }
    } else if (sigs & DIAG_EVENT_TIMER_SIG) {
      Clear(DIAG_EVENT_TIMER_SIG);
      event_report_request(1);
    } else if (sigs & DIAG_RX_SIG) {
      Clear(DIAG_RX_SIG);
      diagpkt_take_requests();
    } else if (sigs & DIAG_RSP_SIG) {
      Clear(DIAG_RSP_SIG);
      if (diagcomm_port_open(DIAGCOMM_PORT_DATA)) diagpkt_rsp_send();
      diag_sleep_vote(0, true);
    } else if (sigs & DIAG_INTERNAL_SIG) {
      InternalWork();
    } else if (sigs & DIAG_EVENT_REPORT_SIG) {
      Clear(DIAG_EVENT_REPORT_SIG);
      event_report_send(1);
    } else if (sigs & DIAG_EVENT_TIMER_SEC_SIG) {
      Clear(DIAG_EVENT_TIMER_SEC_SIG);
      event_report_request(2);
    } else if (sigs & DIAG_EVENT_REPORT_SEC_SIG) {
      Clear(DIAG_EVENT_REPORT_SEC_SIG);
      event_report_send(2);
    } else if (sigs & DIAG_DRAIN_TIMER_SIG) {
      Clear(DIAG_DRAIN_TIMER_SIG);
      g_drain_timer_armed = false;
      if (diagcomm_tx_allowed()) {
        diagbuf_send_pkt(nullptr, DIAG_STREAM_1 | DIAG_STREAM_2);
        Drain(mask, 0x7004202);
      }
    } else if (sigs & DIAG_DRAIN_SIG) {
      Clear(DIAG_DRAIN_SIG);
      g_drain_requested = false;
      Drain(mask, 0x5004202);
    }
    RunIdle();
    if (sigs & mask) return sigs & mask;
  }
}

void diag_block(void) {
  diag_service_loop(DIAG_BLOCK_SIG);
  Clear(DIAG_BLOCK_SIG);
}

void diag_release(void) { Set(DIAG_BLOCK_SIG); }

void diag_task(oru_task_param_type) {
  if (!osal_atomic_compare_and_set(&g_started, 0, 1)) return;
  g_tcb = oru_self();
  Init();
  rcinit_handshake_ready();
  diagcomm_open_all();
  diag_sleep_vote(0, false);
  event_send(414);
  diag_sleep_vote(0, true);
  diagdiag_ssid50_tbl_init();
  event_set_all_masks(false, 0);
  diag_service_loop(0);
}

// --- Heaps ---------------------------------------------------------------------------

namespace {

uint32_t Chunks(uint32_t size) {
  uint32_t chunk = static_cast<uint32_t>(mem_heap_get_chunk_size());
  return (size + 8 + chunk - 1) / chunk;
}

// With the check pending, the requests must fit best-fit into the cached blocks.
bool Fits(Heap& h, const uint32_t* sizes, uint32_t n) {
  uint32_t blocks[2] = {h.cache[0], h.cache[1]};
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t need = Chunks(sizes[i]);
    int best = -1;
    for (int b = 0; b < 2; ++b)
      if (blocks[b] >= need && (best < 0 || blocks[b] < blocks[best])) best = b;
    if (best < 0) return false;
    blocks[best] -= need;
  }
  return true;
}

void CacheLargest(Heap& h) {
  mem_heap_get_freeblock_info(&h.heap, 2, h.cache);
  uint32_t chunk = static_cast<uint32_t>(mem_heap_get_chunk_size());
  for (uint32_t& c : h.cache) c /= chunk;
  h.check_pending = true;
}

}  // namespace

void* diag_heap_alloc(diag_heap_id id, uint32_t size) {
  Heap& h = g_heaps[id];
  if (h.check_pending && !Fits(h, &size, 1)) return nullptr;
  void* p = mem_malloc(&h.heap, size);
  if (!p) CacheLargest(h);
  return p;
}

bool diag_heap_alloc2(diag_heap_id id, uint32_t size1, void** p1, uint32_t size2, void** p2) {
  Heap& h = g_heaps[id];
  const uint32_t sizes[2] = {size1, size2};
  if (h.check_pending && !Fits(h, sizes, 2)) return false;
  *p1 = mem_malloc(&h.heap, size1);
  *p2 = *p1 ? mem_malloc(&h.heap, size2) : nullptr;
  if (*p1 && *p2) return true;
  if (*p1) mem_free(&h.heap, *p1);
  *p1 = *p2 = nullptr;
  CacheLargest(h);
  return false;
}

void diag_heap_free(diag_heap_id id, void* ptr) {
  if (!ptr) return;
  Heap& h = g_heaps[id];
  mem_free(&h.heap, ptr);
  h.check_pending = false;
}

void* diag_listener_alloc(uint32_t size) {
  if (g_listeners_live >= 18) {
    MSG_SEND_0("diag", MSG_LEGACY_ERROR, "Limit on active listeners reached, dropping the listeners");
    return nullptr;
  }
  void* p = sys_malloc(size);
  if (!p) {
    MSG_SEND_0("diag", MSG_LEGACY_ERROR, "Unable to allocate memory from system heap");
    return nullptr;
  }
  ++g_listeners_live;
  return p;
}

void diag_listener_free(void* ptr) {
  if (!ptr) return;
  sys_free(ptr);
  --g_listeners_live;
}

void diag_services_init_standalone(void) {
  if (g_services) return;
  diagbuf_init();
  g_services = true;
  msg_init();
}
