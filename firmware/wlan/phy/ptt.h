// The production test: the message dispatcher a factory or bench tool drives the radio
// through, the test module's record, the TX test controls, the debug packet generator
// and the template frame generator, TX power control, channel, chain, register and NV
// access, RX measurements, calibration access and the debug command line. Everything
// runs on the WLAN control workloop ("MTP"), one message at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct tHalMacContext;

// --- Message ---------------------------------------------------------------------------
constexpr uint32_t PTT_MSG_BYTES = 2785;   // header (8) and body
constexpr uint32_t PTT_BODY_BYTES = 2777;  // the largest answer: the whole module record
constexpr uint32_t PTT_MSG_FIRST_ID = 0x3000, PTT_MSG_LAST_ID = 0x32cd;

// Processes one production-test message in place: reads `msgId`, runs the operation on
// the body, stores the status in `msgResponse`. Reads and writes at most PTT_MSG_BYTES.
void pttProcessMsg(tHalMacContext* pMac, uint8_t* msg);

// The dispatcher's state between messages.
struct tPttMsgApiState {
  uint16_t cbStateCache;
  uint32_t tpcCloseCache;
  uint32_t rssiMode;   // 1: the AGC read-out RSSI
  uint32_t antennaId;  // selected through ENABLE_CHAINS
};
extern tPttMsgApiState pttMsgApi;

// --- Module record (2,777 bytes, answered whole by PTT_MSG_INIT) -----------------------
#pragma pack(push, 1)
struct tPttForcedGain {
  uint8_t coarsePwr, finePwr;
};
struct tPttModuleState {
  uint32_t numTestPackets;   // 0: without end
  uint32_t interFrameSpace;  // us (packet generator), ms (template generator)
  uint32_t rate;             // 0..122 of the packet generator's rate table
  uint32_t preamble;         // 0..4
  uint16_t payloadLength;
  uint8_t payloadContents, payloadOption;
  uint8_t addr1[6], addr2[6], addr3[6];
  uint8_t txModeCfg, crc, formatOption;
  uint8_t reserved0[2400];
  uint16_t wfmSampleCount;
  uint8_t wfmEnabled, wfmLoaded;
  tPttForcedGain forcedTxGain[129];  // per TX chain; only chain 0 is applied
  uint8_t txGainTable[32][2];        // {high nibble, low nibble} of chain 0
  uint8_t frameGenEnabled, phyDbgFrameGen, tx_mode, rxFilterSaved, agcEnabled;
  uint8_t reserved1[5];
};
#pragma pack(pop)
static_assert(sizeof(tPttModuleState) == PTT_BODY_BYTES, "module record size");
static_assert(offsetof(tPttModuleState, txModeCfg) == 38 && offsetof(tPttModuleState, wfmSampleCount) == 2441 &&
                  offsetof(tPttModuleState, forcedTxGain) == 2445 && offsetof(tPttModuleState, txGainTable) == 2703 &&
                  offsetof(tPttModuleState, frameGenEnabled) == 2767 && offsetof(tPttModuleState, agcEnabled) == 2771,
              "module record layout");
extern tPttModuleState ptt;

// PHY test settings beside the power state of phy_tx_power.h (gain-index source, forced
// power, forced index and last index live there).
struct tPttPhyTest {
  uint8_t testTpcClosedLoop;
  uint8_t testChannel;
  uint8_t testCalMode;
  uint8_t channelProgrammed;
  uint8_t forcedPowerApplied;
  uint32_t testCbState;
};
extern tPttPhyTest pttPhyTest;

// Frame-generator configuration: the 41-byte body of CONFIG_TX_PACKET_GEN.
constexpr uint32_t PTT_PKTGEN_CFG_BYTES = 41;

// --- Module state and TX test control ------------------------------------------------------
void pttModuleInitDefaults(tHalMacContext* pMac);
uint32_t pttConfigTxPacketGen(tHalMacContext* pMac, const uint8_t* cfg);
uint32_t pttStartStopTxPacketGen(tHalMacContext* pMac, uint32_t startStop);
uint32_t pttSetWaveform(tHalMacContext* pMac, const uint8_t* samples, uint32_t count);
uint32_t pttSetTone(tHalMacContext* pMac, const uint8_t* samples, uint32_t count);
uint32_t pttStartWaveform(tHalMacContext* pMac, uint32_t first, uint32_t count);
uint32_t pttStopWaveform(tHalMacContext* pMac);
uint32_t pttStartTone(tHalMacContext* pMac, uint32_t first, uint32_t count);
uint32_t pttStopTone(tHalMacContext* pMac);
uint32_t pttSetTxWaveformGain(tHalMacContext* pMac, uint32_t chain, uint8_t gain);
uint32_t pttStartTxQuick(tHalMacContext* pMac, uint32_t mustBeZero, uint32_t channel, uint32_t cbState, int32_t rate,
                         uint32_t payloadLength);
