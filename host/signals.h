// Waveforms for a simulated channel, from a short expression: a sum of terms, each a number (a
// constant) or one of
//
//   dc(value)
//   sine(amplitude, frequency[, phase[, offset]])      offset + amplitude × sin(2π f t + phase)
//   square(amplitude, frequency[, phase[, offset]])    +amplitude the first half of each period
//   triangle(amplitude, frequency[, phase[, offset]])  in step with the sine: 0, rising, at first
//   ramp(amplitude, frequency[, phase[, offset]])      −amplitude to +amplitude over each period
//   steps(low, high, count, frequency)                 count equal steps from low to high a period
//   noise(rms[, seed])                                 Gaussian, the same for a seed
//
// joined by + or −, e.g. "sine(1, 50) + noise(0.01, 7) - 0.5". Frequencies in hertz, phases in
// degrees, t = frame / rate. Every sample depends on its frame alone (the noise too: a counter-
// based generator keyed by the seed and the frame), so any run of frames, computed in any order
// or in pieces on several threads, gives the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host_error.h"

namespace ostrel::host {

// An expression that does not parse; the message says where and what was expected. A refused
// argument to a host that catches HostError.
class SignalError : public HostError {
public:
    explicit SignalError(const std::string& message)
        : HostError(ErrorKind::RefusedArgument, message) {}
};

class Signal {
public:
    // Throws SignalError.
    static Signal parse(std::string_view expression);

    // out[i]: the value at frame firstFrame + i, `rate` frames a second.
    void sample(uint64_t firstFrame, size_t count, double rate, double* out) const;
    double at(uint64_t frame, double rate) const;

    enum class Shape { Constant, Sine, Square, Triangle, Ramp, Steps, Noise };
    struct Term {
        Shape shape;
        double sign;                        // +1, or −1 for a term after a minus
        double a = 0, b = 0, c = 0, d = 0;  // the arguments, by shape
        uint64_t seed = 0;
    };
    const std::vector<Term>& terms() const { return terms_; }

private:
    std::vector<Term> terms_;
};

}  // namespace ostrel::host
