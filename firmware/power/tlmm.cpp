// Pin multiplexing (devices 0x02000020 and 0x0200002B, one driver): function,
// direction, pull, drive and output level of the chip's pins, with each pin's
// inactive configuration kept in the shared block "DALTLMM" so that every
// processor of the chip sees the same pin state.
#include "tlmm.h"

#include <cstddef>
#include <cstring>

#include "chip_io.h"
#include "dal_chipinfo.h"
#include "dal_glbctxt.h"
#include "dal_hwio.h"
#include "dal_props.h"
#include "dal_tlmm.h"
#include "dalsys.h"
#include "dalsys_log.h"
#include "driver_slots.h"

namespace {

constexpr uint32_t kPortSlots = 20;
constexpr uint32_t kPortFree = 20;
constexpr uint32_t kPortEnd = 0xFFFFFFFFu;
constexpr uint32_t kPinConfig = 0x1000;  // from the pin registers' base, + 16 per pin
constexpr uint32_t kPinInOut = 0x1004;
constexpr uint32_t kInputBit = 1u << 0;
constexpr uint32_t kOutputBit = 1u << 1;
constexpr uint32_t kOutputEnable = 1u << 9;
constexpr uint32_t kBuiltBit = 1u << 29;
constexpr uint32_t kFamilyWithVariantCount = 49;

struct Port {
  uint32_t id, offset, mask, enabled, disabled;
};

// One pin's record in the shared block: its inactive configuration and status.
struct PinRecord {
  uint8_t function, direction, pull, drive;
  uint8_t status;  // 1 active
  uint8_t reserved0;
  uint8_t inactive_level;  // 1 high
  uint8_t reserved1;
};
static_assert(sizeof(PinRecord) == 8, "eight bytes a pin");

// "DALTLMM": the shared-context header, two words, then a record per pin.
struct SharedBlock {
  DALGLB_HEADER header;
  uint32_t inactive_loaded;
  uint32_t initialised;
  PinRecord pins[1];  // pin count of them
};
constexpr uint32_t kPinsOffset = 40;
static_assert(offsetof(SharedBlock, pins) == kPinsOffset, "records follow the two words");

struct Fields {
  uint32_t function, pin, direction, pull, drive, output;
};
Fields Decode(uint32_t w) {
  return {w & 0xF, (w >> 4) & 0x3FF, (w >> 14) & 1, (w >> 15) & 3, (w >> 17) & 0xF, (w >> 21) & 0xF};
}

struct Tlmm {
  DALSYSSyncHandle sync;
  DALSYSPropertyHandle props;
  DalDeviceHandle* chipinfo;
  uint32_t pins;
  uint32_t ports_read;
  Port ports[kPortSlots];
  uint32_t base;  // mapped pin registers
  SharedBlock* shared;
};
Tlmm g;

void Fatal(const char* text) { DALSYS_LogEvent(0, DALSYS_LOGEVENT_FATAL_ERROR, text); }

bool Valid(uint32_t pin) { return pin < g.pins; }
uint32_t ConfigReg(uint32_t pin) { return g.base + kPinConfig + 16 * pin; }
uint32_t InOutReg(uint32_t pin) { return g.base + kPinInOut + 16 * pin; }
PinRecord& Record(uint32_t pin) { return g.shared->pins[pin]; }

// The drive field is three bits wide in the register: a larger code would reach
// the output-enable bit, so it is cut to its field.
void WriteConfig(uint32_t pin, uint32_t function, uint32_t direction, uint32_t pull, uint32_t drive) {
  out_dword(ConfigReg(pin), (pull & 3) | (function & 0xF) << 2 | (drive & 7) << 6 | (direction & 1) << 9);
}

// The register's only writable field is the output level (bit 0 is the input).
void Drive(uint32_t pin, bool high) { out_dword(InOutReg(pin), high ? kOutputBit : 0); }

struct Locked {
  Locked() { DALSYS_SyncEnter(g.sync); }
  ~Locked() { DALSYS_SyncLeave(g.sync); }
};

void ApplySleepConfig(const DALSYSPropertyVar& sleep) {
  for (uint32_t pin = 0; pin < g.pins && pin < sleep.dwLen; ++pin) {
    const uint32_t w = sleep.Val.pdwVal[pin];
    PinRecord& r = Record(pin);
    r.function = 0;
    r.drive = 0;
    r.direction = static_cast<uint8_t>((w >> 14) & 1);
    r.pull = static_cast<uint8_t>((w >> 15) & 3);
    r.inactive_level = static_cast<uint8_t>((w >> 21) & 1);
    if (w & (1u << 28)) {
      WriteConfig(pin, r.function, r.direction, r.pull, r.drive);
      if (r.inactive_level == 1) Drive(pin, true);
    }
  }
  g.shared->inactive_loaded = 1;
}

DALResult InitSharedState(DalDeviceHandle*) {
  if (DALGLBCTXT_Init() != 0) return DAL_ERROR;
  void* block = nullptr;
  const uint32_t size = 8 * g.pins + 48;
  if (DALGLBCTXT_AllocCtxt("DALTLMM", size, &block) != 0 || !block) return DAL_ERROR;
  g.shared = static_cast<SharedBlock*>(block);
  DALSYSPropertyVar sleep;
  if (g.shared->inactive_loaded == 0 && DALSYS_GetPropertyValue(&g.props, "tlmm_sleep", 0, &sleep) == DAL_SUCCESS)
    ApplySleepConfig(sleep);
  g.shared->initialised = 1;
  return DAL_SUCCESS;
}

void ReadPorts() {
  DALSYSPropertyVar var;
  if (DALSYS_GetPropertyValue(&g.props, "tlmm_ports", 0, &var) != DAL_SUCCESS) {
    DALSYS_LogEvent(0, DALSYS_LOGEVENT_WARNING, "TLMM_DeviceInit:  No TLMM port configurations found on this device.");
    return;
  }
  for (uint32_t at = 0; at + 5 <= var.dwLen && var.Val.pdwVal[at] != kPortEnd; at += 5) {
    const uint32_t* row = var.Val.pdwVal + at;
    if (row[0] < kPortSlots) g.ports[row[0]] = {row[0], row[1], row[2], row[3], row[4]};
    ++g.ports_read;
  }
}

DALResult DeviceInit() {
  if (g.shared) return DAL_SUCCESS;
  for (Port& p : g.ports) p.id = kPortFree;
  if (!g.sync && DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g.sync, nullptr) != DAL_SUCCESS) {
    Fatal("TLMM_DeviceInit: Failed to initialize sychronization.");
    return DAL_ERROR;
  }
  Locked lock;
  DALSYSPropertyVar var;
  if (DALSYS_GetDALPropertyHandle(DALDEVICEID_TLMM, &g.props) != DAL_SUCCESS) {
    Fatal("TLMM_DeviceInit: Failed to retrieve properties handle.");
    return DAL_ERROR;
  }
  if (!g.chipinfo && DAL_DeviceAttachEx(nullptr, DALDEVICEID_CHIPINFO_DEVICE, 0x10000, &g.chipinfo) != DAL_SUCCESS)
    g.chipinfo = nullptr;
  uint32_t family = 0;
  if (g.chipinfo) DalChipInfo_GetChipFamily(g.chipinfo, &family);
  const char* count_name = family == kFamilyWithVariantCount ? "tlmm_total_gpio_family49" : "tlmm_total_gpio";
  if (DALSYS_GetPropertyValue(&g.props, count_name, 0, &var) != DAL_SUCCESS) {
    Fatal("TLMM_DeviceInit: Failed to retrieve number of GPIO.");
    return DAL_ERROR;
  }
  g.pins = var.Val.dwVal;
  if (DALSYS_GetPropertyValue(&g.props, "tlmm_base", 0, &var) != DAL_SUCCESS) {
    Fatal("TLMM_DeviceInit: Failed to retrieve the base address.");
    return DAL_ERROR;
  }
  const uint32_t base_phys = var.Val.dwVal;
  DalDeviceHandle* hwio = nullptr;
  if (DAL_DeviceAttach(DALDEVICEID_HWIO, &hwio) != DAL_SUCCESS || !hwio) {
    Fatal("TLMM_DeviceInit: Failed to attach to HWIO DAL Device.");
    return DAL_ERROR;
  }
  uint32_t base = 0;
  if (DalHWIO_MapRegionAtBase(hwio, base_phys, &base) != DAL_SUCCESS) {
    Fatal("TLMM_DeviceInit: Failed to map base address.");
    return DAL_ERROR;
  }
  if (DALSYS_GetPropertyValue(&g.props, "tlmm_offset", 0, &var) != DAL_SUCCESS) {
    Fatal("TLMM_DeviceInit: Failed to retrieve the register base offset.");
    return DAL_ERROR;
  }
  g.base = base + var.Val.dwVal;
  ReadPorts();
  if (InitSharedState(nullptr) != DAL_SUCCESS || !g.shared) {
    g.shared = nullptr;
    Fatal("TLMM_DeviceInit: Failed to initialize shared memory data structure.");
    return DAL_ERROR;
  }
  return DAL_SUCCESS;
}

