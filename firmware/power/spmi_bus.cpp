#include "spmi_bus.h"

#include "busywait.h"
#include "chip_io.h"
#include "dal_clock.h"
#include "dal_hwio.h"
#include "dal_props.h"
#include "dalsys.h"
#include "hw_wait.h"
#include "ulog.h"

namespace {

constexpr uint32_t kRing = 10;
constexpr uint32_t kChunk = 8;
constexpr uint32_t kPolls = 100;
constexpr uint32_t kLevelFatal = 1;
constexpr uint32_t kLevelError = 2;

struct Bus {
  bool initialised;
  uint32_t channel;
  uint32_t base;
  bool polling;
  uint32_t log_level;
  ULogHandle log;
  SpmiBus_TraceEntry ring[kRing];
  uint32_t index;
  SpmiBus_TraceEntry last_failure, last_failure_copy;
  uint8_t freeze;
  bool mismatch;
  DalDeviceHandle* clock;
  ClockIdType ser_clk, ahb_clk;
  DalDeviceHandle* hwio;
};
Bus g_bus;

uint32_t Reg(uint32_t offset) { return g_bus.base + 0xF800 + 0x80 * g_bus.channel + offset; }

uint64_t Now() { return in_dword(0xFB212000); }

void Report(uint32_t level, uint32_t nargs, const char* fmt, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0,
            uint32_t d = 0, uint32_t e = 0, uint32_t f = 0) {
  if (!g_bus.log || g_bus.log_level == 0 || (level == kLevelError && g_bus.log_level < 2)) return;
  ULogFront_RealTimePrintf(g_bus.log, 0, level == kLevelFatal ? "SPMI_LOG_LEVEL_FATAL_ERROR" : "SPMI_LOG_LEVEL_ERROR");
  ULogFront_RealTimePrintf(g_bus.log, nargs, fmt, a, b, c, d, e, f);
}

uint32_t Initialize() {
  DALSYSPropertyHandle props;
  DALSYSPropertyVar var;
  DALResult r = DALSYS_GetDALPropertyHandleStr("DALDEVICEID_SPMI_DEVICE", &props);
  if (r != DAL_SUCCESS) {
    Report(kLevelFatal, 1, "SpmiBus: SpmiBus_OsInit : ***SPMI_FATAL_ERROR*** Unable to get property handle, Result: %d", r);
    return SPMI_BUS_FAILURE_INIT_FAILED;
  }
  g_bus.log_level = DALSYS_GetPropertyValue(&props, "logging_level", 0, &var) == DAL_SUCCESS ? var.Val.dwVal : 0;
  if (g_bus.log_level > 5) g_bus.log_level = 5;
  if (!g_bus.log) ULogFront_RealTimeInit(&g_bus.log, "SPMI_LOG", 2048, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS);
  uint32_t base = 0;
  if (DALSYS_GetPropertyValue(&props, "core_base_name", 0, &var) != DAL_SUCCESS) {
    Report(kLevelFatal, 1, "SpmiBus: SpmiBus_SwInit : ***SPMI_FATAL_ERROR*** Unable to read core_base_name from properties, Result: %d", 1);
    return SPMI_BUS_FAILURE_INIT_FAILED;
  }
  const char* name = var.Val.pszVal;
  if (!g_bus.hwio && DAL_DeviceAttach(DALDEVICEID_HWIO, &g_bus.hwio) != DAL_SUCCESS) g_bus.hwio = nullptr;
  if (g_bus.hwio) {
    r = DalHWIO_MapRegion(g_bus.hwio, name, &base);
    if (r != DAL_SUCCESS) {
      Report(kLevelFatal, 1, "SpmiBus: SpmiBus_SwInit : ***SPMI_FATAL_ERROR*** DalHWIO_MapRegion on HWIO failed with status %d", r);
      return SPMI_BUS_FAILURE_INIT_FAILED;
    }
  } else if (DALSYS_GetPropertyValue(&props, "core_base_physical_address", 0, &var) == DAL_SUCCESS) {
    base = var.Val.dwVal;
  } else {
    Report(kLevelFatal, 1, "SpmiBus: SpmiBus_SwInit : ***SPMI_FATAL_ERROR*** Unable to read core_base_physical_address from properties, Result: %d", 1);
    return SPMI_BUS_FAILURE_INIT_FAILED;
  }
  if (!base) {
    Report(kLevelFatal, 1, "SpmiBus: SpmiBus_SwInit : ***SPMI_FATAL_ERROR*** Mapped Virtual Address is NULL, Result: %d", 1);
    return SPMI_BUS_FAILURE_INIT_FAILED;
  }
  g_bus.base = base;
  g_bus.polling = DALSYS_GetPropertyValue(&props, "polling_mode", 0, &var) == DAL_SUCCESS ? var.Val.dwVal != 0 : true;
  const bool ser = DALSYS_GetPropertyValue(&props, "spmi_ser_clk", 0, &var) == DAL_SUCCESS;
  const char* ser_name = ser ? var.Val.pszVal : nullptr;
  const bool ahb = DALSYS_GetPropertyValue(&props, "spmi_ahb_clk", 0, &var) == DAL_SUCCESS;
  const char* ahb_name = ahb ? var.Val.pszVal : nullptr;
  if ((ser_name || ahb_name) && DAL_DeviceAttach(DALDEVICEID_CLOCK, &g_bus.clock) == DAL_SUCCESS) {
    if (ser_name) DalClock_GetClockId(g_bus.clock, ser_name, &g_bus.ser_clk);
    if (ahb_name) DalClock_GetClockId(g_bus.clock, ahb_name, &g_bus.ahb_clk);
  }
  if (DALSYS_GetPropertyValue(&props, "this_owner_number", 0, &var) != DAL_SUCCESS) {
    Report(kLevelFatal, 1, "SpmiBus: SpmiBus_ChipInit : ***SPMI_FATAL_ERROR*** Unable to read this_owner_number from properties, Result: %d", 1);
    return SPMI_BUS_FAILURE_INIT_FAILED;
  }
  g_bus.channel = var.Val.dwVal;
  g_bus.index = 0;
  g_bus.initialised = true;
  return SPMI_BUS_SUCCESS;
}

// 0 not configured, 1 off, 2 on.
uint32_t ClockState(ClockIdType id) {
  if (!g_bus.clock || !id) return 0;
  uint8_t on = 0;
  DalClock_IsClockOn(g_bus.clock, id, &on);
  return on ? 2 : 1;
}

// Reads the status once into *status; done once bit 0 is set.
bool StatusDone(void* status) {
  uint32_t v = in_dword(Reg(0x08));
  *static_cast<uint32_t*>(status) = v;
  return (v & 1u) != 0;
}

uint32_t WaitForStatusDone() {
  uint32_t status = 0;
  bool done = g_bus.polling ? hw_wait_polls(StatusDone, &status, 1, kPolls - 1) : StatusDone(&status);
  uint32_t result = !done ? SPMI_BUS_FAILURE_TRANSACTION_TIMEOUT
                    : (status & 2) ? SPMI_BUS_FAILURE_TRANSACTION_DENIED
                    : (status & 4) ? SPMI_BUS_FAILURE_TRANSACTION_FAILED
                    : (status & 8) ? SPMI_BUS_FAILURE_TRANSACTION_DROPPED
                                   : SPMI_BUS_SUCCESS;
  if (result != SPMI_BUS_SUCCESS) {
    uint32_t ser = ClockState(g_bus.ser_clk), ahb = ClockState(g_bus.ahb_clk);
    if (ser == 1) result = SPMI_BUS_FAILURE_SERIAL_CLK_IS_OFF;
    else if (ahb == 1) result = SPMI_BUS_FAILURE_AHB_CLK_IS_OFF;
    Report(kLevelError, 4,
           "SpmiBus: SpmiBus_WaitForStatusDone: ***SPMI_ERROR*** Result: %d, Channel Status: 0x%x, Serial Clk State: %d, AHB Clk State: %d",
           result, status, ser, ahb);
  }
  return result;
}

uint32_t CommandWord(uint32_t opcode, uint32_t priority, uint32_t slave, uint32_t address, uint32_t bytes) {
  return opcode << 27 | (priority & 1) << 26 | (slave & 0xF) << 20 | (address & 0xFFFF) << 4 | ((bytes ? bytes - 1 : 0) & 0xF);
}

SpmiBus_TraceEntry& Begin(uint8_t type, uint32_t slave, uint32_t address, uint32_t length) {
  SpmiBus_TraceEntry& e = g_bus.ring[g_bus.index % kRing];
  e = {1, 0, 0, type, slave, address, length, Now(), 0};
  return e;
}

uint32_t End(SpmiBus_TraceEntry& e, uint8_t type, uint32_t slave, uint32_t address, uint32_t length, uint32_t result) {
  if (e.type != type || e.slave != slave || e.address != address || e.length != length) g_bus.mismatch = true;
  e.completed = 1;
  e.result = static_cast<uint8_t>(result);
  e.end = Now();
  if (result != SPMI_BUS_SUCCESS) {
    g_bus.last_failure = e;
    if (g_bus.freeze != 1) g_bus.last_failure_copy = e;
  }
  g_bus.index = (g_bus.index + 1) % kRing;
  return result;
}

bool Valid(uint32_t slave, uint32_t priority, uint32_t address) { return slave < 16 && priority < 2 && address < 0x10000; }

uint32_t Read(uint32_t slave, uint32_t priority, uint32_t address, uint8_t* data, uint32_t length, uint32_t* read) {
  uint32_t done = 0, result = SPMI_BUS_SUCCESS;
  while (done < length) {
    uint32_t n = length - done < kChunk ? length - done : kChunk;
    out_dword(Reg(0x00), CommandWord(1, priority, slave, address + done, n));
    result = WaitForStatusDone();
    if (result != SPMI_BUS_SUCCESS) break;
    uint32_t w[2] = {in_dword(Reg(0x18)), n > 4 ? in_dword(Reg(0x1C)) : 0};
    for (uint32_t i = 0; i < n; ++i) data[done + i] = static_cast<uint8_t>(w[i / 4] >> (8 * (i % 4)));
    done += n;
  }
  if (read) *read = done;
  return result;
}

uint32_t Write(uint32_t slave, uint32_t priority, uint32_t address, const uint8_t* data, uint32_t length) {
  for (uint32_t done = 0; done < length;) {
    uint32_t n = length - done < kChunk ? length - done : kChunk;
    uint32_t w[2] = {0, 0};
    for (uint32_t i = 0; i < n; ++i) w[i / 4] |= uint32_t{data[done + i]} << (8 * (i % 4));
    out_dword(Reg(0x10), w[0]);
    if (n > 4) out_dword(Reg(0x14), w[1]);
    out_dword(Reg(0x00), CommandWord(0, priority, slave, address + done, n));
    uint32_t result = WaitForStatusDone();
    if (result != SPMI_BUS_SUCCESS) return result;
    done += n;
  }
  return SPMI_BUS_SUCCESS;
}

}  // namespace

