// SPDX-License-Identifier: GPL-2.0-or-later
// The parts of the Vexa3 host contract that are the same for every host
// platform and need no Qt: byte access to host memory and the EngineBlock
// (scalar fields only, so every offset is the host's own).
// sdk/vexa_plugin.h (Linux) and sdk/vexa_plugin32.h (32-bit Windows) include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sdk/vexa_constants.h"

namespace vexa {

// Byte access.
// The blocks are host memory laid out by offset; fields are read and written
// through memcpy so that no alignment or aliasing rule is bent.
inline uint8_t LoadU8(const unsigned char* p) { return *p; }
inline int8_t LoadI8(const unsigned char* p) {
  int8_t v;
  std::memcpy(&v, p, 1);
  return v;
}
inline void StoreU8(unsigned char* p, uint8_t v) { *p = v; }
inline void StoreI8(unsigned char* p, int8_t v) { std::memcpy(p, &v, 1); }
inline uint16_t LoadU16(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void StoreU16(unsigned char* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline int32_t LoadI32(const unsigned char* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void StoreI32(unsigned char* p, int32_t v) { std::memcpy(p, &v, sizeof v); }
template <typename T>
inline T* LoadPointer(const unsigned char* p) {
  T* v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void StorePointer(unsigned char* p, T* v) {
  std::memcpy(p, &v, sizeof v);
}

// EngineBlock.
// Only scalar fields: every offset is the host's own. The entry counts
// (kInputSignalCount, kOutputSignalCount, kEncoderCount) are in
// sdk/vexa_constants.h.
inline constexpr std::size_t kInputSignalsOffset = 0x282F0;
inline constexpr std::size_t kInputSignalStride = 16;
inline constexpr std::size_t kInputActive = 0;     // byte, read
inline constexpr std::size_t kInputPin = 1;        // int8, read
inline constexpr std::size_t kInputPort = 2;       // int8, read
inline constexpr std::size_t kInputActiveLow = 3;  // byte, read
inline constexpr std::size_t kInputActivated = 8;  // byte, written 0 or 1

inline constexpr std::size_t kOutputSignalsOffset = 0x28640;
inline constexpr std::size_t kOutputSignalStride = 5;
inline constexpr std::size_t kOutputActive = 0;     // byte
inline constexpr std::size_t kOutputPin = 1;        // int8
inline constexpr std::size_t kOutputPort = 2;       // int8
inline constexpr std::size_t kOutputActiveLow = 3;  // byte
inline constexpr std::size_t kOutputActivated = 4;  // byte

inline constexpr std::size_t kEncodersOffset = 0x286D8;
inline constexpr std::size_t kEncoderStride = 104;
inline constexpr std::size_t kEncoderEnabled = 0;      // byte
inline constexpr std::size_t kEncoderPort = 12;        // int32
inline constexpr std::size_t kEncoderPort2 = 16;       // int32
inline constexpr std::size_t kEncoderCountField = 24;  // int32

// Bytes a host allocates (zeroed) for the EngineBlock.
inline constexpr std::size_t kEngineBlockSize = 0x28A00;
static_assert(kEncodersOffset + kEncoderCount * kEncoderStride <= kEngineBlockSize);

// Entry i of a table, or nullptr when the block is null or i is out of range.
inline unsigned char* InputSignalAt(void* engineBlock, int i) {
  if (engineBlock == nullptr || i < 0 || i >= kInputSignalCount) return nullptr;
  return static_cast<unsigned char*>(engineBlock) + kInputSignalsOffset +
         static_cast<std::size_t>(i) * kInputSignalStride;
}
inline unsigned char* OutputSignalAt(void* engineBlock, int i) {
  if (engineBlock == nullptr || i < 0 || i >= kOutputSignalCount) return nullptr;
  return static_cast<unsigned char*>(engineBlock) + kOutputSignalsOffset +
         static_cast<std::size_t>(i) * kOutputSignalStride;
}
inline unsigned char* EncoderAt(void* engineBlock, int i) {
  if (engineBlock == nullptr || i < 0 || i >= kEncoderCount) return nullptr;
  return static_cast<unsigned char*>(engineBlock) + kEncodersOffset +
         static_cast<std::size_t>(i) * kEncoderStride;
}

// SetupBlock.
// Passed to InitControl and kept; the plug-in never reads it.
inline constexpr std::size_t kSetupBlockSize = 0x1000;

}  // namespace vexa
