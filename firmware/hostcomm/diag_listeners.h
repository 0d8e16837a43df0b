// Listener tables of the log and event services: entries {key, record} sorted by
// key, on the system heap in steps of 16 entries.
#pragma once

#include <cstdint>

struct diag_listener_entry {
  uint32_t key;
  void* record;
};

struct diag_listener_table {
  uint32_t calls;
  uint32_t count;
  uint32_t capacity;
  diag_listener_entry* entries;
};

bool diag_listeners_add(diag_listener_table* t, uint32_t key, void* record);
// Removes the entry at index i; shrinks the array when 16 or more are unused.
void diag_listeners_remove_at(diag_listener_table* t, uint32_t i);
bool diag_listeners_has(const diag_listener_table* t, uint32_t key);
// Calls fn(record, arg) for every entry of the key.
void diag_listeners_call(diag_listener_table* t, uint32_t key, void (*fn)(void*, void*),
                         void* arg);

// Removes the first entry of the key whose record matches; returns its record.
template <typename Match>
void* diag_listeners_remove(diag_listener_table* t, uint32_t key, Match match) {
  for (uint32_t i = 0; i < t->count; ++i) {
    if (t->entries[i].key != key || !match(t->entries[i].record)) continue;
    void* r = t->entries[i].record;
    diag_listeners_remove_at(t, i);
    return r;
  }
  return nullptr;
}
