// The interface of the clock device (0x02000145): the common slots, then its own.
// The driver belongs to the platform drivers; the kernel's random source and the
// radios reach it through this table only.
#pragma once

#include <cstdint>

#include "dal_device.h"

constexpr DALDEVICEID DALDEVICEID_CLOCK = 0x02000145;

// The chip address of the driver's clock (or power-domain) record; 0 is none.
typedef uint32_t ClockIdType;
typedef uint32_t ClockPowerDomainIdType;

// Match modes of SetClockFrequency: the rule, plus the unit of request and result.
constexpr uint32_t CLOCK_FREQUENCY_HZ_AT_LEAST = 0;
constexpr uint32_t CLOCK_FREQUENCY_HZ_AT_MOST = 1;
constexpr uint32_t CLOCK_FREQUENCY_HZ_CLOSEST = 2;
constexpr uint32_t CLOCK_FREQUENCY_KHZ = 16;
constexpr uint32_t CLOCK_FREQUENCY_MHZ = 32;
// ResetClock.
constexpr uint32_t CLOCK_RESET_DEASSERT = 0;
constexpr uint32_t CLOCK_RESET_ASSERT = 1;
constexpr uint32_t CLOCK_RESET_PULSE = 2;

struct DalClockInterface {
  DalDevice common;
  DALResult (*GetClockId)(DalDeviceHandle* h, const char* name, ClockIdType* id);
  DALResult (*EnableClock)(DalDeviceHandle* h, ClockIdType id);
  DALResult (*DisableClock)(DalDeviceHandle* h, ClockIdType id);
  DALResult (*SetClockFrequency)(DalDeviceHandle* h, ClockIdType id, uint32_t freq, uint32_t match,
                                 uint32_t* result);
  DALResult (*SetClockDivider)(DalDeviceHandle* h, ClockIdType id, uint32_t divider);
  DALResult (*InvertClock)(DalDeviceHandle* h, ClockIdType id, uint32_t invert);
  DALResult (*ResetClock)(DalDeviceHandle* h, ClockIdType id, uint32_t reset);
  DALResult (*IsClockEnabled)(DalDeviceHandle* h, ClockIdType id, uint8_t* on);
  DALResult (*IsClockOn)(DalDeviceHandle* h, ClockIdType id, uint8_t* on);
  DALResult (*GetClockFrequency)(DalDeviceHandle* h, ClockIdType id, uint32_t* hz);
  DALResult (*SelectExternalSource)(DalDeviceHandle* h, ClockIdType id, uint32_t freq, uint32_t source,
                                    uint32_t divider, uint32_t m, uint32_t n, uint32_t d);
  DALResult (*GetPowerDomainId)(DalDeviceHandle* h, const char* name, ClockPowerDomainIdType* id);
  DALResult (*EnablePowerDomain)(DalDeviceHandle* h, ClockPowerDomainIdType id);
  DALResult (*DisablePowerDomain)(DalDeviceHandle* h, ClockPowerDomainIdType id);
  DALResult (*EnableDCVS)(DalDeviceHandle* h);
  DALResult (*Unsupported24)(DalDeviceHandle* h);
  DALResult (*Unsupported25)(DalDeviceHandle* h);
  DALResult (*ImageHook26)(DalDeviceHandle* h);
  DALResult (*ImageHook27)(DalDeviceHandle* h);
  DALResult (*CalcClockFrequency)(DalDeviceHandle* h, ClockIdType id, uint32_t* hz);
  DALResult (*ConfigClock)(DalDeviceHandle* h, ClockIdType id, uint32_t config);
  DALResult (*SetUARTBaudClock)(DalDeviceHandle* h, ClockIdType id, uint32_t num, uint32_t den, uint32_t* hz);
  DALResult (*Nothing31)(DalDeviceHandle* h);
  DALResult (*Nothing32)(DalDeviceHandle* h);
  DALResult (*LogState)(DalDeviceHandle* h, void* log, uint32_t flags);
};

