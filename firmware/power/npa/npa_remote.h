// Remote power resources: resources owned by the resource-power processor that
// appear here as ordinary resources of the protocol "/protocol/rpm/rpm".
#pragma once

#include "npa.h"

struct npa_remote_resource_definition {
  const char* local_resource_name;
  const uint32_t* remote_resource_name;  // {resource type (four ASCII characters), resource id}
  const char* protocol_type;             // "/protocol/rpm/rpm"
  const npa_resource_plugin* plugin;
  npa_resource_driver_fcn driver_fcn;    // a reserved value below, or a plain driver
  const char* units;                     // its first four characters are the state's key
  npa_resource_state max;
  uint32_t attributes;
  void* data;
};

// Reserved driver values: nothing posted at creation; or the identity plug-in,
// driven on every request.
extern const npa_resource_driver_fcn NPA_REMOTE_DRIVER_NO_INITIAL_REQUEST;
extern const npa_resource_driver_fcn NPA_REMOTE_DRIVER_IDENTITY;

void npa_remote_define_resource(npa_remote_resource_definition* definition, npa_resource_state initial_state,
                                npa_callback callback, void* context);
npa_resource_state npa_rpm_resource_driver(npa_resource* resource, npa_client* client, npa_resource_state state);
void npa_rpm_end_transaction(npa_transaction* transaction, void* record);
