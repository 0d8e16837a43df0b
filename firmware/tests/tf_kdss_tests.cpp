// The debug-trace suite: the STM configuration device's controls, the stimulus
// ports (allocation, data, flag and trigger stores), the software tracer's clients,
// data records and events, and the pair of control tests that add and remove them.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "chip_io.h"
#include "dal_device.h"
#include "dalsys.h"
#include "kdss_drivers.h"
#include "tf_suite_seams.h"
#include "tracer.h"

namespace {

// Every message goes out through the framework's printf, and the host tests compare some of these
// texts to the letter, so changing the wording can fail them.
#define KDSS_PRINT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

// Decimal only: text without leading digits gives 0, and "0x10" gives 0 as well because parsing
// stops at the x. The pointer must not be null.
uint32_t num(const char* s) { return static_cast<uint32_t>(std::strtoul(s, nullptr, 10)); }

// The devices stay attached from test to test; only the port-allocation test detaches.
DalDeviceHandle* g_cfg;
DalDeviceHandle* g_trace;
// The tracer client shared by the tracer tests. Each test that registers it unregisters it again
// before returning, so nothing is carried to the next test, unlike the device handles.
void* g_client;

// Opens a test and checks its parameter count. Zero means go on; anything else is handed straight
// back by the caller, so a refused run prints neither the passed nor the failed line. A test may
// read argv only after this has returned 0, since the count is what makes the indices valid.
uint32_t begin(const char* name, uint32_t argc, uint32_t want) {
  KDSS_PRINT("[KVT]Executing %s.\n", name);
  if (argc != want) {
    KDSS_PRINT("[KVT]#of input parameters incorrect: exp %d, got %d", static_cast<int>(want), static_cast<int>(argc));
    return TF_RESULT_BAD_PARAMS;
  }
  return 0;
}
// Prints the verdict and gives the result back unchanged, so that an exit can be written as one
// return statement.
uint32_t end(uint32_t result) {
  KDSS_PRINT(result == 0 ? "[KVT]Test passed.\n" : "[KVT]Test failed.\n");
  return result;
}

// A handle that is already held ends the expression early and the driver is not asked again; the
// announcement is printed in both cases.
bool attach_cfg() {
  KDSS_PRINT("[KVT]Calling DAL_STMCfgDeviceAttach.\n");
  return g_cfg || DAL_DeviceAttachEx(nullptr, DALDEVICEID_STM_CONFIG, DAL_STM_TRACE_VERSION, &g_cfg) == DAL_SUCCESS;
}
bool attach_trace() {
  KDSS_PRINT("[KVT]Calling DAL_STMTraceDeviceAttach.\n");
  return g_trace || DAL_DeviceAttachEx(nullptr, DALDEVICEID_STM_TRACE, DAL_STM_TRACE_VERSION, &g_trace) == DAL_SUCCESS;
}
// Attaches on demand, so any test can be the first to run. False covers both a failed attach and a
// control the driver refused.
bool control(uint32_t op, uint32_t value) {
  if (!attach_cfg()) return false;
  KDSS_PRINT("[KVT]Calling DalSTMCfg_STMControl.\n");
  return DalSTMCfg_Control(g_cfg, op, value) == DAL_SUCCESS;
}
// Hands back the port as an address, to which the store helpers add a packet offset. The dma
// output is required by the call and not used here. Turning the ports on is left to the caller,
// which sends its control first.
bool new_port(uint32_t* port, const char* label = "port") {
  if (!attach_trace()) return false;
  KDSS_PRINT("[KVT]Calling DalSTMTrace_NewPort %s.\n", label);
  uint32_t dma = 0;
  if (DalSTMTrace_AllocPort(g_trace, port, &dma) != DAL_SUCCESS) {
    KDSS_PRINT("[KVT]DalSTMTrace_NewPort failed. Port allocation failed. \n");
    return false;
  }
  return true;
}
// Uses g_trace as it stands, so it may only follow a successful new_port. The driver's result is
// not passed on and does not affect the verdict.
void free_port(uint32_t port, const char* label = "port") {
  KDSS_PRINT("[KVT]Calling DalSTMTrace_FreePort %s.\n", label);
  DalSTMTrace_FreePort(g_trace, port);
}
// The store goes straight to the port's address, not through the device handle; the offset selects
// the kind of packet. The value is printed as signed, so 0xFFFFFFFF shows as -1.
void data32(uint32_t port, uint32_t at, uint32_t v) {
  KDSS_PRINT("[KVT]Calling DalSTMTrace_Data32(%d) on port.\n", static_cast<int>(v));
  out_dword(port + at, v);
}
void data16(uint32_t port, uint32_t at, uint16_t v) {
  KDSS_PRINT("[KVT]Calling DalSTMTrace_Data16(%d) on port.\n", static_cast<int>(v));
  out_word(port + at, v);
}
void data8(uint32_t port, uint32_t at, uint8_t v) {
  KDSS_PRINT("[KVT]Calling DalSTMTrace_Data8(%d) on port.\n", static_cast<int>(v));
  out_byte(port + at, v);
}
// The offset alone makes this a trigger; the stored value is a fixed 0.
void trigger(uint32_t port, uint32_t at) {
  KDSS_PRINT("[KVT]Calling DalSTMTrace_Trigger on port.\n");
  out_dword(port + at, 0);
}
void flag(uint32_t port, uint32_t at) {
  KDSS_PRINT("[KVT]Calling DalSTMTrace_Flag on port.\n");
  out_dword(port + at, 0);
}
// The packet offsets of a type: the type's guaranteed (0x80), marked (0x10) and
// time-stamped (0x08) bits cleared from the data, flag and trigger offsets.
uint32_t data_at(uint32_t type) { return 0x98 & ~(type & 0x98); }
// Type 8 gives 0xE8 without 0x08, which is 0xE0. 0xE8 has no 0x10 bit, so the marked bit of a type
// makes no difference to a flag. The inner mask keeps other bits of the type from disturbing the
// offset.
uint32_t flag_at(uint32_t type) { return 0xE8 & ~(type & 0x98); }
// Type 136 is 0x88, and 0xF8 without those bits is 0x70, the offset the configuration tests use
// directly.
uint32_t trigger_at(uint32_t type) { return 0xF8 & ~(type & 0x98); }

// --- STM configuration -------------------------------------------------------------------

uint32_t cfg_control(uint32_t argc, const char* argv[]) {
  // The parameters are, in order, the control number, its value, and the 32-, 16- and 8-bit data.
  if (uint32_t r = begin("[KVT]KdssSTMCfgSTMControlTest", argc, 5)) return r;
  // The control number is passed on unchecked by this test; one that the driver refuses ends the
  // run as failed before any port is taken.
  if (!control(num(argv[0]), num(argv[1]))) return end(1);
  uint32_t p1 = 0, p2 = 0, p3 = 0;
  if (!new_port(&p1, "port1") || !new_port(&p2, "port2") || !new_port(&p3, "port3")) return end(1);
  // These are the offsets data_at gives for the types 0x98, 0x90, 0x88 and 0x80: the guaranteed
  // bit is set throughout, with each combination of marked and time-stamped. A port per width
  // keeps the three sets of stores apart.
  for (uint32_t at : {0x00u, 0x08u, 0x10u, 0x18u}) data32(p1, at, num(argv[2]));
  // The cast keeps the low 16 bits, so 65537 is stored as 1.
  for (uint32_t at : {0x00u, 0x08u, 0x10u, 0x18u}) data16(p2, at, static_cast<uint16_t>(num(argv[3])));
  for (uint32_t at : {0x00u, 0x08u, 0x10u, 0x18u}) data8(p3, at, static_cast<uint8_t>(num(argv[4])));
  // 0x70 and 0x60 are what trigger_at and flag_at give for type 0x88, guaranteed and time-stamped.
  trigger(p1, 0x70);
  flag(p2, 0x60);
  free_port(p1, "port1");
  free_port(p2, "port2");
  free_port(p3, "port3");
  return end(0);
}

uint32_t cfg_sw_trace(uint32_t argc, const char* argv[]) {
  if (uint32_t r = begin("[KVT]KdssSTMCfgSwTraceEnableDisableTest", argc, 1)) return r;
  if (!control(STM_CTRL_PORTS, num(argv[0]))) return end(1);
  uint32_t p = 0;
  if (!new_port(&p)) return end(1);
  // The three stores share offset 0, so only their width and value tell them apart.
  data32(p, 0, 0xFFFFFFFF);
  data16(p, 0, 0xFFFF);
  data8(p, 0, 0xFF);
  free_port(p);
  return end(0);
}

// The shape for a control that is judged by the driver's answer alone, with no port allocated and
// nothing stored.
uint32_t cfg_one(const char* name, uint32_t op, uint32_t argc, const char* argv[]) {
  if (uint32_t r = begin(name, argc, 1)) return r;
  return end(control(op, num(argv[0])) ? 0 : 1);
}
uint32_t cfg_hw_event(uint32_t argc, const char* argv[]) {
  return cfg_one("[KVT]KdssSTMCfgHwEvtEnableDisableTest", STM_CTRL_HWEVENT, argc, argv);
}

uint32_t cfg_trigger(uint32_t argc, const char* argv[]) {
  if (uint32_t r = begin("[KVT]KdssSTMCfgTriggerEnableDisableTest", argc, 1)) return r;
  // The host's table expects this control to be refused. The run then ends here with 1, before a
  // port is allocated, which is why that row lists no stores.
  if (!control(3, num(argv[0]))) return end(1);
  uint32_t p = 0;
  if (!new_port(&p)) return end(1);
  trigger(p, 0x70);
  free_port(p);
  return end(0);
}

uint32_t cfg_timestamp(uint32_t argc, const char* argv[]) {
  if (uint32_t r = begin("[KVT]KdssSTMCfgStmTimeStampTest", argc, 3)) return r;
  KDSS_PRINT("[KVT]Calling DalSTMCfg_STMControl to enable SW trace.\n");
  // Sent in this order, ports first, and the chain stops at the first refusal, so later settings
  // are not sent after a failed one.
  if (!control(STM_CTRL_PORTS, 1) || !control(STM_CTRL_TIMESTAMPS, num(argv[0])) ||
      !control(STM_CTRL_TS_FREQ, num(argv[1])) || !control(STM_CTRL_TS_FREQ_REWRITE, num(argv[2])))
    return end(1);
  uint32_t p = 0;
  if (!new_port(&p)) return end(1);
  // One store in each width, three in all, which is the number the host counts for this test.
  data32(p, 0, 0x12345678);
  data16(p, 0, 0x1234);
  data8(p, 0, 0x12);
  free_port(p);
  return end(0);
}

uint32_t cfg_sync(uint32_t argc, const char* argv[]) {
  if (uint32_t r = begin("[KVT]KdssSTMCfgStmSyncTest", argc, 3)) return r;
  // As the conditions are joined with &&, a refused control keeps the ones after it from being
  // sent.
  const bool ok = control(STM_CTRL_SYNC, num(argv[0])) && control(STM_CTRL_SYNC_COUNT, num(argv[1])) &&
                  control(STM_CTRL_SYNC_COUNT_MODE1, num(argv[2]));
  return end(ok ? 0 : 1);
}

// --- STM trace ports -----------------------------------------------------------------------

uint32_t trace_attach(uint32_t argc, const char*[]) {
  if (uint32_t r = begin("[KVT]KdssSTMTraceDeviceAttachTest", argc, 0)) return r;
  return end(attach_cfg() && attach_trace() ? 0 : 1);
}

uint32_t trace_new_free(uint32_t argc, const char*[]) {
  if (uint32_t r = begin("[KVT]KdssSTMTraceNewFreePortTest", argc, 0)) return r;
  uint32_t p = 0;
  // control attaches the configuration device and new_port the trace device, so this works without
  // the attach test having run.
  if (!control(STM_CTRL_PORTS, 1) || !new_port(&p)) return end(1);
  free_port(p);
  return end(0);
}

// The shared body of the three data tests; Width is the store's size in bytes. The wrappers below
// exist because a test record holds a plain function taking only argc and argv. The if is an
// ordinary one, so all three branches must compile for every width.
template <unsigned Width>
uint32_t trace_data(const char* name, uint32_t argc, const char* argv[]) {
  if (uint32_t r = begin(name, argc, 2)) return r;
  uint32_t p = 0;
  if (!control(STM_CTRL_PORTS, 1) || !new_port(&p)) return end(1);
  // With the parameters "8" and "4660" the offset is 0x90 and the value 0x1234.
  const uint32_t at = data_at(num(argv[0])), v = num(argv[1]);
  if (Width == 4) data32(p, at, v);
  else if (Width == 2) data16(p, at, static_cast<uint16_t>(v));
  else data8(p, at, static_cast<uint8_t>(v));
  free_port(p);
  return end(0);
}
uint32_t trace_data32(uint32_t argc, const char* argv[]) {
  return trace_data<4>("[KVT]KdssSTMTrace32BitDataOutputTest", argc, argv);
}
uint32_t trace_data16(uint32_t argc, const char* argv[]) {
  return trace_data<2>("[KVT]KdssSTMTrace16BitDataOutputTest", argc, argv);
}
uint32_t trace_data8(uint32_t argc, const char* argv[]) {
  return trace_data<1>("[KVT]KdssSTMTrace8BitDataOutputTest", argc, argv);
}

// Flag and trigger tests differ only in the base offset the type's bits are cleared from, and in
// the message printed.
uint32_t trace_marker(const char* name, bool is_flag, uint32_t argc, const char* argv[]) {
  if (uint32_t r = begin(name, argc, 1)) return r;
  uint32_t p = 0;
  if (!control(STM_CTRL_PORTS, 1) || !new_port(&p)) return end(1);
  if (is_flag) flag(p, flag_at(num(argv[0])));
  else trigger(p, trigger_at(num(argv[0])));
  free_port(p);
  return end(0);
}
uint32_t trace_flag(uint32_t argc, const char* argv[]) {
  return trace_marker("[KVT]KdssSTMTraceFlagDataOutputTest", true, argc, argv);
}
uint32_t trace_trigger(uint32_t argc, const char* argv[]) {
  return trace_marker("[KVT]KdssSTMTraceTriggerDataOutputTest", false, argc, argv);
}

// Looks for ports that are not given back. Each iteration takes ports until the driver refuses or
// the table is full, frees them all, and must get as many as the iteration before. On success it
// also detaches both devices, so the next test has to attach afresh.
uint32_t trace_port_allocation(uint32_t argc, const char* argv[]) {
  if (uint32_t r = begin("[KVT]KdssSTMTracePortAllocationTest", argc, 1)) return r;
  if (!attach_cfg()) {
    KDSS_PRINT("[KVT]DAL_STMCfgDeviceAttach failed.\n");
    return end(1);
  }
  control(STM_CTRL_PORTS, 1);
  if (!attach_trace()) {
    KDSS_PRINT("[KVT]DAL_STMTraceDeviceAttach failed: %d.\n", -1);
    return end(1);
  }
  constexpr uint32_t kTable = 1024;
  uint32_t* ports = nullptr;
  // Room for 1024 port addresses, 4096 bytes. It is freed after the loop, ahead of both the
  // failing and the passing exit.
  if (DALSYS_Malloc(kTable * sizeof(uint32_t), reinterpret_cast<void**>(&ports)) != DAL_SUCCESS) return end(1);
  // With 0, which is also what text that is no number gives, the loop is skipped and the outcome
  // rests on the detach alone.
  const uint32_t iterations = num(argv[0]);
  uint32_t previous = 0;
  uint32_t result = 0;
  for (uint32_t i = 0; i < iterations && result == 0; ++i) {
    if (i == 0) KDSS_PRINT("[KVT]Trying to allocate %d ports.\n", static_cast<int>(kTable));
    uint32_t held = 0;
    while (held < kTable) {
      uint32_t dma = 0;
      // Running out of ports is the normal way for this loop to end and not a failure. The number
      // printed is that of the refused attempt: after 5 successes it is 6.
      if (DalSTMTrace_AllocPort(g_trace, &ports[held], &dma) != DAL_SUCCESS) {
        KDSS_PRINT("[KVT]%dth allocation failed. Continuing...\n", static_cast<int>(held + 1));
        break;
      }
      ++held;
    }
    KDSS_PRINT("[KVT]Allocated %d ports.\n", static_cast<int>(held));
    // Everything is freed before the counts are compared, so a mismatch leaves this loop with its
    // ports already handed back. A zero address is reported and not passed to the driver.
    for (uint32_t k = 0; k < held; ++k) {
      if (ports[k] == 0) KDSS_PRINT("[KVT]Port is NULL \n");
      else DalSTMTrace_FreePort(g_trace, ports[k]);
    }
    // The first iteration has no earlier count to be held against.
    if (i > 0) {
      KDSS_PRINT("[KVT]Previous alloc result = %d, current alloc ports= %d.\n", static_cast<int>(previous),
                 static_cast<int>(held));
      // Any difference fails, a larger count as well as a smaller one; the nonzero result also
      // ends the loop.
      if (held != previous) {
        KDSS_PRINT("[KVT]Test case failed after %d iterations. \n", static_cast<int>(i + 1));
        result = 1;
      }
    }
    previous = held;
  }
  DALSYS_Free(ports);
  // After a mismatch the devices stay attached, and their handles remain valid for later tests.
  if (result != 0) return end(result);
  KDSS_PRINT("[KVT]Completed %d iterations. \n", static_cast<int>(iterations));
  KDSS_PRINT("[KVT]Detached hTrace. Result: %u \n", static_cast<unsigned>(DAL_DeviceDetach(g_trace)));
  // The handle must be cleared, because attach_trace takes any non-null handle as attached and
  // would go on using the detached one.
  g_trace = nullptr;
  KDSS_PRINT("[KVT]DalSTMHandle value: 0x%X \n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(g_cfg)));
  // Kept in a variable because this detach decides the verdict, whereas the trace device's result
  // is only printed.
  const DALResult d = DAL_DeviceDetach(g_cfg);
  g_cfg = nullptr;
  KDSS_PRINT("[KVT]Detached DalSTMHandle. Result: %u \n", static_cast<unsigned>(d));
  return end(d == DAL_SUCCESS ? 0 : 1);
}

// --- Tracer ------------------------------------------------------------------------------------

// Done, already so, or recorded while nothing flows: the state asked for holds.
bool holds(int code) { return code == KDSS_DONE || code == KDSS_ALREADY || code == KDSS_NO_OUTPUT; }

// Trace state first, then the entity; a refusal of the first skips the second. A test that finds
// both already on from an earlier run still gets true, as holds accepts that answer.
bool tracer_on() {
  if (!holds(kdss_control_set_trace_state(1)) || !holds(kdss_control_set_entity(1, 1))) return false;
  KDSS_PRINT("[KVT]Enabled tracer output.\n");
  return true;
}
bool event_on(uint32_t event) {
  if (!holds(tracer_event_ctrl(event, 1))) return false;
  KDSS_PRINT("[KVT]Enabled tracer event %u output.\n", static_cast<unsigned>(event));
  return true;
}

uint32_t tracer_reg_unreg(uint32_t argc, const char* argv[]) {
  if (uint32_t r = begin("[KVT]KdssTracerRegisterUnregisterTest", argc, 1)) return r;
  // Registration alone decides this test: output is not turned on, and the result of the record
  // sent next is not looked at.
  if (tracer_register(&g_client, 0, 0) != 0) return end(1);
  // The length leaves out the terminating zero, so "hello" is sent as 5 bytes.
  tracer_data(g_client, 1, static_cast<uint32_t>(std::strlen(argv[0])), argv[0]);
  tracer_unregister(&g_client);
  return end(0);
}

uint32_t tracer_log_data(uint32_t argc, const char* argv[]) {
  if (uint32_t r = begin("[KVT]KdssTracerLogDataOutputTest", argc, 3)) return r;
  const uint32_t repeat = num(argv[1]);
  // Checked before the length is worked out and the buffer allocated, which bounds both by the
  // pattern's length times 50000. Like a refusal in begin, this returns without printing a
  // verdict.
  if (repeat < 1 || repeat > 50000) {
    KDSS_PRINT("[KVT]Pattern repeat parameter is out of bounds.\n");
    return TF_RESULT_BAD_PARAMS;
  }
  const uint32_t n = static_cast<uint32_t>(std::strlen(argv[0]));
  // The repeated pattern plus one closing zero: "ab" three times gives 2 * 3 + 1 = 7 bytes.
  const uint32_t length = n * repeat + 1;
  char* buffer = nullptr;
  if (DALSYS_Malloc(length, reinterpret_cast<void**>(&buffer)) != DAL_SUCCESS) return end(1);
  // The copies are laid end to end without their terminators, filling all but the last byte, which
  // the next line sets to zero.
  for (uint32_t i = 0; i < repeat; ++i) std::memcpy(buffer + i * n, argv[0], n);
  buffer[length - 1] = 0;
  // Starts as failed, so a refused registration or refused output needs no branch of its own; only
  // a successful tracer_data turns it to 0.
  uint32_t result = 1;
  if (tracer_register(&g_client, 1, 1) == 0) {
    if (tracer_on()) {
      KDSS_PRINT("[KVT]Calling tracer_data to output the large data %s.\n", argv[0]);
      // The options are cut to 8 bits, so 256 would be sent as 0. The length counts the closing
      // zero as part of the record.
      result = tracer_data(g_client, static_cast<uint8_t>(num(argv[2])), length, buffer) == 0 ? 0 : 1;
    }
    // Inside the successful branch only, so a client that was never registered is not
    // unregistered. The buffer outlives the client and is freed on either path.
    tracer_unregister(&g_client);
  }
  DALSYS_Free(buffer);
  return end(result);
}

uint32_t tracer_sw_event(uint32_t argc, const char* argv[]) {
  if (uint32_t r = begin("[KVT]KdssTracerSwEventOutputTest", argc, 1)) return r;
  if (tracer_register(&g_client, 1, 1) != 0) return end(1);
  uint32_t result = 1;
  // Output and then the event itself are switched on before the event is sent; if either fails,
  // nothing is sent and the result stays 1.
  if (tracer_on() && event_on(num(argv[0]))) result = tracer_event(g_client, num(argv[0])) == 0 ? 0 : 1;
  tracer_unregister(&g_client);
  return end(result);
}

uint32_t tracer_simple(uint32_t argc, const char* argv[]) {
  if (uint32_t r = begin("[KVT]KdssTracerSwEventSimpleOutputTest", argc, 1)) return r;
  // Simple events are sent without a client, so there is no registration here. The verdict rests
  // on these two enabling steps.
  if (!tracer_on() || !event_on(num(argv[0]))) return end(1);
  tracer_event_simple(num(argv[0]));
  return end(0);
}

uint32_t tracer_simple_vargs(uint32_t argc, const char* argv[]) {
  if (uint32_t r = begin("[KVT]KdssTracerSwEventSimpleVargsOutputTest", argc, 3)) return r;
  const uint32_t event = num(argv[0]);
  if (!tracer_on() || !event_on(event)) return end(1);
  // The second argument is the number of values that follow. Event 2 carries both: "2", "5", "6"
  // sends 5 and 6. Any other event carries one, so "1", "5", "6" sends only 5, although three
  // parameters are still required.
  if (event == 2) tracer_event_simple_vargs(event, 2, num(argv[1]), num(argv[2]));
  else tracer_event_simple_vargs(event, 1, num(argv[1]));
  return end(0);
}

uint32_t tracer_event_control(uint32_t argc, const char* argv[]) {
  if (uint32_t r = begin("[KVT]KdssTracerEventControlTest", argc, 2)) return r;
  const uint32_t ctrl = num(argv[1]);
  // Only 0 and 1 reach the tracer. The refusal skips end, so no verdict line is printed.
  if (ctrl >= 2) return TF_RESULT_BAD_PARAMS;
  KDSS_PRINT("[KVT]Calling tracer_event_ctrl to control a SW event output %d.\n", static_cast<int>(ctrl));
  // Any event number other than 2 is taken as 1, so "7" controls event 1.
  return end(holds(tracer_event_ctrl(num(argv[0]) == 2 ? 2 : 1, ctrl)) ? 0 : 1);
}

// --- The list and its control tests ------------------------------------------------------------

const TF_TestAttributes kAttrs = {75, 0, 0};

// The entries stand in the order in which the test reads argv, so moving a parameter means
// changing both places.
const TF_ParamDesc kCtrlParams[] = {
    {"2", "STMCfgControlType",
     "STM_SW_TRACE_EN[0],STM_HW_EVT_EN[1],STM_TRIGGER_EN[2],STM_COMPRESSION_EN[3],STM_TIMESTAMP_EN[4],"
     "STM_TIMESTAMP_FREQ[5],STM_TIMESTAMP_FREQ_PKTGEN[6],STM_SYNC_EN[7],STM_SYNC_PERIOD_N[8],"
     "STM_SYNC_PERIOD_2POW_N[9]"},
    {"2", "STM config control value", nullptr},
    {"2", "STM Trace 32 Bit Data", nullptr},
    {"2", "STM Trace 16 Bit Data", nullptr},
    {"2", "STM Trace 8 Bit Data", nullptr}};
const TF_ParamDesc kSwTraceParams[] = {{"2", "STM_SW_TRACE_EN value", nullptr}};
const TF_ParamDesc kHwEvtParams[] = {{"2", "STM_HW_EVT_EN value", nullptr}};
const TF_ParamDesc kTriggerParams[] = {{"2", "STM_TRIGGER_EN value", nullptr}};
const TF_ParamDesc kTsParams[] = {{"2", "STM_TIMESTAMP_EN value", nullptr},
                                  {"2", "STM_TIMESTAMP_FREQ value", nullptr},
                                  {"2", "STM_TIMESTAMP_FREQ_PKTGEN value", nullptr}};
const TF_ParamDesc kSyncParams[] = {{"2", "STM_SYNC_EN value", nullptr},
                                    {"2", "STM_SYNC_PERIOD_N value", nullptr},
                                    {"2", "STM_SYNC_PERIOD_2POW_N value", nullptr}};
const TF_ParamDesc kData32Params[] = {{"2", "STMTraceDataType", nullptr}, {"2", "STM Trace 32 Bit Data", nullptr}};
const TF_ParamDesc kData16Params[] = {{"2", "STMTraceDataType", nullptr}, {"2", "STM Trace 16 Bit Data", nullptr}};
const TF_ParamDesc kData8Params[] = {{"2", "STMTraceDataType", nullptr}, {"2", "STM Trace 8 Bit Data", nullptr}};
const TF_ParamDesc kFlagParams[] = {{"2", "STMTraceFlagType", nullptr}};
const TF_ParamDesc kTrigTypeParams[] = {{"2", "STMTraceTriggerType", nullptr}};
const TF_ParamDesc kRegParams[] = {{"6", "Tracer Log Data", nullptr}};
const TF_ParamDesc kLogParams[] = {{"6", "Data Pattern", nullptr},
                                   {"2", "Pattern Repeat", nullptr},
                                   {"2", "Tracer options", nullptr}};
const TF_ParamDesc kEventParams[] = {
    {"2", "Tracer event code", "APTCBSP_KDSS_SWE_1 = 1,APTCBSP_KDSS_SWE_2 = 2"}};
const TF_ParamDesc kVargsParams[] = {
    {"2", "Tracer event code", "APTCBSP_KDSS_SWE_1 = 1,APTCBSP_KDSS_SWE_2 = 2"},
    {"2", "Arg1", nullptr},
    {"2", "Arg2", nullptr}};
const TF_ParamDesc kEventCtrlParams[] = {
    {"2", "Tracer event code", "APTCBSP_KDSS_SWE_1 = 1,APTCBSP_KDSS_SWE_2 = 2"},
    {"2", "Tracer event ctrl", nullptr}};
const TF_ParamDesc kIterParams[] = {{"2", "Iterations", nullptr}};
const TF_ParamDesc kSuiteParams[] = {{"6", "kdss/all", nullptr}};

// The count comes from sizeof, so params must be the array itself; a pointer would compile and
// give a wrong count. The number passed to begin is written separately in each test and has to be
// changed along with the array.
#define KDSS_HELP(var, params) const TF_TestHelp var = {"", sizeof params / sizeof params[0], params}
KDSS_HELP(kCtrlHelp, kCtrlParams);
KDSS_HELP(kSwTraceHelp, kSwTraceParams);
KDSS_HELP(kHwEvtHelp, kHwEvtParams);
KDSS_HELP(kTriggerHelp, kTriggerParams);
KDSS_HELP(kTsHelp, kTsParams);
KDSS_HELP(kSyncHelp, kSyncParams);
KDSS_HELP(kData32Help, kData32Params);
KDSS_HELP(kData16Help, kData16Params);
KDSS_HELP(kData8Help, kData8Params);
KDSS_HELP(kFlagHelp, kFlagParams);
KDSS_HELP(kTrigTypeHelp, kTrigTypeParams);
KDSS_HELP(kRegHelp, kRegParams);
KDSS_HELP(kLogHelp, kLogParams);
KDSS_HELP(kEventHelp, kEventParams);
KDSS_HELP(kVargsHelp, kVargsParams);
KDSS_HELP(kEventCtrlHelp, kEventCtrlParams);
KDSS_HELP(kIterHelp, kIterParams);
// Written out because the macro needs an array to measure, and these tests have no parameters.
const TF_TestHelp kNoParams = {"", 0, nullptr};
const TF_TestHelp kInitHelp = {"kdss Init", 1, kSuiteParams};
const TF_TestHelp kDeInitHelp = {"kdss De-init", 1, kSuiteParams};

// Builds the record the framework registers. The cast turns off the compiler's check of the
// signature, so fn must be a function taking argc and argv and returning a uint32_t. The name is
// repeated by hand in the test's begin call.
#define KDSS_TEST(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}

KDSS_TEST(kCfgControl, "[KVT]KdssSTMCfgSTMControlTest", cfg_control, kCtrlHelp);
KDSS_TEST(kCfgSwTrace, "[KVT]KdssSTMCfgSwTraceEnableDisableTest", cfg_sw_trace, kSwTraceHelp);
KDSS_TEST(kCfgHwEvt, "[KVT]KdssSTMCfgHwEvtEnableDisableTest", cfg_hw_event, kHwEvtHelp);
KDSS_TEST(kCfgTrigger, "[KVT]KdssSTMCfgTriggerEnableDisableTest", cfg_trigger, kTriggerHelp);
KDSS_TEST(kCfgTs, "[KVT]KdssSTMCfgStmTimeStampTest", cfg_timestamp, kTsHelp);
KDSS_TEST(kCfgSync, "[KVT]KdssSTMCfgStmSyncTest", cfg_sync, kSyncHelp);
KDSS_TEST(kAttach, "[KVT]KdssSTMTraceDeviceAttachTest", trace_attach, kNoParams);
KDSS_TEST(kNewFree, "[KVT]KdssSTMTraceNewFreePortTest", trace_new_free, kNoParams);
KDSS_TEST(kData32, "[KVT]KdssSTMTrace32BitDataOutputTest", trace_data32, kData32Help);
KDSS_TEST(kData16, "[KVT]KdssSTMTrace16BitDataOutputTest", trace_data16, kData16Help);
KDSS_TEST(kData8, "[KVT]KdssSTMTrace8BitDataOutputTest", trace_data8, kData8Help);
KDSS_TEST(kFlag, "[KVT]KdssSTMTraceFlagDataOutputTest", trace_flag, kFlagHelp);
KDSS_TEST(kTrig, "[KVT]KdssSTMTraceTriggerDataOutputTest", trace_trigger, kTrigTypeHelp);
KDSS_TEST(kReg, "[KVT]KdssTracerRegisterUnregisterTest", tracer_reg_unreg, kRegHelp);
KDSS_TEST(kLog, "[KVT]KdssTracerLogDataOutputTest", tracer_log_data, kLogHelp);
KDSS_TEST(kSwEvent, "[KVT]KdssTracerSwEventOutputTest", tracer_sw_event, kEventHelp);
KDSS_TEST(kSimple, "[KVT]KdssTracerSwEventSimpleOutputTest", tracer_simple, kEventHelp);
KDSS_TEST(kVargs, "[KVT]KdssTracerSwEventSimpleVargsOutputTest", tracer_simple_vargs, kVargsHelp);
KDSS_TEST(kEventCtrl, "[KVT]KdssTracerEventControlTest", tracer_event_control, kEventCtrlHelp);
KDSS_TEST(kPortAlloc, "[KVT]KdssSTMTracePortAllocationTest", trace_port_allocation, kIterHelp);

// The registry's entries point to test records, so these are constants that last for the whole
// program. Adding and removing use this same array, and a new test has to be entered here to
// become visible.
const TF_TestCase* const kList[] = {&kCfgControl, &kCfgSwTrace, &kCfgHwEvt, &kCfgTrigger, &kCfgTs,
                                    &kCfgSync,    &kAttach,     &kNewFree,  &kData32,     &kData16,
                                    &kData8,      &kFlag,       &kTrig,     &kReg,        &kLog,
                                    &kSwEvent,    &kSimple,     &kVargs,    &kEventCtrl,  &kPortAlloc};
constexpr uint32_t kListCount = sizeof kList / sizeof kList[0];
// The host test expects 22 names after the list is added, these twenty and the two control tests,
// so both numbers change together.
static_assert(kListCount == 20, "twenty debug-trace tests");

// Only the beginning of the word is compared, so "kdss1" and "allx" are accepted too. Exactly one
// parameter is required, and a null one is refused.
bool picks_list(uint32_t argc, const char* argv[]) {
  return argc == 1 && argv[0] && (std::strncmp(argv[0], "kdss", 4) == 0 || std::strncmp(argv[0], "all", 3) == 0);
}

// Does not go through begin and end: a refusal shows only in the result, and no verdict line is
// printed.
uint32_t kdss_init_test(uint32_t argc, const char* argv[]) {
  KDSS_PRINT("[KVT]Add KDSS tests");
  if (!picks_list(argc, argv)) return TF_RESULT_BAD_PARAMS;
  return DalTF_AddTests(kList, kListCount) == 0 ? 0 : 1;
}
uint32_t kdss_deinit_test(uint32_t argc, const char* argv[]) {
  KDSS_PRINT("[KVT]Remove kdss tests");
  if (!picks_list(argc, argv)) return TF_RESULT_BAD_PARAMS;
  const int32_t r = DalTF_RemoveTests(kList, kListCount);
  // Finding no such test counts as success, since the list is then absent as asked; removing it
  // twice therefore passes.
  return r == 0 || r == TF_ERR_NO_SUCH_TEST ? 0 : 1;
}

KDSS_TEST(kInit, "[KVT]KdssInitTest", kdss_init_test, kInitHelp);
KDSS_TEST(kDeInit, "[KVT]KdssDeInitTest", kdss_deinit_test, kDeInitHelp);
// Kept out of kList so that the removing test does not take away itself or its partner, and the
// list can be added again later.
const TF_TestCase* const kControl[] = {&kInit, &kDeInit};

int32_t add_control() { return DalTF_AddTests(kControl, 2); }
int32_t remove_control() { return DalTF_RemoveTests(kControl, 2); }

}  // namespace

// The one name defined outside the unnamed namespace. Calling its first function registers just
// the two control tests; the twenty others appear only when the init test is run.
const tf_suite_pair tf_suite_kdss = {add_control, remove_control};
