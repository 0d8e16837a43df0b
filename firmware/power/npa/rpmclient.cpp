// The resource-power processor client: resource and key records with per-set
// dirty tracking, the message queue (ids never 0, at most two active-set messages
// in flight, out-of-order completion), the port "rpm_requests" with its workloop,
// and the checks on every packet the other processor sends.
#include <cstring>

#include "hw_wait.h"
#include "npa.h"
#include "npa_internal.h"
#include "rpm_wire.h"
#include "rpmclient.h"
#include "smd.h"

// Merges requests into per-resource key records, compares them with what was last sent and turns
// the differences into numbered messages on a shared-memory port. A request goes from
// rpm_post_request() through merge(), send() and transmit() to serialise(), which builds the
// packet. Replies reach process_rx() from the workloop or from polling in rpm_churn_queue();
// ack_handler() and complete() then retire messages, wake waiters and release held ones. The
// request, wait and receive paths share one state struct under one lock, and rpmclient_init() has
// to run before requests are posted.
rpm_stats_type rpm_stats;

namespace {

constexpr const char* kFile = "rpmclient";
constexpr uint32_t kEdge = 18;
constexpr uint32_t kFifo = 1024;
constexpr uint32_t kMaxInFlight = 2;
constexpr uint32_t kNegativeRing = 16;
constexpr uint32_t kErrTextMax = 48;

// Value slots of a key.
enum : uint32_t { kSentActive = 0, kReqActive = 1, kSentSleep = 2, kReqSleep = 3, kReqNext = 4, kSlots = 5 };
// Active and next-active requests share one sent slot, so both are compared with the value last
// sent for either of them.
uint32_t sent_slot(uint32_t set) { return set == RPM_SLEEP_SET ? kSentSleep : kSentActive; }
uint32_t req_slot(uint32_t set) { return set == RPM_ACTIVE_SET ? kReqActive : set == RPM_SLEEP_SET ? kReqSleep : kReqNext; }

struct rpm_value {
  bytearray bytes;
  uint8_t valid;
};
struct rpm_key {
  uint32_t key;
  uint32_t dirty;  // bit n: dirty in set n
  rpm_value slot[kSlots];
};
struct rpm_resource {
  uint32_t id, type;
  uint32_t key_count;
  rpm_key* keys;
  // Number of dirty keys per set; merge() also stores 1 here for a whole-resource withdrawal,
  // which has no dirty key but must still produce a message.
  uint32_t dirty[3];
  uint32_t invalidate;  // bit n: the whole resource was invalidated in set n
};

struct rpm_wait {
  DALSYSEventHandle event;
  int32_t result;
};
struct rpm_msg {
  uint32_t id, set, type, rid;
  rpm_resource* resource;
  rpm_wait* wait;
  int32_t result;  // -1 after a negative acknowledgement
  rpm_msg* next;
};
struct rpm_queue {
  rpm_msg* head;
  rpm_msg* tail;
};

struct rpm_service {
  uint32_t code;
  rpm_service_fcn handler;
  void* context;
  rpm_service* next;
};

struct rpm_client_state {
  bool initialised;
  DALSYSSyncHandle lock;
  ULogHandle log;
  uint32_t next_id;
  rpm_queue ooo, inflight, held, free;
  uint32_t resource_count;
  rpm_resource* resources;
  rpm_service* services;
  smdl_handle_type port;
  bool port_open;
  uint32_t override_flag;
  kvp* tx;
  DALSYSWorkLoopHandle wl;
  DALSYSEventHandle rx_event, up_event;
  DALSYSEventHandle spare_events[8];
  uint32_t spare_count;
  uint32_t waiters;
  // Ids of the last 16 refused or dropped messages; a zero entry is unused, since no message has
  // id 0.
  uint32_t negative[kNegativeRing];
  uint32_t negative_at;
  char err_text[kNegativeRing][kErrTextMax];
};
rpm_client_state g;

const char* set_name(uint32_t set) { return set == 0 ? "active" : set == 1 ? "sleep" : "next active"; }

template <class... A>
void rlog(const char* fmt, A... args) {
  npa_log_to(g.log, fmt, args...);
}

// The holder enters this lock again, as when rpm_churn_queue() calls process_rx(), so it has to be
// of a kind that permits nesting.
void lock() { DALSYS_SyncEnter(g.lock); }
void unlock() { DALSYS_SyncLeave(g.lock); }

// --- Queues --------------------------------------------------------------------------------------
void push_back(rpm_queue* q, rpm_msg* m) {
  m->next = nullptr;
  if (q->tail) q->tail->next = m;
  else q->head = m;
  q->tail = m;
}
rpm_msg* pop_front(rpm_queue* q) {
  rpm_msg* m = q->head;
  if (!m) return nullptr;
  q->head = m->next;
  if (!q->head) q->tail = nullptr;
  m->next = nullptr;
  return m;
}
bool unlink(rpm_queue* q, rpm_msg* m) {
  rpm_msg* prev = nullptr;
  for (rpm_msg* c = q->head; c; prev = c, c = c->next) {
    if (c != m) continue;
    if (prev) prev->next = c->next;
    else q->head = c->next;
    if (q->tail == c) q->tail = prev;
    c->next = nullptr;
    return true;
  }
  return false;
}
rpm_msg* find(const rpm_queue* q, uint32_t id) {
  for (rpm_msg* c = q->head; c; c = c->next)
    if (c->id == id) return c;
  return nullptr;
}
// Larger means older. The unsigned difference survives the wrap of the counter: with next_id 2, id
// 0xFFFFFFFE has age 4 and id 1 has age 1, though 1 is the smaller number.
uint32_t age(uint32_t id) { return g.next_id - id; }
uint32_t count(const rpm_queue* q, uint32_t set) {
  uint32_t n = 0;
  for (rpm_msg* c = q->head; c; c = c->next) n += c->set == set;
  return n;
}

rpm_msg* alloc_msg() {
  rpm_msg* m = pop_front(&g.free);
  if (!m) m = static_cast<rpm_msg*>(Core_Malloc(sizeof(rpm_msg)));
  if (!m) ERR_FATAL_FILE(kFile, "rpm message not allocated", 0, 0, 0);
  std::memset(m, 0, sizeof *m);
  return m;
}

// --- Resources and keys ----------------------------------------------------------------------------
rpm_resource* find_resource(uint32_t type, uint32_t id, bool insert) {
  // Type in the upper half and id in the lower give one 64-bit sort key; a failed search ends with
  // lo at the insertion point that keeps the array sorted.
  const uint64_t want = uint64_t{type} << 32 | id;
  uint32_t lo = 0, hi = g.resource_count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    const uint64_t have = uint64_t{g.resources[mid].type} << 32 | g.resources[mid].id;
    if (have == want) return &g.resources[mid];
    if (have < want) lo = mid + 1;
    else hi = mid;
  }
  if (!insert) return nullptr;
  // Growing moves the array, so an rpm_resource pointer that a caller took earlier is stale after
  // an insert.
  auto* grown = static_cast<rpm_resource*>(Core_Malloc((g.resource_count + 1) * sizeof(rpm_resource)));
  if (!grown) ERR_FATAL_FILE(kFile, "rpm resource not allocated", type, id, 0);
  if (lo) std::memcpy(grown, g.resources, lo * sizeof(rpm_resource));
  if (g.resource_count > lo) std::memcpy(grown + lo + 1, g.resources + lo, (g.resource_count - lo) * sizeof(rpm_resource));
  std::memset(grown + lo, 0, sizeof(rpm_resource));
  grown[lo].type = type;
  grown[lo].id = id;
  if (g.resources) Core_Free(g.resources);
  g.resources = grown;
  ++g.resource_count;
  // Messages keep pointers to their resource: move them along.
  for (rpm_queue* q : {&g.ooo, &g.inflight, &g.held})
    for (rpm_msg* m = q->head; m; m = m->next) m->resource = find_resource(m->type, m->rid, false);
  return &g.resources[lo];
}

