// Task-local storage: 16 keys with destructors, one slot word per key in each task.
#include "oru_crit_sect.h"
#include "oru_timer.h"

namespace {

struct TlsState {
  oru_crit_sect_type lock;
  uint16_t mask;
  oru_tls_destructor_type destructors[ORU_TLS_MAX_KEYS];
} g_tls;

bool allocated(uint32_t key) { return key < ORU_TLS_MAX_KEYS && (g_tls.mask & (1u << key)); }

}  // namespace

void oru_tls_init(void) { oru_init_crit_sect(&g_tls.lock); }

int oru_tls_create(uint32_t* key, oru_tls_destructor_type destructor) {
  oru_enter_crit_sect(&g_tls.lock);
  int result = 1;
  if (g_tls.mask != 0xffff) {
    uint32_t k = 0;
    while (g_tls.mask & (1u << k)) ++k;
    g_tls.mask = static_cast<uint16_t>(g_tls.mask | (1u << k));
    g_tls.destructors[k] = destructor;
    *key = k;
    result = 0;
  }
  oru_leave_crit_sect(&g_tls.lock);
  return result;
}

int oru_tls_set(uint32_t key, uint32_t value) {
  if (!allocated(key)) return 2;
  oru_self()->tls[key] = value;
  return 0;
}

int oru_tls_get(uint32_t key, uint32_t* value) {
  if (!allocated(key)) return 2;
  *value = oru_self()->tls[key];
  return 0;
}

int oru_tls_delete(uint32_t key) {
  oru_enter_crit_sect(&g_tls.lock);
  int result = 2;
  if (allocated(key)) {
    oru_self()->tls[key] = 0;
    g_tls.destructors[key] = nullptr;
    g_tls.mask = static_cast<uint16_t>(g_tls.mask & ~(1u << key));
    result = 0;
  }
  oru_leave_crit_sect(&g_tls.lock);
  return result;
}

void oru_tls_run_destructors(ORU_TCB* tcb) {
  oru_enter_crit_sect(&g_tls.lock);
  for (uint32_t k = 0; k < ORU_TLS_MAX_KEYS; ++k)
    if (allocated(k) && g_tls.destructors[k] && tcb->tls[k]) g_tls.destructors[k](tcb->tls[k]);
  oru_leave_crit_sect(&g_tls.lock);
}
