// Loopback servers: another processor asks, through a shared table of
// requests, for a port that echoes back what it receives. The table is polled
// from every channel interrupt; the echo ports are served by one work loop.
#include <cstring>

#include "msg_const.h"
#include "dalsys.h"
#include "err.h"
#include "smd_internal.h"
#include "smem_internal.h"
#include "fw_malloc.h"

using namespace smem_le;

namespace {

constexpr uint32_t SMD_LOOPBACK_NUM_CHANNELS = 15;
constexpr uint32_t SMDL_EVENT_LOOPBACK_MAX = 13;
constexpr uint32_t kEvOpenRequest = 11;
constexpr uint32_t kEvCloseRequest = 12;
constexpr uint32_t kMaxFifo = 0x2000;

// Entry of the shared table (44 bytes).
namespace lb {
constexpr uint32_t kRequest = 0, kResponse = 4, kName = 8, kEdge = 28, kFifo = 32, kTransfer = 36,
                   kKind = 37, kSignals = 40, kBytes = 44;
}
enum : uint32_t { REQ_CLOSE = 0, REQ_OPEN = 1, REQ_SIGNALS = 3 };
enum : uint32_t { RSP_CLOSED = 0, RSP_OPEN = 1, RSP_REFUSED = 2, RSP_SIGNALS = 3 };

struct echo_port_type {
  uint32_t entry;
  uint32_t buf_size;
  uint8_t* buf;
  uint32_t pending;
  bool streaming;
  smdl_handle_type handle;
};

// An open request as the poll accepted it: the requester may change its entry
// until the answer, so the work loop opens what was checked.
struct open_request_type {
  char name[20];
  uint32_t edge;
  uint32_t fifo;
  bool streaming;
};

struct loopback_state_type {
  bool version_ok;
  uint8_t* table;
  uint32_t entries;
  CoreMutex* lock;
  bool busy[SMD_LOOPBACK_NUM_CHANNELS];
  echo_port_type* port[SMD_LOOPBACK_NUM_CHANNELS];
  open_request_type request[SMD_LOOPBACK_NUM_CHANNELS];
  DALSYSWorkLoopHandle wl;
  DALSYSEventHandle ev[SMD_LOOPBACK_NUM_CHANNELS][SMDL_EVENT_LOOPBACK_MAX];
};
loopback_state_type g_lb;

uint8_t* entry_at(uint32_t i) { return g_lb.table + i * lb::kBytes; }
uint32_t entry_remote(const uint8_t* e) { return smd_edge_remote(ld32(e, lb::kEdge) & 0xFF); }

void respond(uint32_t i, uint32_t response) {
  smd_lock(g_lb.lock);
  st32(entry_at(i), lb::kResponse, response);
  smem_barrier();
  smd_unlock(g_lb.lock);
}

void trigger(uint32_t i, uint32_t ev) {
  if (g_lb.ev[i][ev]) DALSYS_EventCtrl(g_lb.ev[i][ev], DALSYS_EVENT_CTRL_TRIGGER);
}

void lb_notify(smdl_handle_type, smdl_event_type ev, void* data) {
  auto* p = static_cast<echo_port_type*>(data);
  if (static_cast<uint32_t>(ev) < SMDL_EVENT_LOOPBACK_MAX) trigger(p->entry, ev);
}

void echo(echo_port_type* p) {
  if (p->pending) {
    int32_t w = smdl_write(p->handle, p->pending, p->buf, 0);
    if (p->streaming) {
      if (w > 0) {
        std::memmove(p->buf, p->buf + w, p->pending - static_cast<uint32_t>(w));
        p->pending -= static_cast<uint32_t>(w);
      }
    } else if (w == static_cast<int32_t>(p->pending)) {
      p->pending = 0;
    } else if (w != 0) {
      ERR_FATAL_FILE("smd_loopback_server_lite", "Loop port: smdl_write() failed", 0, 0, 0);
    }
  }
  while (p->pending == 0) {
    uint32_t limit = p->streaming ? p->buf_size : p->buf_size - 24;
    smdl_read_info info{};
    int32_t n = smdl_read_ex(p->handle, limit, p->buf, 0, &info);
    if (n == SMDL_READ_TRUNCATED) n = static_cast<int32_t>(info.copied);  // cut to the buffer
    if (n < 0 || !info.taken) break;
    if (n == 0) continue;  // an empty packet has nothing to echo
    int32_t w = smdl_write(p->handle, static_cast<uint32_t>(n), p->buf, 0);
    if (p->streaming) {
      if (w < n) {
        uint32_t done = w > 0 ? static_cast<uint32_t>(w) : 0;
        std::memmove(p->buf, p->buf + done, static_cast<uint32_t>(n) - done);
        p->pending = static_cast<uint32_t>(n) - done;
      }
    } else if (w == 0) {
      p->pending = static_cast<uint32_t>(n);
    } else if (w != n) {
      ERR_FATAL_FILE("smd_loopback_server_lite", "Loop port: smdl_write() failed", 0, 0, 0);
    }
  }
}

void open_echo(uint32_t i) {
  uint8_t* e = entry_at(i);
  const open_request_type& req = g_lb.request[i];
  auto* p = static_cast<echo_port_type*>(calloc(1, sizeof(echo_port_type)));
  if (!p) ERR_FATAL_FILE("smd_loopback_server_lite", "Assertion handle failed", 0, 0, 0);
  p->entry = i;
  p->buf_size = req.fifo;
  p->streaming = req.streaming;
  p->buf = static_cast<uint8_t*>(malloc(p->buf_size));
  g_lb.port[i] = p;
  p->handle = smdl_open(req.name, req.edge, p->streaming ? SMDL_OPEN_FLAGS_MODE_STREAMING : 0, p->buf_size,
                        lb_notify, p);
  if (!p->handle || !p->buf) ERR_FATAL_FILE("smd_loopback_server_lite", "Assertion handle failed", 0, 0, 0);
  for (uint32_t s = 0; s < 4; s++) st8(e, lb::kSignals + s, s < 3 ? 1 : 0);
  respond(i, RSP_OPEN);
  g_lb.busy[i] = false;  // held until the answer, so a second poll cannot open it twice
  smd_send_interrupt(smd_edge_remote(req.edge));
}

void closed_echo(uint32_t i) {
  uint8_t* e = entry_at(i);
  smd_lock(g_lb.lock);
  st32(e, lb::kResponse, RSP_CLOSED);
  g_lb.busy[i] = false;
  smem_barrier();
  smd_unlock(g_lb.lock);
  uint32_t remote = entry_remote(e);
  if (remote < SMEM_NUM_HOSTS) smd_send_interrupt(remote);
  echo_port_type* p = g_lb.port[i];
  g_lb.port[i] = nullptr;
  if (p) {
    free(p->buf);
    free(p);
  }
}

uint32_t lb_handler(DALSYSEventHandle, void* context) {
  uint32_t code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
  uint32_t i = code >> 8, ev = code & 0xFF;
  echo_port_type* p = g_lb.port[i];
  switch (ev) {
    case kEvOpenRequest: open_echo(i); break;
    case kEvCloseRequest:
      if (!p || !p->handle) ERR_FATAL_FILE("smd_loopback_server_lite", "smd_lb_server_lite_close: smdl handle was NULL.", 0, 0, 0);
      smdl_close(p->handle);
      break;
    case SMDL_EVENT_CLOSE: closed_echo(i); break;
    case SMDL_EVENT_OPEN:
    case SMDL_EVENT_READ:
    case SMDL_EVENT_WRITE:
      if (p && p->handle) echo(p);
      break;
    default: break;
  }
  return 0;
}

void start_work_loop(void) {
  if (g_lb.wl) return;
  if (DALSYS_RegisterWorkLoopEx("smd_lb", 4096, 100, SMD_LOOPBACK_NUM_CHANNELS * SMDL_EVENT_LOOPBACK_MAX, &g_lb.wl,
                                nullptr) != 0)
    return;
  for (uint32_t i = 0; i < SMD_LOOPBACK_NUM_CHANNELS; i++) {
    for (uint32_t ev = 1; ev < SMDL_EVENT_LOOPBACK_MAX; ev++) {
      DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &g_lb.ev[i][ev], nullptr);
      DALSYS_AddEventToWorkLoop(g_lb.wl, lb_handler, reinterpret_cast<void*>(static_cast<uintptr_t>(i << 8 | ev)),
                                g_lb.ev[i][ev], nullptr);
    }
  }
}

