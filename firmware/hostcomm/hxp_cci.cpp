// Message-protocol client framework: client records by id with references,
// transactions per client, the transmit queue with its flush, synchronous waits
// on kernel signals and timers, notifier clients and release.
#include "hxp_cci.h"

#include <cstring>

#include "msg.h"
#include "oru_crit_sect.h"
#include "oru_timer.h"
#include "smem_log.h"
#include "fw_malloc.h"

namespace {

// Carries requests from client tasks to a server over pluggable transports and brings the
// responses back. A send puts a transaction on the client's pending list and its transmit queue;
// flush hands the queue to the transport, and hxp_client_xport_recv later matches the response by
// transaction id and wakes the waiter or runs the callback. Records and transactions are reference
// counted under one global lock, and callbacks run outside it. A transport has to be added before
// a client can be created, and a record is freed once its transports have reported their ports
// closed and running calls have let go.
constexpr const char* kFile = "hxp_cci";
constexpr uint32_t kMaxXports = 4;
constexpr uint32_t kBuckets = 16;
constexpr uint32_t kAddrMax = 16;
// The kind decides two things: whether the caller waits or gets a callback, and whether the codec
// translates the body or raw bytes are copied.
enum : uint8_t { kSync = 0, kSyncRaw = 1, kAsync = 2, kAsyncRaw = 3 };

// One opened port of a client. An ordinary client uses slot 0 alone; a notifier has a slot for
// each transport that opened.
struct slot {
  const hxp_client_xport_ops* ops;
  void* handle;
  uint32_t addr_len;
};
// Holds a callback that takes no error code, so that err_adapter_cb can stand in for it as a full
// error callback.
struct err_adapter {
  hxp_client_err_cb_simple cb;
  void* data;
};

}  // namespace

// One request in flight. The pending list, the transmit queue and a synchronous caller each hold a
// reference, so whichever finishes last frees it, in any order.
struct hxp_client_txn {
  hxp_client_txn* next;     // pending list
  hxp_client_txn* tx_next;  // transmit queue
  uint8_t kind;
  uint32_t txn_id;
  uint32_t msg_id;
  hxp_client_recv_raw_async_cb raw_cb;
  hxp_client_recv_msg_async_cb cb;
  void* cb_data;
  // The caller's buffer. Null means that nobody wants the response any more; sends with a null
  // buffer are refused so that the two cannot be confused.
  void* resp;
  uint32_t resp_len;
  // Bytes copied into resp; set for raw synchronous responses only.
  uint32_t rx_len;
  // HXP_TIMEOUT_ERR stands for "not finished yet" until a response or an error replaces it.
  int32_t result;
  int32_t refs;
  // Not counted as a reference: whoever completes the transaction must keep the record alive
  // meanwhile.
  hxp_client_rec* client;
  // The task that made the send, which need not be the task given when the client was created.
  ORU_TCB* waiter;
  oru_sigs_type sig, timer_sig;
  uint8_t timer_defined;
  timer_type timer;
  uint8_t* tx_buf;
  uint32_t tx_len;
  bool in_tx;
  bool pending;
};

// One client, found by id through the buckets. It starts with one reference, each running call
// adds its own, and the open transports keep the rest until their ports close.
struct hxp_client_rec {
  uint32_t id;
  int32_t refs;
  hxp_client_rec* next;  // bucket
  const hxp_service_object* svc;
  slot slots[kMaxXports];
  uint32_t n_slots;
  hxp_client_release_cb release_cb;
  void* release_data;
  hxp_client_ind_cb ind_cb;
  void* ind_data;
  hxp_client_error_cb err_cb;
  hxp_client_notify_cb notify_cb;
  void* cb_data;
  // Belongs to err_cb in an ordinary client and to notify_cb in a notifier; a record is only ever
  // one of the two.
  uint32_t pending_flag;
  // An event that came before a callback was set: the server is gone for an ordinary client, a
  // service is there for a notifier.
  err_adapter adapter;
  uint8_t server_addr[kAddrMax];
  uint8_t addr_valid;
  hxp_client_txn* txns;
  // 16 bits wide, as the header carries it. It wraps from 65535 to 0, and the next send turns 0
  // into 1, so id 0 is not used.
  uint16_t next_txn;
  hxp_client_txn* tx_head;
  // Cleared at release; a send that already holds a reference then fails instead of queueing.
  uint32_t accepting;
  hxp_os_params os;
  // Points at the caller's own record, which must stay valid until this client's last reference is
  // gone.
  hxp_os_params* ext_os;  // notifier clients
  uint32_t service_id;
  bool notifier;
};

