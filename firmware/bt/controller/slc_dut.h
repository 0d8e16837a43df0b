// The Bluetooth test mode as the device under test: the test jobs (kinds 30-32),
// the device-under-test frames (descriptors 20 and 21: test packets, loopback,
// the tester's LMP) and the link controller's own test transmission with its
// report (descriptor 62).
#pragma once

#include <cstdint>

struct SLC_DispatchJob;
struct SLC_ActivityCtx;
struct SLC_PacketTypeEntry;

uint32_t SLC_TestPeriodic(SLC_DispatchJob* job);
uint32_t SLC_TestPeriodicLate(SLC_DispatchJob* job);
uint32_t SLC_TestStart(SLC_DispatchJob* job);
uint32_t SLC_TestStep(SLC_DispatchJob* job);

uint32_t SLC_DutTx(SLC_ActivityCtx* next);
uint32_t SLC_DutRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_DutRxDone(SLC_ActivityCtx* done);
uint32_t SLC_DutRxPayload(SLC_ActivityCtx* done);
uint32_t SLC_DutFrameEnd(SLC_ActivityCtx* done);
// The test packet of the context (row: the type group) and the loopback of the
// received payload; both return the slots of the packet.
uint32_t SLC_DutBuildTx(SLC_ActivityCtx* a, uint8_t row, uint8_t type);
uint32_t SLC_DutBuildLoopback(SLC_ActivityCtx* a, const SLC_PacketTypeEntry* entry, uint8_t row, uint8_t type,
                              uint16_t length, uint8_t llid, uint8_t arqn);

// The enhanced production test (descriptors 22-25, slc_eptm.cpp).
uint32_t SLC_EptmControlTx(SLC_ActivityCtx* next);
uint32_t SLC_EptmTestTx(SLC_ActivityCtx* next);
uint32_t SLC_EptmRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_EptmRxDone(SLC_ActivityCtx* done);
uint32_t SLC_EptmControlRx(SLC_ActivityCtx* done);
uint32_t SLC_EptmTestRx(SLC_ActivityCtx* done);
uint32_t SLC_EptmTestEnd(SLC_ActivityCtx* done);
uint32_t SLC_EptmConnectDone(SLC_ActivityCtx* done);
struct SLC_EptmStats {
  uint32_t control_sent, control_received, test_sent;
  uint32_t frames[5];  // per test channel
};
extern SLC_EptmStats SLC_eptmStats;

// The link controller's test transmission (descriptor 62).
uint32_t SLC_LcTestTx(SLC_ActivityCtx* next);
uint32_t SLC_LcTestRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_LcTestRxDone(SLC_ActivityCtx* done);
uint32_t SLC_LcTestRx(SLC_ActivityCtx* done);
uint32_t SLC_LcTestReport(SLC_ActivityCtx* done);

struct SLC_DutStats {
  uint32_t test_packets, loopbacks, nulls, lmp_received, test_controls;
  uint32_t by_type[16];
};
extern SLC_DutStats SLC_dutStats;
