// Test support for the coexistence manager's ACL table. Included by tests only.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "cxm_state.h"

namespace cxm_test {

// Clears the ACL table and puts links with the given profiles (active) at entries 0, 1, ...
inline void acl_links(std::initializer_list<uint8_t> profiles) {
  for (CxM_AclEntry& e : CxM_State.acl) e = {};
  int i = 0;
  for (uint8_t p : profiles) {
    CxM_State.acl[i].handle = static_cast<uint8_t>(i + 1);
    CxM_State.acl[i].aclActive = 1;
    CxM_State.acl[i].profile = p;
    ++i;
  }
}

}  // namespace cxm_test
