// IPC router directory: processors (4 buckets, each with its clients in 32
// buckets), servers (32 buckets by service type) and the transport list, each
// under its own kernel critical section; registration, lookup, write tokens and
// the listings.
#include <cstring>
#include <initializer_list>

#include "ipc_router_internal.h"
#include "msg.h"
#include "fw_malloc.h"

namespace {

constexpr const char* kFile = "ipc_router_database";
constexpr uint32_t kProcBuckets = 4;
constexpr uint32_t kClientBuckets = 32;
constexpr uint32_t kServerBuckets = 32;
constexpr uint32_t kDefaultLevel = 2;

struct proc_type {
  uint32_t node;
  ipc_router_xport_type* xport;
  ipc_router_client_type* clients[kClientBuckets];
  proc_type* next;
};
struct server_rec {
  ipc_router_server_type s;
  ipc_router_xport_type* xport;
  server_rec* next;
};

struct db_state {
  bool ready;
  oru_crit_sect_type port_lock, bcast_lock, client_lock, server_lock, xport_lock;
  proc_type* procs[kProcBuckets];
  server_rec* servers[kServerBuckets];
  ipc_router_xport_type* xports;
  uint32_t next_port;
  const ipc_router_policy_type* policy;
};
db_state g_db;

struct lock_guard {
  explicit lock_guard(oru_crit_sect_type* cs) : cs_(cs) { oru_enter_crit_sect(cs_); }
  ~lock_guard() { oru_leave_crit_sect(cs_); }
  lock_guard(const lock_guard&) = delete;
  lock_guard& operator=(const lock_guard&) = delete;
  oru_crit_sect_type* cs_;
};

void log_malloc_error(const char* fn, uint32_t line) {
  static const msg_const_record desc = {static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT, MSG_LEGACY_ERROR,
                                        "%s:%d malloc() error", kFile};
  msg_send_sprintf(&desc, fn, line);
}

proc_type* proc_find(uint32_t node) {
  for (proc_type* p = g_db.procs[node & 3]; p; p = p->next)
    if (p->node == node) return p;
  return nullptr;
}

proc_type* proc_get(uint32_t node, ipc_router_xport_type* xport) {
  proc_type* p = proc_find(node);
  if (p) return p;
  p = static_cast<proc_type*>(calloc(1, sizeof(proc_type)));
  if (!p) return nullptr;
  p->node = node;
  p->xport = xport;
  p->next = g_db.procs[node & 3];
  g_db.procs[node & 3] = p;
  return p;
}

ipc_router_client_type* client_find_locked(uint32_t node, uint32_t port) {
  proc_type* p = proc_find(node);
  if (!p) return nullptr;
  for (ipc_router_client_type* c = p->clients[port & 31]; c; c = c->next)
    if (c->addr.port == port) return c;
  return nullptr;
}

void client_unlink_locked(ipc_router_client_type* c) {
  proc_type* p = proc_find(c->addr.node);
  if (!p) return;
  for (ipc_router_client_type** pp = &p->clients[c->addr.port & 31]; *pp; pp = &(*pp)->next) {
    if (*pp == c) {
      *pp = c->next;
      c->in_table = false;
      return;
    }
  }
}

ipc_router_client_type* client_new(uint32_t node, uint32_t port) {
  auto* c = static_cast<ipc_router_client_type*>(calloc(1, sizeof(ipc_router_client_type)));
  if (!c) return nullptr;
  c->addr = {node, port};
  c->mask1 = c->mask2 = 0xFFFFFFFFu;
  oru_init_crit_sect(&c->token_lock);
  oru_init_crit_sect(&c->route_lock);
  return c;
}

void client_link_locked(proc_type* p, ipc_router_client_type* c) {
  c->next = p->clients[c->addr.port & 31];
  p->clients[c->addr.port & 31] = c;
  c->in_table = true;
}

void free_waiters(ipc_router_waiter_type* w) {
  while (w) {
    ipc_router_waiter_type* n = w->next;
    free(w);
    w = n;
  }
}

// Takes the waiting senders off the destination and resets its tokens.
ipc_router_waiter_type* take_waiters(ipc_router_client_type* dst) {
  lock_guard g(&dst->token_lock);
  ipc_router_waiter_type* w = dst->waiters;
  dst->waiters = nullptr;
  dst->tokens_used = 0;
  dst->refused = 0;
  return w;
}

void wake_waiters(ipc_router_waiter_type* w, const ipc_router_address_type& dst) {
  ipc_router_event_info_type info{};
  info.client = dst;
  for (ipc_router_waiter_type* i = w; i; i = i->next) {
    ipc_router_client_type* s = ipc_router_client_get(i->addr.node, i->addr.port);
    if (!s) continue;
    if (!s->xport && s->ev_cb) s->ev_cb(s, s->ev_data, IPC_ROUTER_EVENT_RESUME_TX, &info);
    ipc_router_client_put(s);
  }
  free_waiters(w);
}

bool same_server(const ipc_router_server_type& a, const ipc_router_server_type& b) {
  return a.type == b.type && a.instance == b.instance && a.node == b.node && a.port == b.port;
}

// Removes the client's servers; each leaves with event 2 for the local clients.
void remove_servers_of(uint32_t node, uint32_t port, bool notify) {
  for (;;) {
    server_rec* found = nullptr;
    {
      lock_guard g(&g_db.server_lock);
      for (uint32_t b = 0; b < kServerBuckets && !found; b++) {
        for (server_rec** pp = &g_db.servers[b]; *pp; pp = &(*pp)->next) {
          if ((*pp)->s.node == node && (*pp)->s.port == port) {
            found = *pp;
            *pp = found->next;
            break;
          }
        }
      }
    }
    if (!found) return;
    if (notify) {
      ipc_router_event_info_type info{};
      info.server = found->s;
      ipc_router_notify_locals(nullptr, IPC_ROUTER_EVENT_REMOVE_SERVER, &info);
    }
    free(found);
  }
}

// The local clients with a reference each, into a new array.
ipc_router_client_type** local_clients(uint32_t* n) {
  lock_guard g(&g_db.client_lock);
  *n = 0;
  proc_type* p = proc_find(ipc_router_local_node());
  if (!p) return nullptr;
  uint32_t count = 0;
  for (auto* b : p->clients)
    for (ipc_router_client_type* c = b; c; c = c->next) count++;
  if (!count) return nullptr;
  auto** out = static_cast<ipc_router_client_type**>(malloc(count * sizeof(void*)));
  if (!out) {
    log_malloc_error("local_clients", __LINE__);
    return nullptr;
  }
  for (auto* b : p->clients)
    for (ipc_router_client_type* c = b; c; c = c->next) {
      c->refs++;
      out[(*n)++] = c;
    }
  return out;
}

}  // namespace

