// The device-configuration suite: a device's property (by name or by number) is
// checked for its type, length and value or displayed; a named device is attached
// and detached many times over; and the timetick counts such lookups and attaches
// take. Also the three string test drivers that serve the test string devices:
// three device contexts each, so a fourth name of one driver attaches only once
// one of its three is released.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dal_device.h"
#include "dal_props.h"
#include "dalsys.h"
#include "tf_kvt_shared.h"
#include "tf_suite_seams.h"
#include "timetick.h"

namespace {

#define KVT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

// --- String test drivers --------------------------------------------------------------
constexpr uint32_t kNameRoom = 41;  // the longest test device name and its terminator

struct StrDriver {
  DALDrvCtxt base;
  DALDevCtxt dev[3];
};
struct StrInterface {
  DalDevice common;
  DALResult (*CopyName)(DalDeviceHandle* h, char* buffer);
  DALResult (*Nothing)(DalDeviceHandle* h);
};
static_assert(sizeof(StrInterface) == 11 * sizeof(void*), "11 operation slots");

DALResult drv_zero(DALDrvCtxt*) { return DAL_SUCCESS; }
StrDriver g_str[3] = {{{drv_zero, drv_zero, 3, sizeof(DALDevCtxt), 0, 0}, {}},
                      {{drv_zero, drv_zero, 3, sizeof(DALDevCtxt), 0, 0}, {}},
                      {{drv_zero, drv_zero, 3, sizeof(DALDevCtxt), 0, 0}, {}}};
uint32_t g_live_clients;

DALResult op_zero(DalDeviceHandle*) { return DAL_SUCCESS; }
DALResult op_open(DalDeviceHandle*, uint32_t) { return DAL_SUCCESS; }
DALResult op_power(DalDeviceHandle*, uint32_t, uint32_t) { return DAL_SUCCESS; }
DALResult op_sys(DalDeviceHandle*, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) {
  return DAL_SUCCESS;
}
DALResult op_info(DalDeviceHandle*, DalDeviceInfo* info, uint32_t) {
  if (info) info->Version = 0x00010000;
  return DAL_SUCCESS;
}
DALResult op_copy_name(DalDeviceHandle* h, char* buffer) {
  const DALClientCtxt* c = static_cast<const DALClientCtxt*>(h->pClientCtxt);
  const char* name = c->pDALDevCtxt && c->pDALDevCtxt->strDeviceName ? c->pDALDevCtxt->strDeviceName : "";
  const size_t n = strnlen(name, kNameRoom - 1);
  std::memcpy(buffer, name, n);
  buffer[n] = 0;
  return DAL_SUCCESS;
}
uint32_t op_detach(DalDeviceHandle* h) {
  DALClientCtxt* c = static_cast<DALClientCtxt*>(h->pClientCtxt);
  const uint32_t left = DALFW_Release(c);
  if (left == 0) {
    DALSYS_Free(c);
    --g_live_clients;
  }
  return left;
}

template <int N>
DALResult op_attach(const char* name, DALDEVICEID, DalDeviceHandle** ph);

template <int N>
const StrInterface kStrInterface = {
    {op_attach<N>, op_detach, op_zero, op_zero, op_open, op_zero, op_info, op_power, op_sys},
    op_copy_name,
    op_zero};

template <int N>
DALResult op_attach(const char* name, DALDEVICEID, DalDeviceHandle** ph) {
  void* mem = nullptr;
  if (DALSYS_Malloc(sizeof(DALClientCtxt), &mem) != DAL_SUCCESS || !mem) return DAL_ERROR;
  DALClientCtxt* c = static_cast<DALClientCtxt*>(mem);
  std::memset(c, 0, sizeof *c);
  *ph = nullptr;
  const DALResult r = DALFW_AttachToStringDevice(name, &g_str[N].base, c);
  if (r != DAL_SUCCESS) {
    DALSYS_Free(c);
    return r;
  }
  c->DalDevHandle = {DALDEVICE_HANDLE_MAGIC, &kStrInterface<N>.common, c};
  DALFW_AddRef(c);
  ++g_live_clients;
  *ph = &c->DalDevHandle;
  return DAL_SUCCESS;
}

const DALREG_DriverInfo kStrDriver1 = {op_attach<0>, 0, nullptr};
const DALREG_DriverInfo kStrDriver2 = {op_attach<1>, 0, nullptr};
const DALREG_DriverInfo kStrDriver3 = {op_attach<2>, 0, nullptr};

// --- Property check -------------------------------------------------------------------
struct TypeName {
  uint32_t type;
  const char* name;
};
const TypeName kTypes[] = {{DALSYS_PROP_TYPE_UINT32, "DALPROP_ATTR_TYPE_UINT32"},
                           {DALSYS_PROP_TYPE_STR_PTR, "DALPROP_ATTR_TYPE_STRING_PTR"},
                           {DALSYS_PROP_TYPE_BYTE_PTR, "DALPROP_ATTR_TYPE_BYTE_SEQ_PTR"},
                           {DALSYS_PROP_TYPE_UINT32_PTR, "DALPROP_ATTR_TYPE_UINT32_SEQ_PTR"}};
const char* type_name(uint32_t type) {
  for (const TypeName& t : kTypes)
    if (t.type == type) return t.name;
  return nullptr;
}
// Equal over the longer of the two texts.
bool same_text(const char* a, const char* b) {
  const size_t n = std::max(std::strlen(a), std::strlen(b));
  return std::strncmp(a, b, n) == 0;
}

bool count_ok(uint32_t argc, uint32_t want) {
  if (argc == want) return true;
  KVT("[KVT]Number of input parameters incorrect: exp %d got %d", static_cast<int>(want), static_cast<int>(argc));
  return false;
}

void display(const DALSYSPropertyVar& v) {
  KVT("=====================\n The Property Length and Value:");
  KVT(" The Property Length Received:\t%d", static_cast<int>(v.dwLen));
  KVT("The Property Value Received:");
  switch (v.dwType) {
    case DALSYS_PROP_TYPE_UINT32: KVT("\t\t%d", static_cast<int>(v.Val.dwVal)); break;
    case DALSYS_PROP_TYPE_STR_PTR: KVT("\t\t1:%s", v.Val.pszVal ? v.Val.pszVal : ""); break;
    case DALSYS_PROP_TYPE_BYTE_PTR:
      for (uint32_t i = 0; i < v.dwLen; ++i) KVT("\t\t%d:%x", static_cast<int>(i + 1), v.Val.pbVal[i]);
      break;
    case DALSYS_PROP_TYPE_UINT32_PTR:
      for (uint32_t i = 0; i < v.dwLen; ++i)
        KVT("\t\t%d:%d", static_cast<int>(i + 1), static_cast<int>(v.Val.pdwVal[i]));
      break;
    default: break;
  }
}

bool values_match(const DALSYSPropertyVar& v, const char* text) {
  const char* at = text ? text : "";
  char* next = nullptr;
  switch (v.dwType) {
    case DALSYS_PROP_TYPE_UINT32: {
      const uint32_t want = static_cast<uint32_t>(std::strtoul(at, nullptr, 0));
      if (v.Val.dwVal == want) return true;
      KVT("The Property Value does not match:\n\tThe Property Value Received:%d \n\tThe Property Value Expected:%d",
          static_cast<int>(v.Val.dwVal), static_cast<int>(want));
      return false;
    }
    case DALSYS_PROP_TYPE_STR_PTR:
      if (same_text(v.Val.pszVal ? v.Val.pszVal : "", at)) return true;
      KVT("The Property Value does not match:\n\tThe Property Value Received:%s \n\tThe Property Value Expected: %s",
          v.Val.pszVal ? v.Val.pszVal : "", at);
      return false;
    case DALSYS_PROP_TYPE_BYTE_PTR:
      for (uint32_t i = 0; i < v.dwLen; ++i) {
        const uint32_t want = static_cast<uint32_t>(std::strtoul(at, &next, 0)) & 0xFF;
        at = next;
        if (v.Val.pbVal[i] != want) {
          KVT("The Property Value does not match:\n\tThe Property Value Received :%x \n\tThe Property Value "
              "Expected: %x",
              v.Val.pbVal[i], want);
          return false;
        }
      }
      return true;
    case DALSYS_PROP_TYPE_UINT32_PTR:
      for (uint32_t i = 0; i < v.dwLen; ++i) {
        const uint32_t want = static_cast<uint32_t>(std::strtoul(at, &next, 0));
        at = next;
        if (v.Val.pdwVal[i] != want) {
          KVT("The Property Value does not match:\n\tThe Property Value Received  :%d \n\tThe Property Value "
              "Expected: %d",
              static_cast<int>(v.Val.pdwVal[i]), static_cast<int>(want));
          return false;
        }
      }
      return true;
    default: return true;
  }
}

// argv: device, property name, type text, length text, value text (the last two
// may be null for a display).
uint32_t property_check(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 5)) return TF_RESULT_BAD_PARAMS;
  const char* dev = argv[0] ? argv[0] : "";
  DALSYSPropertyHandle props;
  // A "NULL" device asks for the directory of no name, which the layer refuses.
  if (std::strncmp(dev, "NULL", 4) == 0 && DALSYS_GetDALPropertyHandleStr(nullptr, &props) != DAL_SUCCESS) {
    KVT("Could not have NULL pointer");
    return TF_RESULT_FAIL;
  }
  KVT("\n=================\n Testing Device :\t%s", dev);
  if (std::strncmp(dev, "0x", 2) == 0) {
    KVT("****uint32 Device****");
    const uint32_t id = static_cast<uint32_t>(std::strtoul(dev, nullptr, 0));
    if (DALSYS_GetDALPropertyHandle(id, &props) != DAL_SUCCESS) {
      KVT("Could not find the uint32 Device: %x", id);
      return TF_RESULT_FAIL;
    }
  } else {
    KVT("****String Device****");
    if (DALSYS_GetDALPropertyHandleStr(dev, &props) != DAL_SUCCESS) {
      KVT("Could not find the String Device: %s", dev);
      return TF_RESULT_FAIL;
    }
  }
  KVT("Device Name[1/5]: \tOK");
  DALSYSPropertyVar v = {};
  if (DALSYS_GetPropertyValue(&props, argv[1], 0, &v) != DAL_SUCCESS) {
    KVT("Could not find the Device Property: %s", argv[1] ? argv[1] : "");
    return TF_RESULT_FAIL;
  }
  KVT("Property Name[2/5]: \tOK");
  const char* type_text = argv[2] ? argv[2] : "";
  const char* name = type_name(v.dwType);
  if (type_text[0] == '0') {
    KVT("The Property Type Received :%s", name ? name : "UNKNOWN");
    display(v);
    return TF_RESULT_PASS;
  }
  if (!name) {
    KVT("The Property Type %d is not supported for testing", static_cast<int>(v.dwType));
    return TF_RESULT_FAIL;
  }
  if (!same_text(name, type_text)) {
    KVT("The Property Type does not match:\n\tThe Property Type Received :%s \n\tThe Property Type Expected:%s", name,
        type_text);
    return TF_RESULT_FAIL;
  }
  KVT("Property Type[3/5]: \tOK");
  const uint32_t length = static_cast<uint32_t>(std::strtoul(argv[3] ? argv[3] : "", nullptr, 10));
  if (length != v.dwLen) {
    KVT("The Property Length does not match:\n\tThe Property Length Received :%d \n\tThe Property Length Expected:%d",
        static_cast<int>(v.dwLen), static_cast<int>(length));
    return TF_RESULT_FAIL;
  }
  KVT("Property Length[4/5]: \tOK");
  if (!values_match(v, argv[4])) return TF_RESULT_FAIL;
  KVT("Property Values[5/5]: \tOK");
  KVT("\n=================");
  return TF_RESULT_PASS;
}

