// The link controller's LE slot set-ups and PDU assembly: LE channels, CRC
// initialisation, access address, receive windows, the advertising, scan,
// connection and test PDUs in the exchange memory, the LE headers both ways, the
// LE receive area and the anchor of a reception. Also the LE records these read
// (advertising sets, the advertising state's PDU selectors, the own scanner and
// initiator addresses, the connection request, the LE test record, the LE
// configuration record), which the link manager's LE link layer fills.
#pragma once

#include <cstdint>

#include "pfal_lc.h"

struct SLC_ActivityCtx;
struct SLC_DispatchJob;
struct LLM_LmRecord;
struct SLC_LeConn;

// --- LE records the link manager owns -------------------------------------------------
// An advertising set.
struct SYS_DB_AdvSet {
  SLC_DispatchJob* job;   // the set's advertising job
  LLM_LmRecord* peer_lm;  // the link-manager record of a directed peer
  uint32_t anchor;        // event anchor, ticks
  uint16_t interval;      // slots
  uint8_t active;
  uint8_t type;  // 1 no random delay (high duty cycle directed), 2 undirected without link, 3 no link, descriptor 44
  uint8_t current_channel, first_channel;
  uint8_t channels[3];  // 255: channel not enabled
  uint8_t adv_type;     // the host's advertising type 0-4
  const uint8_t* adv_data;
  uint8_t adv_len;
  const uint8_t* scan_rsp;
  uint8_t scan_rsp_len;
  uint8_t own_addr_type;
  uint8_t adv_channel;
  uint8_t adv_addr[6];
  uint8_t peer_addr_type;
  uint8_t peer_addr[6];
  uint8_t tx_power_slot;
  uint8_t filter_policy;  // bit 0: SCAN_REQs, bit 1: CONNECT_REQs only from the white list
  SLC_LeConn* conn;       // the connection record a CONNECT_REQ makes a slave connection of
};
constexpr uint32_t SYS_DB_ADV_SETS = 4;
extern SYS_DB_AdvSet* SYS_DB_advSets;  // SYS_DB_ADV_SETS sets

// The LE advertising state: per advertising type 0-4 two selector bytes into the
// PDU-type table; the second applies while byte 1 (signed) is positive and byte 4 is 0.
struct SLC_LeAdvState {
  uint8_t bytes[5];
  uint8_t selectors[5][2];
};
extern SLC_LeAdvState SLC_leAdvState;
extern const uint8_t SLC_leAdvPduTypes[8];

// The scanner's and initiator's own addresses and their types, and the
// connection request's 22 bytes of link-layer data.
struct SLC_LeOwnAddresses {
  uint8_t scanner_type, scanner[6];
  uint8_t initiator_type, initiator[6];
};
extern SLC_LeOwnAddresses SLC_leOwn;
extern uint8_t SLC_leConnReqData[22];

// The LE test record: the transmit and receive channels (0-39, 2402 + 2k MHz), the test kind
// (6 transmitter, 7 receiver, 8 stop), the packet code and length, the test
// access address and up to four payload segments.
struct SLC_LeTestRecord {
  uint8_t tx_channel, rx_channel;
  uint8_t kind;
  uint8_t after_kind;
  uint8_t packet_code;
  uint16_t length;
  uint32_t access_address;
  const uint8_t* segment[4];
  uint16_t segment_len[4];
  // The pattern code descriptor 51 refills the payload with before each packet
  // (SLC_LeTestFillPattern); SLC_LE_TEST_OWN_PAYLOAD: the segments are the caller's.
  uint8_t pattern;
};
constexpr uint8_t SLC_LE_TEST_OWN_PAYLOAD = 0xFF;
extern SLC_LeTestRecord SLC_leTest;
// The transmitter test's pattern fields from the record's packet code (the
// link manager's code of the host's payload type: 0 all zeros, 1 all ones,
// 2 01010101, 3 00001111, 4 PRBS9, 5 10101010, 6 11110000, bits in air order):
// the code is kept as the record's pattern, the packet code becomes the test
// PDU's header type (the host's payload type), and the test-mode packet context
// (slc_test_pkt.h) takes the pattern and the length (at most 37 bytes) the
// payload is filled with. An unknown code leaves the record as it is.
void SLC_LeTestFillPattern(SLC_LeTestRecord* record);
// Descriptor 51 before each packet: the payload refilled through the test-mode
// packet context (its buffers cleared, allocated for the length and filled with
// its pattern) and named by the record's segments; with no context, or no buffer
// for it, the segments are empty.
void SLC_LeTestRefreshPayload(SLC_LeTestRecord* record);

// The LE configuration record: byte 1 the transmit power slot of LE transmissions,
// byte 21 the coexistence priority of LE exchanges.
extern uint8_t SLC_leConfig[32];
constexpr uint32_t SLC_LE_CONFIG_POWER_SLOT = 1, SLC_LE_CONFIG_EXCHANGE_PRIORITY = 21;
// The LE engine reset flag: a reception was aborted on a busy crypto engine, and
// the connection event's close resets the engine.
extern uint8_t PFAL_LC_leEngineReset;
// The LE test configuration's transmit power slot.
extern uint8_t SLC_leTestPowerSlot;

