// The power resource framework as host communication reaches it. The references
// are weak: host communication sits below the power layer, and an image without
// the framework simply has no resources (each entry is then null).
#pragma once

#include <cstdint>

struct npa_client;

__attribute__((weak)) void npa_define_marker(const char* name);
__attribute__((weak)) void npa_resource_available(const char* name,
                                                  void (*callback)(void* context, uint32_t event_type,
                                                                   void* data, uint32_t data_size),
                                                  void* context);
__attribute__((weak)) npa_client* npa_create_sync_client(const char* resource_name,
                                                         const char* client_name, uint32_t type);
__attribute__((weak)) void npa_issue_scalar_request(npa_client* client, uint32_t state);
__attribute__((weak)) void npa_cancel_request(npa_client* client);