void pttSaveRestoreTxSettings(tHalMacContext* pMac, uint32_t save);
// Stops the generator and the waveform playback where they run (power-control and
// channel changes).
void pttStopTransmitters(tHalMacContext* pMac);

// --- Packet generator and template frame generator -------------------------------------
constexpr uint32_t PTT_PKTGEN_RATES = 123;
#pragma pack(push, 1)
struct tPktgenRateInfo {
  uint32_t nDbps;
  uint8_t format;  // 0 legacy OFDM, 1 DSSS/CCK, 2 HT greenfield, 3 HT mixed, 4 VHT
  uint8_t bandwidth, duplicate, shortGi, longPreamble, cckRate;
  uint8_t reserved[2];
  uint32_t rateCode;
  uint8_t sigFlags, nBpscs, codeRate24;
  char name[13];
};
#pragma pack(pop)
static_assert(sizeof(tPktgenRateInfo) == 32, "rate row");
extern const tPktgenRateInfo pktgenRateTable[PTT_PKTGEN_RATES];
extern const uint32_t pttHwRateCodes[124];

struct tPktgenPadding {
  uint16_t nSym;  // 16 bits: long frames at low HT rates pass 255 symbols
  uint8_t sgiDisambiguation;
  uint16_t lsigLength;  // the 12-bit L-SIG LENGTH
  uint32_t padBytes;
};
uint32_t phyDbgPktgen_Start(uint32_t demandPwr, uint32_t rate, uint32_t payloadLength, uint32_t preamble,
                            uint32_t payloadContents, uint8_t* frameBuffer, uint32_t numTestPackets,
                            uint32_t interFrameSpace, uint32_t payloadFillByte, uint32_t crcMode, uint32_t formatOption,
                            const uint8_t* addr1, const uint8_t* addr2, const uint8_t* addr3, uint32_t crc);
void phyDbgPktgen_Stop(void);
void phyDbgPktgen_StopAfter(uint32_t previousRate);
uint32_t ldpcCalcSymbols(uint32_t rate, uint32_t payloadLength, uint16_t* pSymbols);
void determinePaddingBytes(uint32_t rate, uint32_t payloadLength, tPktgenPadding* out, uint32_t formatOption);
uint32_t pttFrameGen_Start(tHalMacContext* pMac);
uint32_t pttFrameGen_Stop(tHalMacContext* pMac);
uint32_t pttQueryTxStatus(tHalMacContext* pMac, uint32_t counters[9], uint8_t* busy);
// The last rate the packet generator started with (chooses the stop waits).
extern uint32_t pktgenLastRate;
// CRCs of the generator's frames: the MPDU's FCS and the A-MPDU delimiter's CRC-8.
uint32_t pttCrc32(const uint8_t* bytes, uint32_t n);
uint8_t pttDelimiterCrc8(const uint8_t* bytes, uint32_t n);

