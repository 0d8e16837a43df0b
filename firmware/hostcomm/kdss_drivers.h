// The debug-trace device drivers: the trace macrocell's configuration (STM), its
// stimulus-port allocator, the trace funnels, the trace sink (memory controllers,
// replicator and bridge) and the hardware-event registers. Every register access to
// a component happens between the unlock and lock writes of its lock-access register;
// programming a component also holds its claim tag.
#pragma once

#include <cstdint>

#include "chip_io.h"
#include "dal_device.h"
#include "dalsys.h"

constexpr DALDEVICEID DALDEVICEID_STM_CONFIG = 0x0200014D;
constexpr DALDEVICEID DALDEVICEID_STM_TRACE = 0x0200014E;
constexpr DALDEVICEID DALDEVICEID_TFUNNEL = 0x0200014F;
constexpr const char* DALDEVICEID_TMC_NAME = "DALDEVICEID_TMC";
constexpr const char* DALDEVICEID_HWEVENT_NAME = "DALDEVICEID_HWEVENT";
constexpr uint32_t DAL_STM_TRACE_VERSION = 0x10001;

// Common CoreSight registers of every component.
constexpr uint32_t KDSS_CLAIM_SET = 0xFA0;
constexpr uint32_t KDSS_CLAIM_CLEAR = 0xFA4;
constexpr uint32_t KDSS_LOCK_ACCESS = 0xFB0;
constexpr uint32_t KDSS_UNLOCK_KEY = 0xC5ACCE55;
constexpr uint32_t KDSS_LOCK_KEY = 0x3A5331AA;

inline void kdss_unlock(uint32_t base) { out_dword(base + KDSS_LOCK_ACCESS, KDSS_UNLOCK_KEY); }
inline void kdss_lock(uint32_t base) { out_dword(base + KDSS_LOCK_ACCESS, KDSS_LOCK_KEY); }
// Unlocks and takes the claim tag (waits, bounded, until claim-clear reads it back).
void kdss_claim(uint32_t base, uint32_t tag);
// Gives the claim tag back and locks.
void kdss_release(uint32_t base, uint32_t tag);
// Maps the 4 KB page of a physical address through a memory-region object kept in
// *obj: the virtual address of phys, 0 when it cannot be mapped. Memory objects are
// never taken back; a page released is simply no longer used, and mapping it again
// finds the same region.
uint32_t kdss_map_page(uint32_t phys, DALSYSMemObj* obj);

// --- STM configuration -------------------------------------------------------------------
enum : uint32_t {
  STM_CTRL_ENABLE = 0,
  STM_CTRL_PORTS = 1,
  STM_CTRL_HWEVENT = 2,
  STM_CTRL_BIT5 = 4,
  STM_CTRL_TIMESTAMPS = 5,
  STM_CTRL_TS_FREQ = 6,
  STM_CTRL_TS_FREQ_REWRITE = 7,
  STM_CTRL_SYNC = 8,
  STM_CTRL_SYNC_COUNT = 9,
  STM_CTRL_SYNC_COUNT_MODE1 = 10,
};
enum : uint32_t { STM_QUERY_ENABLED = 0, STM_QUERY_HWEVENT = 2 };
struct DalSTMCfgInterface {
  DalDevice common;
  DALResult (*Control)(DalDeviceHandle* h, uint32_t op, uint32_t value);
  DALResult (*Query)(DalDeviceHandle* h, uint32_t op, uint32_t* out);
};
inline DALResult DalSTMCfg_Control(DalDeviceHandle* h, uint32_t op, uint32_t value) {
  return h ? reinterpret_cast<const DalSTMCfgInterface*>(h->pVtbl)->Control(h, op, value) : DAL_ERROR;
}
inline DALResult DalSTMCfg_Query(DalDeviceHandle* h, uint32_t op, uint32_t* out) {
  return h ? reinterpret_cast<const DalSTMCfgInterface*>(h->pVtbl)->Query(h, op, out) : DAL_ERROR;
}

