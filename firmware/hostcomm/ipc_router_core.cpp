// IPC router core: start, transports, the receive dispatch (local delivery,
// forwarding, delivery to every server of a service), sending with write
// tokens, the control messages and the router log in shared-memory area 0.
#include <cstring>

#include "ipc_router_internal.h"
#include "msg.h"
#include "oru.h"
#include "smem_log.h"
#include "fw_malloc.h"

namespace {

constexpr const char* kFile = "ipc_router_core";
constexpr uint32_t kLocalName = 0x4C434F4C;  // "LOCL"

struct core_state {
  bool started;
  uint32_t local_node;
};
core_state g_core;

uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

uint32_t pack_addr(uint32_t node, uint32_t port) { return node << 24 | (port & 0xFFFFFF); }

// Pads the payload to a multiple of 4 and puts the transport's header in front;
// false when the header cannot be built.
bool frame(ipc_router_xport_type* x, ipc_router_header_type* h, ipc_router_packet_type** pkt) {
  uint32_t len = ipc_router_packet_length(*pkt);
  uint32_t pad = (4 - (len & 3)) & 3;
  if (pad && ipc_router_packet_append(pkt, nullptr, pad) != pad) return false;
  h->version = x->version;
  uint8_t hdr[IPC_ROUTER_MAX_HEADER + 4];
  uint32_t n = ipc_router_header_encode(x->version, h, hdr);
  return n && ipc_router_packet_prepend(pkt, hdr, n) == n;
}

int xport_write(ipc_router_xport_type* x, ipc_router_header_type* h, ipc_router_packet_type* pkt) {
  if (!frame(x, h, &pkt)) {
    ipc_router_packet_free(&pkt);
    return IPC_ROUTER_STATUS_NO_MEM;
  }
  ipc_router_log_packet(1, h, x->name_word);
  if (h->type >= IPC_ROUTER_MSG_HELLO && h->type <= IPC_ROUTER_MSG_RESUME_TX) {
    uint32_t w[5] = {};
    ipc_router_packet_peek(pkt, ipc_router_packet_length(pkt) - IPC_ROUTER_CONTROL_BYTES, w, sizeof w);
    ipc_router_log_control(1, w);
  }
  return x->ops->write(x->handle, pkt) == 0 ? IPC_ROUTER_STATUS_SUCCESS : IPC_ROUTER_STATUS_FAILURE;
}

void route_used(ipc_router_client_type* c, ipc_router_xport_type* x) {
  oru_enter_crit_sect(&c->route_lock);
  if (c->route_state == 0) {
    c->route_state = 1;
    c->route_xport = x;
  } else if (c->route_state == 1 && c->route_xport != x) {
    c->route_state = 2;
  }
  oru_leave_crit_sect(&c->route_lock);
}

// Takes a write token of the destination: 0 (confirm set on the 5th), or 8 with
// the sender queued.
int take_token(ipc_router_client_type* dst, const ipc_router_address_type& src, uint32_t* confirm) {
  oru_enter_crit_sect(&dst->token_lock);
  if (dst->tokens_used >= IPC_ROUTER_WRITE_TOKENS) {
    dst->refused++;
    bool queued = false;
    for (ipc_router_waiter_type* w = dst->waiters; w; w = w->next)
      queued = queued || (w->addr.node == src.node && w->addr.port == src.port);
    if (!queued) {
      auto* w = static_cast<ipc_router_waiter_type*>(malloc(sizeof(ipc_router_waiter_type)));
      if (w) {
        w->addr = src;
        w->next = dst->waiters;
        dst->waiters = w;
      }
    }
    oru_leave_crit_sect(&dst->token_lock);
    return IPC_ROUTER_STATUS_BUSY;
  }
  *confirm = ++dst->tokens_used == IPC_ROUTER_WRITE_TOKENS ? 1 : 0;
  oru_leave_crit_sect(&dst->token_lock);
  return IPC_ROUTER_STATUS_SUCCESS;
}

void deliver_local(ipc_router_client_type* dst, ipc_router_packet_type* pkt, const ipc_router_address_type& src,
                   uint32_t size, uint32_t confirm) {
  ipc_router_packet_trim(pkt, size);
  dst->rx_cb(dst, dst->rx_data, pkt, &src, size, confirm);
}

int send_data(const ipc_router_address_type& src, ipc_router_client_type* sender, ipc_router_client_type* dst,
              ipc_router_packet_type* pkt) {
  uint32_t confirm = 0;
  int rc = take_token(dst, src, &confirm);
  if (rc != 0) {
    ipc_router_packet_free(&pkt);
    return rc;
  }
  uint32_t size = ipc_router_packet_length(pkt);
  ipc_router_header_type h = {1, IPC_ROUTER_MSG_DATA, src.node, src.port, confirm, size, dst->addr.node,
                              dst->addr.port};
  if (!dst->xport) {
    ipc_router_log_packet(1, &h, kLocalName);
    deliver_local(dst, pkt, src, size, confirm);
    return IPC_ROUTER_STATUS_SUCCESS;
  }
  if (sender) route_used(sender, dst->xport);
  return xport_write(dst->xport, &h, pkt);
}

// --- Receiving -------------------------------------------------------------------------------

void rx_local_data(ipc_router_xport_type* x, const ipc_router_header_type& h, ipc_router_packet_type* pkt) {
  ipc_router_client_type* src = ipc_router_client_get(h.src_node, h.src_port);
  if (src) {
    ipc_router_client_put(src);
  } else if (ipc_router_remote_client_add(h.src_node, h.src_port, x) != 0) {
    MSG_SEND_2(kFile, MSG_LEGACY_ERROR, "ipc_router_core: regiser_client 0x%x:0x%x failure!\n", h.src_node,
               h.src_port);
    ipc_router_packet_free(&pkt);
    return;
  }
  ipc_router_client_type* dst = ipc_router_client_get(h.dst_node, h.dst_port);
  if (!dst) {
    MSG_SEND_2(kFile, MSG_LEGACY_ERROR, "ipc_router_core: Unknown client 0x%x, processor=0x%x <- \n", h.dst_port,
               h.dst_node);
    ipc_router_packet_free(&pkt);
    return;
  }
  const ipc_router_policy_type* pol = ipc_router_policy();
  if (pol && pol->client_may_receive && !pol->client_may_receive(&dst->addr, h.src_node)) {
    MSG_SEND_3(kFile, MSG_LEGACY_ERROR, "ipc_router_core: Client 0x%x:0x%x does not accept messages from proc:%d\n",
               dst->addr.node, dst->addr.port, h.src_node);
    ipc_router_packet_free(&pkt);
  } else if (dst->xport) {
    MSG_SEND_2(kFile, MSG_LEGACY_ERROR, "ipc_router_core: Non-local client 0x%x, processor=0x%x <- \n",
               h.dst_port, h.dst_node);
    ipc_router_packet_free(&pkt);
  } else {
    deliver_local(dst, pkt, {h.src_node, h.src_port}, h.size, h.confirm_rx);
  }
  ipc_router_client_put(dst);
}

// Sends to every server of {type, instance}: local servers each get a copy,
// remote ones one copy per transport, none back to the network it came from.
void deliver_service(ipc_router_xport_type* from, const ipc_router_address_type& src, uint32_t type,
                     uint32_t instance, ipc_router_packet_type* pkt, uint32_t size) {
  uint32_t n = ipc_router_servers_of(type, instance, nullptr, nullptr, 0);
  auto* servers = n ? static_cast<ipc_router_server_type*>(malloc(n * sizeof(ipc_router_server_type))) : nullptr;
  auto* xports = n ? static_cast<ipc_router_xport_type**>(malloc(n * sizeof(void*))) : nullptr;
  if (servers && xports) n = ipc_router_servers_of(type, instance, servers, xports, n);
  else n = 0;
  const ipc_router_policy_type* pol = ipc_router_policy();
  for (uint32_t i = 0; i < n; i++) {
    const ipc_router_server_type& s = servers[i];
    bool skip = (s.node == src.node && s.port == src.port) ||
                (pol && pol->client_may_receive &&
                 !pol->client_may_receive(reinterpret_cast<const ipc_router_address_type*>(&s.node), src.node));
    if (!skip && xports[i]) {
      skip = from && (xports[i]->net_mask & from->net_mask) != 0;
      for (uint32_t j = 0; j < i && !skip; j++) skip = xports[j] == xports[i];
    }
    if (skip) continue;
    ipc_router_packet_type* copy = ipc_router_packet_copy(pkt);
    if (!copy) continue;
    if (!xports[i]) {
      ipc_router_client_type* dst = ipc_router_client_get(s.node, s.port);
      if (dst) {
        ipc_router_header_type h = {1, IPC_ROUTER_MSG_DATA_SERVICE, src.node, src.port, 0, size, type, instance};
        ipc_router_log_packet(1, &h, kLocalName);
        deliver_local(dst, copy, src, size, 0);
        ipc_router_client_put(dst);
      } else {
        ipc_router_packet_free(&copy);
      }
    } else {
      ipc_router_header_type h = {1, IPC_ROUTER_MSG_DATA_SERVICE, src.node, src.port, 0, size, type, instance};
      xport_write(xports[i], &h, copy);
    }
  }
  free(servers);
  free(xports);
  ipc_router_packet_free(&pkt);
}

void forward(ipc_router_xport_type* x, const ipc_router_header_type& h, ipc_router_packet_type* pkt) {
  ipc_router_xport_type* route = nullptr;
  if (h.type == IPC_ROUTER_MSG_DATA) {
    ipc_router_client_type* src = ipc_router_client_get(h.src_node, h.src_port);
    if (src) {
      ipc_router_client_put(src);
    } else if (ipc_router_remote_client_add(h.src_node, h.src_port, x) != 0) {
      MSG_SEND_0(kFile, MSG_LEGACY_ERROR, "ipc_router_core: Failed to forward due to source client register failure\n");
      ipc_router_packet_free(&pkt);
      return;
    }
    ipc_router_client_type* dst = ipc_router_client_get(h.dst_node, h.dst_port);
    if (!dst) {
      MSG_SEND_3(kFile, MSG_LEGACY_ERROR, "ipc_router_core: No client to forward type=%d to 0x%x:0x%x <-\n", h.type,
                 h.dst_node, h.dst_port);
      ipc_router_packet_free(&pkt);
      return;
    }
    route = dst->xport;
    ipc_router_client_put(dst);
  } else {
    route = ipc_router_proc_xport(h.dst_node);
  }
  if (!route) {
    MSG_SEND_3(kFile, MSG_LEGACY_ERROR, "ipc_router_core: No route to forward type=%d to 0x%x:0x%x <-\n", h.type,
               h.dst_node, h.dst_port);
    ipc_router_packet_free(&pkt);
    return;
  }
  if (route->net_mask & x->net_mask) {
    MSG_SEND_2(kFile, MSG_LEGACY_ERROR, "ipc_router_core: forwarding disallowed. net1=0x%x net2=0x%x.\n",
               x->net_mask, route->net_mask);
    ipc_router_packet_free(&pkt);
    return;
  }
  ipc_router_packet_trim(pkt, h.size);
  ipc_router_header_type out = h;
  if (xport_write(route, &out, pkt) != 0)
    MSG_SEND_2(kFile, MSG_LEGACY_ERROR, "ipc_router_core: failed to forward data message from proc:0x%x port:0x%x",
               h.src_node, h.src_port);
}

void xport_up(ipc_router_xport_type* x, const ipc_router_header_type& h) {
  x->remote = {h.src_node, h.src_port};
  x->hello_rx = true;
  if (!x->hello_tx && ipc_router_xport_send_hello(x) != 0)
    MSG_SEND_0(kFile, MSG_LEGACY_ERROR, "ipc_router_core: failed to send hello message.\n");
  ipc_router_db_advertise(x);
}

// The node a control message names (the local one is refused).
uint32_t named_node(const uint32_t w[5]) {
  switch (w[0]) {
    case IPC_ROUTER_MSG_NEW_SERVER:
    case IPC_ROUTER_MSG_REMOVE_SERVER:
      return w[3];
    case IPC_ROUTER_MSG_REMOVE_CLIENT:
    case IPC_ROUTER_MSG_RESUME_TX:
      return w[1];
    default:
      return IPC_ROUTER_UNKNOWN_NODE;
  }
}

void rx_control(ipc_router_xport_type* x, const ipc_router_header_type& h, const uint32_t w[5]) {
  ipc_router_log_control(2, w);
  if (w[0] != h.type) {
    MSG_SEND_3(kFile, MSG_LEGACY_ERROR, "ipc_router_core: control message type %d in a type %d packet from proc:%d\n",
               w[0], h.type, x->remote.node);
    return;
  }
  if (named_node(w) == g_core.local_node) {
    MSG_SEND_2(kFile, MSG_LEGACY_ERROR, "ipc_router_core: control message type %d naming the local node from proc:%d\n",
               h.type, x->remote.node);
    return;
  }
  switch (h.type) {
    case IPC_ROUTER_MSG_HELLO:
      xport_up(x, h);
      return;
    case IPC_ROUTER_MSG_BYE:
      ipc_router_xport_down(x);
      return;
    case IPC_ROUTER_MSG_NEW_SERVER: {
      ipc_router_service_type svc = {w[1], w[2]};
      uint32_t m1 = 0xFFFFFFFFu, m2 = 0xFFFFFFFFu;
      const ipc_router_policy_type* pol = ipc_router_policy();
      if (pol && pol->may_register_server && !pol->may_register_server(w[3], &svc, &m1, &m2)) {
        MSG_SEND_3(kFile, MSG_LEGACY_ERROR, "ipc_router_core: register server 0x%x:0x%x from proc:%d not allowed\n",
                   w[1], w[2], x->remote.node);
        return;
      }
      if (ipc_router_remote_client_add(w[3], w[4], x) != 0) {
        MSG_SEND_3(kFile, MSG_LEGACY_ERROR,
                   "ipc_router_core: register server type=0x%x client addr=0x%x:0x%x failure.\n", w[1], w[3], w[4]);
        return;
      }
      ipc_router_server_type s = {w[1], w[2], w[3], w[4]};
      int rc = ipc_router_server_add(&s, ipc_router_proc_xport(w[3]) ? ipc_router_proc_xport(w[3]) : x, true);
      if (rc == IPC_ROUTER_STATUS_FAILURE) return;  // already known
      if (rc != 0) {
        MSG_SEND_2(kFile, MSG_LEGACY_ERROR, "ipc_router_core: register server 0x%x:0x%x failure.\n", w[1], w[2]);
        return;
      }
      ipc_router_broadcast_control(w, ~x->net_mask & 0xFF, 0);
      return;
    }
    case IPC_ROUTER_MSG_REMOVE_SERVER: {
      ipc_router_server_type s = {w[1], w[2], w[3], w[4]};
      if (ipc_router_server_remove(&s) != 0) {
        MSG_SEND_2(kFile, MSG_LEGACY_ERROR, "ipc_router_core: unregister server 0x%x:0x%x failure.\n", w[1], w[2]);
        return;
      }
      ipc_router_broadcast_control(w, ~x->net_mask & 0xFF, 0);
      return;
    }
    case IPC_ROUTER_MSG_REMOVE_CLIENT: {
      ipc_router_client_type* c = ipc_router_client_get(w[1], w[2]);
      if (!c) return;
      ipc_router_close_notify(c);
      ipc_router_client_put(c);
      ipc_router_client_remove(w[1], w[2], true);
      return;
    }
    case IPC_ROUTER_MSG_RESUME_TX: {
      ipc_router_client_type* c = ipc_router_client_get(w[1], w[2]);
      if (!c) {
        MSG_SEND_2(kFile, MSG_LEGACY_ERROR, "ipc_router_core: resume tx for unknown client proc=0x%x port: 0x%x <- \n",
                   w[1], w[2]);
        return;
      }
      ipc_router_resume_waiters(c);
      ipc_router_client_put(c);
      return;
    }
    default:
      return;
  }
}

struct bcast_args {
  const uint32_t* words;
  uint32_t mask;
  uint32_t level;
  const ipc_router_address_type* client;
};

void bcast_one(ipc_router_xport_type* x, void* arg) {
  auto* a = static_cast<bcast_args*>(arg);
  if (!x->hello_rx || !(x->net_mask & a->mask) || x->priority > a->level) return;
  const ipc_router_policy_type* pol = ipc_router_policy();
  if (a->client && pol && pol->xport_may_carry && !pol->xport_may_carry(x, a->client)) return;
  if (ipc_router_send_control(x, a->words) != 0)
    MSG_SEND_1(kFile, MSG_LEGACY_ERROR, "ipc_router_core: bcast cntl msg to xport: %p.\n",
               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(x)));
}

}  // namespace

