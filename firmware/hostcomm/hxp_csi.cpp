// Message-protocol service framework: services on every service transport,
// clients connected by their first request, request records until they are
// answered, error responses, indications and the generic handlers' registry.
#include "hxp_csi.h"

#include <cstring>

#include "msg.h"
#include "oru_crit_sect.h"
#include "smem_log.h"
#include "fw_malloc.h"

struct hxp_csi_xport {
  const hxp_csi_xport_ops* ops;
  uint32_t addr_len;
  void* handle;
  struct csi_service* service;
};

namespace {

constexpr uint32_t kMaxXports = 10;
constexpr uint32_t kAddrMax = 16;
constexpr uint8_t kCallbackErrors[] = {0, 5, 2, 3, 94, 3, 0};
constexpr uint8_t kFrameworkErrors[] = {0, 5, 3, 3, 3, 58, 58, 2, 3, 0};
constexpr uint16_t kErrNotRequest = 1;
constexpr uint16_t kErrLength = 2;
constexpr uint16_t kErrNoMemory = 2;
constexpr uint16_t kErrInternal = 3;
constexpr uint16_t kErrPreRequest = 94;
constexpr uint16_t kErrUnknownMsg = 58;

}  // namespace

struct csi_txn {
  csi_txn* next;   // in the client's list
  csi_txn* gnext;  // in the global list
  uint32_t handle;
  struct csi_client* client;
  uint16_t txn_id;
  uint32_t msg_id;
};
struct csi_client {
  csi_client* next;   // in the service's list
  csi_client* gnext;  // in the global list
  uint32_t handle;
  hxp_csi_xport* xp;
  uint8_t addr[kAddrMax];
  csi_txn* txns;
  void* connection;
  struct csi_service* service;
  uint16_t next_ind;
};
struct csi_service {
  csi_service* next;
  uint32_t handle;
  const hxp_service_object* svc;
  hxp_csi_connect_cb connect;
  hxp_csi_disconnect_cb disconnect;
  hxp_csi_request_cb request;
  hxp_csi_raw_request_cb unknown_msg;
  hxp_csi_raw_request_cb pre_request;
  hxp_csi_resume_cb resume;
  void* cookie;
  hxp_csi_xport_options options;
  hxp_csi_xport** xports;
  uint32_t n_xports;
  csi_client* clients;
  uint32_t instance;
  uint32_t service_id;
  uint32_t max_msg_len;
};

