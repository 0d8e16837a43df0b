/*
 * Provides the storage for the global fm_pending_calls, and nothing else.
 */
#include <cstring>

#include "fm_ctrl.h"
#include "fm_pending_stubs.h"

fm_pending_counts fm_pending_calls;