int ipc_router_db_init(void) {
  if (g_db.ready) return 0;
  for (oru_crit_sect_type* cs : {&g_db.port_lock, &g_db.bcast_lock, &g_db.client_lock, &g_db.server_lock,
                                 &g_db.xport_lock})
    oru_init_crit_sect(cs);
  g_db.next_port = 1;
  g_db.ready = true;
  return 0;
}

const ipc_router_policy_type* ipc_router_policy(void) { return g_db.policy; }
void ipc_router_set_policy(const ipc_router_policy_type* policy) { g_db.policy = policy; }

ipc_router_client_type* ipc_router_client_get(uint32_t node, uint32_t port) {
  if (!g_db.ready) return nullptr;
  lock_guard g(&g_db.client_lock);
  ipc_router_client_type* c = client_find_locked(node, port);
  if (c) c->refs++;
  return c;
}

void ipc_router_client_put(ipc_router_client_type* c) {
  if (!c) return;
  bool last;
  {
    lock_guard g(&g_db.client_lock);
    last = --c->refs < 0;
  }
  if (!last) return;
  ipc_router_address_type addr = c->addr;
  wake_waiters(take_waiters(c), addr);
  if (!c->xport && c->ev_cb) {
    ipc_router_event_info_type info{};
    info.client = addr;
    c->ev_cb(c, c->ev_data, IPC_ROUTER_EVENT_CLOSED, &info);
  }
  oru_del_crit_sect(&c->token_lock);
  oru_del_crit_sect(&c->route_lock);
  free(c);
}

