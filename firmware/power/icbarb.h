// The interconnect arbiter: clients name master/slave pairs and ask for bandwidth;
// the arbiter routes each pair, sums the demand per node, votes the bus clocks and
// sends the remote nodes' bandwidth to the resource-power processor. The start-up
// entry "icbarb" creates it and, once the bus clocks exist, programs the system
// network's quality-of-service registers.
#pragma once

#include <cstdint>

#include "npa.h"

struct ICBArb_MasterSlaveType {
  uint32_t master, slave;  // ids
};

// One per pair: the request of a client.
struct ICBArb_RequestType {
  uint32_t type;  // 0 transfer, 1 bandwidth and usage, 2 explicit; 3..5 the same, clock only
  uint32_t reserved;
  uint64_t value;
  uint32_t a, b;
};
static_assert(sizeof(ICBArb_RequestType) == 24, "six words a pair");

enum ICBArb_ErrorType : uint32_t {
  ICBARB_ERROR_SUCCESS = 0,
  ICBARB_ERROR_UNSUPPORTED = 2,
  ICBARB_ERROR_NO_ROUTE_TO_SLAVE = 4,
  ICBARB_ERROR_VECTOR_LENGTH_MISMATCH = 5,
  ICBARB_ERROR_OUT_OF_MEMORY = 6,
};

struct ICBArb_Bandwidth {
  uint64_t ib, ab;
};
// A request record's {Ib, Ab} in bytes per second; false for an unknown type.
bool icbarb_bandwidth(const ICBArb_RequestType& r, ICBArb_Bandwidth* out);

npa_client_handle icbarb_create_client(const char* name, const ICBArb_MasterSlaveType* pairs, uint32_t count);
npa_client_handle icbarb_create_suppressible_client(const char* name, const ICBArb_MasterSlaveType* pairs,
                                                    uint32_t count);
// The reason the last create returned null.
ICBArb_ErrorType icbarb_last_create_error(void);
ICBArb_ErrorType icbarb_issue_request(npa_client_handle client, const ICBArb_RequestType* requests, uint32_t count);
void icbarb_complete_request(npa_client_handle client);
// Test seam: after `skip` more issues, the next issue answers `error` once
// (ICBARB_ERROR_SUCCESS clears it).
void icbarb_fail_issue(uint32_t skip, ICBArb_ErrorType error);
void icbarb_destroy_client(npa_client_handle client);

// Start-up entry "icbarb".
void icbarb_init(void);
