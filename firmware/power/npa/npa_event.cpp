// Events on resources (availability, listeners, change, watermarks, thresholds),
// custom events and queries. Every callback but resource-available runs in the
// "NPA_ASYNC_EVENT_WL" thread, which works through the asynchronous event queue.
#include "npa_internal.h"

namespace {

constexpr const char* kFile = "npa_event";

uint32_t trigger_of(const npa_event* e) { return e->trigger & 0xFFFF; }

npa_event_header* header_of(npa_resource* r) {
  if (!r->events) {
    npa_lock(r->node_lock);
    if (!r->events) r->events = npa_pool_alloc(&npa.event_pool);
    npa_unlock(r->node_lock);
  }
  return static_cast<npa_event_header*>(r->events);
}

void queue(void (*fn)(npa_work_item*), void* a0, void* a1 = nullptr, int32_t v0 = 0, int32_t v1 = 0,
           int32_t v2 = 0, int32_t v3 = 0) {
  void* p = nullptr;
  if (!npa.async_event_queue || Core_WorkQueueAlloc(npa.async_event_queue, &p) != DAL_SUCCESS || !p)
    NPA_FATAL(kFile, "event work not queued");
  auto* w = static_cast<npa_work_item*>(p);
  *w = {};
  w->fn = fn;
  w->arg[0] = a0;
  w->arg[1] = a1;
  w->value[0] = v0;
  w->value[1] = v1;
  w->value[2] = v2;
  w->value[3] = v3;
  npa_queue_work(w);
}

void call(npa_event* e, uint32_t code, npa_resource_state state, int32_t headroom) {
  npa_event_data d = {e->resource_name, state, headroom};
  e->callback(e->context, code, &d, sizeof d);
}

void link_event(npa_work_item* w) {
  auto* e = static_cast<npa_event*>(w->arg[0]);
  npa_event_header* h = static_cast<npa_event_header*>(e->resource->events);
  npa_lock(npa.event_lock);
  npa_event** head = trigger_of(e) == NPA_TRIGGER_RESERVED_EVENT_1 ? &h->listeners : &h->events;
  e->prev = nullptr;
  e->next = *head;
  if (*head) (*head)->prev = e;
  *head = e;
  npa_unlock(npa.event_lock);
}

// Tells the listeners about an added or removed event; a new listener hears of
// every change, watermark and threshold event already there.
void notify_listeners(npa_work_item* w) {
  auto* e = static_cast<npa_event*>(w->arg[0]);
  npa_event_header* h = static_cast<npa_event_header*>(e->resource->events);
  npa_lock(npa.event_lock);
  if (trigger_of(e) == NPA_TRIGGER_RESERVED_EVENT_1) {
    for (npa_event* o = h->events; o; o = o->next)
      if (trigger_of(o) >= NPA_TRIGGER_CHANGE_EVENT && !(o->trigger & NPA_EVENT_DESTROYING))
        e->callback(e->context, NPA_EVENT_LISTENER, o, sizeof *o);
  } else {
    for (npa_event* l = h->listeners; l; l = l->next) l->callback(l->context, NPA_EVENT_LISTENER, e, sizeof *e);
  }
  npa_unlock(npa.event_lock);
}

void unlink_event(npa_work_item* w) {
  auto* e = static_cast<npa_event*>(w->arg[0]);
  npa_event_header* h = static_cast<npa_event_header*>(e->resource->events);
  npa_lock(npa.event_lock);
  npa_event** head = trigger_of(e) == NPA_TRIGGER_RESERVED_EVENT_1 ? &h->listeners : &h->events;
  if (e->prev) e->prev->next = e->next;
  else if (*head == e) *head = e->next;
  if (e->next) e->next->prev = e->prev;
  if (trigger_of(e) == NPA_TRIGGER_RESERVED_EVENT_1 && h->listener_count) --h->listener_count;
  if (trigger_of(e) == NPA_TRIGGER_RESERVED_EVENT_2) h->reserved_2 = 0;
  npa_unlock(npa.event_lock);
  npa_pool_free(&npa.event_pool, e);
}

uint32_t threshold_code(int32_t lo, int32_t hi, npa_resource_state s) {
  if (static_cast<int64_t>(s) < lo) return NPA_EVENT_THRESHOLD_LO;
  if (static_cast<int64_t>(s) > hi) return NPA_EVENT_THRESHOLD_HI;
  return NPA_EVENT_THRESHOLD_NOMINAL;
}

void change_worker(npa_work_item* w) {
  auto* r = static_cast<npa_resource*>(w->arg[0]);
  const npa_resource_state old_s = static_cast<uint32_t>(w->value[0]), new_s = static_cast<uint32_t>(w->value[1]);
  const int32_t old_h = w->value[2], new_h = w->value[3];
  npa_event_header* h = static_cast<npa_event_header*>(r->events);
  npa_lock(npa.event_lock);
  for (npa_event* e = h->events; e; e = e->next) {
    if (e->trigger & (NPA_EVENT_NOT_ARMED | NPA_EVENT_DESTROYING)) continue;
    switch (trigger_of(e)) {
      case NPA_TRIGGER_RESERVED_EVENT_2: break;
      case NPA_TRIGGER_CHANGE_EVENT:
        if (old_s != new_s) call(e, NPA_EVENT_CHANGE, new_s, new_h);
        break;
      case NPA_TRIGGER_WATERMARK_EVENT:
        if (new_h > old_h && old_h < e->hi && e->hi <= new_h) call(e, NPA_EVENT_HI_WATERMARK, new_s, new_h);
        if (new_h < old_h && old_h > e->lo && e->lo >= new_h) call(e, NPA_EVENT_LO_WATERMARK, new_s, new_h);
        break;
      case NPA_TRIGGER_THRESHOLD_EVENT: {
        if (old_s == new_s) break;
        const int64_t o = old_s, n = new_s;
        if (o >= e->lo && e->lo > n) {
          call(e, NPA_EVENT_THRESHOLD_LO, new_s, new_h);
        } else if (o <= e->hi && e->hi < n) {
          call(e, NPA_EVENT_THRESHOLD_HI, new_s, new_h);
        } else if (n >= e->lo && n <= e->hi && !(o >= e->lo && o <= e->hi)) {
          call(e, NPA_EVENT_THRESHOLD_NOMINAL, new_s, new_h);
        }
        break;
      }
      default: NPA_FATAL(kFile, "unknown event trigger");
    }
  }
  npa_unlock(npa.event_lock);
}

void limits_worker(npa_work_item* w) {
  auto* e = static_cast<npa_event*>(w->arg[0]);
  const uint32_t expected = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w->arg[1]));
  const int32_t lo = w->value[0], hi = w->value[1];
  const npa_resource_state state = static_cast<uint32_t>(w->value[2]);
  const int32_t headroom = w->value[3];
  npa_lock(npa.event_lock);
  e->lo = lo;
  e->hi = hi;
  if (lo > hi) {
    e->trigger |= NPA_EVENT_NOT_ARMED;
  } else {
    if (trigger_of(e) != expected) NPA_FATAL(kFile, "limits on the wrong kind of event");
    e->trigger &= ~NPA_EVENT_NOT_ARMED;
    if (expected == NPA_TRIGGER_WATERMARK_EVENT) {
      if (headroom < lo) call(e, NPA_EVENT_LO_WATERMARK, state, headroom);
      else if (headroom > hi) call(e, NPA_EVENT_HI_WATERMARK, state, headroom);
    } else {
      call(e, threshold_code(lo, hi, state), state, headroom);
    }
  }
  npa_unlock(npa.event_lock);
}

