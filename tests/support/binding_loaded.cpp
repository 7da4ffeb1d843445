// Binding by name, as a host does it: LoadLibrary of each DLL, then OSTREL_GET_PROC (GetProcAddress
// into the export's PFN_ type) of each export. A missing DLL or export aborts the suite with its
// name.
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

void missingExport(const char* fileName, const char* exportName) {
    std::fprintf(stderr, "GetProcAddress(%s, %s) failed\n", fileName, exportName);
    std::abort();
}

Api bindAll() {
    Api bound{};
    // A repeated LoadLibrary of the same DLL only returns its handle again.
#define OSTREL_API_BIND(library, name, bytes)                         \
    bound.name = OSTREL_GET_PROC(loadLibrary(#library ".dll"), name); \
    if (bound.name == nullptr) missingExport(#library ".dll", #name);
    OSTREL_ALL_EXPORTS(OSTREL_API_BIND)
#undef OSTREL_API_BIND
    return bound;
}

}  // namespace

const Api& api() {
    static const Api bound = bindAll();
    return bound;
}
