// Further RAM logs on resources and clients, and the dump of the whole framework
// state into a RAM log (also reached through the RAM-log diag plug-in 1).
#include "npa_internal.h"

namespace {

constexpr const char* kFile = "npa_dump";
constexpr uint32_t kDumpLogSize = 65536;

ULogHandle connect(const char* log_name) {
  ULogHandle h = nullptr;
  if (!log_name || ULogCore_Connect(&h, log_name) != ULOG_R_OK) return nullptr;
  return h;
}

// A pattern "prefix/..." (or "prefix\...") matches every name with that prefix;
// otherwise the match is exact.
bool pattern_match(const char* pattern, const char* name, bool* exact) {
  const size_t n = strnlen(pattern, 64);
  *exact = true;
  if (n >= 4 && std::strcmp(pattern + n - 3, "...") == 0 && (pattern[n - 4] == '/' || pattern[n - 4] == '\\')) {
    *exact = false;
    return std::strncmp(pattern, name, n - 3) == 0;
  }
  return std::strncmp(pattern, name, 64) == 0;
}

void dump_pending(ULogHandle log, npa_event* e) {
  for (; e; e = e->next) {
    if (e->trigger != NPA_TRIGGER_RESERVED_EVENT_0) NPA_FATAL(kFile, "pending event is not resource available");
    auto* cont = static_cast<npa_continuation*>(e->context);
    if (e->callback == npa_define_node_cb) {
      npa_log_to(log, "\tnode dependency (node: %s)", cont->data.node.definition->name);
    } else if (e->callback == npa_alias_resource_cb) {
      npa_log_to(log, "\talias dependency (alias: %s)", cont->data.alias.alias);
    } else if (e->callback == npa_resources_available_cb) {
      npa_log_to(log, "\tresources available callback (callback: %p)(context: %p)", reinterpret_cast<void*>(cont->callback),
                 cont->context);
    } else {
      npa_log_to(log, "\tresource available callback (callback: %p)(context: %p)", reinterpret_cast<void*>(e->callback),
                 e->context);
    }
  }
}

void dump_resource(ULogHandle log, npa_resource* r) {
  const npa_resource_definition* d = r->definition;
  npa_lock(r->node_lock);
  npa_log_to(log, "npa_resource (name: %s) (handle: 0x%08X) (sequence: 0x%08X) (units: %s) (resource max: %u) (active max: %u) (active state %u) (active headroom: %d) (request state: %u) (resource_attributes: 0x%08X) ",
             d->name, r, r->sequence, d->units, d->max, r->active_max, r->active_state, r->active_headroom,
             r->request_state, d->attributes);
  if (r->current_client)
    npa_log_to(log, "current client (name: %s) (handle: 0x%08X) ", r->current_client->name, r->current_client);
  npa_log_to(log, "\t(node_lock: %08X) (event_lock: %08X) (_internal: %08X) ", r->node_lock, r->event_lock, r->_internal);
  if (const npa_resource_internal* in = r->_internal) {
    const uint32_t words[10] = {
        static_cast<uint32_t>(in->min_duration), static_cast<uint32_t>(in->min_time), static_cast<uint32_t>(in->min_time >> 32),
        static_cast<uint32_t>(in->max_duration), static_cast<uint32_t>(in->max_time), static_cast<uint32_t>(in->max_time >> 32),
        static_cast<uint32_t>(in->count), static_cast<uint32_t>(in->count >> 32), static_cast<uint32_t>(in->total),
        static_cast<uint32_t>(in->total >> 32)};
    ULogFront_RealTimePrintf(log, 10,
                             "\t(driver_dur: (min: %lu) (min time: 0x%llX) (max: %lu) (max time: 0x%llX) (count: %llu) (total: %llu))",
                             words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7], words[8], words[9]);
  }
  for (npa_client* c = r->clients; c; c = c->next)
    npa_log_to(log, "\tnpa_client (name: %s) (handle: 0x%08x) (resource: %s) (type: %u) (sequence: 0x%08X) (request: %u)",
               c->name, c, c->resource_name, c->type, c->sequence, npa_active_request(c).state);
  npa_lock(npa.event_lock);
  if (auto* h = static_cast<npa_event_header*>(r->events)) {
    for (npa_event* lists : {h->listeners, h->events}) {
      for (npa_event* e = lists; e; e = e->next) {
        switch (e->trigger & 0xFFFF) {
          case NPA_TRIGGER_CHANGE_EVENT:
            npa_log_to(log, "\tnpa_change_event (name: %s) (handle: 0x%08x) (resource: %s)", e->name, e, e->resource_name);
            break;
          case NPA_TRIGGER_WATERMARK_EVENT:
            npa_log_to(log, "\tnpa_watermark_event (name: %s) (handle: 0x%08X) (resource: %s) (lo_watermark: %u) (hi_watermark: %u)",
                       e->name, e, e->resource_name, e->lo, e->hi);
            break;
          case NPA_TRIGGER_THRESHOLD_EVENT:
            npa_log_to(log, "\tnpa_threshold_event (name: %s) (handle: 0x%08X) (resource: %s) (lo_threshold: %u) (hi_threshold: %u)",
                       e->name, e, e->resource_name, e->lo, e->hi);
            break;
          default:
            npa_log_to(log, "\tnpa_event (name: %s) (handle: 0x%08X) (resource: %s) (type: %d)", e->name, e,
                       e->resource_name, e->trigger & 0xFFFF);
        }
      }
    }
  }
  npa_unlock(npa.event_lock);
  npa_log_to(log, "\tend npa_resource (handle: 0x%08X)", r);
  npa_unlock(r->node_lock);
}

}  // namespace