namespace {

struct generic_entry {
  generic_entry* next;
  uint16_t msg_id;
  hxp_csi_generic_handler handler;
};
struct xport_entry {
  const hxp_csi_xport_ops* ops;
  void* data;
};

struct csi_state {
  uint32_t service_counter, client_counter, request_counter;
  uint32_t n_xports;
  bool initialised;
  oru_crit_sect_type service_lock, client_lock, request_lock;
  csi_service* services;
  csi_client* clients;
  csi_txn* requests;
  generic_entry* generics;
  xport_entry xports[kMaxXports];
};
csi_state g;

struct guard {
  explicit guard(oru_crit_sect_type* cs) : cs_(cs) { oru_enter_crit_sect(cs_); }
  ~guard() { oru_leave_crit_sect(cs_); }
  guard(const guard&) = delete;
  guard& operator=(const guard&) = delete;
  oru_crit_sect_type* cs_;
};

template <typename T, typename Next>
void unlink(T** head, T* item, Next next) {
  for (T** p = head; *p; p = &((*p)->*next))
    if (*p == item) {
      *p = item->*next;
      return;
    }
}

uint32_t addr_word(const uint8_t* addr, uint32_t i) {
  uint32_t w;
  memcpy(&w, addr + 4 * i, 4);
  return w;
}

void log_header(uint32_t event, const hxp_header& h, uint32_t service_id, const uint8_t* addr) {
  smem_log_event6(SMEM_LOG_AREA_CIRCULAR_MPROC, event, 0, static_cast<uint32_t>(h.ctl_flag) << 16 | h.txn_id,
                  static_cast<uint32_t>(h.msg_id) << 16 | h.msg_len, service_id, addr_word(addr, 0),
                  addr_word(addr, 1), addr_word(addr, 2));
}

// Client of `xp` at `addr`; caller holds the client lock.
csi_client* find_client_at(hxp_csi_xport* xp, const uint8_t* addr) {
  csi_service* s = xp->service;
  for (csi_client* c = s ? s->clients : nullptr; c; c = c->next)
    if (c->xp == xp && memcmp(c->addr, addr, xp->addr_len) == 0) return c;
  return nullptr;
}
csi_client* find_client(uint32_t handle) {
  for (csi_client* c = g.clients; c; c = c->gnext)
    if (c->handle == handle) return c;
  return nullptr;
}
csi_service* find_service(uint32_t handle) {
  for (csi_service* s = g.services; s; s = s->next)
    if (s->handle == handle) return s;
  return nullptr;
}

// Takes a request record out of both lists; caller holds the request lock.
void unlink_request(csi_txn* t) {
  unlink(&g.requests, t, &csi_txn::gnext);
  if (t->client) unlink(&t->client->txns, t, &csi_txn::next);
}

void free_client_requests(csi_client* c) {
  guard r(&g.request_lock);
  while (csi_txn* t = c->txns) {
    unlink_request(t);
    free(t);
  }
}

// Removes a client from its service and the global list and frees it; caller holds the client lock.
void drop_client(csi_client* c) {
  free_client_requests(c);
  if (c->service) unlink(&c->service->clients, c, &csi_client::next);
  unlink(&g.clients, c, &csi_client::gnext);
  free(c);
}

// Hands a message to the client's transport.
uint32_t xport_send(hxp_csi_xport* xp, const uint8_t* addr, const uint8_t* buf, uint32_t len, uint32_t flags) {
  if (xp->ops->send_ex) return xp->ops->send_ex(xp->handle, addr, buf, len, flags, nullptr);
  return xp->ops->send(xp->handle, addr, buf, len, nullptr);
}

// Builds header and body and sends: 0 or the transport's result, 7 without memory,
// 5 when the structure does not encode.
uint32_t send_message(csi_service* s, hxp_csi_xport* xp, const uint8_t* addr, uint8_t ctl, uint16_t txn,
                      uint32_t msg_id, bool encode, const void* data, uint32_t len) {
  uint32_t kind = ctl == HXP_CTL_RESPONSE ? HXP_IDL_RESPONSE : HXP_IDL_INDICATION;
  uint32_t body_cap = 0;
  if (data && len) {
    if (encode) {
      uint32_t c_size = 0;
      if (hxp_idl_message_c_size(s->svc, kind, static_cast<uint16_t>(msg_id), &c_size) != 0 || c_size != len)
        return HXPS_ENCODE_FAILED;
      if (hxp_idl_message_max_len(s->svc, kind, static_cast<uint16_t>(msg_id), &body_cap) != 0)
        return HXPS_ENCODE_FAILED;
    } else {
      body_cap = len;
    }
  }
  if (body_cap > 0xFFFF) body_cap = 0xFFFF;
  auto* buf = static_cast<uint8_t*>(malloc(HXP_HEADER_LEN + body_cap));
  if (!buf) return HXPS_OUT_OF_MEMORY;
  uint32_t body_len = 0;
  if (data && len) {
    if (encode) {
      if (hxp_idl_encode_message(s->svc, kind, static_cast<uint16_t>(msg_id), data, len, buf + HXP_HEADER_LEN,
                                 body_cap, &body_len) != 0) {
        free(buf);
        return HXPS_ENCODE_FAILED;
      }
    } else {
      if (len > body_cap) {
        free(buf);
        return HXPS_BAD_ARGS;
      }
      memcpy(buf + HXP_HEADER_LEN, data, len);
      body_len = len;
    }
  }
  hxp_header h = {ctl, txn, static_cast<uint16_t>(msg_id), static_cast<uint16_t>(body_len)};
  hxp_header_encode(&h, buf);
  log_header(0xF0004, h, s->service_id, addr);
  uint32_t rc = xport_send(xp, addr, buf, HXP_HEADER_LEN + body_len,
                           ctl == HXP_CTL_INDICATION ? HXP_CSI_SEND_INDICATION : 0);
  free(buf);
  return rc;
}

void answer_error(csi_service* s, hxp_csi_xport* xp, const uint8_t* addr, const hxp_header& req, uint16_t error) {
  uint8_t tlv[8];
  hxp_idl_encode_result_tlv(1, error, tlv, sizeof tlv);
  send_message(s, xp, addr, HXP_CTL_RESPONSE, req.txn_id, req.msg_id, false, tlv, hxp_idl_result_tlv_len());
}

void answer_error_and_free(csi_service* s, hxp_csi_xport* xp, const uint8_t* addr, const hxp_header& req,
                           csi_txn* t, uint16_t error) {
  if (t) {
    guard r(&g.request_lock);
    unlink_request(t);
    free(t);
  }
  answer_error(s, xp, addr, req, error);
}

uint16_t framework_error(uint32_t r) { return r < sizeof kFrameworkErrors ? kFrameworkErrors[r] : kErrInternal; }
uint16_t callback_error(uint32_t r) {
  r &= 0xFF;
  return r < sizeof kCallbackErrors ? kCallbackErrors[r] : kErrInternal;
}

// Implicit connect of a new client: 0, 1 (refused) or 7 (no memory).
uint32_t connect_client(csi_service* s, hxp_csi_xport* xp, const uint8_t* addr) {
  auto* c = static_cast<csi_client*>(calloc(1, sizeof(csi_client)));
  if (!c) return HXPS_OUT_OF_MEMORY;
  c->xp = xp;
  memcpy(c->addr, addr, xp->addr_len);
  c->service = s;
  c->next_ind = 1;
  {
    guard l(&g.client_lock);
    c->handle = ++g.client_counter;
    csi_client** tail = &s->clients;
    while (*tail) tail = &(*tail)->next;
    *tail = c;
    c->gnext = g.clients;
    g.clients = c;
  }
  void* connection = nullptr;
  uint32_t r = s->connect(c->handle, s->cookie, &connection);
  guard l(&g.client_lock);
  if (r == HXPS_CB_OK) {
    c->connection = connection;
    return HXPS_OK;
  }
  drop_client(c);
  return r == HXPS_CB_NO_MEM ? HXPS_OUT_OF_MEMORY : HXPS_REFUSED;
}

hxp_csi_generic_handler generic_for(uint32_t msg_id) {
  guard l(&g.service_lock);
  for (generic_entry* e = g.generics; e; e = e->next)
    if (e->msg_id == msg_id) return e->handler;
  return nullptr;
}

}  // namespace

