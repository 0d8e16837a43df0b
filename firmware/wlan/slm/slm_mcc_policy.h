// The MCC policy maker's settings and state (see slm_mcc_policy.cpp).
#pragma once

#include <cstdint>

#include "slm_mcc.h"

constexpr uint32_t MCC_CLASSA_COUNTERS = 9;  // the tick and eight MAC counters

struct mccPolicyCfgRec {
  uint8_t adaptiveSchedEnabled, algorithm, chLoadLoWatermark, chLoadMidWatermark, chLoadHiWatermark,
      chLoadMinimumDelta, chMinCredentialChange, chMaxCredential, chMinCredential, ccaLoWatermark, ccaMidWatermark,
      ccaHighWatermark, correction;
  uint32_t minimumTputP2P;
  uint8_t holdCount, noiseWeight;
  uint32_t minimumTput;
  uint8_t verboseLog;
};
struct mccPolicySlot {
  uint8_t classASampleCount;
  uint32_t numChannelSwitches;
  uint32_t snap[MCC_CLASSA_COUNTERS];
  uint32_t samples[10][MCC_CLASSA_COUNTERS];
  uint32_t dwellShare, ccaPct, noiseA, txLoadA, rxLoadA;  // class A averages
  uint32_t acc[2][4];                                     // class B: tx bytes, rx bytes, tx air time, rx time
  uint32_t sampleLoad[2], sampleTput[2], sampleNoise[2];
  uint32_t load[11], tput[11], noise[11], cca[11];  // histories, index 1 to 10
};
struct mccPolicyDecision {
  uint8_t code, k0, k1;
};
struct mccPolicyStateRec {
  uint8_t curActiveSlotIdx;
  uint8_t avgClassAHistoryCount;
  uint8_t classBSampleCount;
  uint8_t historyIdx;
  mccPolicySlot slot[MCC_MAX_SLOTS];
  mccPolicyDecision decision[11];
  uint32_t classBReceived, classBDropped;
  uint32_t lowLoadCounter;
  uint8_t holdFlag;
  uint32_t holdCounter;
};
extern mccPolicyCfgRec mccPolicyCfg;
extern mccPolicyStateRec mccPolicyState;

// The decision on the newest history entry; its code.
uint32_t mcc_PolicyMakerDecide(void);