namespace {

struct cci_state {
  uint32_t n_xports;
  uint32_t next_id;
  bool initialised;
  bool lock_ready;
  oru_crit_sect_type lock;  // the client table and every record's state
  hxp_client_rec* buckets[kBuckets];
  struct {
    const hxp_client_xport_ops* ops;
    void* data;
  } xports[kMaxXports];
};
cci_state g;

void lock() { oru_enter_crit_sect(&g.lock); }
void unlock() { oru_leave_crit_sect(&g.lock); }
// Initialises the lock once; a second initialisation could reset it while a task holds it.
void ensure_lock() {
  if (!g.lock_ready) {
    oru_init_crit_sect(&g.lock);
    g.lock_ready = true;
  }
}

// Clearing the lowest set bit leaves zero for a single bit: 8 & 7 is 0, while 6 & 5 is 4. Zero
// itself is refused by the first test.
bool one_bit(uint32_t v) { return v && !(v & (v - 1)); }

// Copies the word out, because a byte array need not be aligned for a 32-bit read. An index up to
// 3 stays within the 16 address bytes.
uint32_t addr_word(const uint8_t* a, uint32_t i) {
  uint32_t w;
  memcpy(&w, a + 4 * i, 4);
  return w;
}

// Sets up the task record: -20 unless the task and a single-bit signal are given.
int32_t setup_os(hxp_os_params* os) {
  if (!os->tcb || !one_bit(os->sig)) return HXP_CLIENT_INVALID_SIG;
  os->timer_defined = 0;
  // A timer signal of zero means no timer was wanted. A value with several bits is logged but does
  // not fail the setup, so later timed waits have no limit.
  if (one_bit(os->timer_sig)) {
    oru_def_timer(&os->timer, os->tcb, os->timer_sig);
    os->timer_defined = 1;
  } else if (os->timer_sig) {
    MSG_SEND_2(kFile, MSG_LEGACY_ERROR,
               "HXPC: Invalid timer signal value: 0x%x for tcb:0x%x used in initialization. Timeout will be disabled",
               os->timer_sig, os->tcb->debug_word);
  }
  os->valid = 1;
  return HXP_NO_ERR;
}

// Builds a record with one reference and files it under a new id. The task and signals are copied
// from `os`, while `ext`, given by notifiers, is set up in place so the caller can use its timer
// too.
int32_t create_record(const hxp_os_params* os, hxp_os_params* ext, hxp_client_rec** out) {
  if (!g.initialised) return HXP_CLIENT_FW_NOT_UP;
  auto* c = static_cast<hxp_client_rec*>(calloc(1, sizeof(hxp_client_rec)));
  if (!c) return HXP_CLIENT_NO_MEMORY;
  if (!os) {
    free(c);
    return HXP_CLIENT_INVALID_SIG;
  }
  c->os.tcb = os->tcb;
  c->os.sig = os->sig;
  c->os.timer_sig = os->timer_sig;
  if (setup_os(&c->os) != HXP_NO_ERR || (ext && setup_os(ext) != HXP_NO_ERR)) {
    free(c);
    return HXP_CLIENT_INVALID_SIG;
  }
  c->ext_os = ext;
  c->next_txn = 1;
  c->accepting = 1;
  c->refs = 1;
  lock();
  for (;;) {
    uint32_t id = ++g.next_id;
    // Zero is what callers get back when there is no client, so it is skipped when the counter
    // wraps.
    if (id == 0) continue;
    bool used = false;
    // After a wrap an id may still belong to a living client. Equal ids share a bucket, so
    // searching that one is enough: id 35 lies in bucket 3.
    for (hxp_client_rec* p = g.buckets[id & 15]; p && !used; p = p->next) used = p->id == id;
    if (used) continue;
    c->id = id;
    break;
  }
  c->next = g.buckets[c->id & 15];
  g.buckets[c->id & 15] = c;
  unlock();
  *out = c;
  return HXP_NO_ERR;
}

// Does nothing when the record is already out of the table. That matters because a release
// detaches it early and put detaches it again with the last reference. The caller holds the lock.
void detach_locked(hxp_client_rec* c) {
  for (hxp_client_rec** p = &g.buckets[c->id & 15]; *p; p = &(*p)->next)
    if (*p == c) {
      *p = c->next;
      return;
    }
}

// A reference to the live record of `id`, or null.
hxp_client_rec* get(hxp_client_type id) {
  // Until the first transport is added or removed there is no lock to take, and no client either.
  if (!g.lock_ready) return nullptr;
  lock();
  hxp_client_rec* c = g.buckets[id & 15];
  while (c && c->id != id) c = c->next;
  if (c && c->refs > 0)
    c->refs++;
  else
    c = nullptr;
  unlock();
  return c;
}

// Drops one reference. The count reaches zero and the record leaves the table under the same lock,
// so get cannot revive a record that is about to be freed.
void put(hxp_client_rec* c) {
  lock();
  bool last = --c->refs == 0;
  if (last) detach_locked(c);
  unlock();
  if (!last) return;
  // The timers are cleared before the memory holding them is freed, or the caller's record is let
  // go.
  if (c->os.timer_defined) oru_clr_timer(&c->os.timer);
  if (c->ext_os) {
    if (c->ext_os->timer_defined) oru_clr_timer(&c->ext_os->timer);
    c->ext_os->tcb = nullptr;
    c->ext_os->sig = 0;
  }
  // The callback is copied out and run after the free, so it marks the point where nothing of the
  // record is left. Its data must not point into the record.
  hxp_client_release_cb cb = c->release_cb;
  void* data = c->release_data;
  free(c);
  if (cb) cb(data);
}

// The last reference frees the transaction and any transmit buffer it still has. The lock must not
// be held by the caller's logic as a substitute: the count is taken down under it here.
void txn_put(hxp_client_txn* t) {
  lock();
  bool last = --t->refs == 0;
  unlock();
  if (!last) return;
  if (t->timer_defined) oru_clr_timer(&t->timer);
  free(t->tx_buf);
  free(t);
}

// Takes `t` out of the pending list; caller holds the lock. False when it was not there.
bool unlink_pending(hxp_client_rec* c, hxp_client_txn* t) {
  for (hxp_client_txn** p = &c->txns; *p; p = &(*p)->next)
    if (*p == t) {
      *p = t->next;
      t->pending = false;
      return true;
    }
  return false;
}
// Same contract as unlink_pending, for the transmit queue: true hands the caller the queue's
// reference to drop, so two parties cannot both drop it. The caller holds the lock.
bool unlink_tx(hxp_client_rec* c, hxp_client_txn* t) {
  for (hxp_client_txn** p = &c->tx_head; *p; p = &(*p)->tx_next)
    if (*p == t) {
      *p = t->tx_next;
      t->in_tx = false;
      return true;
    }
  return false;
}

// Reports a failure to whoever waits. The caller must already have taken the transaction off the
// pending list, so that no response completes it as well.
void complete_error(hxp_client_txn* t, int32_t error) {
  // Stored before the signal, since the waiter looks at the result as soon as it wakes.
  t->result = error;
  if (t->kind == kSync || t->kind == kSyncRaw) {
    if (t->waiter) oru_set_sigs(t->waiter, t->sig);
  } else if (t->kind == kAsync && t->cb && t->resp) {
    t->cb(t->client->id, t->msg_id, t->resp, 0, t->cb_data, error);
  } else if (t->kind == kAsyncRaw && t->raw_cb && t->resp) {
    t->raw_cb(t->client->id, t->msg_id, t->resp, 0, t->cb_data, error);
  }
}

// Fails every queued and pending transaction with `error`.
void fail_all(hxp_client_rec* c, int32_t error) {
  // Both lists are taken over in one locked step. A response or a delete arriving later finds them
  // empty and leaves these transactions to this function.
  lock();
  hxp_client_txn* queued = c->tx_head;
  c->tx_head = nullptr;
  hxp_client_txn* pend = c->txns;
  c->txns = nullptr;
  for (hxp_client_txn* t = pend; t; t = t->next) t->pending = false;
  unlock();
  // A queued transaction is on the pending list too. Only the queue's reference goes here; the
  // failure is reported once, by the loop below.
  while (queued) {
    hxp_client_txn* n = queued->tx_next;
    queued->in_tx = false;
    txn_put(queued);
    queued = n;
  }
  while (pend) {
    hxp_client_txn* n = pend->next;
    // Runs without the lock, so a callback may call the client functions again.
    complete_error(pend, error);
    txn_put(pend);
    pend = n;
  }
}

// Sends the queue from its head until it is empty or the transport is busy. Send failures are not
// returned: they reach the transaction's waiter or callback through complete_error.
void flush(hxp_client_rec* c) {
  lock();
  bool valid = c->addr_valid;
  // A copy, so that the address cannot be wiped by a server removal while the transport reads it.
  uint8_t addr[kAddrMax];
  memcpy(addr, c->server_addr, sizeof addr);
  unlock();
  if (!valid) {
    MSG_SEND_1(kFile, MSG_LEGACY_ERROR, "hxpc get_dest_addr: invalid server address. svc_id: %d", c->service_id);
    fail_all(c, HXP_SERVICE_ERR);
    return;
  }
  for (;;) {
    lock();
    hxp_client_txn* t = c->tx_head;
    bool ok = c->accepting && c->slots[0].ops;
    unlock();
    if (!t) return;
    int32_t rc = ok ? c->slots[0].ops->send(c->slots[0].handle, addr, t->tx_buf, t->tx_len) : HXP_CLIENT_INVALID_CLNT;
    // The transaction stays at the head of the queue, so the order is kept when
    // hxp_client_xport_resume calls flush again.
    if (rc == HXP_XPORT_BUSY_ERR) return;
    lock();
    bool mine = unlink_tx(c, t);
    unlock();
    // Someone else took it off the queue during the send and with it the queue's reference, so
    // this loop must not drop that again.
    if (!mine) continue;
    // The bytes go as soon as send returns anything but busy, so a transport must not keep the
    // pointer. The transaction itself stays pending for its response.
    free(t->tx_buf);
    t->tx_buf = nullptr;
    if (rc != HXP_NO_ERR) {
      MSG_SEND_3(kFile, MSG_LEGACY_ERROR,
                 "HXPC hxp_cci_flush_tx_q: Error sending TXN: svc_id: %d txn_id: %d msg_id: %d", c->service_id,
                 t->txn_id, t->msg_id);
      lock();
      bool was = unlink_pending(c, t);
      unlock();
      // False when a response, delete or fail_all has already dealt with it; the error is then not
      // reported a second time.
      if (was) {
        complete_error(t, HXP_INTERNAL_ERR);
        txn_put(t);
      }
    }
    txn_put(t);  // the queue's reference
  }
}

// Packs two 16-bit fields into a word: flag 2 with transaction 5 is logged as 0x00020005. The
// address is logged as its first three words.
void log_header(uint32_t event, const hxp_header& h, hxp_client_rec* c) {
  smem_log_event6(SMEM_LOG_AREA_CIRCULAR_MPROC, event, 0, static_cast<uint32_t>(h.ctl_flag) << 16 | h.txn_id,
                  static_cast<uint32_t>(h.msg_id) << 16 | h.msg_len, c ? c->service_id : 0,
                  c ? addr_word(c->server_addr, 0) : 0, c ? addr_word(c->server_addr, 1) : 0,
                  c ? addr_word(c->server_addr, 2) : 0);
}

// Fetches the whole service list into a new array (freed by the caller).
int32_t full_list(const hxp_service_object* svc, hxp_service_info** out, uint32_t* n) {
  uint32_t count = 0;
  *out = nullptr;
  int32_t rc = hxp_client_get_service_list(svc, nullptr, nullptr, &count);
  // Services may come or go between the count and the fetch, so the list is accepted only when
  // both totals agree. With 2 counted and 3 found, the array is freed and fetched again for 3, for
  // at most eight fetches.
  for (int i = 0; i < 8; i++) {
    if (rc != HXP_NO_ERR) return rc;
    // A count of zero still allocates one entry, since calloc of nothing may return null and look
    // like a lack of memory.
    auto* list = static_cast<hxp_service_info*>(calloc(count ? count : 1, sizeof(hxp_service_info)));
    if (!list) return HXP_CLIENT_NO_MEMORY;
    uint32_t cap = count, total = 0;
    rc = hxp_client_get_service_list(svc, list, &cap, &total);
    if (rc == HXP_NO_ERR && total == count) {
      *out = list;
      *n = cap;
      return HXP_NO_ERR;
    }
    free(list);
    count = total;
  }
  return HXP_SERVICE_ERR;
}

struct send_args {
  uint8_t kind;
  uint32_t msg_id;
  const void* req;
  uint32_t req_len;
  void* resp;
  uint32_t resp_len;
  hxp_client_recv_msg_async_cb cb;
  hxp_client_recv_raw_async_cb raw_cb;
  void* data;
};

// Waits until the transaction has a result or its time is up. The result is checked again after
// each wake, because the same signal can be raised for something else. A timeout of 0 waits
// without limit.
int32_t wait_txn(hxp_client_txn* t, uint32_t timeout_ms) {
  for (;;) {
    lock();
    int32_t r = t->result;
    unlock();
    if (r != HXP_TIMEOUT_ERR) return r;
    bool timed_out = false;
    if (timeout_ms && t->timer_defined) {
      oru_timed_wait(t->sig | t->timer_sig, &t->timer, timeout_ms);
      // A timer that reads zero has run out; any other value means a signal ended the wait.
      timed_out = oru_get_timer(&t->timer) == 0;
      oru_clr_timer(&t->timer);
    } else {
      if (timeout_ms)
        MSG_SEND_1(kFile, MSG_LEGACY_ERROR,
                   "HXPC: TCB: 0x%x Tried a timed-wait on a signal without the timer being initialized",
                   oru_self()->debug_word);
      oru_wait(t->sig);
    }
    oru_clr_sigs(oru_self(), t->sig | t->timer_sig);
    lock();
    // Read once more after the signals are cleared: a response that arrived together with the
    // timeout wins over it.
    r = t->result;
    unlock();
    if (r != HXP_TIMEOUT_ERR) return r;
    if (timed_out) return HXP_TIMEOUT_ERR;
  }
}

// The path shared by the four send calls: check, encode, list as pending, queue, flush, and for
// synchronous kinds wait. The reference from get is held throughout, so the record outlives the
// wait even if another task releases the client.
int32_t send_common(hxp_client_type id, const send_args& a, uint32_t timeout_ms, uint32_t* out_len,
                    hxp_txn_handle* out_txn) {
  if (!a.resp || (a.req_len && !a.req)) return HXP_CLIENT_PARAM_ERR;
  if (out_txn) *out_txn = nullptr;
  hxp_client_rec* c = get(id);
  if (!c) return HXP_CLIENT_INVALID_CLNT;
  if (!c->slots[0].handle) {
    put(c);
    return HXP_CLIENT_INVALID_CLNT;
  }
  bool structured = a.kind == kSync || a.kind == kAsync;
  bool sync = a.kind == kSync || a.kind == kSyncRaw;
  uint32_t body_cap = a.req_len;
  if (structured && a.req && a.req_len) {
    // The struct size must match the message's C type exactly. The buffer is then sized for the
    // longest possible encoding, as the real length is known only after encoding.
    uint32_t c_size = 0;
    int32_t rc = hxp_idl_message_c_size(c->svc, HXP_IDL_REQUEST, static_cast<uint16_t>(a.msg_id), &c_size);
    if (rc != 0) {
      put(c);
      return rc;
    }
    if (c_size != a.req_len) {
      put(c);
      return HXP_CLIENT_PARAM_ERR;
    }
    rc = hxp_idl_message_max_len(c->svc, HXP_IDL_REQUEST, static_cast<uint16_t>(a.msg_id), &body_cap);
    if (rc != 0) {
      put(c);
      return rc;
    }
  }
  // The header's length field has 16 bits, so a longer raw body could not be described.
  if (!structured && a.req_len > 0xFFFF) {
    put(c);
    return HXP_CLIENT_PARAM_ERR;
  }
  auto* t = static_cast<hxp_client_txn*>(calloc(1, sizeof(hxp_client_txn)));
  uint8_t* buf = static_cast<uint8_t*>(malloc(HXP_HEADER_LEN + (a.req_len ? body_cap : 0)));
  if (!t || !buf) {
    free(t);
    free(buf);
    put(c);
    return HXP_CLIENT_NO_MEMORY;
  }
  uint32_t body_len = 0;
  if (a.req && a.req_len) {
    if (structured) {
      int32_t rc = hxp_idl_encode_message(c->svc, HXP_IDL_REQUEST, static_cast<uint16_t>(a.msg_id), a.req,
                                          a.req_len, buf + HXP_HEADER_LEN, body_cap, &body_len);
      if (rc != 0) {
        free(t);
        free(buf);
        put(c);
        return rc;
      }
    } else {
      memcpy(buf + HXP_HEADER_LEN, a.req, a.req_len);
      body_len = a.req_len;
    }
  }
  t->kind = a.kind;
  t->msg_id = a.msg_id;
  t->resp = a.resp;
  t->resp_len = a.resp_len;
  t->cb = a.cb;
  t->raw_cb = a.raw_cb;
  t->cb_data = a.data;
  t->client = c;
  // Signals go to the calling task, so the timer is defined anew for it rather than shared with
  // the record's.
  t->waiter = oru_self();
  t->sig = c->os.sig;
  t->timer_sig = c->os.timer_sig;
  if (c->os.timer_defined) {
    oru_def_timer(&t->timer, t->waiter, t->timer_sig);
    t->timer_defined = 1;
  }
  // One reference for the pending list and, for a synchronous send, one for the waiting caller,
  // who still reads the result after the response has dropped the first.
  t->refs = sync ? 2 : 1;
  t->result = HXP_TIMEOUT_ERR;
  // Old signals are cleared before the transaction can be found. Done later, this could wipe out
  // the signal of a quick response.
  if (sync) oru_clr_sigs(t->waiter, t->sig | t->timer_sig);
  lock();
  if (c->next_txn == 0) c->next_txn = 1;
  t->txn_id = c->next_txn++;
  // Listed before anything is sent, because the response may arrive before flush returns.
  t->next = c->txns;
  c->txns = t;
  t->pending = true;
  unlock();
  hxp_header h = {HXP_CTL_REQUEST, static_cast<uint16_t>(t->txn_id), static_cast<uint16_t>(a.msg_id),
                  static_cast<uint16_t>(body_len)};
  hxp_header_encode(&h, buf);
  log_header(0xE0004, h, c);
  // From here the transaction owns the buffer, and the last txn_put frees it.
  t->tx_buf = buf;
  t->tx_len = HXP_HEADER_LEN + body_len;

  int32_t rc = HXP_NO_ERR;
  // The checks and the queueing share one locked step, so a release or a server removal cannot
  // slip in between them.
  lock();
  if (!c->addr_valid) {
    rc = HXP_SERVICE_ERR;
  } else if (!c->accepting) {
    rc = HXP_CLIENT_INVALID_CLNT;
  } else {
    t->refs++;
    t->in_tx = true;
    // Appending at the tail sends requests in the order in which they were queued.
    hxp_client_txn** tail = &c->tx_head;
    while (*tail) tail = &(*tail)->tx_next;
    *tail = t;
  }
  unlock();
  if (rc == HXP_CLIENT_INVALID_CLNT)
    MSG_SEND_1(kFile, MSG_LEGACY_ERROR, "HXPC hxp_cci_send: clnt has been released. svc_id: %d", c->service_id);
  if (rc == HXP_NO_ERR) flush(c);
  // Reached only when the request was never queued. The error goes back as the return value and no
  // callback runs for it.
  if (rc != HXP_NO_ERR) {
    lock();
    bool was = unlink_pending(c, t);
    unlock();
    if (was) txn_put(t);
    if (sync) txn_put(t);
    put(c);
    return rc;
  }
  if (!sync) {
    // The callback may already have run inside flush, so the handle can be stale. The functions
    // that take one compare it with the lists before they use it.
    if (out_txn) *out_txn = t;
    put(c);
    return HXP_NO_ERR;
  }
  rc = wait_txn(t, timeout_ms);
  // Clearing the buffer under the lock ends the caller's part: hxp_client_xport_recv writes
  // synchronous responses under the same lock, so nothing is written to it after this call
  // returns.
  lock();
  t->resp = nullptr;  // a late response is dropped
  t->cb_data = nullptr;
  bool was = unlink_pending(c, t);
  uint32_t got = t->rx_len;
  unlock();
  // Still listed only when no response took it, as after a timeout; the list's reference then goes
  // here and the caller's own just below.
  if (was) txn_put(t);
  if (out_len) *out_len = got;
  txn_put(t);
  put(c);
  return rc;
}

}  // namespace

