#include "convert.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture_stream.h"
#include "exit_codes.h"
#include "family.h"
#include "ostrel_common.h"
#include "setup.h"
#include "text.h"

namespace ostrel::tool {

namespace {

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
    template <class Value>
    std::optional<Mismatch> convertInterleaved(std::vector<Value>& values, const uint32_t* words,
                                               int32_t frames, uint64_t firstFrame) {
        std::optional<Mismatch> mismatch;
        size_t count = translateChunk(converter_, words, values, frames, firstFrame, mismatch);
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

        CaptureFile capture(options.capturePath);
        if (sameFile(options.outputPath, options.capturePath) ||
            sameFile(options.outputPath, options.setupPath))
            throw ConvertFailure{kExitBadInput,
                                 options.outputPath + ": is an input of this conversion"};
        const int frameLength = converter->frameLength();
        const int64_t totalFrames = capture.wholeFrames(frameLength);
        const ChunkOptions chunks{options.chunkFrames, options.progress};

        Output output(options.outputPath);
        Conversion conversion(options, *converter, output,
                              framesPerChunk(chunks, frameLength, totalFrames));
        conversion.writeHeader();
        std::optional<Mismatch> mismatch;
        forEachChunk(capture, frameLength, totalFrames, chunks,
                     [&](const uint32_t* words, int32_t frames, uint64_t firstFrame) {
                         mismatch = conversion.convert(words, frames, firstFrame);
                         return !mismatch;
                     });
        output.close();
        if (mismatch) return reportMismatch(options.capturePath, *mismatch, frameLength);
        return static_cast<int>(kExitSuccess);
    });
}

}  // namespace ostrel::tool
