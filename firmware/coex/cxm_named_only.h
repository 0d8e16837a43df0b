// Entries the coexistence manager calls by name whose working the system leaves open
// (cxm_named_only.cpp).
#pragma once

#include <cstdint>

#include "cxm.h"
#include "cxm_lte.h"

// The LTE handler's hooks after each control-plane message: the handler defines none,
// so there is nothing to run.
void CxM_LTE_PostMessageHooks(void);
