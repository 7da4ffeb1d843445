/*
 * Serves a page of charts over a capture index and answers its requests until a signal or a failed
 * reader ends the server. runView() maps a regular file and indexes it before serving; for other
 * inputs a reader thread copies the stream into a Spool and extends the index while the server
 * already runs. Each answer joins the index's JSON with stateJson(), which adds a mismatch and,
 * for a stream, the LiveState. A waiter thread turns a signal into a stop, and both threads are
 * joined before index and mappings go. On Windows the command just fails with a message.
 */
#include "view.h"

#ifdef _WIN32

#include "tool_error.h"

namespace ostrel::tool {

bool viewAvailable() {
    return false;
}

// Needs no return value, as failInput() leaves by an exception.
int runView(const ViewOptions&) {
    failInput(
        "view: not in the Windows builds of ostrel (its HTTP server library is built for Linux "
        "only); run the Linux build's ostrel view, or ostrel plot for a page that opens offline");
}

}  // namespace ostrel::tool

#else

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "capture_driver.h"
#include "capture_index.h"
#include "html_parts.h"
#include "inputs.h"
#include "platform.h"
#include "setup_file.h"
#include "tool_error.h"
#include "view_server.h"
#include "web_assets.h"

// POSIX leaves this declaration to the program. openInBrowser() passes it on so that the browser
// starts with the viewer's environment.
extern char** environ;