int ipc_router_client_register(ipc_router_client_type** out, uint32_t port, ipc_router_rx_cb_type rx_cb,
                               void* rx_data, ipc_router_event_cb_type ev_cb, void* ev_data,
                               const ipc_router_client_options_type* options) {
  if (!g_db.ready) return IPC_ROUTER_STATUS_FAILURE;
  if (!out || !rx_cb || !ev_cb || port >= 0xFFFFFFF0u) return IPC_ROUTER_STATUS_INVALID_PARAM;
  uint32_t node = ipc_router_local_node();
  ipc_router_client_type* c = client_new(node, port);
  if (!c) return IPC_ROUTER_STATUS_NO_MEM;
  c->rx_cb = rx_cb;
  c->rx_data = rx_data;
  c->ev_cb = ev_cb;
  c->ev_data = ev_data;
  c->level = kDefaultLevel;
  if (options && (options->flags & 1u) && options->level < 4) c->level = options->level;
  if (options && (options->flags & 2u)) {
    c->mask1 = options->mask1;
    c->mask2 = options->mask2;
  }
  lock_guard pl(&g_db.port_lock);
  lock_guard g(&g_db.client_lock);
  proc_type* p = proc_get(node, nullptr);
  if (!p) {
    free(c);
    return IPC_ROUTER_STATUS_NO_MEM;
  }
  if (port == 0) {
    uint32_t tries = 0;
    do {
      port = g_db.next_port;
      g_db.next_port = (g_db.next_port + 1) & 0xFFFF;
      if (g_db.next_port == 0) g_db.next_port = 1;
    } while (client_find_locked(node, port) && ++tries < 0xFFFE);
    if (client_find_locked(node, port)) {
      free(c);
      return IPC_ROUTER_STATUS_BUSY;
    }
    c->addr.port = port;
  } else if (client_find_locked(node, port)) {
    free(c);
    return IPC_ROUTER_STATUS_BUSY;
  }
  client_link_locked(p, c);
  *out = c;
  return IPC_ROUTER_STATUS_SUCCESS;
}

ipc_router_address_type ipc_router_client_address(const ipc_router_client_type* client) {
  return client ? client->addr : ipc_router_address_type{IPC_ROUTER_UNKNOWN_NODE, 0};
}

int ipc_router_remote_client_add(uint32_t node, uint32_t port, ipc_router_xport_type* xport) {
  ipc_router_client_type* fresh = nullptr;
  {
    lock_guard g(&g_db.client_lock);
    ipc_router_client_type* c = client_find_locked(node, port);
    if (c) {
      if (c->xport == xport) return IPC_ROUTER_STATUS_SUCCESS;
      if (!c->xport || !xport || xport->priority <= c->xport->priority) return IPC_ROUTER_STATUS_BUSY;
      // A transport of higher priority takes the client and its processor over.
      c->xport = xport;
      c->mask1 &= static_cast<uint32_t>(xport->perm_mask);
      c->mask2 &= static_cast<uint32_t>(xport->perm_mask >> 32);
      proc_type* p = proc_find(node);
      if (p) p->xport = xport;
      return IPC_ROUTER_STATUS_SUCCESS;
    }
    proc_type* p = proc_get(node, xport);
    fresh = p ? client_new(node, port) : nullptr;
    if (!fresh) return IPC_ROUTER_STATUS_NO_MEM;
    fresh->xport = xport;
    fresh->level = 0;
    fresh->mask1 = static_cast<uint32_t>(xport->perm_mask);
    fresh->mask2 = static_cast<uint32_t>(xport->perm_mask >> 32);
    client_link_locked(p, fresh);
  }
  return IPC_ROUTER_STATUS_SUCCESS;
}

int ipc_router_client_remove(uint32_t node, uint32_t port, bool notify) {
  ipc_router_client_type* c;
  {
    lock_guard g(&g_db.client_lock);
    c = client_find_locked(node, port);
    if (!c) return IPC_ROUTER_STATUS_FAILURE;
    client_unlink_locked(c);
  }
  remove_servers_of(node, port, notify);
  if (notify) {
    ipc_router_event_info_type info{};
    info.client = {node, port};
    ipc_router_notify_locals(c, IPC_ROUTER_EVENT_REMOVE_CLIENT, &info);
  }
  ipc_router_client_put(c);
  return IPC_ROUTER_STATUS_SUCCESS;
}

