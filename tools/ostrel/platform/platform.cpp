#include "platform.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>
#include <system_error>
#include <thread>

#include "tool_error.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h must come first.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ostrel::tool {

namespace fs = std::filesystem;

fs::path pathFromUtf8(const std::string& path) {
    return fs::path(std::u8string(path.begin(), path.end()));
}

std::string utf8FromPath(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string systemReason(int error) {
    return std::strerror(error);
}

bool sameFile(const std::string& first, const std::string& second) {
    std::error_code error;
    return fs::equivalent(pathFromUtf8(first), pathFromUtf8(second), error) && !error;
}

namespace {

// The temporary files an interruption must clean up. The handler only reads the table; changes
// are made with the handler kept out (signals blocked natively, a lock on Windows).
struct TransientFile {
    bool used = false;
    // The named file; for an unnamed one, the name it is linked under on its way into place.
    fs::path temporary;
    fs::path partial;  // empty: remove the file
    bool unnamed = false;
    FileHandle file = kNoFile;
    char descriptorPath[32] = {};  // an unnamed file's /proc/self/fd/N
    int64_t wholeBytes = -1;       // -1: nothing worth keeping yet
    std::string note;              // said on stderr when the partial file is kept
};
std::array<TransientFile, 4> transientFiles;
// Set once an output is in place: an interruption can no longer undo the run.
bool outputCommitted = false;

// "<pid>-<n>.tmp" after a temporary file's ".NAME." prefix: the process that made it.
std::optional<unsigned long long> temporaryOwner(std::string_view rest) {
    constexpr std::string_view kSuffix = ".tmp";
    if (rest.size() <= kSuffix.size() || rest.substr(rest.size() - kSuffix.size()) != kSuffix)
        return std::nullopt;
    rest.remove_suffix(kSuffix.size());
    size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return std::nullopt;
    auto digits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(rest.substr(dash + 1))) return std::nullopt;
    unsigned long long owner = 0;
    auto result = std::from_chars(rest.data(), rest.data() + dash, owner);
    if (result.ec != std::errc() || result.ptr != rest.data() + dash) return std::nullopt;
    return owner;
}

bool processRunning(unsigned long long id);

// Temporary files of `target` that a process left behind when it was killed.
void removeStaleTemporaries(const fs::path& folder, const std::string& prefix) {
    std::error_code error;
    fs::directory_iterator entry(folder.empty() ? fs::path(".") : folder, error), end;
    for (; !error && entry != end; entry.increment(error)) {
        std::string name = utf8FromPath(entry->path().filename());
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::optional<unsigned long long> owner =
            temporaryOwner(std::string_view(name).substr(prefix.size()));
        if (!owner || *owner == processId() || processRunning(*owner)) continue;
        removeFile(utf8FromPath(entry->path()));
    }
}

// Enters a temporary file in the table; throws ToolError when the table is full.
int registerTransient(const fs::path& temporary, const std::string& partial, bool unnamed,
                      FileHandle file);

// ".NAME.": how the temporary files of target NAME start.
std::string temporaryPrefix(const fs::path& target) {
    std::string prefix = ".";
    prefix += utf8FromPath(target.filename());
    prefix += '.';
    return prefix;
}

// The name of a temporary file beside the target: "<folder>/.<name>.<pid>-<n>.tmp".
std::string temporaryName(const fs::path& folder, const std::string& prefix, int attempt) {
    return utf8FromPath(folder / pathFromUtf8(prefix + std::to_string(processId()) + "-" +
                                              std::to_string(attempt) + ".tmp"));
}

}  // namespace

#ifdef _WIN32

namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        length);
    return result;
}

std::string narrow(const wchar_t* text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.pop_back();  // the terminating zero
    return result;
}

// Sets errno from the thread's last Windows error.
void setErrnoFromWindows() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED:
            errno = EPIPE;
            break;
        case ERROR_DIRECTORY:
            errno = EISDIR;
            break;
        default:
            errno = EIO;
            break;
    }
}

#ifdef OSTREL_DELAY_LOADED_LIBRARIES
// The system's text for a Windows error, without its line end.
std::string windowsReason(DWORD error) {
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = length != 0 ? narrow(text) : "error " + std::to_string(error);
    if (text != nullptr) LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}
#endif