// --- Log ---------------------------------------------------------------------------------------

void ipc_router_log_packet(uint32_t direction, const ipc_router_header_type* h, uint32_t name_word) {
  ORU_TCB* self = oru_self();
  smem_log_event6(SMEM_LOG_AREA_CIRCULAR_MPROC, 0xD0000 | direction, 0, pack_addr(h->src_node, h->src_port),
                  pack_addr(h->dst_node, h->dst_port), h->type << 24 | (h->confirm_rx & 0xFF) << 16 | (h->size & 0xFFFF),
                  name_word, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(self)), oru_get_curr_pri());
}

void ipc_router_log_control(uint32_t direction, const uint32_t w[5]) {
  switch (w[0]) {
    case IPC_ROUTER_MSG_NEW_SERVER:
    case IPC_ROUTER_MSG_REMOVE_SERVER:
      smem_log_event(SMEM_LOG_AREA_CIRCULAR_MPROC, 0xD0000 | w[0] << 8 | direction, 0, pack_addr(w[3], w[4]), w[1],
                     w[2]);
      return;
    case IPC_ROUTER_MSG_REMOVE_CLIENT:
    case IPC_ROUTER_MSG_RESUME_TX:
      smem_log_event(SMEM_LOG_AREA_CIRCULAR_MPROC, 0xD0000 | w[0] << 8 | direction, 0, w[1], w[2], w[0]);
      return;
    default:
      return;
  }
}

