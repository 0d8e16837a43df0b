// The test registry: entries indexed by the test index the host uses, each with
// its instances; a high-water mark with holes, so that removals free the lowest
// index for the next add and the mark is trimmed back over free entries.
#include <cstring>

#include "tf_internal.h"

namespace {

void reset_instances(tf_entry* e, uint8_t state) {
  for (uint32_t i = 0; i < e->instance_count; ++i) e->instances[i] = {-1, 0, state, nullptr};
}

bool is_used(const tf_entry* e) { return e->test != nullptr; }

}  // namespace

int32_t tf_registry_init(tf_registry* r, uint32_t capacity, uint32_t instances) {
  std::memset(r, 0, sizeof *r);
  r->entries = static_cast<tf_entry*>(tf_osal_malloc(capacity * sizeof(tf_entry)));
  if (!r->entries) return -1;
  std::memset(r->entries, 0, capacity * sizeof(tf_entry));
  r->capacity = capacity;
  for (uint32_t i = 0; i < capacity; ++i) {
    tf_entry* e = &r->entries[i];
    e->instance_count = instances;
    e->instances = static_cast<tf_instance*>(tf_osal_malloc(instances * sizeof(tf_instance)));
    if (!e->instances) {
      tf_registry_deinit(r);
      return -1;
    }
    reset_instances(e, TF_INST_FREE);
  }
  r->valid = 1;
  return 0;
}

void tf_registry_deinit(tf_registry* r) {
  if (r->entries) {
    for (uint32_t i = 0; i < r->capacity; ++i) tf_osal_free(r->entries[i].instances);
    tf_osal_free(r->entries);
  }
  std::memset(r, 0, sizeof *r);
}

uint32_t tf_registry_count(const tf_registry* r) { return r->high_water - r->holes; }

tf_entry* tf_registry_entry(tf_registry* r, uint32_t index) {
  if (index >= r->high_water) return nullptr;
  tf_entry* e = &r->entries[index];
  return is_used(e) ? e : nullptr;
}

tf_entry* tf_registry_find_name(tf_registry* r, const char* name, uint32_t* index) {
  for (uint32_t i = 0; i < r->high_water; ++i) {
    tf_entry* e = &r->entries[i];
    if (is_used(e) && std::strcmp(e->test->name, name) == 0) {
      if (index) *index = i;
      return e;
    }
  }
  return nullptr;
}

int32_t tf_registry_add(tf_registry* r, const TF_TestCase* t) {
  if (!t || !t->name) return -1;
  if (tf_registry_count(r) >= r->capacity) {
    tf_osal_print(2, "Test manager full. Cannot insert\n");
    return -1;
  }
  if (tf_registry_find_name(r, t->name, nullptr)) {
    tf_osal_print(3, "Test %s already exists\n", t->name);
    DalTF_Printf(TF_PRINTF_RESERVED, "Test %s already exists\n", t->name);
    return 0;
  }
  tf_entry* e = nullptr;
  if (r->holes) {
    for (uint32_t i = 0; i < r->high_water && !e; ++i)
      if (!is_used(&r->entries[i])) e = &r->entries[i];
    if (!e) {
      tf_osal_print(2, "Erroneous test manager state\n");
      return -1;
    }
    r->holes--;
  } else {
    e = &r->entries[r->high_water++];
  }
  e->test = t;
  e->name_len = static_cast<uint32_t>(std::strlen(t->name));
  reset_instances(e, TF_INST_STOPPED);
  return 0;
}

int32_t tf_registry_remove(tf_registry* r, const TF_TestCase* t) {
  tf_entry* e = nullptr;
  for (uint32_t i = 0; i < r->high_water && !e; ++i)
    if (r->entries[i].test == t && t) e = &r->entries[i];
  if (!e) {
    tf_osal_print(4, "Did not find test to remove\n");
    return -1;
  }
  for (uint32_t i = 0; i < e->instance_count; ++i) {
    if (e->instances[i].state == TF_INST_RUNNING) {
      tf_osal_print(2, "Test %s is in running state. Cannot remove\n", t->name);
      return -1;
    }
  }
  e->test = nullptr;
  e->name_len = 0;
  reset_instances(e, TF_INST_FREE);
  r->holes++;
  while (r->high_water > 0 && !is_used(&r->entries[r->high_water - 1])) {
    r->high_water--;
    r->holes--;
  }
  return 0;
}

tf_instance* tf_instance_find(tf_entry* e, int32_t number) {
  for (uint32_t i = 0; i < e->instance_count; ++i)
    if (e->instances[i].number == number && e->instances[i].state != TF_INST_FREE)
      return &e->instances[i];
  return nullptr;
}

tf_instance* tf_instance_claim(tf_entry* e, int32_t number) {
  for (uint32_t i = 0; i < e->instance_count; ++i) {
    tf_instance* inst = &e->instances[i];
    if (inst->number == -1) {
      inst->number = number;
      return inst;
    }
  }
  return nullptr;
}

void tf_instance_release(tf_instance* inst) {
  inst->number = -1;
  inst->state = TF_INST_STOPPED;
  inst->slot = nullptr;
}
