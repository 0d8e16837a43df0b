// Transactions: requests on a set of resources applied under one lock and
// completed together at the outermost end. The current transaction of a task is
// kept in a task-local slot (by its serial number: the slot holds 32 bits).
#include "npa_internal.h"
#include "oru_timer.h"

namespace {

// Groups requests on several resources so that a task holds the transaction's lock, and the node
// locks it needs, until the outermost end. Definition gathers the resources with their
// dependencies and picks a lock once they all exist; begin makes the transaction current for the
// task, or only counts a level when one is already current. Each request then passes through
// npa_transaction_take and npa_transaction_defer, which complete its client at once or queue it.
// The outermost end runs the end callbacks, drops the locks and only then completes the queued
// clients. npa_transaction_init has to run before any of this.
constexpr const char* kFile = "npa_transaction";

// A list cell: next, item.
struct npa_list_cell {
  npa_list_cell* next;
  void* item;
};

struct npa_end_record {
  npa_end_record* next;
  uint32_t kind;
  npa_transaction_end_fcn fn;
};

}  // namespace

struct npa_transaction {
  const char* name;
  uint32_t attributes;
  uint32_t fire_and_forget;
  // Null until transaction_ready has run; npa_begin_transaction takes that as "not ready".
  CoreMutex* lock;
  // Inner begins still open; counted on the outermost transaction, not on the inner one.
  uint32_t nesting;
  npa_end_record* end_callbacks;
  npa_list_cell* resources;  // listed, dependencies after their users
  npa_list_cell* serviced;   // a stack: the innermost request on top
  // Lists a resource once however many requests reach it, so that each node lock taken is released
  // once.
  npa_list_cell* held;       // resources whose node lock the transaction holds
  npa_list_cell* deferred;   // clients completed at the end
  uint32_t pending_message;
  uint32_t serial;
  uint32_t num_resources;
  const char** resource_names;
  npa_transaction* next;  // all transactions
};

namespace {

uint32_t g_tls_key;
// Starts at 1 because 0 in the task's slot means no transaction.
uint32_t g_next_serial = 1;
npa_transaction* g_all;
CoreMutex* g_lock;

npa_list_cell* cell(void* item, npa_list_cell* next) {
  auto* c = static_cast<npa_list_cell*>(npa_pool_alloc(&npa.list_pool));
  c->item = item;
  c->next = next;
  return c;
}
void push(npa_list_cell** list, void* item) { *list = cell(item, *list); }
void append(npa_list_cell** list, void* item) {
  while (*list) list = &(*list)->next;
  *list = cell(item, nullptr);
}
// Unlinks the first match only: a resource serviced twice on the stack keeps its outer cell.
bool remove(npa_list_cell** list, void* item) {
  for (; *list; list = &(*list)->next) {
    if ((*list)->item != item) continue;
    npa_list_cell* c = *list;
    *list = c->next;
    npa_pool_free(&npa.list_pool, c);
    return true;
  }
  return false;
}
bool contains(const npa_list_cell* list, const void* item) {
  for (; list; list = list->next)
    if (list->item == item) return true;
  return false;
}
void free_list(npa_list_cell** list) {
  while (*list) {
    npa_list_cell* c = *list;
    *list = c->next;
    npa_pool_free(&npa.list_pool, c);
  }
}

void set_current(npa_transaction* t) {
  if (oru_tls_set(g_tls_key, t ? t->serial : 0) != 0) NPA_FATAL(kFile, "transaction slot not set");
}

// The resources of the node's dependency clients follow their users in the list.
void add_dependencies(npa_transaction* t) {
  // Bounds the walk when dependencies form a cycle: with A and B depending on each other, each
  // visit would move the other to the tail again without end.
  uint32_t budget = 4096;
  for (npa_list_cell* c = t->resources; c && budget; c = c->next, --budget) {
    auto* r = static_cast<npa_resource*>(c->item);
    for (uint32_t i = 0; r->node && i < r->node->dependency_count; ++i) {
      npa_client* d = r->node->dependencies[i].handle;
      if (!d || !d->resource) continue;
      // A dependency already listed moves to the tail, behind its new user: with B, A listed and A
      // depending on B, the list becomes A, B. The overlap also makes the transaction lock
      // everything at begin.
      if (contains(t->resources, d->resource)) {
        t->attributes |= NPA_TRANSACTION_LOCK_ALL;
        // A resource depending on its own node's resource stays put; removing it would free the
        // cell the walk stands on.
        if (c->item == d->resource) continue;
        remove(&t->resources, d->resource);
      }
      append(&t->resources, d->resource);
    }
  }
}

void transaction_ready(void* context, uint32_t, void*, uint32_t) {
  auto* t = static_cast<npa_transaction*>(context);
  npa_lock(g_lock);
  for (uint32_t i = 0; i < t->num_resources; ++i) {
    npa_resource* r = npa_find_resource(t->resource_names[i]);
    if (!r || npa_is_marker(r)) NPA_FATAL(kFile, "transaction resource does not exist");
    if (!contains(t->resources, r)) append(&t->resources, r);
  }
  add_dependencies(t);
  // Transactions with a common resource use one lock and so exclude each other: after one on A and
  // B, one on B and C adopts its lock. Both are then marked shared, so the earlier one can no
  // longer be nested either.
  for (npa_transaction* o = g_all; o && !t->lock; o = o->next) {
    for (npa_list_cell* c = t->resources; c; c = c->next) {
      if (!contains(o->resources, c->item) || !o->lock) continue;
      t->lock = o->lock;
      t->attributes |= NPA_TRANSACTION_SHARED_LOCK;
      o->attributes |= NPA_TRANSACTION_SHARED_LOCK;
      break;
    }
  }
  if (!t->lock) t->lock = Core_MutexCreate(0);
  if (!t->lock) NPA_FATAL(kFile, "transaction lock not created");
  t->next = g_all;
  g_all = t;
  npa_unlock(g_lock);
  npa_log("\t end npa_define_transaction (handle: 0x%08x) (transaction_name: \"%s\") (attributes: %d)", t, t->name,
          t->attributes);
}

// The owner and the 0x4 mark are cleared before the unlock, as the next holder of the node lock
// may set them.
void release_resource(npa_transaction* t, npa_resource* r) {
  remove(&t->held, r);
  r->transaction = nullptr;
  r->sequence &= ~0x4u;
  npa_unlock(r->node_lock);
}

}  // namespace