// --- Start, transports --------------------------------------------------------------------------

int ipc_router_init(uint32_t local_node) {
  if (g_core.started) return 0;
  g_core.local_node = local_node;
  if (ipc_router_db_init() != 0) return -1;
  g_core.started = true;
  return 0;
}

uint32_t ipc_router_local_node(void) { return g_core.local_node; }

ipc_router_xport_type* ipc_router_xport_register(const ipc_router_xport_ops_type* ops, void* params,
                                                 uint32_t flags, const char* name) {
  uint32_t version = (flags >> 12) & 0xF;
  if (version == 0) version = 1;
  if (!g_core.started || !ops || !name || !ipc_router_version_supported(version)) {
    if (version && !ipc_router_version_supported(version))
      MSG_SEND_1(kFile, MSG_LEGACY_ERROR, "ipc_router_core: Unsupported version %d.\n", version);
    return nullptr;
  }
  auto* x = static_cast<ipc_router_xport_type*>(calloc(1, sizeof(ipc_router_xport_type)));
  if (!x || ipc_router_xport_list_add(x) != 0) {
    MSG_SEND_0(kFile, MSG_LEGACY_ERROR, "ipc_router_core: Unable to register xport!\n");
    free(x);
    return nullptr;
  }
  std::strncpy(x->name, name, 4);
  x->name_word = get32(reinterpret_cast<const uint8_t*>(x->name));
  x->remote = {IPC_ROUTER_UNKNOWN_NODE, IPC_ROUTER_CONTROL_PORT};
  x->ops = ops;
  x->version = version;
  x->net_mask = flags & 0xFF ? flags & 0xFF : 1;
  x->priority = (flags >> 8) & 3 ? (flags >> 8) & 3 : 2;
  x->perm_mask = ~0ull;
  const ipc_router_policy_type* pol = ipc_router_policy();
  if (pol && pol->tag_mask) x->perm_mask = pol->tag_mask(flags >> 16);
  x->handle = ops->open(params, x);
  if (!x->handle) {
    MSG_SEND_0(kFile, MSG_LEGACY_ERROR, "ipc_router_core: Unable to open xport!\n");
    ipc_router_xport_list_remove(x);
    free(x);
    return nullptr;
  }
  ops->enable_rx(x->handle);
  ipc_router_xport_send_hello(x);
  return x;
}

