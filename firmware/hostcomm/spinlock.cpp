// Cross-processor spinlocks: hardware mutex registers that latch the first
// owner tag written while they read 0.
#include "spinlock.h"

#include "chip_io.h"
#include "dal_chipinfo.h"
#include "err.h"
#include "hw_wait.h"
#include "smem_internal.h"

namespace {

struct spin_lock_layer_type {
  uint32_t region_addr;  // item 7, recorded for the other processors' tools
  uint32_t num_locks;
  DALSYSSyncHandle local_lock;
  uint32_t nest[SMEM_NUM_SPINLOCKS];
};
spin_lock_layer_type g_spin;
DalDeviceHandle* g_chipinfo;

uint32_t mutex_reg(uint32_t id) {
  return smem_state.hw_mutex_base + SMEM_HW_MUTEX_OFFSET + SMEM_HW_MUTEX_STRIDE * id;
}

}  // namespace

void smem_spin_lock_init(uint32_t region_addr) {
  DALResult ret = DAL_DeviceAttach(DALDEVICEID_CHIPINFO_DEVICE, &g_chipinfo);
  if (!(ret == 0 && g_chipinfo != nullptr))
    ERR_FATAL_FILE("spinlock", "Assertion ret == DAL_SUCCESS && hChipinfo != NULL failed", 0, 0, 0);
  g_spin.region_addr = region_addr;
  g_spin.num_locks = SMEM_NUM_SPINLOCKS;
  if (DALSYS_SyncCreate(0, &g_spin.local_lock, nullptr) != 0)
    ERR_FATAL_FILE("spinlock_cs", "smem_spin_lock_cs_init: Critical section creation failed", 0, 0, 0);
}

void spin_lock(uint32_t id) {
  if (id >= SMEM_NUM_SPINLOCKS) ERR_FATAL_FILE("spinlock", "Invalid argument to spin_lock", 0, 0, 0);
  DALSYS_SyncEnter(g_spin.local_lock);
  g_spin.nest[id]++;
  uint32_t reg = mutex_reg(id);
  if ((in_dword(reg) & 0xFF) == SMEM_SPINLOCK_OWNER_TAG) return;
  // Another processor may hold it: try again every poll while virtual time runs,
  // so that it gets to release it.
  HW_WAIT_OR_FATAL("spinlock", "spin_lock: lock %d not released in %d us", id,
                   (out_dword(reg, SMEM_SPINLOCK_OWNER_TAG),
                    (in_dword(reg) & 0xFF) == SMEM_SPINLOCK_OWNER_TAG),
                   HW_WAIT_POLL_US, HW_WAIT_BOUND_US);
}

void spin_unlock(uint32_t id) {
  if (id >= SMEM_NUM_SPINLOCKS) ERR_FATAL_FILE("spinlock", "Invalid argument to spin_unlock", 0, 0, 0);
  if (g_spin.nest[id] != 0 && --g_spin.nest[id] == 0) out_dword(mutex_reg(id), 0);
  DALSYS_SyncLeave(g_spin.local_lock);
}

uint32_t spin_lock_owner(uint32_t id) {
  return id < SMEM_NUM_SPINLOCKS ? in_dword(mutex_reg(id)) & 0xFF : 0;
}
