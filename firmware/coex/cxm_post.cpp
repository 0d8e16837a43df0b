// The posting functions: each copies its arguments, widened to 32 bits, into a
// command buffer and posts it at priority 1 to "CxM". Each has its own three
// failure lines; a failure loses the message.
#include "cxm_state.h"

namespace {
// CXM_LOG expands to this name, so a file that uses the macro must have a kLogSource in scope. The
// unnamed namespace keeps this one from clashing with another file's.
constexpr const char* kLogSource = "cxm_post";

// Builds the three texts in the field order of CxM_PostTexts by joining adjacent string literals,
// so `kind` and `word` must be literals, not variables. `kind` appears only in the third text. The
// braces create a temporary that lives until the full expression containing the post call ends.
#define CXM_TEXTS(kind, word)                                                           \
  CxM_PostTexts {                                                                       \
    "CxM - MESSAGE ERROR - " word " Malloc Failed.", "CxM - MESSAGE ERROR - " word " Mssg Notify Failed.", \
        "CxM - MESSAGE ERROR - Cannot Free " kind " " word " Message"                   \
  }
#define BT_TEXTS(word) CXM_TEXTS("BT2CP", word)
#define WLAN_TEXTS(word) CXM_TEXTS("WLAN2CP", word)

// Written out because the wording differs from the CXM_TEXTS pattern. Initialisation is
// positional: allocation, notify, then free failure; swapping two strings would still compile and
// mislabel the failure.
const CxM_PostTexts kWlanEvent = {"CxM - MESSAGE ERROR - Cannot Allocate WLAN2CP Event Message Buffer",
                                  "CxM - MESSAGE ERROR - WLAN Event Mssg Notify Failed.",
                                  "CxM - MESSAGE ERROR - Cannot Free WLAN2CP Event Message"};
const CxM_PostTexts kWlanExEvent = {"CxM - MESSAGE ERROR - Cannot Allocate WLAN2CP Ex Event Message Buffer",
                                    "CxM - MESSAGE ERROR - WLAN Ex Event Mssg Notify Failed.",
                                    "CxM - MESSAGE ERROR - Cannot Free WLAN2CP Ex Event Message"};
const CxM_PostTexts kAntEvent = {"CxM - MESSAGE ERROR - Cannot Allocate ANT2CP Event Message Buffer",
                                 "CxM - MESSAGE ERROR - ANT Event Mssg Notify Failed.",
                                 "CxM - MESSAGE ERROR - Cannot Free ANT2CP Event Message"};

// The argument count fixes the message length, so adding or dropping an argument at a call changes
// what the receiver gets.
template <typename... A>
int post(const CxM_PostTexts& texts, A... words) {
  // Braced initialisation keeps the words in argument order. The cast is required: the int
  // identifiers arrive here as parameters, and converting them to uint32_t inside braces would
  // otherwise be a narrowing error. Word 0 is the message identifier; the ANT post uses the
  // caller's event number as that word.
  const uint32_t w[] = {static_cast<uint32_t>(words)...};
  // The result is handed back unchanged. The Bluetooth and ANT functions discard it, so their
  // callers can't tell that a post failed; the `int` functions pass it on.
  return cxm_post(w, sizeof...(A), texts);
}

// WLAN event numbers to identifiers; 0 marks a refused event.
constexpr uint16_t kWlanEventIds[33] = {
    0x3002, 0x3022, 0x300e, 0x3004, 0x3000, 0x3001, 0x300a, 0x300b, 0x3010, 0x300f, 0x300d,
    0x3011, 0x3012, 0x3013, 0x3014, 0x3016, 0x3017, 0x3023, 0x3018, 0x3019, 0x3020, 0x3021,
    0,      0x3025, 0x3026, 0,      0,      0,      0x3032, 0x3033, 0x3035, 0x3037, 0x3038};
}  // namespace

