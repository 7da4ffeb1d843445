#include "convert.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "family.h"
#include "ostrel_common.h"
#include "setup.h"
#include "text.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace ostrel::tool {

namespace {

// Words per library call when the caller does not choose: about 4 MiB of capture.
constexpr int64_t kChunkWords = int64_t{1} << 20;
// Captures from this size on show a progress bar on a terminal.
constexpr int64_t kProgressBytes = int64_t{64} << 20;

// Signalling NaNs: arithmetic never produces them (it delivers quiet NaNs), so an output element
// still holding one after a call was not written by it.
constexpr uint64_t kUnwritten64 = 0x7FF4A5A5A5A5A5A5u;
constexpr uint32_t kUnwritten32 = 0x7FA5A5A5u;

bool isUnwritten(double value) {
    return std::bit_cast<uint64_t>(value) == kUnwritten64;
}
bool isUnwritten(float value) {
    return std::bit_cast<uint32_t>(value) == kUnwritten32;
}
void markUnwritten(std::vector<double>& values) {
    std::fill(values.begin(), values.end(), std::bit_cast<double>(kUnwritten64));
}
void markUnwritten(std::vector<float>& values) {
    std::fill(values.begin(), values.end(), std::bit_cast<float>(kUnwritten32));
}

// A failure that ends the conversion with `code`; the message is printed after "ostrel: ".
struct ConvertFailure {
    int code;
    std::string message;
};

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

// The size of a seekable file, or -1.
int64_t fileSize(std::FILE* file) {
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    int64_t size = _ftelli64(file);
    if (_fseeki64(file, 0, SEEK_SET) != 0) return -1;
#else
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    int64_t size = ftello(file);
    if (fseeko(file, 0, SEEK_SET) != 0) return -1;
#endif
    return size;
}

std::string systemReason() {
    return std::strerror(errno);
}

// Whether the output would overwrite an input (it exists and is the same file).
bool sameFile(const std::string& output, const std::string& input) {
    std::error_code error;
    return !output.empty() && std::filesystem::equivalent(output, input, error) && !error;
}

// Where the converted values go: a file, created when the conversion starts, or standard output.
// Either is written as bytes, without newline translation, so every platform writes the same.
class Output {
public:
    explicit Output(const std::string& path) : name_(path.empty() ? "standard output" : path) {
        if (path.empty()) {
            file_ = stdout;  // in binary mode on every platform (see main)
        } else {
            file_ = std::fopen(path.c_str(), "wb");
            if (file_ == nullptr)
                throw ConvertFailure{kExitBadInput,
                                     path + ": cannot be written: " + systemReason()};
            owned_ = true;
        }
    }
    ~Output() {
        if (owned_ && file_ != nullptr) std::fclose(file_);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void write(const void* data, size_t bytes) {
        if (bytes != 0 && std::fwrite(data, 1, bytes, file_) != bytes) fail();
    }
    void write(const std::string& text) { write(text.data(), text.size()); }
    void close() {
        bool good = std::fflush(file_) == 0;
        if (owned_) {
            good = std::fclose(file_) == 0 && good;
            file_ = nullptr;
        }
        if (!good) fail();
    }

private:
    [[noreturn]] void fail() const {
        throw ConvertFailure{kExitBadInput, name_ + ": cannot be written: " + systemReason()};
    }

    std::string name_;
    std::FILE* file_ = nullptr;
    bool owned_ = false;
};

// A one-line bar on stderr, redrawn when the percentage changes.
class Progress {
public:
    Progress(bool shown, int64_t totalBytes) : shown_(shown), total_(totalBytes) {}
    void update(int64_t doneBytes) {
        if (!shown_) return;
        int percent = static_cast<int>(doneBytes * 100 / total_);
        if (percent == lastPercent_) return;
        lastPercent_ = percent;
        constexpr int kWidth = 40;
        std::string bar(kWidth, ' ');
        std::fill_n(bar.begin(), percent * kWidth / 100, '#');
        std::fprintf(stderr, "\r%3d%% [%s] %lld of %lld MiB", percent, bar.c_str(),
                     static_cast<long long>(doneBytes >> 20), static_cast<long long>(total_ >> 20));
        std::fflush(stderr);
    }
    void finish() {
        if (shown_ && lastPercent_ >= 0) std::fputs("\n", stderr);
        shown_ = false;
    }

private:
    bool shown_;
    int64_t total_;
    int lastPercent_ = -1;
};

// Where a conversion stopped on a word from the wrong channel.
struct Mismatch {
    uint64_t frame;
    int position;
    std::string message;  // the library's text, Windows-1251
};

// Converts chunk after chunk and writes the values in the chosen layout and format.
class Conversion {
public:
    Conversion(const ConvertOptions& options, const BlockConverter& converter, Output& output,
               int32_t chunkFrames)
        : options_(options), converter_(converter), output_(output) {
        const auto& positions = converter.positions();
        frameLength_ = converter.frameLength();
        if (options.layout == Layout::Channels) {
            perFrame_.assign(converter.channelArrays(), 0);
            for (const FramePosition& position : positions)
                if (position.converted) ++perFrame_[position.channel - 1];
            for (int c = 0; c < converter.channelArrays(); ++c) {
                if (perFrame_[c] == 0) continue;
                columns_.push_back(c);
                slots_ = std::max(slots_, perFrame_[c]);
            }
            arrays_.resize(converter.channelArrays());
            pointers_.assign(converter.channelArrays(), nullptr);
            for (int c : columns_) {
                arrays_[c].resize(static_cast<size_t>(chunkFrames) * perFrame_[c]);
                pointers_[c] = arrays_[c].data();
            }
        } else if (options.singlePrecision) {
            floats_.resize(static_cast<size_t>(chunkFrames) * frameLength_);
        } else {
            doubles_.resize(static_cast<size_t>(chunkFrames) * frameLength_);
        }
    }