rpm_key* find_key(rpm_resource* r, uint32_t key, bool insert) {
  uint32_t lo = 0, hi = r->key_count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (r->keys[mid].key == key) return &r->keys[mid];
    if (r->keys[mid].key < key) lo = mid + 1;
    else hi = mid;
  }
  if (!insert) return nullptr;
  // The records are copied bytewise, so the slots' byte buffers pass to the new array and only the
  // old array itself is freed. Pointers to keys taken before the insert are stale.
  auto* grown = static_cast<rpm_key*>(Core_Malloc((r->key_count + 1) * sizeof(rpm_key)));
  if (!grown) ERR_FATAL_FILE(kFile, "rpm key not allocated", key, 0, 0);
  if (lo) std::memcpy(grown, r->keys, lo * sizeof(rpm_key));
  if (r->key_count > lo) std::memcpy(grown + lo + 1, r->keys + lo, (r->key_count - lo) * sizeof(rpm_key));
  std::memset(grown + lo, 0, sizeof(rpm_key));
  grown[lo].key = key;
  if (r->keys) Core_Free(r->keys);
  r->keys = grown;
  ++r->key_count;
  return &r->keys[lo];
}

bool same(const rpm_value& a, const rpm_value& b) {
  if (a.valid != b.valid) return false;
  if (!a.valid) return true;
  return a.bytes.size == b.bytes.size && (!a.bytes.size || std::memcmp(a.bytes.data, b.bytes.data, a.bytes.size) == 0);
}
void assign(rpm_value* to, const uint8_t* data, uint32_t length, bool valid) {
  bytearray_clear(&to->bytes);
  if (valid) bytearray_put(&to->bytes, data, length);
  to->valid = valid;
}
void set_dirty(rpm_resource* r, rpm_key* k, uint32_t set, bool dirty) {
  const uint32_t bit = 1u << set;
  if (dirty && !(k->dirty & bit)) {
    k->dirty |= bit;
    ++r->dirty[set];
  } else if (!dirty && (k->dirty & bit)) {
    k->dirty &= ~bit;
    if (r->dirty[set]) --r->dirty[set];
  }
}