void set_limits(npa_event* e, int32_t lo, int32_t hi, uint32_t trigger) {
  if (!e) NPA_FATAL(kFile, "event is NULL");
  npa_resource* r = e->resource;
  queue(limits_worker, e, reinterpret_cast<void*>(uintptr_t{trigger}), lo, hi, static_cast<int32_t>(r->active_state),
        r->active_headroom);
  npa_event_header* h = static_cast<npa_event_header*>(r->events);
  if (h && h->listener_count) queue(notify_listeners, e);
}

void custom_worker(npa_work_item* w) {
  auto* ce = static_cast<npa_custom_event*>(w->arg[0]);
  ce->callback(w->arg[1], NPA_EVENT_CUSTOM, ce->context, 4);
}
void custom_free_worker(npa_work_item* w) { npa_pool_free(&npa.event_pool, w->arg[0]); }

void reserved_2_worker(npa_work_item* w) {
  auto* e = static_cast<npa_event*>(w->arg[0]);
  if (w->value[0]) {
    e->callback(e->context, NPA_EVENT_RESERVED_2, w->arg[1], 4);
  } else {
    e->callback(e->context, NPA_EVENT_RESERVED_2, nullptr, 0);
  }
}

}  // namespace

const char* npa_trigger_name(uint32_t t) {
  switch (t) {
    case 0: return "NPA_TRIGGER_RESERVED_EVENT_0";
    case 1: return "NPA_TRIGGER_RESERVED_EVENT_1";
    case 2: return "NPA_TRIGGER_RESERVED_EVENT_2";
    case 3: return "NPA_TRIGGER_CHANGE_EVENT";
    case 4: return "NPA_TRIGGER_WATERMARK_EVENT";
    case 5: return "NPA_TRIGGER_THRESHOLD_EVENT";
    default: return "unknown event trigger type";
  }
}