void hxp_csi_add_transport(const hxp_csi_xport_ops* ops, void* xport_data) {
  if (!ops || (!ops->open && !ops->open_ex) || (!ops->send && !ops->send_ex)) return;
  if (g.n_xports >= kMaxXports) return;
  if (!g.initialised) {
    oru_init_crit_sect(&g.service_lock);
    oru_init_crit_sect(&g.client_lock);
    oru_init_crit_sect(&g.request_lock);
    g.initialised = true;
  }
  guard l(&g.service_lock);
  for (uint32_t i = 0; i < g.n_xports; i++)
    if (g.xports[i].ops == ops && g.xports[i].data == xport_data) return;
  g.xports[g.n_xports++] = {ops, xport_data};
}

uint32_t hxp_csi_register(const hxp_service_object* svc, hxp_csi_connect_cb connect, hxp_csi_disconnect_cb disconnect,
                          hxp_csi_request_cb request, void* cookie, hxp_os_params* os,
                          const hxp_csi_options* options, hxp_csi_service_handle* out) {
  if (!svc || !connect || !disconnect || !request || !out) return HXPS_INTERNAL;
  *out = 0;
  if (!g.initialised) return HXPS_INTERNAL;
  auto* s = static_cast<csi_service*>(calloc(1, sizeof(csi_service)));
  if (!s) return HXPS_INTERNAL;
  s->svc = svc;
  s->connect = connect;
  s->disconnect = disconnect;
  s->request = request;
  s->cookie = cookie;
  s->options.max_outstanding_inds = HXPS_DEFAULT_MAX_INDS;
  if (hxp_idl_service_id(svc, &s->service_id) != 0 || hxp_idl_version_of(svc, &s->instance) != 0 ||
      hxp_idl_max_service_len(svc, &s->max_msg_len) != 0) {
    free(s);
    return HXPS_INTERNAL;
  }
  s->instance &= 0xFF;
  if (options) {
    if (options->flags & HXPS_OPT_INSTANCE) s->instance |= (options->instance & 0xFF) << 8;
    if ((options->flags & HXPS_OPT_MAX_INDS) && options->max_outstanding_inds)
      s->options.max_outstanding_inds = options->max_outstanding_inds;
    if (options->flags & HXPS_OPT_PORT_OPTIONS) {
      s->options.port_options[0] = options->port_options[0];
      s->options.port_options[1] = options->port_options[1];
      s->options.port_options_given = 1;
    }
    if (options->flags & HXPS_OPT_UNKNOWN_MSG) s->unknown_msg = options->unknown_msg;
    if (options->flags & HXPS_OPT_PRE_REQUEST) s->pre_request = options->pre_request;
    if (options->flags & HXPS_OPT_RESUME) s->resume = options->resume;
  }
  uint32_t n = g.n_xports;
  s->xports = static_cast<hxp_csi_xport**>(calloc(n ? n : 1, sizeof(hxp_csi_xport*)));
  if (!s->xports) {
    free(s);
    return HXPS_OUT_OF_MEMORY;
  }
  bool registered = false;
  for (uint32_t i = 0; i < n; i++) {
    const xport_entry& e = g.xports[i];
    auto* xp = static_cast<hxp_csi_xport*>(calloc(1, sizeof(hxp_csi_xport)));
    if (!xp) continue;
    xp->ops = e.ops;
    xp->service = s;
    uint32_t al = e.ops->addr_len ? e.ops->addr_len() : 0;
    xp->addr_len = al < kAddrMax ? al : kAddrMax;
    uint32_t max_rx = s->max_msg_len + HXP_HEADER_LEN;
    xp->handle = e.ops->open_ex ? e.ops->open_ex(e.data, xp, max_rx, os, &s->options)
                                : e.ops->open(e.data, xp, max_rx, os);
    if (!xp->handle) {
      free(xp);
      continue;
    }
    s->xports[s->n_xports++] = xp;
    if (e.ops->reg && e.ops->reg(xp->handle, s->service_id, s->instance) == 0) registered = true;
  }
  if (!registered) {
    // The records go when the transports report their ports closed.
    uint32_t opened = s->n_xports;
    if (opened == 0) {
      free(s->xports);
      free(s);
      return HXPS_INTERNAL;
    }
    hxp_csi_xport* list[kMaxXports];
    memcpy(list, s->xports, opened * sizeof(hxp_csi_xport*));
    for (uint32_t i = 0; i < opened; i++) list[i]->ops->close(list[i]->handle);  // the last close frees s
    return HXPS_INTERNAL;
  }
  guard l(&g.service_lock);
  s->handle = ++g.service_counter;
  csi_service** tail = &g.services;
  while (*tail) tail = &(*tail)->next;
  *tail = s;
  *out = s->handle;
  return HXPS_OK;
}

