// Clients and the request path: creating and destroying clients, issuing scalar,
// vector, impulse and limit-max requests, servicing them under the node lock (or
// in "NPA_ASYNC_REQUEST_WL" for asynchronous clients) and completing them.
#include "npa_internal.h"
#include "timetick.h"

namespace {

constexpr const char* kFile = "npa_client";

const char* request_kind(uint32_t type) {
  if (type == NPA_CLIENT_REQUIRED) return "required";
  if (type == NPA_CLIENT_SUPPRESSIBLE) return "suppressible";
  return "custom";
}

// These types need a continuation even when synchronous, because it remembers the caller's vector
// until servicing is done.
bool has_continuation(uint32_t type) {
  return type == NPA_CLIENT_VECTOR || type == NPA_CLIENT_SUPPRESSIBLE_VECTOR;
}

// The timer is attached on first use and kept. If attaching fails the result is 0 and the next
// call tries again; driver timing then reads as zero while requests still work.
uint64_t now_ticks() {
  static DalDeviceHandle* timer = nullptr;
  if (!timer && DAL_DeviceAttach(DALDEVICEID_SYSTEMTIMER, &timer) != DAL_SUCCESS) return 0;
  uint64_t t = 0;
  DalTimetick_GetTimetick64(timer, &t);
  return t;
}

void note_driver_time(npa_resource_internal* in, uint64_t start, uint64_t end) {
  const uint64_t d = end - start;
  // The count test makes the first sample set the minimum; otherwise a zero-initialised minimum
  // could never be replaced.
  if (!in->count || d < in->min_duration) {
    in->min_duration = d;
    in->min_time = end;
  }
  if (d > in->max_duration) {
    in->max_duration = d;
    in->max_time = end;
  }
  ++in->count;
  in->total += d;
}

// An unchanged request completes at once in the caller's task, callback included. A changed one
// only triggers the client's event, and async_request_handler services it later from the work
// loop.
void async_issue(npa_client* c, int changed) {
  if (!changed) {
    c->sequence |= 0x1;
    npa_request_complete(c);
    return;
  }
  if (DALSYS_EventCtrl(c->continuation->data.client.event, DALSYS_EVENT_CTRL_TRIGGER) != DAL_SUCCESS)
    NPA_FATAL(kFile, "async request event not triggered");
}

uint32_t async_request_handler(DALSYSEventHandle, void* context) {
  npa_request_serviced(static_cast<npa_client*>(context));
  return 0;
}

// Withdraws a client's request by issuing a zero one. If the active request is already zero, it
// counts as unchanged and the driver is not called.
void terminate_request(npa_client* c) {
  c->request_attr |= NPA_REQUEST_FIRE_AND_FORGET;
  // Limits need their own path, because active_max has to be worked out again before the request
  // is serviced.
  if (c->type == NPA_CLIENT_LIMIT_MAX) {
    npa_issue_limit_max_request(c, 0);
    return;
  }
  npa_pending_request(c).state = 0;
  npa_pending_request(c).pointer = nullptr;
  c->issue_request(c, npa_active_request(c).state != 0);
}

void free_client(npa_client* c) {
  if (c->continuation) npa_pool_free(&npa.link_pool, c->continuation);
  npa_pool_free(&npa.client_pool, c);
}

}  // namespace

const char* npa_client_type_name(uint32_t type) {
  switch (type) {
    case 1: return "NPA_CLIENT_RESERVED1";
    case 2: return "NPA_CLIENT_RESERVED2";
    case 4: return "NPA_CLIENT_CUSTOM1";
    case 8: return "NPA_CLIENT_CUSTOM2";
    case 16: return "NPA_CLIENT_CUSTOM3";
    case 32: return "NPA_CLIENT_CUSTOM4";
    case 64: return "NPA_CLIENT_REQUIRED";
    case 128: return "NPA_CLIENT_ISOCHRONOUS";
    case 256: return "NPA_CLIENT_IMPULSE";
    case 512: return "NPA_CLIENT_LIMIT_MAX";
    case 1024: return "NPA_CLIENT_VECTOR";
    case 2048: return "NPA_CLIENT_SUPPRESSIBLE";
    case 5120: return "NPA_CLIENT_SUPPRESSIBLE_VECTOR";
    default: return "unknown client type";
  }
}