uint32_t SpmiBus_Init(void) {
  if (g_bus.initialised) return SPMI_BUS_SUCCESS;
  uint32_t r = Initialize();
  if (r != SPMI_BUS_SUCCESS)
    Report(kLevelFatal, 1, "SpmiBus: SpmiBus_Initialize: ***SPMI_FATAL_ERROR*** SpmiBus_OsInit failed, Result: %d", r);
  return r;
}

void SpmiBus_DeInit(void) {
  if (g_bus.clock) DAL_DeviceDetach(g_bus.clock);
  if (g_bus.hwio) DAL_DeviceDetach(g_bus.hwio);
  g_bus.clock = g_bus.hwio = nullptr;
  g_bus.initialised = false;
}

uint32_t SpmiBus_ReadLong(uint32_t slave, uint32_t priority, uint32_t address, uint8_t* data, uint32_t length,
                          uint32_t* read) {
  if (read) *read = 0;
  SpmiBus_TraceEntry& e = Begin(1, slave, address, length);
  uint32_t r = SpmiBus_Init();
  if (r != SPMI_BUS_SUCCESS) {
    Report(kLevelFatal, 1, "SpmiBus: SpmiBus_ReadLong : ***SPMI_FATAL_ERROR*** Spmi Bus Init failed, Status: %d", r);
    return End(e, 1, slave, address, length, r);
  }
  if (!Valid(slave, priority, address) || !data || length == 0) {
    r = SPMI_BUS_FAILURE_INVALID_PARAMETER;
    Report(kLevelError, 6,
           "SpmiBus: SpmiBus_ReadLong : ***SPMI_ERROR*** Invalid Parameters: result: %d, uSlaveId: 0x%x, eAccessPriority: %d, uRegisterAddress: 0x%x, pucData: 0x%x, uDataLen: %d",
           r, slave, priority, address, ulog_address(data), length);
    return End(e, 1, slave, address, length, r);
  }
  r = Read(slave, priority, address, data, length, read);
  if (r != SPMI_BUS_SUCCESS)
    Report(kLevelError, 6,
           "SpmiBus: SpmiBus_ReadLong: ***SPMI_ERROR*** Read failed with result: %d, uSlaveId: 0x%x, eAccessPriority: %d, uRegisterAddress: 0x%x, pucData: 0x%x, uDataLen: %d",
           r, slave, priority, address, ulog_address(data), length);
  return End(e, 1, slave, address, length, r);
}