int ipc_router_client_release(ipc_router_client_type* client) {
  if (!client || client->xport) return IPC_ROUTER_STATUS_INVALID_PARAM;
  ipc_router_close_notify(client);
  // Its servers leave without a REMOVE_SERVER of their own: the peers drop
  // them with the client.
  return ipc_router_client_remove(client->addr.node, client->addr.port, true);
}

void ipc_router_notify_locals(const ipc_router_client_type* except, uint32_t event,
                              const ipc_router_event_info_type* info) {
  uint32_t n = 0;
  ipc_router_client_type** list = local_clients(&n);
  for (uint32_t i = 0; i < n; i++) {
    if (list[i] != except && list[i]->in_table) list[i]->ev_cb(list[i], list[i]->ev_data, event, info);
    ipc_router_client_put(list[i]);
  }
  free(list);
}

void ipc_router_resume_waiters(ipc_router_client_type* dst) { wake_waiters(take_waiters(dst), dst->addr); }

int ipc_router_server_add(const ipc_router_server_type* s, ipc_router_xport_type* xport, bool remote_client) {
  auto* r = static_cast<server_rec*>(malloc(sizeof(server_rec)));
  if (!r) return IPC_ROUTER_STATUS_NO_MEM;
  r->s = *s;
  r->xport = xport;
  r->next = nullptr;
  {
    lock_guard g(&g_db.server_lock);
    server_rec** bucket = &g_db.servers[s->type & 31];
    server_rec* first_same = nullptr;
    for (server_rec* i = *bucket; i; i = i->next) {
      if (same_server(i->s, *s)) {
        free(r);
        return IPC_ROUTER_STATUS_FAILURE;
      }
      if (!first_same && i->s.type == s->type) first_same = i;
    }
    if (first_same && first_same->xport) {
      r->next = *bucket;
      *bucket = r;
    } else {
      server_rec** pp = bucket;
      while (*pp) pp = &(*pp)->next;
      *pp = r;
    }
  }
  (void)remote_client;
  ipc_router_event_info_type info{};
  info.server = *s;
  ipc_router_notify_locals(nullptr, IPC_ROUTER_EVENT_NEW_SERVER, &info);
  return IPC_ROUTER_STATUS_SUCCESS;
}

int ipc_router_server_remove(const ipc_router_server_type* s) {
  server_rec* found = nullptr;
  {
    lock_guard g(&g_db.server_lock);
    for (server_rec** pp = &g_db.servers[s->type & 31]; *pp; pp = &(*pp)->next) {
      if (same_server((*pp)->s, *s)) {
        found = *pp;
        *pp = found->next;
        break;
      }
    }
  }
  if (!found) return IPC_ROUTER_STATUS_FAILURE;
  free(found);
  ipc_router_event_info_type info{};
  info.server = *s;
  ipc_router_notify_locals(nullptr, IPC_ROUTER_EVENT_REMOVE_SERVER, &info);
  return IPC_ROUTER_STATUS_SUCCESS;
}

uint32_t ipc_router_servers_of(uint32_t type, uint32_t instance, ipc_router_server_type* out,
                               ipc_router_xport_type** xports, uint32_t cap) {
  if (!g_db.ready) return 0;
  lock_guard g(&g_db.server_lock);
  uint32_t n = 0;
  for (server_rec* i = g_db.servers[type & 31]; i; i = i->next) {
    if (i->s.type != type || i->s.instance != instance) continue;
    if (n < cap) {
      if (out) out[n] = i->s;
      if (xports) xports[n] = i->xport;
    }
    n++;
  }
  return n;
}

int ipc_router_find_server(uint32_t type, uint32_t instance, ipc_router_compare_type compare, void* arg,
                           ipc_router_address_type* out) {
  ipc_router_server_type s{};
  uint32_t count = 0;
  if (ipc_router_list_servers(type, instance, compare, arg, &s, 1, &count) != 0) return IPC_ROUTER_STATUS_FAILURE;
  if (out) *out = {s.node, s.port};
  return IPC_ROUTER_STATUS_SUCCESS;
}