// Reads two arguments; fewer is a wrong count, like the sister tests'.
uint32_t property_display(uint32_t argc, const char* argv[]) {
  if (argc < 2) {
    count_ok(argc, 2);
    return TF_RESULT_BAD_PARAMS;
  }
  const char* args[5] = {argv[0], argv[1], "0", nullptr, nullptr};
  return property_check(5, args);
}

uint32_t property_neg(uint32_t argc, const char* argv[]) { return property_check(argc, argv) == 0 ? 1 : 0; }

// --- Attach check ---------------------------------------------------------------------
typedef DALResult (*AttachFn)(const char* name, DalDeviceHandle** ph);
DALResult attach_local(const char* name, DalDeviceHandle** ph) { return DAL_StringDeviceAttachLocal(nullptr, name, ph); }

uint32_t attach_check(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 3)) return TF_RESULT_BAD_PARAMS;
  const int tries = static_cast<int>(std::strtol(argv[0], nullptr, 10));
  const char* dev = argv[1] ? argv[1] : "";
  if (std::strncmp(dev, "0x", 2) == 0) {
    KVT("Uint32 Devices are not supported.");
    return TF_RESULT_BAD_PARAMS;
  }
  const bool local = argv[2] && (argv[2][0] == 'L' || argv[2][0] == 'l');
  const AttachFn attach = local ? attach_local : DAL_StringDeviceAttach;
  DalDeviceHandle* h = nullptr;
  if (std::strncmp(dev, "NULL", 4) == 0 && attach(nullptr, &h) != DAL_SUCCESS) {
    KVT("Could not have NULL pointer");
    return TF_RESULT_FAIL;
  }
  if (h) DAL_DeviceDetach(h);
  KVT("****String Device[%s]: ****\nNumber of Handles: %d\nNumber of Tries : %d", dev, 0, tries);
  for (int i = 0; i < tries; ++i) {
    h = nullptr;
    if (attach(dev, &h) != DAL_SUCCESS || !h) {
      KVT(local ? "Error: Attach:[%s] " : "Error: Local Attach:  [%s] ", dev);
      return TF_RESULT_FAIL;
    }
    if (DAL_DeviceDetach(h) != DAL_SUCCESS) {
      KVT("Error: Detach:  [%s] ", dev);
      return TF_RESULT_FAIL;
    }
  }
  return TF_RESULT_PASS;
}

