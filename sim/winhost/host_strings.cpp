// SPDX-License-Identifier: GPL-2.0-or-later
// Blocks of the host string: header, text, NUL, from the C heap.
#include "sim/winhost/host_strings.h"

#include <cstdlib>
#include <cstring>

namespace winhost {
namespace {

namespace as = vexa::assumed;

// Builds reference-counted strings in raw C memory, where a header with manager, length, capacity
// and count sits directly before the text. Field offsets are relative to the text, so code holding
// a header adds the header size first, while Copy, which holds the text pointer, uses them
// directly. Allocate and Free keep the count of live blocks, and the shared empty block stays
// outside that count.
void SetField(unsigned char* header, std::ptrdiff_t field, int32_t v) {
  vexa::StoreI32(header + as::kStringHeaderSize + field, v);
}
int32_t Field(const unsigned char* header, std::ptrdiff_t field) {
  return vexa::LoadI32(header + as::kStringHeaderSize + field);
}

}  // namespace

// The zeros from calloc already serve as the empty text and its length of 0.
TestStringManager::TestStringManager()
    : m_nil(static_cast<unsigned char*>(std::calloc(1, as::kStringHeaderSize + 2))) {
  vexa::StorePointer<vexa::HostStringManager>(
      m_nil + as::kStringHeaderSize + as::kStringManagerField, this);
  // Two references, so that releasing the last object never frees it.
  SetField(m_nil, as::kStringRefsField, 2);
}

TestStringManager::~TestStringManager() { std::free(m_nil); }

// One byte is added for the NUL, so 5 characters take the header plus 6 bytes. The block starts
// with length 0 and one reference; the caller fills in text and length.
void* TestStringManager::Allocate(int chars, int charSize) {
  if (chars < 0 || charSize != as::kStringCharSize) return nullptr;
  const std::size_t bytes = as::kStringHeaderSize + static_cast<std::size_t>(chars) + 1;
  auto* header = static_cast<unsigned char*>(std::calloc(1, bytes));
  if (header == nullptr) return nullptr;
  vexa::StorePointer<vexa::HostStringManager>(
      header + as::kStringHeaderSize + as::kStringManagerField, this);
  SetField(header, as::kStringLengthField, 0);
  SetField(header, as::kStringAllocatedField, chars);
  SetField(header, as::kStringRefsField, 1);
  ++m_live;
  return header;
}

// The shared empty block is ignored here, so a release of it neither frees it nor lowers the live
// count.
void TestStringManager::Free(void* header) {
  if (header == nullptr || header == m_nil) return;
  --m_live;
  std::free(header);
}

// One block replaces another, so the live count stays. If realloc fails, null is returned and the
// old block is still valid and still the caller's.
void* TestStringManager::Reallocate(void* header, int chars, int charSize) {
  if (chars < 0 || charSize != as::kStringCharSize) return nullptr;
  const std::size_t bytes = as::kStringHeaderSize + static_cast<std::size_t>(chars) + 1;
  auto* grown = static_cast<unsigned char*>(std::realloc(header, bytes));
  if (grown != nullptr) SetField(grown, as::kStringAllocatedField, chars);
  return grown;
}

void* TestStringManager::GetNilString() {
  SetField(m_nil, as::kStringRefsField, Field(m_nil, as::kStringRefsField) + 1);
  return m_nil;
}

int32_t TestStringManager::NilRefs() const { return Field(m_nil, as::kStringRefsField); }

// An empty text takes a reference on the shared block and leaves LiveBlocks unchanged; other texts
// get a block that must be released.
vexa::HostString TestStringManager::Make(std::string_view text) {
  vexa::HostString s;
  if (text.empty()) {
    s.text = reinterpret_cast<char*>(static_cast<unsigned char*>(GetNilString()) +
                                     as::kStringHeaderSize);
    return s;
  }
  auto* header = static_cast<unsigned char*>(Allocate(static_cast<int>(text.size()), 1));
  if (header == nullptr) return s;
  char* body = reinterpret_cast<char*>(header + as::kStringHeaderSize);
  std::memcpy(body, text.data(), text.size());
  body[text.size()] = '\0';
  SetField(header, as::kStringLengthField, static_cast<int32_t>(text.size()));
  s.text = body;
  return s;
}

// Raises the count stored before the text. A count at or below the locked value is left alone, as
// is a null text.
vexa::HostString TestStringManager::Copy(const vexa::HostString& s) {
  if (s.text != nullptr) {
    unsigned char* refs = reinterpret_cast<unsigned char*>(s.text) + as::kStringRefsField;
    const int32_t n = vexa::LoadI32(refs);
    if (n > as::kStringLockedRefs) vexa::StoreI32(refs, n + 1);
  }
  return s;
}

}  // namespace winhost