// The same ops and data pair is added once only, and additions beyond four are ignored without an
// error.
void hxp_client_add_transport(const hxp_client_xport_ops* ops, void* xport_data) {
  ensure_lock();
  lock();
  bool dup = false;
  for (uint32_t i = 0; i < g.n_xports; i++) dup |= g.xports[i].ops == ops && g.xports[i].data == xport_data;
  if (!dup && g.n_xports < kMaxXports) g.xports[g.n_xports++] = {ops, xport_data};
  g.initialised = g.n_xports > 0;
  unlock();
}

// Closes the gap, so later transports move down by one. hxp_client_init reads info->xport as a
// position in this table, so a service info obtained before a removal may afterwards name another
// transport.
void hxp_client_remove_transport(const hxp_client_xport_ops* ops, void* xport_data) {
  ensure_lock();
  lock();
  for (uint32_t i = 0; i < g.n_xports; i++)
    if (g.xports[i].ops == ops && g.xports[i].data == xport_data) {
      memmove(&g.xports[i], &g.xports[i + 1], (g.n_xports - i - 1) * sizeof g.xports[0]);
      g.n_xports--;
      break;
    }
  g.initialised = g.n_xports > 0;
  unlock();
}

// Asks each transport in turn and joins the answers. num_entries is capacity on entry and entries
// filled on return, while num_services also counts those that did not fit. With room for 2,
// transports holding 1 and 3 services fill 2 entries and report 4.
int32_t hxp_client_get_service_list(const hxp_service_object* svc, hxp_service_info* info, uint32_t* num_entries,
                                    uint32_t* num_services) {
  if (!svc || !num_services) return HXP_CLIENT_PARAM_ERR;
  if (!g.initialised) return HXP_CLIENT_FW_NOT_UP;
  uint32_t id = 0, ver = 0;
  int32_t rc = hxp_idl_service_id(svc, &id);
  if (rc == 0) rc = hxp_idl_version_of(svc, &ver);
  if (rc != 0) return rc;
  uint32_t cap = (info && num_entries) ? *num_entries : 0, filled = 0, total = 0;
  for (uint32_t i = 0; i < g.n_xports; i++) {
    // Goes in as the free entries and comes back as the entries written, which is why it is added
    // to filled.
    uint32_t room = cap - filled;
    uint32_t n = g.xports[i].ops->lookup(g.xports[i].data, static_cast<uint8_t>(i), id, ver,
                                         info ? &room : nullptr, info ? info + filled : nullptr);
    total += n;
    if (info) filled += room;
  }
  if (num_entries) *num_entries = filled;
  *num_services = total;
  return total ? HXP_NO_ERR : HXP_SERVICE_ERR;
}