// --- Bluetooth --------------------------------------------------------------------
void CxM_MSG_BT2CP_ConnEstStart(void) { (void)post(BT_TEXTS("ConnEstStart"), 1); }
void CxM_MSG_BT2CP_ConnEstEnd(void) { (void)post(BT_TEXTS("ConnEstEnd"), 2); }
// Posts seven words: identifier 3, then the six arguments in parameter order. The third text says
// "ACLConn" where the others say "ACLConnection", so BT_TEXTS can't produce this set.
void CxM_MSG_BT2CP_ACLConnection(uint32_t handle, uint32_t role, uint32_t word, uint32_t a0, uint32_t a1,
                                 uint32_t a2) {
  (void)post({"CxM - MESSAGE ERROR - ACLConnection Malloc Failed.",
              "CxM - MESSAGE ERROR - ACLConnection Mssg Notify Failed.",
              "CxM - MESSAGE ERROR - Cannot Free BT2CP ACLConn Message"},
             3, handle, role, word, a0, a1, a2);
}
void CxM_MSG_BT2CP_Sniff(uint32_t handle, uint32_t a, uint32_t b, uint32_t state, uint32_t c) {
  (void)post(BT_TEXTS("Sniff"), 4, handle, a, b, state, c);
}
void CxM_MSG_BT2CP_xSCOStart(uint32_t handle, uint32_t word, uint32_t tsco, uint32_t window) {
  (void)post(BT_TEXTS("xSCOStart"), 5, handle, word, tsco, window);
}
void CxM_MSG_BT2CP_Disconnect(uint32_t handle) { (void)post(BT_TEXTS("Disconnect"), 6, handle); }
void CxM_MSG_BT2CP_HciReset(void) { (void)post(BT_TEXTS("HCI Reset"), 8); }
void CxM_MSG_BT2CP_Inquiry(uint32_t on, uint32_t a, uint32_t b, uint32_t c) {
  (void)post(BT_TEXTS("Inquiry"), 11, on, a, b, c);
}
void CxM_MSG_BT2CP_Page(uint32_t on) { (void)post(BT_TEXTS("Page"), 12, on); }
void CxM_MSG_BT2CP_Profile(uint32_t handle, uint32_t profile) { (void)post(BT_TEXTS("Profile"), 14, handle, profile); }
void CxM_MSG_BT2CP_A2DPStart(uint32_t handle, uint32_t on) { (void)post(BT_TEXTS("A2DPStart"), 15, handle, on); }
void CxM_MSG_BT2CP_TxPower(uint32_t handle, uint32_t max_power, uint32_t min_power, uint32_t tx_power) {
  (void)post({"CxM - MESSAGE ERROR - BT2CP TxPower Malloc Failed.",
              "CxM - MESSAGE ERROR - TxPower Setting Mssg Notify Failed.",
              "CxM - MESSAGE ERROR - Cannot Free BT2CP TxPower Message"},
             16, handle, max_power, min_power, tx_power);
}
void CxM_MSG_BT2CP_RecoveryMode(uint32_t on) { (void)post(BT_TEXTS("recoveryModeOn"), 17, on); }
void CxM_MSG_BT2CP_LinkCritical(uint32_t critical) {
  // Logged before the post, so this line shows that a report was requested, not that it was
  // delivered.
  CXM_LOG(CXM_DBG, "CxM - MESSAGE Link Critical %d.", critical);
  (void)post({"CxM - MESSAGE ERROR - Link Critical Malloc Failed.", "CxM - MESSAGE ERROR - Link Critical Notify Failed.",
              "CxM - MESSAGE ERROR - Cannot Free Link Critical Message"},
             18, critical);
}
// The flag becomes a sub-code in word 1: any nonzero `on` gives 4, zero gives 3. For example, (1,
// 96, 48) posts {0x5000, 4, 96, 48}.
void CxM_MSG_BT2CP_LEScan(uint32_t on, uint32_t interval, uint32_t window) {
  (void)post(BT_TEXTS("LE Scan"), 0x5000, on ? 4 : 3, interval, window);
}
// The start, disconnect and update functions share this identifier and differ only in `state`: 0,
// 1 and 2. Their failures therefore log the same "LE Connect" texts.
void CxM_MSG_BT2CP_LEConnect(uint32_t state, uint32_t handle, uint32_t interval, uint32_t latency, uint32_t anchor) {
  (void)post(BT_TEXTS("LE Connect"), 0x5001, state, handle, interval, latency, anchor);
}
void CxM_MSG_BT2CP_LEConnectStart(uint32_t handle, uint32_t interval, uint32_t latency, uint32_t anchor) {
  CxM_MSG_BT2CP_LEConnect(0, handle, interval, latency, anchor);
}
// A disconnect has only a handle to report; the zeros keep the message at the same six words as
// the other two states.
void CxM_MSG_BT2CP_LEDisconnect(uint32_t handle) { CxM_MSG_BT2CP_LEConnect(1, handle, 0, 0, 0); }
void CxM_MSG_BT2CP_LEConnectUpdate(uint32_t handle, uint32_t interval, uint32_t latency, uint32_t anchor) {
  CxM_MSG_BT2CP_LEConnect(2, handle, interval, latency, anchor);
}

