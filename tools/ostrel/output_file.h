// An output file written the safe way: into a temporary file in the output's folder, renamed over
// the output only once complete. Until then an earlier file of that name stays as it was, and a
// failure on the way removes the temporary file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace ostrel::tool {

class AtomicOutputFile {
public:
    // Creates the temporary file; throws ConvertFailure (exit code 2) when it cannot.
    explicit AtomicOutputFile(const std::string& path);
    // Without commit(): the temporary file is removed, the output untouched.
    ~AtomicOutputFile();
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

    void write(std::string_view bytes);
    // Completes the temporary file and puts it in the output's place.
    void commit();

private:
    [[noreturn]] void fail(const std::string& reason);
    void discard();

    std::string path_;
    std::string temporaryPath_;
    std::FILE* file_ = nullptr;
};

}  // namespace ostrel::tool
