// Encoding speed on one core: values of a sine and its noise across most of each channel's span,
// encoded to codes, per family. Not a test: run by hand (see README, "Performance").
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "caller_records.h"
#include "encoding.h"

namespace {

using ostrel::host::ChannelEncoder;
using ostrel::host::EncodingCounts;
using ostrel::host::OutOfSpan;

void time(const char* name, const ChannelEncoder& encoder) {
    constexpr size_t kValues = 1 << 24;
    std::vector<double> values(kValues);
    // The signal stays inside the span: 0.45 of it on each side of the middle, plus a ripple of a
    // thousandth of that. For a span of -10 to 10 the values reach at most 9.009 either way, so
    // clipping is not what is timed.
    double middle = (encoder.leastValue() + encoder.greatestValue()) / 2;
    double amplitude = (encoder.greatestValue() - encoder.leastValue()) * 0.45;
    for (size_t i = 0; i < kValues; ++i)
        values[i] = middle + amplitude * std::sin(i * 0.001) + amplitude * 1e-3 * std::cos(i * 7.1);
    // The vector's zero fill touches the output memory before the clock starts.
    std::vector<int32_t> codes(kValues);
    EncodingCounts counts;
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto start = std::chrono::steady_clock::now();
        encoder.encode(values.data(), kValues, codes.data(), OutOfSpan::Clip, counts);
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // 16,777,216 values in a best time of 0.1 s print as 167.8.
    std::printf("%-36s %8.1f M values/s\n", name, kValues / best / 1e6);
}

}  // namespace

int main() {
    caller_records::MainBlockRecords main;
    main.setChannel(0, {1.1920928955078125e-6, 1.2e-6, 0.25});
    main.setChannel(1, {1e-6, -3e-6, 0.5});
    time("main", ChannelEncoder::main(main.calibration, 0));
    time("main, gains of opposite signs", ChannelEncoder::main(main.calibration, 1));

    caller_records::RangeBlockRecords range;
    // The pair 2, 9 must be the same here and in the call below, or the encoder is made for
    // entries not set here.
    range.setChannel(2, 9, {7.6e-5, 7.7e-5, -0.1});
    time("range", ChannelEncoder::range(range.offsets, range.gains, 2, 9));

    caller_records::LyraBlockRecords lyra;
    lyra.setChannel(0, {1.1920928955078125e-6, 1.1920928955078125e-6, 0.0});
    lyra.calibration.codeScale = 1000;
    int32_t levels[] = {-8000, -4000, 4000, 8000};
    double divisors[] = {1.004, 1.001, 0.999, 0.996};
    caller_records::setLinearityRow(lyra.linearity, 0, levels, divisors, 4);
    time("lyra, correction on", ChannelEncoder::lyra(lyra.calibration, &lyra.linearity, 0));
    // Set only after the first timing: both calls use the same records, and this flag is all that
    // differs between them.
    lyra.calibration.linearityOff = 1;
    time("lyra, correction off", ChannelEncoder::lyra(lyra.calibration, &lyra.linearity, 0));
}