// For any instance, the first service a transport offers is taken. A particular one is searched in
// the full list, since a short list might leave it out.
int32_t hxp_client_get_service_by_instance(const hxp_service_object* svc, uint32_t instance,
                                           hxp_service_info* out) {
  if (!svc || !out) return HXP_CLIENT_PARAM_ERR;
  if (instance == HXP_CLIENT_INSTANCE_ANY) {
    uint32_t one = 1, total = 0;
    return hxp_client_get_service_list(svc, out, &one, &total);
  }
  hxp_service_info* list = nullptr;
  uint32_t n = 0;
  int32_t rc = full_list(svc, &list, &n);
  if (rc != HXP_NO_ERR) return rc;
  rc = HXP_SERVICE_ERR;
  for (uint32_t i = 0; i < n; i++)
    if (list[i].instance == instance) {
      *out = list[i];
      rc = HXP_NO_ERR;
      break;
    }
  free(list);
  return rc;
}

// Opens a port to the server named by `info` and returns the new client's id only when that server
// is still listed. The record's first reference stands for the open port and goes with its
// port-closed event.
int32_t hxp_client_init(const hxp_service_info* info, const hxp_service_object* svc, hxp_client_ind_cb ind_cb,
                        void* ind_data, const hxp_os_params* os, hxp_client_type* out) {
  if (!info || !out) return HXP_CLIENT_PARAM_ERR;
  *out = 0;
  if (info->xport >= g.n_xports) return HXP_INTERNAL_ERR;
  uint32_t id = 0, ver = 0, max_len = 0;
  int32_t rc = hxp_idl_service_id(svc, &id);
  if (rc == 0) rc = hxp_idl_version_of(svc, &ver);
  if (rc == 0) rc = hxp_idl_max_service_len(svc, &max_len);
  if (rc != 0) return rc;
  hxp_client_rec* c = nullptr;
  rc = create_record(os, nullptr, &c);
  if (rc != HXP_NO_ERR) return rc;
  c->svc = svc;
  c->service_id = id;
  c->ind_cb = ind_cb;
  c->ind_data = ind_data;
  const auto& x = g.xports[info->xport];
  uint32_t al = x.ops->addr_len();
  // The length is cut to 16 so that the copy below fits server_addr, whatever the transport
  // reports.
  c->slots[0] = {x.ops, nullptr, al < kAddrMax ? al : kAddrMax};
  memcpy(c->server_addr, info->addr, c->slots[0].addr_len);
  c->addr_valid = 1;
  c->n_slots = 1;
  lock();
  c->refs++;  // the working reference
  unlock();
  // The transport is given the record itself and hands it back in the hxp_client_xport calls.
  c->slots[0].handle = x.ops->open(x.data, c, id, ver, c->server_addr, max_len);
  if (!c->slots[0].handle) {
    // No port means no port-closed event, so both references are dropped here.
    put(c);
    put(c);
    return HXP_CLIENT_TRANSPORT_ERR;
  }
  // The server may have left since `info` was obtained. Looking again after the open turns that
  // into an error instead of a client without a server.
  hxp_service_info* list = nullptr;
  uint32_t n = 0;
  rc = full_list(svc, &list, &n);
  if (rc == HXP_NO_ERR) {
    rc = HXP_SERVICE_ERR;
    for (uint32_t i = 0; i < n; i++)
      if (memcmp(list[i].addr, c->server_addr, c->slots[0].addr_len) == 0) rc = HXP_NO_ERR;
    free(list);
  }
  if (rc == HXP_NO_ERR) {
    *out = c->id;
  } else {
    lock();
    // As in a normal release, the record leaves the table and stops accepting before its port is
    // closed.
    c->accepting = 0;
    detach_locked(c);
    unlock();
    x.ops->close(c->slots[0].handle);  // the port-closed event drops the record
  }
  put(c);
  return rc;
}

