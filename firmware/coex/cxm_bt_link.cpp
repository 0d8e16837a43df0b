// The Bluetooth controller's notice of an HCI reset becomes the BT2CP reset message.
#include "cxm_state.h"

void CxM_BT_HciResetNotify(void);

void CxM_BT_HciResetNotify(void) { CxM_MSG_BT2CP_HciReset(); }
