// The WWAN state client of the modem's coexistence service: registration on the
// task "HXP_CLIENT", the error callback that starts it again, the indication
// callback that condenses the WWAN state into a record, and the control plane's
// handling of that record (message 0x2013).
#include "cxm_wwan_client.h"

#include <cstring>

#include "coex_service_v01.h"
#include "cxm_interval.h"
#include "cxm_lte.h"
#include "cxm_state.h"
#include "dalsys.h"
#include "oru.h"

namespace {
constexpr const char* kLogSource = "cxm_wwan_client";
constexpr oru_sigs_type kServiceSig = 0x10000000, kTimerSig = 0x1;
constexpr uint32_t kSyncTimeoutMs = 1000;
#define WWAN "[WWAN_STATE_INFO]"

// The task's OS record, for the notifier's wait and the client's synchronous requests.
hxp_os_params g_os;

const hxp_service_object* service() { return coex_get_service_object_v01(1, 14, 6); }

const char* dir_text(const coex_band_type_v01& e) { return (e.direction & COEX_UL_V01) ? "UL" : "DL"; }

// A band set of the technologies the firmware only reports.
struct OtherSet {
  uint32_t index;
  const char* name;       // in the entry lines
  const char* section;    // the set's own line
  bool section_after;     // logged after the entries
  const char* tx_on;      // an uplink entry with a frequency (null: none)
};
const OtherSet kOtherSets[] = {
    {COEX_SET_TDSCDMA, "TDSCDMA", WWAN "TDSCDMA Band info set is valid !", false, WWAN "TDSCDMA Band Tx is ON !"},
    {COEX_SET_GSM1, "GSM", WWAN "GSM 1 Band info set is valid ! Info Len %d", false, nullptr},
    {COEX_SET_GSM2, "GSM 2", WWAN "GSM 2 Band info set is valid !", false, WWAN "GSM 2 Band Tx is ON !"},
    {COEX_SET_GSM3, "GSM 3", WWAN "GSM 3 Band info set is valid !", false, WWAN "GSM 3 Band Tx is ON !"},
    {COEX_SET_ONEX, "ONEX", WWAN "ONEX Band info set is valid !", true, WWAN "ONEX Band Tx is ON !"},
    {COEX_SET_HDR, "HDR", WWAN "HDR Band info set is valid !", true, WWAN "HDR Band Tx is ON !"},
    {COEX_SET_WCDMA, "WCDMA", WWAN "WCDMA Band info set is valid !", true, WWAN "WCDMA Band Tx is ON !"},
};

void log_other_set(const OtherSet& o, const coex_band_set_v01& s) {
  const uint32_t n = s.len < COEX_MAX_BAND_SET_V01 ? s.len : COEX_MAX_BAND_SET_V01;
  if (!o.section_after) CXM_LOG(CXM_ERR, o.section, s.len);
  bool ul = false, dl = false;
  uint32_t dl_freq = 0, dl_bw = 0, dl_dir = 0;
  for (uint32_t i = 0; i < n; i++) {
    const coex_band_type_v01& e = s.set[i];
    CXM_LOG(CXM_ERR, WWAN "%s Band info set %d valid: %s(freq:%d, BW:%d)", o.name, i, dir_text(e), e.freq,
            e.bandwidth);
    if ((e.direction & COEX_UL_V01) && e.freq) {
      ul = true;
      if (o.tx_on) CXM_LOG(CXM_ERR, "%s", o.tx_on);
    } else if ((e.direction & COEX_DL_V01) && e.freq) {
      dl = true;
      dl_freq = e.freq, dl_bw = e.bandwidth, dl_dir = static_cast<uint32_t>(e.direction);
    }
  }
  if (o.section_after) CXM_LOG(CXM_ERR, "%s", o.section);
  if (o.index == COEX_SET_TDSCDMA && dl && !ul)
    CXM_LOG(CXM_ERR, WWAN "removed dl=%d, bw=%d dir=%u", dl_freq, dl_bw, dl_dir);
}

// Walks the decoded indication into the record; false makes it a processing error.
bool condense(const coex_wwan_state_ind_msg_v01& ind, CxM_WwanStateRecord* r) {
  bool valid = true;
  const coex_band_set_v01& lte = ind.sets[COEX_SET_LTE];
  if (ind.lte_band_info_valid) {
    const coex_lte_band_info_type_v01& b = ind.lte_band_info;
    CXM_LOG(CXM_ERR, WWAN "LTE Band info valid: UL(freq:%d, BW:%d), DL(freq:%d, BW:%d)", b.ul_freq, b.ul_bandwidth,
            b.dl_freq, b.dl_bandwidth);
    CXM_LOG(CXM_ERR, WWAN "LTE Band info set: valid: %d, [Set0] freq = %d, BW = %d, dir = %d", lte.valid,
            lte.set[0].freq, lte.set[0].bandwidth, static_cast<uint32_t>(lte.set[0].direction));
    CXM_LOG(CXM_ERR, WWAN "LTE Band info set: len: %d, [Set1] freq = %d, BW = %d, dir = %d", lte.len,
            lte.set[1].freq, lte.set[1].bandwidth, static_cast<uint32_t>(lte.set[1].direction));
  }
  if (ind.lte_tdd_info_valid) {
    const uint32_t cfg = ind.lte_tdd_info.tdd_config;
    CXM_LOG(CXM_ERR, WWAN "LTE TDD info valid: TDD config = %d", cfg);
    if (cfg <= 6) {
      r->tddValid = 1;
      r->tddConfig = static_cast<uint8_t>(cfg);
    } else {
      CXM_LOG(CXM_ERR, WWAN "WWAN STATE INDICATION: TDD INVALID TDD CONFIGURATION %d", cfg);
      valid = false;
    }
  }
  if (ind.lte_off_period_valid)
    CXM_LOG(CXM_ERR, WWAN "LTE off period(indicates off in ms), period = %d ms, if 0 LTE is off infinitely",
            ind.lte_off_period);
  if (lte.valid) {
    CXM_LOG(CXM_ERR, WWAN "LTE Band info set is valid !");
    r->tech |= CXM_WWAN_TECH_LTE;
    const uint32_t n = lte.len < COEX_MAX_BAND_SET_V01 ? lte.len : COEX_MAX_BAND_SET_V01;
    for (uint32_t i = 0; i < n; i++) {
      const coex_band_type_v01& e = lte.set[i];
      CXM_LOG(CXM_ERR, WWAN "LTE Band info set %d valid: %s(freq:%d, BW:%d)", i, dir_text(e), e.freq, e.bandwidth);
      if ((e.direction & COEX_UL_V01) && e.freq) {
        CXM_LOG(CXM_ERR, WWAN "LTE Band Tx is ON !");
        r->lteUlFreq = e.freq;
        r->lteUlBw = static_cast<uint16_t>(e.bandwidth / 1000);
        r->lteDirection |= 0x1;
        r->lteConnected = 1;
        r->lteUlOn = 1;
      } else if (!(e.direction & COEX_UL_V01) && (e.direction & COEX_DL_V01) && e.freq) {
        r->lteDlFreq = e.freq;
        r->lteDlBw = static_cast<uint16_t>(e.bandwidth / 1000);
        r->lteDirection |= 0x2;
      }
    }
    if ((r->lteDirection & 0x3) == 0x2 && !r->lteConnected) {
      CXM_LOG(CXM_ERR, WWAN "There is only LTE DL freq = %d, drop the message!", r->lteDlFreq);
      valid = false;
    }
  }
  for (const OtherSet& o : kOtherSets)
    if (ind.sets[o.index].valid) log_other_set(o, ind.sets[o.index]);
  return valid;
}

// The record of an empty indication: WWAN disconnected.
void post_disconnect() {
  void* mem = nullptr;
  if (DALSYS_Malloc(sizeof(CxM_WwanStateRecord), &mem) != DAL_SUCCESS || !mem) {
    CXM_LOG(CXM_ERR, WWAN "MALLOC FAILURE Allocating MWS VICTIM TABLE PARAMS STRUCTURE 0x%X", 0u);
    return;
  }
  auto* r = static_cast<CxM_WwanStateRecord*>(mem);
  CXM_LOG(CXM_ERR, WWAN " WWAN STATE INDICATION MSG DISCONNECT INDICATION 0x%X", 0u);
  *r = {};
  if (CxM_State.wwanConnected & 0x1) {
    CXM_LOG(CXM_ERR, WWAN "LTE Connected -> Disconnected");
    r->tech |= CXM_WWAN_TECH_LTE;
  }
  CxM_MSG_LTE2CP_HxpStateInd(r);
  (void)DALSYS_Free(mem);
}

bool in_range(uint32_t f, uint32_t lo, uint32_t hi) { return f >= lo && f <= hi; }
}  // namespace