void merge(rpm_resource* r, uint32_t set, kvp* k) {
  if (!k) {
    for (uint32_t i = 0; i < r->key_count; ++i) {
      assign(&r->keys[i].slot[req_slot(set)], nullptr, 0, false);
      set_dirty(r, &r->keys[i], set, false);
    }
    r->invalidate |= 1u << set;
    // No key is marked, yet the count of 1 gets the message past the first check in serialise(),
    // which then finds no valid request and sends an empty data part.
    r->dirty[set] = 1;
    return;
  }
  kvp_reset(k);
  uint32_t key, length;
  const uint8_t* value;
  while (kvp_get(k, &key, &length, &value)) {
    rpm_key* rk = find_key(r, key, true);
    rpm_value& req = rk->slot[req_slot(set)];
    const rpm_value& sent = rk->slot[sent_slot(set)];
    if (length) {
      assign(&req, value, length, true);
      // The comparison is with the sent value, not the previous request: after 5 was sent, asking
      // for 7 marks the key, and asking for 5 again before a message goes out clears it.
      set_dirty(r, rk, set, !same(req, sent));
    } else {
      assign(&req, nullptr, 0, false);
      // Withdrawing a key needs a message only if a value for it counts as sent.
      set_dirty(r, rk, set, sent.valid);
    }
  }
}

bool has_room(uint32_t bytes) {
  const int32_t room = smdl_tx_peek(g.port);
  // The sign is tested first: an error of -1 cast to unsigned would look like 4294967295 bytes of
  // room.
  return room >= 0 && static_cast<uint32_t>(room) >= bytes;
}

enum class Serialised { kNothing, kSent, kDropped };

// The keys a dropped message carried count as unsent again: the resource's next
// message carries them.
void unsend(rpm_resource* r, uint32_t set) {
  kvp_reset(g.tx);
  uint32_t key, length;
  const uint8_t* value;
  while (kvp_get(g.tx, &key, &length, &value)) {
    rpm_key* k = find_key(r, key, false);
    if (!k) continue;
    assign(&k->slot[sent_slot(set)], nullptr, 0, false);
    // Marked without comparing: for a dropped withdrawal both slots are absent, so same() would
    // find nothing to send.
    set_dirty(r, k, set, true);
  }
}