int ipc_router_list_servers(uint32_t type, uint32_t instance, ipc_router_compare_type compare, void* arg,
                            ipc_router_server_type* out, uint32_t capacity, uint32_t* count) {
  uint32_t n = 0;
  if (g_db.ready) {
    lock_guard g(&g_db.server_lock);
    for (server_rec* i = g_db.servers[type & 31]; i; i = i->next) {
      if (i->s.type != type) continue;
      if (compare ? !compare(&i->s, instance, arg) : i->s.instance != instance) continue;
      if (out && n < capacity) out[n] = i->s;
      n++;
    }
  }
  if (count) *count = n;
  return n ? IPC_ROUTER_STATUS_SUCCESS : IPC_ROUTER_STATUS_FAILURE;
}

int ipc_router_register_server(ipc_router_client_type* client, const ipc_router_service_type* service) {
  if (!client || !service || client->xport) return IPC_ROUTER_STATUS_INVALID_PARAM;
  const ipc_router_policy_type* pol = g_db.policy;
  if (pol && pol->may_register_server &&
      !pol->may_register_server(client->addr.node, service, &client->mask1, &client->mask2))
    return IPC_ROUTER_STATUS_DENIED;
  {
    lock_guard g(&client->route_lock);
    client->route_state = 2;
  }
  ipc_router_server_type s = {service->type, service->instance, client->addr.node, client->addr.port};
  lock_guard b(&g_db.bcast_lock);
  int rc = ipc_router_server_add(&s, nullptr, false);
  if (rc != 0) return rc;
  const uint32_t words[5] = {IPC_ROUTER_MSG_NEW_SERVER, s.type, s.instance, s.node, s.port};
  ipc_router_broadcast_control(words, 0xFF, client->level);
  return IPC_ROUTER_STATUS_SUCCESS;
}

int ipc_router_unregister_server(ipc_router_client_type* client, const ipc_router_service_type* service) {
  if (!client || !service) return IPC_ROUTER_STATUS_INVALID_PARAM;
  ipc_router_server_type s = {service->type, service->instance, client->addr.node, client->addr.port};
  if (ipc_router_server_remove(&s) != 0) return IPC_ROUTER_STATUS_FAILURE;
  const uint32_t words[5] = {IPC_ROUTER_MSG_REMOVE_SERVER, s.type, s.instance, s.node, s.port};
  ipc_router_broadcast_control(words, 0xFF, client->level);
  return IPC_ROUTER_STATUS_SUCCESS;
}

ipc_router_xport_type* ipc_router_proc_xport(uint32_t node) {
  lock_guard g(&g_db.client_lock);
  proc_type* p = proc_find(node);
  return p ? p->xport : nullptr;
}

void ipc_router_db_xport_down(ipc_router_xport_type* xport) {
  // Servers learnt through the transport.
  for (;;) {
    ipc_router_server_type s{};
    bool found = false;
    {
      lock_guard g(&g_db.server_lock);
      for (uint32_t b = 0; b < kServerBuckets && !found; b++)
        for (server_rec* i = g_db.servers[b]; i; i = i->next)
          if (i->xport == xport) {
            s = i->s;
            found = true;
            break;
          }
    }
    if (!found) break;
    if (ipc_router_server_remove(&s) != 0) {
      MSG_SEND_0(kFile, MSG_LEGACY_ERROR, "ipc_router_core: unregister server failure.\n");
      break;
    }
    const uint32_t words[5] = {IPC_ROUTER_MSG_REMOVE_SERVER, s.type, s.instance, s.node, s.port};
    ipc_router_broadcast_control(words, ~xport->net_mask & 0xFF, 0);
  }
  // Clients reached through it, then its processors.
  for (;;) {
    ipc_router_address_type a{};
    bool found = false;
    {
      lock_guard g(&g_db.client_lock);
      for (uint32_t pb = 0; pb < kProcBuckets && !found; pb++)
        for (proc_type* p = g_db.procs[pb]; p && !found; p = p->next)
          for (uint32_t cb = 0; cb < kClientBuckets && !found; cb++)
            for (ipc_router_client_type* c = p->clients[cb]; c; c = c->next)
              if (c->xport == xport) {
                a = c->addr;
                found = true;
                break;
              }
    }
    if (!found) break;
    ipc_router_client_type* c = ipc_router_client_get(a.node, a.port);
    if (c) {
      ipc_router_close_notify(c);
      ipc_router_client_put(c);
    }
    if (ipc_router_client_remove(a.node, a.port, true) != 0) {
      MSG_SEND_0(kFile, MSG_LEGACY_ERROR, "ipc_router_core: unregister client failure.\n");
      break;
    }
  }
  lock_guard g(&g_db.client_lock);
  for (uint32_t pb = 0; pb < kProcBuckets; pb++) {
    for (proc_type** pp = &g_db.procs[pb]; *pp;) {
      proc_type* p = *pp;
      bool empty = true;
      for (auto* c : p->clients) empty = empty && !c;
      if (p->xport == xport && empty) {
        *pp = p->next;
        free(p);
      } else {
        pp = &p->next;
      }
    }
  }
}

