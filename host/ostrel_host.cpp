// The C interface over the host layer: every call catches what the layer throws and reports it
// in the caller's error struct, so that no C++ exception crosses it.
#include "ostrel_host.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "checked_conversion.h"
#include "family_records.h"
#include "host_error.h"
#include "json_reader.h"
#include "ostrel_version.h"
#include "setup.h"
#include "simulation.h"
#include "text_encoding.h"

using namespace ostrel::host;

// What a caller's handle points to. Members are destroyed in reverse order, so the encoders go
// before the records they were made from, and the records before their setup. The calls take the
// handle as const; after opening, only encodersOf changes it, through the mutable members.
struct ostrel_host_setup {
    Setup setup;
    std::unique_ptr<FamilyRecords> records;
    // Indexed by channel number, so the first channel's count is at 1, not 0.
    std::vector<int> perFrame;
    // The frame's encoders, made on the first encoding (a LYRA channel's levels take a moment)
    // and kept; a failure to make them is kept too and reported on every encoding.
    mutable std::once_flag encodersMade;
    mutable std::unique_ptr<FrameEncoder> encoders;
    // After the one attempt exactly one of encoders and encodersFailure is set.
    mutable std::exception_ptr encodersFailure;
};

namespace {

// Leaves one byte for the terminating null: a field of 256 bytes takes at most 255 of text. `size`
// must not be 0, since size - 1 would wrap around to a huge limit.
void copyText(char* out, size_t size, std::string_view text) {
    std::string_view fitting = utf8Prefix(text, size - 1);
    std::memcpy(out, fitting.data(), fitting.size());
    out[fitting.size()] = '\0';
}

// The kind is also the return value, so a caller that passes no error struct still learns the
// outcome. The struct's mismatch part is left alone, which lets reportMismatch fill it before
// calling this.
int32_t report(ostrel_host_error* error, int32_t kind, std::string_view message,
               int32_t libraryStatus = 0) {
    if (error != nullptr) {
        error->kind = kind;
        error->library_status = libraryStatus;
        copyText(error->message, sizeof error->message, message);
    }
    return kind;
}

// Clears what an earlier failure left, so that a struct can be reused from call to call. The
// mismatch part is not cleared and has meaning only after a call that returned
// OSTREL_HOST_MISMATCH.
int32_t succeed(ostrel_host_error* error) {
    if (error != nullptr) {
        error->kind = OSTREL_HOST_OK;
        error->library_status = 0;
        error->message[0] = '\0';
    }
    return OSTREL_HOST_OK;
}

// Translation passes valuesBefore and a null channelValues, since it fills one array;
// transposition passes 0 and a count for each channel, since it fills one array per channel.
int32_t reportMismatch(ostrel_host_error* error, const Mismatch& mismatch, uint64_t valuesBefore,
                       const uint64_t* channelValues, int channels) {
    if (error != nullptr) {
        ostrel_host_mismatch& out = error->mismatch;
        // Zeroed first, so that the channel entries the loop does not reach read 0: all of them
        // after a translation, those past the 16th for the LYRA family.
        out = {};
        out.frame = mismatch.frame;
        out.word_index = mismatch.word;
        out.values_before = valuesBefore;
        for (int c = 0; channelValues != nullptr && c < channels; ++c)
            out.channel_values[c] = channelValues[c];
        out.word = mismatch.wordValue;
        out.position = mismatch.position;
        out.expected_channel = mismatch.expectedChannel;
        out.found_channel = mismatch.receivedChannel;
        copyText(out.library_message, sizeof out.library_message, mismatch.message);
    }
    return report(error, OSTREL_HOST_MISMATCH, mismatchText(mismatch));
}

// Runs `call`, turning what it throws into the error struct.
template <class Call>
int32_t guarded(ostrel_host_error* error, Call&& call) {
    // The order of the handlers matters: HostError and bad_alloc both derive from std::exception,
    // so they must come before it or their kind, status and text would be lost.
    try {
        return call();
    } catch (const HostError& failure) {
        // ErrorKind's numbers are handed out unchanged as the interface's kinds, so the two lists
        // must keep the same values.
        return report(error, static_cast<int32_t>(failure.kind()), failure.what(),
                      failure.libraryStatus());
    } catch (const std::bad_alloc&) {
        // A literal, so that reporting the lack of memory needs no allocation.
        return report(error, OSTREL_HOST_INTERNAL, "out of memory");
    } catch (const std::exception& failure) {
        // Unlike a HostError's message, this text has not been escaped yet.
        return report(error, OSTREL_HOST_INTERNAL,
                      std::string("internal error: ") + escapeInvalidUtf8(failure.what()));
    } catch (...) {
        return report(error, OSTREL_HOST_INTERNAL, "internal error");
    }
}

// The number serves as index into kFamilyTraits, whose order is asserted to follow Family. Null
// stands for a number outside the table, which callers answer with refuseFamily.
const FamilyTraits* familyTraits(int32_t family) {
    if (family < 0 || family >= OSTREL_HOST_FAMILY_COUNT) return nullptr;
    return &kFamilyTraits[family];
}

int32_t refuseFamily(int32_t family, ostrel_host_error* error) {
    return report(error, OSTREL_HOST_REFUSED_ARGUMENT,
                  "family " + std::to_string(family) + " is not one of the families 0.." +
                      std::to_string(OSTREL_HOST_FAMILY_COUNT - 1));
}

// Whether the family has such a channel at all, calibrated or not; calibratedChannel answers the
// narrower question.
bool knownChannel(const ostrel_host_setup* setup, int32_t channel) {
    return channel >= 1 && channel <= setup->records->traits().channels;
}

// Looks the number up in a map, so callers need no range check first; null where it has no entry.
// The pointer leads into the handle and lasts as long as it does.
const ChannelSetup* calibratedChannel(const ostrel_host_setup* setup, int32_t channel) {
    auto it = setup->setup.channels.find(channel);
    return it == setup->setup.channels.end() ? nullptr : &it->second;
}

// The body of both translation exports; `Value` is double or float. A tag mismatch comes back
// through the optional instead of being thrown, because the count of values converted before it
// has to be reported as well.
template <class Value>
int32_t translateInto(const ostrel_host_setup* setup, const uint32_t* words, uint64_t frames,
                      uint64_t firstFrame, Value* values, int32_t nanLeftOut,
                      ostrel_host_error* error) {
    return guarded(error, [&] {
        std::optional<Mismatch> mismatch;
        uint64_t converted = translateChecked(*setup->records, words, values, frames, firstFrame,
                                              nanLeftOut != 0, mismatch);
        if (mismatch) return reportMismatch(error, *mismatch, converted, nullptr, 0);
        return succeed(error);
    });
}

// Throws the kept failure, so it may be called only inside guarded(). Threads that encode first at
// the same moment wait in call_once until one of them has finished the attempt.
const FrameEncoder& encodersOf(const ostrel_host_setup* setup) {
    std::call_once(setup->encodersMade, [&] {
        try {
            setup->encoders = std::make_unique<FrameEncoder>(frameEncoderOf(*setup->records));
        } catch (...) {
            // The exception must not leave the lambda: call_once would then count the attempt as
            // not made, and every later encoding would repeat the slow work only to fail again.
            setup->encodersFailure = std::current_exception();
        }
    });
    if (setup->encodersFailure) std::rethrow_exception(setup->encodersFailure);
    return *setup->encoders;
}

// Refuses by throwing, so it too belongs inside guarded().
OutOfSpan outOfSpanOf(int32_t beyondSpan) {
    if (beyondSpan != OSTREL_HOST_CLIP && beyondSpan != OSTREL_HOST_REFUSE_BEYOND_SPAN)
        failArgument("beyond_span " + std::to_string(beyondSpan) +
                     " is neither OSTREL_HOST_CLIP nor OSTREL_HOST_REFUSE_BEYOND_SPAN");
    return beyondSpan == OSTREL_HOST_CLIP ? OutOfSpan::Clip : OutOfSpan::Refuse;
}

}  // namespace