uint32_t hxp_csi_register_default(const hxp_service_object* svc, hxp_csi_connect_cb connect,
                                  hxp_csi_disconnect_cb disconnect, hxp_csi_request_cb request, void* cookie,
                                  hxp_os_params* os, hxp_csi_service_handle* out) {
  return hxp_csi_register(svc, connect, disconnect, request, cookie, os, nullptr, out);
}

uint32_t hxp_csi_handle_event(hxp_csi_service_handle service, hxp_os_params* os) {
  struct pair {
    const hxp_csi_xport_ops* ops;
    void* handle;
  } list[kMaxXports];
  uint32_t n = 0;
  {
    guard l(&g.service_lock);
    csi_service* s = g.initialised ? find_service(service) : nullptr;
    if (!s) return HXPS_BAD_HANDLE;
    for (uint32_t i = 0; i < s->n_xports && n < kMaxXports; i++)
      if (s->xports[i]->ops->handle_event) list[n++] = {s->xports[i]->ops, s->xports[i]->handle};
  }
  for (uint32_t i = 0; i < n; i++) list[i].ops->handle_event(list[i].handle, os);
  return HXPS_OK;
}

uint32_t hxp_csi_unregister(hxp_csi_service_handle service) {
  hxp_csi_xport* list[kMaxXports];
  uint32_t n = 0, id = 0, instance = 0;
  {
    guard l(&g.service_lock);
    csi_service* s = g.initialised ? find_service(service) : nullptr;
    if (!s) return HXPS_BAD_HANDLE;
    for (uint32_t i = 0; i < s->n_xports && n < kMaxXports; i++) list[n++] = s->xports[i];
    id = s->service_id;
    instance = s->instance;
  }
  for (uint32_t i = 0; i < n; i++) {
    if (list[i]->ops->unreg) list[i]->ops->unreg(list[i]->handle, id, instance);
  }
  for (uint32_t i = 0; i < n; i++) list[i]->ops->close(list[i]->handle);
  return HXPS_OK;
}

