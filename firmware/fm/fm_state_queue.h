// The FM mode byte and the event queues of the receive and transmit state
// machines: eight three-byte events {event id, parameter 1, parameter 2} each.
// Timers and the audio mailbox post from their own contexts and the workloop
// drains, so post and get run under the platform's global lock.
#pragma once

#include <cstdint>

constexpr uint8_t FM_MODE_OFF = 0;
constexpr uint8_t FM_MODE_RX = 1;
constexpr uint8_t FM_MODE_TX = 2;
uint8_t FM_GetMode(void);
void FM_SetMode(uint8_t mode);
// FM mode 0 and both machines reset.
void FM_ResetStateMachines(void);

constexpr uint32_t FM_STATE_QUEUE_SLOTS = 8;
constexpr uint8_t FM_LAST_ERROR_QUEUE_FULL = 7;

struct FM_StateQueue {
  uint8_t events[FM_STATE_QUEUE_SLOTS][3];
  uint8_t read;
  uint8_t write;
  uint8_t count;
};

uint32_t FM_RX_STATE_PostEvent(const uint8_t event[3]);
uint32_t FM_RX_STATE_QueueCount(void);
uint32_t FM_RX_STATE_GetEvent(uint8_t out[3]);
void FM_RX_STATE_Reset(void);
uint8_t FM_RX_STATE_GetState(void);
void FM_RX_STATE_SetState(uint8_t state);

uint32_t FM_TX_STATE_PostEvent(const uint8_t event[3]);
uint32_t FM_TX_STATE_QueueCount(void);
uint32_t FM_TX_STATE_GetEvent(uint8_t out[3]);
void FM_TX_STATE_ResetQueue(void);
uint8_t FM_TX_STATE_GetState(void);
void FM_TX_STATE_SetState(uint8_t state);
