// Kernel objects behind HANDLE values: every subsystem that hands out a
// kernel handle (devices, mutexes) stores its object here, so that
// CloseHandle can free any of them.
#pragma once

#include <memory>
#include <typeinfo>

#include "sim/ce_api.h"

namespace sim::kernel {

struct Object {
    virtual ~Object() = default;
};

HANDLE Insert(std::unique_ptr<Object> object);
Object* Lookup(HANDLE handle);
// The object behind `handle` when it is exactly a T (not a kind derived
// from T), else null.
template <class T>
T* LookupAs(HANDLE handle) {
    Object* object = Lookup(handle);
    return object != nullptr && typeid(*object) == typeid(T) ? static_cast<T*>(object) : nullptr;
}
bool Close(HANDLE handle);
size_t LiveCount();

}  // namespace sim::kernel
