// The chip-information suite of the system-driver tests: each test attaches the
// chip-information driver, makes one query, compares it with the target chip's
// expected information and detaches.
#include <cstdlib>
#include <cstring>

#include "apttests.h"
#include "dal_chipinfo.h"
#include "tf_kvt_sysdrv.h"
#include "tf_suite_seams.h"

namespace {

// Eight tests share one frame: each names a slot, and Framed attaches the driver into it, hands
// the handle to the test's lambda and detaches whatever the lambda returned. Version takes a
// parameter, which ParseVersion turns into g_expected_version before the driver is attached. The
// raw queries are held against fixed upper limits; the id, family, id text and modem queries are
// held against what Expected returns. kSlots comes last so that it sizes the handle array.
enum Slot { kAttach, kVersion, kRawVersion, kId, kRawId, kFamily, kIdString, kModem, kSlots };
// Framed empties a slot before the attach and again after the detach, so no handle carries over
// from one run to the next.
DalDeviceHandle* g_handles[kSlots];
// Major version in the upper 16 bits, minor in the lower: 0x10001 stands for V1.1. Zero means no
// comparison. It is a global because the lambda in Version captures nothing, so ParseVersion must
// run first.
uint32_t g_expected_version;

// Attach, query, detach: 1 when the attach, the query or the detach failed.
template <typename Query>
uint32_t Framed(Slot s, Query query) {
  // A reference into the array, so the attach fills the slot itself. Clearing it first lets the
  // null check below catch an attach that reports success without storing a handle.
  DalDeviceHandle*& h = g_handles[s];
  h = nullptr;
  const DALResult r = DAL_DeviceAttach(DALDEVICEID_CHIPINFO_DEVICE, &h);
  if (r != DAL_SUCCESS) {
    SYSDRV_KVT("[KVT]DAL_DeviceAttachRemote: Failed due to Dal result %d", r);
    return TF_RESULT_FAIL;
  }
  bool ok = true;
  if (!h) {
    SYSDRV_KVT("[KVT]Null pointer exception on hChipinfo handle");
    ok = false;
  } else {
    ok = query(h);
  }
  // The detach runs after a failed query too. A nonzero return is folded into DAL_ERROR, so the
  // log below shows that constant and not the raw code.
  const DALResult d = DAL_DeviceDetach(h) == 0 ? DAL_SUCCESS : DAL_ERROR;
  h = nullptr;
  if (d != DAL_SUCCESS) SYSDRV_KVT("[KVT]DAL_DeviceDetach:Failed due to Dal result %d", d);
  return ok && d == DAL_SUCCESS ? TF_RESULT_PASS : TF_RESULT_FAIL;
}

apttests_chip_info Expected() {
  // Zeroed first, so a field that the target's function does not fill compares as 0.
  apttests_chip_info e{};
  apttests_expected_chip_info(&e);
  return e;
}

uint32_t Attach(uint32_t, const char*[]) {
  SYSDRV_KVT("[KVT]Entering sysdrvChipinfoAttach function");
  const uint32_t r = Framed(kAttach, [](DalDeviceHandle*) { return true; });
  if (r == TF_RESULT_PASS) SYSDRV_KVT("[KVT]Test Passed");
  return r;
}

// Returns false on a wrong count, unreadable text or a number outside 0 to 3. The range check is
// the switch's default, which leaves the value of an earlier run in g_expected_version; Version
// stops on false and does not read it.
bool ParseVersion(uint32_t argc, const char* argv[]) {
  if (argc != 1) {
    SYSDRV_KVT("[KVT]Number of input parameters incorrect: exp %d got %d", 1, argc);
    return false;
  }
  long v = 0;
  if (!sysdrv_strtol(argv[0], &v)) {
    SYSDRV_KVT("[KVT]Bad Parameter on ChipVersion");
    return false;
  }
  SYSDRV_KVT("[KVT]Input Params");
  switch (v) {
    case 0: SYSDRV_KVT("[KVT]Not verifying the accuracy of Chip Version"); g_expected_version = 0; return true;
    case 1: SYSDRV_KVT("[KVT]Chip version expected is V1"); g_expected_version = 0x10000; break;
    case 2: SYSDRV_KVT("[KVT]Chip version expected is V2"); g_expected_version = 0x20000; break;
    case 3: SYSDRV_KVT("[KVT]Chip version expected is V1.1"); g_expected_version = 0x10001; break;
    default: SYSDRV_KVT("[KVT]Parameter out of range on ChipVersion"); return false;
  }
  SYSDRV_KVT("[KVT]nExpChipVersion: %u", g_expected_version);
  return true;
}

uint32_t Version(uint32_t argc, const char* argv[]) {
  SYSDRV_KVT("[KVT]Entering sysdrvChipinfoGetChipVersion function");
  // Checked ahead of Framed, so bad input gives TF_RESULT_BAD_PARAMS without the driver being
  // attached.
  if (!ParseVersion(argc, argv)) {
    SYSDRV_KVT("[KVT]TEST FAILED!");
    return TF_RESULT_BAD_PARAMS;
  }
  return Framed(kVersion, [](DalDeviceHandle* h) {
    uint32_t v = 0;
    if (DalChipInfo_GetChipVersion(h, &v) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalChipInfo_GetChipVersion: Failed");
      return false;
    }
    SYSDRV_KVT("[KVT]nChipVersion: %u", v);
    // Both versions are logged in decimal, so V2 shows as 131072, which is 0x20000. With parameter
    // 0 any version passes once the query itself has succeeded.
    if (g_expected_version != 0 && v != g_expected_version) {
      SYSDRV_KVT("[KVT]Error on Chip version no. returned by API");
      return false;
    }
    return true;
  });
}

uint32_t RawVersion(uint32_t, const char*[]) {
  SYSDRV_KVT("[KVT]Entering sysdrvChipinfoGetRawChipVersion function");
  return Framed(kRawVersion, [](DalDeviceHandle* h) {
    uint32_t v = 0;
    if (DalChipInfo_GetRawChipVersion(h, &v) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalChipInfo_GetRawChipVersion: Failed");
      return false;
    }
    SYSDRV_KVT("[KVT]nRawChipVersion: %u", v);
    // There is no expected value here, only a bound: 0 to 14 pass, 15 and above fail.
    if (v >= 15) {
      SYSDRV_KVT("[KVT]Error on Raw Chip version no. returned by API");
      return false;
    }
    return true;
  });
}

uint32_t Id(uint32_t, const char*[]) {
  SYSDRV_KVT("[KVT]Entering sysdrvChipinfoGetChipId function");
  return Framed(kId, [](DalDeviceHandle* h) {
    uint32_t v = 0;
    if (DalChipInfo_GetChipId(h, &v) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalChipInfo_GetChipId: Failed");
      return false;
    }
    const apttests_chip_info e = Expected();
    SYSDRV_KVT("[KVT]eChipId: %d", v);
    SYSDRV_KVT("[KVT]eExpChipId: %d", e.chip_id);
    if (v != e.chip_id) {
      SYSDRV_KVT("[KVT]Error on Chip Id no. returned by API");
      return false;
    }
    return true;
  });
}

uint32_t RawId(uint32_t, const char*[]) {
  SYSDRV_KVT("[KVT]Entering sysdrvChipinfoGetRawChipId function");
  return Framed(kRawId, [](DalDeviceHandle* h) {
    uint32_t v = 0;
    if (DalChipInfo_GetRawChipId(h, &v) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalChipInfo_GetRawChipId: Failed");
      return false;
    }
    SYSDRV_KVT("[KVT]nRawChipId: %u", v);
    // 65534 is the largest id accepted; 65535, all sixteen bits set, is refused along with
    // anything above it.
    if (v >= 65535) {
      SYSDRV_KVT("[KVT]Error on Raw Chip Id no. returned by API");
      return false;
    }
    return true;
  });
}

uint32_t Family(uint32_t, const char*[]) {
  SYSDRV_KVT("[KVT]Entering sysdrvChipinfoGetChipFamily function");
  return Framed(kFamily, [](DalDeviceHandle* h) {
    uint32_t v = 0;
    if (DalChipInfo_GetChipFamily(h, &v) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalChipInfo_GetChipFamily: Failed");
      return false;
    }
    const apttests_chip_info e = Expected();
    SYSDRV_KVT("[KVT]eChipFamily: %d", v);
    SYSDRV_KVT("[KVT]eExpChipFamily: %d", e.family);
    if (v != e.family) {
      SYSDRV_KVT("[KVT]Error on Chip Family info returned by API");
      return false;
    }
    return true;
  });
}

uint32_t IdString(uint32_t, const char*[]) {
  SYSDRV_KVT("[KVT]Entering sysdrvChipinfoGetChipIdString function");
  return Framed(kIdString, [](DalDeviceHandle* h) {
    char text[16] = {};
    if (DalChipInfo_GetChipIdString(h, text, sizeof text) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalChipInfo_GetChipIdString: Failed");
      return false;
    }
    // Ends the text even when the driver filled all sixteen bytes; the %s log and strncmp both
    // rely on a terminator.
    text[sizeof text - 1] = '\0';
    const apttests_chip_info e = Expected();
    SYSDRV_KVT("[KVT]strChipIdString: %s", text);
    SYSDRV_KVT("[KVT]strExpChipIdString: %s", e.id_text);
    // Eight characters: the expected text's terminator is compared too.
    if (std::strncmp(text, e.id_text, 8) != 0) {
      SYSDRV_KVT("[KVT]Error on Chip Id string returned by API");
      return false;
    }
    return true;
  });
}

uint32_t Modem(uint32_t, const char*[]) {
  SYSDRV_KVT("[KVT]Entering sysdrvChipinfoGetModemSupport function");
  return Framed(kModem, [](DalDeviceHandle* h) {
    uint32_t v = 0;
    if (DalChipInfo_GetModemSupport(h, &v) != DAL_SUCCESS) {
      SYSDRV_KVT("[KVT]DalChipInfo_GetModemSupport: Failed");
      return false;
    }
    const apttests_chip_info e = Expected();
    SYSDRV_KVT("[KVT]nModemSupport: %u", v);
    SYSDRV_KVT("[KVT]nExpModemSupport: %u", e.modem_support);
    if (v != e.modem_support) {
      SYSDRV_KVT("[KVT]Error on modem support info returned by API");
      return false;
    }
    return true;
  });
}

const TF_ParamDesc kVersionParam[] = {
    {"2", "ChipVersion", "0 - Do Not Check for Chip Version \n1 - V1 H/W \n2 - V2 H/W \n3 - V1.1 H/W "}};
// The number is the parameter count and has to agree with the rows of the array beside it; tests
// without parameters pass 0 and a null pointer.
const TF_TestHelp hAttach = {"sysdrvChipinfoAttach", 0, nullptr};
const TF_TestHelp hVersion = {"sysdrvChipinfoGetChipVersion", 1, kVersionParam};
const TF_TestHelp hRawVersion = {"sysdrvChipinfoGetRawChipVersion", 0, nullptr};
const TF_TestHelp hId = {"sysdrvChipinfoGetChipId", 0, nullptr};
const TF_TestHelp hRawId = {"sysdrvChipinfoGetRawChipId", 0, nullptr};
const TF_TestHelp hFamily = {"sysdrvChipinfoGetChipFamily", 0, nullptr};
const TF_TestHelp hIdString = {"sysdrvChipinfoGetChipIdString", 0, nullptr};
const TF_TestHelp hModem = {"sysdrvChipinfoGetModemSupport", 0, nullptr};

SYSDRV_TEST(tAttach, "[KVT]sysdrvChipinfoAttach", Attach, hAttach);
SYSDRV_TEST(tVersion, "[KVT]sysdrvChipinfoGetChipVersion", Version, hVersion);
SYSDRV_TEST(tRawVersion, "[KVT]sysdrvChipinfoGetRawChipVersion", RawVersion, hRawVersion);
SYSDRV_TEST(tId, "[KVT]sysdrvChipinfoGetChipId", Id, hId);
SYSDRV_TEST(tRawId, "[KVT]sysdrvChipinfoGetRawChipId", RawId, hRawId);
SYSDRV_TEST(tFamily, "[KVT]sysdrvChipinfoGetChipFamily", Family, hFamily);
SYSDRV_TEST(tIdString, "[KVT]sysdrvChipinfoGetChipIdString", IdString, hIdString);
SYSDRV_TEST(tModem, "[KVT]sysdrvChipinfoGetModemSupport", Modem, hModem);

// A new test needs an entry here to be part of the suite, and a Slot of its own if it uses Framed.
const TF_TestCase* const kList[] = {&tAttach, &tVersion, &tRawVersion, &tId, &tRawId, &tFamily, &tIdString, &tModem};

}  // namespace

// The count is computed from the array, so adding a case needs no change here.
const tf_test_list tf_list_sysdrv_chipinfo = {kList, sizeof kList / sizeof kList[0]};
