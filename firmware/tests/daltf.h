// The on-target test framework DalTF: the test records suites hand in, the
// driver's interface (device 0x0200008c) and the calls every suite makes.
#pragma once

#include <cstdint>

#include "dal_device.h"

constexpr DALDEVICEID DALDEVICEID_DALTF = 0x0200008c;

// Results of a test function: 0 pass, 2 bad parameters, any other value a failure.
constexpr uint32_t TF_RESULT_PASS = 0;
constexpr uint32_t TF_RESULT_FAIL = 1;
constexpr uint32_t TF_RESULT_BAD_PARAMS = 2;

// Status codes of the framework's operations (besides 0 and -1).
constexpr int32_t TF_ERR_START_FAILED = 0x8001;
constexpr int32_t TF_ERR_NO_SUCH_TEST = 0x8002;
constexpr int32_t TF_ERR_NO_MEMORY = 0x8003;
constexpr int32_t TF_ERR_NO_OUTPUT = 0x8006;
constexpr int32_t TF_ERR_OUTPUT_DROPPED = 0x8007;
constexpr int32_t TF_ERR_RESYNC = 0x8009;
constexpr int32_t TF_ERR_NO_STATUS = 0x800A;
constexpr int32_t TF_ERR_NO_RETURN_BUFFER = 0x800B;
constexpr int32_t TF_ERR_QUEUED = 0x800D;

// The reserved first word of every DalTF_Printf call.
constexpr uint32_t TF_PRINTF_RESERVED = 0xFFFFDEAD;
// A status request about any run.
constexpr uint32_t TF_ANY_TEST = 0xFFFFDEAD;

constexpr uint32_t TF_KIND_SIMPLE = 0;
constexpr uint32_t TF_KIND_RETURN_BUFFER = 1;

typedef uint32_t (*TF_TestFunction)(uint32_t argc, const char* argv[]);
// Kind 1: may hand back a buffer from the system layer's heap, which the framework frees.
typedef uint32_t (*TF_TestFunctionRetBuf)(uint32_t argc, const char* argv[], uint32_t reserved,
                                          void** buffer, uint32_t* length);

struct TF_ParamDesc {
  const char* type;  // one character, "0" to "6"
  const char* name;
  const char* help;  // or null
};

struct TF_TestHelp {
  const char* description;
  uint32_t param_count;
  const TF_ParamDesc* params;
};

struct TF_TestAttributes {
  uint8_t value1;
  uint8_t reserved;
  uint16_t value2;
};

// The function field's own type; the kind tells which of the two it is.
typedef void (*TF_AnyFunction)(void);

struct TF_TestCase {
  const char* name;
  TF_AnyFunction function;  // TF_TestFunction or TF_TestFunctionRetBuf, by kind
  const TF_TestHelp* help;
  const TF_TestAttributes* attributes;
  uint32_t kind;
};

// Statistics of a run, as the host reads them.
struct TF_RunStats {
  uint32_t iterations_requested;
  uint32_t period_ms;
  uint32_t iterations_done;
  uint32_t passes;
  uint32_t shortest_us;
  uint32_t longest_us;
  uint32_t last_result;
  uint32_t stop_on_failure;  // only the low byte counts
};
static_assert(sizeof(TF_RunStats) == 32, "the statistics record is eight words");

constexpr uint32_t TF_INFO_PORTS = 16;
constexpr uint32_t TF_INFO_NAME = 32;
struct TF_Info {
  uint32_t version;
  uint32_t port_count;
  uint32_t instance;
  uint32_t test_count;
  uint32_t ports[TF_INFO_PORTS];
  char proc_name[TF_INFO_NAME];
  uint32_t instances_per_test;
};
static_assert(sizeof(TF_Info) == 116, "the information record is 116 bytes");

// The driver's interface: the nine common slots, then its own operations.
struct DalTFInterface {
  DalDevice common;
  int32_t (*RemoveTests)(DalDeviceHandle* h, const TF_TestCase* const* list, uint32_t count);
  int32_t (*AddTests)(DalDeviceHandle* h, const TF_TestCase* const* list, uint32_t count);
  int32_t (*GetInfo)(DalDeviceHandle* h, TF_Info* info);
  int32_t (*GetTestList)(DalDeviceHandle* h, uint32_t* count, void** buffer, uint32_t* size);
  int32_t (*GetHelp)(DalDeviceHandle* h, uint32_t index, uint32_t* count, void** buffer,
                     uint32_t* size);
  int32_t (*StartTestCase)(DalDeviceHandle* h, uint32_t instance, uint32_t index,
                           uint32_t iterations, uint32_t period_ms, uint32_t stop_flag,
                           uint32_t argc, const uint8_t* args, uint32_t args_len);
  int32_t (*StopTestCase)(DalDeviceHandle* h, uint32_t instance, uint32_t index);
  int32_t (*GetTestCaseStatus)(DalDeviceHandle* h, uint32_t instance, uint32_t index,
                               uint8_t* state, TF_RunStats* stats);
  int32_t (*GetMessage)(DalDeviceHandle* h, void** buffer, uint32_t* length, uint32_t* count);
  int32_t (*GetReturnBuffer)(DalDeviceHandle* h, uint32_t instance, uint32_t index, void** buffer,
                             uint32_t* length);
  int32_t (*GetFirstTest)(DalDeviceHandle* h, void** buffer, uint32_t* size);
  int32_t (*GetNextTest)(DalDeviceHandle* h, void** buffer, uint32_t* size);
  int32_t (*StartList)(DalDeviceHandle* h, const char* text, uint32_t length, uint32_t last,
                       uint32_t delay_ms);
};

inline const DalTFInterface* DalTF_Vtbl(DalDeviceHandle* h) {
  return reinterpret_cast<const DalTFInterface*>(h->pVtbl);
}

extern const DALREG_DriverInfo DALTF_DriverInfo;

// The calls every suite makes (on the handle apttests_init keeps).
int32_t DalTF_AddTests(const TF_TestCase* const* list, uint32_t count);
int32_t DalTF_RemoveTests(const TF_TestCase* const* list, uint32_t count);
int32_t DalTF_Printf(uint32_t reserved, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The handle DalTF_AddTests and DalTF_RemoveTests use.
void DalTF_SetSuiteHandle(DalDeviceHandle* h);
DalDeviceHandle* DalTF_SuiteHandle(void);

// Output listeners (each takes the stamped text): 0, or 1 when the output layer
// is off or four are registered.
uint32_t DalTF_RegisterListener(void (*listener)(const char* text));
