// The built DLLs as a host's loader sees them: exactly the listed exports, by undecorated name,
// imports from system DLLs only (plus the run-time engine's support library when bound to it), and
// a version resource that carries the version of the public header.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "exports.h"
#include "ostrel_version.h"

namespace {

using Names = std::set<std::string>;

// Expands the export list once with a macro that keeps only library and name; the byte count is
// ignored here. A library appears in the map only if the list has an entry for it, and the three
// tests load just the libraries in this map.
std::map<std::string, Names> expectedExports() {
    std::map<std::string, Names> expected;
// Both arguments are turned into text, so library abc with name f becomes expected["abc.dll"]
// holding "f".
#define OSTREL_EXPECT_EXPORT(library, name, bytes) expected[#library ".dll"].insert(#name);
    OSTREL_ALL_EXPORTS(OSTREL_EXPECT_EXPORT)
#undef OSTREL_EXPECT_EXPORT
    return expected;
}

// A module handle is the address at which the image is mapped, so the headers are read in place.
// The returned reference points into that image and holds only while the module stays loaded.
const IMAGE_DATA_DIRECTORY& directory(HMODULE module, int entry) {
    auto* base = reinterpret_cast<const unsigned char*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->OptionalHeader.DataDirectory[entry];
}

// Copies the names into strings, so the result stays usable after FreeLibrary.
Names exportedNames(HMODULE module) {
    auto* base = reinterpret_cast<const unsigned char*>(module);
    const IMAGE_DATA_DIRECTORY& entry = directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
    Names names;
    // Without an export directory the address below would lead back to the image's own header, so
    // stop first.
    if (entry.Size == 0) return names;
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    // The table holds offsets from the image base, not pointers, so each name takes a second
    // addition of base.
    auto* nameTable = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char*>(base + nameTable[i]));
    // Every exported function has a name: no export by ordinal only.
    EXPECT_EQ(exports->NumberOfFunctions, exports->NumberOfNames);
    return names;
}

Names importedLibraries(HMODULE module) {
    auto* base = reinterpret_cast<const unsigned char*>(module);
    const IMAGE_DATA_DIRECTORY& entry = directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
    Names libraries;
    auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + entry.VirtualAddress);
    // The descriptors carry no count: an entry whose Name is zero ends them. The size is tested
    // first because without an import directory there is no descriptor to read.
    for (; entry.Size != 0 && import->Name != 0; ++import) {
        std::string name = reinterpret_cast<const char*>(base + import->Name);
        // Windows ignores case in module names, so KERNEL32.dll has to match the lower-case entry
        // kernel32.dll.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        libraries.insert(name);
    }
    return libraries;
}

TEST(ExportTable, ExactlyTheListedNamesUndecorated) {
    for (const auto& [library, names] : expectedExports()) {
        HMODULE module = LoadLibraryA(library.c_str());
        ASSERT_NE(module, nullptr) << library;
        // Comparing whole sets fails on a missing name as well as on an extra or decorated one.
        EXPECT_EQ(exportedNames(module), names) << library;
        FreeLibrary(module);
    }
}

TEST(ExportTable, ImportsOnlySystemLibraries) {
    Names allowed = {"kernel32.dll", "msvcrt.dll"};
#ifdef OSTREL_CVI_RUNTIME
    allowed.insert("instrsup.dll");
#endif
    for (const auto& [library, names] : expectedExports()) {
        HMODULE module = LoadLibraryA(library.c_str());
        ASSERT_NE(module, nullptr) << library;
        for (const std::string& imported : importedLibraries(module))
            EXPECT_TRUE(allowed.count(imported)) << library << " imports " << imported;
        FreeLibrary(module);
    }
}

TEST(VersionResource, CarriesTheHeadersVersion) {
    for (const auto& [library, names] : expectedExports()) {
        HMODULE module = LoadLibraryA(library.c_str());
        ASSERT_NE(module, nullptr) << library;
        char path[MAX_PATH];
        // The path is asked for while the handle is still valid; the version calls below work from
        // the file.
        ASSERT_NE(GetModuleFileNameA(module, path, MAX_PATH), 0u) << library;
        FreeLibrary(module);

        DWORD handle = 0;
        // A size of zero, the call's failure result, gives an empty string, which the next check
        // catches.
        std::string resource(GetFileVersionInfoSizeA(path, &handle), '\0');
        ASSERT_FALSE(resource.empty()) << library << " has no version resource";
        ASSERT_TRUE(
            GetFileVersionInfoA(path, 0, static_cast<DWORD>(resource.size()), resource.data()));
        // This pointer and the text below point into resource, which must outlive them.
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT size = 0;
        ASSERT_TRUE(VerQueryValueA(resource.data(), "\\", reinterpret_cast<void**>(&fixed), &size));
        // Major sits in the high 16 bits and minor in the low ones: 2.3 is 0x00020003.
        EXPECT_EQ(fixed->dwFileVersionMS, DWORD(OSTREL_VERSION_MAJOR) << 16 | OSTREL_VERSION_MINOR)
            << library;
        EXPECT_EQ(fixed->dwFileVersionLS, DWORD(OSTREL_VERSION_PATCH) << 16) << library;
        char* text = nullptr;
        ASSERT_TRUE(VerQueryValueA(resource.data(), "\\StringFileInfo\\040904B0\\ProductVersion",
                                   reinterpret_cast<void**>(&text), &size));
        EXPECT_STREQ(text, OSTREL_VERSION_STRING) << library;
    }
}

}  // namespace