namespace ostrel::tool {

namespace {

// A stream is spooled into an unlinked temporary file mapped with this much address space: the
// most of a stream the viewer holds.
constexpr int64_t kSpoolReserve = int64_t{1} << 40;
// Updates of the page: at most one per this many milliseconds while frames come.
constexpr auto kUpdateInterval = std::chrono::milliseconds(100);

// The error number is a parameter, not read from errno here, because building the text could
// change errno, and because runView() also reports conditions it found without a failing call.
[[noreturn]] void failSystem(const std::string& what, int error) {
    failInput(what + ": " + systemReason(error));
}

// A regular file mapped whole, read-only.
struct MappedFile {
    const uint32_t* words = nullptr;
    int64_t bytes = 0;
    int fd = -1;
    // Handles every stage at which runView() can leave: nothing opened (fd is -1), opened but not
    // mapped (words is null), or both done.
    ~MappedFile() {
        if (words != nullptr && bytes > 0) munmap(const_cast<uint32_t*>(words), bytes);
        if (fd >= 0) close(fd);
    }
};

// A stream's words as they came, in a temporary file that no one else sees (unlinked at once, so
// it is gone however the viewer ends) and that the index reads through its mapping.
class Spool {
public:
    Spool() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ostrel-view-XXXXXX").string();
        // mkstemp() writes the chosen name over the X's, so the pattern has to be a modifiable
        // string; unlink() below needs the result.
        fd_ = mkstemp(pattern.data());
        if (fd_ < 0) failSystem("view: a temporary file for the stream", errno);
        unlink(pattern.c_str());
        // The whole reserve is mapped while the file is still empty, so the address never changes
        // as the file grows and the index can keep its pointer. MAP_SHARED makes what append()
        // writes visible here. Touching pages beyond the file's end raises SIGBUS, so readers must
        // stay within bytes().
        void* at = mmap(nullptr, kSpoolReserve, PROT_READ, MAP_SHARED | MAP_NORESERVE, fd_, 0);
        if (at == MAP_FAILED) failSystem("view: mapping the stream's temporary file", errno);
        words_ = static_cast<const uint32_t*>(at);
    }
    ~Spool() {
        munmap(const_cast<uint32_t*>(words_), kSpoolReserve);
        close(fd_);
    }
    const uint32_t* words() const { return words_; }
    int64_t bytes() const { return bytes_; }
    // Returns false and writes nothing when the data would pass the reserve; a failing write
    // throws. bytes_ grows only after the write has succeeded, so it never covers data that is not
    // in the file.
    bool append(const char* data, size_t size) {
        if (bytes_ + static_cast<int64_t>(size) > kSpoolReserve) return false;
        if (!writeAll(fd_, data, size)) failSystem("view: the stream's temporary file", errno);
        bytes_ += static_cast<int64_t>(size);
        return true;
    }

private:
    int fd_ = -1;
    const uint32_t* words_ = nullptr;
    // Not atomic: once the spool is built, only the reader thread uses it, through append() and
    // bytes().
    int64_t bytes_ = 0;
};

// What the page learns of a stream besides the values.
struct LiveState {
    // The reader thread changes these fields while requests read them, so each is atomic by
    // itself; together they are no snapshot.
    std::atomic<int64_t> updates{0};  // published updates: the page counts those it missed
    std::atomic<bool> following{true};
    std::atomic<int64_t> bytesAfterEnd{0};  // read after a mismatch or the range's end, unkept
    std::atomic<bool> full{false};
    std::atomic<bool> rangeEnded{false};  // the stream went past the last frame of --frames
};

// Builds the page once, before serving. What changes later, such as the frame count and the
// mismatch, starts as an empty or hidden element here.
std::string pageOf(const ViewOptions& options, const Setup& setup, const std::string& token,
                   int frameLength, const std::vector<int>& channels, bool live) {
    std::string page = pageStart(fileName(options.capturePath) + " - ostrel view", true);
    page += "<header>\n<h1>" + htmlText(fileName(options.capturePath)) +
            "</h1>\n<dl class=\"inputs\">\n<dt>Capture</dt><dd>" +
            htmlText(fileName(options.capturePath)) +
            (live ? ", a stream, followed as it comes" : "") + "</dd>\n<dt>Setup</dt><dd>" +
            htmlText(fileName(options.setupPath)) + ", " + std::to_string(frameLength) +
            " words a frame</dd>\n<dt>Frames</dt><dd id=\"frames\">-</dd>\n</dl>\n</header>\n"
            "<p class=\"alert\" role=\"alert\" id=\"mismatch\" hidden></p>\n"
            "<nav id=\"controls\" aria-label=\"Chart controls\"></nav>\n"
            "<main id=\"charts\"></main>\n"
            "<table id=\"stats\" class=\"report\"></table>\n"
            "<p id=\"drawn\" class=\"status\">The charts need JavaScript.</p>\n"
            "<p class=\"help\">Drag across a chart to zoom in, down to single frames; double-click "
            "for the whole capture. The mouse wheel zooms, Shift and the wheel or the arrow keys "
            "pan. The table gives each channel's lowest, highest, mean and RMS value over the "
            "frames in view.</p>\n";
    page += pageFooter(true);
    const CaptureSubset& subset = options.subset;
    // A range is announced to the page only if it leaves something out at either end; otherwise
    // "range" is null.
    const bool range = subset.firstFrame != 0 || subset.endFrame;
    // Inline scripts run in document order, so this element and the chart containers above already
    // exist when the scripts after it run.
    page += "<script type=\"application/json\" id=\"view-config\">{\"token\":\"" + token +
            "\",\"frameLength\":" + std::to_string(frameLength) +
            ",\"firstFrame\":" + std::to_string(subset.firstFrame) +
            ",\"range\":" + (range ? jsonString(subset.framesText) : "null") +
            ",\"rate\":" + (options.rate > 0 ? jsonNumber(options.rate) : "null") +
            ",\"live\":" + (live ? "true" : "false") + ",\"channels\":[";
    // Every entry but the first brings its own comma, which keeps the JSON array valid for one
    // channel as well as for many.
    for (size_t c = 0; c < channels.size(); ++c)
        page += (c != 0 ? ",{\"channel\":" : "{\"channel\":") + std::to_string(channels[c]) +
                channelNaming(setup, channels[c]) + "}";
    page += "]}</script>\n<script>\n";
    page += assets::kChartScript;
    page += "\n</script>\n<script>\n";
    page += assets::kAxesScript;
    page += "</script>\n<script>\n";
    page += assets::kViewScript;
    page += "</script>\n";
    page += kPageClose;
    return page;
}

// Returns the tail of a JSON object, not a whole one: it begins with a comma and ends with the
// closing brace that runView() took off the index's answer. `live` is null for a regular file, and
// the stream's members are then absent.
std::string stateJson(const CaptureIndex& index, const LiveState* live) {
    std::string out;
    const std::optional<Mismatch> mismatch = index.mismatch();
    out += ",\"mismatch\":";
    if (mismatch) {
        out += "{\"frame\":" + std::to_string(mismatch->frame) +
               ",\"position\":" + std::to_string(mismatch->position) +
               ",\"text\":" + jsonString(mismatchText(*mismatch)) + "}";
    } else {
        out += "null";
    }
    if (live) {
        out += ",\"update\":" + std::to_string(live->updates.load()) +
               ",\"following\":" + (live->following ? "true" : "false") +
               ",\"full\":" + (live->full ? "true" : "false") +
               ",\"rangeEnded\":" + (live->rangeEnded ? "true" : "false");
    }
    return out + "}";
}

// Reads the stream at `fd` into the spool and the index until it ends or `stop` is set; never
// waits for the page. After a mismatch, and past `endFrame`, it reads on, so that the writer is
// never held back, and counts what it left out.
void followStream(int fd, int frameLength, std::optional<uint64_t> endFrame, Spool& spool,
                  CaptureIndex& index, LiveState& live, const std::atomic<bool>& stop) {
    std::vector<char> buffer(size_t{4} << 20);
    // Bytes of a word not yet complete, 0 to 3 of them, kept at the front of the buffer so that
    // the next read() continues the word.
    size_t pending = 0;
    const int64_t frameBytes = int64_t{4} * frameLength;
    // The end frame is compared with the reserve in frames before it is multiplied, so a huge
    // number cannot overflow. With 8 words a frame, end frame 1000 gives a limit of 32000 bytes.
    const int64_t limit = endFrame && *endFrame < static_cast<uint64_t>(kSpoolReserve / frameBytes)
                              ? static_cast<int64_t>(*endFrame) * frameBytes
                              : kSpoolReserve;
    auto published = std::chrono::steady_clock::now();
    while (!stop) {
        // The timeout of 50 ms bounds how long a silent stream can keep the loop from seeing
        // `stop`.
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, 50);
        if (polled < 0 && errno != EINTR) failSystem("view: the stream", errno);
        if (polled <= 0) {
            // A pause in the stream: what an answer kept from being published goes out now.
            index.extend(spool.bytes() / frameBytes);
            continue;
        }
        const ssize_t got = read(fd, buffer.data() + pending, buffer.size() - pending);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            failSystem("view: the stream", errno);
        }
        // read() returns 0 at the end of the stream, which is the loop's other way out besides
        // `stop`.
        if (got == 0) break;
        // These bytes are read and dropped. Returning here instead would leave the pipe full and
        // block the program that writes to it.
        if (index.mismatch() || live.full || live.rangeEnded) {
            live.bytesAfterEnd += got;
            continue;
        }
        size_t have = pending + static_cast<size_t>(got);
        // Only whole words go to the spool: with 10 bytes at hand, 8 are appended and 2 wait for
        // the next read.
        size_t whole = have / 4 * 4;
        // Cuts the data at the range's end. With a limit of 32000 and 31000 bytes spooled, 1600
        // new bytes are cut to 1000 and the other 600 counted. Setting `have` to `whole` also
        // drops a loose part of a word, which belongs to no wanted frame.
        if (endFrame && spool.bytes() + static_cast<int64_t>(whole) >= limit) {
            whole = static_cast<size_t>(limit - spool.bytes());
            live.bytesAfterEnd += static_cast<int64_t>(have - whole);
            have = whole;
            live.rangeEnded = true;
        }
        if (!spool.append(buffer.data(), whole)) live.full = true;
        pending = have - whole;
        // memmove, not memcpy, because source and target are the same address when less than one
        // word has come.
        std::memmove(buffer.data(), buffer.data() + whole, pending);
        // The division rounds down, so a frame still incomplete stays in the spool unindexed until
        // its last word arrives.
        index.extend(spool.bytes() / frameBytes);
        const auto now = std::chrono::steady_clock::now();
        if (now - published >= kUpdateInterval) {
            ++live.updates;
            published = now;
        }
    }
    // The only call that passes true, made once no more data will be spooled. It comes before
    // `following` turns false, so the index has its last frames by then.
    index.extend(spool.bytes() / frameBytes, true);
    ++live.updates;
    live.following = false;
}

