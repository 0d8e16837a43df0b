// Services of components that are not built yet, with their final names and
// signatures. Each records its calls.
#include "pending_stubs.h"

// --- Power resource graph: markers ------------------------------------------------------
uint32_t pending_npa_markers;
void npa_define_marker(const char*) { ++pending_npa_markers; }