// --- Operations ------------------------------------------------------------------------

DALResult ConfigGpioList(DalDeviceHandle*, uint32_t enable, const uint32_t* words, uint32_t n) {
  if (enable != DAL_GPIO_ACTIVE && enable != DAL_GPIO_INACTIVE) return DAL_ERROR;
  if (!words && n) return DAL_ERROR;
  Locked lock;
  for (uint32_t i = 0; i < n; ++i) {
    const Fields f = Decode(words[i]);
    if (!Valid(f.pin)) continue;
    PinRecord& r = Record(f.pin);
    if (enable == DAL_GPIO_ACTIVE) {
      if (f.output == DAL_GPIO_OUTPUT_LOW || f.output == DAL_GPIO_OUTPUT_HIGH)
        Drive(f.pin, f.output == DAL_GPIO_OUTPUT_HIGH);
      WriteConfig(f.pin, f.function, f.direction, f.pull, f.drive);
      r.status = 1;
    } else {
      Drive(f.pin, r.inactive_level == 1);
      WriteConfig(f.pin, r.function, r.direction, r.pull, r.drive);
      r.status = 0;
    }
  }
  return DAL_SUCCESS;
}
DALResult ConfigGpio(DalDeviceHandle* h, uint32_t word, uint32_t enable) { return ConfigGpioList(h, enable, &word, 1); }