// Creates a client that sends nothing but tells of servers coming and going on the transports it
// could open. Its `os` is used in place: signals go there, and it must outlive the client.
int32_t hxp_client_notifier_init(const hxp_service_object* svc, hxp_os_params* os, hxp_client_type* out) {
  if (!out || !svc || !os) return HXP_CLIENT_PARAM_ERR;
  *out = 0;
  uint32_t id = 0, ver = 0;
  int32_t rc = hxp_idl_service_id(svc, &id);
  if (rc == 0) rc = hxp_idl_version_of(svc, &ver);
  if (rc != 0) return rc;
  hxp_client_rec* c = nullptr;
  rc = create_record(os, os, &c);
  if (rc != HXP_NO_ERR) return rc;
  c->svc = svc;
  c->service_id = id;
  c->notifier = true;
  uint32_t opened = 0;
  for (uint32_t i = 0; i < g.n_xports; i++) {
    void* hnd = g.xports[i].ops->open(g.xports[i].data, c, id, ver, nullptr, 0);
    // A transport that does not open is passed over; the call fails only when none does.
    if (!hnd) continue;
    lock();
    c->refs++;  // each open transport holds one until its port closes
    unlock();
    uint32_t al = g.xports[i].ops->addr_len();
    c->slots[opened++] = {g.xports[i].ops, hnd, al < kAddrMax ? al : kAddrMax};
    // Looked up after the open, so no server is missed: one that was there before is found here,
    // and one that comes later raises the new-server event.
    if (g.xports[i].ops->lookup(g.xports[i].data, static_cast<uint8_t>(i), id, ver, nullptr, nullptr)) {
      c->pending_flag = 1;
      oru_set_sigs(os->tcb, os->sig);
    }
  }
  c->n_slots = opened;
  if (!opened) {
    put(c);
    return HXP_CLIENT_TRANSPORT_ERR;
  }
  lock();
  // With two transports the count goes from 1 to 3 and back to 2. The first reference kept the
  // record alive while the ports were being opened.
  c->refs--;  // the transports hold it now
  unlock();
  *out = c->id;
  return HXP_NO_ERR;
}

