// The dump commands' handlers, shared by the files that build them and the command
// table (hal_dump.cpp): the basic group there, the printers' commands and the HAL
// procedure, BSS, power-save and offload groups in hal_dump_cmds.cpp, the rate,
// transmit-power, RXP, PHY, SAP, 802.11ac, MCC and power-manager groups in
// hal_dump_rate.cpp.
#pragma once

#include <cstdint>

#include "hal_context.h"
#include "hal_dump.h"

#define HAL_DUMP_HANDLER(name) \
  uint8_t* name(tHalMacContext* pMac, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint8_t* reply)

// Each selected BSS of a command: entry `bss` among the BSS entries, or all of them for 255.
template <class Fn>
void halDump_ForSelectedBss(const tHalMacContext* pMac, uint32_t bss, Fn fn) {
  for (uint32_t i = 0; i < pMac->hal.bssTableSize && i < HAL_NUM_BSSID; ++i)
    if (bss == 255 || bss == i) fn(i);
}

// hal_dump_cmds.cpp
HAL_DUMP_HANDLER(dump_printMtu);
HAL_DUMP_HANDLER(dump_printStaTable);
HAL_DUMP_HANDLER(dump_staSignature);
HAL_DUMP_HANDLER(dump_bmuInfo);
HAL_DUMP_HANDLER(dump_bmuWqHead);
HAL_DUMP_HANDLER(dump_startSpecPsPoll);
HAL_DUMP_HANDLER(dump_stopSpecPsPoll);
HAL_DUMP_HANDLER(dump_btqmFrames);
HAL_DUMP_HANDLER(dump_tdlsOffChannelInit);
HAL_DUMP_HANDLER(dump_tdlsSwitchReq);
HAL_DUMP_HANDLER(dump_tdlsSwitchRsp);
HAL_DUMP_HANDLER(dump_tdlsTiming);
HAL_DUMP_HANDLER(dump_tdlsPuapsd);
HAL_DUMP_HANDLER(dump_tdlsPti);
HAL_DUMP_HANDLER(dump_ibssPeerInfo);
HAL_DUMP_HANDLER(dump_rmcBcastRate);
HAL_DUMP_HANDLER(dump_routeTableInd);
HAL_DUMP_HANDLER(dump_ibssRssi);
HAL_DUMP_HANDLER(dump_obssScan);
HAL_DUMP_HANDLER(dump_pMacSize);
HAL_DUMP_HANDLER(dump_showDescr);
HAL_DUMP_HANDLER(dump_sendBeaconReq);
HAL_DUMP_HANDLER(dump_bssTable);
HAL_DUMP_HANDLER(dump_antennaCmd);
HAL_DUMP_HANDLER(dump_reliableMcast);
HAL_DUMP_HANDLER(dump_asdCmd);
HAL_DUMP_HANDLER(dump_mcastRateUpdate);
HAL_DUMP_HANDLER(dump_extScanStart);
HAL_DUMP_HANDLER(dump_extScanResult);
HAL_DUMP_HANDLER(dump_leaderParams);
HAL_DUMP_HANDLER(dump_chipNoPowerDown);
HAL_DUMP_HANDLER(dump_mpduInAmpdu);
HAL_DUMP_HANDLER(dump_fwTimeouts);
HAL_DUMP_HANDLER(dump_fwSleepTimes);
HAL_DUMP_HANDLER(dump_bcnFilter);
HAL_DUMP_HANDLER(dump_apLinkMonitor);
HAL_DUMP_HANDLER(dump_apUnknownAddr2);
HAL_DUMP_HANDLER(dump_fwStats);
HAL_DUMP_HANDLER(dump_tideLink);
HAL_DUMP_HANDLER(dump_txPattern);
HAL_DUMP_HANDLER(dump_pwrSaveConfig);
HAL_DUMP_HANDLER(dump_bcnMissFatal);
HAL_DUMP_HANDLER(dump_changeSifs);

