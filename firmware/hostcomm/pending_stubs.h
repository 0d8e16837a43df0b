// Services of the platform drivers that are not built yet, with their final
// names and signatures: register-space mapping and inter-processor interrupts,
// and the interrupt controller's registration calls. Each records its calls.
#pragma once

#include <cstdint>

#include "dal_device.h"

// --- Register-space mapping and inter-processor interrupts ----------------------------
constexpr DALDEVICEID DALDEVICEID_HWIO = 0x02000070;
constexpr DALDEVICEID DALDEVICEID_IPCINT = 0x02000099;
constexpr DALDEVICEID DALDEVICEID_CHIPINFO = 0x0200006F;
DALResult DalHWIO_MapRegion(DalDeviceHandle* h, const char* name, uint8_t** virt_base);
DALResult DalIPCInt_Raise(DalDeviceHandle* h, uint32_t target, uint32_t interrupt);

// --- Interrupt controller ---------------------------------------------------------------
constexpr DALDEVICEID DALDEVICEID_INTERRUPTCONTROLLER = 0x02000004;
typedef uint32_t DALInterruptID;
typedef void (*DALISR)(void* ctx);
typedef void* DALISRCtx;
constexpr uint32_t DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER = 4;
DALResult DalInterruptController_RegisterISR(DalDeviceHandle* h, DALInterruptID id, DALISR isr,
                                             DALISRCtx ctx, uint32_t word);
DALResult DalInterruptController_Unregister(DalDeviceHandle* h, DALInterruptID id);
DALResult DalInterruptController_InterruptTrigger(DalDeviceHandle* h, DALInterruptID id);

struct pending_hostcomm_counts {
  uint32_t map_region;
  uint32_t ipc_raise;
  uint32_t last_ipc_target;
  uint32_t last_ipc_bit;
  uint32_t register_isr;
  uint32_t unregister;
  uint32_t trigger;
};
extern pending_hostcomm_counts pending_hostcomm_calls;

// --- Message RAM trace and the fatal path's trace save (wait for the trace service) ---
void f3_trace_save(const void* desc, const uint32_t* args, uint32_t nargs, const void* packet,
                   uint32_t kind);
void err_f3_trace_save_msg(uint16_t line, const char* file);

// --- Built-in diag commands (wait for the built-in command tables) ----------------------
void diagdiag_tbl_init(void);         // the built-in tables
void diagdiag_ssid50_tbl_init(void);  // subsystem 50, once after start

// --- Watchdog (waits for the watchdog) --------------------------------------------------
int32_t dog_register(void* tcb, uint32_t timeout_ms, uint32_t flags);
uint32_t dog_get_report_period(int32_t id);
void dog_report(int32_t id);

struct pending_diag_counts {
  uint32_t trace_saves;
  uint32_t err_trace_saves;
  uint32_t builtin_tables;
  uint32_t ssid50_tables;
  uint32_t dog_registers;
  uint32_t dog_reports;
};
extern pending_diag_counts pending_diag_calls;
