// Test runs: four run slots, each on its own workloop; one workloop call is one
// iteration (wait the period, call the test, record result and time, re-arm).
// Finished runs wait on a results list until the host reads their status; the
// test-id map tells which instance the current task runs, for output tagging.
#include <cstring>

#include "oru.h"
#include "tf_internal.h"

namespace {

oru_crit_sect_type g_id_crit;
tf_id_map_entry* g_id_map;
uint32_t g_id_entries;

void reset_run_fields(tf_run_slot* s) {
  s->test_index = 0;
  s->entry = nullptr;
  s->stats = {};
  s->stats.shortest_us = 0xFFFFFFFFu;
  s->argc = 0;
  s->argv = nullptr;
  s->args = nullptr;
  s->ret_buf = nullptr;
  s->ret_len = 0;
  s->instance = 0;
}

// --- Finished-run lists ------------------------------------------------------------
void unlink(tf_finished_list* l, tf_finished* r) {
  if (r->prev)
    r->prev->next = r->next;
  else
    l->head = r->next;
  if (r->next)
    r->next->prev = r->prev;
  else
    l->tail = r->prev;
  r->prev = r->next = nullptr;
  l->count--;
}

void append(tf_finished_lists* f, const tf_finished& rec) {
  tf_osal_lock_enter(f->lock);
  tf_finished* r = f->free.head;
  if (r)
    unlink(&f->free, r);
  else
    r = static_cast<tf_finished*>(tf_osal_malloc(sizeof(tf_finished)));
  if (r) {
    *r = rec;
    r->prev = f->results.tail;
    r->next = nullptr;
    if (f->results.tail)
      f->results.tail->next = r;
    else
      f->results.head = r;
    f->results.tail = r;
    f->results.count++;
  } else {
    tf_osal_free(rec.ret_buf);
  }
  tf_osal_lock_leave(f->lock);
}

// Finds the head record (no key) or the first matching one; copies it out and,
// when removing, recycles it (its return buffer is freed with it). 0 found,
// 2 empty, 3 no match.
int take(tf_finished_lists* f, const uint32_t* instance, const uint32_t* index, bool remove,
         tf_finished* out) {
  tf_osal_lock_enter(f->lock);
  int result = 2;
  if (f->results.head) {
    result = 3;
    for (tf_finished* r = f->results.head; r; r = r->next) {
      if (instance && (r->instance != *instance || r->test_index != *index)) continue;
      *out = *r;
      if (remove) {
        unlink(&f->results, r);
        tf_osal_free(r->ret_buf);
        out->ret_buf = nullptr;
        if (f->free.count < TF_FREE_RECORDS) {
          r->next = f->free.head;
          if (f->free.head)
            f->free.head->prev = r;
          else
            f->free.tail = r;
          f->free.head = r;
          f->free.count++;
        } else {
          tf_osal_free(r);
        }
      }
      result = 0;
      break;
    }
  }
  tf_osal_lock_leave(f->lock);
  return result;
}

void free_list(tf_finished_list* l) {
  for (tf_finished* r = l->head; r;) {
    tf_finished* next = r->next;
    tf_osal_free(r->ret_buf);
    tf_osal_free(r);
    r = next;
  }
  *l = {};
}

// --- Slots ----------------------------------------------------------------------------
tf_run_slot* claim_slot(tf_run_manager* m) {
  tf_osal_lock_enter(m->lock);
  tf_run_slot* slot = nullptr;
  for (uint32_t i = 0; i < m->slot_count && !slot; ++i) {
    if (m->busy & (1u << i)) continue;
    if (m->slots[i].state != TF_SLOT_IDLE) {
      tf_osal_print(2, "Inconsistant workloop mngr state\n");
      break;
    }
    slot = &m->slots[i];
    slot->state = TF_SLOT_CLAIMED;
    m->busy |= 1u << i;
  }
  tf_osal_lock_leave(m->lock);
  return slot;
}

void release_slot(tf_run_slot* s) {
  tf_run_manager* m = s->manager;
  tf_osal_lock_enter(m->lock);
  s->claimed_index = -1;
  s->state = TF_SLOT_IDLE;
  m->busy &= ~(1u << s->index);
  tf_osal_lock_leave(m->lock);
}

// The finished run waits on the results list before the slot lets go of it, so
// a status read finds the run in one place or the other.
void finish_run(tf_run_slot* s) {
  tf_osal_lock_enter(s->lock);
  tf_finished rec = {};
  rec.instance = s->instance;
  rec.test_index = s->test_index;
  rec.stats = s->stats;
  rec.ret_buf = s->ret_buf;
  rec.ret_len = s->ret_len;
  append(s->manager->finished, rec);
  tf_osal_free(s->argv);
  tf_osal_free(s->args);
  reset_run_fields(s);
  tf_osal_lock_leave(s->lock);
  release_slot(s);
}

// --- The id map -------------------------------------------------------------------
tf_id_map_entry* id_map_take(uint32_t instance) {
  oru_enter_crit_sect(&g_id_crit);
  tf_id_map_entry* got = nullptr;
  for (uint32_t i = 0; i < g_id_entries && !got; ++i) {
    if (g_id_map[i].in_use) continue;
    got = &g_id_map[i];
    *got = {1, instance, reinterpret_cast<uintptr_t>(oru_self())};
  }
  oru_leave_crit_sect(&g_id_crit);
  if (!got) tf_osal_print(1, "no empty spot left in the test id map table\n");
  return got;
}

void id_map_clear(tf_id_map_entry* e) {
  if (!e) return;
  oru_enter_crit_sect(&g_id_crit);
  *e = {};
  oru_leave_crit_sect(&g_id_crit);
}

// One iteration on the slot's workloop.
void run_handler(void* context, uint32_t delay_failed) {
  tf_run_slot* s = static_cast<tf_run_slot*>(context);
  if (!s) {
    tf_osal_print(1, "Invalid argument passed to workloop wrapper. exiting\n");
    return;
  }
  tf_osal_lock_enter(s->lock);
  const TF_TestCase* test = s->entry ? s->entry->test : nullptr;
  tf_osal_lock_leave(s->lock);
  if (!test) return;
  if (delay_failed) {
    // Without its period the run cannot go on: it ends with what it has so far.
    tf_osal_print(2, "Test %s: period delay failed, run ended\n", test->name);
    tf_osal_lock_enter(s->lock);
    s->stats.last_result = TF_RESULT_FAIL;
    tf_osal_lock_leave(s->lock);
    finish_run(s);
    return;
  }
  const uint64_t start = tf_osal_elapsed_us();
  tf_id_map_entry* id = id_map_take(s->instance);
  uint32_t result;
  void* buf = nullptr;
  uint32_t len = 0;
  if (test->kind == TF_KIND_RETURN_BUFFER)
    result =
        reinterpret_cast<TF_TestFunctionRetBuf>(test->function)(s->argc, s->argv, 0, &buf, &len);
  else
    result = reinterpret_cast<TF_TestFunction>(test->function)(s->argc, s->argv);
  id_map_clear(id);
  const uint64_t end = tf_osal_elapsed_us();
  const uint32_t took = static_cast<uint32_t>(end - start);

  tf_osal_lock_enter(s->lock);
  TF_RunStats& st = s->stats;
  st.iterations_done++;
  if (took < st.shortest_us) st.shortest_us = took;
  if (took > st.longest_us) st.longest_us = took;
  if (result == TF_RESULT_PASS) st.passes++;
  st.last_result = result;
  if (test->kind == TF_KIND_RETURN_BUFFER && buf && len > 0 && len <= TF_RETURN_CHUNK &&
      s->ret_buf && s->ret_len + len <= st.iterations_requested * TF_RETURN_CHUNK) {
    std::memcpy(s->ret_buf + s->ret_len, buf, len);
    s->ret_len += len;
  }
  const bool again = st.iterations_done < st.iterations_requested &&
                     result != TF_RESULT_BAD_PARAMS &&
                     (result == TF_RESULT_PASS || (st.stop_on_failure & 0xff) != 1);
  const uint32_t period = st.period_ms;
  tf_osal_lock_leave(s->lock);
  if (buf) DALSYS_Free(buf);
  if (again) {
    tf_osal_wl_trigger(s->wl, period);
    return;
  }
  tf_osal_print(4, "Test  %s completed\n", test->name);
  finish_run(s);
}

tf_run_manager* g_manager;
tf_device* device_for_status() { return tf_the_device(); }

bool list_processed() {
  tf_device* d = device_for_status();
  return d && d->current && d->current->kick == 0 && d->current->done == 1;
}

int32_t status_failure() { return list_processed() ? TF_ERR_QUEUED : TF_ERR_NO_STATUS; }

bool in_sync(DalDeviceHandle* h, const char* fn) {
  tf_client* c = tf_client_of(h);
  if (c->sync != tf_device_of(h)->sync_id) {
    tf_osal_print(3, "%s:SyncID mismatch. Resync\n", fn);
    return false;
  }
  return true;
}

}  // namespace

