// The interface of the interrupt controller device (0x02000004): the common
// slots, then its own. The driver belongs to the platform drivers; the kernel's
// timer and watchdog reach it through this table only.
#pragma once

#include <cstdint>

#include "dal_device.h"

constexpr DALDEVICEID DALDEVICEID_INTERRUPTCONTROLLER = 0x02000004;
constexpr uint32_t DALINTERRUPTCONTROLLER_INTERFACE_VERSION = 0x10002;

typedef uint32_t DALInterruptID;
constexpr DALInterruptID DALINTERRUPT_INVALID_ID = 0x7FFFFFFF;
typedef void (*DALISR)(void* ctx);
typedef void* DALISRCtx;

// Trigger values: 2 and 3 level, 4 and 5 edge; 0 and 1 take the configured one.
constexpr uint32_t DALINTRCTRL_ENABLE_DEFAULT_SETTINGS = 1;
constexpr uint32_t DALINTRCTRL_ENABLE_LEVEL_HIGH_TRIGGER = 2;
constexpr uint32_t DALINTRCTRL_ENABLE_LEVEL_LOW_TRIGGER = 3;
constexpr uint32_t DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER = 4;
constexpr uint32_t DALINTRCTRL_ENABLE_FALLING_EDGE_TRIGGER = 5;

struct DalInterruptControllerInterface {
  DalDevice common;
  DALResult (*RegisterISR)(DalDeviceHandle* h, DALInterruptID id, DALISR isr, DALISRCtx ctx, uint32_t word);
  DALResult (*RegisterIST)(DalDeviceHandle* h, DALInterruptID id, DALISR isr, DALISRCtx ctx, uint32_t word, char* name);
  DALResult (*RegisterEvent)(DalDeviceHandle* h, DALInterruptID id, DALSYSEventHandle ev, uint32_t trigger);
  DALResult (*Unregister)(DalDeviceHandle* h, DALInterruptID id);
  DALResult (*InterruptDone)(DalDeviceHandle* h, DALInterruptID id);
  DALResult (*InterruptEnable)(DalDeviceHandle* h, DALInterruptID id);
  DALResult (*InterruptDisable)(DalDeviceHandle* h, DALInterruptID id);
  DALResult (*InterruptTrigger)(DalDeviceHandle* h, DALInterruptID id);
  DALResult (*InterruptClear)(DalDeviceHandle* h, DALInterruptID id);
  DALResult (*InterruptStatus)(DalDeviceHandle* h, DALInterruptID id);
  DALResult (*Unsupported20)(DalDeviceHandle* h);
  DALResult (*SetTrigger)(DalDeviceHandle* h, DALInterruptID id, uint32_t trigger);
  DALResult (*IsInterruptPending)(DalDeviceHandle* h, DALInterruptID id, uint32_t* state);
  DALResult (*IsInterruptEnabled)(DalDeviceHandle* h, DALInterruptID id, uint32_t* state);
  DALResult (*Nothing24)(DalDeviceHandle* h);
  DALResult (*IsAnyInterruptPending)(DalDeviceHandle* h, uint32_t* state);
  DALResult (*Sleep)(DalDeviceHandle* h, uint32_t flag);
  DALResult (*Wakeup)(DalDeviceHandle* h, uint32_t flag);
  DALResult (*GetInterruptTrigger)(DalDeviceHandle* h, DALInterruptID id, uint32_t* trigger);
  DALResult (*GetInterruptID)(DalDeviceHandle* h, const char* name, DALInterruptID* id);
  DALResult (*LogState)(DalDeviceHandle* h, void* sink);
};

inline const DalInterruptControllerInterface* DalInterruptController_Vtbl(DalDeviceHandle* h) {
  return reinterpret_cast<const DalInterruptControllerInterface*>(h->pVtbl);
}
inline DALResult DalInterruptController_RegisterISR(DalDeviceHandle* h, DALInterruptID id, DALISR isr,
                                                    DALISRCtx ctx, uint32_t word) {
  return DalInterruptController_Vtbl(h)->RegisterISR(h, id, isr, ctx, word);
}
inline DALResult DalInterruptController_RegisterEvent(DalDeviceHandle* h, DALInterruptID id,
                                                      DALSYSEventHandle ev, uint32_t trigger) {
  return DalInterruptController_Vtbl(h)->RegisterEvent(h, id, ev, trigger);
}
inline DALResult DalInterruptController_Unregister(DalDeviceHandle* h, DALInterruptID id) {
  return DalInterruptController_Vtbl(h)->Unregister(h, id);
}
inline DALResult DalInterruptController_InterruptDone(DalDeviceHandle* h, DALInterruptID id) {
  return DalInterruptController_Vtbl(h)->InterruptDone(h, id);
}
inline DALResult DalInterruptController_InterruptEnable(DalDeviceHandle* h, DALInterruptID id) {
  return DalInterruptController_Vtbl(h)->InterruptEnable(h, id);
}
inline DALResult DalInterruptController_InterruptDisable(DalDeviceHandle* h, DALInterruptID id) {
  return DalInterruptController_Vtbl(h)->InterruptDisable(h, id);
}
inline DALResult DalInterruptController_InterruptTrigger(DalDeviceHandle* h, DALInterruptID id) {
  return DalInterruptController_Vtbl(h)->InterruptTrigger(h, id);
}
inline DALResult DalInterruptController_InterruptClear(DalDeviceHandle* h, DALInterruptID id) {
  return DalInterruptController_Vtbl(h)->InterruptClear(h, id);
}
inline DALResult DalInterruptController_InterruptStatus(DalDeviceHandle* h, DALInterruptID id) {
  return DalInterruptController_Vtbl(h)->InterruptStatus(h, id);
}
inline DALResult DalInterruptController_SetTrigger(DalDeviceHandle* h, DALInterruptID id, uint32_t t) {
  return DalInterruptController_Vtbl(h)->SetTrigger(h, id, t);
}
inline DALResult DalInterruptController_IsInterruptPending(DalDeviceHandle* h, DALInterruptID id, uint32_t* s) {
  return DalInterruptController_Vtbl(h)->IsInterruptPending(h, id, s);
}
inline DALResult DalInterruptController_IsInterruptEnabled(DalDeviceHandle* h, DALInterruptID id, uint32_t* s) {
  return DalInterruptController_Vtbl(h)->IsInterruptEnabled(h, id, s);
}
inline DALResult DalInterruptController_IsAnyInterruptPending(DalDeviceHandle* h, uint32_t* s) {
  return DalInterruptController_Vtbl(h)->IsAnyInterruptPending(h, s);
}
inline DALResult DalInterruptController_Sleep(DalDeviceHandle* h, uint32_t flag) {
  return DalInterruptController_Vtbl(h)->Sleep(h, flag);
}
inline DALResult DalInterruptController_Wakeup(DalDeviceHandle* h, uint32_t flag) {
  return DalInterruptController_Vtbl(h)->Wakeup(h, flag);
}
inline DALResult DalInterruptController_GetInterruptTrigger(DalDeviceHandle* h, DALInterruptID id, uint32_t* t) {
  return DalInterruptController_Vtbl(h)->GetInterruptTrigger(h, id, t);
}
inline DALResult DalInterruptController_GetInterruptID(DalDeviceHandle* h, const char* name, DALInterruptID* id) {
  return DalInterruptController_Vtbl(h)->GetInterruptID(h, name, id);
}