void ipc_router_db_advertise(ipc_router_xport_type* xport) {
  lock_guard b(&g_db.bcast_lock);
  for (uint32_t bucket = 0; bucket < kServerBuckets; bucket++) {
    for (uint32_t idx = 0;; idx++) {
      ipc_router_server_type s{};
      bool found = false;
      {
        lock_guard g(&g_db.server_lock);
        uint32_t k = 0;
        for (server_rec* i = g_db.servers[bucket]; i; i = i->next) {
          if (k++ != idx) continue;
          bool eligible = !i->xport || (i->xport->net_mask & xport->net_mask) == 0;
          if (eligible) {
            ipc_router_client_type* c = nullptr;
            {
              lock_guard cg(&g_db.client_lock);
              c = client_find_locked(i->s.node, i->s.port);
            }
            eligible = c && (c->level == 0 || c->level >= xport->priority);
          }
          s = i->s;
          found = true;
          if (!eligible) s.type = 0xFFFFFFFFu;
          break;
        }
      }
      if (!found) break;
      if (s.type == 0xFFFFFFFFu) continue;
      const uint32_t words[5] = {IPC_ROUTER_MSG_NEW_SERVER, s.type, s.instance, s.node, s.port};
      if (ipc_router_send_control(xport, words) != 0)
        MSG_SEND_0(kFile, MSG_LEGACY_ERROR, "ipc_router_core: ipc_router_send_cntl_msg failure.\n");
    }
  }
}

int ipc_router_xport_list_add(ipc_router_xport_type* xport) {
  lock_guard g(&g_db.xport_lock);
  ipc_router_xport_type** pp = &g_db.xports;
  while (*pp) pp = &(*pp)->next;
  *pp = xport;
  return 0;
}

void ipc_router_xport_list_remove(ipc_router_xport_type* xport) {
  lock_guard g(&g_db.xport_lock);
  for (ipc_router_xport_type** pp = &g_db.xports; *pp; pp = &(*pp)->next)
    if (*pp == xport) {
      *pp = xport->next;
      return;
    }
}

void ipc_router_xport_each(void (*fn)(ipc_router_xport_type* x, void* arg), void* arg) {
  // Transports are registered at start and stay, so the list is walked with a
  // reference on each and the lock let go while fn runs.
  ipc_router_xport_type* x;
  {
    lock_guard g(&g_db.xport_lock);
    x = g_db.xports;
    if (x) x->refs++;
  }
  while (x) {
    fn(x, arg);
    ipc_router_xport_type* n;
    {
      lock_guard g(&g_db.xport_lock);
      n = x->next;
      if (n) n->refs++;
      x->refs--;
    }
    x = n;
  }
}

// --- Listings -------------------------------------------------------------------------------

