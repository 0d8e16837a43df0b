// Test support for what the power suites reach outside themselves: the test
// program links the PMIC target configuration and the power-graph calls the
// suites make through wrappers (see CMakeLists.txt), so that a test can hand the
// suites a table of PMIC rails and make one resource's graph calls fail.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dal_device.h"
#include "tf_kvt_power.h"

namespace seams_test {

// Hands the suites `count` rails as the PMIC's rail configuration; call before the
// suites first read it (the table is read once per boot). The suites read the
// records themselves at each use, so a test may change a record in place.
void install_rails(const tf_pmic_rail* rails, uint16_t count);
// Client creation on `resource` (synchronous or asynchronous) fails from now on.
void refuse_clients(const std::string& resource);
// An attach of the driver `device` fails once with `result` (no handle), after `skip`
// attaches of it that pass.
void refuse_attach(uint32_t device, DALResult result, uint32_t skip = 0);
// The next device detach detaches but answers `result`.
void fail_next_detach(DALResult result);
// Each attach of `device` that passes hands its handle to `hook` before the caller
// gets it (an empty hook removes it).
void on_attach(uint32_t device, std::function<void(DalDeviceHandle*)> hook);
// Synchronous clients asked of `resource` are created on `to` from now on.
void redirect_clients(const std::string& resource, const std::string& to);
// A query handle of `resource` is refused from now on.
void refuse_query(const std::string& resource);
// Once a client of `resource` was created, the next lookup of it finds nothing.
void lose_after_create(const std::string& resource);
// The log call `call` (its name, e.g. "ULogCore_HeaderSet") on the log named `log`
// fails once with `result` (a lookup gives no handle), after `skip` calls that pass.
void fail_ulog(const std::string& call, const std::string& log, int32_t result, uint32_t skip = 0);

// Four rails of the PMIC configuration, each on its own path of the walks:
//  0 "/pmic/client/rail_a": LDO entries {flag 1, flag 0} behind two unpaired
//    dependencies "ldo3" and "ldo12": LDO 1, id 11; three modes, the value of pair i
//    of mode m's record is 100 m + i;
//  1 "/pmic/client/rail_b": four dependencies paired (the second of type 0x1400):
//    two LDOs {flag 3, flag 0}: LDO 1, whose id comes from the third dependency
//    "ldo7": 6; its test resource is left out of the graph;
//  2 "/pmic/client/rail_c": one dependency, LDO entries {flag 1, flag 0}: only the
//    first counts, so no LDO;
//  3 "/pmic/client/rail_d": one LDO of flag 0 without a mode table behind the
//    dependency "reg" (no digit: id -1), one mode.
struct Rails {
  tf_pmic_mode_record modes_a[4] = {};
  tf_pmic_ldo_entry ldo_a[2] = {{nullptr, 1, {}}, {modes_a, 0, {}}};
  tf_pmic_ldo_entry ldo_b[2] = {{modes_a, 3, {}}, {modes_a, 0, {}}};
  tf_pmic_ldo_entry ldo_c[2] = {{modes_a, 1, {}}, {modes_a, 0, {}}};
  tf_pmic_ldo_entry ldo_d[1] = {{nullptr, 0, {}}};
  tf_pmic_dependency deps_a[2] = {{"ldo3", 64, 0}, {"ldo12", 64, 0}};
  tf_pmic_dependency deps_b[4] = {{"s1", 64, 0}, {"s2", 0x1400, 0}, {"ldo7", 64, 0}, {"ldo9", 64, 0}};
  tf_pmic_dependency deps_c[1] = {{"ldo4", 64, 0}};
  tf_pmic_dependency deps_d[1] = {{"reg", 64, 0}};
  tf_pmic_rail rails[4] = {
      {"/pmic/client/rail_a", 3, 0, ldo_a, "/node/pmic/client/rail_a", 0, nullptr, deps_a, 2},
      {"/pmic/client/rail_b", 2, 0, ldo_b, "/node/pmic/client/rail_b", 0, nullptr, deps_b, 4},
      {"/pmic/client/rail_c", 2, 0, ldo_c, "/node/pmic/client/rail_c", 0, nullptr, deps_c, 1},
      {"/pmic/client/rail_d", 1, 0, ldo_d, "/node/pmic/client/rail_d", 0, nullptr, deps_d, 1},
  };
  Rails() {
    for (uint32_t m = 0; m < 4; ++m)
      for (uint32_t i = 0; i < 9; ++i) modes_a[m].pairs[i] = {i, 4, 100 * m + i};
    install_rails(rails, 4);
  }
};

}  // namespace seams_test
