// The link-layer statistics tables and their operations.
#include "hal_llstats.h"

#include <cstring>

#include "hal_context.h"
#include "hal_internal.h"

tHalLlRadioStats gHalLlRadio;
tHalLlIface gHalLlIface[2];
tHalLlMeasurement gHalLlMeas[HAL_LL_NUM_IFACE_IDS];
uint8_t gHalScanTimeRecord[56];

void halLlStats_Init(tHalMacContext*) {
  tHalLlRadioStats& r = gHalLlRadio;
  // The power-up and power-down fields belong to the HAL's power sequences: the start
  // that runs this reads them to refuse a start while the chip runs.
  const uint8_t up = r.poweredUp, down = r.poweredDown;
  const uint64_t lastUp = r.lastPowerUp, lastDown = r.lastPowerDown;
  const uint32_t onMs = r.poweredOnMs;
  std::memset(&r, 0, sizeof r);
  r.poweredUp = up;
  r.poweredDown = down;
  r.lastPowerUp = lastUp;
  r.lastPowerDown = lastDown;
  r.poweredOnMs = onMs;
  r.curChannel = -1;
  std::memset(gHalLlIface, 0, sizeof gHalLlIface);
}

void halLlStats_SetAssociated(tHalMacContext*, uint8_t selfStaIdx) {
  if (selfStaIdx >= HAL_LL_NUM_IFACE_IDS) return;
  tHalLlMeasurement& m = gHalLlMeas[selfStaIdx];
  m.associated = 1;
  if (m.state == 1) m.state = 2;
}