// hal_dump_rate.cpp
HAL_DUMP_HANDLER(dump_staRate40);
HAL_DUMP_HANDLER(dump_staRate20);
HAL_DUMP_HANDLER(dump_getStaRate);
HAL_DUMP_HANDLER(dump_enableRates);
HAL_DUMP_HANDLER(dump_raGlobalCfg);
HAL_DUMP_HANDLER(dump_raStaRates);
HAL_DUMP_HANDLER(dump_raRateTable);
HAL_DUMP_HANDLER(dump_raStaRateInfo);
HAL_DUMP_HANDLER(dump_raSamplingTable);
HAL_DUMP_HANDLER(dump_tpeRateEntry);
HAL_DUMP_HANDLER(dump_periodicRa);
HAL_DUMP_HANDLER(dump_raStats);
HAL_DUMP_HANDLER(dump_forcePwrIdx);
HAL_DUMP_HANDLER(dump_updateRateTable);
HAL_DUMP_HANDLER(dump_r2pTable);
HAL_DUMP_HANDLER(dump_raLogging);
HAL_DUMP_HANDLER(dump_txCapacity);
HAL_DUMP_HANDLER(dump_athCmd);
HAL_DUMP_HANDLER(dump_setConstraint);
HAL_DUMP_HANDLER(dump_applyConstraints);
HAL_DUMP_HANDLER(dump_currentTxPwr);
HAL_DUMP_HANDLER(dump_sarConstraint);
HAL_DUMP_HANDLER(dump_fixTxPower);
HAL_DUMP_HANDLER(dump_rxpSearchTable);
HAL_DUMP_HANDLER(dump_rxpTsfMode);
HAL_DUMP_HANDLER(dump_globalConstraints);
HAL_DUMP_HANDLER(dump_localConstraints);
HAL_DUMP_HANDLER(dump_swTemplate);
HAL_DUMP_HANDLER(dump_tuneRf);
HAL_DUMP_HANDLER(dump_periodicChanTune);
HAL_DUMP_HANDLER(dump_rate2Pwr);
HAL_DUMP_HANDLER(dump_phyRegs);
HAL_DUMP_HANDLER(dump_getPwr);
HAL_DUMP_HANDLER(dump_wfdLowPower);
HAL_DUMP_HANDLER(dump_nvField);
HAL_DUMP_HANDLER(dump_monitorMode);
HAL_DUMP_HANDLER(dump_llStatsLog);
HAL_DUMP_HANDLER(dump_listenMode);
HAL_DUMP_HANDLER(dump_hwQosNull);
HAL_DUMP_HANDLER(dump_wapiRxSens);
HAL_DUMP_HANDLER(dump_staTableDbg);
HAL_DUMP_HANDLER(dump_staRate80);
HAL_DUMP_HANDLER(dump_tpePer);
HAL_DUMP_HANDLER(dump_resetTpeStats);
HAL_DUMP_HANDLER(dump_txTimeout);
HAL_DUMP_HANDLER(dump_llUnitTest);
HAL_DUMP_HANDLER(dump_mccFeature);
HAL_DUMP_HANDLER(dump_mccStats);
HAL_DUMP_HANDLER(dump_mccUnitTest);
HAL_DUMP_HANDLER(dump_mccMemTrace);
HAL_DUMP_HANDLER(dump_mccTsfSync);
HAL_DUMP_HANDLER(dump_mccSchedType);
HAL_DUMP_HANDLER(dump_mccDwellTime);
HAL_DUMP_HANDLER(dump_mccCredential);
HAL_DUMP_HANDLER(dump_mccConfig);
HAL_DUMP_HANDLER(dump_mccPmConfig);
HAL_DUMP_HANDLER(dump_mccPmStats);
HAL_DUMP_HANDLER(dump_mccPmInject);
HAL_DUMP_HANDLER(dump_mccPmModify);
HAL_DUMP_HANDLER(dump_lpwrTransition);
HAL_DUMP_HANDLER(dump_micFailure);
HAL_DUMP_HANDLER(dump_txBf);
HAL_DUMP_HANDLER(dump_ubspLog);
HAL_DUMP_HANDLER(dump_dynOffload);
HAL_DUMP_HANDLER(dump_vhtcbAddr3);
HAL_DUMP_HANDLER(dump_dynOffloadParams);
HAL_DUMP_HANDLER(dump_pmCore);
HAL_DUMP_HANDLER(dump_pmPa);
HAL_DUMP_HANDLER(dump_pmOverride);
HAL_DUMP_HANDLER(dump_fixTertiaryRate);
HAL_DUMP_HANDLER(dump_memIrqLog);
