// The link manager's stand-in until the link-manager core lands: each entry
// records its call; events go to the host through the HCI event queue.
#include <cstring>

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_llm.h"

llm_standin_record llm_standin;
const PFAL_SMDL_If* pf_txp_interface;

namespace {
void note(char c) {
  size_t n = std::strlen(llm_standin.order);
  if (n + 1 < sizeof llm_standin.order) llm_standin.order[n] = c;
}
uint32_t no_entry(uint32_t) { return 0; }
}  // namespace

void PF_TXP_Init(void) {
  ++llm_standin.txp_inits;
  pf_txp_interface = PFAL_SMDL_GetInterface();
  if (!pf_txp_interface) {
    PFAL_DBG_Fault("PF_TXP", __LINE__);
    return;
  }
  if (pf_txp_interface->open) pf_txp_interface->open();
}

void LLM_serverEarlyInit(void) { ++llm_standin.early_inits, note('E'); }
void LLM_serverInit(void) { ++llm_standin.inits, note('I'); }
void LLM_serverPreReset(void) { ++llm_standin.pre_resets, note('P'); }
void LLM_serverDrainDeferredQueue(void) { ++llm_standin.drains, note('D'); }
void LLM_serverStart(void) { ++llm_standin.starts, note('S'); }
void LLM_serverHandleEvent(uint32_t event) {
  if (event < 38) ++llm_standin.events[event];
}
void LLM_serverSchedulerMessage(uint8_t* msg) {
  ++llm_standin.sched_msgs;
  BT_BufFree(msg);
}
void LLM_timerExpired(uint16_t index) {
  if (index < 14) ++llm_standin.index_timers[index];
  if (llm_standin.timer_log_count < sizeof llm_standin.timer_log)
    llm_standin.timer_log[llm_standin.timer_log_count++] = static_cast<uint8_t>(index);
}
void LLM_timer45(void) { ++llm_standin.timer45; }
void LLM_timer46(void) { ++llm_standin.timer46; }
void LLM_timer52(void) { ++llm_standin.timer52; }
void LLM_timer53(void) { ++llm_standin.timer53; }
void LLM_periodicWork(void) { ++llm_standin.periodic; }

void LLM_HCI_SendEvent(uint8_t* event) {
  ++llm_standin.sent_events;
  BT_BufQueuePut(event, &BT_Queues[BT_Q_HCI_EVT]);
  bt_hif_TriggerEvent(BT_HIF_EV_WRITE);
}

uint32_t CxM_MSG_CP2BT_IsBTLinkCritical(uint32_t) { return 0; }

const CxM_BT_EntryPoints LLM_CxmEntryPoints = {{no_entry, no_entry, no_entry, no_entry, no_entry,
                                                no_entry, no_entry, no_entry, no_entry,
                                                CxM_MSG_CP2BT_IsBTLinkCritical, no_entry, no_entry,
                                                no_entry}};