// Tries to connect at once and, if the service is missing, waits for servers to arrive and tries
// again after each wake. A timeout of 0 waits without limit.
int32_t hxp_client_connect_instance(const hxp_service_object* svc, uint32_t instance, hxp_client_ind_cb ind_cb,
                                    void* ind_data, hxp_os_params* os, uint32_t timeout_ms, hxp_client_type* out) {
  if (!os || !out || !svc) return HXP_CLIENT_PARAM_ERR;
  auto attempt = [&](int32_t* rc) {
    hxp_service_info info{};
    *rc = hxp_client_get_service_by_instance(svc, instance, &info);
    if (*rc == HXP_NO_ERR) *rc = hxp_client_init(&info, svc, ind_cb, ind_data, os, out);
    // Only a missing service is worth waiting for; success or any other error ends the attempts.
    return *rc != HXP_SERVICE_ERR;
  };
  int32_t rc = 0;
  if (attempt(&rc)) return rc;
  hxp_os_params nos{};
  nos.tcb = os->tcb;
  nos.sig = os->sig;
  nos.timer_sig = os->timer_sig;
  hxp_client_type notifier = 0;
  rc = hxp_client_notifier_init(svc, &nos, &notifier);
  if (rc != HXP_NO_ERR) return rc;
  for (;;) {
    // Cleared before the attempt, not after it: a server that arrives during the attempt sets the
    // signal again and the wait below returns at once.
    oru_clr_sigs(nos.tcb, nos.sig | nos.timer_sig);
    if (attempt(&rc)) break;
    if (timeout_ms && nos.timer_defined) {
      oru_timed_wait(nos.sig | nos.timer_sig, &nos.timer, timeout_ms);
      bool expired = oru_get_timer(&nos.timer) == 0;
      oru_clr_timer(&nos.timer);
      // If a server's signal came along with the expiry, the loop goes round for one more attempt
      // instead of reporting a timeout.
      if (expired && !(oru_get_sigs(nos.tcb) & nos.sig)) {
        rc = HXP_TIMEOUT_ERR;
        break;
      }
    } else {
      if (timeout_ms)
        MSG_SEND_1(kFile, MSG_LEGACY_ERROR,
                   "HXPC: TCB: 0x%x Tried a timed-wait on a signal without the timer being initialized",
                   nos.tcb->debug_word);
      oru_wait(nos.sig);
    }
  }
  // The notifier's record points at nos on this stack. The release returns only after that record
  // is gone, so nos may then go too.
  hxp_client_release(notifier);
  return rc;
}

// Blocks the calling task until the response is decoded into resp, and returns the codec's result
// or the error that ended the wait.
int32_t hxp_client_send_msg_sync(hxp_client_type client, uint32_t msg_id, const void* req, uint32_t req_len,
                                 void* resp, uint32_t resp_len, uint32_t timeout_ms) {
  send_args a = {kSync, msg_id, req, req_len, resp, resp_len, nullptr, nullptr, nullptr};
  return send_common(client, a, timeout_ms, nullptr, nullptr);
}
// NO_ERR means the request was queued; a failure to send it afterwards comes through cb. resp must
// stay valid until the callback or a successful delete.
int32_t hxp_client_send_msg_async(hxp_client_type client, uint32_t msg_id, const void* req, uint32_t req_len,
                                  void* resp, uint32_t resp_len, hxp_client_recv_msg_async_cb cb, void* data,
                                  hxp_txn_handle* txn) {
  send_args a = {kAsync, msg_id, req, req_len, resp, resp_len, cb, nullptr, data};
  return send_common(client, a, 0, nullptr, txn);
}
// A response longer than resp_len is cut to fit, and resp_out_len gets the number of bytes copied.
int32_t hxp_client_send_raw_msg_sync(hxp_client_type client, uint32_t msg_id, const void* req, uint32_t req_len,
                                     void* resp, uint32_t resp_len, uint32_t* resp_out_len, uint32_t timeout_ms) {
  if (!resp_out_len) return HXP_CLIENT_PARAM_ERR;
  send_args a = {kSyncRaw, msg_id, req, req_len, resp, resp_len, nullptr, nullptr, nullptr};
  return send_common(client, a, timeout_ms, resp_out_len, nullptr);
}
int32_t hxp_client_send_raw_msg_async(hxp_client_type client, uint32_t msg_id, const void* req, uint32_t req_len,
                                      void* resp, uint32_t resp_len, hxp_client_recv_raw_async_cb cb, void* data,
                                      hxp_txn_handle* txn) {
  send_args a = {kAsyncRaw, msg_id, req, req_len, resp, resp_len, nullptr, cb, data};
  return send_common(client, a, 0, nullptr, txn);
}

// Withdraws a request. One not yet sent is on both lists and loses two references, one already
// sent loses one. No callback follows, and a response that still arrives finds no transaction.
int32_t hxp_client_delete_async_txn(hxp_client_type client, hxp_txn_handle txn) {
  if (!txn) return HXP_CLIENT_PARAM_ERR;
  hxp_client_rec* c = get(client);
  if (!c) return HXP_CLIENT_INVALID_CLNT;
  lock();
  bool queued = unlink_tx(c, txn);
  bool pend = unlink_pending(c, txn);
  if (pend) {
    txn->resp = nullptr;
    txn->resp_len = 0;
    txn->cb_data = nullptr;
  }
  unlock();
  if (queued) txn_put(txn);
  if (pend) txn_put(txn);
  put(c);
  return (queued || pend) ? HXP_NO_ERR : HXP_CLIENT_TXN_NOT_FOUND;
}

