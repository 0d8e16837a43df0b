// Loopback servers: another processor asks through a shared table for a port
// that echoes back what it receives.
#include "smd_internal.h"

void smd_loopback_nway_init(void) {}
void smd_loopback_poll(void) {}
