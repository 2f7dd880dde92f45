// Kernel objects behind HANDLE values: every subsystem that hands out a
// kernel handle (devices, mutexes) stores its object here, so that
// CloseHandle can free any of them.
#pragma once

#include <memory>

#include "sim/ce_api.h"

namespace sim::kernel {

struct Object {
    virtual ~Object() = default;
};

HANDLE Insert(std::unique_ptr<Object> object);
Object* Lookup(HANDLE handle);
template <class T>
T* LookupAs(HANDLE handle) {
    return dynamic_cast<T*>(Lookup(handle));
}
bool Close(HANDLE handle);
size_t LiveCount();

}  // namespace sim::kernel
