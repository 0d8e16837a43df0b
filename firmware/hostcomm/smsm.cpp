// Shared state bits: this processor's own word (entry 3), the interrupt masks
// the processors publish, and local callbacks on bit changes of any word.
#include "smsm.h"

#include "dal_device.h"
#include "dal_interrupt.h"
#include "dal_ipcint.h"
#include "dal_props.h"
#include "dalsys.h"
#include "err.h"
#include "smem.h"
#include "smem_internal.h"
#include "fw_malloc.h"

using namespace smem_le;

namespace {

constexpr uint32_t kThisHost = 3;
constexpr uint32_t kNoHost = 6;
// Marks a host with no interrupt route; smsm_init and smsm_state_update skip such hosts when
// registering and raising.
constexpr uint32_t kNoIrq = 0x7FFFFFF;
constexpr uint32_t kIntrHosts = 5;
// Entries 4 to 7 belong to no host: kNoHost matches neither this processor nor a registered
// interrupt's host, so smsm_state_update refuses them and smsm_isr passes over them.
const uint32_t kOwner[SMSM_NUM_ENTRIES] = {0, 1, 2, 3, kNoHost, kNoHost, kNoHost, kNoHost};

// One link per callback function and entry: cb is the key, and later registrations of it only
// widen mask.
struct smsm_cb_link {
  uint32_t mask;
  smsm_cb_type cb;
  void* data;
  smsm_cb_link* next;
};
struct smsm_intr_type {
  uint32_t this_host, remote_host;
  uint32_t out_proc, out_bit;
  uint32_t irq_in;
};
// value is the word as last acted on here; smsm_isr finds changes by comparing the shared word
// with it.
struct smsm_shadow_type {
  uint32_t entry, owner, value;
};
struct smsm_info_type {
  uint32_t num_hosts, this_host, num_entries;
  uint8_t* states;
  uint8_t* masks;
  uint8_t* size_info;
  smsm_intr_type intr[kIntrHosts];
  smsm_shadow_type shadow[SMSM_NUM_ENTRIES];
  smsm_cb_link* cbs[SMSM_NUM_ENTRIES];
  DALSYSSyncHandle lock;
  DalDeviceHandle* ipc;
  DalDeviceHandle* intc;
};
smsm_info_type g_smsm;

uint32_t word(uint32_t entry) { return ld32(g_smsm.states, 4 * entry); }
// One row per entry, one column per host. With 5 hosts, the mask of host 0 for entry 3 lies at
// byte 4 * (3 * 5 + 0) = 60.
uint8_t* mask_at(uint32_t entry, uint32_t host) { return g_smsm.masks + 4 * (entry * g_smsm.num_hosts + host); }

void check_entry(uint32_t entry) {
  if (!(entry < SMSM_NUM_ENTRIES && entry < g_smsm.num_entries))
    ERR_FATAL_FILE("smsm", "Assertion (uint32)entry < SMSM_NUM_ENTRIES && (uint32)entry < info->num_entries failed", 0, 0, 0);
}

void run_callbacks(uint32_t entry, uint32_t old_v, uint32_t new_v) {
  // A callback runs when a changed bit lies in its mask, but receives both whole words. Going from
  // 0x01 to 0x41 changes 0x40, so a mask of 0x40 is called and one of 0x80 is not.
  for (smsm_cb_link* l = g_smsm.cbs[entry]; l; l = l->next)
    if (l->cb && ((old_v ^ new_v) & l->mask)) l->cb(entry, old_v, new_v, l->data);
}

// Builds the union again instead of clearing bits, because another callback may still watch the
// same bit. An empty list publishes 0.
void own_mask_refresh(uint32_t entry) {
  uint32_t m = 0;
  for (smsm_cb_link* l = g_smsm.cbs[entry]; l; l = l->next) m |= l->mask;
  st32(mask_at(entry, g_smsm.this_host), m);
}

// ctx carries the host number itself, not a pointer. The interrupt does not tell which entry
// changed, so each entry owned by that host is compared with its shadow.
void smsm_isr(void* ctx) {
  uint32_t host = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ctx));
  for (uint32_t e = 0; e < g_smsm.num_entries && e < SMSM_NUM_ENTRIES; e++) {
    if (g_smsm.shadow[e].owner != host) continue;
    DALSYS_SyncEnter(g_smsm.lock);
    uint32_t now = word(e), old_v = g_smsm.shadow[e].value;
    // Changes that cancelled out before this ran go unreported, and several changes since the last
    // look arrive as one.
    if (now == old_v) {
      DALSYS_SyncLeave(g_smsm.lock);
      continue;
    }
    // The shadow moves on under the lock before the callbacks run, so the next interrupt reports
    // only what changed after this value.
    g_smsm.shadow[e].value = now;
    DALSYS_SyncLeave(g_smsm.lock);
    run_callbacks(e, old_v, now);
  }
}

}  // namespace