void ipc_router_xport_unregister(ipc_router_xport_type* x) {
  if (!x) return;
  const uint32_t bye[5] = {IPC_ROUTER_MSG_BYE, 0, 0, 0, 0};
  ipc_router_send_control(x, bye);
  ipc_router_xport_down(x);
  ipc_router_xport_list_remove(x);
  x->ops->close(x->handle);
}

void ipc_router_xport_down(ipc_router_xport_type* x) {
  x->hello_rx = false;
  x->hello_tx = false;
  ipc_router_db_xport_down(x);
}

int ipc_router_xport_send_hello(ipc_router_xport_type* x) {
  const uint32_t hello[5] = {IPC_ROUTER_MSG_HELLO, 0, 0, 0, 0};
  int rc = ipc_router_send_control(x, hello);
  if (rc == 0) x->hello_tx = true;
  return rc;
}

bool ipc_router_xport_hello_received(const ipc_router_xport_type* x) { return x && x->hello_rx; }

int ipc_router_send_control(ipc_router_xport_type* x, const uint32_t words[5]) {
  ipc_router_packet_type* pkt = ipc_router_packet_new(IPC_ROUTER_CONTROL_BYTES);
  uint8_t b[IPC_ROUTER_CONTROL_BYTES];
  for (int i = 0; i < 5; i++)
    for (int k = 0; k < 4; k++) b[4 * i + k] = static_cast<uint8_t>(words[i] >> (8 * k));
  if (!pkt || ipc_router_packet_append(&pkt, b, sizeof b) != sizeof b) {
    ipc_router_packet_free(&pkt);
    return IPC_ROUTER_STATUS_NO_MEM;
  }
  ipc_router_header_type h = {1, words[0], g_core.local_node, IPC_ROUTER_CONTROL_PORT, 0, IPC_ROUTER_CONTROL_BYTES,
                              x->remote.node, IPC_ROUTER_CONTROL_PORT};
  return xport_write(x, &h, pkt);
}

