// The PMIC configurations "/Keltro/pwrx_a" and "/Keltro/pwrx_b": regulator
// resources, the client resources with their mode tables, the sleep set and the
// PMIC GPIO layout. Every mode vector is built from the values it sets; keys not
// given are 0.
#include "dal_props_pmic.h"

namespace {

// The first letter goes into the lowest byte, so "swen" becomes 0x6E657773. The array length 5
// counts the terminator: a literal that is not four letters long does not compile.
constexpr uint32_t Key(const char (&k)[5]) {
  return uint32_t(uint8_t(k[0])) | uint32_t(uint8_t(k[1])) << 8 | uint32_t(uint8_t(k[2])) << 16 |
         uint32_t(uint8_t(k[3])) << 24;
}
// The two-letter form, whose length 3 again counts the terminator. The upper two bytes stay 0, so
// "uv" is 0x00007675.
constexpr uint32_t Key3(const char (&k)[3]) { return uint32_t(uint8_t(k[0])) | uint32_t(uint8_t(k[1])) << 8; }

// The mode rows below are mostly positional lists, so the field order is part of the data:
// swapping two fields moves values to other keys without a compile error.
struct Ldo {
  uint32_t swen = 0, lsmd = 0, pcen = 0, pcmd = 0, uv = 0, ma = 0, hr = 0, bypa = 0, corn = 0;
};
// A row that stops before freq, the seventh field, keeps 33; it has to write 0 there to clear it.
// Here hr comes last, while in Ldo it is the seventh.
struct Smps {
  uint32_t swen = 0, ssmd = 0, pcen = 0, pcmd = 0, uv = 0, ma = 0, freq = 33, resn = 0, qm = 0, bypa = 0, corn = 0,
           hr = 0;
};
struct Clk {
  uint32_t swen = 0, pccb = 0;
};

// One flat array, mode after mode, wrapped in a struct because a function cannot return a bare
// array.
template <uint32_t Modes, uint32_t Words>
struct Table {
  uint32_t w[Modes * Words] = {};
};

// With Modes given, as in Ldos<7>, too long a list fails to compile, but a shorter one is filled
// up with default rows, so count the rows when editing a table.
template <uint32_t Modes>
constexpr Table<Modes, PM_LDO_WORDS> Ldos(const Ldo (&m)[Modes]) {
  Table<Modes, PM_LDO_WORDS> t;
  // keys and v are paired by index, so both lists must keep the same order.
  const uint32_t keys[9] = {Key("swen"), Key("lsmd"), Key("pcen"), Key("pcmd"), Key3("uv"),
                            Key3("ma"),  Key3("hr"),  Key("bypa"), Key("corn")};
  for (uint32_t i = 0; i < Modes; ++i) {
    const uint32_t v[9] = {m[i].swen, m[i].lsmd, m[i].pcen, m[i].pcmd, m[i].uv, m[i].ma, m[i].hr, m[i].bypa, m[i].corn};
    for (uint32_t k = 0; k < 9; ++k) {
      // A row is nine triples of key, length and value, 27 words. In mode 2 of kDigLdoA12 uv has k
      // = 4, so its key is word 2 * 27 + 12 = 66 and its value, 1800000, word 68.
      t.w[i * PM_LDO_WORDS + 3 * k] = keys[k];
      t.w[i * PM_LDO_WORDS + 3 * k + 1] = 4;
      t.w[i * PM_LDO_WORDS + 3 * k + 2] = v[k];
    }
  }
  return t;
}

template <uint32_t Modes>
constexpr Table<Modes, PM_SMPS_WORDS> Smpses(const Smps (&m)[Modes]) {
  Table<Modes, PM_SMPS_WORDS> t;
  const uint32_t keys[12] = {Key("swen"), Key("ssmd"), Key("pcen"), Key("pcmd"), Key3("uv"),   Key3("ma"),
                             Key("freq"), Key("resn"), Key3("qm"),  Key("bypa"), Key("corn"), Key3("hr")};
  for (uint32_t i = 0; i < Modes; ++i) {
    const uint32_t v[12] = {m[i].swen, m[i].ssmd, m[i].pcen, m[i].pcmd, m[i].uv,   m[i].ma,
                            m[i].freq, m[i].resn, m[i].qm,   m[i].bypa, m[i].corn, m[i].hr};
    for (uint32_t k = 0; k < 12; ++k) {
      // Twelve triples make 36 words: freq (k = 6) of mode 2 has its key at word 90 and its value
      // at 92.
      t.w[i * PM_SMPS_WORDS + 3 * k] = keys[k];
      t.w[i * PM_SMPS_WORDS + 3 * k + 1] = 4;
      t.w[i * PM_SMPS_WORDS + 3 * k + 2] = v[k];
    }
  }
  return t;
}

template <uint32_t Modes>
constexpr Table<Modes, PM_CLK_WORDS> Clks(const Clk (&m)[Modes]) {
  Table<Modes, PM_CLK_WORDS> t;
  for (uint32_t i = 0; i < Modes; ++i) {
    const uint32_t w[6] = {Key("swen"), 4, m[i].swen, Key("pccb"), 4, m[i].pccb};
    for (uint32_t k = 0; k < 6; ++k) t.w[i * PM_CLK_WORDS + k] = w[k];
  }
  return t;
}

// --- Mode tables ---------------------------------------------------------------------
constexpr Ldo kOff{};
constexpr Ldo kA12Dig{1, 0, 0, 0, 1800000, 100, 200};
constexpr auto kDigLdoA12 = Ldos<7>({kOff, kOff, kA12Dig, kA12Dig, kA12Dig, kA12Dig, kOff});
// The last row writes seven values and so sets freq to 0; the six rows before it end earlier and
// keep 33.
constexpr auto kDigSmpsB1 = Smpses<7>({{0, 0, 0, 0, 670000}, {0, 0, 0, 0, 670000}, {1, 0, 0, 0, 950000, 100},
                                       {1, 0, 0, 0, 950000, 100}, {1, 0, 0, 0, 1050000, 100},
                                       {1, 0, 0, 0, 1050000, 100}, {0, 0, 0, 0, 0, 0, 0}});
// corn is the eleventh field, so it is set by name instead of through a long positional row. uv
// stays 0 and freq 33, also for Corner(0, 0, 0).
constexpr Smps Corner(uint32_t swen, uint32_t ma, uint32_t corn) {
  Smps s;
  s.swen = swen;
  s.ma = ma;
  s.corn = corn;
  return s;
}
constexpr auto kDigSmpsB2 = Smpses<7>({Corner(0, 0, 1), Corner(0, 0, 1), Corner(1, 100, 3), Corner(1, 100, 4),
                                       Corner(1, 100, 5), Corner(1, 100, 6), Corner(0, 0, 0)});
// Row 0 is also the sleep vector of ldo12 through kSleepSet, so a change to it reaches both uses.
constexpr auto kPllLdoA12 = Ldos<2>({kOff, {1, 0, 0, 0, 1800000, 50, 50}});
constexpr auto kCxSmpsB2 = Smpses<7>({Corner(0, 0, 0), Corner(1, 0, 1), Corner(1, 0, 2), Corner(1, 0, 3),
                                      Corner(1, 0, 4), Corner(1, 0, 5), Corner(1, 0, 6)});
// swen is 1 for mode 0 too, unlike in the other SMPS tables.
constexpr Smps Mx(uint32_t uv, uint32_t ssmd) {
  Smps s;
  s.swen = 1;
  s.uv = uv;
  s.ssmd = ssmd;
  return s;
}
constexpr auto kMxSmpsB1 = Smpses<7>({Mx(670000, 0), Mx(670000, 0), Mx(950000, 0), Mx(950000, 0), Mx(950000, 0),
                                      Mx(1050000, 2), Mx(1050000, 2)});
constexpr Ldo kA6Core{1, 0, 0, 16, 1800000, 1, 50, 1};
constexpr auto kCoreLdoA6 = Ldos<6>({kOff, kA6Core, kA6Core, kA6Core, kOff, kOff});
// Mode 4 ends at ma, which leaves its hr and bypa at 0.
constexpr auto kCoreLdoA11 =
    Ldos<6>({kOff, {1, 0, 0, 0, 1325000, 1, 25}, {1, 0, 0, 0, 1325000, 1, 25, 1}, {1, 1, 0, 0, 1325000, 260, 25, 1},
             {1, 0, 0, 0, 1225000, 1}, kOff});
constexpr auto kCoreClkA6 = Clks<6>({{}, {}, {}, {1, 0}, {}, {}});
// Modes 3 and 4 repeat the uv of modes 1 and 2 and raise ma from 1 to 515.
constexpr auto kPaLdo = Ldos<6>({kOff, {1, 0, 0, 0, 3000000, 1}, {1, 0, 0, 0, 3300000, 1}, {1, 0, 0, 0, 3000000, 515},
                                 {1, 0, 0, 0, 3300000, 515}, kOff});
// Mss(0) clears swen as well, which makes mode 0 the off row.
constexpr Smps Mss(uint32_t uv) {
  Smps s;
  s.swen = uv ? 1 : 0;
  s.uv = uv;
  return s;
}
constexpr auto kMssSmpsB1 =
    Smpses<7>({Mss(0), Mss(500000), Mss(700000), Mss(812500), Mss(900000), Mss(987500), Mss(1050000)});

// --- Client resources -------------------------------------------------------------------
#define REG(name) {name, 1024}, {name, 5120}
constexpr const char* kLdoA6 = "/pmic/device/ldo/A/ldo6/vec";
constexpr const char* kLdoA11 = "/pmic/device/ldo/A/ldo11/vec";
constexpr const char* kLdoA12 = "/pmic/device/ldo/A/ldo12/vec";
constexpr const char* kLdoA19 = "/pmic/device/ldo/A/ldo19/vec";
constexpr const char* kLdoA21 = "/pmic/device/ldo/A/ldo21/vec";
constexpr const char* kSmpsB1 = "/pmic/device/smps/B/smps1/vec";
constexpr const char* kSmpsB2 = "/pmic/device/smps/B/smps2/vec";
constexpr const char* kSmpsB3 = "/pmic/device/smps/B/smps3/vec";
constexpr const char* kClkA6 = "/pmic/device/clk/A/clk6/vec";

// The tables stand in the order of the regulators in the dependency list; the test pairs them by
// that order.
const pm_mode_table_desc kDigDesc[] = {{kDigLdoA12.w, PM_KIND_LDO}, {kDigSmpsB1.w, PM_KIND_SMPS}, {kDigSmpsB2.w, PM_KIND_SMPS}};
// REG adds two entries per regulator, so these three regulators give a dependency count of 6.
const pm_dependency_desc kDigDeps[] = {REG(kLdoA12), REG(kSmpsB1), REG(kSmpsB2)};
const pm_mode_table_desc kPllDesc[] = {{kPllLdoA12.w, PM_KIND_LDO}};
const pm_dependency_desc kPllDeps[] = {REG(kLdoA12)};
const pm_mode_table_desc kCxDesc[] = {{kCxSmpsB2.w, PM_KIND_SMPS}};
const pm_dependency_desc kCxDeps[] = {REG(kSmpsB2)};
const pm_mode_table_desc kMxDesc[] = {{kMxSmpsB1.w, PM_KIND_SMPS}};
const pm_dependency_desc kMxDeps[] = {REG(kSmpsB1)};
const pm_mode_table_desc kCoreDesc[] = {{kCoreLdoA6.w, PM_KIND_LDO}, {kCoreLdoA11.w, PM_KIND_LDO}};
const pm_dependency_desc kCoreDeps[] = {REG(kLdoA6), REG(kLdoA11)};
const pm_mode_table_desc kCoreClkDesc[] = {{kCoreClkA6.w, PM_KIND_CLK}, {kCoreLdoA6.w, PM_KIND_LDO}, {kCoreLdoA11.w, PM_KIND_LDO}};
const pm_dependency_desc kCoreClkDeps[] = {REG(kClkA6), REG(kLdoA6), REG(kLdoA11)};
const pm_mode_table_desc kPaDesc[] = {{kPaLdo.w, PM_KIND_LDO}};
const pm_dependency_desc kPaDeps[] = {REG(kLdoA19)};
// kvt_pa_2 shares kPaDesc with kvt_pa; the regulator it depends on is the difference.
const pm_dependency_desc kPa2Deps[] = {REG(kLdoA21)};
// SMPS B3 of rail_mss has no mode table: it is a dependency only and gets no request.
const pm_mode_table_desc kMssDesc[] = {{kMssSmpsB1.w, PM_KIND_SMPS}};
const pm_dependency_desc kMssDeps[] = {REG(kSmpsB1), REG(kSmpsB3)};
#undef REG

// Needs a real array: on a pointer, sizeof would give a wrong count.
#define N(a) static_cast<uint32_t>(sizeof a / sizeof a[0])
// highest is a mode index, one less than the rows of the client's tables: 6 goes with seven rows.
// desc and deps must be array names, as N measures them.
#define CLIENT(name, highest, desc, node, deps) {name, highest, 0x2, desc, N(desc), node, deps, N(deps)}
}  // namespace