CxM_HxpClientState CxM_HxpClient;

// --- Registration -------------------------------------------------------------------------
void CxM_HXP_Client_DeRegister(void) {
  CXM_LOG(CXM_ERR, ">>CxM_HXP_Client_DeRegister");
  if (CxM_HxpClient.client) {
    CXM_LOG(CXM_ERR, "CxM_HXP_Client_DeRegister:hxp_client_release()");
    (void)hxp_client_release(CxM_HxpClient.client);
    CxM_HxpClient.client = 0;
    CxM_HxpClient.registered = 0;
  }
  CXM_LOG(CXM_ERR, "<<CxM_HXP_Client_DeRegister");
}

int32_t RegisterHxpCoexIndication(void) {
  CXM_LOG(CXM_ERR, ">RegisterHxpCoexIndication");
  if (!CxM_HxpClient.registered) {
    CXM_LOG(CXM_KEY, "CxM - RegisterHxpCoexIndication bIsHXPClientRegistered  = %d", CxM_HxpClient.registered);
    return -5;
  }
  coex_indication_register_req_msg_v01 req{};
  req.sw[0] = {1, 1};
  coex_indication_register_resp_msg_v01 resp{};
  int32_t status = hxp_client_send_msg_sync(CxM_HxpClient.client, COEX_INDICATION_REGISTER_REQ_V01, &req, sizeof req,
                                            &resp, sizeof resp, kSyncTimeoutMs);
  int32_t result = 0;
  if (status != 0) {
    CXM_LOG(CXM_ERR,
            "CxM - RegisterHxpCoexIndication, hxp_msg_sync() failedto send INDICATION_REGISTER_REQ_V01 to modem "
            "(error:%d), (status: %d)",
            resp.error, status);
    result = status;
  } else if (resp.result != 0) {
    CXM_LOG(CXM_ERR,
            "CxM - RegisterHxpCoexIndication : Modem failed to respond to INDICATION_REGISTER_REQ_V01 (error:%d) "
            "(status:%d)",
            resp.error, resp.result);
    result = -2;
  }
  CXM_LOG(CXM_ERR, "<RegisterHxpCoexIndication");
  return result;
}

