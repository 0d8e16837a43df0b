// Test side: what the link manager's test-mode handling will do until it lands
// (test builds only). It takes an LMP_test_control as the tester sent it (its
// parameters XORed with 0x55), creates the test-mode packet context and the test
// record for the link, configures and applies the scenario, and posts the first
// test job (kind 30) into the link's piconet queue. Its seam: `SLC_testPkt`,
// `PFAL_LC_testRecord`, `PFAL_LC_testStats` and the test job.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "bt_buf.h"
#include "bt_llm.h"
#include "pfal_lc_testmode.h"
#include "slc_dispatcher.h"
#include "slc_test_pkt.h"
#include "sys_db.h"

namespace dut_test {

class Component {
 public:
  // On the firmware task: the tester's test control for `link`. 0, or the refusal
  // the link manager would answer with (0x1E).
  uint8_t test_control(LLM_LinkRecord* link, const std::vector<uint8_t>& pdu) {
    uint8_t p[12] = {};
    p[0] = link ? link->link_index : 0;
    p[1] = static_cast<uint8_t>(pdu.size());
    for (size_t i = 0; i < pdu.size() && i + 2 < sizeof p; ++i) p[2 + i] = pdu[i];
    SLC_TestPkt_Xor55(p + 3, 9);
    BT_BufLock();
    SLC_TestPktCtx* c = SLC_testPkt ? SLC_testPkt : SLC_TestPkt_AllocContext();
    if (c && c->job) {
      SLC_CancelJob(c->job);
      c->job = nullptr;
    }
    const uint8_t status = c ? SLC_TestPkt_Configure(link, p) : 0x1E;
    if (!status) {
      SLC_TestPkt_Apply();
      record_ = {};
      record_.scenario = c->scenario;
      record_.pattern = c->pattern;
      record_.expected_length = c->length;
      record_.row = static_cast<uint8_t>(c->packet_type >> 4);
      record_.packet_code = static_cast<uint8_t>(c->packet_type & 0xF);
      record_.link_index = link->link_index;
      PFAL_LC_testRecord = &record_;
      PFAL_LC_testStats = stats_;
      c->test_kind = 1;
      c->next_instant = SYS_DB_GetPiconetClock(link->piconet);
      SLC_DispatchJob* job = nullptr;
      SLC_GetDispatchBuffer(&job);
      if (job) {
        job->kind = 30;
        job->instant = (SYS_DB_GetPiconetClock(link->piconet) + 8) & BT_CLOCK_MASK & ~3u;
        job->duration = 4;
        job->priority = 12;
        job->context = reinterpret_cast<uintptr_t>(link);
        c->job = job;
        SLC_DispatcherPost(job, &link->piconet->jobs);
      }
    }
    BT_BufUnlock();
    return status;
  }
  void end() {
    BT_BufLock();
    if (SLC_testPkt && SLC_testPkt->job) SLC_CancelJob(SLC_testPkt->job);
    SLC_TestPkt_FreeContext();
    PFAL_LC_testRecord = nullptr;
    PFAL_LC_testStats = nullptr;
    BT_BufUnlock();
  }
  uint32_t bit_errors(uint8_t link_index) const { return stats_[link_index % PFAL_LC_TEST_STAT_LINKS][4]; }

 private:
  PFAL_LC_TestRecord record_{};
  uint32_t stats_[PFAL_LC_TEST_STAT_LINKS][PFAL_LC_TEST_STAT_WORDS] = {};
};

}  // namespace dut_test
