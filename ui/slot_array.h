// A fixed table of control references indexed from 1, as the window's Tag-indexed tables are.
#pragma once

#include <array>
#include <cassert>

template <typename T, int N>
class SlotArray {
 public:
  static constexpr int size() { return N; }

  // Slot 1 to N; an empty slot holds nullptr.
  T*& operator[](int slot) {
    assert(slot >= 1 && slot <= N);
    return slots_[slot - 1];
  }
  T* operator[](int slot) const {
    assert(slot >= 1 && slot <= N);
    return slots_[slot - 1];
  }

 private:
  std::array<T*, N> slots_{};
};