// The LE part of a connection the set-ups read: access address, CRC
// initialisation (air order) and the current data channel.
struct SLC_LeConnChannel {
  uint32_t access_address;
  uint8_t crc_init[3];
  uint8_t data_channel;
};

// --- Registers the LE set-ups use ---------------------------------------------------------
enum : uint32_t {
  BB_LE_CHANNEL_INDEX = 0x094,  // the LE channel index (0-39), the whitening's seed
  BB_LE_RADIO_CHANNEL = 0x380,  // the radio channel, MHz above 2400
  BB_LE_TEST_RX_COUNT = 0x374,  // packets the receiver test counted
  BB_LE_TEST_CTRL = 0x370,
  BB_LE_RX_CTRL = 0x1A8,
  BB_LE_REG_184 = 0x184,
  BB_LE_REG_188 = 0x188,
  BB_LE_REG_1E4 = 0x1E4,
  BB_RX_TIMESTAMP = 0x018,  // clock word and fraction of the last reception
};
// The LE slot operations: transmit, receive after the exchange's turnaround,
// receive in a window.
enum : uint32_t { BB_OP_LE_TX = 0xD1, BB_OP_LE_RX_IFS = 0xD2, BB_OP_LE_RX_WINDOW = 0xD6 };
constexpr uint32_t PFAL_LC_LE_ADV_CRC_INIT = 0x555555;

// --- Set-ups --------------------------------------------------------------------------------
// The radio channel (MHz above 2400) of an LE channel index.
uint32_t PFAL_LC_LeRadioChannel(uint8_t index);
// The radio channel of a test channel (0-39: 2402 + 2k MHz).
uint32_t PFAL_LC_LeTestRadioChannel(uint8_t channel);
void PFAL_LC_SetLeAdvChannel(uint8_t channel);
void PFAL_LC_SetLeDataChannel(uint8_t channel);
void PFAL_LC_SetupLeAdvCrc(void);
void PFAL_LC_SetupLeAdvCrcRx(void);
void PFAL_LC_SetupLeConnChannel(const SLC_LeConnChannel* conn);
void PFAL_LC_SetupLeTestChannel(void);
void PFAL_LC_SetupLeAdvTx(void);
void PFAL_LC_SetupLeTestTx(void);
void PFAL_LC_SetupLeTx(void);
void PFAL_LC_SetupLeConnTx(const SLC_ActivityCtx* a);
void PFAL_LC_SetupLeAdvRx(const SLC_ActivityCtx* a);
void PFAL_LC_SetupLeScanRx(uint32_t window);
void PFAL_LC_SetupLeScanRxLong(void);
void PFAL_LC_SetupLeScanRxShort(void);
void PFAL_LC_SetupLeConnRxFirst(const SLC_LeConnChannel* conn);
void PFAL_LC_SetupLeConnRx(const SLC_LeConnChannel* conn);
void PFAL_LC_SetupLeConnRxBoth(const SLC_LeConnChannel* conn);
// The advertising set the running LE activity serves (its advertising-set byte).
SYS_DB_AdvSet* PFAL_LC_ActivityAdvSet(void);

// --- Headers ----------------------------------------------------------------------------------
void PFAL_LC_ProgramLeDataHeader(uint32_t llid, uint32_t nesn, uint32_t sn, uint32_t md, uint32_t length);
void PFAL_LC_ProgramRawHeader(uint32_t code, uint32_t length);
void PFAL_LC_ReadLeAdvRxHeader(void);
void PFAL_LC_ReadLeDataRxHeader(void);

// --- The LE receive area and the anchor of a reception ------------------------------------
uint8_t* PFAL_LC_LeRxArea(void);
uint8_t* PFAL_LC_SetLeRxArea(void);
void PFAL_LC_LeRxFields(uint8_t** area, uint8_t** area6, uint8_t** area12);
void PFAL_LC_CopyLeRx(uint8_t* first, uint32_t first_count, uint8_t* second, uint32_t second_count);
void PFAL_LC_LeAnchorFromRx(BT_Clock* out);
extern uint32_t PFAL_LC_leAnchorBase;  // the LE anchor base word

// --- PDU assembly (0 on success; a full gather table is a fault and 1) --------------------
uint32_t PFAL_LC_BuildAdvPdu(uint8_t adv_type);
uint32_t PFAL_LC_BuildScanReq(void);
uint32_t PFAL_LC_BuildScanRsp(void);
uint32_t PFAL_LC_BuildConnectReq(void);
uint32_t PFAL_LC_BuildLeTestPdu(void);
// A data-channel PDU on the connection's access address: its payload blocks
// copied (none for an empty PDU); the header is programmed apart.
uint32_t PFAL_LC_BuildLeDataPdu(uint32_t access_address, const uint8_t* const* blocks, const uint16_t* lengths,
                                uint32_t count);
// Adds a gather entry {length, exchange offset} to the transmit table.
uint32_t PFAL_LC_LeGatherAdd(uint16_t length, uint16_t offset);