void hxp_client_register_thread(uint32_t) {
  CXM_LOG(CXM_ERR, ">hxp_client_register_thread()");
  // The trigger took the register-in-progress flag under the workloop's lock.
  CxM_HXP_Client_DeRegister();
  hxp_client_type notifier = 0;
  const hxp_service_object* svc = service();
  if (!svc) {
    CXM_LOG(CXM_ERR, "CxM - hxp_client_register_thread(), coex_get_service_object_v01 returned NULL");
  } else {
    g_os = {};
    g_os.tcb = oru_self();
    g_os.sig = kServiceSig;
    g_os.timer_sig = kTimerSig;
    int32_t status = hxp_client_notifier_init(svc, &g_os, &notifier);
    if (status != 0) {
      CXM_LOG(CXM_ERR, "CxM - hxp_client_register_thread, hxp_client_notifier_init failed (status: %d)", status);
      notifier = 0;
    } else {
      // The notifier signals once an instance of the service is up.
      (void)oru_wait(kServiceSig);
      (void)oru_clr_sigs(g_os.tcb, kServiceSig | kTimerSig);
      hxp_service_info list[10] = {};
      uint32_t entries = 10, services = 0;
      status = hxp_client_get_service_list(svc, list, &entries, &services);
      if (status != 0 || entries == 0) {
        CXM_LOG(CXM_ERR,
                "CxM - hxp_client_register_thread, hxp_client_get_service_list failed (status: %d) num_services %d",
                status, services);
      } else {
        CxM_HxpClient.client = 0;
        status = hxp_client_init(&list[0], svc, HXP_Client_IndicationCb, nullptr, &g_os, &CxM_HxpClient.client);
        if (status != 0) {
          CXM_LOG(CXM_ERR, "hxp_client_init() failed status 0x%X", static_cast<uint32_t>(status));
        } else {
          CxM_HxpClient.registered = 1;
          status = hxp_client_register_error_cb(CxM_HxpClient.client, HXP_Client_ErrorCb, nullptr);
          if (status != 0) {
            CXM_LOG(CXM_ERR, "CxM - setupHXP, hxp_client_register_error_cb failed (status: %d)", status);
          } else {
            int32_t r = RegisterHxpCoexIndication();
            if (r != 0)
              CXM_LOG(CXM_ERR, "CxM - HXP_Client_RegisterHXPCoexIndication: FAILED with Status 0x%X",
                      static_cast<uint32_t>(r));
          }
        }
      }
    }
  }
  if (notifier) (void)hxp_client_release(notifier);
  CxM_HXP_Client_RegisterDone();
  CXM_LOG(CXM_ERR, "<CxM - hxp_client_register_thread %d", CxM_HxpClient.registered);
}