// --- TX power control ---------------------------------------------------------------------
// TX gain tables of the power-control modes (generated, ptt_tables_gen.py).
extern const uint8_t pttGainTableA[32], pttGainTableB[32], pttGainTableExtB[32], pttGainTableAlt[32];
extern const uint8_t pttXpaSteps[2][5], pttXpaStepsB[2];
// The calibration's digital PLUT adjustment (signed, half-index steps).
extern int32_t pttPlutDigAdjust;
uint32_t pttSetTpcMode(uint32_t mode);
// The mode last asked of pttSetTpcMode and the number of requests since start-up.
extern uint32_t pttLastTpcMode, pttTpcModeRequests;
uint32_t pttReapplyTpcMode(tHalMacContext* pMac);
void pttDpdBypassUpdate(void);
void pttWriteDpdBypassValues(void);
// Set while the production test keeps the TX gain tables as it wrote them.
extern uint8_t pttGainTablesFrozen;
void FillPlutFromNvCache(void);
void FillPlutFromNvCacheTempCompCorr(int32_t userAdjust);
void pttCalPlut(int32_t out[2]);
uint32_t pttSetForcedTxGainIndex(tHalMacContext* pMac, uint32_t index);
uint32_t pttSetTxGainIndexSource(tHalMacContext* pMac, uint32_t source);
uint32_t pttSetForcedTxPower(tHalMacContext* pMac, int32_t power);
uint32_t pttSetTxGainTable(tHalMacContext* pMac, uint32_t chain, uint32_t first, uint32_t last, const uint8_t* values);
uint32_t pttFillTxGainTable(tHalMacContext* pMac, uint32_t chain, uint8_t value);
uint32_t pttSetPowerLut(tHalMacContext* pMac, uint32_t chain, uint32_t first, uint32_t last, const uint8_t* values);
uint32_t pttGetPowerLut(tHalMacContext* pMac, uint32_t chain, uint8_t* values);
uint32_t pttSetRfGain(tHalMacContext* pMac, uint32_t gains);
uint32_t pttGetTxPowerReport(tHalMacContext* pMac, uint8_t* report);
uint32_t pttGetTxPowerIndex(tHalMacContext* pMac, uint8_t* index);
uint32_t pttSetTxPower(tHalMacContext* pMac, uint32_t powerWord);
uint32_t pttScpcSetPower(tHalMacContext* pMac, uint32_t powerWord);
uint32_t pttCloseTpcLoop(tHalMacContext* pMac, uint8_t tpcClose);
uint32_t pttClpcHdetStart(tHalMacContext* pMac);
uint32_t pttClpcHdetStop(tHalMacContext* pMac);
uint32_t pttSwClpcCal(tHalMacContext* pMac, const uint8_t* body);
uint32_t pttClpcCalExt(tHalMacContext* pMac, uint32_t mode, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
uint32_t pttDpdCal(tHalMacContext* pMac, uint32_t arg);
uint32_t pttSetDpdTable(tHalMacContext* pMac, const uint8_t* arrays);
uint32_t pttGetDpdTable(tHalMacContext* pMac, uint8_t* arrays);
// The TPC mode register's value (1, 2, 4 or 5).
uint32_t pttCurMode(void);
// The temperature compensation after a power-control change, by the TPC register's value.
void pttTemperatureCompensation(uint32_t curMode);
extern int32_t owpcAdj;  // power adjustment in 0.01 dB

// --- Channel, chain, register and NV access -------------------------------------------------
uint32_t pttMsgSetChannel(tHalMacContext* pMac, uint32_t channel, uint32_t cbState);
uint32_t pttSetChannel(tHalMacContext* pMac, uint32_t channel, uint32_t cbState);
uint32_t pttQuickSetChannel(tHalMacContext* pMac, uint32_t channel, uint32_t cbState);
uint32_t pttEnableChains(tHalMacContext* pMac, uint32_t chainSelect);
uint32_t pttGetNvTable(tHalMacContext* pMac, uint32_t id, uint8_t* out, uint32_t room);
uint32_t pttSetNvTable(tHalMacContext* pMac, uint32_t id, const uint8_t* in, uint32_t room);
// Register and memory access of the host tool: only registers inside the checked
// register windows, only device memory, no wrap, at most PTT_MEM_MAX bytes.
constexpr uint32_t PTT_MEM_MAX = 2048;
uint32_t pttReadRegister(uint32_t address, uint32_t* value);
uint32_t pttWriteRegister(uint32_t address, uint32_t value);
uint32_t pttReadMemory(uint32_t address, uint8_t* out, uint32_t length);
uint32_t pttWriteMemory(uint32_t address, const uint8_t* in, uint32_t length);
uint32_t pttDpdSetupForChannel(tHalMacContext* pMac, int32_t targetDbm);
void pttDpdChannelCal(uint32_t a, uint32_t b, uint32_t targetDbm, uint32_t gain, uint32_t coupler, uint32_t coupler2,
                      uint32_t mode);
uint32_t pttGetPsat(tHalMacContext* pMac, uint8_t* out);

// --- RX measurements and calibration access ------------------------------------------------
uint32_t pttGetRxPktCounts(tHalMacContext* pMac, uint32_t out[3]);
uint32_t pttResetRxPacketStatistics(tHalMacContext* pMac);
void pttConfigRxFilter(tHalMacContext* pMac);
uint32_t pttSetRxConfig(tHalMacContext* pMac, uint32_t config);
uint32_t pttSetRxDisableMode(tHalMacContext* pMac, const uint8_t flags[5]);
uint32_t pttSetAgcEnable(tHalMacContext* pMac, uint8_t value);
int8_t GetRxRssi(tHalMacContext* pMac);
int8_t pttGetUniCalRssi(tHalMacContext* pMac);
uint32_t pttRxLoopbackGainCheck(void);
// Calibration runs and their corrections; each reads and writes the body of its message.
uint32_t pttCalAccess(tHalMacContext* pMac, uint32_t msgId, uint8_t* body);
// The receive work queue's packet counter and last RSSI (kept by the link manager).
extern uint32_t pttRxWqPacketCount;
extern uint32_t pttRxWqLastRssi;

// --- Debug command line -----------------------------------------------------------------------
uint32_t pttDbgCli(tHalMacContext* pMac, uint8_t* body);
