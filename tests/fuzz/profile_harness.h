// SPDX-License-Identifier: GPL-2.0-or-later
// The profile-document harness shared by the libFuzzer target and the
// regression test: one input is the bytes of a host profile; a broken
// invariant aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quilex::testing {

void RunProfileInput(const uint8_t* data, std::size_t size);

}  // namespace quilex::testing