void HXP_Client_ErrorCb(hxp_client_type client, void*) {
  CXM_LOG(CXM_ERR, ">>HXP_Client_ErrorCb");
  uint32_t ret = 0;
  if (client && client == CxM_HxpClient.client) {
    CXM_LOG(CXM_ERR,
            "HXP_Client_ErrorCb:HXP Client Trigger Register Thread bIsHXPClientRegistered %d "
            "bRegisterHXPClientInProgress %d",
            CxM_HxpClient.registered, CxM_HXP_Client_InProgress());
    ret = CxM_HXP_Client_Trigger_Register_Thread();
  }
  CXM_LOG(CXM_ERR, "<<HXP_Client_ErrorCb bRet %d", ret);
}

// --- The indication -----------------------------------------------------------------------
void HXP_Client_IndicationCb(hxp_client_type client, uint32_t msg_id, void* buf, uint32_t len, void*) {
  CXM_LOG(CXM_KEY, WWAN "CxM - HXP_Client_IndicationCb, Indication message received!, msg_id=%d", msg_id);
  if (msg_id != COEX_WWAN_STATE_IND_V01) {
    CXM_LOG(CXM_ERR, WWAN "CxM MESSAGE NOT HANLDED MSG ID %d ind_buf_len %d", msg_id, len);
    return;
  }
  CXM_LOG(CXM_KEY, WWAN "CxM - HXP_COEX_WWAN_STATE_IND_V01 Message ID %d, Indication Buffer Length %d", msg_id, len);
  if (len == 0 || !buf) {
    if (len == 0) CXM_LOG(CXM_ERR, WWAN "indication buffer length is Zero\n");
    if (!buf) CXM_LOG(CXM_ERR, WWAN "indication buffer NULL \n");
    post_disconnect();
    return;
  }
  void* record_mem = nullptr;
  void* decoded_mem = nullptr;
  bool valid = false;
  if (DALSYS_Malloc(sizeof(CxM_WwanStateRecord), &record_mem) != DAL_SUCCESS || !record_mem) {
    CXM_LOG(CXM_ERR, WWAN "MALLOC FAILURE Allocating MWS VICTIM TABLE PARAMS STRUCTURE 0x%X", 0u);
    record_mem = nullptr;
  } else if (DALSYS_Malloc(sizeof(coex_wwan_state_ind_msg_v01), &decoded_mem) != DAL_SUCCESS || !decoded_mem) {
    CXM_LOG(CXM_ERR, WWAN "MALLOC FAILURE Allocating coex_wwan_state_ind_msg_v01 STRUCTURE 0x%X", 0u);
    decoded_mem = nullptr;
  } else {
    auto* r = static_cast<CxM_WwanStateRecord*>(record_mem);
    auto* ind = static_cast<coex_wwan_state_ind_msg_v01*>(decoded_mem);
    *r = {};
    std::memset(ind, 0, sizeof *ind);
    int32_t status = hxp_client_message_decode(client, HXP_IDL_INDICATION, msg_id, buf, len, ind, sizeof *ind);
    if (status != 0) {
      CXM_LOG(CXM_ERR, WWAN "hxp_client_message_decode : FAILED  status 0x%X msg_id %d ind_buf_len %d",
              static_cast<uint32_t>(status), msg_id, len);
    } else {
      valid = condense(*ind, r);
      if (valid) CxM_MSG_LTE2CP_HxpStateInd(r);
    }
  }
  if (!valid) CXM_LOG(CXM_ERR, WWAN "HXP message processing error. Skip ind to CxM");
  if (decoded_mem) (void)DALSYS_Free(decoded_mem);
  if (record_mem) (void)DALSYS_Free(record_mem);
}

