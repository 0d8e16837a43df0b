// The WMI scan front: the host's five scan commands (the dispatcher's scan group
// 0x3001-0x3005, with the echo 0x1d001) turned into scan-module operations under
// requestor 16, the host scans' events sent back as WMI_SCAN_EVENTID, the router
// client of requestor byte 0 that forwards every diverted frame of a host scan to the
// host, and the regulatory domain's 11d channel power list kept in step with the
// host's channel list. The WMI layer reaches the entries through weak references
// (firmware/wlan/wmi/wmi_scan_links.h).
#pragma once

#include <cstdint>

struct tHalMacContext;
struct ScanModule;
struct ScanEventRecord;
struct WmiTlvParamInfo;

constexpr uint32_t WMI_SCAN_EVENT_MSG_HEADER = 0x80003001;
constexpr uint32_t WMI_SCAN_EVENT_MSG_LEN = 32;
constexpr uint8_t WMI_SCAN_ROUTER_BYTE = 0;
constexpr uint32_t WMI_SCAN_11D_ENTRIES = 82;

// Fixed-part sizes (with their TLV header) the WMI layer pads each command to.
constexpr uint32_t WMI_START_SCAN_FIXED_LEN = 88;
constexpr uint32_t WMI_SCAN_CHAN_RECORD_LEN = 28;
constexpr uint32_t WMI_SCAN_SSID_RECORD_LEN = 36;
constexpr uint32_t WMI_SCAN_BSSID_RECORD_LEN = 8;

uint32_t WLANWMI_ScanCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t tlv_len,
                                    uint8_t* free_flag);
void WLANWMI_ScanStart(ScanModule* scan, const WmiTlvParamInfo* tlvs);
void WLANWMI_ScanStop(ScanModule* scan, const WmiTlvParamInfo* tlvs);
void WLANWMI_ScanSetChanList(ScanModule* scan, const WmiTlvParamInfo* tlvs);
uint32_t WLANWMI_ScanUpdate11dChanListPower(tHalMacContext* pMac);
void WLANWMI_ScanSetPriorityTable(ScanModule* scan, const WmiTlvParamInfo* tlvs);
void WLANWMI_ScanUpdateRequest(ScanModule* scan, const WmiTlvParamInfo* tlvs);
void WLANWMI_ScanHostEventHandler(tHalMacContext* pMac, const ScanEventRecord* event, void* arg);
uint32_t WLANWMI_ScanSendHostEvent(tHalMacContext* pMac, const ScanEventRecord* event);
uint32_t WLANWMI_ScanHostInit(tHalMacContext* pMac);
void WLANWMI_ScanHostDeInit(tHalMacContext* pMac);
// The 11d list of the current regulatory-domain record: 82 {state, power} pairs
// indexed like the RF channel table, or null when the HAL has no record.
uint8_t* WLANWMI_Scan11dList(tHalMacContext* pMac);