void SetDirection(uint32_t word) {
  const Fields f = Decode(word);
  if (!Valid(f.pin)) return;
  const uint32_t v = in_dword(ConfigReg(f.pin));
  out_dword(ConfigReg(f.pin), f.direction ? v | kOutputEnable : v & ~kOutputEnable);
}
DALResult SetGpioDirection(DalDeviceHandle*, uint32_t word) {
  Locked lock;
  SetDirection(word);
  return DAL_SUCCESS;
}
// Every pin of the list is set, yet the list form answers -1 whatever it did:
// callers of this driver read its result as "not done" and check the pins.
DALResult SetGpioDirectionList(DalDeviceHandle*, const uint32_t* words, uint32_t n) {
  if (!words) return DAL_ERROR;
  Locked lock;
  for (uint32_t i = 0; i < n; ++i) SetDirection(words[i]);
  return DAL_ERROR;
}

DALResult Unsupported(DalDeviceHandle*) { return DAL_ERROR; }

DALResult GetGpioNumber(DalDeviceHandle*, uint32_t word, uint32_t* pin) {
  if (!pin) return DAL_ERROR;
  *pin = DAL_GPIO_NUMBER(word);
  return DAL_SUCCESS;
}

DALResult ReadGpioByNumber(DalDeviceHandle*, uint32_t pin, uint32_t* level) {
  if (!level) return DAL_ERROR;
  *level = 0;
  if (!Valid(pin)) return DAL_ERROR;
  *level = (in_dword(InOutReg(pin)) & kInputBit) ? 1 : 0;
  return DAL_SUCCESS;
}
DALResult ReadGpio(DalDeviceHandle* h, uint32_t word, uint32_t* level) {
  return ReadGpioByNumber(h, DAL_GPIO_NUMBER(word), level);
}

DALResult GpioOutList(DalDeviceHandle*, const uint32_t* words, uint32_t n, uint32_t level) {
  if (!words) return DAL_ERROR;
  Locked lock;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t pin = DAL_GPIO_NUMBER(words[i]);
    if (Valid(pin)) Drive(pin, level == 1);
  }
  return DAL_SUCCESS;
}
DALResult GpioOut(DalDeviceHandle* h, uint32_t word, uint32_t level) { return GpioOutList(h, &word, 1, level); }

