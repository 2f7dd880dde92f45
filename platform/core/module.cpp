/*
 * Finds a module's file and looks up one function in it through the dynamic loader.
 */
#include "core/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <system_error>

namespace sim {
namespace {

// What the loader said of the last failure; dlerror() may say nothing.
std::string LoaderError() {
    const char* text = dlerror();
    return text ? text : "no reason given";
}

}  // namespace

std::filesystem::path ModulePath(const char* name, const char* builtDir) {
    std::error_code ignored;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
    std::filesystem::path beside = self.parent_path() / name;
    // With the link unreadable, `beside` is a bare name that would be looked up in the working
    // directory, so it is passed over.
    if (!self.empty() && access(beside.c_str(), F_OK) == 0) return beside;
    return std::filesystem::path(builtDir) / name;
}

void* LoadModuleEntry(const std::filesystem::path& path, const char* entry,
                      std::string* loaderError) {
    loaderError->clear();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        *loaderError = LoaderError();
        return nullptr;
    }
    // The module is never closed, so the returned address stays valid.
    return dlsym(module, entry);
}

}  // namespace sim