void smsm_init(void) {
  // A nonzero host count doubles as the initialised flag, so a repeated call keeps the
  // registrations.
  if (g_smsm.num_hosts != 0) return;
  g_smsm = smsm_info_type{};
  g_smsm.this_host = kThisHost;
  g_smsm.size_info = static_cast<uint8_t*>(smem_alloc(SMEM_SMSM_SIZE_INFO, 16));
  if (!g_smsm.size_info) ERR_FATAL_FILE("smsm", "smsm_init: Bad pointer from smem_alloc of SMSM size info.", 0, 0, 0);
  uint32_t hosts = ld32(g_smsm.size_info, 0), entries = ld32(g_smsm.size_info, 4);
  // A zero host count selects the defaults, giving 8 * 4 = 32 bytes of states and 8 * 5 * 4 = 160
  // bytes of masks.
  if (hosts == 0) hosts = 5, entries = 8;
  if (hosts > SMSM_HOSTS_MAX) ERR_FATAL_FILE("smsm", "Assertion info->num_hosts <= SMSM_HOSTS_MAX failed", 0, 0, 0);
  if (entries < hosts) ERR_FATAL_FILE("smsm", "Assertion info->num_entries >= info->num_hosts failed", 0, 0, 0);
  // The items are sized and indexed by these counts: they must hold this
  // processor's word and its column of masks, and no more entries than there are.
  if (hosts <= kThisHost || entries > SMSM_NUM_ENTRIES)
    ERR_FATAL_FILE("smsm", "smsm_init: size info of %d hosts and %d entries refused", hosts, entries, 0);
  // mask_at multiplies by this count, so it must be set before the masks are cleared below.
  g_smsm.num_hosts = hosts;
  g_smsm.num_entries = entries;
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_NO_PREEMPTION, &g_smsm.lock, nullptr) != 0)
    ERR_FATAL_FILE("smsm", "smsm_cs_gen_create: Critical section creation failed", 0, 0, 0);
  g_smsm.states = static_cast<uint8_t*>(smem_alloc(SMEM_SMSM_SHARED_STATE, entries * 4));
  g_smsm.masks = static_cast<uint8_t*>(smem_alloc(SMEM_SMSM_INT_INFO, entries * hosts * 4));
  if (!g_smsm.states || !g_smsm.masks) ERR_FATAL_FILE("smsm", "Bad pointer from smem_alloc.", 0, 0, 0);
  // Clears this host's column only; the other columns say what the other hosts watch.
  for (uint32_t e = 0; e < entries && e < SMSM_NUM_ENTRIES; e++) st32(mask_at(e, kThisHost), 0);
  DALSYSPropertyHandle props;
  if (DALSYS_GetDALPropertyHandleStr("/core/mproc/smsm", &props) != 0)
    ERR_FATAL_FILE("smsm", "smsm_target_init_interrupts: Cannot get DALProp handle.", 0, 0, 0);
  DALSYSPropertyVar var;
  if (DALSYS_GetPropertyValue(&props, "smsm_intr_enabled", 0, &var) != 0)
    ERR_FATAL_FILE("smsm", "smsm_target_init_interrupts: Cannot get smsm_intr_enabled DAL prop.", 0, 0, 0);
  for (uint32_t h = 0; h < kIntrHosts; h++) g_smsm.intr[h] = {kThisHost, kNoHost, 0, 0, kNoIrq};
  // The property holds one byte per host. A set byte for hosts 1 to 3 records the remote host but
  // leaves irq_in at kNoIrq, so no interrupt is used for them.
  for (uint32_t h = 0; h < 4 && h < var.dwLen; h++) {
    if (!var.Val.pbVal[h]) continue;
    g_smsm.intr[h].remote_host = h;
    if (h == 0) g_smsm.intr[h] = {kThisHost, 0, 4, 0, 66};  // only the application processor interrupts
  }
  for (uint32_t e = 0; e < SMSM_NUM_ENTRIES; e++) g_smsm.shadow[e] = {e, kOwner[e], 0};
  if (DAL_DeviceAttach(DALDEVICEID_IPCINT, &g_smsm.ipc) != 0)
    ERR_FATAL_FILE("smsm", "smsm_register_interrupt: Interrupt Handler creation failed!", 0, 0, 0);
  if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &g_smsm.intc) != 0)
    ERR_FATAL_FILE("smsm", "smsm_register_interrupt: Intr Cntrler Handle creation failed!", 0, 0, 0);
  for (uint32_t h = 0; h < kIntrHosts; h++) {
    if (g_smsm.intr[h].irq_in == kNoIrq) continue;
    if (DalInterruptController_RegisterISR(g_smsm.intc, g_smsm.intr[h].irq_in, smsm_isr,
                                           reinterpret_cast<void*>(static_cast<uintptr_t>(h)), 4) != 0)
      ERR_FATAL_FILE("smsm", "smsm_register_interrupt: SMSM ISR for host %d failed to register.", h, 0, 0);
  }
  // Takes the present words as the baseline, so bits a peer set earlier do not count as changes.
  for (uint32_t e = 0; e < entries && e < SMSM_NUM_ENTRIES; e++) g_smsm.shadow[e].value = word(e);
  // Comes after the lock, the owners and the interrupt device are set up, since the update uses
  // all three. A word that already has SMSM_INIT is kept; otherwise it is replaced whole.
  if (!(word(SMSM_PYXA_STATE) & SMSM_INIT)) smsm_state_update(SMSM_PYXA_STATE, 0xFFFFFFFF, SMSM_INIT | SMSM_RUN_QUIET);
  if (!smem_version_set(SMEM_VERSION_SMSM, 1, 0xFFFFFFFF))
    ERR_FATAL_FILE("smsm", "smsm_init: version (%d) does not match all procs!", 1, 0, 0);
}

