/*
 * Adds the platform's DAL drivers in one fixed sequence, passing the address of each driver's
 * descriptor and keeping no state here.
 */
#include "power_drivers.h"

#include "chip_info.h"
#include "clock_driver.h"
#include "dal_device.h"
#include "gpioint.h"
#include "hwio.h"
#include "intctl.h"
#include "kdss_drivers.h"
#include "ipcint.h"
#include "slvs_platform.h"
#include "tlmm.h"

void power_register_drivers(void) {
  dal_register_driver(&DALHWIO_DriverInfo);
  dal_register_driver(&DALIntCtl_DriverInfo);
  dal_register_driver(&DALIPCInt_DriverInfo);
  dal_register_driver(&DALGPIOInt_DriverInfo);
  dal_register_driver(&DALChipInfo_DriverInfo);
  dal_register_driver(&DALPlatformInfo_DriverInfo);
  // Registered under an explicit device name, whereas the other DAL calls here pass the descriptor
  // alone.
  dal_register_named_driver(SLVS_PLATFORM_DEVICE, &DALSLVSPlatform_DriverInfo);
  dal_register_driver(&DALClock_DriverInfo);
  dal_register_driver(&DALTLMM_DriverInfo);
  // KDSS drivers go through their own function instead of being listed here.
  kdss_register_drivers();
}
