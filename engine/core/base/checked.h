// Checked arithmetic and bounds tests: every size computed from outside input goes through these.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace ksw {

// a + b / a * b into *out; false on overflow (out then undefined).
template <class T>
[[nodiscard]] constexpr bool CheckedAdd(T a, T b, T* out) {
  return !__builtin_add_overflow(a, b, out);
}
template <class T>
[[nodiscard]] constexpr bool CheckedMul(T a, T b, T* out) {
  return !__builtin_mul_overflow(a, b, out);
}
template <class T>
[[nodiscard]] constexpr bool CheckedSub(T a, T b, T* out) {
  return !__builtin_sub_overflow(a, b, out);
}

// Saturating forms.
template <class T>
constexpr T SaturatingAdd(T a, T b) {
  T r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<T>::max() : r;
}
template <class T>
constexpr T SaturatingSub(T a, T b) {
  return a > b ? T(a - b) : T(0);
}

// [offset, offset + length) lies within [0, size).
constexpr bool RangeWithin(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

// Rounds value up to a multiple of step (step > 0); false on overflow.
template <class T>
[[nodiscard]] constexpr bool CheckedRoundUp(T value, T step, T* out) {
  if (step == 0) return false;
  T rem = value % step;
  if (rem == 0) {
    *out = value;
    return true;
  }
  return CheckedAdd<T>(value, T(step - rem), out);
}

// Narrowing that fails instead of truncating.
template <class To, class From>
[[nodiscard]] constexpr bool CheckedCast(From value, To* out) {
  static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
  if (!std::in_range<To>(value)) return false;
  *out = static_cast<To>(value);
  return true;
}

}  // namespace ksw