// A FIFO's open waits for a writer; a stop then opens the other end itself, so the wait ends.
int openStream(const std::string& path, const std::atomic<bool>& stop) {
    if (path == "-") return STDIN_FILENO;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failSystem(path, errno);
    if (stop) {
        close(fd);
        return -1;
    }
    return fd;
}

// Starts xdg-open without a shell, so the address needs no quoting. Only a failure to start is
// reported, and the viewer runs on without a browser.
void openInBrowser(const std::string& url) {
    pid_t child = 0;
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    // posix_spawnp() returns the error number itself, hence the test against 0. Its prototype
    // takes non-const strings although it does not change them, which is why the cast is needed.
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        std::fprintf(stderr,
                     "ostrel view: --open: xdg-open could not be started; open the "
                     "address above in a browser\n");
}

}  // namespace

bool viewAvailable() {
    return true;
}

int runView(const ViewOptions& options) {
    checkCaptureCommand(options.setupPath, options.capturePath, "-", "view");
    const Setup setup = readSetupFile(options.setupPath);
    const std::unique_ptr<FamilyRecords> converter = makeFamilyRecords(setup);
    const int frameLength = converter->frameLength();
    std::vector<int> held;
    for (const FramePosition& position : converter->positions()) held.push_back(position.channel);
    const CaptureSubset& subset = options.subset;
    // Checked before the capture is opened, so an unknown channel is reported without waiting for
    // a stream or an index.
    requireChannels(subset, std::move(held));
    const int threads = options.threads > 0 ? options.threads : processorCount();

    // Ctrl+C and termination requests reach only the thread that waits for them, below; every
    // thread started from here on keeps them blocked.
    sigset_t endings;
    sigemptyset(&endings);
    sigaddset(&endings, SIGINT);
    sigaddset(&endings, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);

    const PathKind kind =
        options.capturePath == "-" ? PathKind::Other : pathKind(options.capturePath);
    if (kind == PathKind::Missing) failSystem(options.capturePath, ENOENT);
    if (kind == PathKind::Directory) failSystem(options.capturePath, EISDIR);
    // Pipes, devices and standard input cannot be mapped as a finished file, so everything but a
    // regular file is followed as a stream.
    const bool live = kind != PathKind::Regular;
    MappedFile file;
    std::optional<Spool> spool;
    const uint32_t* words = nullptr;
    int64_t trailingBytes = 0;
    if (live) {
        spool.emplace();
        words = spool->words();
    } else {
        file.fd = open(options.capturePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (file.fd < 0) failSystem(options.capturePath, errno);
        struct stat status {};
        fstat(file.fd, &status);
        file.bytes = status.st_size;
        // Also keeps an empty file from reaching mmap(), which refuses a length of zero.
        if (file.bytes < int64_t{4} * frameLength)
            failInput(options.capturePath + ": holds no whole frame of " +
                      std::to_string(frameLength) + " words");
        void* at = mmap(nullptr, file.bytes, PROT_READ, MAP_PRIVATE, file.fd, 0);
        if (at == MAP_FAILED) failSystem(options.capturePath, errno);
        file.words = static_cast<const uint32_t*>(at);
        words = file.words;
        // With 8 words a frame (32 bytes), a file of 100 bytes has 3 frames and 4 trailing bytes,
        // which are reported and left out.
        trailingBytes = file.bytes % (int64_t{4} * frameLength);
    }

    CaptureIndex::Range range{static_cast<int64_t>(subset.firstFrame), std::nullopt,
                              subset.channels};
    if (subset.endFrame) range.end = static_cast<int64_t>(*subset.endFrame);
    // Declared after the file, the spool and the converter, so it is destroyed before them and
    // never outlives the words it points to. For a stream it starts empty and followStream()
    // extends it.
    CaptureIndex index(*converter, words, threads, range);
    ViewServer server(options.listen, options.port);
    if (!live) {
        const auto started = std::chrono::steady_clock::now();
        index.build(file.bytes / (int64_t{4} * frameLength));
        if (index.frames() == 0) {
            // A range past the capture's end, or past a mismatch before it: nothing to serve.
            if (const auto mismatch = index.mismatch())
                std::fprintf(stderr, "ostrel: %s\n", mismatchText(*mismatch).c_str());
            requireFrames(subset, 0);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("ostrel view: %lld frames indexed in %.2f s; the envelope takes %.1f MiB\n",
                    static_cast<long long>(index.frames()), seconds,
                    static_cast<double>(index.memoryBytes()) / (1 << 20));
        if (trailingBytes != 0)
            std::printf("ostrel view: the last %lld bytes, no whole frame, left out\n",
                        static_cast<long long>(trailingBytes));
        if (const auto mismatch = index.mismatch())
            std::printf("ostrel view: %s\n", mismatchText(*mismatch).c_str());
    }

    LiveState state;
    std::atomic<bool> stop{false};
    const std::string page =
        pageOf(options, setup, server.token(), frameLength, index.channels(), live);
    std::printf("ostrel view: %s\nCtrl+C ends it.\n", server.url().c_str());
    // serve() below blocks, and output to a pipe is buffered, so without this the address might
    // not be seen until the viewer ends.
    std::fflush(stdout);
    if (options.open) openInBrowser(server.url());

    std::thread reader;
    std::exception_ptr readerFailure;
    if (live) {
        reader = std::thread([&] {
            try {
                // Opened on the reader thread because a FIFO without a writer would hold up the
                // server if the main thread waited for it.
                const int fd = openStream(options.capturePath, stop);
                if (fd < 0) return;
                followStream(fd, frameLength, subset.endFrame, *spool, index, state, stop);
                // Standard input was not opened here, so it is left open.
                if (fd != STDIN_FILENO) close(fd);
                if (const auto mismatch = index.mismatch())
                    std::fprintf(stderr, "ostrel view: %s\n", mismatchText(*mismatch).c_str());
                if (subset.firstFrame == 0 && !subset.endFrame)
                    std::fprintf(stderr, "ostrel view: the stream ended after %lld frames\n",
                                 static_cast<long long>(index.frames()));
                else
                    std::fprintf(stderr,
                                 "ostrel view: the stream ended; %lld frames of --frames %s "
                                 "held, %lld bytes after them read and left out\n",
                                 static_cast<long long>(index.frames()), subset.framesText.c_str(),
                                 static_cast<long long>(state.bytesAfterEnd.load()));
            } catch (...) {
                // An exception must not leave the thread's function. Storing it and stopping the
                // server brings the main thread out of serve(), where it joins this thread and
                // throws the exception again.
                readerFailure = std::current_exception();
                server.stop();
            }
        });
    }
    // sigwait() takes a signal from the blocked set, so the stop runs as ordinary code on this
    // thread, free of the limits of a signal handler.
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&endings, &signal);
        // Set before the server stops, so a reader in followStream() can leave its loop while the
        // server is still ending.
        stop = true;
        server.stop();
    });

    server.serve(page, [&](const ViewRequest& request) {
        // Two JSON texts are joined: an answer {"a":1} loses its brace and becomes
        // {"a":1,"mismatch":null}. This needs the index's answer to end in the brace itself, with
        // no newline after it, and to have at least one member.
        std::string answer = index.answer(request.from, request.to, request.width);
        answer.pop_back();  // the closing brace: the state follows
        return answer.append(stateJson(index, live ? &state : nullptr));
    });

    // The server ended: by a signal, or a failure of the reader.
    stop = true;
    // After a reader's failure no signal has come and the waiter would wait in sigwait() forever,
    // so it is sent one. If it has already taken a signal, this one stays blocked on that thread
    // and does not end the process.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    if (reader.joinable()) {
        if (live && options.capturePath != "-") {
            // A reader still waiting for the FIFO's writer is let go.
            const int other = open(options.capturePath.c_str(), O_WRONLY | O_NONBLOCK);
            if (other >= 0) close(other);
        }
        reader.join();
    }
    // Read only after the join, so readerFailure needs no lock.
    if (readerFailure) std::rethrow_exception(readerFailure);
    std::printf("ostrel view: stopped\n");
    return kExitSuccess;
}

}  // namespace ostrel::tool

#endif