void npa_queue_work(npa_work_item* item) {
  if (Core_WorkQueueInsert(npa.async_event_queue, item) != DAL_SUCCESS) NPA_FATAL(kFile, "event work not queued");
}

npa_event* npa_new_available_event(npa_resource* p, const char* name, npa_callback cb, void* context) {
  auto* e = static_cast<npa_event*>(npa_pool_alloc(&npa.event_pool));
  e->name = name;
  e->resource = p;
  e->trigger = NPA_TRIGGER_RESERVED_EVENT_0;
  e->callback = cb;
  e->context = context;
  npa_lock(npa.event_lock);
  e->next = static_cast<npa_event*>(p->events);
  p->events = e;
  npa_unlock(npa.event_lock);
  return e;
}

void npa_queue_change(npa_resource* r, npa_resource_state old_state, npa_resource_state new_state,
                      int32_t old_headroom, int32_t new_headroom) {
  queue(change_worker, r, nullptr, static_cast<int32_t>(old_state), static_cast<int32_t>(new_state), old_headroom,
        new_headroom);
}

npa_event_handle npa_create_event(const char* resource_name, const char* event_name, uint32_t trigger,
                                  npa_callback callback, void* context) {
  npa_log("npa_create_event (resource: \"%s\") (event: \"%s\") (type: \"%s\")", resource_name, event_name,
          npa_trigger_name(trigger));
  npa_resource* r = npa_find_resource(resource_name);
  if (trigger != NPA_TRIGGER_RESERVED_EVENT_0 && !r) {
    npa_log("\tFAILED npa_new_event \"%s\": resource \"%s\" does not exist", event_name, resource_name);
    return nullptr;
  }
  if (!npa.async_event_queue) {
    npa_log("\tFAILED npa_new_event \"%s\": NPA target configuration does not support async events", event_name);
    return nullptr;
  }
  if (r && npa_is_marker(r)) {
    npa_log(" Can't create event \"%s\" against marker resource \"%s\"", event_name, resource_name);
    return nullptr;
  }
  if (!resource_name || !npa_name_legal(event_name) || !callback) NPA_FATAL(kFile, "event definition is not legal");
  if (trigger == NPA_TRIGGER_RESERVED_EVENT_0) {
    npa_resource_available(resource_name, callback, context);
    return nullptr;
  }
  if (trigger > NPA_TRIGGER_THRESHOLD_EVENT) NPA_FATAL(kFile, "unknown event trigger");
  npa_event_header* h = header_of(r);
  auto* e = static_cast<npa_event*>(npa_pool_alloc(&npa.event_pool));
  e->name = event_name;
  e->resource_name = resource_name;
  e->resource = r;
  e->trigger = trigger;
  e->callback = callback;
  e->context = context;
  bool notify = false;
  switch (trigger) {
    case NPA_TRIGGER_RESERVED_EVENT_1:
      npa_lock(npa.event_lock);
      if (h->listener_count) {
        npa_unlock(npa.event_lock);
        npa_pool_free(&npa.event_pool, e);
        return nullptr;
      }
      h->listener_count = 1;
      npa_unlock(npa.event_lock);
      notify = true;
      break;
    case NPA_TRIGGER_RESERVED_EVENT_2:
      if (h->reserved_2) NPA_FATAL(kFile, "second reserved-2 event");
      h->reserved_2 = 1;
      break;
    case NPA_TRIGGER_CHANGE_EVENT:
      Core_AtomicInc(&h->reg_count);
      notify = h->listener_count != 0;
      break;
    default:  // watermarks and thresholds wait for their limits
      Core_AtomicInc(&h->reg_count);
      e->trigger |= NPA_EVENT_NOT_ARMED;
      notify = h->listener_count != 0;
      break;
  }
  queue(link_event, e);
  if (notify) queue(notify_listeners, e);
  return e;
}

