// Lookups in the device property directory.
#include <cstring>

#include "dal_device_internal.h"
#include "dal_props_build.h"
#include "dalsys_internal.h"

namespace {

const DALProps* g_root = nullptr;

uint32_t rd32(const uint8_t* blob, uint32_t at) {
  return uint32_t{blob[at]} | uint32_t{blob[at + 1]} << 8 | uint32_t{blob[at + 2]} << 16 |
         uint32_t{blob[at + 3]} << 24;
}

// The image's directory, laid out on first use; the named devices learn their
// property-list offsets from it.
const DALProps* image_root() {
  static DalPropBlob blob;
  static DALProps root;
  if (!root.pDALPROP_PropBin) {
    blob = dal_props_encode(gDalPropDevices, gDalPropDeviceCount);
    StringDeviceTable& names = gDALModStringDeviceInfoList;
    for (uint32_t d = 0; d < gDalPropDeviceCount; ++d) {
      if (!gDalPropDevices[d].name) continue;
      for (uint32_t i = 0; i < names.dwNumDevices; ++i)
        if (std::strcmp(names.pInfo[i].pszName, gDalPropDevices[d].name) == 0)
          names.pInfo[i].dwOffset = blob.named_offsets[d];
    }
    root.pDALPROP_StructPtrs = gDalPropStructPtrs;
    root.pDALPROP_PropBin = blob.bytes.data();
  }
  return &root;
}

const DALProps* root() { return g_root ? g_root : image_root(); }

// Offset of a device's property list, 0 when the device table lacks the id.
uint32_t find_device(const uint8_t* blob, DALDEVICEID id) {
  const uint32_t n = rd32(blob, 20);
  for (uint32_t i = 0; i < n; ++i)
    if (rd32(blob, 24 + 8 * i) == id) return rd32(blob, 28 + 8 * i);
  return 0;
}

enum class Walk { Found, NotFound, Bad };

// Decodes the value of the record whose value starts at `at`.
bool decode(const DALProps* r, const uint8_t* blob, uint32_t type, uint32_t at,
            DALSYSPropertyVar* var) {
  switch (type) {
    case DALPROP_ATTR_TYPE_UINT32:
      var->dwType = DALSYS_PROP_TYPE_UINT32;
      var->dwLen = 4;
      var->Val.dwVal = rd32(blob, at);
      return true;
    case DALPROP_ATTR_TYPE_BYTE_SEQ:
      var->dwType = DALSYS_PROP_TYPE_BYTE_PTR;
      var->dwLen = blob[at] + 1u;
      var->Val.pbVal = blob + at + 1;
      return true;
    case DALPROP_ATTR_TYPE_STRING_PTR: {
      const char* s = reinterpret_cast<const char*>(blob + rd32(blob, 8) + rd32(blob, at));
      var->dwType = DALSYS_PROP_TYPE_STR_PTR;
      var->dwLen = static_cast<uint32_t>(std::strlen(s));
      var->Val.pszVal = s;
      return true;
    }
    case DALPROP_ATTR_TYPE_STRUCT_PTR:
      var->dwType = DALSYS_PROP_TYPE_UINT32_PTR;
      var->dwLen = 4;
      var->Val.pStruct = r->pDALPROP_StructPtrs ? r->pDALPROP_StructPtrs[rd32(blob, at)] : nullptr;
      return true;
    case DALPROP_ATTR_TYPE_UINT32_SEQ_PTR: {
      const uint32_t w = rd32(blob, 16) + rd32(blob, at);
      var->dwType = DALSYS_PROP_TYPE_UINT32_PTR;
      var->dwLen = rd32(blob, w) + 1;
      var->Val.pdwVal = reinterpret_cast<const uint32_t*>(blob + w + 4);
      return true;
    }
    case DALPROP_ATTR_TYPE_BYTE_SEQ_PTR: {
      const uint32_t b = rd32(blob, 12) + rd32(blob, at);
      var->dwType = DALSYS_PROP_TYPE_BYTE_PTR;
      var->dwLen = blob[b] + 1u;
      var->Val.pbVal = blob + b + 1;
      return true;
    }
    default:
      return false;
  }
}

Walk walk(const DALProps* r, const uint8_t* blob, uint32_t at, const char* name, uint32_t id,
          DALSYSPropertyVar* var) {
  const char* names = reinterpret_cast<const char*>(blob + rd32(blob, 4));
  for (;;) {
    const uint32_t header = rd32(blob, at);
    if (header == DALPROP_END_OF_PROPS) return Walk::NotFound;
    at += 4;
    const uint32_t type = header & 0x3fffff;
    const uint32_t prop_id = header >> 22;
    const char* prop_name = nullptr;
    if (prop_id == 0) {
      prop_name = names + rd32(blob, at);
      at += 4;
    }
    const bool match = name ? (prop_name && std::strcmp(prop_name, name) == 0) : prop_id == id;
    if (match) {
      if (decode(r, blob, type, at, var)) return Walk::Found;
      DALSYS_LOG_ERROR("DALSYS_GetPropertyValue", "%s: Unknown type- pPropVar:0x%x",
                       dalsys_log_addr(var));
      return Walk::Bad;
    }
    switch (type) {
      case DALPROP_ATTR_TYPE_UINT32:
      case DALPROP_ATTR_TYPE_STRING_PTR:
      case DALPROP_ATTR_TYPE_STRUCT_PTR:
      case DALPROP_ATTR_TYPE_UINT32_SEQ_PTR:
      case DALPROP_ATTR_TYPE_BYTE_SEQ_PTR:
        at += 4;
        break;
      case DALPROP_ATTR_TYPE_BYTE_SEQ:
        at = (at + 1 + blob[at] + 1 + 3) & ~3u;
        break;
      default:
        DALSYS_LOG_ERROR("DALSYS_GetPropertyValue", "%s: Unknown prop value- pPropVar:0x%x",
                         dalsys_log_addr(var));
        return Walk::Bad;
    }
  }
}

}  // namespace

