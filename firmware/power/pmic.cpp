#include <cstring>
#include <initializer_list>

#include "chip_info.h"
#include "dalsys.h"
#include "err.h"
#include "pmic_internal.h"
#include "spmi_bus.h"

namespace {

pm_driver_state g_pm;
bool g_bus_failed;

const char* const kConfigByModel[8] = {nullptr, "/Keltro/pwrx_a", nullptr, nullptr,
                                       "/Keltro/pwrx_c", "/Keltro/pwrx_d", "/Keltro/pwrx_b", "/Keltro/pwrx_e"};

pm_snapshot_entry g_snapshot[] = {
    {"smps3a", 1, 6, {{0x1A46, 0}, {0x1A45, 0}, {0x1A08, 0}, {0x1A0A, 0}, {0x1A40, 0}, {0x1A41, 0}, {0x7FFF, 0}}},
    {"smps2b", 5, 6, {{0x1746, 0}, {0x1745, 0}, {0x1708, 0}, {0x170A, 0}, {0x1740, 0}, {0x1741, 0}, {0x7FFF, 0}}},
    {"ldo12", 1, 7, {{0x4B46, 0}, {0x4B45, 0}, {0x4B08, 0}, {0x4B09, 0}, {0x4B0A, 0}, {0x4B40, 0}, {0x4B41, 0}}},
    {"ldo11", 1, 7, {{0x4A46, 0}, {0x4A45, 0}, {0x4A08, 0}, {0x4A09, 0}, {0x4A0A, 0}, {0x4A40, 0}, {0x4A41, 0}}},
    {"ldo19", 1, 7, {{0x5246, 0}, {0x5245, 0}, {0x5208, 0}, {0x5209, 0}, {0x520A, 0}, {0x5240, 0}, {0x5241, 0}}},
};

uint32_t BusResult(uint32_t spmi) {
  if (spmi == SPMI_BUS_FAILURE_INIT_FAILED) g_bus_failed = true;
  return spmi == SPMI_BUS_SUCCESS ? PM_ERR_FLAG__SUCCESS : PM_ERR_FLAG__BUS_ERR;
}

// The fixed answers that replace a peripheral read on some chips.
bool FixedPeripheral(uint32_t model, uint32_t base, uint8_t* type, uint8_t* subtype) {
  if (model == 5) {
    for (uint32_t b : {0x1700u, 0x1D00u, 0x2000u, 0x2300u, 0x2600u, 0x2900u})
      if (base == b) return *type = 28, *subtype = 8, true;
  }
  if (model == 1 && (base == 0x4400 || base == 0x4600)) return *type = 4, *subtype = 16, true;
  return false;
}

void ScanPeripherals(pm_chip_info& chip) {
  DALSYSPropertyVar common{}, regs{};
  const bool layout = g_pm.configured &&
                      DALSYS_GetPropertyValue(&g_pm.props, "GPIOCommonConfig_V6_VariantCommon", 0, &common) == DAL_SUCCESS &&
                      DALSYS_GetPropertyValue(&g_pm.props, "GPIORegConfig_V6_VariantCommon", 0, &regs) == DAL_SUCCESS;
  for (uint32_t s = 0; s < 2; ++s) {
    for (uint32_t index = 0; index < 256; ++index) {
      uint32_t base = index << 8;
      uint8_t type = 0, subtype = 0, digital = 0, analog = 0;
      if (!FixedPeripheral(chip.model, base, &type, &subtype)) {
        if (pm_comm_read_byte(chip.slave + s, static_cast<uint16_t>(base | 4), &type, 0) != PM_ERR_FLAG__SUCCESS) return;
        if (type == 0) continue;
        pm_comm_read_byte(chip.slave + s, static_cast<uint16_t>(base | 5), &subtype, 0);
        if (chip.model == 1 && base == 0x4500) subtype = 9;
        if (chip.model == 1 && base == 0x4700) subtype = 8;
      }
      pm_comm_read_byte(chip.slave + s, static_cast<uint16_t>(base | 1), &digital, 0);
      pm_comm_read_byte(chip.slave + s, static_cast<uint16_t>(base | 3), &analog, 0);
      if (type == 16 && !chip.gpio && layout) {
        chip.gpio = static_cast<pm_gpio_driver*>(pm_malloc(sizeof(pm_gpio_driver)));
        const auto* c = static_cast<const pm_gpio_common_config*>(common.Val.pStruct);
        chip.gpio->slave = chip.slave;
        chip.gpio->pins = c->pins;
        chip.gpio->base = c->base;
        chip.gpio->regs = *static_cast<const pm_gpio_reg_config*>(regs.Val.pStruct);
      }
    }
  }
}

void DiscoverChips() {
  for (uint32_t slave = 0; slave <= 8 && g_pm.chip_count < PM_MAX_CHIPS; slave += 2) {
    uint8_t id = 0;
    if (pm_comm_read_byte(slave, 0x104, &id, 0) != PM_ERR_FLAG__SUCCESS || id != 0x51) continue;
    uint8_t b[4] = {};
    if (pm_comm_read_byte_array(slave, 0x102, 4, b, 0) != PM_ERR_FLAG__SUCCESS) continue;
    pm_chip_info& c = g_pm.chips[g_pm.chip_count++];
    c.model = b[3];
    c.revision = b[1];
    c.metal = b[0];
    c.slave = slave;
    if (c.model == 1 && c.revision < 2) ++c.revision;
    else if (c.model != 1 && c.revision == 0) c.revision = 1;
  }
}

}  // namespace