uint32_t SpmiBus_WriteLong(uint32_t slave, uint32_t priority, uint32_t address, const uint8_t* data,
                           uint32_t length) {
  SpmiBus_TraceEntry& e = Begin(2, slave, address, length);
  uint32_t r = SpmiBus_Init();
  if (r != SPMI_BUS_SUCCESS) {
    Report(kLevelFatal, 1, "SpmiBus: SpmiBus_WriteLong : ***SPMI_FATAL_ERROR*** Spmi Bus Init failed, Status: %d", r);
    return End(e, 2, slave, address, length, r);
  }
  if (!Valid(slave, priority, address) || !data || length == 0) {
    r = SPMI_BUS_FAILURE_INVALID_PARAMETER;
    Report(kLevelError, 6,
           "SpmiBus: SpmiBus_WriteLong : ***SPMI_ERROR*** Invalid Parameters: result: %d, uSlaveId: 0x%x, eAccessPriority: %d, uRegisterAddress: 0x%x, pucData: 0x%x, uDataLen: %d",
           r, slave, priority, address, ulog_address(data), length);
    return End(e, 2, slave, address, length, r);
  }
  r = Write(slave, priority, address, data, length);
  if (r != SPMI_BUS_SUCCESS)
    Report(kLevelError, 6,
           "SpmiBus: SpmiBus_WriteLong: ***SPMI_ERROR*** Write failed with result: %d, uSlaveId: 0x%x, eAccessPriority: %d, uRegisterAddress: 0x%x, pucData: 0x%x, uDataLen: %d",
           r, slave, priority, address, ulog_address(data), length);
  return End(e, 2, slave, address, length, r);
}