// Fills storage supplied by the caller, so a request can be serviced without a registered client.
// It is not linked into the resource's list, has no continuation and must not be passed to
// npa_destroy_client, which would return it to the pool.
npa_client* npa_temporary_client(npa_client* c, npa_resource* r) {
  std::memset(c, 0, sizeof *c);
  c->name = "temporary";
  c->resource_name = r->definition ? r->definition->name : "";
  c->resource = r;
  c->type = NPA_CLIENT_RESERVED1;
  c->log = r->log;
  c->issue_request = npa_sync_issue;
  return c;
}

npa_client_handle npa_new_client(const char* resource_name, const char* client_name, uint32_t type,
                                 uint32_t value, void* data, npa_issue_fcn issue) {
  // Looking at 64 characters is enough to tell a legal name of up to 63 from a longer one, without
  // scanning further.
  if (!client_name || strnlen(client_name, 64) > NPA_MAX_NAME) NPA_FATAL(kFile, "client name is not legal");
  npa_resource* r = npa_find_resource(resource_name);
  if (!r) {
    npa_log("\tFAILED npa_new_client \"%s\": resource \"%s\" does not exist", client_name, resource_name);
    return nullptr;
  }
  // Any bit of the type that the plug-in lacks refuses the client. For a mask of 64 + 2048, type
  // 64 passes and type 1024 fails.
  if (type & ~r->active_plugin->supported_clients) {
    npa_log("\tFAILED npa_new_client \"%s\": resource %s does not support client type %s", client_name,
            resource_name, npa_client_type_name(type));
    return nullptr;
  }
  auto* c = static_cast<npa_client*>(npa_pool_alloc(&npa.client_pool));
  c->name = client_name;
  c->resource_name = resource_name;
  c->resource = r;
  c->type = type;
  c->log = r->log;
  c->issue_request = issue;
  if (issue != npa_sync_issue || has_continuation(type))
    c->continuation = static_cast<npa_continuation*>(npa_pool_alloc(&npa.link_pool));
  // The duplicate check and the insertion share one hold of the lock, so two tasks cannot both
  // pass the single-client test. The pool allocations are done before it.
  npa_lock(r->node_lock);
  if (r->definition->attributes & NPA_RESOURCE_SINGLE_CLIENT) {
    for (npa_client* o = r->clients; o; o = o->next) {
      if (o->type != type) continue;
      npa_log("\tFAILED npa_new_client \"%s\": resource \"%s\" only supports SINGLE client of each type and already has one of type %s",
              client_name, resource_name, npa_client_type_name(type));
      npa_unlock(r->node_lock);
      free_client(c);
      return nullptr;
    }
  }
  // The plug-in hook runs before the client is linked, so a refusal needs no unlinking, and a
  // plug-in walking the list here does not meet the new client.
  if (r->active_plugin->create_client_ex_fcn) {
    const uint32_t err = r->active_plugin->create_client_ex_fcn(c, value, data);
    if (err) {
      npa_log("\tFAILED npa_new_client \"%s\": resource \"%s\" failed client create (error_code: %d)",
              client_name, resource_name, err);
      npa_unlock(r->node_lock);
      free_client(c);
      return nullptr;
    }
  } else if (r->active_plugin->create_client_fcn) {
    r->active_plugin->create_client_fcn(c);
  }
  // Inserts at the head; npa_destroy_client relies on a client without prev being the head.
  c->next = r->clients;
  if (r->clients) r->clients->prev = c;
  r->clients = c;
  npa_unlock(r->node_lock);
  return c;
}

npa_client_handle npa_create_sync_client_ex(const char* resource_name, const char* client_name,
                                            uint32_t type, uint32_t value, void* data) {
  const char* tn = npa_client_type_name(type);
  npa_log("npa_create_sync_client (resource: \"%s\") (client: \"%s\") (client_type: %s)", resource_name, client_name, tn);
  npa_client* c = npa_new_client(resource_name, client_name, type, value, data, npa_sync_issue);
  if (c) {
    npa_log("\tend npa_create_sync_client (handle: 0x%08x) (resource: \"%s\") (client: \"%s\") (client_type: %s) ",
            c, resource_name, client_name, tn);
  } else {
    npa_log("\tFAILED npa_create_sync_client (resource: \"%s\") (client: \"%s\") (client_type: %s)", resource_name,
            client_name, tn);
  }
  return c;
}