uint32_t attach_neg(uint32_t argc, const char* argv[]) { return attach_check(argc, argv) == 0 ? 1 : 0; }

// --- Timing tests ---------------------------------------------------------------------
bool timetick(DalDeviceHandle** h) {
  if (DAL_StringDeviceAttach("SystemTimer", h) == DAL_SUCCESS && *h) return true;
  DALSYSPropertyHandle props;
  DALSYSPropertyVar v = {};
  *h = nullptr;
  if (DALSYS_GetDALPropertyHandle(0x0200009B, &props) == DAL_SUCCESS &&
      DALSYS_GetPropertyValue(&props, "SystemTimer", 0, &v) == DAL_SUCCESS &&
      DAL_DeviceAttach(v.Val.dwVal, h) == DAL_SUCCESS && *h)
    return true;
  KVT("Could not get Clock Handle");
  return false;
}

bool tries_ok(const char* s, int* tries, const char* message) {
  *tries = static_cast<int>(std::strtol(s, nullptr, 10));
  if (*tries >= 1 && *tries <= 49999) return true;
  KVT("%s", message);
  return false;
}

uint32_t property_perf(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 3)) return TF_RESULT_BAD_PARAMS;
  int tries = 0;
  if (!tries_ok(argv[0], &tries,
                "[KVT]Number of try parameters needs to be greater than zero and less than 50000"))
    return TF_RESULT_BAD_PARAMS;
  DalDeviceHandle* tt = nullptr;
  if (!timetick(&tt)) return TF_RESULT_FAIL;
  const char* dev = argv[1] ? argv[1] : "";
  const bool by_number = std::strncmp(dev, "0x", 2) == 0;
  const uint32_t id = by_number ? static_cast<uint32_t>(std::strtoul(dev, nullptr, 0)) : 0;
  uint32_t start = 0, ticks = 0;
  if (DalTimetick_GetTimetick(tt, &start) != DAL_SUCCESS) {
    KVT("DalTimetick_Get failed");
    return TF_RESULT_FAIL;
  }
  DALSYSPropertyHandle props;
  DALResult last = DAL_ERROR;
  for (int i = 0; i < tries; ++i)
    last = by_number ? DALSYS_GetDALPropertyHandle(id, &props) : DALSYS_GetDALPropertyHandleStr(dev, &props);
  if (DalTimetick_GetElapsed(tt, start, T_TICK, &ticks) == DAL_SUCCESS)
    KVT("It took %u TICKES to %s for %d tries.\nAvg =%f", ticks,
        last == DAL_SUCCESS ? "successfully get the handle" : "fail getting the handle", tries,
        static_cast<double>(static_cast<float>(ticks) / static_cast<float>(tries)));
  if (last != DAL_SUCCESS) return TF_RESULT_PASS;
  if (DalTimetick_GetTimetick(tt, &start) != DAL_SUCCESS) {
    KVT("DalTimetick_Get failed");
    return TF_RESULT_FAIL;
  }
  DALSYSPropertyVar v = {};
  for (int i = 0; i < tries; ++i) last = DALSYS_GetPropertyValue(&props, argv[2], 0, &v);
  if (DalTimetick_GetElapsed(tt, start, T_TICK, &ticks) != DAL_SUCCESS) {
    KVT("DalTimetick_Get failed");
    return TF_RESULT_FAIL;
  }
  KVT("It took %u TICKES to %s for %d tries.\nAvg= %f", ticks,
      last == DAL_SUCCESS ? "successfully get the property" : "fail getting the property", tries,
      static_cast<double>(static_cast<float>(ticks) / static_cast<float>(tries)));
  return TF_RESULT_PASS;
}