uint32_t SpmiBus_ReadModifyWriteLongByte(uint32_t slave, uint32_t priority, uint32_t address, uint32_t value,
                                         uint32_t mask, uint8_t* written) {
  SpmiBus_TraceEntry& e = Begin(3, slave, address, 1);
  uint32_t r = SpmiBus_Init();
  if (r != SPMI_BUS_SUCCESS) {
    Report(kLevelFatal, 1, "SpmiBus: SpmiBus_ReadModifyWriteLongByte : ***SPMI_FATAL_ERROR*** Spmi Bus Init failed, Status: %d", r);
    return End(e, 3, slave, address, 1, r);
  }
  if (!Valid(slave, priority, address) || !written) {
    r = SPMI_BUS_FAILURE_INVALID_PARAMETER;
    Report(kLevelError, 6,
           "SpmiBus: SpmiBus_ReadModifyWriteLongByte : ***SPMI_ERROR*** Invalid Parameters: result: %d, uSlaveId: 0x%x, eAccessPriority: %d, uRegisterAddress: 0x%x, uData: 0x%x, uMask: 0x%x",
           r, slave, priority, address, value, mask);
    return End(e, 3, slave, address, 1, r);
  }
  uint8_t old = 0;
  r = Read(slave, priority, address, &old, 1, nullptr);
  if (r != SPMI_BUS_SUCCESS) {
    Report(kLevelError, 1, "SpmiBus: SpmiBus_ReadModifyWriteLongByte: ***SPMI_ERROR*** Spmi read long failed, Status: %d", r);
    return End(e, 3, slave, address, 1, r);
  }
  uint8_t next = static_cast<uint8_t>((value & mask) | (old & ~mask));
  r = Write(slave, priority, address, &next, 1);
  if (r != SPMI_BUS_SUCCESS)
    Report(kLevelError, 1, "SpmiBus: SpmiBus_ReadModifyWriteLongByte: ***SPMI_ERROR*** Spmi write long failed, Status: %d", r);
  else
    *written = next;
  return End(e, 3, slave, address, 1, r);
}