npa_event_handle npa_create_event_cb(const char* resource_name, const char* event_name, uint32_t trigger,
                                     npa_callback callback, void* context) {
  return npa_create_event(resource_name, event_name, trigger, callback, context);
}

int npa_create_event_listener(const char* resource_name, npa_callback callback, void* context) {
  return npa_create_event(resource_name, resource_name, NPA_TRIGGER_RESERVED_EVENT_1, callback, context) ? 0 : -1;
}

void npa_destroy_event_handle(npa_event_handle e) {
  if (!e) return;
  npa_resource* r = e->resource;
  if (!r || !r->events) NPA_FATAL(kFile, "event resource does not exist");
  npa_log("npa_destroy_event_handle (event: \"%s\") (resource: \"%s\")", e->name, e->resource_name);
  npa_event_header* h = static_cast<npa_event_header*>(r->events);
  npa_lock(npa.event_lock);
  e->trigger |= NPA_EVENT_DESTROYING;
  npa_unlock(npa.event_lock);
  const uint32_t t = trigger_of(e);
  if (t >= NPA_TRIGGER_CHANGE_EVENT) {
    Core_AtomicDec(&h->reg_count);
    if (h->listener_count) queue(notify_listeners, e);
  }
  queue(unlink_event, e);
}

int npa_destroy_event_listener(const char* resource_name, npa_callback callback, void* context) {
  npa_resource* r = npa_find_resource(resource_name);
  if (!r) return -1;
  auto* h = static_cast<npa_event_header*>(r->events);
  npa_event* match = nullptr;
  npa_lock(npa.event_lock);
  for (npa_event* l = h ? h->listeners : nullptr; l && !match; l = l->next)
    if (l->callback == callback && l->context == context && !(l->trigger & NPA_EVENT_DESTROYING)) match = l;
  for (npa_event* e = h ? h->events : nullptr; e; e = e->next)
    if (e->callback == callback && e->context == context && !(e->trigger & NPA_EVENT_DESTROYING))
      NPA_FATAL(kFile, "listener match is not a listener");
  npa_unlock(npa.event_lock);
  if (match) npa_destroy_event_handle(match);
  return 0;
}

void npa_set_event_watermarks(npa_event_handle e, int32_t hi, int32_t lo) {
  set_limits(e, lo, hi, NPA_TRIGGER_WATERMARK_EVENT);
}

void npa_set_event_thresholds(npa_event_handle e, npa_resource_state lo, npa_resource_state hi) {
  set_limits(e, static_cast<int32_t>(lo), static_cast<int32_t>(hi), NPA_TRIGGER_THRESHOLD_EVENT);
}

void npa_post_reserved_2_event(npa_event_handle e, uint32_t* word, int has_word) {
  if (!e) NPA_FATAL(kFile, "event is NULL");
  queue(reserved_2_worker, e, word, has_word);
}

npa_custom_event_handle npa_create_custom_event(const char* name, npa_callback callback, void* context) {
  if (!npa_name_legal(name) || !callback) NPA_FATAL(kFile, "custom event is not legal");
  auto* ce = static_cast<npa_custom_event*>(npa_pool_alloc(&npa.event_pool));
  ce->name = name;
  ce->callback = callback;
  ce->context = context;
  return ce;
}

void npa_destroy_custom_event(npa_custom_event_handle ce) {
  if (ce) queue(custom_free_worker, ce);
}

void npa_post_custom_event(npa_custom_event_handle ce, void* data) {
  if (!ce) NPA_FATAL(kFile, "custom event is NULL");
  queue(custom_worker, ce, data);
}