uint32_t smsm_state_get(smsm_entry_type entry) {
  if (g_smsm.num_hosts == 0) ERR_FATAL_FILE("smsm", "smsm_state_get: smsm not initialized", 0, 0, 0);
  if (entry >= g_smsm.num_entries) ERR_FATAL_FILE("smsm", "Assertion (uint32)entry < smsm_info.num_entries failed", 0, 0, 0);
  return word(entry);
}

void smsm_state_update(smsm_entry_type entry, uint32_t clear_mask, uint32_t set_mask) {
  check_entry(entry);
  // The read-modify-write below is guarded by a local lock only, so it relies on each word having
  // a single writing processor.
  if (g_smsm.shadow[entry].owner != g_smsm.this_host)
    ERR_FATAL_FILE("smsm", "Assertion info->state_shadow[entry].owner == info->this_host failed", 0, 0, 0);
  DALSYS_SyncEnter(g_smsm.lock);
  uint32_t old_v = word(entry);
  // A bit in both masks ends up set, because setting comes last.
  uint32_t new_v = (old_v & ~clear_mask) | set_mask;
  st32(g_smsm.states, 4 * entry, new_v);
  g_smsm.shadow[entry].value = new_v;
  smem_barrier();
  DALSYS_SyncLeave(g_smsm.lock);
  for (uint32_t h = 0; h < kIntrHosts && h < g_smsm.num_hosts; h++) {
    if (h == g_smsm.this_host || g_smsm.intr[h].irq_in == kNoIrq) continue;
    // Each host's own mask decides: a bit written with the value it already had, or one the host
    // does not watch, raises nothing.
    if ((old_v ^ new_v) & ld32(mask_at(entry, h))) DalIPCInt_Raise(g_smsm.ipc, g_smsm.intr[h].out_proc, g_smsm.intr[h].out_bit);
  }
  DALSYS_SyncEnter(g_smsm.lock);
  // Runs with the lock held, whereas smsm_isr calls the same callbacks after leaving it; a
  // callback must suit both.
  run_callbacks(entry, old_v, new_v);
  DALSYS_SyncLeave(g_smsm.lock);
}

