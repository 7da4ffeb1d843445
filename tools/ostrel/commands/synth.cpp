/*
 * Turns channel waveforms, given as expressions or value files, into the words of a capture and
 * writes them in order. runSynth() settles the options into one source per channel, a frame count
 * and a list of faults, all before the output is opened, and builds a simulated instrument from
 * them. OrderedChunks then runs that instrument on worker threads while the calling thread takes
 * finished chunks, writes them and hands their slots back. Workers and writer meet in the slots
 * and counters, under one mutex, and a worker's exception travels inside its chunk until the
 * writer throws it again. The commit follows the last chunk.
 */
#include "synth.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "encoding.h"
#include "inputs.h"
#include "output_file.h"
#include "platform.h"
#include "setup_file.h"
#include "signals.h"
#include "simulation.h"
#include "tool_error.h"

namespace ostrel::tool {

namespace {

// Words a chunk holds, about: the threads each make one chunk in turn.
constexpr int64_t kChunkWords = 1 << 18;

// from_chars() stops at the first character it cannot use, so the comparison of `end` is what
// refuses "12x". Empty text and numbers beyond int64_t come back as an error code, and "-3" parses
// but fails the sign test.
int64_t wholeNumber(const std::string& text, const std::string& option) {
    int64_t value = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        failInput(option + ": \"" + text + "\" is not a whole number, 0 or more");
    return value;
}

// The length test must come first, because the subtraction would wrap for a text shorter than the
// suffix. The match is case-sensitive, so fileValues() reads a name ending in ".NPY" as raw f64.
bool endsWith(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The values of a NumPy file holding one little-endian f64 or f32 column: shape (n,) or (n, 1).
std::vector<double> npyValues(const std::string& bytes, const std::string& where) {
    // Never yields a value, as failInput() throws; the declared return type only lets the checks
    // below be written as `return bad(...)`.
    auto bad = [&](const std::string& why) -> std::vector<double> {
        failInput(where + ": " + why);
    };
    if (bytes.size() < 10 || bytes.compare(0, 6, "\x93NUMPY") != 0) return bad("not a .npy file");
    // The header's length is little-endian from byte 8. Without the casts to unsigned char a byte
    // of 0x80 or more would be sign-extended over the higher bits. Bytes 0x76 0x00 give 118, so
    // the values begin at byte 10 + 118 = 128.
    size_t headerLength = static_cast<unsigned char>(bytes[8]) |
                          static_cast<size_t>(static_cast<unsigned char>(bytes[9])) << 8;
    size_t start = 10;
    // Format versions after 1 use four length bytes instead of two, which moves the header's start
    // from 10 to 12. The size is tested again since the first check assured only ten bytes.
    if (bytes[6] != 1) {
        if (bytes.size() < 12) return bad("not a .npy file");
        headerLength |= static_cast<size_t>(static_cast<unsigned char>(bytes[10])) << 16 |
                        static_cast<size_t>(static_cast<unsigned char>(bytes[11])) << 24;
        start = 12;
    }
    if (start + headerLength > bytes.size()) return bad("its header is cut short");
    std::string header = bytes.substr(start, headerLength);
    // The type is found by text search, quotes included, without parsing the header. Big-endian
    // and integer types match neither pattern and leave the width 0.
    size_t width = header.find("'<f8'") != std::string::npos   ? 8
                   : header.find("'<f4'") != std::string::npos ? 4
                                                               : 0;
    if (width == 0) return bad("holds no little-endian f64 or f32 values");
    if (header.find("'fortran_order': False") == std::string::npos)
        return bad("is in Fortran order");
    size_t shape = header.find("'shape': (");
    if (shape == std::string::npos) return bad("has no shape");
    size_t close = header.find(')', shape);
    std::string dimensions = header.substr(shape + 10, close - shape - 10);
    if (dimensions.find(',') != dimensions.rfind(',') &&
        dimensions.substr(dimensions.find(',') + 1).find_first_not_of(" ,1") != std::string::npos)
        return bad("is not one column (shape (" + dimensions + "))");
    // The number of values follows from the bytes after the header, not from the shape: 800 bytes
    // of f8 are 100 values.
    size_t count = bytes.size() - start - headerLength;
    if (count % width != 0) return bad("its data is not a whole number of values");
    std::vector<double> values(count / width);
    const char* data = bytes.data() + start + headerLength;
    for (size_t i = 0; i < values.size(); ++i) {
        if (width == 8) {
            // Copied with memcpy because the header's length decides where the values start, so
            // they need not be aligned for a double.
            std::memcpy(&values[i], data + 8 * i, 8);
        } else {
            float narrow;
            std::memcpy(&narrow, data + 4 * i, 4);
            values[i] = narrow;
        }
    }
    return values;
}

// One number a line; blank lines and lines starting with # are skipped.
std::vector<double> csvValues(const std::string& text, const std::string& where) {
    std::vector<double> values;
    // Counts skipped lines too, so that the number in an error message is the line an editor
    // shows.
    size_t line = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(at, end - at);
        // For a last line without a newline this lands beyond text.size() and ends the loop; a
        // final newline adds no empty row.
        at = end + 1;
        ++line;
        while (!row.empty() && (row.back() == '\r' || row.back() == ' ')) row.pop_back();
        size_t first = row.find_first_not_of(' ');
        if (first == std::string::npos || row[first] == '#') continue;
        double value = 0;
        // The whole rest of the row must be consumed, so "1.5,2" is refused instead of being read
        // as 1.5. Only spaces were skipped before it, so a leading tab is refused as well.
        auto [stop, error] = std::from_chars(row.data() + first, row.data() + row.size(), value);
        if (error != std::errc() || stop != row.data() + row.size())
            failInput(where + ": line " + std::to_string(line) + ": \"" + row +
                      "\" is not a number");
        values.push_back(value);
    }
    return values;
}

// The file name's ending alone picks the format, and everything but .npy and .csv is taken as raw
// f64. `option` is the full option text and serves only to begin the error messages.
std::vector<double> fileValues(const std::string& path, const std::string& option) {
    std::string bytes = readInputText(path);
    if (endsWith(path, ".npy")) return npyValues(bytes, option);
    if (endsWith(path, ".csv")) return csvValues(bytes, option);
    if (bytes.size() % sizeof(double) != 0)
        failInput(option + ": " + std::to_string(bytes.size()) +
                  " bytes are not a whole number of little-endian f64 values");
    std::vector<double> values(bytes.size() / sizeof(double));
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}

using host::ChannelSource;
using host::WrongTag;

// The source of every channel the frame lists, by channel number: the given ones, 0 for the rest;
// and the --values option of each channel that has one.
std::map<int, ChannelSource> channelSources(const SynthOptions& options,
                                            const FamilyRecords& records,
                                            std::map<int, std::string>& valueOptions) {
    std::map<int, ChannelSource> sources;
    try {
        // SignalError carries no option name, so it is caught here and below and reported with the
        // option that caused it.
        sources = host::signalSources(records, options.signals);
    } catch (const host::SignalError& e) {
        failInput(std::string("--signal ") + e.what());
    }
    for (const std::string& text : options.valueFiles) {
        std::string option = "--values " + text;
        std::pair<int, std::string> assignment;
        try {
            assignment = host::channelAssignment(records, text);
        } catch (const host::SignalError& e) {
            failInput(std::string("--values ") + e.what());
        }
        auto [channel, path] = assignment;
        // `sources` holds what --signal and the earlier --values options set, so a channel
        // assigned twice is refused whichever pair of options did it.
        if (sources.count(channel))
            failInput(option + ": channel " + std::to_string(channel) + " has its values already");
        sources[channel].values =
            std::make_shared<const std::vector<double>>(fileValues(path, option));
        valueOptions[channel] = option;
    }
    return sources;
}

// Every value file holds one value a frame.
void checkValueFiles(const std::map<int, ChannelSource>& sources,
                     const std::map<int, std::string>& valueOptions, int64_t frames) {
    // The at() relies on every source with values having come from --values, where
    // channelSources() noted the option text.
    for (const auto& [channel, source] : sources)
        if (source.values && static_cast<int64_t>(source.values->size()) != frames)
            failInput(valueOptions.at(channel) + ": holds " +
                      std::to_string(source.values->size()) + " values, the capture has " +
                      std::to_string(frames) + " frames");
}

// Frames come from exactly one of three places: --frames, --seconds times the rate, or the length
// of a value file when neither option is given. Negative numbers stand for "not given".
int64_t frameCount(const SynthOptions& options, const std::map<int, ChannelSource>& sources) {
    // Written as a negated comparison so that NaN is refused too; a plain `rate <= 0` would let it
    // pass.
    if (!(options.rate > 0) || !std::isfinite(options.rate))
        failInput("--rate: must be a positive number of frames a second");
    bool secondsGiven = !(options.seconds < 0);  // NaN counts as given
    // The value file of the lowest channel number decides the length, and checkValueFiles() then
    // holds the other files to it.
    if (options.frames < 0 && !secondsGiven)
        for (const auto& [channel, source] : sources)
            if (source.values) return static_cast<int64_t>(source.values->size());
    // The two sides are equal when both options are given and also when neither is and no value
    // file supplied a length.
    if ((options.frames >= 0) == secondsGiven) failInput("--frames or --seconds: give one of them");
    if (options.frames >= 0) return options.frames;
    if (!(options.seconds >= 0) || !std::isfinite(options.seconds))
        failInput("--seconds: must be a number of seconds, 0 or more (or give --frames)");
    // Rounds rather than truncates: 0.29 s at 100 frames a second multiplies to just under 29 in
    // binary and must still give 29 frames.
    return static_cast<int64_t>(std::llround(options.seconds * options.rate));
}

// The words of frames [first, first + count), the faults on them included.
struct Chunk {
    int64_t first = 0, count = 0;
    std::vector<uint32_t> words;
    host::EncodingCounts counts;
    // Set when making the chunk threw. The words are then not fit to be written, so the consumer
    // tests this before it uses them.
    std::exception_ptr failure;
};

// Chunks made on worker threads and taken in capture order: chunk n is made in slot n % slots,
// once the consumer has given back chunk n - slots, so at most two chunks a thread are in
// flight while the output is written.
class OrderedChunks {
public:
    // The chunk count is rounded up: 100 frames in chunks of 30 give (100 + 29) / 30 = 4 chunks,
    // the last with 10 frames. The instrument is kept by reference and must outlive this object.
    OrderedChunks(const host::SimulatedInstrument& instrument, int64_t frames, int64_t chunkFrames,
                  int threads)
        : instrument_(instrument),
          frames_(frames),
          chunkFrames_(chunkFrames),
          count_((frames + chunkFrames - 1) / chunkFrames),
          slots_(static_cast<size_t>(2 * threads)) {
        // Threads start in the body, after every member is initialised, because work() uses the
        // slots, mutex and counters at once.
        for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    }
    // Also runs when an exception leaves the consumer's loop with chunks still to come. The flag
    // is set under the mutex so that a worker about to wait cannot miss it; a worker in the middle
    // of a chunk finishes that chunk before the join returns.
    ~OrderedChunks() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }
    OrderedChunks(const OrderedChunks&) = delete;
    OrderedChunks& operator=(const OrderedChunks&) = delete;

