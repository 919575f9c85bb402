// SPDX-License-Identifier: GPL-2.0-or-later
// What the 32-bit Windows build assumes about the host and cannot check here:
// no host binary or header is at hand, so each fact below is what the host's
// compiler and class library make of the contract, stated once with its
// reason. When a real host shows otherwise, this file is the one to mend;
// sdk/vexa_plugin32.h, the plug-in and the Windows test host all take these
// names and never the numbers.
//
// Nothing here needs Windows headers, so the Linux build compiles it too and
// its tests can check the string rules against a host-side model.
#pragma once

#include <cstddef>
#include <cstdint>

// Calling convention of every export and every host callback.
// Assumed: the C convention (caller pops the arguments). The host's plug-in
// interface is a table of plain C functions looked up by undecorated name,
// and that is the convention its compiler gives a function that names none;
// a standard-call host would have looked the exports up as decorated names
// ("_Update@0"), which is not how the exports are named.
#if defined(_WIN32) && defined(__i386__)
#define VEXA_HOST_CALL __cdecl
#else
#define VEXA_HOST_CALL
#endif

namespace vexa::assumed {

enum class CallingConvention : uint8_t { CallerPops, CalleePops };
inline constexpr CallingConvention kExportConvention = CallingConvention::CallerPops;
inline constexpr CallingConvention kCallbackConvention = CallingConvention::CallerPops;

// The host's reference-counted 8-bit string object.
// Assumed: the class library's string of version 7 and later. The object is
// one pointer, to the first character of the text; in front of the text
// stands a header of four 32-bit fields, then the text and a NUL:
//   text - 16: the string manager that allocated the block (an interface
//              pointer, see below)
//   text - 12: length in characters, not counting the NUL
//   text -  8: allocated length in characters, not counting the NUL
//   text -  4: reference count; 1 or more is shared by that many objects,
//              a negative count marks a buffer its owner has locked (never
//              shared, never released by anyone else)
// This is how the class library of the host's time lays its string out on
// 32-bit Windows; the object being one pointer is what makes the PlannerBlock
// slots 4 bytes apart.
inline constexpr std::size_t kStringObjectSize = 4;
inline constexpr std::ptrdiff_t kStringManagerField = -16;
inline constexpr std::ptrdiff_t kStringLengthField = -12;
inline constexpr std::ptrdiff_t kStringAllocatedField = -8;
inline constexpr std::ptrdiff_t kStringRefsField = -4;
inline constexpr std::size_t kStringHeaderSize = 16;
// A count at or below this marks a locked buffer.
inline constexpr int32_t kStringLockedRefs = -1;

// The string manager: an interface whose table of functions the block's
// header points to, called with the member-function convention of the host's
// compiler (`this` in ECX, arguments on the stack, callee pops). Slots in
// table order:
//   0 Allocate(chars, charSize) -> new header, refs 1, length 0
//   1 Free(header)
//   2 Reallocate(header, chars, charSize) -> header
//   3 GetNilString() -> the shared empty header (its refs never reach 0)
//   4 Clone() -> the manager to use for a copy
// Assumed from the same class library; the plug-in uses slots 0, 1 and 3.
inline constexpr int kManagerAllocateSlot = 0;
inline constexpr int kManagerFreeSlot = 1;
inline constexpr int kManagerReallocateSlot = 2;
inline constexpr int kManagerNilStringSlot = 3;
inline constexpr int kManagerCloneSlot = 4;
// 8-bit text: one byte a character.
inline constexpr int kStringCharSize = 1;

// SetProName(path): the host passes its string object by value. Assumed, as
// the host's compiler does for a class with a copy constructor and a
// destructor: the caller copies the object into the argument area on the
// stack (the one pointer, the block's count raised by the copy) and the
// callee runs the destructor, so the plug-in releases the argument before it
// returns. Releasing: the count is lowered; at 0 the block goes back to its
// manager's Free. A locked block is left alone.
inline constexpr bool kStringArgumentReleasedByCallee = true;

// Assigning new text to a host string (the status message, the user labels):
// assumed to follow the class library's own assignment, so that the host's
// later reads, copies and frees see a block they could have made themselves:
//  - the new text fits the block (length <= allocated length) and the block
//    is not shared (count 1, or locked): the text is copied in place, the
//    length set and the NUL written;
//  - otherwise a new block comes from the same block's manager (Allocate with
//    the new length), the text is copied into it, the old block is released
//    as above, and the object points at the new block's text.
// A manager that cannot allocate leaves the string as it was.
enum class StringAssignment : uint8_t { InPlaceWhenUnsharedAndFits };
inline constexpr StringAssignment kStringAssignment = StringAssignment::InPlaceWhenUnsharedAndFits;

// The host's window objects.
// Assumed: class-library window objects, whose window handle is the member
// at byte 0x20 of the object (after the table pointer and the command-target
// part of the class library's base classes on 32-bit Windows). HostView is
// such an object (the plug-in takes this handle as the parent of its hidden
// device window), and so is the main frame.
inline constexpr std::size_t kWindowHandleOffset = 0x20;
// HostView holds, at this offset, a pointer to the host's main frame window
// object, the window whose menu bar carries "PlugIn Control". The offset is
// the host's contract; that it is a class-library window object (handle at
// kWindowHandleOffset) is the assumption.
inline constexpr std::size_t kHostViewMainFrameOffset = 0x20B3C;

}  // namespace vexa::assumed
