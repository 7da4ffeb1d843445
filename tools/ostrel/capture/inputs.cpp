/*
 * Opens inputs and reads them forward until readSome returns 0, so a pipe serves as well as a
 * file. Text and captures both come through openInput, whose `owned` flag travels with the handle
 * so that standard input is never closed here. Errors leave through failInput, which the code
 * relies on not to return.
 */
#include "inputs.h"

#include <bit>
#include <cerrno>
#include <vector>

#include "setup_file.h"
#include "tool_error.h"

namespace ostrel::tool {

namespace {

// Opens an input for reading, refusing folders and naming what went wrong. The file is opened
// before anything else looks at it: a look of its own would take a FIFO's data.
FileHandle openInput(const std::string& path, bool& owned) {
    owned = false;
    if (path == "-") return standardInput();
    const std::string folder = path + ": cannot be read: a folder, not a file";
    FileHandle file = openForReading(path);
    if (file == kNoFile) {
        // Saved first, as the look at the path may change errno.
        int error = errno;
        if (pathKind(path) == PathKind::Directory) failInput(folder);
        failInput(path + ": cannot be read: " + systemReason(error));
    }
    // Some systems refuse to open a folder, others open it and fail only at the read, hence a
    // check on either side of a successful open.
    if (isDirectory(file)) {
        // `owned` is still false and the caller gets no handle, so nobody else would close it.
        closeFile(file);
        failInput(folder);
    }
    owned = true;
    return file;
}

}  // namespace

std::string inputName(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

std::string readInputText(const std::string& path, size_t limit) {
    bool owned = false;
    FileHandle file = openInput(path, owned);
    std::string text;
    std::vector<char> buffer(size_t{1} << 16);
    for (;;) {
        int64_t got = readSome(file, buffer.data(), buffer.size());
        if (got < 0) {
            int error = errno;
            if (owned) closeFile(file);
            failInput(inputName(path) + ": cannot be read: " + systemReason(error));
        }
        if (got == 0) break;
        text.append(buffer.data(), static_cast<size_t>(got));
        // Tested after a whole read, so the text can exceed the limit by up to a buffer; a size
        // above the limit tells the caller that the input is too long.
        if (text.size() > limit) break;
    }
    if (owned) closeFile(file);
    return text;
}

void refuseOutputOverInputs(const std::string& outputPath,
                            std::initializer_list<const std::string*> inputs, const char* run) {
    if (outputPath == "-") return;
    for (const std::string* input : inputs)
        if (*input != "-" && sameFile(outputPath, *input))
            failInput(outputPath + ": is an input of this " + run);
}

void checkCaptureCommand(const std::string& setupPath, const std::string& capturePath,
                         const std::string& outputPath, const char* run) {
    // Both would draw on one stream, and the bytes taken for the setup would be lost to the
    // capture.
    if (setupPath == "-" && capturePath == "-")
        failInput("SETUP and RAW: only one of them can be standard input (-)");
    refuseOutputOverInputs(outputPath, {&capturePath, &setupPath}, run);
}

CaptureSource::CaptureSource(const std::string& path) : name_(inputName(path)) {
    // If this throws there is nothing left to close, and the destructor does not run.
    file_ = openInput(path, ownsFile_);
    size_ = regularFileSize(file_);
}

CaptureSource::~CaptureSource() {
    if (ownsFile_) closeFile(file_);
}

int64_t CaptureSource::readFrames(uint32_t* words, int64_t frames, int frameLength) {
    const int64_t frameBytes = int64_t{4} * frameLength;
    char* bytes = reinterpret_cast<char*>(words);
    const int64_t wanted = frames * frameBytes;
    int64_t got = 0;
    // A pipe may deliver fewer bytes than asked before its end, so only a read of 0 ends the
    // capture; a short read taken for the end would cut it off.
    while (got < wanted) {
        int64_t read = readSome(file_, bytes + got, static_cast<size_t>(wanted - got));
        if (read < 0) failInput(name_ + ": read failed: " + systemReason(errno));
        if (read == 0) break;
        got += read;
    }
    // Counts the bytes of a part frame too.
    bytesRead_ += got;
    // At the end: the bytes past the last whole frame are a part frame.
    if (got < wanted) trailing_ = got % frameBytes;
    // With 64-word frames of 256 bytes, 1000 bytes got of 1024 wanted make 3 whole frames and 232
    // trailing bytes.
    int64_t whole = got / frameBytes;
    if constexpr (std::endian::native == std::endian::big) {
        for (int64_t i = 0; i < whole * frameLength; ++i) {
            uint32_t w = words[i];
            // Reverses the four bytes: 0x11223344 becomes 0x44332211.
            words[i] = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
        }
    }
    return whole;
}

Setup readSetupFile(const std::string& path) {
    // One byte past the host layer's limit is enough for it to refuse the text.
    return host::readSetup(readInputText(path, host::kSetupTextLimit + 1), inputName(path));
}

}  // namespace ostrel::tool