    int64_t count() const { return count_; }

    // Chunk `taken_`, waiting for it; valid until release().
    Chunk& next() {
        // The returned reference may be used without the lock, as the slot stays inUse, and so
        // closed to the workers, until release().
        std::unique_lock<std::mutex> lock(mutex_);
        Slot& slot = slots_[static_cast<size_t>(taken_) % slots_.size()];
        changed_.wait(lock, [&] { return slot.made && slot.sequence == taken_; });
        return slot.chunk;
    }
    // Call once for each next(), after the last use of its chunk: the slot may be overwritten from
    // here on. All waiters are woken because workers wait for different slots, and a single
    // wake-up could reach one whose slot is still taken.
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Slot& slot = slots_[static_cast<size_t>(taken_) % slots_.size()];
            slot.made = false;
            slot.inUse = false;
            ++taken_;
        }
        changed_.notify_all();
    }

private:
    struct Slot {
        Chunk chunk;
        // `sequence` is the chunk the slot last held. inUse lasts from a worker taking the slot
        // until release(), made only from the finished words until release().
        int64_t sequence = -1;
        bool inUse = false, made = false;
    };

    // A worker claims the next number under the lock, makes the chunk without it, so that chunks
    // are computed in parallel, and takes the lock again to announce it.
    void work() {
        while (true) {
            Slot* slot;
            int64_t n;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (stopping_ || started_ == count_) return;
                n = started_++;
                slot = &slots_[static_cast<size_t>(n) % slots_.size()];
                // stopping_ is part of the condition because a consumer that gave up returns no
                // more slots, and the destructor's join would otherwise wait forever.
                changed_.wait(lock, [&] { return stopping_ || !slot->inUse; });
                if (stopping_) return;
                slot->inUse = true;
            }
            Chunk& chunk = slot->chunk;
            chunk.first = n * chunkFrames_;
            // The last chunk takes what is left: with 100000 frames in chunks of 32768, chunk 3
            // starts at 98304 and has 1696 frames.
            chunk.count = std::min(chunkFrames_, frames_ - chunk.first);
            chunk.counts = {};
            chunk.failure = nullptr;
            try {
                // A slot's vector keeps its capacity from chunk to chunk, so reuse needs no new
                // allocation once the slot has held a full chunk.
                chunk.words.resize(static_cast<size_t>(chunk.count) * instrument_.frameLength());
                instrument_.frames(static_cast<uint64_t>(chunk.first),
                                   static_cast<uint64_t>(chunk.count), chunk.words.data(),
                                   chunk.counts);
            } catch (...) {
                // An exception leaving a thread's function would end the process, so it is stored
                // for the consumer, and the chunk is still announced as made to keep next() from
                // waiting for it.
                chunk.failure = std::current_exception();
            }
            {
                // Taking the mutex here also makes the words, written without it, visible to the
                // consumer that sees made.
                std::lock_guard<std::mutex> lock(mutex_);
                slot->sequence = n;
                slot->made = true;
            }
            changed_.notify_all();
        }
    }

    const host::SimulatedInstrument& instrument_;
    const int64_t frames_, chunkFrames_, count_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t started_ = 0, taken_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// Turns each FRAME:POSITION into a fault, both counted from 0, so "3:2" is the third word of the