npa_client_handle npa_create_sync_client(const char* resource_name, const char* client_name, uint32_t type) {
  return npa_create_sync_client_ex(resource_name, client_name, type, 0, nullptr);
}

npa_client_handle npa_create_async_client_ex(const char* resource_name, const char* client_name,
                                             uint32_t type, npa_callback callback, void* context,
                                             uint32_t value, void* data) {
  const char* tn = npa_client_type_name(type);
  npa_log("npa_create_async_client (resource: \"%s\") (client: \"%s\") (client_type: %s)", resource_name, client_name, tn);
  // Checked before anything is allocated, so this failure leaves nothing to undo.
  if (!npa.async_request_wl) {
    npa_log("FAILED npa_create_async_client (resource: \"%s\") (client: \"%s\") (client_type: %s):NPA target configuration does not support async clients",
            resource_name, client_name, tn);
    return nullptr;
  }
  npa_client* c = npa_new_client(resource_name, client_name, type, value, data, async_issue);
  if (!c) {
    npa_log("\tFAILED npa_create_async_client (resource: \"%s\") (client: \"%s\") (client_type: %s)", resource_name,
            client_name, tn);
    return nullptr;
  }
  DALSYSEventHandle ev = nullptr;
  // The client is the handler's context, so the event must leave the work loop before the client
  // is freed.
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &ev, nullptr) != DAL_SUCCESS ||
      DALSYS_AddEventToWorkLoop(npa.async_request_wl, async_request_handler, c, ev, nullptr) != DAL_SUCCESS)
    NPA_FATAL(kFile, "async client event not created");
  c->continuation->callback = callback;
  c->continuation->context = context;
  c->continuation->data.client.event = ev;
  npa_log("\tend npa_create_async_client (handle: 0x%08x) (resource: \"%s\") (client: \"%s\") (client_type: %s) ",
          c, resource_name, client_name, tn);
  return c;
}

npa_client_handle npa_create_async_client(const char* resource_name, const char* client_name,
                                          uint32_t type, npa_callback callback, void* context) {
  return npa_create_async_client_ex(resource_name, client_name, type, callback, context, 0, nullptr);
}

// Services a changed request in the caller's task, so it has been serviced when the call returns,
// and outside a transaction completed too. An unchanged one skips the lock, the plug-in and the
// driver; bit 0 of the sequence marks that.
void npa_sync_issue(npa_client* c, int changed) {
  if (!changed) {
    c->sequence |= 0x1;
    npa_request_complete(c);
    return;
  }
  npa_request_serviced(c);
}

void npa_issue_scalar_request(npa_client_handle c, npa_resource_state state) {
  if (!c) NPA_FATAL(kFile, "client is NULL");
  npa_log_to(c->log, "npa_issue_%s_request (handle: 0x%08x) (client: \"%s\") (request: %u) (resource: \"%s\")",
             request_kind(c->type), c, c->name, state, c->resource_name);
  npa_pending_request(c).state = state;
  // Compares with this client's own active request, not the resource state. Asking for 7 while 7
  // is active completes at once, even if other clients hold the resource at 500.
  c->issue_request(c, state != npa_active_request(c).state);
}

void npa_modify_request(npa_client_handle c, int32_t delta) {
  if (!c) NPA_FATAL(kFile, "client is NULL");
  npa_log_to(c->log, "npa_modify_request (handle: 0x%08x) (client: \"%s\") (delta: %d) (resource: \"%s\")", c,
             c->name, delta, c->resource_name);
  // The addition is modulo 2^32, so negative deltas work: 100 with -30 gives 70. Nothing stops a
  // delta from taking the request below zero, where it wraps to a very large value.
  npa_pending_request(c).state = npa_active_request(c).state + static_cast<uint32_t>(delta);
  c->issue_request(c, delta != 0);
}

void npa_issue_impulse_request(npa_client_handle c) {
  if (!c) NPA_FATAL(kFile, "client is NULL");
  npa_log_to(c->log, "npa_issue_impulse_request (handle: 0x%08x)(client: \"%s\") (resource: \"%s\")", c, c->name,
             c->resource_name);
  // Always counts as changed, since an impulse carries no value to compare; the pending slot is
  // left as it is.
  c->issue_request(c, 1);
}

