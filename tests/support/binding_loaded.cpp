// Binding by name, as a host does it: LoadLibrary of each DLL, then GetProcAddress of each export.
// A missing DLL or export aborts the suite with its name.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "api.h"

namespace {

HMODULE loadLibrary(const char* fileName) {
    HMODULE module = LoadLibraryA(fileName);
    if (module == nullptr) {
        std::fprintf(stderr, "LoadLibrary(%s) failed: error %lu\n", fileName, GetLastError());
        std::abort();
    }
    return module;
}

template <class Pointer>
void bind(Pointer& pointer, const char* fileName, const char* exportName) {
    // A repeated LoadLibrary of the same DLL only returns its handle again.
    FARPROC address = GetProcAddress(loadLibrary(fileName), exportName);
    if (address == nullptr) {
        std::fprintf(stderr, "GetProcAddress(%s, %s) failed\n", fileName, exportName);
        std::abort();
    }
    pointer = reinterpret_cast<Pointer>(reinterpret_cast<void*>(address));
}

Api bindAll() {
    Api bound{};
#define OSTREL_API_BIND(library, name, bytes) bind(bound.name, #library ".dll", #name);
    OSTREL_ALL_EXPORTS(OSTREL_API_BIND)
#undef OSTREL_API_BIND
    return bound;
}

}  // namespace

const Api& api() {
    static const Api bound = bindAll();
    return bound;
}

const char* bindingName() {
    return "loaded by name";
}
