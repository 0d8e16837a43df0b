// The link manager's entries that a description names without giving their
// contents, kept here in one place: each says what it stands for and carries the
// stand-in marker the link-time check reads. The reason each stays is the comment
// above its marker (the Bluetooth README lists the names by group). The entries
// below that are parts of real functions carry no marker and keep their reason
// there: LLM_nameOf and LLM_route (llm_server.cpp), LLM_lmpToProcedure
// (llm_lmp_dispatch.cpp).
#include "bt_llm.h"
#include "llm_conndb.h"
#include "llm_csb.h"
#include "llm_pending.h"

// Stand-in for the classifier the channel assessment hands its run's last 64 raw
// words to (positions 63 down to 0): it "stores a 4-bit class (0 unknown, 1 good,
// 3 bad) in one of two nibble tables", but how a measured word becomes a class,
// and what reads the tables, is given nowhere. The words are recorded by position.
// The random generator's noise store (LLM_rngStoreNoiseSample) takes 64 4-bit
// samples in the same order from "the platform's channel measurement"; whether
// that is this hand-over is not said, so the two are not connected.
llm_afh_pending llm_afh_pending_seen;
// stand-in: LLM_afhSetChannelClass
void LLM_afhSetChannelClass(uint8_t index, uint32_t value) {
  llm_afh_pending& a = llm_afh_pending_seen;
  if (a.count < sizeof a.index) {
    a.index[a.count] = index;
    a.value[a.count] = value;
  }
  ++a.count;
}

// --- Stand-ins (no description gives their contents) ----------------------------------
// The broadcast link's link-manager state set-up: named as a step of the broadcast
// link's creation, its contents nowhere; counted for the tests.
// stand-in: LLM_lmStateInit
void LLM_lmStateInit(LLM_LmRecord*) { ++llm_standin.lm_state_inits; }
// The controller configuration's "default byte" the database copies into a
// link-manager record: which byte it is is not given; a fixed value.
// stand-in: LLM_defaultByte
uint8_t LLM_defaultByte(void) { return 0x5A; }
// The database reset's "four data-queue counters": no such counters are described.
// stand-in: LLM_dataResetQueues
void LLM_dataResetQueues(void) {}
// A released piconet's queued jobs "run their handler": the job records' handlers
// are not described.
// stand-in: LLM_runJob
void LLM_runJob(uint8_t*) {}

// --- Bare links for the tests' fixtures: a link record with its link-manager record
// entered in the link table, as the connection manager would leave it, and their
// release (the synchronous links' release counts the fixture's records it frees).
// No system function: nothing but the tests' fixtures calls these four.
// The record pool the fixtures' links come from.
// stand-in: LLM_standinRecordPool
BT_BufPool* LLM_standinRecordPool(void) { return LLM_connDbRecordPool(); }

// A bare link: a record and its link-manager record entered in the link table.
// stand-in: LLM_standinAddLink
LLM_LinkRecord* LLM_standinAddLink(uint32_t piconet, uint8_t kind, uint8_t state, uint16_t handle,
                                   uint8_t lt_addr) {
  if (handle >= LLM_LINK_COUNT || LLM_linkTable[handle].record || piconet >= SYS_DB_PICONETS) return nullptr;
  LLM_LinkRecord* link = LLM_connDbAllocLink(static_cast<uint8_t>(handle));
  LLM_LmRecord* lm = link ? LLM_connDbAllocLmRecord() : nullptr;
  if (!lm) {
    if (link) LLM_connDbFreeLink(link);
    return nullptr;
  }
  link->state = state;
  link->lt_addr = lt_addr;
  link->piconet = SYS_DB_piconets[piconet];
  link->lm = lm;
  lm->link = link;
  LLM_linkTable[handle] = {link, kind};
  return link;
}
// A bare synchronous link's release, counted.
// stand-in: LLM_standinFreeSyncLink
void LLM_standinFreeSyncLink(LLM_LinkRecord* link) {
  ++llm_standin.sco_frees;
  LLM_standinFreeLink(link);
}
// A bare link's release: its queues flushed, both records freed.
// stand-in: LLM_standinFreeLink
void LLM_standinFreeLink(LLM_LinkRecord* link) {
  BT_BufQueueFlush(&link->tx_queue);
  if (link->lm) {
    for (BT_BufQueue& q : link->lm->queues) BT_BufQueueFlush(&q);
    LLM_connDbReleaseLmRecord(link->lm);
    link->lm = nullptr;
  }
  LLM_connDbFreeLink(link);
}

// The vendor event 78 report ("together with the coexistence frame timing") has no
// described layout; its calls and clock are recorded, and the host's triggered clock
// capture is served from it while that is on.
// stand-in: LLM_CXM_sendLteMetricsEvent
void LLM_CXM_sendLteMetricsEvent(const BT_Clock* clock) {
  ++llm_standin.lte_metrics;
  llm_standin.lte_clock = *clock;
  if (LLM_clockCapture.enable) LLM_sendTriggeredClockCapture(clock);
}