void tf_id_map_crit_init(void) { oru_init_crit_sect(&g_id_crit); }
void tf_id_map_crit_delete(void) { oru_del_crit_sect(&g_id_crit); }

int32_t tf_id_map_init(uint32_t entries) {
  g_id_map = static_cast<tf_id_map_entry*>(tf_osal_malloc(entries * sizeof(tf_id_map_entry)));
  if (!g_id_map) return -1;
  std::memset(g_id_map, 0, entries * sizeof(tf_id_map_entry));
  g_id_entries = entries;
  return 0;
}

void tf_id_map_deinit(void) {
  tf_osal_free(g_id_map);
  g_id_map = nullptr;
  g_id_entries = 0;
}

uint32_t tf_id_map_current_instance(void) {
  const uintptr_t self = reinterpret_cast<uintptr_t>(oru_self());
  for (uint32_t i = 0; i < g_id_entries; ++i)
    if (g_id_map[i].in_use && g_id_map[i].task == self) return g_id_map[i].instance;
  return 0;
}

int32_t tf_runs_init(tf_run_manager* m, uint32_t slots) {
  std::memset(m, 0, sizeof *m);
  if (slots == 0 || slots > 32) return -1;
  m->slots = static_cast<tf_run_slot*>(tf_osal_malloc(slots * sizeof(tf_run_slot)));
  if (!m->slots) return -1;
  std::memset(m->slots, 0, slots * sizeof(tf_run_slot));
  m->slot_count = slots;
  tf_osal_lock_create(&m->lock);
  for (uint32_t i = 0; i < slots; ++i) {
    tf_run_slot* s = &m->slots[i];
    reset_run_fields(s);
    if (tf_osal_wl_create(&s->wl, run_handler, s) != 0) {
      tf_osal_print(2, "Error creating workloop\n");
      tf_runs_deinit(m);
      return -1;
    }
    s->state = TF_SLOT_IDLE;
    s->index = i;
    s->claimed_index = -1;
    s->manager = m;
    tf_osal_lock_create(&s->lock);
  }
  m->finished = static_cast<tf_finished_lists*>(tf_osal_malloc(sizeof(tf_finished_lists)));
  if (!m->finished) {
    tf_runs_deinit(m);
    return -1;
  }
  *m->finished = {};
  tf_osal_lock_create(&m->finished->lock);
  m->valid = 1;
  g_manager = m;
  return 0;
}