// The register gets the row's value under its mask; the answer is -1 either way.
DALResult ApplyPortSetting(DalDeviceHandle*, uint32_t port, uint32_t enable) {
  if (port >= kPortSlots || g.ports[port].id == kPortFree) return DAL_ERROR;
  Locked lock;
  const Port& p = g.ports[port];
  const uint32_t value = enable ? p.enabled : p.disabled;
  const uint32_t reg = g.base + p.offset;
  out_dword(reg, (p.mask & value) | (in_dword(reg) & ~p.mask));
  return DAL_ERROR;
}

DALResult GetPinOwner(DalDeviceHandle*, uint32_t pin, uint32_t* owner) {
  if (!owner || !Valid(pin)) return DAL_ERROR;
  *owner = 0;
  return DAL_SUCCESS;
}

DALResult ReadHardwareConfig(DalDeviceHandle*, uint32_t pin, uint32_t* word) {
  if (!word || !Valid(pin)) return DAL_ERROR;
  const uint32_t v = in_dword(ConfigReg(pin));
  *word = DAL_GPIO_CFG(pin, (v >> 2) & 0xF, (v >> 9) & 1, v & 3, (v >> 6) & 7);
  return DAL_SUCCESS;
}

DALResult IsGpioActive(DalDeviceHandle*, uint32_t pin, uint32_t* status) {
  if (!status || !Valid(pin)) return DAL_ERROR;
  *status = Record(pin).status;
  return DAL_SUCCESS;
}

DALResult StoreInactiveConfig(DalDeviceHandle*, uint32_t pin, uint32_t word) {
  if (!Valid(pin)) return DAL_ERROR;
  const Fields f = Decode(word);
  PinRecord& r = Record(pin);
  r.function = static_cast<uint8_t>(f.function);
  r.direction = static_cast<uint8_t>(f.direction);
  r.pull = static_cast<uint8_t>(f.pull);
  r.drive = static_cast<uint8_t>(f.drive);
  r.inactive_level = static_cast<uint8_t>(f.output & 1);
  return DAL_SUCCESS;
}

DALResult ReadInactiveConfig(DalDeviceHandle*, uint32_t pin, uint32_t* word) {
  if (!word || !Valid(pin)) return DAL_ERROR;
  const PinRecord& r = Record(pin);
  *word = DAL_GPIO_CFG_OUT(pin, r.function, r.direction, r.pull, r.drive, 2u + (r.inactive_level & 1));
  return DAL_SUCCESS;
}

// --- Driver ------------------------------------------------------------------------------

struct TlmmDrv {
  DALDrvCtxt base;
  DALDevCtxt dev[2];
};
TlmmDrv g_drv = {{nullptr, nullptr, 2, sizeof(DALDevCtxt), 0, 0}, {}};
DALClientCtxt g_clients[2];  // one per device id; both reach the same state

DALResult Init(DalDeviceHandle*) { return DeviceInit(); }
DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph);
const DalTlmmInterface kInterface = {
    {Attach, driver_slots::Detach, Init, driver_slots::Zero, driver_slots::Open, driver_slots::Zero,
     driver_slots::Info<DALTLMM_INTERFACE_VERSION>, driver_slots::Power, driver_slots::SysRequest},
    ConfigGpio, ConfigGpioList, SetGpioDirection, SetGpioDirectionList, Unsupported, Unsupported,
    GetGpioNumber, ReadGpio, GpioOut, GpioOutList, Unsupported, ApplyPortSetting, ConfigGpio, Unsupported,
    Unsupported, GetPinOwner, ReadHardwareConfig, IsGpioActive, StoreInactiveConfig, ReadInactiveConfig,
    Unsupported, Unsupported, Unsupported, Unsupported, Unsupported, ReadGpioByNumber, InitSharedState};

DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  DALClientCtxt* client = &g_clients[id == DALDEVICEID_TLMM ? 0 : 1];
  return driver_slots::AttachShared(id, &g_drv.base, client, &kInterface.common, ph);
}

const DALDEVICEID kIds[] = {DALDEVICEID_TLMM, DALDEVICEID_TLMM_ALT};

}  // namespace

const DALREG_DriverInfo DALTLMM_DriverInfo = {Attach, 2, kIds};