HANDLE handleOf(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

FileHandle fileOf(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE || handle == nullptr
               ? kNoFile
               : reinterpret_cast<FileHandle>(handle);
}

FileHandle openHandle(const std::string& path, DWORD access, DWORD disposition) {
    HANDLE handle = CreateFileW(wide(path).c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) setErrnoFromWindows();
    return fileOf(handle);
}

CRITICAL_SECTION transientLock;

struct TransientLock {
    TransientLock() { EnterCriticalSection(&transientLock); }
    ~TransientLock() { LeaveCriticalSection(&transientLock); }
};

bool processRunning(unsigned long long id) {
    if (id > 0xFFFFFFFF) return true;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

void writeNote(const std::string& note) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), note.data(), static_cast<DWORD>(note.size()),
              &written, nullptr);
}

// Cuts the file back to its marked part and renames it to its partial name; the handle stays
// open (the file was opened for sharing its deletion and renaming).
bool keepAsPartial(const TransientFile& file) {
    LARGE_INTEGER whole{};
    whole.QuadPart = file.wholeBytes;
    if (file.file != kNoFile && SetFilePointerEx(handleOf(file.file), whole, nullptr, FILE_BEGIN))
        SetEndOfFile(handleOf(file.file));
    return MoveFileExW(file.temporary.c_str(), file.partial.c_str(), MOVEFILE_REPLACE_EXISTING) !=
           0;
}

void dropTemporary(const TransientFile& file) {
    DeleteFileW(file.temporary.c_str());
}

// Runs on a thread of its own. The lock is kept to the end, so no commit can follow the cleanup.
// After a commit the event is let pass: the run has succeeded and ends as it would have.
BOOL WINAPI onConsoleEvent(DWORD) {
    EnterCriticalSection(&transientLock);
    if (outputCommitted) {
        LeaveCriticalSection(&transientLock);
        return TRUE;
    }
    for (const TransientFile& file : transientFiles) {
        if (!file.used) continue;
        if (!file.partial.empty() && file.wholeBytes >= 0 && keepAsPartial(file))
            writeNote(file.note);
        else
            dropTemporary(file);
    }
    TerminateProcess(GetCurrentProcess(), kExitInterrupted);
    return TRUE;
}

// Text for a console goes through the wide-character console API, which shows every character
// whatever the console's code page: standard output and standard error, where they are a console,
// are redirected into one pipe (one, so that their lines keep their order), and a thread writes
// what comes out of it to the console with WriteConsoleW. Files and pipes take the UTF-8 bytes as
// they are. The console's code page is never changed, so there is nothing to restore at exit.
class ConsoleRelay {
public:
    // Starts relaying the streams that are a console; does nothing when neither is.
    void start() {
        DWORD mode = 0;
        HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        outputIsConsole_ = GetFileType(output) == FILE_TYPE_CHAR && GetConsoleMode(output, &mode);
        errorIsConsole_ = GetFileType(error) == FILE_TYPE_CHAR && GetConsoleMode(error, &mode);
        if (!outputIsConsole_ && !errorIsConsole_) return;
        // A handle of its own: redirecting a descriptor closes the handle it held.
        DuplicateHandle(GetCurrentProcess(), outputIsConsole_ ? output : error, GetCurrentProcess(),
                        &console_, 0, FALSE, DUPLICATE_SAME_ACCESS);
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd_, &writeEnd, nullptr, 0)) {
            outputIsConsole_ = errorIsConsole_ = false;
            return;
        }
        if (outputIsConsole_) redirect(stdout, STD_OUTPUT_HANDLE, writeEnd);
        if (errorIsConsole_) redirect(stderr, STD_ERROR_HANDLE, writeEnd);
        CloseHandle(writeEnd);
        thread_ = std::thread([this] { relay(); });
    }

    // Whether `stream` was a console before it was redirected.
    bool isConsole(std::FILE* stream) const {
        return stream == stdout ? outputIsConsole_ : stream == stderr && errorIsConsole_;
    }

    // Everything written has reached the console: the write ends are closed and the thread has
    // written what was left in the pipe.
    void finish() {
        if (!thread_.joinable()) return;
        std::fflush(stdout);
        std::fflush(stderr);
        if (outputIsConsole_) close(stdout, STD_OUTPUT_HANDLE);
        if (errorIsConsole_) close(stderr, STD_ERROR_HANDLE);
        thread_.join();
        CloseHandle(readEnd_);
        CloseHandle(console_);
    }