// Puts the message for its set on the port.
Serialised serialise(rpm_msg* m) {
  rpm_resource* r = m->resource;
  const uint32_t set = m->set;
  kvp_clear(g.tx);
  // A held message can get here with no changes left, when later requests returned its keys to the
  // values already sent.
  if (!r->dirty[set]) return Serialised::kNothing;
  for (uint32_t i = 0; i < r->key_count; ++i) {
    rpm_key& k = r->keys[i];
    if (!(k.dirty & (1u << set))) continue;
    rpm_value& req = k.slot[req_slot(set)];
    if (!req.valid) {
      kvp_put(g.tx, k.key, 0, nullptr);
      rlog("\trpm_invalidated_key (key: 0x%08x)", k.key);
    } else {
      kvp_put(g.tx, k.key, req.bytes.size, req.bytes.data);
      rlog("\trpm_dirty_key (key: 0x%08x) (length: 0x%08x)", k.key, req.bytes.size);
    }
    // The sent slot is updated before the write and before any acknowledgement, so later requests
    // are compared with this message; unsend() takes it back if the write fails.
    assign(&k.slot[sent_slot(set)], req.bytes.data, req.bytes.size, req.valid);
    set_dirty(r, &k, set, false);
  }
  r->dirty[set] = 0;
  r->invalidate &= ~(1u << set);
  bool any_valid = false;
  for (uint32_t i = 0; i < r->key_count; ++i) any_valid |= r->keys[i].slot[req_slot(set)].valid != 0;
  uint32_t data_length = kvp_get_size(g.tx);
  // With no request left the packet is the bare header, which replaces the individual key
  // withdrawals already gathered in g.tx.
  if (!any_valid) {
    rlog("\trpm_fully_invalidate");
    data_length = 0;
    // The other side dropped the resource in this set: nothing counts as sent any more.
    for (uint32_t i = 0; i < r->key_count; ++i) assign(&r->keys[i].slot[sent_slot(set)], nullptr, 0, false);
  }
  // The second word counts the bytes after itself: five words, 20 bytes, plus the data. For 12
  // bytes of data it is 32 and the whole packet is 40.
  const uint32_t header[7] = {RPM_SERVICE_REQ, 20 + data_length, m->id, set, m->type, m->rid, data_length};
  const uint32_t total = sizeof header + data_length;
  // The other side drains the FIFO once it has answered what is in flight.
  while (!has_room(total)) {
    rpm_msg* oldest = g.inflight.head;
    // m is already in flight but not yet on the port, so waiting for its own acknowledgement could
    // not succeed; the bounded wait below takes over.
    if (!oldest || oldest == m) break;
    rpm_churn_queue(oldest->id);
  }
  // A side that never makes room cannot stop this processor: the message is dropped.
  uint32_t need = total;
  bool room = hw_wait([](void* p) { return has_room(*static_cast<uint32_t*>(p)); }, &need, 100, 1000000);
  smdl_iovec_type data = {nullptr, data_length, const_cast<uint8_t*>(kvp_get_raw_bytes(g.tx))};
  smdl_iovec_type head = {data_length ? &data : nullptr, sizeof header, const_cast<uint32_t*>(header)};
  if (!room || smdl_writev(g.port, &head, 0) <= 0) {
    ++rpm_stats.dropped_messages;
    rlog("rpm_dropped_message (msg_id: 0x%08x)", m->id);
    unsend(r, set);
    return Serialised::kDropped;
  }
  return Serialised::kSent;
}

void complete(rpm_msg* m);

// Expects m in the in-flight queue, because the paths that do not send call complete(), which
// stops with a fatal error for a message it cannot find there.
void transmit(rpm_msg* m) {
  if (rpm_is_up() && !g.override_flag) {
    rlog("rpm_sending_message (resource: 0x%08x) (id: 0x%08x) (msg_id: 0x%0.8x)", m->type, m->rid, m->id);
    switch (serialise(m)) {
      case Serialised::kSent: break;
      case Serialised::kNothing:
        rlog("\trpm_redundant_message (msg_id: 0x%08x)", m->id);
        complete(m);
        break;
      case Serialised::kDropped:
        // Never acknowledged: left in flight it would hold every later message.
        m->result = -1;
        complete(m);
        break;
    }
    return;
  }
  rlog("rpm_message_autocomplete (rpm_is_up: %s) (override: %s)", rpm_is_up() ? "yes" : "no",
       g.override_flag ? "set" : "clear");
  // Not sent: its keys stay dirty and go out when the port opens.
  ++rpm_stats.dropped_messages;
  rlog("rpm_dropped_message (msg_id: 0x%08x)", m->id);
  complete(m);
}

