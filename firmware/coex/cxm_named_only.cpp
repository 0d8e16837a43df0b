// Entries the coexistence manager calls by name whose working the system leaves open.
#include "cxm_named_only.h"

void CxM_LTE_PostMessageHooks(void) {}