private:
    static void redirect(std::FILE* stream, DWORD which, HANDLE writeEnd) {
        HANDLE copy = nullptr;
        DuplicateHandle(GetCurrentProcess(), writeEnd, GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_BINARY);
        _dup2(descriptor, _fileno(stream));
        _close(descriptor);
        SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
    }

    static void close(std::FILE* stream, DWORD which) {
        // Descriptor and handle are one; a null handle keeps later writes out of a closed pipe.
        _close(_fileno(stream));
        SetStdHandle(which, nullptr);
    }

    void relay() {
        char bytes[4096];
        std::string pending;  // a character split between two reads waits for its other bytes
        DWORD got = 0;
        while (ReadFile(readEnd_, bytes, sizeof bytes, &got, nullptr) && got != 0) {
            pending.append(bytes, got);
            size_t whole = wholeCharacters(pending);
            show(pending.substr(0, whole));
            pending.erase(0, whole);
        }
        show(pending);
    }

    // The length of the longest prefix of `text` that ends with a whole UTF-8 character.
    static size_t wholeCharacters(const std::string& text) {
        size_t end = text.size();
        for (size_t back = 1; back <= 3 && back <= end; ++back) {
            unsigned char c = static_cast<unsigned char>(text[end - back]);
            if ((c & 0xC0) == 0x80) continue;  // a continuation byte
            size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            return length > back ? end - back : end;
        }
        return end;
    }

    void show(const std::string& text) {
        const std::wstring units = wide(text);
        const wchar_t* next = units.data();
        size_t left = units.size();
        while (left > 0) {
            DWORD written = 0;
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 8192));
            if (!WriteConsoleW(console_, next, chunk, &written, nullptr) || written == 0) return;
            next += written;
            left -= written;
        }
    }

    bool outputIsConsole_ = false;
    bool errorIsConsole_ = false;
    HANDLE console_ = nullptr;
    HANDLE readEnd_ = nullptr;
    std::thread thread_;
};

ConsoleRelay consoleRelay;

}  // namespace

// Asked of the file itself: devices (NUL, or /dev/null under Wine) are no regular files.
PathKind pathKind(const std::string& path) {
    HANDLE handle = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Missing
                                                                              : PathKind::Other;
    }
    PathKind kind = PathKind::Other;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information))
        kind = information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::Directory
                                                                       : PathKind::Regular;
    CloseHandle(handle);
    return kind;
}

std::vector<std::string> commandLine(int argc, char** argv) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) result.push_back(narrow(arguments[i]));
    LocalFree(arguments);
    return result;
}

void prepareProcess() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    consoleRelay.start();
}

int flushStandardOutput() {
    // The C run-time writes each printf at once, so a failure comes from that write, whose errno
    // is kept: a flush of nothing after it would clear it.
    int earlier = std::ferror(stdout) ? errno : 0;
    std::cout.flush();
    bool written = std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good();
    if (written) return 0;
    // The run-time reports a pipe whose reader has gone as EINVAL, and only a write that carries
    // a byte finds out (one of nothing succeeds): a line end, into an output that already failed.
    int reason = earlier != 0 ? earlier : errno;
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD sent = 0;
    if (reason == EINVAL && GetFileType(output) == FILE_TYPE_PIPE &&
        !WriteFile(output, "\n", 1, &sent, nullptr)) {
        DWORD error = GetLastError();
        if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
            error == ERROR_PIPE_NOT_CONNECTED)
            return EPIPE;
    }
    return reason != 0 ? reason : -1;
}

void requireLibraries() {
#ifdef OSTREL_DELAY_LOADED_LIBRARIES
#ifdef OSTREL_CVI_RUNTIME
    if (LoadLibraryW(L"instrsup.dll") == nullptr)
        throw ToolError(kExitInternalError,
                        "instrsup.dll cannot be loaded: the DLLs of this build need the run-time "
                        "engine's support library; install the run-time engine, or put "
                        "instrsup.dll beside ostrel.exe (" +
                            windowsReason(GetLastError()) + ")");
#endif
    // Loaded here, the DLLs are in place when a delay-load thunk binds its export on the first
    // call.
    for (const char* name : {"ostrel_math.dll", "ostrelm_math.dll"}) {
        if (LoadLibraryA(name) == nullptr)
            throw ToolError(kExitInternalError, std::string(name) +
                                                    " cannot be loaded: it belongs beside "
                                                    "ostrel.exe (" +
                                                    windowsReason(GetLastError()) + ")");
    }
#endif
}