uint32_t attach_perf(uint32_t argc, const char* argv[]) {
  if (!count_ok(argc, 2)) return TF_RESULT_BAD_PARAMS;
  int tries = 0;
  if (!tries_ok(argv[0], &tries, "[KVT]Number of try parameters needs to be greater than zero or less than 50000"))
    return TF_RESULT_BAD_PARAMS;
  const char* dev = argv[1] ? argv[1] : "";
  if (std::strncmp(dev, "0x", 2) == 0) {
    KVT("[KVT]uint32 Devices are not supported");
    return TF_RESULT_BAD_PARAMS;
  }
  DalDeviceHandle* h = nullptr;
  if (DAL_StringDeviceAttach(dev, &h) != DAL_SUCCESS || !h) {
    KVT("[KVT]The Device does not exist");
    return TF_RESULT_BAD_PARAMS;
  }
  if (DAL_DeviceDetach(h) != DAL_SUCCESS) {
    KVT("[KVT]The Device Detach failed");
    return TF_RESULT_BAD_PARAMS;
  }
  DalDeviceHandle* tt = nullptr;
  if (!timetick(&tt)) return TF_RESULT_FAIL;
  uint32_t start = 0, ticks = 0;
  if (DalTimetick_GetTimetick(tt, &start) != DAL_SUCCESS) {
    KVT("Could not get Clock Tick");
    return TF_RESULT_FAIL;
  }
  for (int i = 0; i < tries; ++i) {
    h = nullptr;
    DAL_StringDeviceAttach(dev, &h);
    if (h) DAL_DeviceDetach(h);
  }
  if (DalTimetick_GetElapsed(tt, start, T_TICK, &ticks) != DAL_SUCCESS) {
    KVT("Could not get Clock Elapsed");
    return TF_RESULT_FAIL;
  }
  KVT("It took %u TICKES to successfully Attach and Detach for %d tries.\nAvg = %f", ticks, tries,
      static_cast<double>(static_cast<float>(ticks) / static_cast<float>(tries)));
  return TF_RESULT_PASS;
}

