/*
 * Locates the sample data from the running program's own path, with a plain relative folder as the
 * fallback.
 */
#include "examples_folder.h"

#include <filesystem>
#include <system_error>

#include "platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace ostrel::tool {
namespace {

std::filesystem::path executablePath() {
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result equal to the buffer size means the path was cut short, so it counts as unknown.
    if (length == 0 || length == MAX_PATH) return {};
    return std::filesystem::path(path, path + length);
#else
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
#endif
}

}  // namespace

std::string defaultExamplesFolder() {
    std::filesystem::path executable = executablePath();
    if (executable.empty()) return "examples";
    return utf8FromPath((executable.parent_path() / OSTREL_EXAMPLES_FROM_BIN).lexically_normal());
}

}  // namespace ostrel::tool