void npa_transaction_init(void) {
  if (oru_tls_create(&g_tls_key, nullptr) != 0) NPA_FATAL(kFile, "transaction slot not created");
  g_lock = Core_MutexCreate(0);
  if (!g_lock) NPA_FATAL(kFile, "transaction lock not created");
}

npa_transaction* npa_current_transaction(void) {
  uint32_t serial = 0;
  if (!oru_self() || oru_tls_get(g_tls_key, &serial) != 0 || !serial) return nullptr;
  for (npa_transaction* t = g_all; t; t = t->next)
    if (t->serial == serial) return t;
  return nullptr;
}

int npa_in_other_transaction(npa_transaction_handle t) {
  npa_transaction* cur = npa_current_transaction();
  return cur && cur != t;
}

// Keeps the `name` and `resources` pointers without copying: the name must outlive the
// transaction, the array must last until transaction_ready has read it.
npa_transaction_handle npa_define_transaction(const char* name, uint32_t attributes, uint32_t num_resources,
                                              const char** resources) {
  if (!name || !resources || !num_resources) NPA_FATAL(kFile, "transaction definition is not legal");
  npa_log("npa_define_transaction (transaction_name: \"%s\") (attributes: 0x%08x) (num_resources: %d)", name,
          attributes, num_resources);
  auto* t = static_cast<npa_transaction*>(Core_Malloc(sizeof(npa_transaction)));
  if (!t) NPA_FATAL(kFile, "transaction not allocated");
  std::memset(t, 0, sizeof *t);
  t->name = name;
  t->attributes = attributes;
  t->num_resources = num_resources;
  t->resource_names = resources;
  t->serial = g_next_serial++;
  npa_resources_available(num_resources, resources, transaction_ready, t);
  return t;
}

void npa_begin_transaction(npa_transaction_handle t) {
  if (!t || !t->lock) NPA_FATAL(kFile, "transaction not ready");
  npa_transaction* cur = npa_current_transaction();
  if (!cur) {
    npa_lock(t->lock);
    set_current(t);
    // Starts set; one request without the attribute clears it in npa_transaction_take.
    t->fire_and_forget = 1;
    if (t->attributes & NPA_TRANSACTION_LOCK_ALL) {
      // Locks in list order, users before their dependencies. The 0x4 mark says the resource stays
      // locked until the end.
      for (npa_list_cell* c = t->resources; c; c = c->next) {
        auto* r = static_cast<npa_resource*>(c->item);
        npa_lock(r->node_lock);
        r->transaction = t;
        r->sequence |= 0x4;
        push(&t->held, r);
      }
    }
  } else {
    if (cur == t) NPA_FATAL(kFile, "transaction begun twice");
    if (t->attributes & NPA_TRANSACTION_SHARED_LOCK) NPA_FATAL(kFile, "shared transaction nested");
    // The outer transaction stays current, so its attributes and lists govern the inner requests,
    // and the inner lock is not taken.
    ++cur->nesting;
  }
  npa_log("npa_begin_transaction (handle: 0x%08x) (transaction_name: \"%s\") (attributes: %d) (current: 0x%08x)", t,
          t->name, t->attributes, cur ? cur : t);
}