void tf_runs_deinit(tf_run_manager* m) {
  if (m->slots) {
    for (uint32_t i = 0; i < m->slot_count; ++i) {
      tf_osal_wl_release(m->slots[i].wl);
      tf_osal_lock_destroy(m->slots[i].lock);
    }
    tf_osal_free(m->slots);
  }
  if (m->finished) {
    free_list(&m->finished->results);
    free_list(&m->finished->free);
    tf_osal_lock_destroy(m->finished->lock);
    tf_osal_free(m->finished);
  }
  tf_osal_lock_destroy(m->lock);
  if (g_manager == m) g_manager = nullptr;
  std::memset(m, 0, sizeof *m);
}

int32_t tf_split_args(const uint8_t* bytes, uint32_t len, uint32_t argc, const char*** argv,
                      char** copy) {
  *argv = nullptr;
  *copy = nullptr;
  if (argc == 0) return 0;
  char* c = static_cast<char*>(tf_osal_malloc(len + 1));
  const char** v = static_cast<const char**>(tf_osal_malloc(argc * sizeof(char*)));
  if (!c || !v) {
    tf_osal_free(c);
    tf_osal_free(v);
    return TF_ERR_NO_MEMORY;
  }
  if (len) std::memcpy(c, bytes, len);
  c[len] = '\0';
  uint32_t n = 0;
  if (len > 0) v[n++] = c;
  for (uint32_t p = 0; p + 1 < len && n < argc; ++p)
    if (c[p] == '\0') v[n++] = c + p + 1;
  if (n < argc) {
    tf_osal_free(c);
    tf_osal_free(v);
    return TF_ERR_START_FAILED;
  }
  *argv = v;
  *copy = c;
  return 0;
}