// Stand-ins. The exempt link of Host Number Of Completed Packets: named for the link
// manager to define, defined nowhere (no link is exempt). The transmit kick of the
// host port: it tests a link's "auxiliary transmit record" and "mode byte", which
// nothing describes (no kick; the link manager serves the queue at its frames).
// Defined nowhere: no link is exempt.
// stand-in: LLM_isExemptLink
bool LLM_isExemptLink(const LLM_LinkRecord*) { return false; }
// The "auxiliary transmit record" and "mode byte" it tests are described nowhere.
// stand-in: LLM_kickLinkTx
bool LLM_kickLinkTx(LLM_LinkRecord*) { return false; }

// Stand-ins. A sniff anchor's subrate record preparation (the LE connection
// manager's sub-record: not described; none, so a HID link's short-interval sniff
// is not refused on it), the scheduler's successor after a sniff exit while a switch
// is pending, and two steps of a detach: the ANT radio job's release and the LE
// timing job's withdrawal (named, not described).
// The subrate sub-record is not described: none is prepared.
// stand-in: LLM_prepareSniffSubrate
bool LLM_prepareSniffSubrate(LLM_LmRecord*, uint32_t, uint16_t) { return false; }
// The successor after a sniff exit with a switch pending is named, not described.
// stand-in: LLM_schedulerSwitchSuccessor
void LLM_schedulerSwitchSuccessor(void) {}
// "Withdraw the ANT job and reset the ANT dispatch state" names no operation of the
// platform that does it.
// stand-in: LLM_antReleaseRadio
void LLM_antReleaseRadio(void) {}
// The LE timing job's withdrawal at a detach is named, not described.
// stand-in: LLM_LE_withdrawTimingJob
void LLM_LE_withdrawTimingJob(LLM_LinkRecord*) {}

// Stand-ins. A sniffing link's transmit opportunity (named only; counted), the page
// scheme settings' match ("the local page settings" are not given: every scheme-0
// request matches) and the store of a peer's page-scan scheme (the inquiry result
// list keeps no scheme; counted).
// No handler is described for the opportunity: counted.
// stand-in: LLM_jobTxOpportunity
void LLM_jobTxOpportunity(LLM_LinkRecord*) { ++llm_lmp_pending.tx_opportunities; }
// "The local page settings" that LMP_page_mode_req must equal are not given.
// stand-in: LLM_pageSettingsMatch
bool LLM_pageSettingsMatch(const uint8_t*) { return true; }
// The inquiry result list keeps no page-scan scheme: counted.
// stand-in: LLM_storePageScanMode
void LLM_storePageScanMode(const uint8_t*, uint8_t) { ++llm_lmp_pending.page_scan_modes; }

// Stand-ins. The platform's ANT reset at a link release while ANT mode is on (named
// only; counted), and the global polling block a role switch's slave side asks
// about (not described: never blocked).
llm_engine_pending_record llm_engine_pending;
// The platform's ANT reset is named only: counted.
// stand-in: SLC_ANT_Reset
void SLC_ANT_Reset(void) { ++llm_engine_pending.ant_resets; }
// The global polling block is not described: never blocked.
// stand-in: LLM_pollingBlocked
bool LLM_pollingBlocked(void) { return false; }

// Workloop events no handler is described for, counted by event: 24 (the
// database's RSSI power evaluation is not described) and 33 (no LMP procedure
// message queue is described).
// stand-in: LLM_pendingEvent
void LLM_pendingEvent(uint32_t event) {
  if (event < 38) ++llm_pending_calls_seen.pending_events[event];
}

// Stand-in: the frame scheduler's poll multiplier byte, named as a configuration of
// the platform but given nowhere: 2.
// stand-in: SLC_pollMultiplier
uint8_t SLC_pollMultiplier(void) { return 2; }

// Stand-ins for the vendor debug sub-commands' link-manager side: the per-link test
// pair, the three test bytes, the per-link test mode and the advertising-filter
// table byte are named but no record holds them (the bytes read 0).
uint32_t LLM_testCounter;
// No record holds a link's three test bytes: they read 0.
// stand-in: LLM_testBytes
void LLM_testBytes(const LLM_LinkRecord*, uint8_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out[i] = 0;
}
// No record holds a link's test pair.
// stand-in: LLM_setTestPair
void LLM_setTestPair(LLM_LinkRecord*, uint8_t, uint8_t) {}
// No record holds a link's test mode.
// stand-in: LLM_setTestMode
void LLM_setTestMode(LLM_LinkRecord*, uint8_t) {}
// No record holds the advertising-filter table: its byte reads 0.
// stand-in: LLM_filterTableByte
uint8_t LLM_filterTableByte(uint8_t) { return 0; }