void npa_issue_internal_request(npa_client_handle c) {
  if (!c) NPA_FATAL(kFile, "client is NULL");
  npa_log_to(c->log, "npa_issue_internal_request (handle: 0x%08x)(client: \"%s\") (resource: \"%s\")", c, c->name,
             c->resource_name);
  c->issue_request(c, 1);
}

void npa_issue_vector_request(npa_client_handle c, uint32_t num_elems, npa_resource_state* vector) {
  if (!c || !vector) NPA_FATAL(kFile, "vector request argument is NULL");
  if (!c->continuation) {
    npa_log_to(c->log, "npa_issue_vector_request() on wrong client type (handle:0x%08x) (type:\"%s\") (continuation: 0x%08x)",
               c, npa_client_type_name(c->type), c->continuation);
    NPA_FATAL(kFile, "vector request on wrong client type");
  }
  const char* kind = c->type == NPA_CLIENT_VECTOR ? "_" : c->type == NPA_CLIENT_SUPPRESSIBLE_VECTOR ? "_suppressible_" : "_custom_";
  const uint32_t max = c->resource->definition->max;
  const uint32_t shown = num_elems < max ? num_elems : max;
  // The multipart bracket keeps the text and the vector elements together as one log message; the
  // element count is capped at the resource's max.
  if (c->log) {
    ULogFront_RealTimeMultipartMsgBegin(c->log);
    npa_log_to(c->log, "npa_issue%svector_request (handle: 0x%08x) (client: \"%s\") (resource: \"%s\") (num_elems: %d) (vector: %m)",
               kind, c, c->name, c->resource_name, num_elems);
    ULogFront_RealTimeVector(c->log, "0x%08x ", 4, static_cast<uint16_t>(shown), vector);
    ULogFront_RealTimeMultipartMsgEnd(c->log);
  }
  npa_pending_request(c).state = num_elems;
  npa_pending_request(c).pointer = vector;
  // Remembered so that servicing can recognise the caller's pointer and drop it.
  c->continuation->data.client.vector = vector;
  // Always counts as changed: the caller may have altered the elements in place, so an equal
  // pointer and count prove nothing.
  c->issue_request(c, 1);
}

// Adjusts active_max under the node lock, then issues the request so the aggregate is checked
// against the new limit. Suppose the definition's max is 1000, A limits to 400 and B to 600, so
// active_max is 400. When A issues 0, the limit rises to B's 600. Had B raised its limit to 800
// instead, neither branch would apply and 400 would stay.
void npa_issue_limit_max_request(npa_client_handle c, npa_resource_state max) {
  if (!c) NPA_FATAL(kFile, "client is NULL");
  npa_resource* r = c->resource;
  const npa_resource_state old = npa_active_request(c).state;
  npa_pending_request(c).state = max;
  npa_lock(r->node_lock);
  if (max && max < r->active_max) {
    // A tighter limit wins at once, without looking at the other clients.
    r->active_max = max;
  } else if (old == r->active_max) {
    npa_resource_state m = r->definition->max;
    for (npa_client* o = r->clients; o; o = o->next) {
      if (o->type != NPA_CLIENT_LIMIT_MAX) continue;
      // This client's new value is still in the pending slot, so it is taken from the argument;
      // its active slot holds the old limit.
      const npa_resource_state v = o == c ? max : npa_active_request(o).state;
      if (v && v < m) m = v;
    }
    r->active_max = m;
  }
  npa_log_to(c->log, "npa_issue_limit_max_request (handle: 0x%08x) (client: \"%s\") (max: %d) (resource: \"%s\") (active_max: %d)",
             c, c->name, max, c->resource_name, r->active_max);
  npa_unlock(r->node_lock);
  c->issue_request(c, max != old);
}

// Stores the state and recomputes the headroom from request_state and active_max, so both must be
// up to date before the call. npa_request_serviced and npa_assign_resource_state reach it after
// taking the node lock, except inside a transaction.
void npa_assign_state(npa_resource* r, npa_resource_state state) {
  const npa_resource_state old_state = r->active_state;
  const int32_t old_headroom = r->active_headroom;
  r->active_state = state;
  r->active_headroom = static_cast<int32_t>(r->request_state - r->active_max);
  auto* h = static_cast<npa_event_header*>(r->events);
  // Headroom can change while the state does not, for example when the aggregate grows from 600 to
  // 700 under a limit of 500, so both are compared.
  if (h && h->reg_count && (old_state != state || old_headroom != r->active_headroom))
    npa_queue_change(r, old_state, state, old_headroom, r->active_headroom);
}