pm_driver_state& pm_state(void) { return g_pm; }

void pm_malloc_failed(void) { ERR_FATAL_FILE("pm_malloc", "PMIC-Memory allocation failed ", 0, 0, 0); }

void* pm_malloc(uint32_t bytes) {
  void* p = nullptr;
  if (DALSYS_Malloc(bytes, &p) != DAL_SUCCESS || !p) pm_malloc_failed();
  std::memset(p, 0, bytes);
  return p;
}

uint32_t pm_comm_read_byte_array(uint32_t slave, uint16_t address, uint32_t count, uint8_t* data, uint8_t priority) {
  if (g_bus_failed) return PM_ERR_FLAG__BUS_ERR;
  uint32_t read = 0;
  return BusResult(SpmiBus_ReadLong(slave, priority, address, data, count, &read));
}
uint32_t pm_comm_read_byte(uint32_t slave, uint16_t address, uint8_t* data, uint8_t priority) {
  return pm_comm_read_byte_array(slave, address, 1, data, priority);
}
uint32_t pm_comm_write_byte_array(uint32_t slave, uint16_t address, uint32_t count, const uint8_t* data,
                                  uint8_t priority) {
  if (g_bus_failed) return PM_ERR_FLAG__BUS_ERR;
  return BusResult(SpmiBus_WriteLong(slave, priority, address, data, count));
}
uint32_t pm_comm_write_byte(uint32_t slave, uint16_t address, uint8_t data, uint8_t priority) {
  return pm_comm_write_byte_array(slave, address, 1, &data, priority);
}
uint32_t pm_comm_read_byte_mask(uint32_t slave, uint16_t address, uint8_t mask, uint8_t* data, uint8_t priority) {
  uint32_t r = pm_comm_read_byte(slave, address, data, priority);
  if (r == PM_ERR_FLAG__SUCCESS) *data &= mask;
  return r;
}
uint32_t pm_comm_write_byte_mask(uint32_t slave, uint16_t address, uint8_t mask, uint8_t value, uint8_t priority) {
  if (g_bus_failed) return PM_ERR_FLAG__BUS_ERR;
  uint8_t written = 0;
  return BusResult(SpmiBus_ReadModifyWriteLongByte(slave, priority, address, value, mask, &written));
}

uint32_t pm_get_pmic_model(uint32_t chip) {
  return chip < g_pm.chip_count ? g_pm.chips[chip].model : PM_MODEL_UNKNOWN;
}
uint32_t pm_get_pmic_revision(uint32_t chip) { return chip < g_pm.chip_count ? g_pm.chips[chip].revision : 0; }
uint32_t pm_get_slave_id(uint32_t chip, uint32_t slave_index, uint32_t* slave_id) {
  if (!slave_id) return PM_ERR_FLAG__NULL_OUTPUT;
  if (chip >= g_pm.chip_count || slave_index > 1) return PM_ERR_FLAG__FEATURE_NOT_SUPPORTED;
  *slave_id = g_pm.chips[chip].slave + slave_index;
  return PM_ERR_FLAG__SUCCESS;
}

void pm_init(void) {
  if (platform_info_type() == 15) return;  // this platform's PMIC is not this processor's
  if (g_pm.initialised) return;
  g_pm.initialised = true;
  DiscoverChips();
  uint32_t model = pm_get_pmic_model(0);
  const char* config = model < 8 ? kConfigByModel[model] : nullptr;
  g_pm.configured = config && DALSYS_GetDALPropertyHandleStr(config, &g_pm.props) == DAL_SUCCESS;
  for (uint32_t i = 0; i < g_pm.chip_count; ++i) ScanPeripherals(g_pm.chips[i]);
  if (g_pm.configured) pm_define_resources(g_pm);
}

uint32_t pm_log_resource_state_read(void) {
  for (pm_snapshot_entry& e : g_snapshot) {
    for (uint32_t i = 0; i < 7; ++i) {
      if (e.regs[i].reg == 0x7FFF) continue;
      uint32_t r = pm_comm_read_byte(e.slave, e.regs[i].reg, &e.regs[i].value, 0);
      if (r != PM_ERR_FLAG__SUCCESS) return r;
    }
  }
  return PM_ERR_FLAG__SUCCESS;
}
void pm_log_resource_state(void) { (void)pm_log_resource_state_read(); }

const pm_snapshot_entry* pm_snapshot(uint32_t index) { return index < 5 ? &g_snapshot[index] : nullptr; }