void retire(rpm_msg* m) {
  rlog("rpm_retire_msg (msg_id: 0x%0.8x)", m->id);
  if (m->result < 0) {
    // Kept so that rpm_barrier() and rpm_churn_queue() can report a failure after the message is
    // gone; the seventeenth entry overwrites the first.
    g.negative[g.negative_at] = m->id;
    g.negative_at = (g.negative_at + 1) % kNegativeRing;
  }
  if (m->wait) {
    m->wait->result = m->result;
    DALSYS_EventCtrl(m->wait->event, DALSYS_EVENT_CTRL_TRIGGER);
  }
  push_back(&g.free, m);
}

void complete(rpm_msg* m) {
  rlog("rpm_mq_completed (msg_id: 0x%0.8x)", m->id);
  if (m == g.inflight.head) {
    retire(pop_front(&g.inflight));
    // With 5 and 6 in flight, an acknowledgement of 6 parks it in ooo; the one for 5 retires 5 and
    // then 6, so a waiter for 6 wakes after 5 is done.
    while (g.ooo.head && (!g.inflight.head || age(g.ooo.head->id) > age(g.inflight.head->id)))
      retire(pop_front(&g.ooo));
  } else {
    if (!unlink(&g.inflight, m)) ERR_FATAL_FILE(kFile, "Inconsistent rpm mq state.", m->id, 0, 0);
    rpm_msg** at = &g.ooo.head;
    rpm_msg* prev = nullptr;
    // Keeps ooo ordered oldest first, which lets the loop above stop at the first message that
    // must still wait.
    while (*at && age((*at)->id) > age(m->id)) {
      prev = *at;
      at = &(*at)->next;
    }
    m->next = *at;
    *at = m;
    if (!m->next) g.ooo.tail = m;
    (void)prev;
  }
  // A completion may free a place for a held message. That message is put in flight before
  // transmit(), which may complete it at once and come back here, so both conditions are read anew
  // on each pass.
  while (g.held.head && count(&g.inflight, RPM_ACTIVE_SET) < kMaxInFlight) {
    rpm_msg* next = pop_front(&g.held);
    push_back(&g.inflight, next);
    transmit(next);
  }
}

uint32_t send(rpm_resource* r, uint32_t set) {
  // A held message sends what its resource wants when it goes out, so a second
  // one for the same resource would carry nothing: the request joins the held
  // one, and the held messages stay at one per resource however fast requests
  // come while the other side has not acknowledged.
  if (set == RPM_ACTIVE_SET && count(&g.inflight, RPM_ACTIVE_SET) >= kMaxInFlight) {
    for (rpm_msg* h = g.held.head; h; h = h->next)
      if (h->resource == r && h->set == set) {
        rlog("rpm_holding_message (resource: 0x%08x) (id: 0x%08x) (msg_id: 0x%0.8x)", r->type, r->id, h->id);
        return h->id;
      }
  }
  rpm_msg* m = alloc_msg();
  m->id = g.next_id++;
  // Id 0 means "no message" to callers, so the counter goes from 0xFFFFFFFF to 1.
  if (!g.next_id) g.next_id = 1;
  m->set = set;
  m->type = r->type;
  m->rid = r->id;
  m->resource = r;
  if (set == RPM_ACTIVE_SET && count(&g.inflight, RPM_ACTIVE_SET) >= kMaxInFlight) {
    rlog("rpm_holding_message (resource: 0x%08x) (id: 0x%08x) (msg_id: 0x%0.8x)", r->type, r->id, m->id);
    push_back(&g.held, m);
  } else {
    push_back(&g.inflight, m);
    transmit(m);
  }
  return m->id;
}

void wire_error(const char* reason) {
  ++rpm_stats.wire_errors;
  rlog("rpm_wire_error (error: \"%s\")", reason);
}

