// Entries the coexistence manager calls by name whose working the system leaves open.
#include "cxm_named_only.h"

// The dispatcher runs "the two post-message hooks of the LTE handler" after each
// message; the LTE handler's description gives no hook, so nothing runs.
// Read: the coexistence dispatcher and the LTE control-plane descriptions; none gives a body.
// stand-in: CxM_LTE_PostMessageHooks
void CxM_LTE_PostMessageHooks(void) {}