    void writeHeader() {
        if (options_.format != Format::Csv) return;
        if (options_.layout == Layout::Interleaved) {
            output_.write(std::string("frame,position,channel,value\n"));
            return;
        }
        std::string header = "frame";
        for (int c : columns_) header += ",ch" + std::to_string(c + 1);
        output_.write(header + "\n");
    }

    // Converts `frames` frames whose first is `firstFrame` of the capture and writes them. On a
    // channel mismatch writes what was converted before the failing word and returns it.
    std::optional<Mismatch> convert(const uint32_t* words, int32_t frames, uint64_t firstFrame) {
        if (options_.layout == Layout::Channels) return convertChannels(words, frames, firstFrame);
        if (options_.singlePrecision) return convertInterleaved(floats_, words, frames, firstFrame);
        return convertInterleaved(doubles_, words, frames, firstFrame);
    }

private:
    int32_t translate(const uint32_t* words, double* values, int32_t frames, char* text) const {
        return converter_.translate(words, values, frames, text);
    }
    int32_t translate(const uint32_t* words, float* values, int32_t frames, char* text) const {
        return converter_.translateFloat(words, values, frames, text);
    }

    static void checkStatus(int32_t status) {
        if (status != OSTREL_SUCCESS && status != ChannelMismatchError)
            throw ConvertFailure{kExitBadInput,
                                 status == InvalidArgumentError
                                     ? "the library refused the setup as outside its limits"
                                     : "the library returned status " + std::to_string(status)};
    }