// A port FIFO (whole 32-byte units, 1024 bytes or more) no larger than the
// servers' buffers.
bool fifo_size_served(uint32_t fifo) {
  return fifo >= SMD_MIN_FIFO && fifo <= kMaxFifo && (fifo & 31) == 0;
}

void find_table(void) {
  uint32_t size = 0;
  g_lb.table = static_cast<uint8_t*>(smem_get_item(SMEM_SMD_LOOPBACK_REGISTER, &size));
  uint32_t n = g_lb.table ? size / lb::kBytes : 0;
  g_lb.entries = n < SMD_LOOPBACK_NUM_CHANNELS ? n : SMD_LOOPBACK_NUM_CHANNELS;
}

}  // namespace

void smd_loopback_nway_init(void) {
  g_lb.lock = smd_cs_create(CORE_MUTEXTYPE_INTLOCK);
  if (!smem_version_set(SMEM_VERSION_SMD_NWAY_LOOP, 1, 0xFFFFFFFF)) {
    MSG_SEND_1("smd_loopback_n_way", MSG_LEGACY_ERROR,
               "smd_loopback_nway_init: Nway Loopback version (%d) does not match!", 1);
    return;
  }
  g_lb.version_ok = true;
  find_table();
  start_work_loop();
}

void smd_loopback_poll(void) {
  if (!g_lb.version_ok) return;
  if (!g_lb.table) find_table();  // the requester may create its table after this processor started
  for (uint32_t i = 0; i < g_lb.entries; i++) {
    uint8_t* e = entry_at(i);
    uint32_t edge = ld32(e, lb::kEdge) & 0xFF;
    if (edge >= SMD_CHANNEL_TYPE_LAST || smd_edge_host(edge, 1) != SMEM_PYXA) continue;
    uint32_t remote = smd_edge_host(edge, 0);
    if (remote >= SMEM_NUM_HOSTS || ld8(e, lb::kName) == 0 || g_lb.busy[i]) continue;
    uint32_t req = ld32(e, lb::kRequest), rsp = ld32(e, lb::kResponse);
    if (req == rsp) continue;
    if (req == REQ_CLOSE) {
      if (rsp == RSP_REFUSED) {
        respond(i, RSP_CLOSED);
        smd_send_interrupt(remote);
      } else if (rsp == RSP_OPEN) {
        g_lb.busy[i] = true;
        trigger(i, kEvCloseRequest);
      }
    } else if (req == REQ_OPEN && rsp == RSP_CLOSED) {
      g_lb.busy[i] = true;
      uint8_t transfer = ld8(e, lb::kTransfer);
      uint32_t fifo = ld32(e, lb::kFifo);
      // Only the port interface is served; a transfer other than streaming or
      // packet, or a FIFO size no port can have, is refused like any other
      // request this processor cannot serve.
      if (ld8(e, lb::kKind) == 1 && fifo_size_served(fifo) && (transfer == 1 || transfer == 2)) {
        open_request_type& r = g_lb.request[i];
        std::memcpy(r.name, e + lb::kName, sizeof r.name);
        r.name[sizeof r.name - 1] = 0;
        r.edge = edge;
        r.fifo = fifo;
        r.streaming = transfer == 1;
        trigger(i, kEvOpenRequest);
      } else {
        respond(i, RSP_REFUSED);
        g_lb.busy[i] = false;
        smd_send_interrupt(remote);
      }
    } else if (req == REQ_OPEN && rsp == RSP_SIGNALS) {
      respond(i, RSP_OPEN);
      smd_send_interrupt(remote);
    } else if (req == REQ_SIGNALS && rsp == RSP_OPEN) {
      echo_port_type* p = g_lb.port[i];
      if (p && p->handle)
        for (uint32_t s = 0; s < 4; s++) smdl_signal_set(p->handle, s, ld8(e, lb::kSignals + s) ? 1 : 0);
      respond(i, RSP_SIGNALS);
      smd_send_interrupt(remote);
    }
  }
}
