// The pin-multiplexing device (0x02000020, also 0x0200002B): its interface table,
// the pin configuration word and the calls its clients make. The driver belongs to
// the platform drivers; clients reach it through this table only.
#pragma once

#include <cstdint>

#include "dal_device.h"

constexpr DALDEVICEID DALDEVICEID_TLMM = 0x02000020;
constexpr DALDEVICEID DALDEVICEID_TLMM_ALT = 0x0200002B;
constexpr uint32_t DALTLMM_INTERFACE_VERSION = 0x10001;

// Configuration word: function 3:0, pin 13:4, direction 14 (1 output), pull 16:15,
// drive strength 20:17, output request 24:21 (2 low, 3 high), bit 29 in every
// word the driver builds.
constexpr uint32_t DAL_GPIO_CFG(uint32_t pin, uint32_t func, uint32_t dir, uint32_t pull, uint32_t drive) {
  return (func & 0xF) | (pin & 0x3FF) << 4 | (dir & 1) << 14 | (pull & 3) << 15 | (drive & 0xF) << 17 | 1u << 29;
}
constexpr uint32_t DAL_GPIO_CFG_OUT(uint32_t pin, uint32_t func, uint32_t dir, uint32_t pull, uint32_t drive,
                                    uint32_t out) {
  return DAL_GPIO_CFG(pin, func, dir, pull, drive) | (out & 0xF) << 21;
}
constexpr uint32_t DAL_GPIO_NUMBER(uint32_t word) { return (word >> 4) & 0x3FF; }
constexpr uint32_t DAL_GPIO_ACTIVE = 1;
constexpr uint32_t DAL_GPIO_INACTIVE = 0;
constexpr uint32_t DAL_GPIO_OUTPUT_LOW = 2;
constexpr uint32_t DAL_GPIO_OUTPUT_HIGH = 3;

struct DalTlmmInterface {
  DalDevice common;
  DALResult (*ConfigGpio)(DalDeviceHandle* h, uint32_t word, uint32_t enable);              // 10
  DALResult (*ConfigGpioList)(DalDeviceHandle* h, uint32_t enable, const uint32_t* words, uint32_t n);
  DALResult (*SetGpioDirection)(DalDeviceHandle* h, uint32_t word);
  DALResult (*SetGpioDirectionList)(DalDeviceHandle* h, const uint32_t* words, uint32_t n);
  DALResult (*Unsupported14)(DalDeviceHandle* h);
  DALResult (*Unsupported15)(DalDeviceHandle* h);
  DALResult (*GetGpioNumber)(DalDeviceHandle* h, uint32_t word, uint32_t* pin);           // 16
  DALResult (*ReadGpio)(DalDeviceHandle* h, uint32_t word, uint32_t* level);
  DALResult (*GpioOut)(DalDeviceHandle* h, uint32_t word, uint32_t level);
  DALResult (*GpioOutList)(DalDeviceHandle* h, const uint32_t* words, uint32_t n, uint32_t level);
  DALResult (*Unsupported20)(DalDeviceHandle* h);
  DALResult (*ApplyPortSetting)(DalDeviceHandle* h, uint32_t port, uint32_t enable);      // 21
  DALResult (*ConfigGpioAgain)(DalDeviceHandle* h, uint32_t word, uint32_t enable);
  DALResult (*Unsupported23)(DalDeviceHandle* h);
  DALResult (*Unsupported24)(DalDeviceHandle* h);
  DALResult (*GetPinOwner)(DalDeviceHandle* h, uint32_t pin, uint32_t* owner);             // 25
  DALResult (*ReadHardwareConfig)(DalDeviceHandle* h, uint32_t pin, uint32_t* word);
  DALResult (*IsGpioActive)(DalDeviceHandle* h, uint32_t pin, uint32_t* status);
  DALResult (*StoreInactiveConfig)(DalDeviceHandle* h, uint32_t pin, uint32_t word);
  DALResult (*ReadInactiveConfig)(DalDeviceHandle* h, uint32_t pin, uint32_t* word);
  DALResult (*Unsupported30)(DalDeviceHandle* h);
  DALResult (*Unsupported31)(DalDeviceHandle* h);
  DALResult (*Unsupported32)(DalDeviceHandle* h);
  DALResult (*Unsupported33)(DalDeviceHandle* h);
  DALResult (*Unsupported34)(DalDeviceHandle* h);
  DALResult (*ReadGpioByNumber)(DalDeviceHandle* h, uint32_t pin, uint32_t* level);        // 35
  DALResult (*InitSharedState)(DalDeviceHandle* h);
};

