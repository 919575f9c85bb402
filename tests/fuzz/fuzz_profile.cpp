// SPDX-License-Identifier: GPL-2.0-or-later
// Profile documents from outside: libFuzzer drives the shared harness, which
// aborts on any broken invariant (the sanitizers catch the rest).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/profile_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quilex::testing::RunProfileInput(data, size);
  return 0;
}
