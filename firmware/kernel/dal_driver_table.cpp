// The image's driver list and its named devices. A driver adds its record to
// the list and its names to the named devices.
#include "dal_device_internal.h"
#include "pending_stubs.h"

namespace {

const DALREG_DriverInfo* const kDrivers[] = {
    &DALStandIn_DriverInfo,
};

StringDevice kNamedDevices[] = {
    {"SystemTimer", DAL_StringDeviceHash("SystemTimer"), 0, &DALStandIn_DriverInfo, 0, nullptr},
    // Configuration only: the shared-memory channels, state bits and point-to-point state.
    {"/core/mproc/smd", DAL_StringDeviceHash("/core/mproc/smd"), 0, nullptr, 0, nullptr},
    {"/core/mproc/smsm", DAL_StringDeviceHash("/core/mproc/smsm"), 0, nullptr, 0, nullptr},
    {"/core/mproc/smp2p", DAL_StringDeviceHash("/core/mproc/smp2p"), 0, nullptr, 0, nullptr},
};

}  // namespace

const DALREG_DriverInfoList gDALModDriverInfoList = {sizeof kDrivers / sizeof kDrivers[0],
                                                      kDrivers};
StringDeviceTable gDALModStringDeviceInfoList = {sizeof kNamedDevices / sizeof kNamedDevices[0],
                                                 kNamedDevices};

void dal_install_driver_list(void) { dal_set_driver_tables(nullptr, nullptr); }
