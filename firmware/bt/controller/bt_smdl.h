// The host transport: HCI commands, events and ACL data, ANT commands and data
// over four packet ports to the application processor, on the HIF workloop.
#pragma once

#include <cstdint>

#include "smd.h"

// The host-transport interface record: ten slots, 0 open, 3 write, 4 read.
struct PFAL_SMDL_If {
  void (*open)(void);
  void (*slot1)(void);
  void (*slot2)(void);
  void (*write)(uint32_t channel);
  uint32_t (*read)(uint32_t channel);
  void (*slot5)(void);
  void (*slot6)(void);
  void (*slot7)(void);
  void (*slot8)(void);
  void (*slot9)(void);
};
const PFAL_SMDL_If* PFAL_SMDL_GetInterface(void);

constexpr uint32_t PFAL_SMDL_EDGE = 6;  // to the application processor
enum : uint32_t { PFAL_SMDL_CH_CMD = 0, PFAL_SMDL_CH_ACL = 1, PFAL_SMDL_CH_ANT_CMD = 5,
                  PFAL_SMDL_CH_ANT_DATA = 6 };
// Post kinds.
enum : uint32_t { PFAL_SMDL_POST_CMD = 1, PFAL_SMDL_POST_ANT_CMD = 8, PFAL_SMDL_POST_ANT_DATA = 9 };
// Room an ANT port must have before an ANT packet is written.
constexpr int32_t PFAL_SMDL_ANT_ROOM = 200;

void PFAL_SMDL_Open(void);
uint32_t PFAL_SMDL_Read(uint32_t channel);
void PFAL_SMDL_Write(uint32_t channel);
void PFAL_SMDL_Post(uint32_t kind, uint8_t* buf);
void PFAL_SMDL_NotifyCmd(smdl_handle_type port, smdl_event_type event, void* data);
void PFAL_SMDL_NotifyAcl(smdl_handle_type port, smdl_event_type event, void* data);
void PFAL_SMDL_NotifyAntCmd(smdl_handle_type port, smdl_event_type event, void* data);
void PFAL_SMDL_NotifyAntData(smdl_handle_type port, smdl_event_type event, void* data);
uint32_t PFAL_SMDL_ChipClassSupported(void);
int PFAL_SMDL_PlatformInit(void);

// Transport state the tests read.
extern uint32_t pfal_smdl_write_blocked;  // bit 0 HCI ports, 1 ANT commands, 2 ANT data
smdl_handle_type PFAL_SMDL_Port(uint32_t channel);
extern uint32_t pfal_smdl_wake_lead;  // wake-ahead lead time, half-slot ticks
extern uint32_t pfal_smdl_port_closes;  // close notifications seen
