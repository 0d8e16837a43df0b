// The trace macrocell's configuration device (0x0200014D) and the helpers every
// debug-trace driver shares: claim tags and 4 KB mappings.
#include <cstring>

#include "dal_props.h"
#include "driver_slots.h"
#include "hw_wait.h"
#include "kdss_drivers.h"

namespace {

// Programs the trace macrocell through a DAL device and supplies the claim and mapping helpers.
// StmInit reads the claim tag and physical address from properties, maps the block into g_stm and
// configures it if it is not yet enabled. Control then changes single settings and Query reads two
// bits back, both refusing until the block is mapped. Register writes happen while a Claimed
// object lives: it unlocks and claims when built, releases and locks when destroyed.
constexpr uint32_t kMapProps = 0x80C80;  // device memory, read and write

// STM registers.
constexpr uint32_t kHwEventMaster = 0xD64;
constexpr uint32_t kPortEnable = 0xE00;
constexpr uint32_t kPortSelect = 0xE60;
constexpr uint32_t kMasterSelect = 0xE64;
constexpr uint32_t kTriggerControl = 0xE70;
constexpr uint32_t kControl = 0xE80;
constexpr uint32_t kTimestampFreq = 0xE8C;
constexpr uint32_t kSyncControl = 0xE90;
constexpr uint32_t kFeatures = 0xEA0;
constexpr uint32_t kControlEnable = 1u << 0, kControlTimestamps = 1u << 1, kControlSync = 1u << 2,
                   kControlBit5 = 1u << 5;
constexpr uint32_t kTraceId = 16;

struct Stm {
  uint32_t base;       // virtual base of the STM block
  uint32_t claim_tag;
  uint32_t features;   // bits 22..23 of the feature word
  DALSYSMemObj mem;
};
Stm g_stm;

uint32_t Reg(uint32_t off) { return in_dword(g_stm.base + off); }
void SetReg(uint32_t off, uint32_t v) { out_dword(g_stm.base + off, v); }
void Modify(uint32_t off, uint32_t clear, uint32_t set) { SetReg(off, (Reg(off) & ~clear) | set); }

// Each operation holds the claim for its register writes.
struct Claimed {
  // Needs g_stm.base and g_stm.claim_tag already filled in. Claims must not nest, because the
  // inner release would lock the registers while the outer holder still writes.
  Claimed() { kdss_claim(g_stm.base, g_stm.claim_tag); }
  ~Claimed() { kdss_release(g_stm.base, g_stm.claim_tag); }
};

// Mode 0 keeps the low 10 bits, so 0x7FF becomes 0x3FF; mode 1 clamps to 12..27, so 5 becomes 12
// and 40 becomes 27.
uint32_t SyncCount(uint32_t value, bool mode1) {
  if (!mode1) return value & 0x3FF;
  return value < 12 ? 12 : value > 27 ? 27 : value;
}

DALResult StmInit(DALDrvCtxt*) {
  DALSYSPropertyHandle props;
  DALSYSPropertyVar var;
  if (DALSYS_GetDALPropertyHandle(DALDEVICEID_STM_CONFIG, &props) != DAL_SUCCESS) return DAL_ERROR;
  if (DALSYS_GetPropertyValue(&props, "stm_claim_tag", 0, &var) != DAL_SUCCESS) return DAL_ERROR;
  g_stm.claim_tag = var.Val.dwVal & 0xF;
  if (DALSYS_GetPropertyValue(&props, "stm_phys_addr", 0, &var) != DAL_SUCCESS) return DAL_ERROR;
  g_stm.base = kdss_map_page(var.Val.dwVal, &g_stm.mem);
  if (!g_stm.base) return DAL_ERROR;
  g_stm.features = Reg(kFeatures) & (3u << 22);
  Claimed c;
  // A macrocell found enabled keeps its settings. Only a disabled one is programmed, and its
  // enable bit is set last, so that it starts with the whole configuration in place.
  if (!(Reg(kControl) & kControlEnable)) {
    Modify(kMasterSelect, ~(0xFFu << 15), 0);  // mode bit off, the master field kept
    SetReg(kPortEnable, 0xFFFFFFFFu);
    SetReg(kPortSelect, 0);
    Modify(kControl, 0x7Fu << 16, kControlTimestamps | kTraceId << 16);
    SetReg(kTriggerControl, (Reg(kTriggerControl) & 0x1F) | 1u << 4);
    SetReg(kSyncControl, 0xFFFu & ~3u);  // count 0x3FF in bits 2..11, mode 0
    Modify(kControl, 0, kControlEnable);
  }
  return DAL_SUCCESS;
}

DALResult StmDeinit(DALDrvCtxt*) {
  if (!g_stm.base) return DAL_SUCCESS;
  Claimed c;
  Modify(kControl, kControlEnable, 0);
  return DAL_SUCCESS;
}

void OnOff(uint32_t off, uint32_t bit, uint32_t on) { Modify(off, bit, on ? bit : 0); }

DALResult Control(DalDeviceHandle*, uint32_t op, uint32_t value) {
  if (!g_stm.base) return DAL_ERROR;
  // Held across the whole switch: each return, the refusals included, releases the claim through
  // the destructor.
  Claimed c;
  switch (op) {
    // The value is ignored, so 0 enables too; StmDeinit is what clears this bit.
    case STM_CTRL_ENABLE: Modify(kControl, 0, kControlEnable); return DAL_SUCCESS;
    case STM_CTRL_PORTS: SetReg(kPortEnable, value ? 0xFFFFFFFFu : 0); return DAL_SUCCESS;
    case STM_CTRL_HWEVENT:
      // Enabling the hardware-event master also clears its bit 3.
      Modify(kHwEventMaster, value ? 1u << 3 : 1u, value ? 1u : 0);
      return DAL_SUCCESS;
    case STM_CTRL_BIT5: OnOff(kControl, kControlBit5, value); return DAL_SUCCESS;
    case STM_CTRL_TIMESTAMPS: OnOff(kControl, kControlTimestamps, value); return DAL_SUCCESS;
    case STM_CTRL_TS_FREQ: SetReg(kTimestampFreq, value); return DAL_SUCCESS;
    case STM_CTRL_TS_FREQ_REWRITE:
      if (!value) return DAL_ERROR;
      SetReg(kTimestampFreq, Reg(kTimestampFreq));
      return DAL_SUCCESS;
    case STM_CTRL_SYNC:
      if (!g_stm.features) return DAL_ERROR;  // no synchronisation in this macrocell
      OnOff(kControl, kControlSync, value);
      return DAL_SUCCESS;
    case STM_CTRL_SYNC_COUNT:
    case STM_CTRL_SYNC_COUNT_MODE1: {
      const bool mode1 = op == STM_CTRL_SYNC_COUNT_MODE1;
      // Writes the whole register, so mode 0 also clears a mode bit left from mode 1. Count 20 in
      // mode 1 gives 1 << 12 | 20 << 2, which is 0x1050.
      SetReg(kSyncControl, (mode1 ? 1u << 12 : 0) | SyncCount(value, mode1) << 2);
      return DAL_SUCCESS;
    }
    default: return DAL_ERROR;
  }
}

DALResult Query(DalDeviceHandle*, uint32_t op, uint32_t* out) {
  if (!out || !g_stm.base) return DAL_ERROR;
  switch (op) {
    case STM_QUERY_ENABLED: *out = Reg(kControl) & kControlEnable; return DAL_SUCCESS;
    case STM_QUERY_HWEVENT: *out = Reg(kHwEventMaster) & 1u; return DAL_SUCCESS;
    default: return DAL_ERROR;
  }
}

struct StmDrv {
  DALDrvCtxt base;
  DALDevCtxt dev;
};
StmDrv g_drv = {{StmInit, StmDeinit, 1, sizeof(DALDevCtxt), 0, 0}, {}};
DALClientCtxt g_client;
DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph);
const DalSTMCfgInterface kInterface = {
    {Attach, driver_slots::Detach, driver_slots::Zero, driver_slots::Zero, driver_slots::Open, driver_slots::Zero,
     driver_slots::Info<0x10000>, driver_slots::Power, driver_slots::SysRequest},
    Control, Query};
DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  return driver_slots::AttachShared(id, &g_drv.base, &g_client, &kInterface.common, ph);
}
const DALDEVICEID kIds[] = {DALDEVICEID_STM_CONFIG};

}  // namespace

const DALREG_DriverInfo DALSTMCfg_DriverInfo = {Attach, 1, kIds};

void kdss_claim(uint32_t base, uint32_t tag) {
  kdss_unlock(base);
  // Each evaluation of the condition writes the tag and reads it back, so the claim counts as held
  // only once every tag bit shows.
  HW_WAIT_OR_FATAL("kdss_claim", "KDSS claim tag 0x%x not held in %d us", base,
                   (out_dword(base + KDSS_CLAIM_SET, tag), (in_dword(base + KDSS_CLAIM_CLEAR) & tag) == tag),
                   HW_WAIT_POLL_US, HW_WAIT_BOUND_US);
}

void kdss_release(uint32_t base, uint32_t tag) {
  // The tag is cleared while the registers are still unlocked; locking first would put this write
  // behind the lock.
  out_dword(base + KDSS_CLAIM_CLEAR, tag);
  kdss_lock(base);
}

// Maps the one 4 KB page holding phys and returns the virtual address of phys itself: 0xFC321E80
// maps page 0xFC321000 and adds 0xE80 back. Returns 0 on failure; nothing past the end of that
// page is covered.
uint32_t kdss_map_page(uint32_t phys, DALSYSMemObj* obj) {
  DALSYSMemHandle mem = nullptr;
  DALSYSMemInfo info = {};
  if (DALSYS_MemRegionAlloc(kMapProps, DALSYS_MEM_ADDR_NOT_SPECIFIED, phys & ~0xFFFu, 0x1000, &mem, obj) !=
          DAL_SUCCESS ||
      DALSYS_MemInfo(mem, &info) != DAL_SUCCESS)
    return 0;
  return info.VirtualAddr + (phys & 0xFFFu);
}
