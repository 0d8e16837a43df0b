// The NV decoder end to end: encoded images downloaded on "WLAN_CTRL" in fragments
// cut at awkward places, checked against the caches the NV generator expects; the
// malformed images that must fall back to the built-in image; the built-in template.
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
#include "nv_parser.h"
#include "peer_nv_download.h"
#include "wlan_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes generated(const std::string& name) {
  std::ifstream f(std::string(WLAN_NV_GENERATED_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

uint8_t* cache() { return halGetMacContext()->hphy.nvCache; }
Bytes cache_bytes() { return Bytes(cache(), cache() + HAL_NV_CACHE_BYTES); }
const Bytes kDefaults(nvDefaults, nvDefaults + NV_DEFAULTS_BYTES);

size_t log_count(const std::string& text) {
  const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  std::string all(reinterpret_cast<const char*>(r.bytes), r.bytes ? r.size : 0);
  size_t n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

// Fragment sizes: the first ends one byte into the second record's length prefix,
// the rest are at most 4080 bytes.
std::vector<uint32_t> awkward_cut(const Bytes& image) {
  if (image.size() < 6) return {static_cast<uint32_t>(image.size())};
  uint32_t first = 4 + 2 + (image[4] | image[5] << 8) + 1;
  if (first >= image.size()) return {static_cast<uint32_t>(image.size())};
  std::vector<uint32_t> sizes = {first};
  for (uint32_t s : sim::nv_fragment_sizes(static_cast<uint32_t>(image.size()) - first, 4080)) sizes.push_back(s);
  return sizes;
}

struct NvRig : wlan_test::Rig {
  explicit NvRig(sim::Chip& c) : Rig(c) {
    open_ports();
    WLAN_LogSetMask(WLAN_MODULE_HAL, 3, 1);
  }
  // Downloads `image` over a cache of `before`; the DOWNLOAD_NV_RSP statuses.
  std::vector<uint32_t> download(const Bytes& image, const std::vector<uint32_t>& sizes, uint8_t before = 0xa5) {
    std::memset(cache(), before, HAL_NV_CACHE_BYTES);
    std::vector<uint32_t> statuses;
    for (const Bytes& m : sim::nv_download_messages(image, sizes, sim::NvRoute::kHalMessage)) {
      apps.write_packet(wlan, m.data(), static_cast<uint32_t>(m.size()));
      chip.run_until_idle();
      for (const Bytes& p : apps.read_packets(wlan))
        statuses.push_back(p.size() == 12 && p[0] == 56 ? p[8] : 0xee);
      chip.run_until_idle();
    }
    return statuses;
  }
};

// A record of `body` with its u16 length.
void put_record(Bytes& img, const Bytes& body) {
  img.push_back(static_cast<uint8_t>(body.size()));
  img.push_back(static_cast<uint8_t>(body.size() >> 8));
  img.insert(img.end(), body.begin(), body.end());
}
Bytes image_of(const std::vector<Bytes>& records) {
  Bytes img = {0xbe, 0xba, 0xfe, 0xca};
  for (const Bytes& r : records) put_record(img, r);
  return img;
}
const Bytes kRootFields = {0xc0, 0, 'j', 'z', 1, 0};  // root: `jz`, table 1

}  // namespace

// The built-in image decodes onto any cache into itself: the default is a real image.
FW_TEST(NvDecode, EncodedDefaultsRoundTripThroughFragmentsCutAnywhere) {
  NvRig rig(chip);
  const Bytes image = generated("nv_defaults_encoded.bin");
  for (uint8_t before : {0xa5, 0x00}) {
    const size_t ok = log_count("NV parse successful error Code 0");
    auto sizes = awkward_cut(image);
    ASSERT_LE(sizes.size(), HAL_NV_MAX_FRAGMENTS);
    EXPECT_EQ(rig.download(image, sizes, before), std::vector<uint32_t>(sizes.size(), 0));
    EXPECT_TRUE(cache_bytes() == kDefaults) << int(before);
    EXPECT_EQ(log_count("NV parse successful error Code 0"), ok + 1);
  }
  EXPECT_GE(log_count("Version 3 ProductId 0 CouplerType 0 wlanRevId 2"), 1u);
  EXPECT_TRUE(wlan_test::pools_full());
}

// The generator's edge-case images over a patterned cache, each with the cache it
// must decode to over 0xa5 bytes.
FW_TEST(NvDecode, VariantsDecodeToTheGeneratorsExpectedCaches) {
  NvRig rig(chip);
  for (const char* v : {"defaults_pattern", "channels_reversed", "channel_unknown", "mfgsn_48", "mfgsn_30",
                        "productid_u32", "extra_field", "magic_only"}) {
    const Bytes image = generated(std::string("nv_variant_") + v + ".bin");
    const Bytes expected = generated(std::string("nv_variant_") + v + "_expected.bin");
    ASSERT_EQ(expected.size(), HAL_NV_CACHE_BYTES) << v;
    auto sizes = awkward_cut(image);
    const size_t ok = log_count("NV parse successful error Code 0"), versions = log_count("Version ");
    EXPECT_EQ(rig.download(image, sizes), std::vector<uint32_t>(sizes.size(), 0)) << v;
    EXPECT_EQ(log_count("NV parse successful error Code 0"), ok + 1) << v;
    EXPECT_EQ(log_count("Version "), versions + 1) << v;
    size_t wrong = 0, first = 0;
    for (size_t i = HAL_NV_CACHE_BYTES; i-- > 0;)
      if (cache()[i] != expected[i]) ++wrong, first = i;
    EXPECT_EQ(wrong, 0u) << v << ": first wrong byte at " << first;
  }
}

// Images whose sizes do not hold: the decoder refuses them, the built-in image is
// loaded and the download is still accepted.
FW_TEST(NvDecode, MalformedImagesFallBackToTheBuiltInImage) {
  NvRig rig(chip);
  Bytes long_record(32489, 0);
  long_record[1] = 1;
  // `ay` of 511 bytes (fixed size 0x1ff) over a 10-byte data record.
  const Bytes t1_wide = {0xc0, 1, 'a', 'y', 0x80, 0x01 | 3 << 2, 0xff};
  Bytes short_data = {0x00, 1};
  short_data.resize(12, 7);
  // Table 1 holds a field of table 1.
  const Bytes t1_self = {0xc0, 1, 'z', 'z', 1, 0};
  Bytes cut_image = generated("nv_defaults_encoded.bin");
  struct Case {
    const char* what;
    Bytes image;
    std::vector<uint32_t> sizes;  // empty: the awkward cut
    uint32_t code;
  };
  const Case cases[] = {
      {"record of 32489 bytes", image_of({kRootFields, long_record}), {}, 3},
      {"dimension 511 over a short record", image_of({kRootFields, t1_wide, short_data}), {}, 4},
      {"self-nested template", image_of({kRootFields, t1_self, short_data}), {}, 4},
      {"record cut by the last fragment", cut_image, {4080, 4080, 4080}, 3},
  };
  for (const Case& c : cases) {
    const std::string line = "NV parse failed with error Code " + std::to_string(c.code) + " using Default NV..";
    const size_t before = log_count(line);
    auto sizes = c.sizes.empty() ? awkward_cut(c.image) : c.sizes;
    EXPECT_EQ(rig.download(c.image, sizes), std::vector<uint32_t>(sizes.size(), 0)) << c.what;
    EXPECT_EQ(log_count(line), before + 1) << c.what;
    EXPECT_TRUE(cache_bytes() == kDefaults) << c.what;
    EXPECT_TRUE(wlan_test::pools_full()) << c.what;
  }
}

// A root entry of two elements: the first is decoded, the second skipped with a line.
FW_TEST(NvDecode, OnlyTheFirstElementOfATableIsDecoded) {
  NvRig rig(chip);
  const Bytes root = {0xc0, 0, 'j', 'z', 1, 1, 0x82};         // `jz` table 1 [2]
  const Bytes t1 = {0xc0, 1, 'a', '0', 0x80, 0};               // nvVersion
  const Bytes data = {0x00, 1, 9, 8};
  const Bytes image = image_of({root, t1, data});
  EXPECT_EQ(rig.download(image, {static_cast<uint32_t>(image.size())}), std::vector<uint32_t>{0});
  EXPECT_EQ(cache()[71], 9);
  EXPECT_EQ(cache()[70], 0xa5);
  EXPECT_GE(log_count("only the first is decoded"), 1u);
}

FW_TEST(NvDecode, BuiltInTemplateAndEnumerationsAreLaidOutBackToBack) {
  NvRig rig(chip);
  rig.host.component([] { nvParser_Open(); });
  uint32_t entries = 0;
  const tNvTemplateEntry* next = nvParser_BuiltinTable(0);
  for (uint32_t id = 0; id < NV_TABLE_IDS; ++id) {
    const tNvTemplateEntry* t = nvParser_BuiltinTable(id);
    EXPECT_EQ(t, next) << id;  // directly behind the previous table
    uint32_t n = 0;
    while (t[n].name[0]) ++n;
    entries += n + 1;
    next = t + n + 1;
  }
  EXPECT_EQ(entries, NV_BUILTIN_TEMPLATE_ENTRIES);
  const tNvEnumEntry* channels = nvParser_BuiltinEnum(4);
  EXPECT_EQ(std::string(channels[40].name), "kt");
  EXPECT_EQ(std::string(channels[77].name), "ku");
  EXPECT_EQ(channels[81].value, 81);
  EXPECT_EQ(channels[82].name[0], 0);
  const tNvEnumEntry* rates = nvParser_BuiltinEnum(7);
  EXPECT_EQ(std::string(rates[72].name), "j8");
  EXPECT_EQ(rates[122].value, 122);
  // No table or enumeration past the last id.
  EXPECT_EQ(nvParser_BuiltinTable(NV_TABLE_IDS), nullptr);
  EXPECT_EQ(nvParser_BuiltinEnum(NV_ENUM_IDS), nullptr);
  EXPECT_NE(nvParser_BuiltinEnum(NV_ENUM_IDS - 1), nullptr);
  rig.host.component([] { nvParser_Close(); });
}

// Template records at the edges the decoder must survive: the template area's 4,096
// bytes hold the 16 tables' pointers and 336 entries of 12 bytes, not one more; a
// table of 400 fields does not fit and is ignored, a nested field whose image table
// was never described is incompatible, a field of three dimensions never finds a
// counterpart. Each image ends with table 1's `a0` (nvVersion, cache byte 71) = 9.
FW_TEST(NvDecode, TemplateEdgesAreSkippedAndDecodingGoesOn) {
  NvRig rig(chip);
  auto table = [](uint8_t id, const Bytes& fields) {
    Bytes r = {0xc0, id};
    r.insert(r.end(), fields.begin(), fields.end());
    return r;
  };
  auto fillers = [](uint32_t n) {
    Bytes f;
    for (uint32_t i = 0; i < n; ++i) f.insert(f.end(), {'q', 'q', 0x80, 0});
    return f;
  };
  const Bytes a0 = {'a', '0', 0x80, 0};
  const Bytes data = {0x00, 1, 9};
  // The root's 2 entries, 13 x 23 and then `last` + 1 before table 1's 2.
  auto crowded = [&](uint32_t last) {
    std::vector<Bytes> r = {kRootFields};
    for (uint8_t id = 2; id <= 14; ++id) r.push_back(table(id, fillers(22)));
    r.push_back(table(15, fillers(last)));
    r.push_back(table(1, a0));
    r.push_back(data);
    return image_of(r);
  };
  Bytes wide_fields = a0;
  const Bytes more = fillers(399);
  wide_fields.insert(wide_fields.end(), more.begin(), more.end());
  const Bytes j0_root = {0xc0, 0, 'j', 'z', 1, 0, 'j', '0', 14, 0};  // `j0`: table 14
  const Bytes t14 = table(14, {'j', 't', 0x03, 0x01, 0x82});         // `jt` of table 3, never described
  Bytes cube = table(1, {'a', 'y', 0x80, 0x03, 0x81, 0x81, 0x81});   // `ay` [1][1][1]
  cube.insert(cube.end(), a0.begin(), a0.end());
  struct Case {
    const char* what;
    Bytes image;
    uint8_t version;  // cache byte 71 after the download
  };
  const Case cases[] = {
      {"336 template entries fill the area", crowded(32), 9},
      {"the 337th entry does not fit", crowded(33), 0xa5},
      {"a table of 400 fields", image_of({kRootFields, table(1, wide_fields), data}), 0xa5},
      {"nested field of an undescribed table", image_of({j0_root, t14, table(1, a0), data}), 9},
      {"three dimensions", image_of({kRootFields, cube, {0x00, 1, 7, 9}}), 9},
  };
  for (const Case& c : cases) {
    const size_t ok = log_count("NV parse successful error Code 0");
    EXPECT_EQ(rig.download(c.image, {static_cast<uint32_t>(c.image.size())}), std::vector<uint32_t>{0}) << c.what;
    EXPECT_EQ(log_count("NV parse successful error Code 0"), ok + 1) << c.what;
    EXPECT_EQ(cache()[71], c.version) << c.what;
    EXPECT_EQ(cache()[30], 0xa5) << c.what;  // `ay` never lands
  }
}

namespace {

// The built-in root table as the image format lists it: each table-typed field with its
// table id and its offset within its parent, in order.
FW_TEST(NvDecode, BuiltInRootTableListsEveryNestedField) {
  NvRig rig(chip);
  rig.host.component([] { nvParser_Open(); });
  const struct {
    const char* name;
    uint8_t table;
    uint32_t offset;
  } rows[] = {{"jz", 1, 0},     {"jm", 10, 0},     {"dx", 2, 0},      {"jn", 12, 2460}, {"jo", 7, 7572},
              {"jp", 9, 7576},  {"jr", 11, 28732}, {"js", 8, 28992},  {"jt", 3, 29024}, {"er", 4, 4},
              {"ju", 13, 29680}, {"jx", 6, 30388}, {"jy", 5, 30392},  {"j0", 14, 72}};
  const tNvTemplateEntry* t = nvParser_BuiltinTable(0);
  uint32_t n = 0;
  for (const auto& r : rows) {
    ASSERT_NE(t[n].name[0], 0) << n;
    EXPECT_EQ(std::string(t[n].name, 2), r.name) << n;
    EXPECT_EQ(t[n].type, r.table) << r.name;
    EXPECT_EQ(t[n].offset, r.offset) << r.name;
    ++n;
  }
  EXPECT_EQ(t[n].name[0], 0) << "fourteen fields";
  rig.host.component([] { nvParser_Close(); });
}

}  // namespace
