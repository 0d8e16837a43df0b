// The coexistence transport to an external coexistence peer over the coexistence
// UART (byte-stuffed frames, acknowledged messages, link and scan reports, the
// host's vendor command 0xFC11), the coexistence hardware settings of the
// baseband, and the WLAN channel avoidance.
#pragma once

#include <cstdint>

struct LLM_LinkRecord;
struct LLM_LmRecord;
struct SLC_DispatchJob;

constexpr uint32_t PFAL_COEX_UART_BASE = 0xFB4C0000;
constexpr uint32_t PFAL_COEX_UART_IRQ = 136;
// The largest message an item buffer holds; longer frames are dropped whole.
constexpr uint32_t PFAL_COEX_KTA_MESSAGE_MAX = 12;

// Item types of the transmit queue.
enum : uint8_t {
  PFAL_COEX_ITEM_CANCELLED = 0,
  PFAL_COEX_ITEM_HOST = 1,
  PFAL_COEX_ITEM_PAGE = 2,
  PFAL_COEX_ITEM_INQUIRY = 3,
  PFAL_COEX_ITEM_PAGE_SCAN = 4,
  PFAL_COEX_ITEM_INQUIRY_SCAN = 5,
  PFAL_COEX_ITEM_ACL = 6,
  PFAL_COEX_ITEM_SCO = 7,
};

struct PFAL_COEX_Transport {
  uint8_t flags;   // bit 0 transport enabled; bit 1 reports may be queued
  uint8_t flags2;  // bit 0: the ACL state reports 3 instead of 1 (set by the link manager)
  uint16_t a, b;   // the scan parameters; a + b is a scan notification's length and spacing
  uint32_t last_report, next_report;
  SLC_DispatchJob* inquiry_scan_job;
  SLC_DispatchJob* page_scan_job;
};
// Byte 1 (mode): bit 0 raw, bit 1 forward received frames to the host, bit 2 no
// acknowledgements.
struct PFAL_COEX_Protocol {
  uint8_t state;  // 0 idle, 2 awaiting an acknowledgement
  uint8_t mode;
  uint8_t last_type;
  uint8_t sequence;
};
struct PFAL_COEX_Stats {
  uint32_t frames_received, frames_dropped, line_errors;
};
extern PFAL_COEX_Transport PFAL_COEX_transport;
extern PFAL_COEX_Protocol PFAL_COEX_protocol;
extern PFAL_COEX_Stats PFAL_COEX_stats;

void PFAL_COEX_KTA_Start(void);
void PFAL_COEX_RestoreHw(void);
void PFAL_COEX_HwDefaults(void);
void PFAL_COEX_SetPriority(uint32_t active);
void PFAL_COEX_SetExcludedRange(const uint8_t map[10]);
// The excluded range last written (first, last channel).
void PFAL_COEX_GetExcludedRange(uint8_t* first, uint8_t* last);
// Vendor command 0xFC11; true when the transport keeps the command buffer.
bool PFAL_COEX_KTA_HandleVendorCommand(uint8_t* cmd);
// LLM event 16: one step of the transport.
void bt_coex_test_FlushQueue(void);
// Timer 56: the acknowledgement did not come.
// The reports; each returns item 63 byte 1 when it queued an item, else 0.
uint32_t PFAL_COEX_KTA_ReportPage(uint32_t start_clock);
uint32_t PFAL_COEX_KTA_ReportInquiry(uint32_t start_clock);
uint32_t PFAL_COEX_KTA_ReportAcl(LLM_LinkRecord* link);
uint32_t PFAL_COEX_KTA_ReportSco(LLM_LinkRecord* link);
uint32_t PFAL_COEX_KTA_AclGone(LLM_LinkRecord* link);
uint32_t PFAL_COEX_KTA_ScoGone(LLM_LinkRecord* link);
// Scan-window notifications: the locked form (the link manager's scan commands)
// and the unlocked one (the scan-window ends in the frame interrupt).
void PFAL_COEX_KTA_PostPageScanJob(uint32_t window_start);
void PFAL_COEX_KTA_PostInquiryScanJob(uint32_t window_start);
void PFAL_COEX_KTA_PostPageScanJobUnlocked(uint32_t window_start);
void PFAL_COEX_KTA_PostInquiryScanJobUnlocked(uint32_t window_start);
uint32_t PFAL_COEX_KTA_PageScanJobStart(SLC_DispatchJob* job);
uint32_t PFAL_COEX_KTA_InquiryScanJobStart(SLC_DispatchJob* job);
// A link's coexistence priority: the largest of `base` and the priority bytes of
// item 63 (28, 29, 31, 33-35) its coexistence byte, side record and connection's
// coexistence word call for; the class byte for the coexistence interface is left
// in PFAL_COEX_linkClass (25, 0, 4).
uint8_t BT_CoexLinkPriority(const LLM_LmRecord* link, uint8_t base);
extern uint8_t PFAL_COEX_linkClass;
// Dispatcher kinds 59 and 60.
uint32_t SLC_CoexWindowHook(SLC_DispatchJob* job);
// The UART interrupt's handler on its status word.
void PFAL_COEX_KTA_UartIsr(void);

// --- WLAN channel avoidance -----------------------------------------------------------
// The WLAN channel byte (0 WLAN off, else its 2.4 GHz channel), written by the
// WLAN side before it triggers LLM event 12.
extern uint8_t PFAL_COEX_wlanChannel;
// The coexistence channel map (79 bits) and the default all-channel map.
extern uint8_t PFAL_COEX_channelMap[10];
extern const uint8_t PFAL_COEX_defaultMap[10];
void PFAL_COEX_WlanChannelChanged(void);
void PFAL_COEX_WlanApply(void);    // timer 50
void PFAL_COEX_WlanRestore(void);  // timer 51
// Clears in the map the Bluetooth channels WLAN channel n (1..14) covers: those
// within the half-width of item 53 byte 10 of its centre.
void PFAL_COEX_ClearWlanChannel(uint32_t n, uint8_t map[10]);