// --- STM stimulus ports --------------------------------------------------------------------
struct DalSTMTraceInterface {
  DalDevice common;
  DALResult (*AllocPort)(DalDeviceHandle* h, uint32_t* virt, uint32_t* dma_phys);
  DALResult (*FreePort)(DalDeviceHandle* h, uint32_t virt);
};
inline DALResult DalSTMTrace_AllocPort(DalDeviceHandle* h, uint32_t* virt, uint32_t* dma_phys) {
  return h ? reinterpret_cast<const DalSTMTraceInterface*>(h->pVtbl)->AllocPort(h, virt, dma_phys) : DAL_ERROR;
}
inline DALResult DalSTMTrace_FreePort(DalDeviceHandle* h, uint32_t virt) {
  return h ? reinterpret_cast<const DalSTMTraceInterface*>(h->pVtbl)->FreePort(h, virt) : DAL_ERROR;
}
// Blocks of 16 ports mapped now (both ranges).
uint32_t kdss_stm_sp_blocks(void);

// --- Trace funnels -------------------------------------------------------------------------
enum : uint32_t { TFUNNEL_PORT_ENABLE = 0, TFUNNEL_PORT_PRIORITY = 1, TFUNNEL_PORT_STATUS = 2 };
struct TFunnelControlParam {
  const char* property;  // names a list of {funnel port, funnel index}
  uint32_t value;
};
struct DalTFunnelInterface {
  DalDevice common;
  DALResult (*ControlPort)(DalDeviceHandle* h, uint32_t op, TFunnelControlParam* param);
  DALResult (*DisableAll)(DalDeviceHandle* h);
};
inline DALResult DalTFunnel_ControlPort(DalDeviceHandle* h, uint32_t op, TFunnelControlParam* p) {
  return h ? reinterpret_cast<const DalTFunnelInterface*>(h->pVtbl)->ControlPort(h, op, p) : DAL_ERROR;
}
inline DALResult DalTFunnel_DisableAll(DalDeviceHandle* h) {
  return h ? reinterpret_cast<const DalTFunnelInterface*>(h->pVtbl)->DisableAll(h) : DAL_ERROR;
}

// --- Trace sink ----------------------------------------------------------------------------
enum : uint32_t { TMC_QUERY_WRITE_POINTER = 0, TMC_QUERY_LEVEL = 1 };
enum : uint32_t { TMC_FLUSH_WAIT = 1u << 0, TMC_FLUSH_STOP = 1u << 1 };
struct DalTMCInterface {
  DalDevice common;
  DALResult (*SetMode)(DalDeviceHandle* h, uint32_t mode);
  DALResult (*GetBuffer)(DalDeviceHandle* h, uint32_t* address, uint32_t* size);
  DALResult (*SetBuffer)(DalDeviceHandle* h, uint32_t address, uint32_t size);
  DALResult (*Enable)(DalDeviceHandle* h);
  DALResult (*Disable)(DalDeviceHandle* h);
  DALResult (*Read)(DalDeviceHandle* h, uint32_t* buffer, uint32_t words, uint32_t* count);
  DALResult (*Flush)(DalDeviceHandle* h, uint32_t flags);
  DALResult (*Query)(DalDeviceHandle* h, uint32_t what, uint32_t* out);
  DALResult (*SetProperty)(DalDeviceHandle* h, uint32_t property, uint32_t value);
};
inline const DalTMCInterface* DalTMC_Table(DalDeviceHandle* h) {
  return reinterpret_cast<const DalTMCInterface*>(h->pVtbl);
}

// --- Hardware events -----------------------------------------------------------------------
struct DalHWEventInterface {
  DalDevice common;
  DALResult (*SetRegister)(DalDeviceHandle* h, uint32_t address, uint32_t value, uint8_t* status);
  DALResult (*ApplyConfig)(DalDeviceHandle* h);
};
inline DALResult DalHWEvent_SetRegister(DalDeviceHandle* h, uint32_t address, uint32_t value, uint8_t* status) {
  return h ? reinterpret_cast<const DalHWEventInterface*>(h->pVtbl)->SetRegister(h, address, value, status)
           : DAL_ERROR;
}
inline DALResult DalHWEvent_ApplyConfig(DalDeviceHandle* h) {
  return h ? reinterpret_cast<const DalHWEventInterface*>(h->pVtbl)->ApplyConfig(h) : DAL_ERROR;
}

extern const DALREG_DriverInfo DALSTMCfg_DriverInfo;
extern const DALREG_DriverInfo DALSTMTrace_DriverInfo;
extern const DALREG_DriverInfo DALTFunnel_DriverInfo;
extern const DALREG_DriverInfo DALTMC_DriverInfo;
extern const DALREG_DriverInfo DALHWEvent_DriverInfo;
// The five drivers join the image's list (before the system layer starts).
void kdss_register_drivers(void);
