// What the tool needs of the operating system, written once for POSIX and once for Windows: the
// command line and paths as UTF-8 (on Windows through the wide-character interfaces, so that every
// path works whatever the ANSI code page), raw reads and writes that tell a pipe's end from a
// failure, and the temporary files that an interruption must not leave behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::tool {

// The arguments as UTF-8, program name first.
std::vector<std::string> commandLine(int argc, char** argv);

// Standard input and output in binary mode (the same bytes on every platform), text for a Windows
// console written through the wide-character console API (files and pipes take UTF-8), and the
// signals that would end the process without a word (a closed pipe, a file-size limit) turned
// into write errors that are reported.
void prepareProcess();
// Before the process ends: everything written to a Windows console has reached it.
void finishOutput();

// Flushes what the C and C++ streams hold for standard output. Returns 0, or the reason the output
// could not be written as an errno value (on Windows read off the failed write itself, which the
// C run-time's errno does not keep), -1 when no reason is known.
int flushStandardOutput();

// Ends the process as a closed pipe on standard output ends established Unix tools, without a
// word: natively by SIGPIPE, on Windows with its status as a shell shows it (kExitClosedPipe).
[[noreturn]] void endForClosedPipe();

// Where the 32-bit Windows tool delay-loads the libraries' DLLs: loads them and, for the DLLs bound
// to the run-time engine, its support library first; throws ToolError naming what is missing.
// Elsewhere the loader has found the libraries before main.
void requireLibraries();

std::filesystem::path pathFromUtf8(const std::string& path);
std::string utf8FromPath(const std::filesystem::path& path);

// fopen of a UTF-8 path; null with errno set on failure.
std::FILE* openFile(const std::string& path, const char* mode);

// The C run-time's text for an errno value.
std::string systemReason(int error);

enum class PathKind { Missing, Regular, Directory, Other };
PathKind pathKind(const std::string& path);

// Whether both paths name one existing file.
bool sameFile(const std::string& first, const std::string& second);

// A file opened for raw reads or writes: a descriptor natively, a handle on Windows.
using FileHandle = intptr_t;
inline constexpr FileHandle kNoFile = -1;

FileHandle standardInput();
FileHandle standardOutput();
bool isTerminal(FileHandle file);
bool isTerminal(std::FILE* stream);

// Each returns kNoFile, or false, with errno set on failure.
FileHandle openForReading(const std::string& path);
// An existing file that is not a regular one (a device, a FIFO), written in place.
FileHandle openForWriting(const std::string& path);
// A new file; fails with EEXIST when `path` exists.
FileHandle createNewFile(const std::string& path);
bool closeFile(FileHandle file);
bool isDirectory(FileHandle file);

// Up to `bytes` bytes; 0 only at the end of the file or when the pipe's writer has gone, -1 on
// failure.
int64_t readSome(FileHandle file, void* buffer, size_t bytes);
bool writeAll(FileHandle file, const void* data, size_t bytes);
// The size of a regular file; none for pipes, FIFOs and devices.
std::optional<int64_t> regularFileSize(FileHandle file);
std::optional<int64_t> currentOffset(FileHandle file);
bool seekTo(FileHandle file, int64_t offset);

// Replaces `target` by `source` in one step; false with errno set on failure.
bool replaceFile(const std::string& source, const std::string& target);
bool removeFile(const std::string& path);
unsigned processId();
// The processors this process may run on (natively its CPU affinity), at least 1.
int processorCount();

// `path` with its symbolic links followed to the final target (which may not exist yet).
std::string finalTarget(const std::string& path);
// The descriptor a path such as /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N names.
std::optional<int> descriptorOfPath(const std::string& path);
// A handle of its own to descriptor `descriptor` (1 is standard output); kNoFile with errno set
// when the process has no such descriptor.
FileHandle duplicateDescriptor(int descriptor);
// Whether `path` names the file that standard input reads (same device and file number).
bool isStandardInputFile(const std::string& path);

// Temporary files that are being written. On Ctrl+C or a termination request each is removed, or
// renamed to its `partial` name when that is not empty and it holds a whole piece, before the
// process ends; natively the process then ends by the signal, on Windows with kExitInterrupted.
void installInterruptCleanup();
// A new temporary file for the next content of `target`, in its folder, registered for the
// cleanup, which owns the returned handle (`registration` is what the calls below take). On Linux
// it has no name until the commit (O_TMPFILE), so that even SIGKILL or a power cut leaves nothing
// behind; elsewhere it is
// ".NAME.<pid>-<n>.tmp", and such files of NAME whose process no longer runs are removed first.
// Natively it takes the mode, and where permitted the owner, of a regular file it replaces.
// Returns kNoFile with errno set on failure.
FileHandle createTransientFile(const std::string& target, const std::string& partial,
                               int& registration);
// The file's first `bytes` bytes are whole pieces: a partial file is cut back to them and kept
// only once a mark is made, with `note` (a line) on stderr.
void markTransientFile(int registration, int64_t bytes, const std::string& note);
// Closes the file and puts it in place of `target`; false with errno set when that fails (it is
// then still registered). Once an output is committed the
// run has succeeded: natively the cleanup signals stay blocked from then on, on Windows the
// console handler no longer ends the process.
bool commitTransientFile(int registration, const std::string& target);
// Removes the temporary file, or keeps its marked part under its partial name, closes it and
// forgets it.
void discardTransientFile(int registration);

// Runs `step` with an interruption's cleanup held off until it returns: natively the signals are
// blocked on the calling thread, on Windows the console handler waits. A write to a temporary file
// made in such a step is in a partial file whole or not at all. Threads started in it keep the
// signals blocked for good, so that they reach only the thread that writes the output.
void holdingInterruptions(const std::function<void()>& step);

}  // namespace ostrel::tool