// A namespace-scope const has internal linkage unless declared extern, and the property directory
// in dal_props_table.cpp needs this array's address.
extern const pm_client_resource_desc pm_pwrx_a_clients[];
const pm_client_resource_desc pm_pwrx_a_clients[] = {
    CLIENT("/pmic/client/clk_regime_dig", 6, kDigDesc, "/node/pmic/client/clk_regime_dig", kDigDeps),
    CLIENT("/pmic/client/hfpll1", 1, kPllDesc, "/node/pmic/client/hfpll1", kPllDeps),
    CLIENT("/pmic/client/pll_hf", 1, kPllDesc, "/node/pmic/client/pll_hf", kPllDeps),
    CLIENT("/pmic/client/pll_sr2", 1, kPllDesc, "/node/pmic/client/pll_sr2", kPllDeps),
    CLIENT("/pmic/client/rail_cx", 6, kCxDesc, "/node/pmic/client/rail_cx", kCxDeps),
    CLIENT("/pmic/client/rail_mx", 6, kMxDesc, "/node/pmic/client/rail_mx", kMxDeps),
    CLIENT("/pmic/client/kvt_core", 5, kCoreDesc, "/node/pmic/client/kvt_core", kCoreDeps),
    CLIENT("/pmic/client/kvt_core_clk", 5, kCoreClkDesc, "/node/pmic/client/kvt_core_clk", kCoreClkDeps),
    CLIENT("/pmic/client/kvt_pa", 5, kPaDesc, "/node/pmic/client/kvt_pa", kPaDeps),
    CLIENT("/pmic/client/kvt_pa_2", 5, kPaDesc, "/node/pmic/client/kvt_pa_2", kPa2Deps),
    CLIENT("/pmic/client/rail_mss", 6, kMssDesc, "/node/pmic/client/rail_mss", kMssDeps),
};

