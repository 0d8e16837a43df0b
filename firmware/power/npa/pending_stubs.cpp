// Temporary versions of the remote-resource protocol start, replaced when the
// remote resources are built: each records its call.
#include "npa_internal.h"

uint32_t pending_npa_remote_init_calls;

void npa_remote_init_protocols(void*, uint32_t, void*, uint32_t) { ++pending_npa_remote_init_calls; }