    template <class Value>
    std::optional<Mismatch> convertInterleaved(std::vector<Value>& values, const uint32_t* words,
                                               int32_t frames, uint64_t firstFrame) {
        char text[64] = {};
        int32_t status = translate(words, values.data(), frames, text);
        checkStatus(status);
        size_t count = static_cast<size_t>(frames) * frameLength_;
        std::optional<Mismatch> mismatch;
        if (status == ChannelMismatchError) {
            // The call leaves every element from the failing word on untouched: run it again over
            // marked elements, and the first one still marked is the failing word.
            markUnwritten(values);
            (void)translate(words, values.data(), frames, text);
            count = static_cast<size_t>(std::find_if(values.begin(), values.begin() + count,
                                                     [](Value v) { return isUnwritten(v); }) -
                                        values.begin());
            mismatch = Mismatch{firstFrame + count / frameLength_,
                                static_cast<int>(count % frameLength_), text};
        }
        if (options_.format == Format::Binary) {
            output_.write(values.data(), count * sizeof(Value));
            return mismatch;
        }
        const auto& positions = converter_.positions();
        std::string lines;
        for (size_t i = 0; i < count; ++i) {
            int j = static_cast<int>(i % frameLength_);
            lines += std::to_string(firstFrame + i / frameLength_);
            lines += ',';
            lines += std::to_string(j);
            lines += ',';
            lines += std::to_string(positions[j].channel);
            lines += ',';
            // A position the selection leaves out has no value.
            if (positions[j].converted) lines += shortestText(values[i]);
            lines += '\n';
        }
        output_.write(lines);
        return mismatch;
    }

    std::optional<Mismatch> convertChannels(const uint32_t* words, int32_t frames,
                                            uint64_t firstFrame) {
        char text[64] = {};
        int32_t status = converter_.transpose(words, pointers_.data(), frames, text);
        checkStatus(status);
        std::vector<size_t> written(arrays_.size(), 0);
        for (int c : columns_) written[c] = static_cast<size_t>(frames) * perFrame_[c];
        std::optional<Mismatch> mismatch;
        int32_t framesShown = frames;
        if (status == ChannelMismatchError) {
            // Run it again over marked arrays: what each channel received before the failing word
            // tells where it stopped.
            for (int c : columns_) {
                markUnwritten(arrays_[c]);
                written[c] = 0;
            }
            (void)converter_.transpose(words, pointers_.data(), frames, text);
            for (int c : columns_)
                written[c] =
                    static_cast<size_t>(std::find_if(arrays_[c].begin(), arrays_[c].end(),
                                                     [](double v) { return isUnwritten(v); }) -
                                        arrays_[c].begin());
            mismatch = locateInChannels(frames, firstFrame, written);
            mismatch->message = text;
            framesShown = static_cast<int32_t>(mismatch->frame - firstFrame) + 1;
        }
        writeRows(framesShown, firstFrame, written);
        return mismatch;
    }

    // The first converted position, in capture order, whose channel received no value for it.
    Mismatch locateInChannels(int32_t frames, uint64_t firstFrame,
                              const std::vector<size_t>& written) const {
        std::vector<size_t> consumed(arrays_.size(), 0);
        const auto& positions = converter_.positions();
        for (int32_t f = 0; f < frames; ++f) {
            for (int j = 0; j < frameLength_; ++j) {
                if (!positions[j].converted) continue;
                int c = positions[j].channel - 1;
                if (consumed[c] == written[c]) return Mismatch{firstFrame + f, j, {}};
                ++consumed[c];
            }
        }
        return Mismatch{firstFrame + frames - 1, frameLength_ - 1, {}};
    }

    // Rows of `slots_` lines per frame: line s holds each channel's s-th value of the frame, empty
    // where a channel has fewer values in a frame or received none. Lines without any value (only
    // in a frame cut short by a mismatch) are left out.
    void writeRows(int32_t frames, uint64_t firstFrame, const std::vector<size_t>& written) {
        std::string lines;
        std::vector<double> record;
        for (int32_t f = 0; f < frames; ++f) {
            for (int s = 0; s < slots_; ++s) {
                bool any = false;
                std::string line = std::to_string(firstFrame + f);
                record.clear();
                for (int c : columns_) {
                    size_t index = static_cast<size_t>(f) * perFrame_[c] + s;
                    bool present = s < perFrame_[c] && index < written[c];
                    any = any || present;
                    line += ',';
                    if (present) line += shortestText(arrays_[c][index]);
                    record.push_back(present ? arrays_[c][index] : OSTREL_SKIP_VALUE);
                }
                if (!any) continue;
                if (options_.format == Format::Csv) {
                    lines += line;
                    lines += '\n';
                } else {
                    lines.append(reinterpret_cast<const char*>(record.data()),
                                 record.size() * sizeof(double));
                }
            }
        }
        output_.write(lines);
    }

