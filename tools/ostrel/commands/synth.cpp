#include "synth.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <thread>

#include "encoding.h"
#include "family.h"
#include "output_file.h"
#include "platform.h"
#include "setup.h"
#include "signals.h"
#include "tool_error.h"

namespace ostrel::tool {

namespace {

// Words a chunk holds, about: the threads each make one chunk in turn.
constexpr int64_t kChunkWords = 1 << 18;

struct WrongTag {
    int64_t frame;
    int position;
};

int64_t wholeNumber(const std::string& text, const std::string& option) {
    int64_t value = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        failInput(option + ": \"" + text + "\" is not a whole number, 0 or more");
    return value;
}

// The signal of every channel the frame lists, by channel number: the given ones, 0 for the rest.
std::map<int, host::Signal> channelSignals(const SynthOptions& options,
                                           const BlockConverter& converter) {
    std::map<int, host::Signal> signals;
    for (const FramePosition& position : converter.positions())
        signals.emplace(position.channel, host::Signal::parse("0"));
    std::map<int, bool> given;
    for (const std::string& spec : options.signals) {
        std::string option = "--signal " + spec;
        size_t equals = spec.find('=');
        if (equals == std::string::npos) failInput(option + ": expected CHANNEL=EXPRESSION");
        int64_t channel = wholeNumber(spec.substr(0, equals), option);
        if (!signals.count(static_cast<int>(channel)))
            failInput(option + ": channel " + std::to_string(channel) +
                      " is not in the setup's frame");
        if (given[static_cast<int>(channel)])
            failInput(option + ": channel " + std::to_string(channel) + " has a signal already");
        given[static_cast<int>(channel)] = true;
        try {
            signals[static_cast<int>(channel)] = host::Signal::parse(spec.substr(equals + 1));
        } catch (const host::SignalError& e) {
            failInput(option + ": " + e.what());
        }
    }
    return signals;
}

int64_t frameCount(const SynthOptions& options) {
    if (!(options.rate > 0) || !std::isfinite(options.rate))
        failInput("--rate: must be a positive number of frames a second");
    bool secondsGiven = !(options.seconds < 0);  // NaN counts as given
    if ((options.frames >= 0) == secondsGiven)
        failInput("--frames or --seconds: give one of them");
    if (options.frames >= 0) return options.frames;
    if (!(options.seconds >= 0) || !std::isfinite(options.seconds))
        failInput("--seconds: must be a number of seconds, 0 or more (or give --frames)");
    return static_cast<int64_t>(std::llround(options.seconds * options.rate));
}

// The words of frames [first, first + count), the faults on them included.
struct Chunk {
    int64_t first = 0, count = 0;
    std::vector<double> values;
    std::vector<uint32_t> words;
    host::EncodingCounts counts;
    std::exception_ptr failure;
};

class Synthesizer {
public:
    Synthesizer(const SynthOptions& options, const BlockConverter& converter,
                std::map<int, host::Signal> signals, std::vector<WrongTag> wrongTags)
        : options_(options),
          traits_(converter.traits()),
          signals_(std::move(signals)),
          wrongTags_(std::move(wrongTags)),
          frames_(encoders(converter)) {}

    int frameLength() const { return frames_.frameLength(); }

    void make(Chunk& chunk) const {
        int length = frameLength();
        size_t words = static_cast<size_t>(chunk.count) * length;
        chunk.values.resize(words);
        chunk.words.resize(words);
        std::vector<double> column(static_cast<size_t>(chunk.count));
        for (int p = 0; p < length; ++p) {
            signals_.at(frames_.position(p).channel())
                .sample(static_cast<uint64_t>(chunk.first), column.size(), options_.rate,
                        column.data());
            for (size_t f = 0; f < column.size(); ++f) chunk.values[f * length + p] = column[f];
        }
        frames_.encode(chunk.values.data(), static_cast<size_t>(chunk.count), chunk.words.data(),
                       options_.refuseClipping ? host::OutOfSpan::Refuse : host::OutOfSpan::Clip,
                       chunk.counts);
        if (options_.unusedBits)
            for (uint32_t& word : chunk.words) word |= unusedBits();
        for (const WrongTag& fault : wrongTags_) {
            if (fault.frame < chunk.first || fault.frame >= chunk.first + chunk.count) continue;
            uint32_t& word = chunk.words[(fault.frame - chunk.first) * length + fault.position];
            uint32_t tag = (word >> traits_.tagShift) & 0x1Fu;
            word = (word & ~(0x1Fu << traits_.tagShift)) | (((tag + 1) % 32) << traits_.tagShift);
        }
    }

private:
    static host::FrameEncoder encoders(const BlockConverter& converter) {
        std::map<int, host::ChannelEncoder> byChannel;
        std::vector<host::ChannelEncoder> positions;
        for (const FramePosition& position : converter.positions()) {
            auto found = byChannel.find(position.channel);
            if (found == byChannel.end())
                found =
                    byChannel.emplace(position.channel, converter.channelEncoder(position.channel))
                        .first;
            positions.push_back(found->second);
        }
        return host::FrameEncoder(std::move(positions));
    }
    // The bits of a word that neither the tag nor the code uses.
    uint32_t unusedBits() const {
        uint64_t used =
            ((uint64_t{1} << traits_.codeBits) - 1) | (uint64_t{0x1F} << traits_.tagShift);
        return static_cast<uint32_t>(~used);
    }