namespace {
// A received message that the framework may free once it is decoded, so that a
// large request is not held twice while it is answered.
struct received {
  void (*done)(void*);
  void* ctx;
  void release() {
    if (done) done(ctx);
    done = nullptr;
  }
  ~received() { release(); }
};
}  // namespace

uint32_t hxp_csi_xport_recv(hxp_csi_xport* xp, const void* addr_in, const uint8_t* buf, uint32_t len,
                            void (*done)(void* ctx), void* ctx) {
  received owned = {done, ctx};
  if (!xp || !xp->service || !addr_in || !buf || len < HXP_HEADER_LEN) return HXPS_INTERNAL;
  csi_service* s = xp->service;
  uint8_t addr[kAddrMax] = {};
  memcpy(addr, addr_in, xp->addr_len);
  hxp_header h;
  hxp_header_decode(buf, &h);
  log_header(0xF0005, h, s->service_id, addr);
  uint32_t body_len = len - HXP_HEADER_LEN;
  if (h.ctl_flag != HXP_CTL_REQUEST) {
    answer_error(s, xp, addr, h, kErrNotRequest);
    return HXPS_OK;
  }
  if (h.msg_len != body_len) {
    answer_error(s, xp, addr, h, kErrLength);
    return HXPS_OK;
  }
  const uint8_t* body = buf + HXP_HEADER_LEN;

  oru_enter_crit_sect(&g.client_lock);
  csi_client* c = find_client_at(xp, addr);
  if (!c) {
    oru_leave_crit_sect(&g.client_lock);
    uint32_t r = connect_client(s, xp, addr);
    if (r != HXPS_OK) {
      answer_error(s, xp, addr, h, framework_error(r));
      return HXPS_OK;
    }
    oru_enter_crit_sect(&g.client_lock);
    c = find_client_at(xp, addr);
    if (!c) {
      oru_leave_crit_sect(&g.client_lock);
      answer_error(s, xp, addr, h, kErrInternal);
      return HXPS_OK;
    }
  }
  auto* t = static_cast<csi_txn*>(calloc(1, sizeof(csi_txn)));
  if (!t) {
    oru_leave_crit_sect(&g.client_lock);
    answer_error(s, xp, addr, h, kErrNoMemory);
    return HXPS_OK;
  }
  t->client = c;
  t->txn_id = h.txn_id;
  t->msg_id = h.msg_id;
  {
    guard r(&g.request_lock);
    t->handle = ++g.request_counter;
    csi_txn** tail = &c->txns;
    while (*tail) tail = &(*tail)->next;
    *tail = t;
    t->gnext = g.requests;
    g.requests = t;
  }
  void* connection = c->connection;
  oru_leave_crit_sect(&g.client_lock);

  if (s->pre_request) {
    uint32_t r = s->pre_request(connection, t->handle, h.msg_id, body_len ? body : nullptr, body_len, s->cookie);
    if (r == HXPS_CB_HANDLED_LATER) return HXPS_OK;
    if (r != HXPS_CB_OK) {
      answer_error_and_free(s, xp, addr, h, t, kErrPreRequest);
      return HXPS_OK;
    }
  }
  uint32_t c_size = 0;
  int32_t rc = hxp_idl_message_c_size(s->svc, HXP_IDL_REQUEST, h.msg_id, &c_size);
  if (rc == HXP_IDL_UNKNOWN_MSG && s->unknown_msg) {
    uint32_t r = s->unknown_msg(connection, t->handle, h.msg_id, body_len ? body : nullptr, body_len, s->cookie);
    if (r != 0) answer_error_and_free(s, xp, addr, h, t, kErrInternal);
    return HXPS_OK;
  }
  if (rc != 0) {
    answer_error_and_free(s, xp, addr, h, t, kErrUnknownMsg);
    return HXPS_OK;
  }
  void* c_struct = nullptr;
  if (c_size) {
    c_struct = calloc(1, c_size);
    if (!c_struct) {
      answer_error_and_free(s, xp, addr, h, t, kErrNoMemory);
      return HXPS_OK;
    }
    if (hxp_idl_decode_message(s->svc, HXP_IDL_REQUEST, h.msg_id, body, body_len, c_struct, c_size) != 0) {
      free(c_struct);
      answer_error_and_free(s, xp, addr, h, t, kErrUnknownMsg);
      return HXPS_OK;
    }
  }
  owned.release();
  uint32_t req = t->handle;  // the record may be answered (and freed) inside the callbacks
  if (h.msg_id < 32) {
    hxp_csi_generic_handler gh = generic_for(h.msg_id);
    if (gh && gh(s->svc, s->instance >> 8 & 0xFF, h.msg_id, req, c_struct, c_size) == 0) {
      free(c_struct);
      return HXPS_OK;
    }
  }
  uint32_t r = s->request(connection, req, h.msg_id, c_struct, c_size, s->cookie);
  free(c_struct);
  if (r != HXPS_CB_OK) {
    csi_txn* still = nullptr;
    {
      guard l(&g.request_lock);
      for (csi_txn* p = g.requests; p; p = p->gnext)
        if (p->handle == req) still = p;
    }
    answer_error_and_free(s, xp, addr, h, still, callback_error(r));
  }
  return HXPS_OK;
}