void ipc_router_broadcast_control(const uint32_t words[5], uint32_t mask, uint32_t level) {
  bcast_args a = {words, mask, level ? level : 3, nullptr};
  ipc_router_xport_each(bcast_one, &a);
}

void ipc_router_close_notify(ipc_router_client_type* c) {
  const uint32_t w[5] = {IPC_ROUTER_MSG_REMOVE_CLIENT, c->addr.node, c->addr.port, 0, 0};
  oru_enter_crit_sect(&c->route_lock);
  uint32_t state = c->route_state;
  ipc_router_xport_type* via = c->route_xport;
  oru_leave_crit_sect(&c->route_lock);
  if (state == 2 || c->xport) {
    // A local client goes to every transport, a remote one to the other networks.
    bcast_args a = {w, c->xport ? (~c->xport->net_mask & 0xFF) : 0xFF, c->xport ? 3 : (c->level ? c->level : 3),
                    &c->addr};
    if (state == 2 || !c->xport) ipc_router_xport_each(bcast_one, &a);
  } else if (state == 1 && via && via->hello_rx) {
    ipc_router_send_control(via, w);
  }
}

void ipc_router_xport_rx(ipc_router_xport_type* x, ipc_router_packet_type* pkt) {
  if (!x || !pkt) {
    ipc_router_packet_free(&pkt);
    return;
  }
  uint8_t raw[64];
  uint32_t got = ipc_router_packet_peek(pkt, 0, raw, sizeof raw);
  ipc_router_header_type h{};
  uint32_t hlen = ipc_router_header_decode(x->version, raw, got, &h);
  if (hlen == 0 || hlen > got) {
    MSG_SEND_1(kFile, MSG_LEGACY_ERROR, "ipc_router_core: illegible message received from proc:%d\n", x->remote.node);
    ipc_router_packet_free(&pkt);
    return;
  }
  ipc_router_log_packet(2, &h, x->name_word);
  ipc_router_packet_pull(&pkt, nullptr, hlen);
  uint32_t rem = ipc_router_packet_length(pkt);
  if (rem < h.size || rem - h.size > IPC_ROUTER_MAX_PAD) {
    MSG_SEND_3(kFile, MSG_LEGACY_ERROR, "ipc_router_core: Unexpected msg of size %d instead of %d received from proc:%d\n",
               rem, h.size, x->remote.node);
    ipc_router_packet_free(&pkt);
    return;
  }
  if (h.type < IPC_ROUTER_MSG_DATA || h.type > IPC_ROUTER_MSG_DATA_SERVICE) {
    MSG_SEND_2(kFile, MSG_LEGACY_ERROR, "ipc_router_core: Unknown message type %d received from proc:%d\n", h.type,
               x->remote.node);
    ipc_router_packet_free(&pkt);
    return;
  }
  // Only the local router speaks for the local node.
  if (h.src_node == g_core.local_node) {
    MSG_SEND_2(kFile, MSG_LEGACY_ERROR, "ipc_router_core: type %d posing as local node from proc:%d\n", h.type,
               x->remote.node);
    ipc_router_packet_free(&pkt);
    return;
  }
  if (h.src_node < 64 && !(x->perm_mask & (1ull << h.src_node))) {
    MSG_SEND_1(kFile, MSG_LEGACY_ERROR, "ipc_router_core: Xport cannot receive from processor: %d\n", h.src_node);
    ipc_router_packet_free(&pkt);
    return;
  }
  if (h.type == IPC_ROUTER_MSG_DATA_SERVICE) {
    ipc_router_packet_trim(pkt, h.size);
    ipc_router_client_type* src = ipc_router_client_get(h.src_node, h.src_port);
    if (src) ipc_router_client_put(src);
    else ipc_router_remote_client_add(h.src_node, h.src_port, x);
    deliver_service(x, {h.src_node, h.src_port}, h.dst_node, h.dst_port, pkt, h.size);
    return;
  }
  if (h.type == IPC_ROUTER_MSG_HELLO || h.dst_node == g_core.local_node) {
    if (h.type == IPC_ROUTER_MSG_DATA) {
      rx_local_data(x, h, pkt);
      return;
    }
    ipc_router_packet_trim(pkt, h.size);
    uint8_t b[IPC_ROUTER_CONTROL_BYTES];
    if (h.size != IPC_ROUTER_CONTROL_BYTES ||
        ipc_router_packet_pull_tail(pkt, b, sizeof b) != IPC_ROUTER_CONTROL_BYTES) {
      MSG_SEND_0(kFile, MSG_LEGACY_ERROR, "ipc_router_core: control message too short!\n");
      ipc_router_packet_free(&pkt);
      return;
    }
    ipc_router_packet_free(&pkt);
    uint32_t w[5];
    for (int i = 0; i < 5; i++) w[i] = get32(b + 4 * i);
    rx_control(x, h, w);
    return;
  }
  forward(x, h, pkt);
}