int32_t smsm_cb_register(smsm_entry_type entry, uint32_t mask, smsm_cb_type cb, void* data) {
  check_entry(entry);
  DALSYS_SyncEnter(g_smsm.lock);
  // pp addresses the link field itself, so it ends at the match or at the null tail, where a new
  // link can be stored directly.
  smsm_cb_link** pp = &g_smsm.cbs[entry];
  while (*pp && (*pp)->cb != cb) pp = &(*pp)->next;
  int32_t result;
  if (*pp) {
    if ((*pp)->data != data) {
      DALSYS_SyncLeave(g_smsm.lock);
      ERR_FATAL_FILE("smsm", "smsm_cb_register: cb_data must match existing callback registration", 0, 0, 0);
    }
    (*pp)->mask |= mask;
    result = 2;
  } else {
    auto* l = static_cast<smsm_cb_link*>(malloc(sizeof(smsm_cb_link)));
    if (!l) {
      DALSYS_SyncLeave(g_smsm.lock);
      ERR_FATAL_FILE("smsm", "smsm_cb_register: malloc of cb_link failed.", 0, 0, 0);
    }
    *l = {mask, cb, data, nullptr};
    *pp = l;
    // Only the newly watched bits catch up; the others keep their pending differences. With shadow
    // 0, word 0xC0 and mask 0x40 the shadow becomes 0x40, and 0x80 is still to be reported.
    g_smsm.shadow[entry].value = (g_smsm.shadow[entry].value & ~mask) | (word(entry) & mask);
    result = 1;
  }
  st32(mask_at(entry, g_smsm.this_host), ld32(mask_at(entry, g_smsm.this_host)) | mask);
  DALSYS_SyncLeave(g_smsm.lock);
  return result;
}

int32_t smsm_cb_deregister(smsm_entry_type entry, uint32_t mask, smsm_cb_type cb) {
  check_entry(entry);
  DALSYS_SyncEnter(g_smsm.lock);
  int32_t result = 0;
  for (smsm_cb_link** pp = &g_smsm.cbs[entry]; *pp; pp = &(*pp)->next) {
    if ((*pp)->cb != cb) continue;
    (*pp)->mask &= ~mask;
    if ((*pp)->mask == 0) {
      smsm_cb_link* dead = *pp;
      *pp = dead->next;
      free(dead);
      result = 2;
    } else {
      result = 1;
    }
    // Stopping is required as well as sufficient: a callback has one link per entry, and after the
    // tail is unlinked *pp is null, which the loop step would dereference.
    break;
  }
  own_mask_refresh(entry);
  DALSYS_SyncLeave(g_smsm.lock);
  return result;
}