// The calls have internal linkage: a component that still links a temporary
// function of one of these names keeps its own.
static inline const DalTlmmInterface* DalTlmm_Table(DalDeviceHandle* h) {
  return reinterpret_cast<const DalTlmmInterface*>(h->pVtbl);
}
static inline DALResult DalTlmm_ConfigGpio(DalDeviceHandle* h, uint32_t word, uint32_t enable) {
  return h ? DalTlmm_Table(h)->ConfigGpio(h, word, enable) : DAL_ERROR;
}
static inline DALResult DalTlmm_ConfigGpioList(DalDeviceHandle* h, uint32_t enable, const uint32_t* words,
                                               uint32_t n) {
  return h ? DalTlmm_Table(h)->ConfigGpioList(h, enable, words, n) : DAL_ERROR;
}
static inline DALResult DalTlmm_SetGpioDirection(DalDeviceHandle* h, uint32_t word) {
  return h ? DalTlmm_Table(h)->SetGpioDirection(h, word) : DAL_ERROR;
}
static inline DALResult DalTlmm_SetGpioDirectionList(DalDeviceHandle* h, const uint32_t* words, uint32_t n) {
  return h ? DalTlmm_Table(h)->SetGpioDirectionList(h, words, n) : DAL_ERROR;
}
static inline DALResult DalTlmm_GetGpioNumber(DalDeviceHandle* h, uint32_t word, uint32_t* pin) {
  return h ? DalTlmm_Table(h)->GetGpioNumber(h, word, pin) : DAL_ERROR;
}
static inline DALResult DalTlmm_ReadGpio(DalDeviceHandle* h, uint32_t word, uint32_t* level) {
  return h ? DalTlmm_Table(h)->ReadGpio(h, word, level) : DAL_ERROR;
}
static inline DALResult DalTlmm_GpioOut(DalDeviceHandle* h, uint32_t word, uint32_t level) {
  return h ? DalTlmm_Table(h)->GpioOut(h, word, level) : DAL_ERROR;
}
static inline DALResult DalTlmm_GpioOutList(DalDeviceHandle* h, const uint32_t* words, uint32_t n, uint32_t level) {
  return h ? DalTlmm_Table(h)->GpioOutList(h, words, n, level) : DAL_ERROR;
}
static inline DALResult DalTlmm_ApplyPortSetting(DalDeviceHandle* h, uint32_t port, uint32_t enable) {
  return h ? DalTlmm_Table(h)->ApplyPortSetting(h, port, enable) : DAL_ERROR;
}
static inline DALResult DalTlmm_ReadHardwareConfig(DalDeviceHandle* h, uint32_t pin, uint32_t* word) {
  return h ? DalTlmm_Table(h)->ReadHardwareConfig(h, pin, word) : DAL_ERROR;
}
static inline DALResult DalTlmm_IsGpioActive(DalDeviceHandle* h, uint32_t pin, uint32_t* status) {
  return h ? DalTlmm_Table(h)->IsGpioActive(h, pin, status) : DAL_ERROR;
}
static inline DALResult DalTlmm_StoreInactiveConfig(DalDeviceHandle* h, uint32_t pin, uint32_t word) {
  return h ? DalTlmm_Table(h)->StoreInactiveConfig(h, pin, word) : DAL_ERROR;
}
static inline DALResult DalTlmm_ReadInactiveConfig(DalDeviceHandle* h, uint32_t pin, uint32_t* word) {
  return h ? DalTlmm_Table(h)->ReadInactiveConfig(h, pin, word) : DAL_ERROR;
}
static inline DALResult DalTlmm_ReadGpioByNumber(DalDeviceHandle* h, uint32_t pin, uint32_t* level) {
  return h ? DalTlmm_Table(h)->ReadGpioByNumber(h, pin, level) : DAL_ERROR;
}
static inline DALResult DalTlmm_InitSharedState(DalDeviceHandle* h) {
  return h ? DalTlmm_Table(h)->InitSharedState(h) : DAL_ERROR;
}