void dal_props_install(const DALProps* r) { g_root = r; }

DALResult DALSYS_GetDALPropertyHandle(DALDEVICEID id, DALSYSPropertyHandle* phProps) {
  if (!phProps) return DAL_ERROR;
  const uint8_t* blob = root()->pDALPROP_PropBin;
  const uint32_t at = blob ? find_device(blob, id) : 0;
  if (!at) {
    phProps->pBlob = nullptr;
    phProps->dwListOffset = 0;
    DALSYS_LOG_ERROR("DALSYS_GetDALPropertyHandle", "%s: Failed- DeviceId:0x%x", id);
    return DAL_ERROR;
  }
  phProps->pBlob = blob;
  phProps->dwListOffset = at;
  return DAL_SUCCESS;
}

DALResult DALSYS_GetDALPropertyHandleStr(const char* dev_name, DALSYSPropertyHandle* phProps) {
  if (!phProps) return DAL_ERROR;
  phProps->pBlob = nullptr;
  phProps->dwListOffset = 0;
  const uint8_t* blob = root()->pDALPROP_PropBin;
  const StringDevice* entry = nullptr;
  if (DAL_StringDeviceObjectLookup(dev_name, &entry, dal_string_devices()) != DAL_SUCCESS ||
      !blob) {
    DALSYS_LOG_ERROR("DALSYS_GetDALPropertyHandleStr", "%s: Failed for pszDevName:%s",
                     dev_name ? dev_name : "");
    return DAL_ERROR;
  }
  phProps->pBlob = blob;
  phProps->dwListOffset = entry->dwOffset;
  return DAL_SUCCESS;
}

DALResult DALSYS_GetPropertyValue(const DALSYSPropertyHandle* hProps, const char* name,
                                  uint32_t id, DALSYSPropertyVar* pVar) {
  if (!hProps || !hProps->pBlob || !hProps->dwListOffset || !pVar) return DAL_ERROR;
  const DALProps* r = root();
  const uint8_t* blob = hProps->pBlob;
  const uint32_t global = find_device(blob, 0);
  Walk w = walk(r, blob, hProps->dwListOffset, name, id, pVar);
  if (w == Walk::NotFound && global) w = walk(r, blob, global, name, id, pVar);
  if (w == Walk::Found) return DAL_SUCCESS;
  if (w == Walk::NotFound)
    DALSYS_LOG_ERROR("DALSYS_GetPropertyValue", "%s: Property not found- pszName:%s dwId:0x%x",
                     name ? name : "", id);
  return DAL_ERROR;
}

void DALSYS_GetTargetCfg(uint32_t* chip_family, uint32_t* version) {
  static DALSYSPropertyVar cfg;
  static bool read = false;
  if (!read) {
    DALSYSPropertyHandle h;
    if (DALSYS_GetDALPropertyHandle(0, &h) == DAL_SUCCESS &&
        DALSYS_GetPropertyValue(&h, "TargetCfg", 0, &cfg) == DAL_SUCCESS &&
        cfg.dwType == DALSYS_PROP_TYPE_UINT32_PTR && cfg.dwLen >= 2)
      read = true;
  }
  if (chip_family) *chip_family = read ? cfg.Val.pdwVal[0] : 0;
  if (version) *version = read ? cfg.Val.pdwVal[1] : 0;
}
