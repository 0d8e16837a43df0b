// Interrupt controller driver (device 0x02000004) on the generic interrupt
// controller's distributor and CPU interface: configuration, per-interrupt
// registration, the IRQ and FIQ dispatcher, its event log, and the save and
// restore of the distributor around power collapse.
#pragma once

#include <cstdint>

#include "dal_interrupt.h"

// One listed interrupt of the configuration.
struct intctl_config_entry {
  uint32_t id;
  uint8_t priority;
  uint32_t group;  // 1: delivered as FIQ
  const char* name;
};
struct intctl_config {
  uint32_t fiq_support;
  uint32_t count;  // interrupt ids 0 .. count - 1
  const intctl_config_entry* list;  // ended by id DALINTERRUPT_INVALID_ID
  uint32_t phys_base;
  uint32_t dist_offset;
  uint32_t cpu_offset;
};
extern const intctl_config intctl_target_config;

// Event log entries (the ring holds 200 of them).
constexpr uint32_t INTCTL_EVENT_ENTER = 1;
constexpr uint32_t INTCTL_EVENT_EXIT = 2;
constexpr uint32_t INTCTL_EVENT_UNCLAIMED = 7;
constexpr uint32_t INTCTL_EVENT_REENTRY = 8;
constexpr uint32_t INTCTL_EVENT_SLEEP = 10;
constexpr uint32_t INTCTL_EVENT_WAKE = 11;
struct intctl_log_entry {
  uint32_t event;
  uint32_t id;
  uint32_t arg;
  uint64_t time;
};
// The newest entry (age 0) or an older one; null when there is none.
const intctl_log_entry* intctl_log_recent(uint32_t age);
// Dispatches of an interrupt so far.
uint32_t intctl_dispatch_count(uint32_t id);

extern const DALREG_DriverInfo DALIntCtl_DriverInfo;