int32_t tf_nondal_test_start(tf_entry* e, uint32_t instance, uint32_t index, uint32_t argc,
                             const char** argv, char* args, uint32_t iterations, uint32_t period_ms,
                             uint32_t stop_flag) {
  tf_osal_print(4, "%s called\n", "tf_nondal_test_start");
  tf_run_manager* m = g_manager;
  const int32_t number = static_cast<int32_t>(instance);
  // -1 marks a free instance: no run may carry that number.
  if (!m || !e || number == -1) return -1;
  tf_instance* inst = tf_instance_find(e, number);
  if (inst && inst->state != TF_INST_STOPPED) {
    tf_osal_print(2, "test not in STOPPED state. current state = %d\n", inst->state);
    return -1;
  }
  tf_run_slot* s = claim_slot(m);
  if (!s) {
    tf_osal_print(2, "Error getting a workloop\n");
    return -1;
  }
  if (!inst) inst = tf_instance_claim(e, number);
  if (!inst) {
    tf_osal_print(2, "can't start the same test more than %d times concurrently. test id = %d\n",
                  static_cast<int>(e->instance_count), static_cast<int>(index));
    tf_osal_print(2, "can't start test %s properly\n", e->test->name);
    release_slot(s);
    return -1;
  }
  tf_osal_lock_enter(s->lock);
  reset_run_fields(s);
  if (e->test->kind == TF_KIND_RETURN_BUFFER) {
    const uint64_t bytes = static_cast<uint64_t>(iterations) * TF_RETURN_CHUNK;
    s->ret_buf = bytes <= 0xFFFFFFFFu && bytes
                     ? static_cast<uint8_t*>(tf_osal_malloc(static_cast<uint32_t>(bytes)))
                     : nullptr;
    if (!s->ret_buf) {
      tf_osal_lock_leave(s->lock);
      tf_instance_release(inst);
      release_slot(s);
      return -1;
    }
  }
  inst->state = TF_INST_RUNNING;
  inst->slot = s;
  s->instance = instance;
  s->test_index = index;
  s->claimed_index = static_cast<int32_t>(index);
  s->entry = e;
  s->argc = argc;
  s->argv = argv;
  s->args = args;
  s->stats.period_ms = period_ms;
  s->stats.iterations_requested = iterations;
  s->stats.stop_on_failure = stop_flag;
  s->state = TF_SLOT_RUNNING;
  tf_osal_lock_leave(s->lock);
  tf_osal_wl_trigger(s->wl, period_ms);
  return 0;
}

int32_t tf_nondal_test_stop(tf_entry* e, uint32_t instance) {
  tf_osal_print(4, "%s called\n", "tf_nondal_test_stop");
  tf_instance* inst = tf_instance_find(e, static_cast<int32_t>(instance));
  tf_run_slot* s = inst && inst->state == TF_INST_RUNNING ? inst->slot : nullptr;
  if (s) {
    tf_osal_lock_enter(s->lock);
    const bool ours = s->state == TF_SLOT_RUNNING && s->entry == e && s->instance == instance;
    tf_osal_lock_leave(s->lock);
    if (!ours) s = nullptr;
  }
  if (!s) {
    tf_osal_print(3, "Test %s workloop can not be found\n", e->test->name);
    return -1;
  }
  tf_osal_lock_enter(s->lock);
  int32_t result = 0;
  if (s->stats.iterations_requested == 1)
    result = -1;
  else
    s->stats.iterations_requested = s->stats.iterations_done;
  tf_osal_lock_leave(s->lock);
  return result;
}

int32_t TF_StartTestCase(DalDeviceHandle* h, uint32_t instance, uint32_t index, uint32_t iterations,
                         uint32_t period_ms, uint32_t stop_flag, uint32_t argc, const uint8_t* args,
                         uint32_t args_len) {
  static const char kFn[] = "TF_StartTestCase";
  tf_device* d = tf_device_of(h);
  tf_osal_lock_enter(d->lock);
  int32_t result = 0;
  tf_entry* e = nullptr;
  if (!in_sync(h, kFn)) {
    result = TF_ERR_RESYNC;
  } else if (!(e = tf_registry_entry(&d->core.registry, index))) {
    tf_osal_print(3, "%s:Test %d doesn't exist\n", kFn, static_cast<int>(index));
    result = TF_ERR_NO_SUCH_TEST;
  } else {
    if (period_ms < 50) {
      tf_osal_print(3, "Adjusting min period to %d\n", 50);
      period_ms = 50;
    }
    const char** argv = nullptr;
    char* copy = nullptr;
    result = tf_split_args(args, args ? args_len : 0, argc, &argv, &copy);
    if (result == 0 && tf_nondal_test_start(e, instance, index, argc, argv, copy, iterations,
                                            period_ms, stop_flag) != 0) {
      tf_osal_print(3, "%s:Could not start test %d\n", kFn, static_cast<int>(index));
      tf_osal_free(argv);
      tf_osal_free(copy);
      result = TF_ERR_START_FAILED;
    }
  }
  tf_osal_lock_leave(d->lock);
  return result;
}

