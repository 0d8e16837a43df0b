// The interface of the inter-processor interrupt device (0x02000099): the common
// slots, then its own. The driver belongs to the platform drivers; other
// subsystems raise interrupts through this table only.
#pragma once

#include <cstdint>

#include "dal_device.h"

constexpr DALDEVICEID DALDEVICEID_IPCINT = 0x02000099;

struct DalIPCIntInterface {
  DalDevice common;
  DALResult (*Raise)(DalDeviceHandle* h, uint32_t target, uint32_t interrupt);
  DALResult (*RaiseFrom)(DalDeviceHandle* h, uint32_t source, uint32_t target, uint32_t interrupt);
  DALResult (*CanRaise)(DalDeviceHandle* h, uint32_t target, uint32_t interrupt);
  DALResult (*CanRaiseFrom)(DalDeviceHandle* h, uint32_t source, uint32_t target, uint32_t interrupt);
};

inline const DalIPCIntInterface* DalIPCInt_Vtbl(DalDeviceHandle* h) {
  return reinterpret_cast<const DalIPCIntInterface*>(h->pVtbl);
}
inline DALResult DalIPCInt_Raise(DalDeviceHandle* h, uint32_t target, uint32_t interrupt) {
  return DalIPCInt_Vtbl(h)->Raise(h, target, interrupt);
}
inline DALResult DalIPCInt_RaiseFrom(DalDeviceHandle* h, uint32_t source, uint32_t target, uint32_t interrupt) {
  return DalIPCInt_Vtbl(h)->RaiseFrom(h, source, target, interrupt);
}
inline DALResult DalIPCInt_CanRaise(DalDeviceHandle* h, uint32_t target, uint32_t interrupt) {
  return DalIPCInt_Vtbl(h)->CanRaise(h, target, interrupt);
}
inline DALResult DalIPCInt_CanRaiseFrom(DalDeviceHandle* h, uint32_t source, uint32_t target,
                                        uint32_t interrupt) {
  return DalIPCInt_Vtbl(h)->CanRaiseFrom(h, source, target, interrupt);
}