int32_t hxp_client_txn_id_of(hxp_client_type client, hxp_txn_handle txn, uint32_t* out) {
  if (!txn || !out) return HXP_CLIENT_PARAM_ERR;
  hxp_client_rec* c = get(client);
  if (!c) return HXP_CLIENT_INVALID_CLNT;
  lock();
  bool found = false;
  // The handle is read only after it was found in the list, so one that has completed gives "not
  // found" without being touched.
  for (hxp_client_txn* t = c->txns; t && !found; t = t->next) found = t == txn;
  if (found) *out = txn->txn_id;
  unlock();
  put(c);
  return found ? HXP_NO_ERR : HXP_CLIENT_TXN_NOT_FOUND;
}

int32_t hxp_client_message_encode(hxp_client_type client, uint32_t kind, uint32_t msg_id, const void* c_struct,
                                  uint32_t c_len, void* buf, uint32_t buf_len, uint32_t* out_len) {
  hxp_client_rec* c = get(client);
  if (!c) return HXP_CLIENT_INVALID_CLNT;
  int32_t rc = hxp_idl_encode_message(c->svc, kind, static_cast<uint16_t>(msg_id), c_struct, c_len, buf, buf_len,
                                      out_len);
  put(c);
  return rc;
}
int32_t hxp_client_message_decode(hxp_client_type client, uint32_t kind, uint32_t msg_id, const void* buf,
                                  uint32_t len, void* c_struct, uint32_t c_len) {
  hxp_client_rec* c = get(client);
  if (!c) return HXP_CLIENT_INVALID_CLNT;
  int32_t rc = hxp_idl_decode_message(c->svc, kind, static_cast<uint16_t>(msg_id), buf, len, c_struct, c_len);
  put(c);
  return rc;
}

// If the server went away before a callback was set, the new one is called at once and SERVICE_ERR
// is returned; the callback is installed all the same.
int32_t hxp_client_set_error_callback(hxp_client_type client, hxp_client_error_cb cb, void* data) {
  if (!cb) return HXP_CLIENT_PARAM_ERR;
  hxp_client_rec* c = get(client);
  if (!c) return HXP_CLIENT_INVALID_CLNT;
  if (c->notifier) {
    put(c);
    return HXP_CLIENT_INVALID_KIND;
  }
  lock();
  c->err_cb = cb;
  c->cb_data = data;
  bool pending = c->pending_flag;
  unlock();
  if (pending) cb(c->id, HXP_SERVICE_ERR, data);
  put(c);
  return pending ? HXP_SERVICE_ERR : HXP_NO_ERR;
}

// Accepts notifiers only. Services that were there before the callback are announced to it at
// once; a null callback takes the old one out.
int32_t hxp_client_set_notify_callback(hxp_client_type client, hxp_client_notify_cb cb, void* data) {
  hxp_client_rec* c = get(client);
  if (!c) return HXP_CLIENT_INVALID_CLNT;
  if (!c->notifier) {
    put(c);
    return HXP_CLIENT_INVALID_CLNT;
  }
  lock();
  c->notify_cb = cb;
  c->cb_data = data;
  bool pending = c->pending_flag;
  unlock();
  if (pending && cb) cb(c->id, c->svc, HXP_CLIENT_SERVICE_ARRIVED, data);
  put(c);
  return HXP_NO_ERR;
}

namespace {

void err_adapter_cb(hxp_client_type client, int32_t, void* data) {
  auto* a = static_cast<err_adapter*>(data);
  if (a->cb) a->cb(client, a->data);
}

// Wakes the task in hxp_client_release; data is the record on that task's stack.
void release_signal(void* data) {
  auto* os = static_cast<hxp_os_params*>(data);
  oru_set_sigs(os->tcb, os->sig);
}

// The release steps short of the wait: detach, stop accepting, fail every
// transaction with -1, close every transport. Allocates nothing.
void begin_release(hxp_client_rec* c, hxp_client_release_cb cb, void* data) {
  // Detached and closed to new sends before the lists are emptied, so nothing can join them
  // afterwards.
  lock();
  detach_locked(c);
  c->accepting = 0;
  c->release_cb = cb;
  c->release_data = data;
  unlock();
  fail_all(c, HXP_INTERNAL_ERR);
  // A close may lead to the transport's reference being dropped, so the caller must hold one of
  // its own throughout this loop.
  for (uint32_t i = 0; i < c->n_slots; i++)
    if (c->slots[i].handle) c->slots[i].ops->close(c->slots[i].handle);
}

}  // namespace

int32_t hxp_client_register_error_cb(hxp_client_type client, hxp_client_err_cb_simple cb, void* data) {
  hxp_client_rec* c = get(client);
  if (!c) return HXP_CLIENT_INVALID_CLNT;
  // Kept in the record, so the pointer handed on as callback data lives as long as the record
  // does.
  c->adapter = {cb, data};
  int32_t rc = hxp_client_set_error_callback(client, err_adapter_cb, &c->adapter);
  put(c);
  return rc;
}

// Releases the client and blocks until its record is freed. A second release of the same id fails,
// because the record is already out of the table.
int32_t hxp_client_release(hxp_client_type client) {
  hxp_client_rec* c = get(client);
  if (!c) return HXP_CLIENT_INVALID_CLNT;
  ORU_TCB* self = oru_self();
  if (self != c->os.tcb)
    MSG_SEND_2(kFile, MSG_LEGACY_ERROR,
               "Warning: HXPC Handle for tcb:%x being freed from tcb:%x. Behavior is not thread Safe",
               c->os.tcb ? c->os.tcb->debug_word : 0, self->debug_word);
  hxp_os_params local{};
  local.tcb = self;
  local.sig = c->os.sig;
  // Cleared before the release starts, so a signal left from an earlier response does not end the
  // wait below too soon.
  oru_clr_sigs(self, c->os.sig | c->os.timer_sig);
  begin_release(c, release_signal, &local);
  // The record's last reference goes at the port-closed event of its last transport.
  put(c);
  while (!(oru_get_sigs(self) & local.sig)) oru_wait(local.sig);
  oru_clr_sigs(self, local.sig);
  return HXP_NO_ERR;
}

