// The page scan's synchronous stop (kind 43): the link manager posts it and waits
// for the baseband to end the scan.
#include "llm_scan_jobs.h"
#include "slc_dispatcher.h"
#include "slc_scan.h"

SLC_ScanCoex SLC_pageScanCoex;

uint32_t SLC_PageScanStop(SLC_DispatchJob* job) {
  if (job->queued_in == &SLC_dispatcher.generic && SLC_dispatcher.generic.head == SLC_JobBuf(job))
    (void)BT_BufQueueRemove(&SLC_dispatcher.generic, SLC_JobBuf(job));
  else if (job->queued_in)
    (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
  SLC_pageScanCoex.response_state = 0;
  // The link manager's wait for the stop ends (its event, when it registered one).
  LLM_pageScanStopped();
  return 0;
}