inline const DalClockInterface* DalClock_Vtbl(DalDeviceHandle* h) {
  return reinterpret_cast<const DalClockInterface*>(h->pVtbl);
}
inline DALResult DalClock_GetClockId(DalDeviceHandle* h, const char* name, ClockIdType* id) {
  return DalClock_Vtbl(h)->GetClockId(h, name, id);
}
inline DALResult DalClock_EnableClock(DalDeviceHandle* h, ClockIdType id) { return DalClock_Vtbl(h)->EnableClock(h, id); }
inline DALResult DalClock_DisableClock(DalDeviceHandle* h, ClockIdType id) {
  return DalClock_Vtbl(h)->DisableClock(h, id);
}
inline DALResult DalClock_SetClockFrequency(DalDeviceHandle* h, ClockIdType id, uint32_t freq, uint32_t match,
                                            uint32_t* result) {
  return DalClock_Vtbl(h)->SetClockFrequency(h, id, freq, match, result);
}
inline DALResult DalClock_SetClockDivider(DalDeviceHandle* h, ClockIdType id, uint32_t divider) {
  return DalClock_Vtbl(h)->SetClockDivider(h, id, divider);
}
inline DALResult DalClock_ResetClock(DalDeviceHandle* h, ClockIdType id, uint32_t reset) {
  return DalClock_Vtbl(h)->ResetClock(h, id, reset);
}
inline DALResult DalClock_IsClockEnabled(DalDeviceHandle* h, ClockIdType id, uint8_t* on) {
  return DalClock_Vtbl(h)->IsClockEnabled(h, id, on);
}
inline DALResult DalClock_IsClockOn(DalDeviceHandle* h, ClockIdType id, uint8_t* on) {
  return DalClock_Vtbl(h)->IsClockOn(h, id, on);
}
inline DALResult DalClock_GetClockFrequency(DalDeviceHandle* h, ClockIdType id, uint32_t* hz) {
  return DalClock_Vtbl(h)->GetClockFrequency(h, id, hz);
}
inline DALResult DalClock_SelectExternalSource(DalDeviceHandle* h, ClockIdType id, uint32_t freq, uint32_t source,
                                               uint32_t divider, uint32_t m, uint32_t n, uint32_t d) {
  return DalClock_Vtbl(h)->SelectExternalSource(h, id, freq, source, divider, m, n, d);
}
inline DALResult DalClock_GetPowerDomainId(DalDeviceHandle* h, const char* name, ClockPowerDomainIdType* id) {
  return DalClock_Vtbl(h)->GetPowerDomainId(h, name, id);
}
inline DALResult DalClock_EnablePowerDomain(DalDeviceHandle* h, ClockPowerDomainIdType id) {
  return DalClock_Vtbl(h)->EnablePowerDomain(h, id);
}
inline DALResult DalClock_DisablePowerDomain(DalDeviceHandle* h, ClockPowerDomainIdType id) {
  return DalClock_Vtbl(h)->DisablePowerDomain(h, id);
}
inline DALResult DalClock_EnableDCVS(DalDeviceHandle* h) { return DalClock_Vtbl(h)->EnableDCVS(h); }
inline DALResult DalClock_CalcClockFrequency(DalDeviceHandle* h, ClockIdType id, uint32_t* hz) {
  return DalClock_Vtbl(h)->CalcClockFrequency(h, id, hz);
}
inline DALResult DalClock_ConfigClock(DalDeviceHandle* h, ClockIdType id, uint32_t config) {
  return DalClock_Vtbl(h)->ConfigClock(h, id, config);
}
inline DALResult DalClock_SetUARTBaudClock(DalDeviceHandle* h, ClockIdType id, uint32_t num, uint32_t den,
                                           uint32_t* hz) {
  return DalClock_Vtbl(h)->SetUARTBaudClock(h, id, num, den, hz);
}
inline DALResult DalClock_LogState(DalDeviceHandle* h, void* log, uint32_t flags) {
  return DalClock_Vtbl(h)->LogState(h, log, flags);
}