namespace {

constexpr uint32_t kLdoa = Key("ldoa"), kSmpb = Key("smpb"), kSmpa = Key("smpa");
// The number in the path and the id are written separately and must agree.
const pm_remote_desc kPwrxALdos[] = {{kLdoA6, kLdoa, 6}, {kLdoA11, kLdoa, 11}, {kLdoA12, kLdoa, 12},
                                     {kLdoA19, kLdoa, 19}, {kLdoA21, kLdoa, 21}};
const pm_remote_desc kPwrxASmps[] = {{kSmpsB1, kSmpb, 1}, {kSmpsB2, kSmpb, 2}, {kSmpsB3, kSmpb, 3}};
const pm_remote_desc kPwrxBLdos[] = {{kLdoA6, kLdoa, 6}, {kLdoA11, kLdoa, 11}, {kLdoA12, kLdoa, 12}, {kLdoA19, kLdoa, 19}};
const pm_remote_desc kPwrxBSmps[] = {{"/pmic/device/smps/A/smps1/vec", kSmpa, 1},
                                     {"/pmic/device/smps/A/smps2/vec", kSmpa, 2},
                                     {"/pmic/device/smps/A/smps6/vec", kSmpa, 6}};
// Points at the PLL clients' own table and selects mode 0, whose values are 0.
const pm_sleep_set_entry kSleepSet[] = {{kPllLdoA12.w, 0, kLdoa, 12, 0}};

}  // namespace

// The "PAM_Num" property in dal_props_table.cpp repeats this 11 as a literal. The assertion below
// guards the array's length but not that property, so change them together.
const uint32_t pm_pwrx_a_client_count = 11;
static_assert(N(pm_pwrx_a_clients) == 11, "eleven client resources");
const pm_remote_list pm_pwrx_a_ldos = {kPwrxALdos, N(kPwrxALdos)};
const pm_remote_list pm_pwrx_a_smps = {kPwrxASmps, N(kPwrxASmps)};
const pm_remote_list pm_pwrx_b_ldos = {kPwrxBLdos, N(kPwrxBLdos)};
const pm_remote_list pm_pwrx_b_smps = {kPwrxBSmps, N(kPwrxBSmps)};
const pm_sleep_set_list pm_sleep_set = {kSleepSet, N(kSleepSet)};
const pm_gpio_common_config pm_gpio_common = {0xC000, 36};
// The order is status, mode, pull, input, output, voltage source, enable, which is why 0x41 stands
// after 0x45.
const pm_gpio_reg_config pm_gpio_regs = {0x08, 0x40, 0x42, 0x43, 0x45, 0x41, 0x46};
#undef N
#undef CLIENT
