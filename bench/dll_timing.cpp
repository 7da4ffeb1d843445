// The driver for the DLLs under Wine: the exports bound by name, as a host binds them, and every
// case timed (bench_run.h), or those whose name contains the first argument; then the table.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "bench_run.h"

namespace {

// Binds one export by name, as a host does; a repeated LoadLibrary only returns the handle again.
template <class Pointer>
void bind(Pointer& pointer, const char* fileName, const char* name) {
    HMODULE module = LoadLibraryA(fileName);
    if (module == nullptr) {
        std::fprintf(stderr, "LoadLibrary(%s) failed: error %lu\n", fileName, GetLastError());
        std::exit(1);
    }
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) {
        std::fprintf(stderr, "GetProcAddress(%s) failed\n", name);
        std::exit(1);
    }
    pointer = reinterpret_cast<Pointer>(reinterpret_cast<void*>(address));
}

}  // namespace

int main(int argc, char** argv) {
    bench::Exports exports;
#define OSTREL_BENCH_BIND(library, name) bind(exports.name, #library ".dll", #name);
    OSTREL_BENCH_EXPORTS(OSTREL_BENCH_BIND)
#undef OSTREL_BENCH_BIND
    const std::string filter = argc > 1 ? argv[1] : "";
    std::printf("%s", bench::formatTable(bench::runAllCases(exports, filter)).c_str());
    return 0;
}