int ipc_router_list_clients(uint32_t node, uint32_t port, const char* xport, ipc_router_client_info_type** out,
                            uint32_t* count) {
  if (!out || !count) return IPC_ROUTER_STATUS_INVALID_PARAM;
  lock_guard g(&g_db.client_lock);
  uint32_t n = 0;
  for (int pass = 0; pass < 2; pass++) {
    uint32_t k = 0;
    for (uint32_t pb = 0; pb < kProcBuckets; pb++)
      for (proc_type* p = g_db.procs[pb]; p; p = p->next) {
        if (node != 0xFFFFFFFFu && p->node != node) continue;
        for (auto* b : p->clients)
          for (ipc_router_client_type* c = b; c; c = c->next) {
            if (port != 0xFFFFFFFFu && c->addr.port != port) continue;
            if (xport && (!c->xport || std::strncmp(c->xport->name, xport, 4) != 0)) continue;
            if (pass == 1) {
              ipc_router_client_info_type& e = (*out)[k];
              e = {c->addr.node, c->addr.port, {}, c->tokens_used, c->refused};
              std::memcpy(e.xport, c->xport ? c->xport->name : "LOCL", 5);
            }
            k++;
          }
      }
    if (pass == 0) {
      n = k;
      *out = static_cast<ipc_router_client_info_type*>(malloc((n ? n : 1) * sizeof(ipc_router_client_info_type)));
      if (!*out) {
        log_malloc_error("ipc_router_list_clients", __LINE__);
        return IPC_ROUTER_STATUS_NO_MEM;
      }
    }
  }
  *count = n;
  return IPC_ROUTER_STATUS_SUCCESS;
}

int ipc_router_list_all_servers(ipc_router_server_type** out, uint32_t* count) {
  if (!out || !count) return IPC_ROUTER_STATUS_INVALID_PARAM;
  lock_guard g(&g_db.server_lock);
  uint32_t n = 0;
  for (auto* b : g_db.servers)
    for (server_rec* i = b; i; i = i->next) n++;
  *out = static_cast<ipc_router_server_type*>(malloc((n ? n : 1) * sizeof(ipc_router_server_type)));
  if (!*out) {
    log_malloc_error("ipc_router_list_all_servers", __LINE__);
    return IPC_ROUTER_STATUS_NO_MEM;
  }
  uint32_t k = 0;
  for (auto* b : g_db.servers)
    for (server_rec* i = b; i; i = i->next) (*out)[k++] = i->s;
  *count = n;
  return IPC_ROUTER_STATUS_SUCCESS;
}

int ipc_router_list_xports(ipc_router_xport_info_type** out, uint32_t* count) {
  if (!out || !count) return IPC_ROUTER_STATUS_INVALID_PARAM;
  lock_guard g(&g_db.xport_lock);
  uint32_t n = 0;
  for (ipc_router_xport_type* x = g_db.xports; x; x = x->next) n++;
  *out = static_cast<ipc_router_xport_info_type*>(malloc((n ? n : 1) * sizeof(ipc_router_xport_info_type)));
  if (!*out) {
    log_malloc_error("ipc_router_list_xports", __LINE__);
    return IPC_ROUTER_STATUS_NO_MEM;
  }
  uint32_t k = 0;
  for (ipc_router_xport_type* x = g_db.xports; x; x = x->next) {
    ipc_router_xport_info_type& e = (*out)[k++];
    std::memcpy(e.name, x->name, 5);
    e.remote_node = x->remote.node;
    e.remote_port = x->remote.port;
    e.net_mask = x->net_mask;
    e.priority = x->priority;
    e.hello_rx = x->hello_rx;
    e.hello_tx = x->hello_tx;
  }
  *count = n;
  return IPC_ROUTER_STATUS_SUCCESS;
}

int ipc_router_list_procs(uint32_t** out, uint32_t* count) {
  if (!out || !count) return IPC_ROUTER_STATUS_INVALID_PARAM;
  lock_guard g(&g_db.client_lock);
  uint32_t n = 0;
  for (auto* b : g_db.procs)
    for (proc_type* p = b; p; p = p->next) n++;
  *out = static_cast<uint32_t*>(malloc((n ? n : 1) * sizeof(uint32_t)));
  if (!*out) {
    log_malloc_error("ipc_router_list_procs", __LINE__);
    return IPC_ROUTER_STATUS_NO_MEM;
  }
  uint32_t k = 0;
  for (auto* b : g_db.procs)
    for (proc_type* p = b; p; p = p->next) (*out)[k++] = p->node;
  *count = n;
  return IPC_ROUTER_STATUS_SUCCESS;
}

void ipc_router_list_free(void* list) { free(list); }