// fourth frame. `frames` counts whole frames only, so no fault can be placed on the part frame.
std::vector<WrongTag> wrongTagsOf(const SynthOptions& options, int frameLength, int64_t frames) {
    std::vector<WrongTag> faults;
    for (const std::string& text : options.wrongTags) {
        std::string option = "--wrong-tag " + text;
        size_t colon = text.find(':');
        if (colon == std::string::npos) failInput(option + ": expected FRAME:POSITION");
        int64_t frame = wholeNumber(text.substr(0, colon), option);
        // A second colon stays in this part of the text and is refused as no whole number.
        int64_t position = wholeNumber(text.substr(colon + 1), option);
        if (frame >= frames || position >= frameLength)
            failInput(option + ": the capture has frames 0.." + std::to_string(frames - 1) +
                      " of positions 0.." + std::to_string(frameLength - 1));
        faults.push_back({static_cast<uint64_t>(frame), static_cast<int>(position)});
    }
    return faults;
}

}  // namespace

int runSynth(const SynthOptions& options) {
    Setup setup = readSetupFile(options.setupPath);
    std::unique_ptr<FamilyRecords> converter = makeFamilyRecords(setup);
    std::map<int, std::string> valueOptions;
    std::map<int, ChannelSource> sources = channelSources(options, *converter, valueOptions);
    int64_t frames = frameCount(options, sources);
    checkValueFiles(sources, valueOptions, frames);
    int length = converter->frameLength();
    // Tested before the divisions by `length` below.
    if (length == 0) failInput(setup.path + ": the frame has no positions");
    if (options.partFrame < 0 || options.partFrame >= length)
        failInput("--part-frame: must be 0.." + std::to_string(length - 1) +
                  " words, less than a frame");
    host::SimulationFaults faults{wrongTagsOf(options, length, frames), options.unusedBits};
    std::unique_ptr<host::SimulatedInstrument> instrument;
    try {
        // Takes over the sources and faults, so whatever needs them, such as checkValueFiles(),
        // has to come earlier.
        instrument = std::make_unique<host::SimulatedInstrument>(
            *converter, std::move(sources), options.rate, std::move(faults),
            options.refuseClipping ? host::OutOfSpan::Refuse : host::OutOfSpan::Clip);
    } catch (const host::EncodingError& e) {
        failInput(setup.path + ": " + e.what());
    }

    // Paced output: chunks of about a twentieth of a second, each written at its time.
    int64_t chunkFrames = std::max<int64_t>(1, kChunkWords / length);
    // At 1000 frames a second a chunk is 50 frames. Below 20 frames a second the quotient is 0 and
    // the clamp raises it to one frame; at high rates the unpaced size stays the upper bound.
    if (options.realtime)
        chunkFrames = std::clamp<int64_t>(static_cast<int64_t>(options.rate / 20), 1, chunkFrames);
    int threads = options.realtime ? 1 : options.threads > 0 ? options.threads : processorCount();

    // The part frame is the first words of the frame after the last.
    int64_t total = frames + (options.partFrame > 0 ? 1 : 0);
    OutputFile output(options.outputPath, options.keepPartial);
    host::EncodingCounts counts;
    // Declared after the instrument and the output so that it is destroyed first: its workers are
    // joined while the instrument they read still exists.
    OrderedChunks chunks(*instrument, total, chunkFrames, threads);
    auto start = std::chrono::steady_clock::now();
    for (int64_t n = 0; n < chunks.count(); ++n) {
        Chunk& chunk = chunks.next();
        if (chunk.failure) {
            try {
                // Only an EncodingError becomes a message about --refuse-clipping; other
                // exceptions pass through unchanged. Either way the commit is not reached.
                std::rethrow_exception(chunk.failure);
            } catch (const host::EncodingError& e) {
                failInput(std::string("--refuse-clipping: ") + e.what());
            }
        }
        counts.clipped += chunk.counts.clipped;
        size_t words = chunk.words.size();
        // Only the last chunk can reach past `frames`. With 8 words a frame and a part frame of 3,
        // it drops its last 8 - 3 = 5 words.
        if (chunk.first + chunk.count > frames)  // the part frame
            words -= static_cast<size_t>(length - options.partFrame);
        if (options.realtime) {
            // Due times are counted from the common start, not from the previous chunk, so delays
            // do not add up; after a late write the next sleep is shorter or returns at once.
            auto due = start + std::chrono::duration<double>(static_cast<double>(chunk.first) /
                                                             options.rate);
            std::this_thread::sleep_until(
                std::chrono::time_point_cast<std::chrono::steady_clock::duration>(due));
        }
        output.write(chunk.words.data(), words * sizeof(uint32_t));
        if (options.realtime) output.flush();
        // Only after the write, which still reads the slot's words.
        chunks.release();
    }
    output.commit();
    if (counts.clipped > 0)
        std::fprintf(stderr,
                     "ostrel: note: %llu values beyond their channel's span were clipped to the "
                     "code of its end\n",
                     static_cast<unsigned long long>(counts.clipped));
    return kExitSuccess;
}

}  // namespace ostrel::tool
