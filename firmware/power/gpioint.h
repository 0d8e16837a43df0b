// GPIO interrupts (devices 0x020000AB and 0x0200008B): a handler or a system-layer
// event per pin, reached through the pin controller's summary interrupt or one of
// its direct-connect lines.
#pragma once

#include <cstdint>

#include "dal_device.h"

constexpr DALDEVICEID DALDEVICEID_GPIOINT = 0x020000AB;
constexpr DALDEVICEID DALDEVICEID_GPIOINT_ALT = 0x0200008B;

// Triggers of this interface.
constexpr uint32_t GPIOINT_TRIGGER_HIGH = 0;
constexpr uint32_t GPIOINT_TRIGGER_LOW = 1;
constexpr uint32_t GPIOINT_TRIGGER_RISING = 2;
constexpr uint32_t GPIOINT_TRIGGER_FALLING = 3;
constexpr uint32_t GPIOINT_TRIGGER_DUAL_EDGE = 4;

typedef void (*GPIOINTISR)(uint32_t arg);

struct DalGPIOIntInterface {
  DalDevice common;
  DALResult (*SetTrigger)(DalDeviceHandle* h, uint32_t pin, uint32_t trigger);
  DALResult (*RegisterIsr)(DalDeviceHandle* h, uint32_t pin, uint32_t trigger, GPIOINTISR isr, uint32_t arg);
  DALResult (*RegisterEvent)(DalDeviceHandle* h, uint32_t pin, uint32_t trigger, DALSYSEventHandle ev);
  DALResult (*DeRegisterEvent)(DalDeviceHandle* h, uint32_t pin, DALSYSEventHandle ev);
  DALResult (*DeregisterIsr)(DalDeviceHandle* h, uint32_t pin, GPIOINTISR isr);
  DALResult (*IsInterruptEnabled)(DalDeviceHandle* h, uint32_t pin, uint32_t* state);
  DALResult (*IsInterruptPending)(DalDeviceHandle* h, uint32_t pin, uint32_t* state);
  DALResult (*Unsupported17)(DalDeviceHandle* h);
  DALResult (*Nothing18)(DalDeviceHandle* h);
  DALResult (*DisableInterrupt)(DalDeviceHandle* h, uint32_t pin);
  DALResult (*EnableInterrupt)(DalDeviceHandle* h, uint32_t pin);
  DALResult (*Unsupported21)(DalDeviceHandle* h);
  DALResult (*Unsupported22)(DalDeviceHandle* h);
  DALResult (*MapMPMInterrupts)(DalDeviceHandle* h, uint32_t pin, uint32_t mpm_id);
  DALResult (*Unsupported24)(DalDeviceHandle* h);
  DALResult (*TriggerInterrupt)(DalDeviceHandle* h, uint32_t pin);
  DALResult (*ClearInterrupt)(DalDeviceHandle* h, uint32_t pin);
  DALResult (*IsInterruptSet)(DalDeviceHandle* h, uint32_t pin, uint32_t* state);
};

inline const DalGPIOIntInterface* GPIOInt_Vtbl(DalDeviceHandle* h) {
  return reinterpret_cast<const DalGPIOIntInterface*>(h->pVtbl);
}

// Start-up entry "GPIOInt".
void GPIOInt_Init(void);

// Summary-path statistics of a pin (tests and state dumps).
struct gpioint_pin_stats {
  uint32_t dispatches;
  uint32_t unclaimed;
  uint32_t line;  // direct-connect line, 0x7FFFFFFF for the summary path
};
gpioint_pin_stats gpioint_stats(uint32_t pin);

extern const DALREG_DriverInfo DALGPIOInt_DriverInfo;