int32_t TF_StopTestCase(DalDeviceHandle* h, uint32_t instance, uint32_t index) {
  tf_device* d = tf_device_of(h);
  tf_osal_lock_enter(d->lock);
  int32_t result = 0;
  tf_entry* e = nullptr;
  if (!in_sync(h, "TF_StopTestCase")) {
    result = TF_ERR_RESYNC;
  } else if (!(e = tf_registry_entry(&d->core.registry, index)) ||
             tf_nondal_test_stop(e, instance) != 0) {
    tf_osal_print(3, "%s:Error stopping test\n", "TF_StopTestCase");
    result = -1;
  }
  tf_osal_lock_leave(d->lock);
  return result;
}

int32_t TF_GetTestCaseStatus(DalDeviceHandle* h, uint32_t instance, uint32_t index, uint8_t* state,
                             TF_RunStats* stats) {
  tf_device* d = tf_device_of(h);
  tf_run_manager* m = &d->core.runs;
  tf_osal_lock_enter(d->lock);
  int32_t result = 0;
  *state = 0;
  *stats = {};
  if (!in_sync(h, "TF_GetTestCaseStatus")) {
    result = TF_ERR_RESYNC;
  } else if (index == TF_ANY_TEST) {
    tf_finished rec;
    if (m->busy && !m->finished->results.head) {
      *state = 1;
    } else if (take(m->finished, nullptr, nullptr, true, &rec) == 0) {
      *stats = rec.stats;
      // The run's own instance is released: it is the one that waits for this read.
      tf_entry* e = tf_registry_entry(&d->core.registry, rec.test_index);
      tf_instance* inst = e ? tf_instance_find(e, static_cast<int32_t>(rec.instance)) : nullptr;
      if (inst) tf_instance_release(inst);
    }
  } else {
    tf_entry* e = tf_registry_entry(&d->core.registry, index);
    tf_instance* inst = e ? tf_instance_find(e, static_cast<int32_t>(instance)) : nullptr;
    if (!inst || inst->state == TF_INST_STOPPED) {
      tf_osal_print(3, "Test is already stopped.Did not get test status\n");
      result = status_failure();
    } else if (!inst->slot) {
      tf_osal_print(3, "Test %s workloop can not be found\n", e->test->name);
      result = status_failure();
    } else {
      tf_run_slot* s = inst->slot;
      tf_osal_lock_enter(s->lock);
      // The slot may serve another run by now; only its own run's live figures count.
      const bool live = s->state == TF_SLOT_RUNNING && s->entry == e && s->instance == instance;
      if (live) {
        *state = 1;
        *stats = s->stats;
      }
      tf_osal_lock_leave(s->lock);
      if (!live) {
        tf_finished rec;
        if (take(m->finished, &instance, &index, true, &rec) == 0) *stats = rec.stats;
        tf_instance_release(inst);
      }
    }
  }
  tf_osal_lock_leave(d->lock);
  return result;
}

int32_t TF_GetReturnBuffer(DalDeviceHandle* h, uint32_t instance, uint32_t index, void** buffer,
                           uint32_t* length) {
  tf_device* d = tf_device_of(h);
  tf_osal_lock_enter(d->lock);
  int32_t result = -1;
  *buffer = nullptr;
  *length = 0;
  tf_entry* e = tf_registry_entry(&d->core.registry, index);
  tf_instance* inst = e ? tf_instance_find(e, static_cast<int32_t>(instance)) : nullptr;
  if (!inst || inst->state == TF_INST_STOPPED) {
    tf_osal_print(3, "Test is already stopped.Did not get return buffer\n");
  } else if (!inst->slot) {
    tf_osal_print(3, "Test workloop is invalid\n");
  } else if (inst->slot->state == TF_SLOT_RUNNING && inst->slot->entry == e &&
             inst->slot->instance == instance) {
    tf_osal_print(3, "Test is still running. Cannot get the return buffer\n");
  } else {
    tf_finished rec;
    if (take(d->core.runs.finished, &instance, &index, false, &rec) == 0) {
      // Valid until the record is taken by a status read or recycled.
      *buffer = rec.ret_buf;
      *length = rec.ret_len;
      result = rec.ret_len ? 0 : TF_ERR_NO_RETURN_BUFFER;
    }
  }
  tf_osal_lock_leave(d->lock);
  return result;
}
