// The service transport of the message protocol over IPC-router ports: one port
// per registered service. Received messages and client events are queued and
// the service task is signalled; it processes them in hxp_csi_handle_event. Sends
// to a client the router is too busy for queue per client, in order.
#include <cstring>

#include "hxp_csi.h"
#include "ipc_router.h"
#include "oru_crit_sect.h"
#include "fw_malloc.h"

namespace {

constexpr uint32_t kAddrLen = 8;
constexpr uint32_t kFragment = 4096;

struct rx_node {
  rx_node* next;
  ipc_router_packet_type* pkt;  // a received packet of one fragment, read in place
  uint8_t* data;
  uint32_t len;
  ipc_router_address_type src;
  uint8_t confirm_rx;
  uint8_t client_gone;
  uint8_t resume;
};
struct tx_msg {
  tx_msg* next;
  uint32_t len;
  uint8_t bytes[1];
};
struct fc_client {
  fc_client* next;
  ipc_router_address_type addr;
  uint8_t resume_pending;
  tx_msg* head;
  tx_msg* tail;
  uint32_t count;
};
struct sx_handle {
  hxp_csi_xport* xp;
  ipc_router_client_type* port;
  ORU_TCB* tcb;
  oru_sigs_type sig;
  oru_crit_sect_type rx_lock, client_lock;
  rx_node* rx_head;
  rx_node* rx_tail;
  uint32_t rx_count;
  fc_client* clients;
  const hxp_csi_xport_options* options;
};

#define RUNTIME_ERROR() hxp_runtime_error(HXP_SERVICE_RUNTIME_EVENT, __FILE__, __LINE__)

bool same(const ipc_router_address_type& a, const ipc_router_address_type& b) {
  return a.node == b.node && a.port == b.port;
}

void enqueue(sx_handle* h, rx_node* n) {
  oru_enter_crit_sect(&h->rx_lock);
  if (h->rx_tail)
    h->rx_tail->next = n;
  else
    h->rx_head = n;
  h->rx_tail = n;
  h->rx_count++;
  oru_leave_crit_sect(&h->rx_lock);
  if (h->tcb) oru_set_sigs(h->tcb, h->sig);
}

bool queued_from(sx_handle* h, const ipc_router_address_type& a) {
  oru_enter_crit_sect(&h->rx_lock);
  bool found = false;
  for (rx_node* n = h->rx_head; n && !found; n = n->next) found = !n->client_gone && !n->resume && same(n->src, a);
  oru_leave_crit_sect(&h->rx_lock);
  return found;
}

void free_client(fc_client* c) {
  while (tx_msg* m = c->head) {
    c->head = m->next;
    free(m);
  }
  free(c);
}

// Caller holds the client lock.
fc_client* take_client(sx_handle* h, const ipc_router_address_type& a) {
  for (fc_client** p = &h->clients; *p; p = &(*p)->next)
    if (same((*p)->addr, a)) {
      fc_client* c = *p;
      *p = c->next;
      return c;
    }
  return nullptr;
}
fc_client* find_client(sx_handle* h, const ipc_router_address_type& a) {
  for (fc_client* c = h->clients; c; c = c->next)
    if (same(c->addr, a)) return c;
  return nullptr;
}

// The packet is built from fragments of at most kFragment bytes: a large message
// then fits a heap whose free space is in pieces.
int router_send(sx_handle* h, const ipc_router_address_type& to, const uint8_t* buf, uint32_t len) {
  ipc_router_packet_type* pkt = ipc_router_packet_new(len < kFragment ? len : kFragment);
  if (!pkt) return IPC_ROUTER_STATUS_NO_MEM;
  for (uint32_t done = 0; done < len;) {
    uint32_t n = len - done < kFragment ? len - done : kFragment;
    if (ipc_router_packet_append(&pkt, buf + done, n) != n) {
      ipc_router_packet_free(&pkt);
      return IPC_ROUTER_STATUS_NO_MEM;
    }
    done += n;
  }
  return ipc_router_send(h->port, &to, pkt);
}

void on_rx(ipc_router_client_type* port, void* data, ipc_router_packet_type* pkt, const ipc_router_address_type* src,
           uint32_t, uint32_t confirm_rx) {
  auto* h = static_cast<sx_handle*>(data);
  auto* n = static_cast<rx_node*>(calloc(1, sizeof(rx_node)));
  if (!n) {
    RUNTIME_ERROR();
    if (confirm_rx) ipc_router_resume(port, src);
    ipc_router_packet_free(&pkt);
    return;
  }
  uint32_t len = ipc_router_packet_length(pkt);
  if (!pkt->iov.next) {
    n->pkt = pkt;
    n->data = static_cast<uint8_t*>(pkt->iov.buffer);
    n->len = pkt->iov.length;
    n->src = *src;
    n->confirm_rx = confirm_rx ? 1 : 0;
    enqueue(h, n);
    return;
  }
  n->data = static_cast<uint8_t*>(malloc(len ? len : 1));
  if (n->data) {
    n->len = ipc_router_packet_peek(pkt, 0, n->data, len);
  } else {
    // Only the header: the service answers it with a length error.
    RUNTIME_ERROR();
    uint32_t head = len < HXP_HEADER_LEN ? len : HXP_HEADER_LEN;
    n->data = static_cast<uint8_t*>(malloc(HXP_HEADER_LEN));
    if (!n->data) {
      RUNTIME_ERROR();
      free(n);
      if (confirm_rx) ipc_router_resume(port, src);
      ipc_router_packet_free(&pkt);
      return;
    }
    n->len = ipc_router_packet_peek(pkt, 0, n->data, head);
  }
  n->src = *src;
  n->confirm_rx = confirm_rx ? 1 : 0;
  ipc_router_packet_free(&pkt);
  enqueue(h, n);
}

void on_resume(sx_handle* h, const ipc_router_address_type& a) {
  bool notify = false;
  oru_enter_crit_sect(&h->client_lock);
  fc_client* c = find_client(h, a);
  if (c) {
    while (tx_msg* m = c->head) {
      if (router_send(h, a, m->bytes, m->len) == IPC_ROUTER_STATUS_BUSY) break;
      c->head = m->next;
      if (!c->head) c->tail = nullptr;
      c->count--;
      free(m);
    }
    if (!c->head && c->resume_pending) {
      c->resume_pending = 0;
      notify = true;
    }
  }
  oru_leave_crit_sect(&h->client_lock);
  if (notify) {
    auto* n = static_cast<rx_node*>(calloc(1, sizeof(rx_node)));
    if (!n) {
      RUNTIME_ERROR();
      return;
    }
    n->src = a;
    n->resume = 1;
    enqueue(h, n);
  }
}

void on_client_gone(sx_handle* h, const ipc_router_address_type& a) {
  oru_enter_crit_sect(&h->client_lock);
  fc_client* c = take_client(h, a);
  oru_leave_crit_sect(&h->client_lock);
  if (c) free_client(c);
  if (!hxp_csi_xport_knows_client(h->xp, &a) && !queued_from(h, a)) return;
  auto* n = static_cast<rx_node*>(calloc(1, sizeof(rx_node)));
  if (!n) {
    RUNTIME_ERROR();
    return;
  }
  n->src = a;
  n->client_gone = 1;
  enqueue(h, n);
}

void release_data(void* ctx) {
  auto* n = static_cast<rx_node*>(ctx);
  if (n->pkt)
    ipc_router_packet_free(&n->pkt);
  else
    free(n->data);
  n->data = nullptr;
}

void free_handle(sx_handle* h) {
  while (fc_client* c = h->clients) {
    h->clients = c->next;
    free_client(c);
  }
  while (rx_node* n = h->rx_head) {
    h->rx_head = n->next;
    release_data(n);
    free(n);
  }
  oru_del_crit_sect(&h->rx_lock);
  oru_del_crit_sect(&h->client_lock);
  free(h);
}

void on_event(ipc_router_client_type*, void* data, uint32_t event, const ipc_router_event_info_type* info) {
  auto* h = static_cast<sx_handle*>(data);
  switch (event) {
    case IPC_ROUTER_EVENT_REMOVE_CLIENT:
      on_client_gone(h, info->client);
      break;
    case IPC_ROUTER_EVENT_RESUME_TX:
      on_resume(h, info->client);
      break;
    case IPC_ROUTER_EVENT_CLOSED:
      hxp_csi_xport_closed(h->xp);
      free_handle(h);
      break;
    default:
      break;
  }
}

void* open_ex(void*, hxp_csi_xport* xp, uint32_t, hxp_os_params* os, const hxp_csi_xport_options* options) {
  auto* h = static_cast<sx_handle*>(calloc(1, sizeof(sx_handle)));
  if (!h) return nullptr;
  oru_init_crit_sect(&h->rx_lock);
  oru_init_crit_sect(&h->client_lock);
  h->xp = xp;
  h->tcb = os ? os->tcb : nullptr;
  h->sig = os ? os->sig : 0;
  h->options = options;
  ipc_router_client_options_type opts{};
  const ipc_router_client_options_type* popts = nullptr;
  if (options && options->port_options_given) {
    opts.flags = 2;
    opts.mask1 = options->port_options[0];
    opts.mask2 = options->port_options[1];
    popts = &opts;
  }
  if (ipc_router_client_register(&h->port, 0, on_rx, h, on_event, h, popts) != IPC_ROUTER_STATUS_SUCCESS) {
    oru_del_crit_sect(&h->rx_lock);
    oru_del_crit_sect(&h->client_lock);
    free(h);
    return nullptr;
  }
  return h;
}

uint32_t reg(void* handle, uint32_t service_id, uint32_t instance) {
  ipc_router_service_type s = {service_id, instance};
  return ipc_router_register_server(static_cast<sx_handle*>(handle)->port, &s) == 0 ? HXPS_OK : HXPS_INTERNAL;
}
uint32_t unreg(void* handle, uint32_t service_id, uint32_t instance) {
  ipc_router_service_type s = {service_id, instance};
  return ipc_router_unregister_server(static_cast<sx_handle*>(handle)->port, &s) == 0 ? HXPS_OK : HXPS_INTERNAL;
}

void handle_event(void* handle, hxp_os_params*) {
  auto* h = static_cast<sx_handle*>(handle);
  for (;;) {
    oru_enter_crit_sect(&h->rx_lock);
    rx_node* n = h->rx_head;
    if (n) {
      h->rx_head = n->next;
      if (!h->rx_head) h->rx_tail = nullptr;
      h->rx_count--;
    }
    oru_leave_crit_sect(&h->rx_lock);
    if (!n) return;
    if (n->client_gone) {
      hxp_csi_xport_disconnect(h->xp, &n->src);
    } else if (n->resume) {
      hxp_csi_xport_resume(h->xp, &n->src);
    } else {
      if (n->confirm_rx) ipc_router_resume(h->port, &n->src);
      hxp_csi_xport_recv(h->xp, &n->src, n->data, n->len, release_data, n);
    }
    free(n);
  }
}

void close_port(void* handle) { ipc_router_client_release(static_cast<sx_handle*>(handle)->port); }
uint32_t addr_len(void) { return kAddrLen; }

uint32_t send_ex(void* handle, const void* addr, const uint8_t* buf, uint32_t len, uint32_t flags, void**) {
  auto* h = static_cast<sx_handle*>(handle);
  ipc_router_address_type to;
  memcpy(&to, addr, sizeof to);
  bool indication = (flags & HXP_CSI_SEND_INDICATION) != 0;
  uint32_t ind_limit = h->options ? h->options->max_outstanding_inds : HXPS_DEFAULT_MAX_INDS;
  // Every queue is capped so that a client that never resumes cannot exhaust the heap;
  // the cap stays above the indication limit.
  uint32_t cap = ind_limit < HXP_CSI_CLIENT_QUEUE_CAP ? HXP_CSI_CLIENT_QUEUE_CAP : ind_limit + 1;
  oru_enter_crit_sect(&h->client_lock);
  fc_client* c = find_client(h, to);
  if (!c || !c->head) {
    int rc = router_send(h, to, buf, len);
    if (rc == IPC_ROUTER_STATUS_SUCCESS) {
      oru_leave_crit_sect(&h->client_lock);
      return HXPS_OK;
    }
    if (rc != IPC_ROUTER_STATUS_BUSY) {
      oru_leave_crit_sect(&h->client_lock);
      return HXPS_INTERNAL;
    }
  }
  if (!c) {
    c = static_cast<fc_client*>(calloc(1, sizeof(fc_client)));
    if (!c) {
      oru_leave_crit_sect(&h->client_lock);
      return HXPS_BAD_HANDLE;
    }
    c->addr = to;
    c->next = h->clients;
    h->clients = c;
  }
  uint32_t rc = HXPS_OK;
  if (indication && c->count >= ind_limit) {
    c->resume_pending = 1;
    rc = HXPS_BUSY;
  } else if (c->count >= cap) {
    rc = HXPS_OUT_OF_MEMORY;
  } else if (auto* m = static_cast<tx_msg*>(malloc(sizeof(tx_msg) + len))) {
    m->next = nullptr;
    m->len = len;
    memcpy(m->bytes, buf, len);
    if (c->tail)
      c->tail->next = m;
    else
      c->head = m;
    c->tail = m;
    c->count++;
  } else {
    rc = HXPS_OUT_OF_MEMORY;
  }
  oru_leave_crit_sect(&h->client_lock);
  if (rc == HXPS_OUT_OF_MEMORY) RUNTIME_ERROR();
  return rc;
}

}  // namespace

const hxp_csi_xport_ops hxp_csi_ipc_router_ops = {
    nullptr, reg, unreg, nullptr, handle_event, close_port, addr_len, open_ex, send_ex,
};
