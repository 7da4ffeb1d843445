// The native driver: the shared libraries bound by name, as the DLL driver binds the DLLs, and
// every case timed (bench_run.h), or those whose name contains the first argument; then the table.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "bench_run.h"

namespace {

// Binds one export of a library by its file name; a repeated dlopen only returns the handle again.
// The libraries come from beside the program, or from LD_LIBRARY_PATH when it is set.
template <class Pointer>
void bind(Pointer& pointer, const char* fileName, const char* name) {
    void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "dlopen(%s) failed: %s\n", fileName, dlerror());
        std::exit(1);
    }
    void* address = dlsym(library, name);
    if (address == nullptr) {
        std::fprintf(stderr, "dlsym(%s) failed\n", name);
        std::exit(1);
    }
    pointer = reinterpret_cast<Pointer>(address);
}

}  // namespace

int main(int argc, char** argv) {
    bench::Exports exports;
#define OSTREL_BENCH_BIND(library, name) bind(exports.name, "lib" #library ".so.1", #name);
    OSTREL_BENCH_EXPORTS(OSTREL_BENCH_BIND)
#undef OSTREL_BENCH_BIND
    const std::string filter = argc > 1 ? argv[1] : "";
    std::printf("%s", bench::formatTable(bench::runAllCases(exports, filter)).c_str());
    return 0;
}