    const SynthOptions& options_;
    const FamilyTraits& traits_;
    std::map<int, host::Signal> signals_;
    std::vector<WrongTag> wrongTags_;
    host::FrameEncoder frames_;
};

std::vector<WrongTag> wrongTagsOf(const SynthOptions& options, int frameLength, int64_t frames) {
    std::vector<WrongTag> faults;
    for (const std::string& spec : options.wrongTags) {
        std::string option = "--wrong-tag " + spec;
        size_t colon = spec.find(':');
        if (colon == std::string::npos) failInput(option + ": expected FRAME:POSITION");
        int64_t frame = wholeNumber(spec.substr(0, colon), option);
        int64_t position = wholeNumber(spec.substr(colon + 1), option);
        if (frame >= frames || position >= frameLength)
            failInput(option + ": the capture has frames 0.." + std::to_string(frames - 1) +
                      " of positions 0.." + std::to_string(frameLength - 1));
        faults.push_back({frame, static_cast<int>(position)});
    }
    return faults;
}

}  // namespace

int runSynth(const SynthOptions& options) {
    Setup setup = readSetup(options.setupPath);
    std::unique_ptr<BlockConverter> converter = makeBlockConverter(setup);
    int64_t frames = frameCount(options);
    std::map<int, host::Signal> signals = channelSignals(options, *converter);
    int length = converter->frameLength();
    if (length == 0) failInput(setup.path + ": the frame has no positions");
    if (options.partFrame < 0 || options.partFrame >= length)
        failInput("--part-frame: must be 0.." + std::to_string(length - 1) +
                  " words, less than a frame");
    std::vector<WrongTag> wrongTags = wrongTagsOf(options, length, frames);
    std::unique_ptr<Synthesizer> synthesizer;
    try {
        synthesizer = std::make_unique<Synthesizer>(options, *converter, std::move(signals),
                                                    std::move(wrongTags));
    } catch (const host::EncodingError& e) {
        failInput(setup.path + ": " + e.what());
    }

    // Paced output: chunks of about a twentieth of a second, each written at its time.
    int64_t chunkFrames = std::max<int64_t>(1, kChunkWords / length);
    if (options.realtime)
        chunkFrames = std::clamp<int64_t>(static_cast<int64_t>(options.rate / 20), 1, chunkFrames);
    int threads = options.realtime ? 1 : options.threads > 0 ? options.threads : processorCount();

    OutputFile output(options.outputPath, options.keepPartial);
    host::EncodingCounts counts;
    std::vector<Chunk> batch(static_cast<size_t>(threads));
    auto start = std::chrono::steady_clock::now();
    // The part frame is the first words of the frame after the last.
    int64_t total = frames + (options.partFrame > 0 ? 1 : 0);
    for (int64_t first = 0; first < total;) {
        size_t used = 0;
        for (; used < batch.size() && first < total; ++used) {
            batch[used].first = first;
            batch[used].count = std::min(chunkFrames, total - first);
            batch[used].failure = nullptr;
            first += batch[used].count;
        }
        std::vector<std::thread> workers;
        for (size_t i = 1; i < used; ++i)
            workers.emplace_back([&, i] {
                try {
                    synthesizer->make(batch[i]);
                } catch (...) {
                    batch[i].failure = std::current_exception();
                }
            });
        try {
            synthesizer->make(batch[0]);
        } catch (...) {
            batch[0].failure = std::current_exception();
        }
        for (std::thread& worker : workers) worker.join();
        for (size_t i = 0; i < used; ++i) {
            Chunk& chunk = batch[i];
            if (chunk.failure) {
                try {
                    std::rethrow_exception(chunk.failure);
                } catch (const host::EncodingError& e) {
                    failInput(std::string("--refuse-clipping: ") + e.what());
                }
            }
            counts.clipped += chunk.counts.clipped;
            chunk.counts = {};
            size_t words = chunk.words.size();
            if (chunk.first + chunk.count > frames)  // the part frame
                words -= static_cast<size_t>(length - options.partFrame);
            if (options.realtime) {
                auto due = start + std::chrono::duration<double>(static_cast<double>(chunk.first) /
                                                                 options.rate);
                std::this_thread::sleep_until(
                    std::chrono::time_point_cast<std::chrono::steady_clock::duration>(due));
            }
            output.write(chunk.words.data(), words * sizeof(uint32_t));
            if (options.realtime) output.flush();
        }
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
