// Temporary versions of rate adaptation's callees
// (see hal_ra_pending_stubs.h).
#include "hal_ra_pending_stubs.h"

volatile uint32_t gWlanSubsysShutdown;