bool hxp_csi_xport_knows_client(hxp_csi_xport* xp, const void* addr) {
  if (!xp || !addr || !g.initialised) return false;
  guard l(&g.client_lock);
  return find_client_at(xp, static_cast<const uint8_t*>(addr)) != nullptr;
}

void hxp_csi_xport_disconnect(hxp_csi_xport* xp, const void* addr) {
  if (!xp || !xp->service || !addr) return;
  csi_service* s = xp->service;
  void* connection = nullptr;
  {
    guard l(&g.client_lock);
    csi_client* c = find_client_at(xp, static_cast<const uint8_t*>(addr));
    if (!c) return;
    unlink(&s->clients, c, &csi_client::next);
    unlink(&g.clients, c, &csi_client::gnext);
    c->service = nullptr;
    connection = c->connection;
    free_client_requests(c);
    free(c);
  }
  s->disconnect(connection, s->cookie);
}

void hxp_csi_xport_resume(hxp_csi_xport* xp, const void* addr) {
  if (!xp || !xp->service || !addr) return;
  csi_service* s = xp->service;
  uint32_t handle = 0;
  void* connection = nullptr;
  {
    guard l(&g.client_lock);
    csi_client* c = find_client_at(xp, static_cast<const uint8_t*>(addr));
    if (!c) return;
    handle = c->handle;
    connection = c->connection;
  }
  if (s->resume) s->resume(handle, connection, s->cookie);
}

void hxp_csi_xport_closed(hxp_csi_xport* xp) {
  if (!xp) return;
  csi_service* s = xp->service;
  bool gone = false;
  {
    guard l(&g.client_lock);
    if (s) {
      for (csi_client* c = s->clients; c;) {
        csi_client* next = c->next;
        if (c->xp == xp) drop_client(c);
        c = next;
      }
    }
  }
  if (s) {
    guard l(&g.service_lock);
    for (uint32_t i = 0; i < s->n_xports; i++)
      if (s->xports[i] == xp) {
        memmove(&s->xports[i], &s->xports[i + 1], (s->n_xports - i - 1) * sizeof(hxp_csi_xport*));
        s->n_xports--;
        break;
      }
    if (s->n_xports == 0) {
      unlink(&g.services, s, &csi_service::next);
      gone = true;
    }
  }
  free(xp);
  if (gone) {
    free(s->xports);
    free(s);
  }
}