// Acknowledgements: "msg#" names the message, "err" carries a refusal's text.
void ack_handler(kvp* k, void*) {
  const rpm_wire_ack a = rpm_wire_parse_ack(kvp_get_raw_bytes(k), kvp_get_size(k));
  if (a.truncated) {
    wire_error("truncated entry");
    return;
  }
  if (!a.has_id) {
    rlog("rpm_wire_error (error: \"invalid packet\")");
    ++rpm_stats.wire_errors;
    return;
  }
  // The search covers in-flight messages only, so a repeated acknowledgement or one for a held
  // message ends as a wire error and changes no queue.
  rpm_msg* m = find(&g.inflight, a.id);
  if (!m) {
    wire_error("acknowledgement of no message in flight");
    return;
  }
  if (a.err) {
    // The text outlives this packet: the log keeps its address.
    char* text = g.err_text[g.negative_at];
    const uint32_t n = a.err_length < kErrTextMax - 1 ? a.err_length : kErrTextMax - 1;
    std::memcpy(text, a.err, n);
    text[n] = 0;
    rlog("rpm_wire_error (msg_id: 0x%08x) (error: \"%s\")", a.id, static_cast<const char*>(text));
    ++rpm_stats.negative_acks;
    m->result = -1;
  }
  complete(m);
}

// Reads every waiting packet; a packet the other side got wrong is read, logged
// and dropped.
void process_rx() {
  // The lock stays held while handlers run, which lets ack_handler() change the queues without
  // taking it.
  lock();
  for (;;) {
    uint8_t buf[RPM_RX_MAX];
    smdl_read_info info{};
    if (!g.port || smdl_rx_take(g.port, buf, sizeof buf, &info) <= 0) break;
    uint32_t service = 0, length = 0;
    const uint8_t* payload = nullptr;
    const char* bad = rpm_wire_check(buf, info.copied, info.length, &service, &payload, &length);
    if (bad) {
      wire_error(bad);
      continue;
    }
    rpm_service* s = g.services;
    while (s && s->code != service) s = s->next;
    if (!s) {
      wire_error("unknown service");
      continue;
    }
    // length is at most 56 here, the 64-byte limit less the 8-byte header, so the copy fits. The
    // copy and k end with this pass, so a handler must not keep pointers into them.
    uint8_t copy[RPM_RX_MAX];
    std::memcpy(copy, payload, length);
    bytearray b = {1, length, length, copy};
    kvp k = {&b, 0};
    s->handler(&k, s->context);
  }
  unlock();
}

uint32_t rx_handler(DALSYSEventHandle, void*) {
  process_rx();
  return 0;
}
uint32_t up_handler(DALSYSEventHandle, void*) {
  // Sends the active-set changes that stayed dirty while the port was down; the other two sets
  // wait for their own flush.
  rpm_force_sync(RPM_ACTIVE_SET);
  return 0;
}

void port_event(smdl_handle_type port, smdl_event_type event, void*) {
  // g.port is still null until smdl_open() has returned, so an event arriving during that call is
  // accepted.
  if (port != g.port && g.port) return;
  if (event == SMDL_EVENT_READ) {
    if (DALSYS_EventCtrl(g.rx_event, DALSYS_EVENT_CTRL_TRIGGER) != DAL_SUCCESS)
      ERR_FATAL_FILE(kFile, "Couldn't Trigger RPM Workloop EVENT", 0, 0, 0);
  } else if (event == SMDL_EVENT_OPEN) {
    g.port_open = true;
    DALSYS_EventCtrl(g.up_event, DALSYS_EVENT_CTRL_TRIGGER);
  } else if (event == SMDL_EVENT_CLOSE || event == SMDL_EVENT_REMOTE_CLOSE) {
    g.port_open = false;
  }
}

DALSYSEventHandle take_wait_event() {
  DALSYSEventHandle e = nullptr;
  if (g.spare_count) {
    e = g.spare_events[--g.spare_count];
  } else if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &e, nullptr) != DAL_SUCCESS) {
    ERR_FATAL_FILE(kFile, "rpm wait event not created", 0, 0, 0);
  }
  // Clears any trigger left from an earlier wait, which could let the next one return at once.
  DALSYS_EventCtrl(e, DALSYS_EVENT_CTRL_RESET);
  return e;
}
void give_wait_event(DALSYSEventHandle e) {
  if (g.spare_count < 8) g.spare_events[g.spare_count++] = e;
  else DALSYS_DestroyObject(e);
}

bool negative(uint32_t id) {
  for (uint32_t v : g.negative)
    if (v == id) return true;
  return false;
}

rpm_msg* outstanding(uint32_t id) {
  rpm_msg* m = find(&g.ooo, id);
  if (!m) m = find(&g.inflight, id);
  if (!m) m = find(&g.held, id);
  return m;
}

}  // namespace

