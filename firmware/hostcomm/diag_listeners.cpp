// Listener tables: sorted arrays on the system heap, grown and shrunk by 16.
#include "diag_listeners.h"

#include <cstring>

#include "oru.h"
#include "fw_malloc.h"

namespace {

constexpr uint32_t kStep = 16;

bool Resize(diag_listener_table* t, uint32_t capacity) {
  if (capacity == 0) {
    free(t->entries);
    t->entries = nullptr;
    t->capacity = 0;
    return true;
  }
  void* p = realloc(t->entries, capacity * sizeof(diag_listener_entry));
  if (!p) return false;
  t->entries = static_cast<diag_listener_entry*>(p);
  t->capacity = capacity;
  return true;
}

// First index whose key is not below `key`.
uint32_t LowerBound(const diag_listener_table* t, uint32_t key) {
  uint32_t lo = 0, hi = t->count;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (t->entries[mid].key < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

bool diag_listeners_add(diag_listener_table* t, uint32_t key, void* record) {
  oru_task_lock();
  bool ok = true;
  if (t->count == t->capacity) ok = Resize(t, t->capacity + kStep);
  if (ok) {
    uint32_t at = LowerBound(t, key);
    while (at < t->count && t->entries[at].key == key) ++at;
    std::memmove(&t->entries[at + 1], &t->entries[at], (t->count - at) * sizeof *t->entries);
    t->entries[at] = {key, record};
    ++t->count;
  }
  oru_task_free();
  return ok;
}

void diag_listeners_remove_at(diag_listener_table* t, uint32_t i) {
  oru_task_lock();
  std::memmove(&t->entries[i], &t->entries[i + 1], (t->count - i - 1) * sizeof *t->entries);
  --t->count;
  if (t->count == 0) {
    Resize(t, 0);
  } else if (t->capacity - t->count >= kStep) {
    Resize(t, t->capacity - kStep);
  }
  oru_task_free();
}

bool diag_listeners_has(const diag_listener_table* t, uint32_t key) {
  uint32_t at = LowerBound(t, key);
  return at < t->count && t->entries[at].key == key;
}

void diag_listeners_call(diag_listener_table* t, uint32_t key, void (*fn)(void*, void*),
                         void* arg) {
  for (uint32_t i = LowerBound(t, key); i < t->count && t->entries[i].key == key; ++i)
    fn(t->entries[i].record, arg);
  ++t->calls;
}
