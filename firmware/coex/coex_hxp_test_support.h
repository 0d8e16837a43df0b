// Test support: a service object's largest message bodies against a table of the
// (kind, id) pairs it serves and of neighbours it does not.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "hxp_idl.h"

namespace coex_test {

struct MessageLen {
  uint32_t kind;
  uint16_t id;
  bool known;
  uint32_t len;
};

inline void expect_message_lens(const hxp_service_object* svc, std::initializer_list<MessageLen> lens) {
  for (const MessageLen& l : lens) {
    uint32_t got = 0xdead;
    const int32_t rc = hxp_idl_message_max_len(svc, l.kind, l.id, &got);
    EXPECT_EQ(rc == 0, l.known) << l.kind << " 0x" << std::hex << l.id;
    if (l.known) {
      EXPECT_EQ(got, l.len) << l.kind << " 0x" << std::hex << l.id;
    }
  }
}

}  // namespace coex_test
