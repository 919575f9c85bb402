// SPDX-License-Identifier: GPL-2.0-or-later
// Pins live in HAL's shared memory: each pin is a pointer (allocated with
// hal_malloc) that HAL points at the signal it is linked to; each parameter
// is the value itself, also in HAL's memory. The copies in and out run on the
// component's one thread, so the state needs no lock.
#include "hal/hal_pins.h"

#include <type_traits>

#include <hal.h>

#include "hal/options.h"

namespace quilex::hal {

static_assert(kHalNameLength == HAL_NAME_LEN, "the option checks use HAL's name limit");

struct HalPins::Row {
  PinDirection direction;
  PinField field;
  // A pin: the pointer HAL keeps pointing at the signal (hal_bit_t** ...).
  void* pin = nullptr;
  // A parameter: the value's storage in HAL's memory (hal_bit_t* ...).
  volatile void* parameter = nullptr;
};

namespace {

// The HAL type that holds a state field of type T.
template <typename T>
struct HalTypeOf;
template <>
struct HalTypeOf<bool> {
  using Type = hal_bit_t;
};
template <>
struct HalTypeOf<int32_t> {
  using Type = hal_s32_t;
};
template <>
struct HalTypeOf<uint32_t> {
  using Type = hal_u32_t;
};
template <>
struct HalTypeOf<double> {
  using Type = hal_float_t;
};

int NewPin(hal_pin_dir_t dir, hal_bit_t** p, int id, const char* n) {
  return hal_pin_bit_new(n, dir, p, id);
}
int NewPin(hal_pin_dir_t dir, hal_s32_t** p, int id, const char* n) {
  return hal_pin_s32_new(n, dir, p, id);
}
int NewPin(hal_pin_dir_t dir, hal_u32_t** p, int id, const char* n) {
  return hal_pin_u32_new(n, dir, p, id);
}
int NewPin(hal_pin_dir_t dir, hal_float_t** p, int id, const char* n) {
  return hal_pin_float_new(n, dir, p, id);
}
int NewParameter(hal_param_dir_t dir, hal_bit_t* p, int id, const char* n) {
  return hal_param_bit_new(n, dir, p, id);
}
int NewParameter(hal_param_dir_t dir, hal_s32_t* p, int id, const char* n) {
  return hal_param_s32_new(n, dir, p, id);
}
int NewParameter(hal_param_dir_t dir, hal_u32_t* p, int id, const char* n) {
  return hal_param_u32_new(n, dir, p, id);
}
int NewParameter(hal_param_dir_t dir, hal_float_t* p, int id, const char* n) {
  return hal_param_float_new(n, dir, p, id);
}

bool IsParameter(PinDirection d) {
  return d == PinDirection::ParameterReadOnly || d == PinDirection::ParameterReadWrite;
}

}  // namespace

HalPins::HalPins() = default;
HalPins::~HalPins() = default;

std::unique_ptr<HalPins> HalPins::Create(int componentId, const std::string& prefix,
                                         std::vector<PinEntry> table, std::string& error) {
  auto pins = std::make_unique<HalPins>();
  pins->m_rows.reserve(table.size());
  for (const PinEntry& entry : table) {
    const std::string name = prefix + "." + entry.name;
    Row row{entry.direction, entry.field};
    const int result = std::visit(
        [&](auto* field) -> int {
          using T = std::remove_pointer_t<decltype(field)>;
          using H = typename HalTypeOf<T>::Type;
          if (IsParameter(entry.direction)) {
            auto* storage = static_cast<H*>(hal_malloc(sizeof(H)));
            if (storage == nullptr) return -ENOMEM;
            *storage = *field;
            row.parameter = storage;
            return NewParameter(
                entry.direction == PinDirection::ParameterReadOnly ? HAL_RO : HAL_RW, storage,
                componentId, name.c_str());
          }
          auto** pointer = static_cast<H**>(hal_malloc(sizeof(H*)));
          if (pointer == nullptr) return -ENOMEM;
          row.pin = pointer;
          const int r = NewPin(entry.direction == PinDirection::In ? HAL_IN : HAL_OUT, pointer,
                               componentId, name.c_str());
          // An unlinked pin reads its own value: inputs start at the state's
          // start value (the PWM duties stored in the profile).
          if (r == 0) **pointer = *field;
          return r;
        },
        entry.field);
    if (result != 0) {
      error = "cannot create HAL pin " + name + " (error " + std::to_string(result) + ")";
      return nullptr;
    }
    pins->m_rows.push_back(row);
  }
  return pins;
}

void HalPins::ReadInputs() {
  for (Row& row : m_rows) {
    if (row.direction != PinDirection::In && row.direction != PinDirection::ParameterReadWrite)
      continue;
    std::visit(
        [&](auto* field) {
          using T = std::remove_pointer_t<decltype(field)>;
          using H = typename HalTypeOf<T>::Type;
          if (row.direction == PinDirection::In) {
            *field = static_cast<T>(**static_cast<H**>(row.pin));
          } else {
            *field = static_cast<T>(*static_cast<H*>(row.parameter));
          }
        },
        row.field);
  }
}

void HalPins::WriteOutputs() {
  for (Row& row : m_rows) {
    if (row.direction != PinDirection::Out && row.direction != PinDirection::ParameterReadOnly)
      continue;
    std::visit(
        [&](auto* field) {
          using T = std::remove_pointer_t<decltype(field)>;
          using H = typename HalTypeOf<T>::Type;
          if (row.direction == PinDirection::Out) {
            **static_cast<H**>(row.pin) = *field;
          } else {
            *static_cast<H*>(row.parameter) = *field;
          }
        },
        row.field);
  }
}

}  // namespace quilex::hal