// --- Records --------------------------------------------------------------------------
const TF_TestAttributes kAttrs = {75, 0, 0};
const TF_ParamDesc kDev = {"6", "Device ID:", "Uint32 and String Device ID "};
const TF_ParamDesc kProp = {"6", "Property Name:", "Property Name:"};
const TF_ParamDesc kDisplayP[] = {kDev, kProp};
const TF_ParamDesc kCheckP[] = {
    kDev,
    kProp,
    {"6", "Type: ",
     "DALPROP_ATTR_TYPE_UINT32_SEQ_PTRDALPROP_ATTR_TYPE_BYTE_SEQ_PTRDALPROP_ATTR_TYPE_STRING_PTRDALPROP_ATTR_TYPE_UINT32"},
    {"6", "Length", "The value Length."},
    {"6", "Value", "List of values of the property seperate with space."}};
const TF_ParamDesc kAttachP[] = {{"6", "Number of Try", "Number of time to attach to the Device"},
                                 {"6", "String Device ID:", "Only String Devices could be tested"},
                                 {"6", "Attach Function:", "L (Local)Empty (On chip)"}};
const TF_ParamDesc kPropPerfP[] = {{"6", "Number of Try:", "Number of Try to Attach"},
                                   {"6", "Device ID:", "String Device ID"},
                                   kProp};