    const ConvertOptions& options_;
    const BlockConverter& converter_;
    Output& output_;
    int frameLength_ = 0;
    std::vector<double> doubles_;
    std::vector<float> floats_;
    // Per-channel layout: values per frame of each channel, the channels shown, lines per frame.
    std::vector<int> perFrame_;
    std::vector<int> columns_;
    int slots_ = 0;
    std::vector<std::vector<double>> arrays_;
    std::vector<double*> pointers_;
};

class Capture {
public:
    explicit Capture(const std::string& path) : path_(path) {
        std::error_code error;
        if (std::filesystem::is_directory(path, error))
            throw ConvertFailure{kExitBadInput, path + ": cannot be read: a folder, not a file"};
        file_ = std::fopen(path.c_str(), "rb");
        if (file_ == nullptr)
            throw ConvertFailure{kExitBadInput, path + ": cannot be read: " + systemReason()};
        size_ = fileSize(file_);
        if (size_ < 0) {
            std::fclose(file_);
            throw ConvertFailure{kExitBadInput, path + ": cannot be read: not a regular file"};
        }
    }
    ~Capture() { std::fclose(file_); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    int64_t size() const { return size_; }

    // Reads `count` little-endian words.
    void read(uint32_t* words, size_t count) {
        if (std::fread(words, sizeof(uint32_t), count, file_) != count)
            throw ConvertFailure{kExitBadInput, path_ + ": read failed: " + systemReason()};
        if constexpr (std::endian::native == std::endian::big) {
            for (size_t i = 0; i < count; ++i)
                words[i] = (words[i] >> 24) | ((words[i] >> 8) & 0xFF00u) |
                           ((words[i] << 8) & 0xFF0000u) | (words[i] << 24);
        }
    }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    int64_t size_ = 0;
};

int reportMismatch(const ConvertOptions& options, const Mismatch& mismatch, int frameLength) {
    std::fprintf(stderr,
                 "ostrel: %s: channel mismatch at frame %llu, position %d (word %llu of the "
                 "capture): %s\n"
                 "ostrel: conversion stopped there; the values converted before it were kept\n",
                 options.capturePath.c_str(), static_cast<unsigned long long>(mismatch.frame),
                 mismatch.position,
                 static_cast<unsigned long long>(mismatch.frame * frameLength + mismatch.position),
                 utf8FromCp1251(mismatch.message).c_str());
    return kExitChannelMismatch;
}

// The word of a code typed as a signed decimal within the family's code width, or of a whole word
// typed in hexadecimal.
uint32_t codeWord(const std::string& text, Family family) {
    const int bits = family == Family::Range ? 18 : 24;
    const int64_t lowest = -(int64_t{1} << (bits - 1));
    const int64_t highest = (int64_t{1} << (bits - 1)) - 1;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint32_t word = 0;
        auto result = std::from_chars(first + 2, last, word, 16);
        if (result.ec == std::errc() && result.ptr == last) return word;
    } else {
        int64_t code = 0;
        auto result = std::from_chars(first, last, code);
        if (result.ec == std::errc() && result.ptr == last && code >= lowest && code <= highest)
            return static_cast<uint32_t>(code) & ((uint32_t{1} << bits) - 1);
    }
    throw ConvertFailure{kExitBadInput, "CODE: \"" + text + "\" is neither a code from " +
                                            std::to_string(lowest) + " to " +
                                            std::to_string(highest) + " nor a word in 0x... form"};
}

// Runs `body`, turning the failures it throws into their message on stderr and exit code.
template <class Body>
int reportingFailures(Body body) {
    try {
        return body();
    } catch (const SetupError& error) {
        std::fprintf(stderr, "ostrel: %s\n", error.what());
        return kExitBadInput;
    } catch (const ConvertFailure& failure) {
        std::fprintf(stderr, "ostrel: %s\n", failure.message.c_str());
        return failure.code;
    }
}

}  // namespace

int runCode(const CodeOptions& options) {
    return reportingFailures([&] {
        Setup setup = readSetup(options.setupPath);
        if (!setup.channels.count(options.channel))
            throw ConvertFailure{kExitBadInput, options.setupPath + ": channel " +
                                                    std::to_string(options.channel) +
                                                    " has no calibration in \"channels\""};
        int range = options.range;
        if (setup.family != Family::Range && range >= 0)
            throw ConvertFailure{kExitBadInput,
                                 "--range: only the range-selected family has ranges"};
        if (setup.family == Family::Range && range < 0)
            range = setup.groupRange[(options.channel - 1) % 4];
        uint32_t word = codeWord(options.code, setup.family);
        std::optional<double> value =
            makeBlockConverter(setup)->convertCode(word, options.channel, range);
        if (!value)
            throw ConvertFailure{kExitBadInput,
                                 "the library refused the setup as outside its limits"};
        std::printf("value: %s\n", shortestText(*value).c_str());
        return static_cast<int>(kExitSuccess);
    });
}

int runConvert(const ConvertOptions& options) {
    return reportingFailures([&] {
        Setup setup = readSetup(options.setupPath);
        std::unique_ptr<BlockConverter> converter = makeBlockConverter(setup);
        if (options.singlePrecision && options.layout == Layout::Channels)
            throw ConvertFailure{kExitBadInput,
                                 "--float: the per-channel layout is delivered in f64 only"};

        Capture capture(options.capturePath);
        if (sameFile(options.outputPath, options.capturePath) ||
            sameFile(options.outputPath, options.setupPath))
            throw ConvertFailure{kExitBadInput,
                                 options.outputPath + ": is an input of this conversion"};
        const int frameLength = converter->frameLength();
        const int64_t frameBytes = int64_t{4} * frameLength;
        const int64_t totalFrames = capture.size() / frameBytes;
        const int64_t rest = capture.size() % frameBytes;
        if (totalFrames == 0)
            throw ConvertFailure{kExitBadInput, options.capturePath + ": holds no whole frame (" +
                                                    std::to_string(capture.size()) +
                                                    " bytes; a frame is " +
                                                    std::to_string(frameBytes) + " bytes)"};
        if (rest != 0)
            std::fprintf(stderr,
                         "ostrel: %s: %lld bytes are not a whole number of %lld-byte frames; "
                         "converting the %lld whole frames and ignoring the last %lld bytes\n",
                         options.capturePath.c_str(), static_cast<long long>(capture.size()),
                         static_cast<long long>(frameBytes), static_cast<long long>(totalFrames),
                         static_cast<long long>(rest));

        int64_t chunkFrames = options.chunkFrames > 0
                                  ? options.chunkFrames
                                  : std::max<int64_t>(1, kChunkWords / frameLength);
        chunkFrames = std::min(chunkFrames, totalFrames);
        std::vector<uint32_t> words(static_cast<size_t>(chunkFrames * frameLength));

        Output output(options.outputPath);
        Conversion conversion(options, *converter, output, static_cast<int32_t>(chunkFrames));
        Progress progress(
            options.progress && isTerminal(stderr) && capture.size() >= kProgressBytes,
            capture.size());
        conversion.writeHeader();
        for (int64_t done = 0; done < totalFrames;) {
            auto frames = static_cast<int32_t>(std::min(chunkFrames, totalFrames - done));
            capture.read(words.data(), static_cast<size_t>(frames) * frameLength);
            if (auto mismatch = conversion.convert(words.data(), frames, done)) {
                progress.finish();
                output.close();
                return reportMismatch(options, *mismatch, frameLength);
            }
            done += frames;
            progress.update(done * frameBytes);
        }
        progress.finish();
        output.close();
        return static_cast<int>(kExitSuccess);
    });
}

}  // namespace ostrel::tool