void endForClosedPipe() {
    consoleRelay.finish();  // what stderr said before, where it is a console
    ExitProcess(kExitClosedPipe);
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfopen(wide(path).c_str(), wide(mode).c_str());
}

FileHandle standardInput() {
    return fileOf(GetStdHandle(STD_INPUT_HANDLE));
}
FileHandle standardOutput() {
    return fileOf(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool isTerminal(FileHandle file) {
    DWORD mode = 0;
    return file != kNoFile && GetFileType(handleOf(file)) == FILE_TYPE_CHAR &&
           GetConsoleMode(handleOf(file), &mode);
}
bool isTerminal(std::FILE* stream) {
    return consoleRelay.isConsole(stream) || _isatty(_fileno(stream)) != 0;
}

void finishOutput() {
    consoleRelay.finish();
}

FileHandle openForReading(const std::string& path) {
    return openHandle(path, GENERIC_READ, OPEN_EXISTING);
}
FileHandle openForWriting(const std::string& path) {
    return openHandle(path, GENERIC_WRITE, OPEN_EXISTING);
}
FileHandle createNewFile(const std::string& path) {
    return openHandle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
}
bool closeFile(FileHandle file) {
    if (CloseHandle(handleOf(file))) return true;
    setErrnoFromWindows();
    return false;
}
bool isDirectory(FileHandle file) {
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileType(handleOf(file)) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handleOf(file), &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int64_t readSome(FileHandle file, void* buffer, size_t bytes) {
    HANDLE handle = handleOf(file);
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(bytes, 1u << 30));
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, buffer, wanted, &got, nullptr)) {
            DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
            setErrnoFromWindows();
            return -1;
        }
        if (got != 0 || wanted == 0) return got;
        // A pipe read can come back empty while its writer is still there (Wine does so when a
        // console event interrupts it); the end is only where the writer has gone.
        DWORD available = 0;
        if (GetFileType(handle) != FILE_TYPE_PIPE ||
            !PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr))
            return 0;
        Sleep(1);
    }
}

bool writeAll(FileHandle file, const void* data, size_t bytes) {
    const char* next = static_cast<const char*>(data);
    while (bytes > 0) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes, 1u << 30));
        if (!WriteFile(handleOf(file), next, chunk, &written, nullptr) || written == 0) {
            setErrnoFromWindows();
            return false;
        }
        next += written;
        bytes -= written;
    }
    return true;
}

std::optional<int64_t> regularFileSize(FileHandle file) {
    LARGE_INTEGER size;
    if (GetFileType(handleOf(file)) != FILE_TYPE_DISK || !GetFileSizeEx(handleOf(file), &size))
        return std::nullopt;
    return size.QuadPart;
}

std::optional<int64_t> currentOffset(FileHandle file) {
    LARGE_INTEGER zero{}, position{};
    if (GetFileType(handleOf(file)) != FILE_TYPE_DISK ||
        !SetFilePointerEx(handleOf(file), zero, &position, FILE_CURRENT))
        return std::nullopt;
    return position.QuadPart;
}

bool seekTo(FileHandle file, int64_t offset) {
    LARGE_INTEGER target{};
    target.QuadPart = offset;
    if (SetFilePointerEx(handleOf(file), target, nullptr, FILE_BEGIN)) return true;
    setErrnoFromWindows();
    return false;
}