// Runs one request through the resource: the plug-in aggregates, the limit is applied, the driver
// is called if needed, the result is stored and the client's slots are swapped. Synchronous
// clients arrive from npa_sync_issue, asynchronous ones from the work loop.
void npa_request_serviced(npa_client* c) {
  if (!c || !c->resource) NPA_FATAL(kFile, "request without client or resource");
  npa_resource* r = c->resource;
  // Inside a transaction this function neither takes nor releases the node lock, and completion
  // goes to npa_transaction_defer instead of running at once.
  const bool in_transaction = npa_transaction_take(c);
  if (!in_transaction) npa_lock(r->node_lock);
  r->current_client = c;
  // Must come before the index flip below, as the plug-in finds the new request in the pending
  // slot.
  r->request_state = r->active_plugin->update_fcn(r, c);
  npa_resource_state state = r->request_state;
  const bool vector = r->definition->attributes & NPA_RESOURCE_VECTOR_STATE;
  // An aggregate of 700 under a limit of 500 becomes 500, while request_state keeps 700 for the
  // headroom.
  if (!vector && state > r->active_max) state = r->active_max;
  const npa_resource_state required = r->internal_state[0] < r->active_max ? r->internal_state[0] : r->active_max;
  // Elements of a vector are not compared here, only the state value and the limited required
  // part. If neither differs, the driver runs only with the drive-always attribute.
  if ((r->definition->attributes & NPA_RESOURCE_DRIVE_ALWAYS) || state != r->active_state ||
      required != r->applied_required) {
    const uint64_t start = now_ticks();
    state = r->_internal->driver_fcn(r, c, state);
    note_driver_time(r->_internal, start, now_ticks());
    // Worked out again rather than reusing the earlier value, so that changes the driver made to
    // internal_state[0] or active_max are included.
    r->applied_required = r->internal_state[0] < r->active_max ? r->internal_state[0] : r->active_max;
  }
  npa_assign_state(r, state);
  r->sequence += 0x100;
  c->sequence = r->sequence;
  // From here the new request is the active one, and the old slot is free for the next.
  c->index ^= 1;
  // Drops the borrowed vector, since the caller may reuse that memory once the request completes.
  // A pointer that no longer matches the one issued is left in place.
  if (c->continuation && npa_active_request(c).pointer == c->continuation->data.client.vector &&
      has_continuation(c->type))
    npa_active_request(c).pointer = nullptr;
  r->current_client = nullptr;
  if (!in_transaction) {
    npa_unlock(r->node_lock);
    // Completed after the lock is released, so the client's callback does not run while this
    // function holds it.
    npa_request_complete(c);
  } else {
    npa_transaction_defer(c);
  }
}

void npa_request_complete(npa_client* c) {
  // Cleared before the callback, so attributes the callback sets for a following request are kept.
  c->request_attr = 0;
  npa_resource* r = c->resource;
  if (r->state_vector || has_continuation(c->type)) {
    // For vector resources the active state serves as the element count. It is bounded by the
    // definition's max and then by 16 to keep the log entry short.
    const uint32_t n = r->active_state < r->definition->max ? r->active_state : r->definition->max;
    const uint32_t shown = n < 16 ? n : 16;
    if (c->log && r->state_vector) {
      ULogFront_RealTimeMultipartMsgBegin(c->log);
      npa_log_to(c->log, "\trequest complete (handle: 0x%08x) (sequence: 0x%08x) (resource state vector: %m)", c,
                 c->sequence);
      ULogFront_RealTimeVector(c->log, "0x%08x ", 4, static_cast<uint16_t>(shown), r->state_vector);
      ULogFront_RealTimeMultipartMsgEnd(c->log);
    }
  } else {
    npa_log_to(c->log, "\trequest complete (handle: 0x%08x) (sequence: 0x%08x) (request state:%d) (active state:%d)", c,
               c->sequence, r->request_state, r->active_state);
  }
  // A continuation can exist without a callback, as for synchronous vector clients. The callback
  // receives the client handle as its data.
  if (c->continuation && c->continuation->callback)
    c->continuation->callback(c->continuation->context, 0, c, 4);
}