uint32_t SpmiBus_Command(uint32_t slave, uint32_t priority, uint32_t command) {
  SpmiBus_TraceEntry& e = Begin(4, slave, 0, 0);
  uint32_t r = SpmiBus_Init();
  if (r != SPMI_BUS_SUCCESS) {
    Report(kLevelFatal, 1, "SpmiBus: SpmiBus_Command : ***SPMI_FATAL_ERROR*** Spmi Bus Init failed, Status: %d", r);
    return End(e, 4, slave, 0, 0, r);
  }
  if (Valid(slave, priority, 0) && command > 3) {
    r = SPMI_BUS_FAILURE_INVALID_PARAMETER;
    Report(kLevelError, 2, "SpmiBus: SpmiBus_Command : ***SPMI_ERROR*** Result: %d, Invalid Command: %d", r, command);
    return End(e, 4, slave, 0, 0, r);
  }
  if (!Valid(slave, priority, 0)) {
    r = SPMI_BUS_FAILURE_INVALID_PARAMETER;
    Report(kLevelError, 4,
           "SpmiBus: SpmiBus_Command : ***SPMI_ERROR*** Invalid Parameters: result: %d, uSlaveId: 0x%x, eAccessPriority: %d, eSpmiCommand: %d",
           r, slave, priority, command);
    return End(e, 4, slave, 0, 0, r);
  }
  out_dword(Reg(0x00), CommandWord(4 + command, priority, slave, 0, 0));
  r = WaitForStatusDone();
  if (r != SPMI_BUS_SUCCESS)
    Report(kLevelError, 1, "SpmiBus: SpmiBus_Command : ***SPMI_ERROR*** Spmi wait for status done failed, Status: %d", r);
  return End(e, 4, slave, 0, 0, r);
}

const SpmiBus_TraceEntry* SpmiBus_Trace(uint32_t index) { return index < kRing ? &g_bus.ring[index] : nullptr; }
const SpmiBus_TraceEntry* SpmiBus_LastFailure(void) { return &g_bus.last_failure; }