// Returns without waiting. `done` runs in whichever task drops the last reference, after the
// record is freed.
int32_t hxp_client_release_async(hxp_client_type client, hxp_client_release_cb done, void* data) {
  hxp_client_rec* c = get(client);
  if (!c) return HXP_CLIENT_INVALID_CLNT;
  begin_release(c, done, data);
  put(c);
  return HXP_NO_ERR;
}

// --- Transport side ---------------------------------------------------------------------

int32_t hxp_client_xport_recv(hxp_client_rec* c, const void*, const uint8_t* buf, uint32_t len) {
  if (!c || !buf || len < HXP_HEADER_LEN) return HXP_CLIENT_PARAM_ERR;
  hxp_header h;
  hxp_header_decode(buf, &h);
  log_header(0xE0005, h, c);
  // Takes the shorter of the claimed and the received length: a header claiming 100 bytes with 40
  // behind it gives 40. The length check above keeps the subtraction from wrapping.
  uint32_t body_len = h.msg_len < len - HXP_HEADER_LEN ? h.msg_len : len - HXP_HEADER_LEN;
  const uint8_t* body = buf + HXP_HEADER_LEN;
  if (h.ctl_flag != HXP_CTL_RESPONSE && h.ctl_flag != HXP_CTL_INDICATION) {
    MSG_SEND_2(kFile, MSG_LEGACY_ERROR, "HXPC hxp_cci_xport_recv: cntl_flag invalid. svc_id: %d cntl_flag: %d",
               c->service_id, h.ctl_flag);
    return HXP_INTERNAL_ERR;
  }
  if (h.ctl_flag == HXP_CTL_INDICATION) {
    // The handler gets a pointer into the transport's buffer, or null for an empty body.
    if (c->ind_cb) c->ind_cb(c->id, h.msg_id, body_len ? const_cast<uint8_t*>(body) : nullptr, body_len, c->ind_data);
    return HXP_NO_ERR;
  }
  lock();
  hxp_client_txn* t = c->txns;
  while (t && t->txn_id != h.txn_id) t = t->next;
  // Taking it off the list under the lock makes this call its only completer and passes it the
  // list's reference.
  if (t) unlink_pending(c, t);
  unlock();
  if (!t) {
    MSG_SEND_1(kFile, MSG_LEGACY_ERROR, "HXPC hxp_cci_xport_recv: txn not found. svc_id: %d", c->service_id);
    return HXP_INTERNAL_ERR;
  }
  if (t->msg_id != h.msg_id) {
    // The id matches but the message does not, so the sender gets an error instead of a body
    // decoded as the wrong type.
    complete_error(t, HXP_CLIENT_TXN_NOT_FOUND);
    txn_put(t);
    return HXP_INTERNAL_ERR;
  }
  // A waiter that gave up clears the buffer under the lock: the response is then dropped.
  lock();
  void* resp = t->resp;
  uint32_t cap = t->resp_len;
  uint32_t n = body_len < cap ? body_len : cap;
  bool sync = t->kind == kSync || t->kind == kSyncRaw;
  if (resp && t->kind == kSync) {
    // Decoded while the lock is held, because a caller that gives up must take the same lock
    // before it can return and let go of the buffer.
    t->result = hxp_idl_decode_message(c->svc, HXP_IDL_RESPONSE, h.msg_id, body, body_len, resp, cap);
  } else if (resp && t->kind == kSyncRaw) {
    memcpy(resp, body, n);
    t->rx_len = n;
    t->result = HXP_NO_ERR;
  }
  unlock();
  // Signalled only after the result is stored; the reference still held here keeps the transaction
  // valid.
  if (resp && sync) oru_set_sigs(t->waiter, t->sig);
  if (resp && !sync) {
    switch (t->kind) {
      case kAsync:
        if (t->cb) {
          int32_t rc = hxp_idl_decode_message(c->svc, HXP_IDL_RESPONSE, h.msg_id, body, body_len, resp, cap);
          // A decoding error is passed to the callback as its error code. The length given is the
          // size of the response struct, not of the received body.
          t->cb(c->id, h.msg_id, resp, cap, t->cb_data, rc);
        }
        break;
      default:
        memcpy(resp, body, n);
        if (t->raw_cb) t->raw_cb(c->id, h.msg_id, resp, n, t->cb_data, HXP_NO_ERR);
        break;
    }
  }
  txn_put(t);
  return HXP_NO_ERR;
}

// Raises the notifier's signal whether or not a callback is set, since hxp_client_connect_instance
// waits on the signal alone. Without a callback the arrival is kept for a later one.
void hxp_client_xport_new_server(hxp_client_rec* c) {
  if (!c || !c->notifier) return;
  if (c->ext_os && c->ext_os->tcb) oru_set_sigs(c->ext_os->tcb, c->ext_os->sig);
  lock();
  hxp_client_notify_cb cb = c->notify_cb;
  void* data = c->cb_data;
  if (!cb) c->pending_flag = 1;
  unlock();
  if (cb) cb(c->id, c->svc, HXP_CLIENT_SERVICE_ARRIVED, data);
}

// A notifier passes the news on. An ordinary client reacts only to its own server's address: it
// fails its transactions first and then reports the loss.
void hxp_client_xport_remove_server(hxp_client_rec* c, const void* addr) {
  if (!c) return;
  if (c->notifier) {
    lock();
    hxp_client_notify_cb cb = c->notify_cb;
    void* data = c->cb_data;
    unlock();
    if (cb) cb(c->id, c->svc, HXP_CLIENT_SERVICE_GONE, data);
    return;
  }
  lock();
  bool mine = c->addr_valid && addr && memcmp(addr, c->server_addr, c->slots[0].addr_len) == 0;
  if (mine) {
    // Later sends now fail with SERVICE_ERR, and a repeated event for this server no longer
    // matches.
    c->addr_valid = 0;
    memset(c->server_addr, 0, sizeof c->server_addr);
  }
  unlock();
  if (!mine) return;
  fail_all(c, HXP_SERVICE_ERR);
  lock();
  hxp_client_error_cb cb = c->err_cb;
  void* data = c->cb_data;
  if (!cb) c->pending_flag = 1;  // a later error callback hears of it at once
  unlock();
  if (cb) cb(c->id, HXP_SERVICE_ERR, data);
}

// Called when a busy transport can take data again; sending goes on from the head of the queue.
void hxp_client_xport_resume(hxp_client_rec* c) {
  if (c) flush(c);
}

// Drops the reference held for one open port, so a transport must call it exactly once for each
// port. The last one may free the record and run the release callback.
void hxp_client_xport_closed(hxp_client_rec* c) {
  if (c) put(c);
}
