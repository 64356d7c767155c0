#pragma once
// The parts of the parameter interface that every object kind with a fixed table of
// parameters answers alike, and raw access to parameter buffers.

#include <cstring>
#include <iterator>

#include "scene/object3d.h"

// Count, types and names from Derived::kParams (a T_ParamDesc array); Derived itself reads
// and writes the values. Placed between a kind and its base class.
template <class Base, class Derived> class T_ParamTableObject : public Base {
 public:
  using Base::Base;

  int GetParamCount() const override { return static_cast<int>(std::size(Derived::kParams)); }
  T_ParamType GetParamType(int index) const override {
    return ParamTable_GetType(Derived::kParams, GetParamCount(), index);
  }
  const char16_t* GetParamName(int index) const override {
    return ParamTable_GetName(Derived::kParams, GetParamCount(), index);
  }
};

// Parameter buffers are untyped: values go in and out byte for byte.
template <class T> T Param_Read(const void* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}
template <class T> void* Param_Write(void* buffer, const T& value) {
  std::memcpy(buffer, &value, sizeof value);
  return buffer;
}
