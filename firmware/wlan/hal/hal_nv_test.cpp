// The NV image download on "WLAN_CTRL" (and through the control channel), the
// old-layout conversion and the NV accessors, checked against the images the NV
// generator writes at build time. Encoded images and the record reader are driven by
// the decoder's tests (firmware/wlan/nv).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "hal_context.h"
#include "hal_nv.h"
#include "nv_defaults.h"
#include "peer_nv_download.h"
#include "selvarn_ctrl.h"
#include "wlan_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::NvRoute;
using wlan_test::Rig;

Bytes generated(const char* name) {
  std::ifstream f(std::string(WLAN_NV_GENERATED_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

uint8_t* cache() { return halGetMacContext()->hphy.nvCache; }
Bytes cache_bytes() { return Bytes(cache(), cache() + HAL_NV_CACHE_BYTES); }
const Bytes kDefaults(nvDefaults, nvDefaults + NV_DEFAULTS_BYTES);

struct NvRig : Rig {
  explicit NvRig(sim::Chip& c) : Rig(c) {
    open_ports();
    WLAN_LogSetMask(WLAN_MODULE_HAL, 3, 1);  // the download's progress lines
  }
  // Sends the messages one by one on `route`; the DOWNLOAD_NV_RSP statuses that came back.
  std::vector<uint32_t> download(const std::vector<Bytes>& msgs, NvRoute route = NvRoute::kHalMessage) {
    std::vector<uint32_t> statuses;
    int port = route == NvRoute::kHalMessage ? wlan : ctrl;
    for (const Bytes& m : msgs) {
      apps.write_packet(port, m.data(), static_cast<uint32_t>(m.size()));
      chip.run_until_idle();
      for (const Bytes& p : apps.read_packets(wlan)) {
        // DOWNLOAD_NV_RSP: type 56, version 0, length 12, then the status.
        const uint8_t head[8] = {56, 0, 0, 0, 12, 0, 0, 0};
        if (p.size() == 12 && std::memcmp(p.data(), head, 8) == 0)
          statuses.push_back(p[8] | p[9] << 8 | p[10] << 16 | p[11] << 24);
        else statuses.push_back(0xeeee);
      }
      chip.run_until_idle();
    }
    return statuses;
  }
  std::vector<uint32_t> download(const Bytes& image, const std::vector<uint32_t>& sizes) {
    return download(sim::nv_download_messages(image, sizes, NvRoute::kHalMessage));
  }
};

std::vector<uint32_t> zeros(size_t n) { return std::vector<uint32_t>(n, 0); }
const std::vector<uint32_t> kEight = sim::nv_fragment_sizes(HAL_NV_V2_BYTES, 4080);

}  // namespace

FW_TEST(NvDownload, WithoutDownloadTheCacheHoldsTheBuiltInImage) {
  NvRig rig(chip);
  EXPECT_EQ(cache_bytes(), kDefaults);
  // A few of the image's telling values, in the cache's layout.
  EXPECT_EQ(nvDefaults[2], 1);    // productBands
  EXPECT_EQ(nvDefaults[3], 2);    // wlanNvRevId
  EXPECT_EQ(nvDefaults[71], 3);   // nvVersion
  EXPECT_EQ(nvDefaults[72] | nvDefaults[73] << 8, 1900);  // pwrOptimum, subband 0, rate 0
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(nvDefaults + 7645), 3), "USI");
  EXPECT_EQ(nvDefaults[29064 + 15], 1);  // fwConfig enableDPD5G
  EXPECT_EQ(nvDefaults[29752 + 12], 27);  // custom_tcxo_reg8
}

// Old-layout images: the converted cache must match the generator's own conversion.
FW_TEST(NvDownload, OldLayoutImagesConvertFieldByField) {
  struct Case {
    const char* what;
    Bytes image;
    std::vector<uint32_t> sizes;
    Bytes before;  // the cache's content before the download
    std::vector<uint32_t> statuses;
    Bytes after;
  };
  const Bytes a5(HAL_NV_CACHE_BYTES, 0xa5);
  Bytes short_image = generated("nv_pattern_v2.bin");
  short_image.pop_back();
  const Case cases[] = {
      {"patterned image over 0xa5", generated("nv_pattern_v2.bin"), kEight, a5, zeros(8),
       generated("nv_pattern_v2_expected.bin")},
      {"built-in image in the old layout", generated("nv_defaults_v2.bin"), kEight, kDefaults, zeros(8), kDefaults},
      {"29811 bytes", short_image, sim::nv_fragment_sizes(29811, 4080), a5, {0, 0, 0, 0, 0, 0, 0, 5}, a5},
  };
  NvRig rig(chip);
  for (const Case& c : cases) {
    ASSERT_EQ(c.image.size(), [&] { uint32_t n = 0; for (uint32_t s : c.sizes) n += s; return n; }()) << c.what;
    std::memcpy(cache(), c.before.data(), HAL_NV_CACHE_BYTES);
    EXPECT_EQ(rig.download(c.image, c.sizes), c.statuses) << c.what;
    EXPECT_TRUE(cache_bytes() == c.after) << c.what;
    EXPECT_TRUE(wlan_test::pools_full()) << c.what;
  }
}