int rpm_is_up(void) { return g.port && g.port_open && smdl_signal_get(g.port, SMDL_SIG_DSR) > 0; }

void rpm_register_service(uint32_t service, rpm_service_fcn handler, void* context) {
  auto* s = static_cast<rpm_service*>(Core_Malloc(sizeof(rpm_service)));
  if (!s) ERR_FATAL_FILE(kFile, "rpm service not allocated", service, 0, 0);
  *s = {service, handler, context, g.services};
  // New entries go to the front, so a second registration for the same code takes precedence over
  // the first.
  g.services = s;
}

void rpmclient_init(void) {
  if (g.initialised) return;
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g.lock, nullptr) != DAL_SUCCESS)
    ERR_FATAL_FILE(kFile, "Couldn't create RPM lock.", 0, 0, 0);
  ULogHandle log = nullptr;
  const ULogResult lr = ULogFront_RealTimeInit(&log, "RPMMasterLog", 8192, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS);
  if (!log || (lr != ULOG_R_OK && lr != ULOG_R_EXISTS)) ERR_FATAL_FILE(kFile, "RPMMasterLog not created", 0, 0, 0);
  g.log = log;
  g.next_id = 1;
  for (int i = 0; i < 50; ++i) push_back(&g.free, alloc_msg());
  rpm_register_service(RPM_SERVICE_REQ, ack_handler, nullptr);
  g.tx = kvp_create(128);
  if (DALSYS_RegisterWorkLoopEx("rpmclient_workloop", 5120, 239, 10, &g.wl, nullptr) != DAL_SUCCESS)
    ERR_FATAL_FILE(kFile, "Couldn't Register RPM workloop", 0, 0, 0);
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &g.rx_event, nullptr) != DAL_SUCCESS ||
      DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &g.up_event, nullptr) != DAL_SUCCESS)
    ERR_FATAL_FILE(kFile, "Couldn't Create RPM workloop EVENT", 0, 0, 0);
  if (DALSYS_AddEventToWorkLoop(g.wl, rx_handler, nullptr, g.rx_event, nullptr) != DAL_SUCCESS ||
      DALSYS_AddEventToWorkLoop(g.wl, up_handler, nullptr, g.up_event, nullptr) != DAL_SUCCESS)
    ERR_FATAL_FILE(kFile, "Couldn't Add RPM workloop Start EVENT", 0, 0, 0);
  // Set before the port opens, because rpm_force_sync() ignores calls until then and an early open
  // event would flush nothing. The events and the workloop come first for a similar reason:
  // port_event() triggers them.
  g.initialised = true;
  if (!g.override_flag) {
    g.port = smdl_open("rpm_requests", kEdge, 2, kFifo, port_event, nullptr);
    if (!g.port) ERR_FATAL_FILE(kFile, "Failed to establish communication with RPM.", 0, 0, 0);
    rlog("rpm_smd_up");
  }
  npa_define_marker("/init/rpm");
}

// Returns the id to pass to rpm_barrier(), or 0 when no message was needed, the set is out of
// range or the client is not initialised. A first active request for a value returns an id;
// repeating it once sent returns 0.
uint32_t rpm_post_request(uint32_t set, uint32_t type, uint32_t id, kvp* k) {
  if (set > RPM_NEXT_ACTIVE_SET || !g.initialised) return 0;
  lock();
  rlog("rpm_post_request (resource: 0x%08x) (id: 0x%08x) (set: \"%s\")", type, id, set_name(set));
  rpm_resource* r = find_resource(type, id, true);
  merge(r, set, k);
  uint32_t msg_id = 0;
  // Sleep and next-active requests are only recorded until they are flushed.
  if (!k || (set == RPM_ACTIVE_SET && r->dirty[RPM_ACTIVE_SET])) {
    msg_id = send(r, set);
    rlog("\trpm_posted (resource: 0x%08x) (id: 0x%08x) (msg_id: 0x%08x)", type, id, msg_id);
  }
  unlock();
  return msg_id;
}

