// The detach instant of a BR/EDR link (kinds 22 and 23) and the clean-ups it and
// the other link jobs share: cancelling a link's jobs in its piconet queue and
// the piconet-switch requests to a slave piconet.
#pragma once

#include <cstdint>

struct SLC_DispatchJob;
struct LLM_LinkRecord;
struct SYS_DB_PiconetRecord;

uint32_t SLC_DetachInstant(SLC_DispatchJob* job);
// Sets kind 0 on every job of kinds 36, 37, 10, 12, 40, 25, 22, 15 and 33 in the
// link's piconet queue whose context is the link (a burst job, 33, through its
// cancel handler first).
void SLC_CancelLinkJobs(LLM_LinkRecord* link);
// Cancels every piconet-switch job (kind 17) in the other piconets' queues whose
// target is `p`.
void SLC_ClearSwitchRequests(SYS_DB_PiconetRecord* p);