// Encoded images: the records are read across the fragments' borders, wherever the
// cut falls (inside a length prefix, inside a record), and the whole image is used.
FW_TEST(NvDownload, EncodedImagesAreReadAcrossFragmentBorders) {
  NvRig rig(chip);
  const Bytes image = generated("nv_variant_defaults_pattern.bin");
  const Bytes expected = generated("nv_variant_defaults_pattern_expected.bin");
  ASSERT_EQ(image.size(), 31719u);
  const std::vector<uint32_t> cuts[] = {
      sim::nv_fragment_sizes(31719, 4080),
      {5, 1, 2, 3, 4000, 4001, 4080, 4080, 4080, 4080, 3387, 4000},
  };
  for (const auto& sizes : cuts) {
    SCOPED_TRACE(sizes.size());
    std::memset(cache(), 0xa5, HAL_NV_CACHE_BYTES);
    EXPECT_EQ(rig.download(image, sizes), zeros(sizes.size()));
    EXPECT_TRUE(wlan_test::logged("NV parse successful error Code 0"));
    size_t wrong = 0, first = 0;
    for (size_t i = HAL_NV_CACHE_BYTES; i-- > 0;)
      if (cache()[i] != expected[i]) ++wrong, first = i;
    EXPECT_EQ(wrong, 0u) << "first wrong byte at " << first;
    EXPECT_TRUE(wlan_test::pools_full());
  }
}

FW_TEST(NvDownload, RefusalsResetTheDownloadAndANewOneWorks) {
  NvRig rig(chip);
  Bytes image = generated("nv_pattern_v2.bin");
  auto msgs = sim::nv_download_messages(image, kEight, NvRoute::kHalMessage);
  // 0, 1, 1: the repeat is refused and the download reset.
  EXPECT_EQ(rig.download({msgs[0], msgs[1], msgs[1]}), (std::vector<uint32_t>{0, 0, 5}));
  EXPECT_TRUE(wlan_test::logged("NV Fragment 1 sent twice"));
  // Fragment 12 and a fragment out of turn.
  Bytes twelve = msgs[0];
  twelve[8] = 12;
  EXPECT_EQ(rig.download({twelve}), (std::vector<uint32_t>{5}));
  EXPECT_TRUE(wlan_test::logged("Exceeding MAX_NUM_NV_FRAGMENTS"));
  EXPECT_EQ(rig.download({msgs[2]}), (std::vector<uint32_t>{5}));
  // A size field that disagrees with the message, or a message cut before its
  // fields: no answer.
  Bytes bad_size = msgs[0];
  bad_size[12] ^= 1;
  Bytes cut = wlan_test::hal_msg(55, 12);
  EXPECT_TRUE(rig.download({bad_size, cut}).empty());
  EXPECT_TRUE(wlan_test::pools_full());
  // Every refusal started over: a whole download now works.
  std::memset(cache(), 0xa5, HAL_NV_CACHE_BYTES);
  EXPECT_EQ(rig.download(msgs), zeros(8));
  EXPECT_TRUE(cache_bytes() == generated("nv_pattern_v2_expected.bin"));
  // An image too short for its first word.
  EXPECT_EQ(rig.download(Bytes{1, 2, 3}, {3}), (std::vector<uint32_t>{5}));
  EXPECT_TRUE(wlan_test::pools_full());
}

// The HAL's start and stop each drop a download left unfinished: the fragment that
// would have continued it is refused, and a download from fragment 0 works.
FW_TEST(NvDownload, StartAndStopDropAnUnfinishedDownload) {
  NvRig rig(chip);
  Bytes image = generated("nv_pattern_v2.bin");
  auto msgs = sim::nv_download_messages(image, kEight, NvRoute::kHalMessage);
  for (uint16_t type : {uint16_t{0}, uint16_t{2}}) {  // START, STOP
    EXPECT_EQ(rig.download({msgs[0]}), (std::vector<uint32_t>{0})) << type;
    rig.send(wlan_test::hal_msg(type, type == 0 ? 16 : 12));
    rig.apps.read_packets(rig.wlan);
    chip.run_until_idle();
    EXPECT_EQ(rig.download({msgs[1]}), (std::vector<uint32_t>{5})) << type;
    EXPECT_TRUE(wlan_test::logged("NV fragment expected 0 sent 1")) << type;
    EXPECT_TRUE(wlan_test::pools_full()) << type;
  }
  std::memset(cache(), 0xa5, HAL_NV_CACHE_BYTES);
  EXPECT_EQ(rig.download(msgs), zeros(8));
  EXPECT_TRUE(cache_bytes() == generated("nv_pattern_v2_expected.bin"));
}