// --- Sending -----------------------------------------------------------------------------------

int ipc_router_send(ipc_router_client_type* client, const ipc_router_address_type* dst,
                    ipc_router_packet_type* pkt) {
  if (!client || !dst || !pkt) {
    ipc_router_packet_free(&pkt);
    return IPC_ROUTER_STATUS_INVALID_PARAM;
  }
  ipc_router_client_type* d = ipc_router_client_get(dst->node, dst->port);
  if (!d) {
    ipc_router_packet_free(&pkt);
    return IPC_ROUTER_STATUS_NO_ROUTE;
  }
  int rc = send_data(client->addr, client, d, pkt);
  ipc_router_client_put(d);
  return rc;
}

int ipc_router_send_to_service(ipc_router_client_type* client, uint32_t type, uint32_t instance,
                               ipc_router_packet_type* pkt) {
  if (!client) {
    ipc_router_packet_free(&pkt);
    return IPC_ROUTER_STATUS_INVALID_PARAM;
  }
  deliver_service(nullptr, client->addr, type, instance, pkt, ipc_router_packet_length(pkt));
  return IPC_ROUTER_STATUS_SUCCESS;
}

int ipc_router_resume(ipc_router_client_type* client, const ipc_router_address_type* src) {
  if (!client || !src) return IPC_ROUTER_STATUS_INVALID_PARAM;
  if (src->node == g_core.local_node) {
    ipc_router_resume_waiters(client);
    return IPC_ROUTER_STATUS_SUCCESS;
  }
  ipc_router_xport_type* x = ipc_router_proc_xport(src->node);
  if (!x) return IPC_ROUTER_STATUS_NO_ROUTE;
  const uint32_t w[5] = {IPC_ROUTER_MSG_RESUME_TX, g_core.local_node, client->addr.port, 0, 0};
  return ipc_router_send_control(x, w);
}