void CxM_MSG_LTE2CP_HxpStateInd(const CxM_WwanStateRecord* record) {
  uint32_t words[CXM_HXP_STATE_IND_BYTES / 4] = {CXM_MSG_LTE2CP_HXP_STATE_IND};
  static_assert(sizeof(CxM_WwanStateRecord) + 4 <= sizeof words, "record fits the message");
  std::memcpy(&words[1], record, sizeof *record);
  (void)cxm_post(words, CXM_HXP_STATE_IND_BYTES / 4,
                 {"CxM - MESSAGE ERROR - HXP StateInd Msg Malloc Failed.",
                  "CxM - MESSAGE ERROR - HXP StateInd Msg Notify Failure",
                  "CxM - MESSAGE ERROR - Cannot Free HXP StateInd Message"});
}

// --- Control plane, message 0x2013 --------------------------------------------------------
uint32_t CxM_CP_LTE_HxpStateInd(const uint32_t* msg) {
  CxM_WwanStateRecord r;
  std::memcpy(&r, &msg[1], sizeof r);
  if (!(r.tech & CXM_WWAN_TECH_LTE)) return 0;
  auto& st = CxM_State;
  auto& v = CxM_Lte.victim;
  const uint32_t cfg = st.victims.config;
  const bool victim = (v.bits & CXM_VICTIM_CONFLICT) != 0;
  CXM_LOG(CXM_ERR, WWAN "CxM LTE - received CXM_MSG_LTE2CP_HXP_STATE_IND, connected: 0x%x, modemtech = %d, tdd valid = %d",
          r.lteConnected, 1, r.tddValid);
  CXM_LOG(CXM_ERR, WWAN "CxM LTE - ul_freq = %d, ul_bandwidth = %d, dl_freq = %d, dl_bandwidth = %d, tdd = %d",
          r.lteUlFreq, r.lteUlBw, r.lteDlFreq, r.lteDlBw, r.tddConfig);
  auto afh = [&](uint8_t first, uint8_t last) {
    st.lteFlags |= CXM_LTE_AFH_SENT;
    CxM_LteAfh[0] = first;
    CxM_LteAfh[1] = last;
    CxM_BtCallbacks.LTE_AFHChanMap(first, last);
  };
  if (r.lteConnected == 1) {
    const uint32_t f = r.lteUlFreq;
    const uint32_t mhz = f / 1000;
    st.lteUlFreqKhz = f;
    st.wwanConnected |= 0x1;
    if (in_range(f, 2496000, 2690000)) {
      if (r.tddValid) {
        st.lteFlags |= CXM_LTE_TDD;
        CXM_LOG(CXM_ERR, WWAN " ----> LTE BAND 41: ULCenterFreqMHz: %d, tdd valid = %d, tdd cfg = %d <-----  ", mhz,
                r.tddValid, r.tddConfig);
      } else {
        st.lteFlags &= ~CXM_LTE_TDD;
        CXM_LOG(CXM_ERR, WWAN " ----> LTE BAND 7: ULCenterFreqMHz: %d, tdd valid = %d <-----  ", mhz, r.tddValid);
      }
      if (!victim) {
        if (!(cfg & CXM_LTE_CFG_NO_AFH)) {
          CXM_LOG(CXM_ERR, WWAN "Calling CxM_MSG_CP2BT_LTE_AFHChanMap for B7/41...");
          afh(60, 79);
        }
        CxM_BtCallbacks.LTE_ConnectedState(1);
      }
    } else if (in_range(f, 2300000, 2400000)) {
      CXM_LOG(CXM_ERR, WWAN " ----> LTE BAND 40: ULCenterFreqMHz: %d, tdd valid = %d, tdd cfg = %d <-----  ", mhz,
              r.tddValid, r.tddConfig);
      if (!victim) {
        if (!(cfg & CXM_LTE_CFG_NO_AFH)) {
          CXM_LOG(CXM_ERR, WWAN " Calling CxM_MSG_CP2BT_LTE_AFHChanMap for B40...");
          afh(0, 19);
        }
        CxM_BtCallbacks.LTE_ConnectedState(1);
        st.lteFlags |= CXM_LTE_TDD;
      }
    } else if (in_range(f, 832000, 862000) || in_range(f, 824000, 849000)) {
      if (in_range(f, 832000, 862000))
        CXM_LOG(CXM_ERR, WWAN " ----> LTE BAND 20: ULCenterFreqMHz: %d, tdd valid = %d, tdd cfg = %d <-----  ", mhz,
                r.tddValid, r.tddConfig);
      else
        CXM_LOG(CXM_ERR, WWAN " ----> LTE BAND 5: ULCenterFreqMHz: %d, tdd valid = %d, tdd cfg = %d <-----  ", mhz,
                r.tddValid, r.tddConfig);
      if (!victim) CxM_BtCallbacks.LTE_ConnectedState(1);
    }
  } else {
    CXM_LOG(CXM_ERR, "LTE disconnected, Reset All");
    CxM_LteAfh[0] = CxM_LteAfh[1] = 0;
    st.lteUlFreqKhz = 0;
    st.wwanConnected &= static_cast<uint16_t>(~0x1u);
    if (victim) v.bits &= ~CXM_VICTIM_CONFLICT;
    if (st.lteFlags & CXM_LTE_AFH_SENT) {
      st.lteFlags &= ~CXM_LTE_AFH_SENT;
      CxM_BtCallbacks.LTE_AFHChanMap(0, 0);
      CxM_BtCallbacks.LTE_ConnectedState(0);
    }
    st.lteFlags &= ~(CXM_LTE_READ_ANSWERED | CXM_LTE_TDD | CXM_LTE_TIMING_IN_USE);
    std::memset(&CxM_TddFrameTiming, 0, sizeof CxM_TddFrameTiming);
  }
  if (r.tddValid) {
    st.tddValid = 1;
    st.tddIndex = r.tddConfig;
  }
  st.lteUpdate = 1;
  if (!r.lteUlOn)
    st.lteFlags &= ~CXM_LTE_UL_ON;
  else if (!(cfg & CXM_LTE_CFG_NO_UL_FLAG))
    st.lteFlags |= CXM_LTE_UL_ON;
  return 1;
}