extern "C" {

// The number compiled into the library, which a host can compare with the one in the header it was
// built against.
int32_t ostrel_host_api_version(void) {
    return OSTREL_HOST_API_VERSION;
}

const char* ostrel_host_version(void) {
    return OSTREL_VERSION_STRING;
}

// `facts` must not be null; it is left untouched when the family is refused.
int32_t ostrel_host_family_facts_of(int32_t family, ostrel_host_family_facts* facts,
                                    ostrel_host_error* error) {
    const FamilyTraits* traits = familyTraits(family);
    if (traits == nullptr) return refuseFamily(family, error);
    facts->family = static_cast<int32_t>(traits->family);
    // Points to a string literal in the table: the caller never frees it, and it needs no open
    // setup.
    facts->name = traits->name;
    facts->channels = traits->channels;
    facts->list_capacity = traits->listCapacity;
    facts->paired_lists = traits->pairedLists ? 1 : 0;
    facts->code_bits = traits->codeBits;
    facts->tag_shift = traits->tagShift;
    facts->ranges = traits->ranges;
    facts->groups = traits->groups;
    facts->breakpoints = traits->breakpoints;
    return succeed(error);
}

int32_t ostrel_host_word_of_code(int32_t family, int64_t code, uint32_t* word,
                                 ostrel_host_error* error) {
    const FamilyTraits* traits = familyTraits(family);
    if (traits == nullptr) return refuseFamily(family, error);
    // The span of a two's complement code: 18 bits give -131072 to 131071, 24 bits give -8388608
    // to 8388607.
    const int64_t lowest = -(int64_t{1} << (traits->codeBits - 1));
    const int64_t highest = (int64_t{1} << (traits->codeBits - 1)) - 1;
    if (code < lowest || code > highest)
        return report(error, OSTREL_HOST_REFUSED_ARGUMENT,
                      "code " + std::to_string(code) + " is not a code from " +
                          std::to_string(lowest) + " to " + std::to_string(highest));
    *word = static_cast<uint32_t>(code) & ((uint32_t{1} << traits->codeBits) - 1);
    return succeed(error);
}

// Returns null on failure, with the reason in `error`; otherwise the caller owns the handle and
// ends it with ostrel_host_close. The status from guarded() is dropped because the pointer already
// tells the outcome.
ostrel_host_setup* ostrel_host_open(const char* text, size_t size, const char* file_name,
                                    ostrel_host_error* error) {
    ostrel_host_setup* opened = nullptr;
    guarded(error, [&] {
        // A null text of size 0 passes and is read as an empty setup text.
        if (text == nullptr && size != 0) failArgument("the setup text is null");
        std::string name = file_name == nullptr ? "" : file_name;
        if (size > kSetupTextLimit)  // refused before a byte of it is copied
            failSetup(messagePrefix(name) + std::to_string(size) +
                      " bytes; a setup holds at most " + std::to_string(kSetupTextLimit >> 20) +
                      " MiB");
        auto made = std::make_unique<ostrel_host_setup>();
        made->setup = readSetup(std::string(text == nullptr ? "" : text, size), std::move(name));
        // The records keep a pointer obtained from the setup, so they are made from the one
        // already in its final place inside the handle, not from a local that is moved afterwards.
        made->records = makeFamilyRecords(made->setup);
        made->perFrame = valuesPerFrame(*made->records);
        // Released only after the last step that can throw; until then the unique_ptr frees a
        // half-made handle.
        opened = made.release();
        return succeed(error);
    });
    return opened;
}

// Null is accepted, since delete ignores it. Texts and names obtained from the handle end with it.
void ostrel_host_close(ostrel_host_setup* setup) {
    delete setup;
}

// The pointer leads into the handle, so it must not be freed or used after ostrel_host_close.
// `size` may be null.
const char* ostrel_host_setup_text(const ostrel_host_setup* setup, size_t* size) {
    if (size != nullptr) *size = setup->setup.text.size();
    return setup->setup.text.data();
}

const char* ostrel_host_setup_json(const ostrel_host_setup* setup, size_t* size) {
    if (size != nullptr) *size = setup->setup.json.size();
    return setup->setup.json.c_str();
}

const char* ostrel_host_setup_file_name(const ostrel_host_setup* setup) {
    return setup->setup.path.c_str();
}

int32_t ostrel_host_setup_family(const ostrel_host_setup* setup) {
    return static_cast<int32_t>(setup->setup.family);
}

int32_t ostrel_host_frame_length(const ostrel_host_setup* setup) {
    return setup->records->frameLength();
}

// Positions count from 0, while the channel they name counts from 1. Either output may be null,
// and neither is written when the position is refused.
int32_t ostrel_host_position(const ostrel_host_setup* setup, int32_t position, int32_t* channel,
                             int32_t* converted, ostrel_host_error* error) {
    const int32_t frameLength = setup->records->frameLength();
    if (position < 0 || position >= frameLength)
        return report(error, OSTREL_HOST_REFUSED_ARGUMENT,
                      "position " + std::to_string(position) +
                          " is outside the frame's positions 0.." +
                          std::to_string(frameLength - 1));
    const FramePosition& at = setup->records->positions()[static_cast<size_t>(position)];
    if (channel != nullptr) *channel = at.channel;
    if (converted != nullptr) *converted = at.converted ? 1 : 0;
    return succeed(error);
}

// The number is checked before it is used as an index; one the family lacks gives 0 rather than an
// error.
int32_t ostrel_host_values_per_frame(const ostrel_host_setup* setup, int32_t channel) {
    return knownChannel(setup, channel) ? setup->perFrame[static_cast<size_t>(channel)] : 0;
}

int32_t ostrel_host_calibrated(const ostrel_host_setup* setup, int32_t channel) {
    return calibratedChannel(setup, channel) != nullptr ? 1 : 0;
}

// Null means either no calibration or a calibration without a name; ostrel_host_calibrated tells
// the two apart.
const char* ostrel_host_channel_name(const ostrel_host_setup* setup, int32_t channel) {
    const ChannelSetup* calibrated = calibratedChannel(setup, channel);
    return calibrated != nullptr && calibrated->name ? calibrated->name->c_str() : nullptr;
}

const char* ostrel_host_channel_unit(const ostrel_host_setup* setup, int32_t channel) {
    const ChannelSetup* calibrated = calibratedChannel(setup, channel);
    return calibrated != nullptr && calibrated->unit ? calibrated->unit->c_str() : nullptr;
}

int32_t ostrel_host_group_range(const ostrel_host_setup* setup, int32_t group) {
    const FamilyTraits& traits = setup->records->traits();
    // A family without groups has 0 of them, so every number gives -1 there.
    if (group < 0 || group >= traits.groups) return -1;
    return setup->setup.groupRange[static_cast<size_t>(group)];
}

int32_t ostrel_host_translate(const ostrel_host_setup* setup, const uint32_t* words,
                              uint64_t frames, uint64_t first_frame, double* values,
                              int32_t nan_left_out, ostrel_host_error* error) {
    return translateInto(setup, words, frames, first_frame, values, nan_left_out, error);
}

int32_t ostrel_host_translate_f32(const ostrel_host_setup* setup, const uint32_t* words,
                                  uint64_t frames, uint64_t first_frame, float* values,
                                  int32_t nan_left_out, ostrel_host_error* error) {
    return translateInto(setup, words, frames, first_frame, values, nan_left_out, error);
}

int32_t ostrel_host_transpose(const ostrel_host_setup* setup, const uint32_t* words,
                              uint64_t frames, uint64_t first_frame, double* const* channel_values,
                              ostrel_host_error* error) {
    return guarded(error, [&] {
        std::optional<Mismatch> mismatch;
        // Counts by channel index. The size must not be below the channel count of the largest
        // family, now 32; LYRA uses the first 16.
        uint64_t written[32] = {};
        transposeChecked(*setup->records, words, channel_values, frames, first_frame, mismatch,
                         written);
        if (mismatch)
            return reportMismatch(error, *mismatch, 0, written, setup->records->traits().channels);
        return succeed(error);
    });
}

int32_t ostrel_host_code(const ostrel_host_setup* setup, int32_t channel, uint32_t word,
                         int32_t range, double* value, ostrel_host_error* error) {
    // A refusal throws before the assignment, so `value` is written only on success.
    return guarded(error, [&] {
        *value = convertOneCode(setup->setup, *setup->records, channel, word, range);
        return succeed(error);
    });
}

int32_t ostrel_host_encode(const ostrel_host_setup* setup, const double* values, uint64_t frames,
                           int32_t beyond_span, uint32_t* words, uint64_t* clipped,
                           ostrel_host_error* error) {
    return guarded(error, [&] {
        // Checked before the encoders are asked for, so that a wrong choice is refused without
        // making them.
        OutOfSpan outOfSpan = outOfSpanOf(beyond_span);
        // Fresh for each call, so `clipped` reports this call alone and is not a running total.
        EncodingCounts counts;
        encodersOf(setup).encode(values, frames, words, outOfSpan, counts);
        if (clipped != nullptr) *clipped = counts.clipped;
        return succeed(error);
    });
}

int32_t ostrel_host_synth(const ostrel_host_setup* setup, const char* const* signals, int32_t count,
                          double rate, uint64_t first_frame, uint64_t frames, int32_t beyond_span,
                          uint32_t* words, uint64_t* clipped, ostrel_host_error* error) {
    return guarded(error, [&] {
        OutOfSpan outOfSpan = outOfSpanOf(beyond_span);
        // Written as a negated comparison because NaN compares false with everything: `rate <= 0`
        // would let it through. Infinity is caught by the second test.
        if (!(rate > 0) || !std::isfinite(rate))
            failArgument("the rate must be a positive number of frames a second");
        // No signals at all is allowed, and then the array may be null.
        if (count < 0 || (count > 0 && signals == nullptr))
            failArgument("the signals are " + std::to_string(count) + " texts at null");
        std::vector<std::string> assignments;
        for (int32_t i = 0; i < count; ++i) {
            if (signals[i] == nullptr) failArgument("signal " + std::to_string(i) + " is null");
            assignments.push_back(escapeInvalidUtf8(signals[i]));
        }
        // Made anew for each call from the records, not from the encoders the handle keeps.
        // Nothing is carried over between calls, so a caller that produces a long run in pieces
        // passes the next piece's start as first_frame.
        SimulatedInstrument instrument(*setup->records, signalSources(*setup->records, assignments),
                                       rate, {}, outOfSpan);
        EncodingCounts counts;
        instrument.frames(first_frame, frames, words, counts);
        if (clipped != nullptr) *clipped = counts.clipped;
        return succeed(error);
    });
}

}  // extern "C"
