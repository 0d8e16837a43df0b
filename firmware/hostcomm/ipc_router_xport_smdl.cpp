// IPC router transports over ports "IPCRTR": one task "IPCSMDL_W" per transport
// moves whole router packets between its port and the router, in pieces when a
// packet does not fit the FIFO at once. Also the router's start-up entry.
#include <cstring>

#include "ipc_router_internal.h"
#include "msg.h"
#include "oru.h"
#include "fw_malloc.h"

namespace {

constexpr const char* kFile = "ipc_router_xal_smdl";
constexpr oru_sigs_type kWorkSig = 0x10000;
constexpr oru_sigs_type kClosedSig = 0x20000;
constexpr oru_sigs_type kOpenedSig = 0x40000;
constexpr oru_sigs_type kStopSig = 0x80000;
constexpr uint32_t kTaskPri = 204;
constexpr uint32_t kStackBytes = 2048;

struct tx_node {
  ipc_router_packet_type* pkt;
  tx_node* next;
};

struct smdl_port {
  ORU_TCB* task;
  void* stack;
  ipc_router_xport_type* xport;
  bool reopen_pending;
  bool rx_enabled;
  bool open;
  uint32_t rx_nest;
  uint32_t tx_nest;
  smdl_handle_type port;
  oru_crit_sect_type lock;
  oru_crit_sect_type tx_lock;
  uint32_t tx_count;
  tx_node* tx_head;
  tx_node* tx_tail;
  ipc_router_packet_type* rx_pkt;
  ipc_router_packet_type* tx_pkt;
};

// Runs `work` unless another caller is in it; that one loops once more.
bool enter_work(smdl_port* p, uint32_t* nest) {
  oru_enter_crit_sect(&p->lock);
  bool first = (*nest)++ == 0;
  oru_leave_crit_sect(&p->lock);
  return first;
}
bool again(smdl_port* p, uint32_t* nest) {
  oru_enter_crit_sect(&p->lock);
  bool more = --*nest > 0;
  if (more) *nest = 1;
  oru_leave_crit_sect(&p->lock);
  return more;
}

void rx_work(smdl_port* p) {
  if (!enter_work(p, &p->rx_nest)) return;
  do {
    while (p->rx_enabled && p->open) {
      uint32_t n = 0;
      // A long packet is read in pieces: it is seen whole once it is ready.
      if (!p->rx_pkt && smdl_rx_next(p->port, SMDL_READ_FLAGS_LONG, &n) <= 0) break;
      if (!p->rx_pkt && n == 0) {
        // An empty packet carries nothing; take it so that what follows is read.
        (void)smdl_rx_take(p->port, nullptr, 0, nullptr);
        ipc_router_xport_rx(p->xport, ipc_router_packet_new_plain(0));  // illegible: logged and dropped
        continue;
      }
      if (!p->rx_pkt) {
        p->rx_pkt = ipc_router_packet_new_plain(n);
        if (!p->rx_pkt) {
          MSG_SEND_1(kFile, MSG_LEGACY_ERROR, "Allocation router packet of size %d failed!\n", n);
          break;
        }
      }
      int32_t r = smdl_readv(p->port, &p->rx_pkt->iov, SMDL_READ_FLAGS_LONG);
      if (r == SMDL_CONTINUE || r == 0) break;
      ipc_router_packet_type* done = p->rx_pkt;
      p->rx_pkt = nullptr;
      if (r < 0) {
        ipc_router_packet_free(&done);
        break;
      }
      ipc_router_xport_rx(p->xport, done);
    }
  } while (again(p, &p->rx_nest));
}

tx_node* tx_pop(smdl_port* p) {
  oru_enter_crit_sect(&p->tx_lock);
  tx_node* n = p->tx_head;
  if (n) {
    p->tx_head = n->next;
    if (!p->tx_head) p->tx_tail = nullptr;
    p->tx_count--;
  }
  oru_leave_crit_sect(&p->tx_lock);
  return n;
}

void tx_work(smdl_port* p) {
  if (!enter_work(p, &p->tx_nest)) return;
  do {
    while (p->open) {
      if (!p->tx_pkt) {
        tx_node* n = tx_pop(p);
        if (!n) break;
        p->tx_pkt = n->pkt;
        free(n);
      }
      int32_t r = smdl_writev(p->port, &p->tx_pkt->iov, SMDL_WRITE_FLAGS_LONG);
      if (r == SMDL_CONTINUE || r == 0) break;  // the port's write event goes on
      if (r < 0) {
        // The port refuses the packet for good (not for want of room): drop it
        // rather than hold every packet behind it.
        MSG_SEND_1(kFile, MSG_LEGACY_ERROR, "ipc_router_xal_smdl: write failed (%d), packet dropped\n", r);
      }
      ipc_router_packet_free(&p->tx_pkt);
    }
  } while (again(p, &p->tx_nest));
}

void free_queue(smdl_port* p) {
  for (tx_node* n = tx_pop(p); n; n = tx_pop(p)) {
    ipc_router_packet_free(&n->pkt);
    free(n);
  }
  ipc_router_packet_free(&p->tx_pkt);
  ipc_router_packet_free(&p->rx_pkt);
}

void opened_step(smdl_port* p) {
  p->open = true;
  if (p->reopen_pending) {
    p->reopen_pending = false;
    if (!ipc_router_xport_hello_received(p->xport)) ipc_router_xport_send_hello(p->xport);
  }
  tx_work(p);
  rx_work(p);
}

void peer_closed_step(smdl_port* p) {
  if (ipc_router_xport_hello_received(p->xport)) ipc_router_xport_down(p->xport);
  p->xport->hello_rx = false;
  p->xport->hello_tx = false;
  p->reopen_pending = true;
  p->open = false;
  free_queue(p);
}

void start_work(smdl_port* p) {
  if (p->task) {
    oru_set_sigs(p->task, kWorkSig);
  } else {
    rx_work(p);
    tx_work(p);
  }
}

// Our own close is complete (the router has unregistered the transport): the router
// transport, the task, the queue and this record go.
void closed_step(smdl_port* p) {
  free(p->xport);
  if (p->task) {
    oru_set_sigs(p->task, kStopSig);
    oru_kill_task(p->task);
    free(p->task);
    free(p->stack);
  }
  free_queue(p);
  free(p);
}

void port_event(smdl_handle_type, smdl_event_type event, void* data) {
  auto* p = static_cast<smdl_port*>(data);
  switch (event) {
    case SMDL_EVENT_OPEN:
      if (p->task) oru_set_sigs(p->task, kOpenedSig);
      else opened_step(p);
      break;
    case SMDL_EVENT_READ:
    case SMDL_EVENT_WRITE:
      start_work(p);
      break;
    case SMDL_EVENT_REMOTE_CLOSE:
      if (p->task) oru_set_sigs(p->task, kClosedSig);
      else peer_closed_step(p);
      break;
    case SMDL_EVENT_CLOSE:
      closed_step(p);
      break;
    default:
      break;
  }
}

void task_main(oru_task_param_type param) {
  auto* p = reinterpret_cast<smdl_port*>(param);
  for (;;) {
    oru_sigs_type s = oru_wait(kWorkSig | kClosedSig | kOpenedSig | kStopSig);
    oru_clr_sigs(oru_self(), s);
    // Stopped: the closing side deletes this task next.
    if (s & kStopSig)
      for (;;) oru_wait(kStopSig << 1);
    if (s & kClosedSig) peer_closed_step(p);
    if (s & kOpenedSig) opened_step(p);
    if (s & kWorkSig) {
      rx_work(p);
      tx_work(p);
    }
  }
}

void* smdl_xport_open(void* params, ipc_router_xport_type* xport) {
  auto* prm = static_cast<ipc_router_smdl_params_type*>(params);
  if (!prm) return nullptr;
  auto* p = static_cast<smdl_port*>(calloc(1, sizeof(smdl_port)));
  if (!p) return nullptr;
  p->xport = xport;
  oru_init_crit_sect(&p->lock);
  oru_init_crit_sect(&p->tx_lock);
  if (!prm->no_task) {
    p->task = static_cast<ORU_TCB*>(calloc(1, sizeof(ORU_TCB)));
    p->stack = malloc(kStackBytes);
    if (!p->task || !p->stack) {
      free(p->task);
      free(p->stack);
      free(p);
      return nullptr;
    }
    oru_def_task(p->task, p->stack, kStackBytes, kTaskPri, task_main, reinterpret_cast<oru_task_param_type>(p),
                 "IPCSMDL_W", 0);
  }
  p->port = smdl_open(prm->port_name, prm->edge, prm->port_flags, prm->fifo_size, port_event, p);
  if (!p->port) {
    if (p->task) oru_kill_task(p->task);
    free(p->task);
    free(p->stack);
    free(p);
    return nullptr;
  }
  return p;
}

void smdl_xport_enable_rx(void* handle) {
  auto* p = static_cast<smdl_port*>(handle);
  p->rx_enabled = true;
  start_work(p);
}

void smdl_xport_close(void* handle) {
  auto* p = static_cast<smdl_port*>(handle);
  p->rx_enabled = false;
  smdl_close(p->port);
}

int smdl_xport_write(void* handle, ipc_router_packet_type* pkt) {
  auto* p = static_cast<smdl_port*>(handle);
  auto* n = static_cast<tx_node*>(malloc(sizeof(tx_node)));
  if (!n) {
    ipc_router_packet_free(&pkt);
    return IPC_ROUTER_STATUS_NO_MEM;
  }
  n->pkt = pkt;
  n->next = nullptr;
  oru_enter_crit_sect(&p->tx_lock);
  if (p->tx_tail) p->tx_tail->next = n;
  else p->tx_head = n;
  p->tx_tail = n;
  p->tx_count++;
  oru_leave_crit_sect(&p->tx_lock);
  start_work(p);
  return IPC_ROUTER_STATUS_SUCCESS;
}

ipc_router_smdl_params_type g_params[] = {
    {"IPCRTR", SMD_APPS_PYXA, 8192, 0, false},
    {"IPCRTR", SMD_MODEM_PYXA, 0, 0, false},
    {"IPCRTR", SMD_KDSP_PYXA, 8192, 0, false},
};
const char* const kNames[] = {"APPS", "MODM", "ADSP"};
bool g_started;

}  // namespace

const ipc_router_xport_ops_type ipc_router_smdl_ops = {smdl_xport_open, smdl_xport_enable_rx, smdl_xport_close,
                                                        smdl_xport_write};

void ipc_router_start(void) {
  if (g_started) return;
  g_started = true;
  if (ipc_router_init(IPC_ROUTER_LOCAL_NODE) != 0) return;
  for (int i = 0; i < 3; i++) ipc_router_xport_register(&ipc_router_smdl_ops, &g_params[i], 0, kNames[i]);
}