namespace {

// Sends the response of a request record and frees the record.
uint32_t send_response(hxp_csi_req_handle req, uint32_t msg_id, bool encode, const void* data, uint32_t len) {
  if (!g.initialised) return HXPS_BAD_HANDLE;
  guard l(&g.client_lock);
  csi_txn* t = nullptr;
  {
    guard r(&g.request_lock);
    for (csi_txn* p = g.requests; p; p = p->gnext)
      if (p->handle == req) t = p;
    if (!t || t->msg_id != msg_id || !t->client || !t->client->service || !t->client->xp) return HXPS_BAD_HANDLE;
    unlink_request(t);
  }
  csi_client* c = t->client;
  uint16_t txn = t->txn_id;
  free(t);
  return send_message(c->service, c->xp, c->addr, HXP_CTL_RESPONSE, txn, msg_id, encode, data, len);
}

uint32_t send_ind(hxp_csi_client_handle client, uint32_t msg_id, bool encode, const void* data, uint32_t len) {
  if (!g.initialised) return HXPS_BAD_HANDLE;
  guard l(&g.client_lock);
  csi_client* c = find_client(client);
  if (!c || !c->service || !c->xp) return HXPS_BAD_HANDLE;
  uint32_t rc = send_message(c->service, c->xp, c->addr, HXP_CTL_INDICATION, c->next_ind, msg_id, encode, data, len);
  if (rc == HXPS_OK) c->next_ind = c->next_ind == 0xFFFF ? 1 : static_cast<uint16_t>(c->next_ind + 1);
  return rc;
}

uint32_t broadcast(hxp_csi_service_handle service, uint32_t msg_id, bool encode, const void* data, uint32_t len) {
  if (!g.initialised) return HXPS_BAD_HANDLE;
  guard l(&g.client_lock);
  csi_service* s = nullptr;
  {
    guard sl(&g.service_lock);
    s = find_service(service);
  }
  if (!s) return HXPS_BAD_HANDLE;
  for (csi_client* c = s->clients; c; c = c->next) {
    if (!c->xp) continue;
    if (send_message(s, c->xp, c->addr, HXP_CTL_INDICATION, c->next_ind, msg_id, encode, data, len) == HXPS_OK)
      c->next_ind = c->next_ind == 0xFFFF ? 1 : static_cast<uint16_t>(c->next_ind + 1);
  }
  return HXPS_OK;
}

}  // namespace

uint32_t hxp_csi_send_resp(hxp_csi_req_handle req, uint32_t msg_id, const void* c_struct, uint32_t c_len) {
  if (c_len == 0) return HXPS_BAD_ARGS;
  return send_response(req, msg_id, true, c_struct, c_len);
}
uint32_t hxp_csi_send_encoded_resp(hxp_csi_req_handle req, uint32_t msg_id, const void* body, uint32_t len) {
  return send_response(req, msg_id, false, body, len);
}
uint32_t hxp_csi_send_indication(hxp_csi_client_handle client, uint32_t msg_id, const void* c_struct,
                                 uint32_t c_len) {
  return send_ind(client, msg_id, true, c_struct, c_len);
}
uint32_t hxp_csi_send_encoded_ind(hxp_csi_client_handle client, uint32_t msg_id, const void* body, uint32_t len) {
  return send_ind(client, msg_id, false, body, len);
}
uint32_t hxp_csi_broadcast_ind(hxp_csi_service_handle service, uint32_t msg_id, const void* c_struct,
                               uint32_t c_len) {
  return broadcast(service, msg_id, true, c_struct, c_len);
}
uint32_t hxp_csi_broadcast_encoded_ind(hxp_csi_service_handle service, uint32_t msg_id, const void* body,
                                       uint32_t len) {
  return broadcast(service, msg_id, false, body, len);
}

uint32_t hxp_csi_txn_id_of(hxp_csi_req_handle req, uint32_t* out) {
  if (!out) return HXPS_INTERNAL;
  if (!g.initialised) return HXPS_BAD_HANDLE;
  guard r(&g.request_lock);
  for (csi_txn* p = g.requests; p; p = p->gnext)
    if (p->handle == req) {
      *out = p->txn_id;
      return HXPS_OK;
    }
  return HXPS_BAD_HANDLE;
}

uint32_t hxp_csi_add_generic_handler(uint32_t msg_id, hxp_csi_generic_handler handler) {
  if (msg_id >= 32 || !handler || !g.initialised) return HXPS_INTERNAL;
  auto* e = static_cast<generic_entry*>(malloc(sizeof(generic_entry)));
  if (!e) return HXPS_OUT_OF_MEMORY;
  e->msg_id = static_cast<uint16_t>(msg_id);
  e->handler = handler;
  guard l(&g.service_lock);
  e->next = g.generics;
  g.generics = e;
  return HXPS_OK;
}

void hxp_runtime_error(uint32_t event, const char* file, uint32_t line) {
  const char* base = file;
  for (const char* p = file; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  uint32_t w[5] = {};
  size_t n = strlen(base);
  memcpy(w, base, n < sizeof w ? n : sizeof w);
  smem_log_event6(SMEM_LOG_AREA_CIRCULAR_MPROC, event, 0, w[0], w[1], w[2], w[3], w[4], line);
  static const msg_const_record desc = {static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT, MSG_LEGACY_ERROR,
                                        "Runtime error. File 0x%s, Line: %d", "hxp_csi"};
  msg_send_sprintf(&desc, base, line);
}