void npa_complete_request(npa_client_handle c) {
  if (!c) NPA_FATAL(kFile, "client is NULL");
  npa_log_to(c->log, "npa_complete_request (handle: 0x%08x) (client: \"%s\") (resource: \"%s\") ", c, c->name,
             c->resource_name);
  terminate_request(c);
}

void npa_cancel_request(npa_client_handle c) {
  if (!c) NPA_FATAL(kFile, "client is NULL");
  npa_log_to(c->log, "npa_cancel_request (handle: 0x%08x) (client: \"%s\") (resource: \"%s\")", c, c->name,
             c->resource_name);
  // The zero request comes first, so the plug-in's cancel hook runs once the request has been
  // issued; for an asynchronous client the work loop may not have serviced it yet.
  terminate_request(c);
  npa_lock(c->resource->node_lock);
  if (c->resource->active_plugin->cancel_client_fcn) c->resource->active_plugin->cancel_client_fcn(c);
  npa_unlock(c->resource->node_lock);
}

void npa_destroy_client(npa_client_handle c) {
  if (!c) return;
  npa_resource* r = c->resource;
  if (!r) NPA_FATAL(kFile, "client without resource");
  npa_log_to(c->log, "npa_destroy_client (handle: 0x%08x) (client: \"%s\") (resource: \"%s\")", c, c->name,
             c->resource_name);
  // The last request must be serviced here even for an asynchronous client; left to the work loop,
  // it could run after the client had been freed.
  c->issue_request = npa_sync_issue;
  // Issued while the client is still linked and its plug-in data intact, so its share leaves the
  // aggregate before it disappears. It takes the node lock itself, so it has to precede the lock
  // below.
  terminate_request(c);
  npa_lock(r->node_lock);
  if (c->prev) {
    c->prev->next = c->next;
  } else {
    if (r->clients != c) NPA_FATAL(kFile, "client list is inconsistent");
    r->clients = c->next;
  }
  if (c->next) c->next->prev = c->prev;
  // Only asynchronous clients have an event; a synchronous vector client has a continuation
  // without one.
  if (c->continuation && c->continuation->data.client.event) {
    if (DALSYS_DeleteEventFromWorkLoop(npa.async_request_wl, c->continuation->data.client.event) != DAL_SUCCESS ||
        DALSYS_DestroyObject(c->continuation->data.client.event) != DAL_SUCCESS)
      NPA_FATAL(kFile, "async client event not destroyed");
  }
  // Called after unlinking but before the memory is freed, so the hook can still read the client
  // while a walk of the list no longer finds it.
  if (r->active_plugin->destroy_client_fcn) r->active_plugin->destroy_client_fcn(c);
  npa_log_to(c->log, "\tend npa_destroy_client (handle: 0x%08x) (client: \"%s\") (resource: \"%s\")", c, c->name,
             c->resource_name);
  npa_unlock(r->node_lock);
  free_client(c);
}

void npa_set_request_attribute(npa_client_handle c, uint32_t attributes) {
  if (!c) NPA_FATAL(kFile, "client is NULL");
  c->request_attr |= attributes;
}

uint32_t npa_get_request_attribute(npa_client_handle c, uint32_t mask) {
  if (!c) NPA_FATAL(kFile, "client is NULL");
  return c->request_attr & mask;
}

void npa_pass_request_attributes(npa_client_handle from, npa_client_handle to) {
  if (!from || !to) NPA_FATAL(kFile, "client is NULL");
  // Merges the bits, so attributes already set on the target survive. A driver can use this to
  // carry attributes over to a request it issues on another resource, and must do so before its
  // own request completes and clears them.
  to->request_attr |= from->request_attr;
}

void npa_assign_resource_state(npa_resource* r, npa_resource_state state) {
  if (!r) NPA_FATAL(kFile, "resource is NULL");
  if (!(r->definition->attributes & NPA_RESOURCE_VECTOR_STATE) && state > r->active_max)
    NPA_FATAL(kFile, "assigned state above the active max");
  npa_log_to(r->log, "npa_assign_resource_state (handle: 0x%08x) (resource: \"%s\") (active state: %d)", r,
             r->definition->name, state);
  npa_lock(r->node_lock);
  // request_state is left alone, so the headroom still reflects the last aggregate, and change
  // events are queued as for a serviced request.
  npa_assign_state(r, state);
  npa_unlock(r->node_lock);
}