const TF_TestHelp hDisplay = {"DAL Property", 2, kDisplayP};
const TF_TestHelp hCheck = {"DAL Property", 5, kCheckP};
const TF_TestHelp hAttach = {"DAl Attach", 3, kAttachP};
const TF_TestHelp hPropPerf = {"DAl Property", 3, kPropPerfP};
const TF_TestHelp hAttachPerf = {"DAl Attach", 2, kAttachP};

#define KVT_TEST(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}
KVT_TEST(tDisplay, "[KVT]StringUint32DevicePropertyDisplay", property_display, hDisplay);
KVT_TEST(tCheck, "[KVT]StringUint32DevicePropTest", property_check, hCheck);
KVT_TEST(tAttach, "[KVT]StringDeviceAttachTest", attach_check, hAttach);
KVT_TEST(tCheckNeg, "[KVT]StringUint32DevicePropNegTest", property_neg, hCheck);
KVT_TEST(tAttachNeg, "[KVT]StringDeviceAttachNegTest", attach_neg, hAttach);
KVT_TEST(tPropPerf, "[KVT]StringUint32DevicePropPerfTest", property_perf, hPropPerf);
KVT_TEST(tAttachPerf, "[KVT]StringDeviceAttachPerfTest", attach_perf, hAttachPerf);
const TF_TestCase* const kList[] = {&tDisplay, &tCheck, &tAttach, &tCheckNeg, &tAttachNeg, &tPropPerf, &tAttachPerf};

}  // namespace

const tf_test_list tf_list_device_config = {kList, 7};

void tf_kvt_register_string_drivers(void) {
  static const char* const kDriver1[] = {"test/dev/dalstr1/1",
                                         "test/dev/dalstr1/2",
                                         "test/dev/dalstr1/3",
                                         "Test",
                                         "Testcase2_inputs",
                                         "012345678",
                                         "abcdefghijklmnopqrstuvwxyz",
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                         "%!#$*+-./:;=?@[]^_`{|}~",
                                         "A",
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN",
                                         "HelmN",
                                         "Hello"};
  for (const char* name : kDriver1) dal_register_named_driver(name, &kStrDriver1);
  dal_register_named_driver("test/dev/dalstr3/1", &kStrDriver2);
  dal_register_named_driver("test/dev/dalstr3/2", &kStrDriver2);
  dal_register_named_driver("test/dev/dalstr2/1", &kStrDriver3);
  dal_register_named_driver("test/dev/dalstr2/2", &kStrDriver3);
}

uint32_t tf_kvt_string_clients(void) { return g_live_clients; }

DALResult tf_kvt_string_copy_name(DalDeviceHandle* h, char* buffer) {
  return reinterpret_cast<const StrInterface*>(h->pVtbl)->CopyName(h, buffer);
}