// The control channel's NV packets reach the HAL with no response of its own.
FW_TEST(NvDownload, ControlChannelDownloadIsNeverAnswered) {
  NvRig rig(chip);
  std::memset(cache(), 0xa5, HAL_NV_CACHE_BYTES);
  auto msgs = sim::nv_download_messages(generated("nv_pattern_v2.bin"), kEight, NvRoute::kControlChannel);
  EXPECT_TRUE(rig.download(msgs, NvRoute::kControlChannel).empty());
  auto ctrl = rig.apps.read_packets(rig.ctrl);
  ASSERT_EQ(ctrl.size(), 1u);
  EXPECT_EQ(ctrl[0][0], 0x03);  // 0x01000003
  EXPECT_TRUE(cache_bytes() == generated("nv_pattern_v2_expected.bin"));
}

FW_TEST(NvAccess, FieldGroupsAndTablesByIdWithTheirRefusals) {
  NvRig rig(chip);
  tHalMacContext* pMac = halGetMacContext();
  static uint8_t buf[HAL_NV_CACHE_BYTES];
  struct Group {
    uint32_t id, offset, head, whole;
  };
  const Group groups[] = {{0, 0, 72, 72},       {2, 72, 2460, 2460},     {3, 2532, 5112, 5112},
                          {4, 7644, 4, 4},      {5, 7648, 3584, 20992},  {6, 28640, 28, 164},
                          {7, 29752, 52, 52},   {9, 29096, 656, 656},    {11, 29064, 32, 32},
                          {12, 29804, 28, 164}, {13, 29968, 84, 492}};
  for (uint32_t i = 0; i < HAL_NV_CACHE_BYTES; ++i) cache()[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
  for (const Group& g : groups) {
    std::memset(buf, 0, sizeof buf);
    ASSERT_EQ(halNv_GetFieldById(pMac, g.id, buf), 0u) << g.id;
    EXPECT_EQ(std::memcmp(buf, cache() + g.offset, g.head), 0) << g.id;
    EXPECT_EQ(buf[g.head], 0) << g.id;
    std::memset(buf, 0, sizeof buf);
    ASSERT_EQ(halNv_ReadFieldTable(pMac, g.id, buf), 0u) << g.id;
    EXPECT_EQ(std::memcmp(buf, cache() + g.offset, g.whole), 0) << g.id;
    EXPECT_EQ(buf[g.whole], 0) << g.id;  // not a byte more
    EXPECT_EQ(pMac->hphy.nvTables[g.id], cache() + g.offset) << g.id;
  }
  for (uint32_t id : {1u, 8u, 10u, 14u, 200u}) {
    EXPECT_EQ(halNv_GetFieldById(pMac, id, buf), 5u) << id;
    EXPECT_EQ(halNv_ReadFieldTable(pMac, id, buf), 5u) << id;
  }
  EXPECT_EQ(pMac->hphy.nvVirtualRates, cache() + 28804);

  uint8_t* at = nullptr;
  uint32_t size = 0;
  // The product tables by id: cache offset and size.
  const uint32_t tables[6][2] = {{0, 2}, {2, 1}, {4, 1}, {5, 1}, {6, 6}, {30, 40}};
  for (uint32_t id = 0; id < 6; ++id) {
    at = nullptr;
    size = 0;
    ASSERT_EQ(halNv_GetTableLocation(pMac, id, &at, &size), 0u) << id;
    EXPECT_EQ(at, cache() + tables[id][0]) << id;
    EXPECT_EQ(size, tables[id][1]) << id;
    size = 0;
    EXPECT_EQ(halNv_GetTableSize(pMac, id, &size), 0u) << id;
    EXPECT_EQ(size, tables[id][1]) << id;
    // Read out: the table's bytes and not one more.
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(halNv_ReadTableToBuffer(pMac, id, buf), 0u) << id;
    EXPECT_EQ(std::memcmp(buf, cache() + tables[id][0], tables[id][1]), 0) << id;
    EXPECT_EQ(buf[tables[id][1]], 0) << id;
  }
  EXPECT_EQ(halNv_GetTableLocation(pMac, 6, &at, &size), 5u);
  EXPECT_EQ(halNv_GetTableSize(pMac, 2, &size), 0u);
  EXPECT_EQ(size, 1u);
  const uint8_t mac[6] = {2, 0, 0, 0, 0xa0, 9};
  EXPECT_EQ(halNv_WriteTableFromBuffer(pMac, 4, mac), 0u);
  EXPECT_EQ(std::memcmp(cache() + 6, mac, 6), 0);
  EXPECT_EQ(halNv_ReadTableToBuffer(pMac, 4, buf), 0u);
  EXPECT_EQ(std::memcmp(buf, mac, 6), 0);
  EXPECT_EQ(halNv_WriteTableFromBuffer(pMac, 6, mac), 5u);
  EXPECT_EQ(halNv_BlankAllTables(pMac), 0u);
}
