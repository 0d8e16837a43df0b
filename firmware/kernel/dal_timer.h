// The system layer's timer device (0x02000003): clients arm and stop the timers
// of their timer events through the device model.
#pragma once

#include "dal_device.h"

constexpr DALDEVICEID DALDEVICEID_TIMER = 0x02000003;

struct DalTimerInterface {
  DalDevice common;
  DALResult (*Register)(DalDeviceHandle* h, DALSYSEventHandle ev, uint32_t time_us);
  DALResult (*UnRegister)(DalDeviceHandle* h, DALSYSEventHandle ev);
  DALResult (*GetTimerCount)(DalDeviceHandle* h, void* buffer, uint32_t size);
  DALResult (*RegisterPeriodic)(DalDeviceHandle* h, DALSYSEventHandle ev, uint32_t time_us,
                                uint32_t period_us);
};

extern const DALREG_DriverInfo DALTimer_DriverInfo;