int32_t rpm_barrier(uint32_t msg_id) {
  lock();
  rlog("rpm_barrier (msg_id: 0x%08x)", msg_id);
  int32_t result = 0;
  rpm_msg* m = msg_id ? outstanding(msg_id) : nullptr;
  if (!m) {
    // An id that is no longer queued counts as finished: -1 if the ring still lists it, otherwise
    // 0, which is also the answer for an id never issued.
    result = msg_id && negative(msg_id) ? -1 : 0;
    rlog("rpm_msg_wait_complete (msg_id: 0x%0.8x) (event: 0x0)", msg_id);
  } else {
    rpm_wait w = {take_wait_event(), 0};
    m->wait = &w;
    rlog("rpm_msg_wait (msg_id: 0x%0.8x) (event: 0x%08x)", msg_id, w.event);
    ++g.waiters;
    // process_rx() needs the lock to complete the message, so holding it through the wait would
    // block the wake-up.
    unlock();
    DALSYS_EventWait(w.event);
    lock();
    --g.waiters;
    result = w.result;
    rlog("rpm_msg_wait_complete (msg_id: 0x%0.8x) (event: 0x%08x)", msg_id, w.event);
    give_wait_event(w.event);
  }
  rlog("\trpm_barrier_return (msg_id: 0x%08x)", msg_id);
  unlock();
  return result;
}

int32_t rpm_churn_queue(uint32_t msg_id) {
  lock();
  rlog("rpm_churn_queue (msg_id: 0x%08x)", msg_id);
  // Polls with the lock held instead of relying on the workloop. A reply to another message does
  // not end the loop, and the time limit starts afresh for each wait. A held message gets its turn
  // as complete() frees places.
  while (msg_id && outstanding(msg_id)) {
    rlog("\tchurning (msg_id: 0x%08x)", msg_id);
    // The other processor answers on its own time: poll the port meanwhile.
    HW_WAIT_OR_FATAL(kFile, "rpm_churn_queue: message 0x%08x not acknowledged in %d us", msg_id,
                     !g.port || smdl_rx_next(g.port, 0, nullptr) != 0, 100, 10000000);
    process_rx();
  }
  rlog("rpm_churning_complete (msg_id: 0x%08x)", msg_id);
  const int32_t result = msg_id && negative(msg_id) ? -1 : 0;
  unlock();
  return result;
}

// Asks send() for one message per resource with changes in the set and returns the id for the last
// of them, or 0 if nothing was dirty.
uint32_t rpm_force_sync(uint32_t set) {
  if (set > RPM_NEXT_ACTIVE_SET || !g.initialised) return 0;
  lock();
  rlog("rpm_force_sync (set: %d)", set);
  uint32_t last = 0;
  for (uint32_t i = 0; i < g.resource_count; ++i) {
    rpm_resource* r = &g.resources[i];
    if (!r->dirty[set]) continue;
    rlog("\trpm_flushing (resource: 0x%08x) (id: 0x%08x)", r->type, r->id);
    last = send(r, set);
    r = &g.resources[i];
  }
  rlog("rpm_flushed (set: %d) (msg_id: 0x%08x)", set, last);
  unlock();
  return last;
}

// Looking at the in-flight queue is enough after complete(), which leaves nothing parked or held
// once that queue is empty.
int rpm_is_mq_empty(void) { return g.inflight.head == nullptr; }

int32_t rpm_signal_set(uint32_t value) { return g.port ? smdl_signal_set(g.port, 3, value & 0xFF) : -1; }

// Waiters wake with the result stored so far, which is 0 unless the message was refused or
// dropped.
void rpm_retire_all(void) {
  lock();
  while (g.ooo.head) retire(pop_front(&g.ooo));
  while (g.inflight.head) retire(pop_front(&g.inflight));
  unlock();
}

// Gives all five slots of a key room for size bytes in advance. A slot that is too small gets a
// fresh buffer and loses its bytes while its valid flag stays as it was, so this belongs before
// the key's first request.
void rpm_prepare_key(uint32_t type, uint32_t id, uint32_t key, uint32_t size) {
  lock();
  rpm_key* k = find_key(find_resource(type, id, true), key, true);
  for (rpm_value& v : k->slot)
    if (v.bytes.capacity < size) {
      bytearray_free(&v.bytes);
      bytearray_init(&v.bytes, size);
    }
  unlock();
}

void rpm_mq_set_next_id(uint32_t id) {
  lock();
  g.next_id = id ? id : 1;
  unlock();
}