// The caller's work item is reused; a post while it is still queued is dropped,
// so that the item is never queued twice.
void npa_post_custom_event_once(npa_custom_event_handle ce, void* data, void** slot) {
  if (!ce || !slot) NPA_FATAL(kFile, "custom event is NULL");
  struct External {
    CoreWorkItemHeader header;
    npa_work_item item;
  };
  auto* x = static_cast<External*>(*slot);
  if (!x) {
    x = static_cast<External*>(Core_Malloc(sizeof(External)));
    if (!x) NPA_FATAL(kFile, "custom event item not allocated");
    std::memset(x, 0, sizeof *x);
    *slot = x;
  }
  Core_WorkQueueLock(npa.async_event_queue);
  const bool queued = x->item.fn != nullptr;
  x->item.fn = [](npa_work_item* w) {
    void* arg0 = w->arg[0];
    void* arg1 = w->arg[1];
    Core_WorkQueueLock(npa.async_event_queue);
    w->fn = nullptr;
    Core_WorkQueueUnlock(npa.async_event_queue);
    auto* c = static_cast<npa_custom_event*>(arg0);
    c->callback(arg1, NPA_EVENT_CUSTOM, c->context, 4);
  };
  x->item.arg[0] = ce;
  x->item.arg[1] = data;
  Core_WorkQueueUnlock(npa.async_event_queue);
  if (!queued && Core_WorkQueueInsertExternal(npa.async_event_queue, &x->item) != DAL_SUCCESS)
    NPA_FATAL(kFile, "custom event not queued");
}

// --- Queries -----------------------------------------------------------------------------------

uint32_t npa_unsupported_query(npa_resource*, uint32_t, npa_query_type*) { return NPA_QUERY_UNSUPPORTED_QUERY_ID; }

npa_query_handle npa_create_query_handle(const char* resource_name) {
  if (!resource_name) NPA_FATAL(kFile, "query name is NULL");
  return npa_find_resource(resource_name);
}

uint32_t npa_query(npa_query_handle r, uint32_t id, npa_query_type* result) {
  if (!r) return NPA_QUERY_NULL_HANDLE;
  if (!result) return NPA_QUERY_NO_VALUE;
  if (npa_is_marker(r)) return NPA_QUERY_UNSUPPORTED_QUERY_ID;
  if (r->definition->query_fcn) {
    const uint32_t s = r->definition->query_fcn(r, id, result);
    if (s != NPA_QUERY_UNSUPPORTED_QUERY_ID) return s;
  }
  result->type = NPA_QUERY_TYPE_STATE;
  switch (id) {
    case NPA_QUERY_CURRENT_STATE: result->data.state = r->active_state; break;
    case NPA_QUERY_ACTIVE_MAX: result->data.state = r->active_max; break;
    case NPA_QUERY_RESOURCE_MAX: result->data.state = r->definition->max; break;
    case NPA_QUERY_RESOURCE_DISABLED: result->data.state = (r->sequence & 0x2) != 0; break;
    case NPA_QUERY_RESOURCE_ATTRIBUTES:
      result->type = NPA_QUERY_TYPE_VALUE;
      result->data.value = r->definition->attributes;
      break;
    case NPA_QUERY_NODE_ATTRIBUTES:
      result->type = NPA_QUERY_TYPE_VALUE;
      result->data.value = r->node ? r->node->attributes : 0;
      break;
    default:
      result->type = NPA_QUERY_TYPE_NONE;
      result->data.value = 0;
      return NPA_QUERY_UNSUPPORTED_QUERY_ID;
  }
  return NPA_QUERY_SUCCESS;
}

uint32_t npa_query_by_name(const char* name, uint32_t id, npa_query_type* result) {
  return npa_query(npa_create_query_handle(name), id, result);
}

uint32_t npa_query_by_client(npa_client_handle c, uint32_t id, npa_query_type* result) {
  if (!c) NPA_FATAL(kFile, "client is NULL");
  return npa_query(c->resource, id, result);
}

uint32_t npa_query_by_event(npa_event_handle e, uint32_t id, npa_query_type* result) {
  if (!e) NPA_FATAL(kFile, "event is NULL");
  return npa_query(e->resource, id, result);
}

uint32_t npa_query_resource_available(const char* name) { return npa_find_resource(name) ? 0 : 2; }
