// The debug-trace control record shared by the control, the tracer and the
// diagnostic commands.
#pragma once

#include <cstdint>

#include "dal_device.h"
#include "dalsys.h"

struct npa_client;

struct kdss_control_record {
  uint32_t trace_on;
  uint32_t entity_mask[8];
  uint32_t entity_count;
  uint32_t event_mask[3];
  uint32_t event_count;
  uint32_t boot_word_address;
};

struct kdss_globals {
  kdss_control_record ctrl;
  bool init_started, ready, system_port_ready, pool_ready;
  bool boot_address_known;
  DALSYSSyncHandle lock;
  DALSYSSyncObj lock_obj;
  DalDeviceHandle* sp;     // the stimulus-port device
  uint32_t clock_state;    // 0, 1 attached and enabled, 2 "/clk/kdss" voted
  npa_client* clock_client;
  uint32_t trace_block;    // the block the crash callback closes (0: none)
};
extern kdss_globals kdss;

constexpr uint32_t KDSS_EVENT_LIMIT = 89;  // usable event ids 1..89
constexpr uint32_t KDSS_BOOT_MAGIC = 0x4B44;
constexpr uint32_t KDSS_NPA_REQUIRED = 64;  // "/clk/kdss" clients are required clients

inline bool kdss_bit(const uint32_t* mask, uint32_t n) { return (mask[n / 32] >> (n % 32)) & 1u; }
bool kdss_entity_valid(uint32_t entity);
// Control initialisation (once; again from tracer_register): true when ready.
bool kdss_control_init(void);
// Port-pool set-up (start-up) and the system port's address.
void tracer_pool_init(void);
