// Point-to-point shared state: named 32-bit values this processor writes to one
// other processor (outbound) or reads from it (inbound), each direction of a
// pair in its own shared item of up to 16 entries.
#pragma once

#include <cstdint>

#include "dalsys.h"

constexpr int32_t SMP2P_STATUS_SUCCESS = 0;
constexpr int32_t SMP2P_STATUS_OUT_OF_RESOURCES = -1;
constexpr int32_t SMP2P_STATUS_INVALID_PARAM = -2;
constexpr int32_t SMP2P_STATUS_NOT_INIT = -3;
constexpr int32_t SMP2P_STATUS_FAILURE = -4;  // no room
constexpr int32_t SMP2P_STATUS_DUPLICATE = -5;
constexpr int32_t SMP2P_STATUS_NOT_FOUND = -6;

constexpr uint32_t SMP2P_NUM_HOSTS = 7;
constexpr uint32_t SMP2P_NAME_SIZE = 16;
constexpr uint32_t SMP2P_FLAGS_NO_INTR = 0x1;
constexpr uint32_t SMP2P_FLAGS_LOCKED = 0x2;

enum smp2p_state_type { SMP2P_STATE_CLOSED = 0, SMP2P_STATE_INIT = 1, SMP2P_STATE_OPEN = 2, SMP2P_STATE_RESET_LOCAL = 3 };
enum smp2p_dir_type { SMP2P_DIR_OUTBOUND = 1, SMP2P_DIR_INBOUND = 2 };

struct smp2p_context_type {
  uint32_t remote_host;
  uint32_t dir;
  char name[SMP2P_NAME_SIZE];
  int32_t index;  // -1 while unknown
  uint32_t last_value;
  DALSYSEventHandle os_event;
  DALSYSEventObj event_obj;
  smp2p_context_type* next;
};

void smp2p_init(void);
int32_t smp2p_create(smp2p_context_type** ctx, uint32_t dest, const char* name);
int32_t smp2p_register(smp2p_context_type** ctx, uint32_t source, const char* name);
int32_t smp2p_write(smp2p_context_type* ctx, uint32_t value);
int32_t smp2p_modify(smp2p_context_type* ctx, uint32_t clear_mask, uint32_t set_mask, uint32_t flags);
int32_t smp2p_read(smp2p_context_type* ctx, uint32_t* value);
int32_t smp2p_wait(smp2p_context_type* ctx);
int32_t smp2p_wait_multiple(smp2p_context_type** ctxs, uint32_t count, uint32_t* index);
// Hands the low-power image the addresses of the two entries' values.
int32_t smp2p_set_ubsp_addrs(smp2p_context_type* tx, smp2p_context_type* rx);

// Link state of a remote host, for inspection.
uint32_t smp2p_link_state(uint32_t host);
// Interrupts sent on the local loop-back link.
uint32_t smp2p_loopback_interrupts(void);