int npa_add_resource_log_by_handle(npa_resource* r, const char* log_name) {
  ULogHandle h = connect(log_name);
  if (!r || !h) return -1;
  if (ULogCore_IsLogPresent(r->log, log_name)) return 0;
  npa_lock(r->node_lock);
  ULogHandle old = r->log;
  r->log = ULogCore_JoinLogs(old, h);
  for (npa_client* c = r->clients; c; c = c->next) c->log = c->log == old ? r->log : ULogCore_JoinLogs(c->log, h);
  npa_unlock(r->node_lock);
  return 0;
}

int npa_remove_resource_log_by_handle(npa_resource* r, const char* log_name) {
  ULogHandle h = connect(log_name);
  if (!r || !h) return -1;
  npa_lock(r->node_lock);
  ULogHandle old = r->log;
  r->log = ULogCore_SplitLogs(old, h);
  for (npa_client* c = r->clients; c; c = c->next) c->log = c->log == old ? r->log : ULogCore_SplitLogs(c->log, h);
  npa_unlock(r->node_lock);
  return 0;
}

int npa_remove_resource_log_by_name(const char* pattern, const char* log_name) {
  if (!pattern || !log_name || std::strncmp(log_name, "NPA Log", 8) == 0 || !connect(log_name)) return -1;
  for (npa_link* l = npa.directory; l; l = l->next) {
    bool exact = true;
    if (!npa_resource_is_created(l->resource) || npa_is_marker(l->resource) || !pattern_match(pattern, l->name, &exact))
      continue;
    npa_remove_resource_log_by_handle(l->resource, log_name);
    if (exact) break;
  }
  return 0;
}

int npa_add_client_log_by_handle(npa_client_handle c, const char* log_name) {
  ULogHandle h = connect(log_name);
  if (!c || !h || ULogCore_IsLogPresent(c->log, log_name)) return -1;
  c->log = ULogCore_JoinLogs(c->log, h);
  return 0;
}

void npa_dump(ULogHandle log, const char* resource_name) {
  npa_lock(npa.graph_lock);
  npa_log_to(log, "npa_dump");
  for (npa_link* l = npa.directory; l; l = l->next) {
    if (resource_name && std::strncmp(resource_name, l->name, 64)) continue;
    npa_resource* r = l->resource;
    if (!npa_resource_is_created(r)) {
      npa_log_to(log, "missing resource (name: %s)", l->name);
      npa_lock(npa.event_lock);
      dump_pending(log, r ? static_cast<npa_event*>(r->events) : nullptr);
      npa_unlock(npa.event_lock);
    } else if (npa_is_marker(r) || std::strncmp(l->name, r->definition->name, 64)) {
      npa_log_to(log, "npa_alias (alias_name: %s) (resource_name: %s)", l->name, r->definition->name);
    } else {
      dump_resource(log, r);
    }
  }
  npa_log_to(log, "end npa_dump");
  npa_unlock(npa.graph_lock);
}

int32_t npa_dump_to_log(uint32_t id) {
  if (id != 0) return -1;
  ULogHandle log = nullptr;
  const ULogResult r = ULogFront_RealTimeInit(&log, "NPA Dump Log", kDumpLogSize, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS);
  if (!log || (r != ULOG_R_OK && r != ULOG_R_EXISTS)) return -1;
  npa_dump(log, nullptr);
  return 0;
}
