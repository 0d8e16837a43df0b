// Busy-wait on the count low word of the KTIMER frame.
#include "busywait.h"

#include "chip.h"
#include "chip_io.h"
#include "dal_device.h"
#include "dal_props.h"
#include "dalsys.h"
#include "hwio.h"

namespace {

uint32_t g_counter;  // address of the count low word; 0 while unknown
DalDeviceHandle* g_timetick;

}  // namespace

void busywait_init(void) {
  if (DAL_StringDeviceAttach("SystemTimer", &g_timetick) != DAL_SUCCESS) {
    DALSYSPropertyHandle props;
    DALSYSPropertyVar var;
    if (DALSYS_GetDALPropertyHandle(0x0200009b, &props) == DAL_SUCCESS &&
        DALSYS_GetPropertyValue(&props, "SystemTimer", 0, &var) == DAL_SUCCESS)
      DAL_DeviceAttach(var.Val.dwVal, &g_timetick);
  }
  DALSYSPropertyHandle props;
  DALSYSPropertyVar var;
  // The system timer's properties, by its id or by its device name.
  bool found = (DALSYS_GetDALPropertyHandle(0x02000151, &props) == DAL_SUCCESS &&
                DALSYS_GetPropertyValue(&props, "KTIMER_BASE", 0, &var) == DAL_SUCCESS) ||
               (DALSYS_GetDALPropertyHandleStr("SystemTimer", &props) == DAL_SUCCESS &&
                DALSYS_GetPropertyValue(&props, "KTIMER_BASE", 0, &var) == DAL_SUCCESS);
  if (!found) return;
  uint32_t base = hwio_map_base(var.Val.dwVal);
  uint32_t offset = 0;
  if (DALSYS_GetPropertyValue(&props, "KTIMER_OFFSET", 0, &var) == DAL_SUCCESS) offset = var.Val.dwVal;
  g_counter = base + offset;
  DALSYS_SetBusyWaitEntry(busywait);
}

// The core spins on the counter: every pass that finds the wait unfinished spends
// the remaining ticks on the core, so the wait ends when the count has moved on
// by the requested ticks, modulo 2^32.
void busywait(uint32_t microseconds) {
  if (g_counter == 0) return;
  uint32_t start = in_dword(g_counter);
  uint64_t ticks = uint64_t{microseconds} * 19200 / 1000;
  for (;;) {
    uint32_t elapsed = in_dword(g_counter) - start;
    if (elapsed >= ticks) return;
    sim::Chip::current().core().consume(ticks - elapsed);
  }
}