bool npa_transaction_take(npa_client* c) {
  npa_transaction* t = npa_current_transaction();
  if (!t) return false;
  npa_resource* r = c->resource;
  t->fire_and_forget &= c->request_attr & NPA_REQUEST_FIRE_AND_FORGET;
  // A resource the transaction already owns is not locked again.
  if (r->transaction != t) {
    npa_lock(r->node_lock);
    r->transaction = t;
    push(&t->held, r);
  }
  push(&t->serviced, r);
  return true;
}

// Must be called in the reverse order of npa_transaction_take, for the request on top of the
// stack.
void npa_transaction_defer(npa_client* c) {
  npa_transaction* t = npa_current_transaction();
  if (!t) NPA_FATAL(kFile, "no current transaction");
  npa_resource* r = c->resource;
  if (!t->serviced || t->serviced->item != r) NPA_FATAL(kFile, "transaction serviced out of order");
  remove(&t->serviced, r);
  if (t->attributes & NPA_TRANSACTION_LOCK_ALL) {
    append(&t->deferred, c);
    return;
  }
  if (!(r->sequence & 0x4)) {
    // An outer request may still be servicing the same resource; its lock then stays.
    if (!contains(t->serviced, r)) release_resource(t, r);
    npa_request_complete(c);
    return;
  }
  // The mark passes to the request underneath: if A's driver requested B and B is held to the end,
  // A is deferred too.
  if (t->serviced) static_cast<npa_resource*>(t->serviced->item)->sequence |= 0x4;
  c->sequence |= 0x4;
  append(&t->deferred, c);
}

void npa_end_transaction(npa_transaction_handle t) {
  if (!t) NPA_FATAL(kFile, "transaction is NULL");
  npa_transaction* cur = npa_current_transaction();
  if (!cur) NPA_FATAL(kFile, "no current transaction");
  npa_list_cell* deferred = nullptr;
  // Begin O, begin I, end I, end O takes O's nesting through 0, 1, 0; only the last end completes
  // anything.
  if (cur != t) {
    if (!cur->nesting) NPA_FATAL(kFile, "transaction not nested");
    --cur->nesting;
  } else if (t->nesting) {
    --t->nesting;
  } else {
    // Runs the newest callback first, with the locks still held and the transaction current. The
    // record is unlinked before the call, so a callback may add another, which this loop also
    // runs.
    while (npa_end_record* e = t->end_callbacks) {
      t->end_callbacks = e->next;
      e->fn(t, e);
      Core_Free(e);
    }
    while (t->held) release_resource(t, static_cast<npa_resource*>(t->held->item));
    free_list(&t->serviced);
    // Detached before the unlock, since another task may then begin this transaction and queue its
    // own clients.
    deferred = t->deferred;
    t->deferred = nullptr;
    set_current(nullptr);
    npa_unlock(t->lock);
  }
  npa_log("npa_end_transaction (handle: 0x%08x) (transaction_name: \"%s\") (current: 0x%08x) (fire_and_forget: %d)",
          t, t->name, cur, t->fire_and_forget);
  // With no transaction current and the locks dropped, a request issued during a completion does
  // not join the ended transaction.
  while (deferred) {
    npa_list_cell* c = deferred;
    deferred = c->next;
    auto* client = static_cast<npa_client*>(c->item);
    npa_pool_free(&npa.list_pool, c);
    client->sequence &= ~0x4u;
    npa_request_complete(client);
  }
}

void npa_destroy_transaction(npa_transaction_handle t) {
  if (!t) NPA_FATAL(kFile, "transaction is NULL");
  if (t->serviced || t->held) NPA_FATAL(kFile, "transaction still in use");
  npa_log("npa_destroy_transaction (handle: 0x%08x) (transaction_name: \"%s\") ", t, t->name);
  npa_lock(g_lock);
  for (npa_transaction** at = &g_all; *at; at = &(*at)->next) {
    if (*at != t) continue;
    *at = t->next;
    break;
  }
  npa_unlock(g_lock);
  free_list(&t->resources);
  // A shared lock is left alone, as another transaction may still use it.
  if (!(t->attributes & NPA_TRANSACTION_SHARED_LOCK)) Core_MutexDestroy(t->lock);
  Core_Free(t);
}

void npa_transaction_add_end_callback(npa_transaction_handle t, npa_transaction_end_fcn fn) {
  auto* e = static_cast<npa_end_record*>(Core_Malloc(sizeof(npa_end_record)));
  if (!e) NPA_FATAL(kFile, "end callback not allocated");
  e->kind = 0;
  e->fn = fn;
  e->next = t->end_callbacks;
  t->end_callbacks = e;
}

uint32_t npa_transaction_fire_and_forget(npa_transaction_handle t) { return t->fire_and_forget; }
// Hands out the field's address so that callers can update it; here it is only zeroed, at
// definition.
uint32_t* npa_transaction_pending_message(npa_transaction_handle t) { return &t->pending_message; }
