// The tables behind the device model: the image's driver list and named
// devices, installed by the system layer's start.
#pragma once

#include "dal_device.h"

extern DALREG_DriverInfoList gDALModDriverInfoList;
extern StringDeviceTable gDALModStringDeviceInfoList;

// Installs the image's tables (the driver list and the named devices with their
// property-list offsets).
void dal_install_driver_list(void);
// Puts other tables in place (tests); null restores the image's.
void dal_set_driver_tables(const DALREG_DriverInfoList* drivers, const StringDeviceTable* names);
const DALREG_DriverInfoList* dal_driver_list(void);
const StringDeviceTable* dal_string_devices(void);
