// Load and unload of DLLs bound to the run-time engine's support library (here its stand-in): a
// load attaches, an unload detaches, and a refused attach fails the load.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "exports.h"

namespace {

using Counter = LONG(__stdcall*)();

struct Runtime {
    HMODULE module = LoadLibraryA("instrsup.dll");  // held, so the counts live across the loads
    Counter attaches = reinterpret_cast<Counter>(
        reinterpret_cast<void*>(GetProcAddress(module, "standinAttachCount")));
    Counter detaches = reinterpret_cast<Counter>(
        reinterpret_cast<void*>(GetProcAddress(module, "standinDetachCount")));
};

TEST(Lifecycle, LoadAttachesAndUnloadDetaches) {
    Runtime runtime;
    ASSERT_NE(runtime.attaches, nullptr);
    for (const std::string& library : libraryFileNames()) {
        const LONG attachesBefore = runtime.attaches();
        const LONG detachesBefore = runtime.detaches();
        HMODULE module = LoadLibraryA(library.c_str());
        ASSERT_NE(module, nullptr) << library;
        EXPECT_EQ(runtime.attaches(), attachesBefore + 1) << library;
        EXPECT_EQ(runtime.detaches(), detachesBefore) << library;
        ASSERT_TRUE(FreeLibrary(module));
        EXPECT_EQ(runtime.detaches(), detachesBefore + 1) << library;
    }
}

TEST(Lifecycle, RefusedAttachFailsTheLoad) {
    Runtime runtime;
    ASSERT_NE(runtime.attaches, nullptr);
    for (const std::string& library : libraryFileNames()) {
        const LONG detachesBefore = runtime.detaches();
        SetEnvironmentVariableA("OSTREL_STANDIN_REFUSE_ATTACH", "1");
        HMODULE module = LoadLibraryA(library.c_str());
        SetEnvironmentVariableA("OSTREL_STANDIN_REFUSE_ATTACH", nullptr);
        EXPECT_EQ(module, nullptr) << library;
        EXPECT_EQ(runtime.detaches(), detachesBefore) << "no detach without an attach";
        if (module != nullptr) FreeLibrary(module);
    }
}

}  // namespace
