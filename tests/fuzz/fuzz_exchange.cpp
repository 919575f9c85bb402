// SPDX-License-Identifier: GPL-2.0-or-later
// Dialog text from outside: libFuzzer drives the shared harness, which
// aborts on any broken invariant (the sanitizers catch the rest).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/exchange_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quilex::testing::RunExchangeInput(data, size);
  return 0;
}
