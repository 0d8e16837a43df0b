// RAM logs: multi-log handles, which let one write reach several logs. Members
// are kept sorted by address, without duplicates.
#include "core_work.h"
#include "ulog.h"
#include "ulog_internal.h"

namespace ulog_internal {
// Has to run before the first allocation from either pool. ULogCore_JoinLogs does this; splitting
// needs no call, as a multi-log handle comes from an earlier join.
void ensure_pools(void);
CorePoolType& multi_pool(void);
CorePoolType& node_pool(void);
}  // namespace ulog_internal

using namespace ulog_internal;

namespace {

// A log that is already a member counts as success and takes no new node; false means the node
// pool is empty.
bool insert(ULogMulti* m, ULogStruct* log) {
  ULogMultiNode** at = &m->members;
  while (*at && (*at)->log < log) at = &(*at)->next;
  if (*at && (*at)->log == log) return true;
  auto* node = static_cast<ULogMultiNode*>(Core_PoolAlloc(&node_pool()));
  if (!node) return false;
  node->log = log;
  node->next = *at;
  *at = node;
  ++m->count;
  return true;
}

void remove(ULogMulti* m, ULogStruct* log) {
  for (ULogMultiNode** at = &m->members; *at; at = &(*at)->next) {
    if ((*at)->log != log) continue;
    ULogMultiNode* gone = *at;
    *at = gone->next;
    Core_PoolFree(&node_pool(), gone);
    --m->count;
    // Otherwise the handle would go on pointing at a log that is no longer a member.
    if (m->enabled_member == log) m->enabled_member = nullptr;
    return;
  }
}

// A handle whose mutex could not be created is used without one.
void lock(ULogMulti* m) {
  if (!Core_LocklessMode && m->lock) Core_MutexLock(m->lock);
}
void unlock(ULogMulti* m) {
  if (!Core_LocklessMode && m->lock) Core_MutexUnlock(m->lock);
}

ULogMulti* create(void) {
  auto* m = static_cast<ULogMulti*>(Core_PoolAlloc(&multi_pool()));
  if (!m) return nullptr;
  *m = {};
  // is_multi recognises the handle by a negative value here.
  m->kind = ULOG_KIND_MULTI;
  m->lock = Core_MutexCreate(0);
  return m;
}

// The mutex is destroyed too, so the caller must have released it.
void destroy(ULogMulti* m) {
  while (m->members) remove(m, m->members->log);
  if (m->lock) Core_MutexDestroy(m->lock);
  Core_PoolFree(&multi_pool(), m);
}

// Adds a log, or every member of a multi-log handle, to m.
void add_all(ULogMulti* m, ULogHandle other) {
  if (is_multi(other)) {
    for (ULogMultiNode* n = static_cast<ULogMulti*>(other)->members; n; n = n->next) insert(m, n->log);
  } else {
    insert(m, static_cast<ULogStruct*>(other));
  }
}

}  // namespace

ULogHandle ULogCore_JoinLogs(ULogHandle h, ULogHandle other) {
  if (!h) return other;
  if (!other || h == other) return h;
  ensure_pools();
  if (is_multi(h)) {
    ULogMulti* m = static_cast<ULogMulti*>(h);
    lock(m);
    add_all(m, other);
    unlock(m);
    return m;
  }
  // Two single logs need a new handle, while a multi-log h is extended in place. Members of other
  // are copied, so other stays valid. If no handle can be allocated, h comes back without other.
  ULogMulti* m = create();
  if (!m) return h;
  insert(m, static_cast<ULogStruct*>(h));
  add_all(m, other);
  return m;
}

ULogHandle ULogCore_SplitLogs(ULogHandle h, ULogHandle other) {
  if (!h || !other) return h;
  if (!is_multi(h)) return h == other ? nullptr : h;
  ULogMulti* m = static_cast<ULogMulti*>(h);
  lock(m);
  if (is_multi(other)) {
    for (ULogMultiNode* n = static_cast<ULogMulti*>(other)->members; n; n = n->next) remove(m, n->log);
  } else {
    remove(m, static_cast<ULogStruct*>(other));
  }
  unlock(m);
  if (m->count == 0) {
    destroy(m);
    return nullptr;
  }
  if (m->count == 1) {
    // A handle with one member is replaced by that log itself, read before destroy frees the node.
    // Callers must go on with the returned handle.
    ULogStruct* last = m->members->log;
    destroy(m);
    return last;
  }
  return m;
}