// --- ANT ------------------------------------------------------------------------------
void CxM_MSG_ANT2CP_Event(uint32_t event, uint32_t channel, uint32_t period, uint32_t phase, uint32_t burst,
                          uint32_t rf) {
  (void)post(kAntEvent, event, channel, period, phase, burst, rf);
}

// --- WLAN ------------------------------------------------------------------------------
int CxM_MSG_WLAN2CP_Event(uint32_t event, uint32_t value) {
  // The range test must come first, because it guards the table index; `event` is unsigned, so a
  // negative argument arrives as a huge value and is refused too. Zero entries sit at 22 and 25 to
  // 27; the last three belong to CxM_MSG_WLAN2CP_ExEvent, which carries two values.
  if (event > 32 || kWlanEventIds[event] == 0) {
    CXM_LOG(CXM_ERR, "CxM - MESSAGE ERROR - Unknown WLAN Event");
    // Refused before anything is posted, so the control plane never sees the event.
    return -1;
  }
  return post(kWlanEvent, kWlanEventIds[event], value);
}

int CxM_MSG_WLAN2CP_ExEvent(uint32_t event, uint32_t value1, uint32_t value2) {
  // This range must stay in step with kIds, which has one entry for each accepted event.
  if (event < 25 || event > 27) {
    CXM_LOG(CXM_ERR, "CxM - MESSAGE ERROR - Unknown WLAN Extended Event");
    return -1;
  }
  static const uint32_t kIds[3] = {0x3029, 0x3030, 0x3031};
  // Event 26, for example, takes index 1 and posts 0x3030 followed by both values.
  return post(kWlanExEvent, kIds[event - 25], value1, value2);
}

// This and the functions below post fixed identifiers that are absent from kWlanEventIds, so
// CxM_MSG_WLAN2CP_Event can't produce them.
int CxM_MSG_WLAN2CP_WlanChannel(uint32_t channel) { return post(WLAN_TEXTS("WlanChannel"), 0x3005, channel); }
int CxM_MSG_WLAN2CP_BeaconInfo(uint32_t b, uint32_t p, uint32_t d, uint32_t dc, uint32_t s, uint32_t flag) {
  return post(WLAN_TEXTS("BeaconInfo"), 0x3006, b, p, d, dc, s, flag);
}
int CxM_MSG_WLAN2CP_ModeAck(uint32_t status, uint32_t setting) {
  return post(WLAN_TEXTS("ModeAck"), 0x300c, status, setting);
}
int CxM_MSG_WLAN2CP_SetNoaStatus(uint32_t status) {
  CXM_LOG(CXM_DBG, "\n In CxM_MSG_WLAN2CP_SetNoaStatus. setNoaStatus%d", status);
  return post(WLAN_TEXTS("SetNoaStatus"), 0x3015, status);
}
int CxM_MSG_CP2CP_PostScanEnd(void) {
  // The zero fills the value word, giving the same two-word layout as an ordinary WLAN event.
  return post({"CxM - MESSAGE ERROR - Cannot Allocate Post Scan End Event Message Buff",
               "CxM - MESSAGE ERROR - CP2CP Event Mssg Notify Failed.",
               "CxM - MESSAGE ERROR - Cannot Free CP2CP Event Message"},
              0x3024, 0);
}
int CxM_MSG_WLAN2CP_WlanActivityState(uint32_t state, uint32_t handle) {
  CXM_LOG(CXM_DBG, "In CxM_MSG_WLAN2CP_WlanActivityState. WlanActivityState (%d)", state);
  return post(WLAN_TEXTS("WlanActivityState"), 0x3027, state, handle);
}
int CxM_MSG_WLAN2CP_SetHostReady(uint32_t status) {
  CXM_LOG(CXM_DBG, "HOSTREADY CxM_MSG_WLAN2CP_SetHostReady = %d", status);
  return post({"CxM - MESSAGE ERROR - CxM_MSG_WLAN2CP_SetHostReady Malloc Failed.",
               "CxM - MESSAGE ERROR - CxM_MSG_WLAN2CP_SetHostReady Mssg Notify Failed.",
               "CxM - MESSAGE ERROR - Cannot Free WLAN2CP CxM_MSG_WLAN2CP_SetHostReady Message"},
              0x3034, status);
}
int CxM_MSG_WLAN2CP_ShortPreferPspoll(uint32_t usage, uint32_t bss_index) {
  CXM_LOG(CXM_DBG, "In CxM_MSG_WLAN2CP_ShortPreferPspoll. ShortPreferPspoll (%d), bssIdx(%d)", usage, bss_index);
  return post(WLAN_TEXTS("ShortPreferPspoll"), 0x3036, usage, bss_index);
}