bool replaceFile(const std::string& source, const std::string& target) {
    if (MoveFileExW(wide(source).c_str(), wide(target).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    setErrnoFromWindows();
    return false;
}

bool removeFile(const std::string& path) {
    return DeleteFileW(wide(path).c_str()) != 0;
}

unsigned processId() {
    return static_cast<unsigned>(GetCurrentProcessId());
}

int processorCount() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return std::popcount(static_cast<std::make_unsigned_t<DWORD_PTR>>(process));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void installInterruptCleanup() {
    InitializeCriticalSection(&transientLock);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

FileHandle duplicateDescriptor(int descriptor) {
    const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE copy = nullptr;
    if (descriptor < 0 || descriptor > 2 ||
        !DuplicateHandle(GetCurrentProcess(), GetStdHandle(standard[descriptor]),
                         GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        errno = EBADF;
        return kNoFile;
    }
    return fileOf(copy);
}

bool isStandardInputFile(const std::string& path) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE || GetFileType(input) != FILE_TYPE_DISK)
        return false;
    HANDLE file = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = GetFileInformationByHandle(input, &a) && GetFileInformationByHandle(file, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(file);
    return same;
}

FileHandle createTransientFile(const std::string& target, const std::string& partial,
                               int& registration) {
    const fs::path path = pathFromUtf8(target);
    const fs::path folder = path.parent_path();
    const std::string prefix = temporaryPrefix(path);
    removeStaleTemporaries(folder, prefix);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string temporary = temporaryName(folder, prefix, attempt);
        FileHandle file = createNewFile(temporary);
        if (file == kNoFile && errno == EEXIST) continue;
        if (file == kNoFile) return kNoFile;
        try {
            registration = registerTransient(pathFromUtf8(temporary), partial, false, file);
        } catch (...) {
            CloseHandle(handleOf(file));
            DeleteFileW(wide(temporary).c_str());
            throw;
        }
        return file;
    }
    errno = EEXIST;
    return kNoFile;
}

bool commitTransientFile(int registration, const std::string& target) {
    TransientLock lock;
    TransientFile& transient = transientFiles[static_cast<size_t>(registration)];
    bool closed = CloseHandle(handleOf(transient.file));
    transient.file = kNoFile;
    if (!closed) {
        setErrnoFromWindows();
        return false;
    }
    if (!replaceFile(utf8FromPath(transient.temporary), target)) return false;
    transient.used = false;
    outputCommitted = true;
    return true;
}

#else  // POSIX

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A number beyond any process's is left alone: kill() would take it for a process group.
bool processRunning(unsigned long long id) {
    if (id == 0 || id > 0x7FFFFFFF) return true;
    return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

void writeNote(const std::string& note) {
    ssize_t ignored = write(STDERR_FILENO, note.data(), note.size());
    (void)ignored;
}

// Gives an unnamed file the name `name` (the file system's link count for it goes from 0 to 1).
bool linkUnnamed(const TransientFile& file, const char* name) {
    return linkat(static_cast<int>(file.file), "", AT_FDCWD, name, AT_EMPTY_PATH) == 0 ||
           linkat(AT_FDCWD, file.descriptorPath, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
}

// Cuts the file back to its marked part and renames it to its partial name. Only calls that a
// signal handler may make.
bool keepAsPartial(const TransientFile& file) {
    if (file.file != kNoFile) {
        int ignored = ftruncate(static_cast<int>(file.file), static_cast<off_t>(file.wholeBytes));
        (void)ignored;
    }
    if (file.unnamed && (file.file == kNoFile || !linkUnnamed(file, file.temporary.c_str())))
        return false;
    if (rename(file.temporary.c_str(), file.partial.c_str()) == 0) return true;
    if (file.unnamed) unlink(file.temporary.c_str());
    return false;
}

void dropTemporary(const TransientFile& file) {
    if (!file.unnamed) unlink(file.temporary.c_str());
}

void onSignal(int signal) {
    int saved = errno;
    for (const TransientFile& file : transientFiles) {
        if (!file.used) continue;
        if (!file.partial.empty() && file.wholeBytes >= 0 && keepAsPartial(file))
            writeNote(file.note);
        else
            dropTemporary(file);
    }
    // End by the signal itself, so that the parent sees how the process stopped.
    std::signal(signal, SIG_DFL);
    raise(signal);
    errno = saved;
}

// Keeps the handler out while the table changes. The signals are blocked on the calling thread
// only: every other thread is started with them blocked (holdingInterruptions), so the handler
// can only run on the thread that holds this lock.
struct TransientLock {
    TransientLock() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signal : kCleanupSignals) sigaddset(&blocked, signal);
        pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    }
    ~TransientLock() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    // The signals stay blocked after the lock: once an output is committed, nothing may end the
    // run by a signal.
    void keepBlocked() {
        for (int signal : kCleanupSignals) sigaddset(&previous, signal);
    }
    sigset_t previous;
};

FileHandle openDescriptor(const std::string& path, int flags) {
    int fd;
    do {
        fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? kNoFile : fd;
}

}  // namespace

PathKind pathKind(const std::string& path) {
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error || status.type() == fs::file_type::not_found) return PathKind::Missing;
    if (status.type() == fs::file_type::regular) return PathKind::Regular;
    if (status.type() == fs::file_type::directory) return PathKind::Directory;
    return PathKind::Other;
}

std::vector<std::string> commandLine(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void prepareProcess() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void requireLibraries() {}

int flushStandardOutput() {
    errno = 0;
    std::cout.flush();
    bool written = std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good();
    if (written) return 0;
    return errno != 0 ? errno : -1;
}

void endForClosedPipe() {
    std::fflush(stderr);
    std::signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
    std::_Exit(kExitClosedPipe);  // a SIGPIPE held off by the parent's mask
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

FileHandle standardInput() {
    return STDIN_FILENO;
}
FileHandle standardOutput() {
    return STDOUT_FILENO;
}

bool isTerminal(FileHandle file) {
    return isatty(static_cast<int>(file)) != 0;
}
bool isTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

void finishOutput() {}

FileHandle openForReading(const std::string& path) {
    return openDescriptor(path, O_RDONLY);
}
FileHandle openForWriting(const std::string& path) {
    return openDescriptor(path, O_WRONLY);
}
FileHandle createNewFile(const std::string& path) {
    return openDescriptor(path, O_RDWR | O_CREAT | O_EXCL);
}
bool closeFile(FileHandle file) {
    return close(static_cast<int>(file)) == 0 || errno == EINTR;
}
bool isDirectory(FileHandle file) {
    struct stat status;
    return fstat(static_cast<int>(file), &status) == 0 && S_ISDIR(status.st_mode);
}

int64_t readSome(FileHandle file, void* buffer, size_t bytes) {
    for (;;) {
        ssize_t got = read(static_cast<int>(file), buffer, std::min<size_t>(bytes, 1u << 30));
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool writeAll(FileHandle file, const void* data, size_t bytes) {
    const char* next = static_cast<const char*>(data);
    while (bytes > 0) {
        ssize_t written = write(static_cast<int>(file), next, std::min<size_t>(bytes, 1u << 30));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return false;
        }
        next += written;
        bytes -= static_cast<size_t>(written);
    }
    return true;
}

std::optional<int64_t> regularFileSize(FileHandle file) {
    struct stat status;
    if (fstat(static_cast<int>(file), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return static_cast<int64_t>(status.st_size);
}

std::optional<int64_t> currentOffset(FileHandle file) {
    if (!regularFileSize(file)) return std::nullopt;
    off_t offset = lseek(static_cast<int>(file), 0, SEEK_CUR);
    if (offset < 0) return std::nullopt;
    return static_cast<int64_t>(offset);
}

bool seekTo(FileHandle file, int64_t offset) {
    return lseek(static_cast<int>(file), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool replaceFile(const std::string& source, const std::string& target) {
    return rename(source.c_str(), target.c_str()) == 0;
}

bool removeFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

unsigned processId() {
    return static_cast<unsigned>(getpid());
}

int processorCount() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void installInterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kCleanupSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kCleanupSignals) {
        // A signal the parent told us to ignore (nohup, a background job) stays ignored.
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
    }
}

FileHandle duplicateDescriptor(int descriptor) {
    int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    return copy < 0 ? kNoFile : copy;
}

bool isStandardInputFile(const std::string& path) {
    struct stat input, file;
    return fstat(STDIN_FILENO, &input) == 0 && stat(path.c_str(), &file) == 0 &&
           input.st_dev == file.st_dev && input.st_ino == file.st_ino;
}

FileHandle createTransientFile(const std::string& target, const std::string& partial,
                               int& registration) {
    const fs::path path = pathFromUtf8(target);
    const fs::path folder = path.parent_path();
    const std::string prefix = temporaryPrefix(path);
    removeStaleTemporaries(folder, prefix);
    struct stat old;
    const bool replacing = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    int file = -1;
    bool unnamed = false;
    std::string temporary;
#ifdef O_TMPFILE
    file = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    unnamed = file >= 0;
#endif
    for (int attempt = 0; attempt < 1000; ++attempt) {
        temporary = temporaryName(folder, prefix, attempt);
        if (unnamed) {
            // Only the name it is linked under at the commit: one that no file has now.
            struct stat existing;
            if (lstat(temporary.c_str(), &existing) != 0) break;
            continue;
        }
        file = static_cast<int>(createNewFile(temporary));
        if (file >= 0 || errno != EEXIST) break;
    }
    if (file < 0) return kNoFile;
    if (replacing) {
        // The owner first: changing it may clear the mode's set-ID bits.
        int ignored = fchown(file, old.st_uid, old.st_gid);
        (void)ignored;
        ignored = fchmod(file, old.st_mode & 07777);
        (void)ignored;
    }
    try {
        registration = registerTransient(pathFromUtf8(temporary), partial, unnamed, file);
    } catch (...) {
        close(file);
        if (!unnamed) unlink(temporary.c_str());
        throw;
    }
    return file;
}

bool commitTransientFile(int registration, const std::string& target) {
    TransientLock lock;
    TransientFile& transient = transientFiles[static_cast<size_t>(registration)];
    if (transient.unnamed) {
        if (!linkUnnamed(transient, transient.temporary.c_str())) return false;
        transient.unnamed = false;  // from here on a named file
    }
    bool closed = close(static_cast<int>(transient.file)) == 0 || errno == EINTR;
    transient.file = kNoFile;
    if (!closed || rename(transient.temporary.c_str(), target.c_str()) != 0) return false;
    transient.used = false;
    outputCommitted = true;
    lock.keepBlocked();
    return true;
}

#endif

void holdingInterruptions(const std::function<void()>& step) {
    TransientLock lock;
    step();
}

namespace {

int registerTransient(const fs::path& temporary, const std::string& partial, bool unnamed,
                      FileHandle file) {
    TransientLock lock;
    for (size_t i = 0; i < transientFiles.size(); ++i) {
        TransientFile& transient = transientFiles[i];
        if (transient.used) continue;
        transient.temporary = temporary;
        transient.partial = partial.empty() ? fs::path() : pathFromUtf8(partial);
        transient.unnamed = unnamed;
        transient.file = file;
        std::snprintf(transient.descriptorPath, sizeof transient.descriptorPath,
                      "/proc/self/fd/%lld", static_cast<long long>(file));
        transient.wholeBytes = -1;
        transient.note.clear();
        transient.used = true;
        return static_cast<int>(i);
    }
    throw ToolError(kExitInternalError, "more output files at once than the tool keeps track of");
}

}  // namespace

void discardTransientFile(int registration) {
    TransientLock lock;
    TransientFile& transient = transientFiles[static_cast<size_t>(registration)];
    if (!transient.used) return;
    if (!transient.partial.empty() && transient.wholeBytes >= 0 && keepAsPartial(transient))
        writeNote(transient.note);
    else
        dropTemporary(transient);
    if (transient.file != kNoFile) closeFile(transient.file);
    transient.used = false;
}

void markTransientFile(int registration, int64_t bytes, const std::string& note) {
    TransientLock lock;
    TransientFile& transient = transientFiles[static_cast<size_t>(registration)];
    transient.wholeBytes = bytes;
    transient.note = note;
}

std::string finalTarget(const std::string& path) {
    fs::path target = pathFromUtf8(path);
    // As many links as the system itself follows; a loop is then left to the open to report.
    for (int link = 0; link < 40; ++link) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error)) || error) break;
        fs::path next = fs::read_symlink(target, error);
        if (error) break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return utf8FromPath(target);
}

std::optional<int> descriptorOfPath(const std::string& path) {
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.compare(0, folder.size(), folder) != 0) continue;
        std::string_view number = std::string_view(path).substr(folder.size());
        int descriptor = 0;
        auto result = std::from_chars(number.data(), number.data() + number.size(), descriptor);
        if (result.ec == std::errc() && result.ptr == number.data() + number.size() &&
            !number.empty() && number.front() != '-')
            return descriptor;
    }
    return std::nullopt;
}

}  // namespace ostrel::tool
