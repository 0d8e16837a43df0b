// Temporary versions of the WMI layer's neighbours (see pending_stubs.h).
#include "pending_stubs.h"


#include "hal_bmu.h"
#include "hal_context.h"
#include "wconn_util.h"
#include "wlan_mtp.h"
#include "wlan_pal.h"

pending_wmi_counts pending_wmi_calls;




