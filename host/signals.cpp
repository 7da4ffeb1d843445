/*
 * Turns a waveform expression into a list of terms and works out their sum at any frame.
 * Signal::parse hands the text to a Parser, which moves one cursor from left to right and checks
 * each term's arguments as soon as they are read, so the evaluation that follows checks nothing
 * again. Both at() and sample() add the terms in their written order, starting from zero, and so
 * give the same values. Nothing is carried from one frame to the next: phase and noise are both
 * computed from the frame number.
 */
#include "signals.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>

namespace ostrel::host {

namespace {

struct ShapeName {
    std::string_view name;
    Signal::Shape shape;
    int required, allowed;  // argument counts
};

// No entry may allow more than four arguments: Parser::term collects them in an array of that size
// and bounds its writes by `allowed` alone.
constexpr ShapeName kShapes[] = {
    {"dc", Signal::Shape::Constant, 1, 1},   {"sine", Signal::Shape::Sine, 2, 4},
    {"square", Signal::Shape::Square, 2, 4}, {"triangle", Signal::Shape::Triangle, 2, 4},
    {"ramp", Signal::Shape::Ramp, 2, 4},     {"steps", Signal::Shape::Steps, 4, 4},
    {"noise", Signal::Shape::Noise, 1, 2},
};

std::string shapeList() {
    std::string list;
    for (const ShapeName& s : kShapes) list += (list.empty() ? "" : ", ") + std::string(s.name);
    return list;
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Reads one term at the cursor and leaves the cursor just behind it. The sign comes from sum()
    // and stays apart from the arguments, so check() sees the amplitude as it was written.
    Signal::Term term(double sign) {
        skipSpace();
        size_t start = at_;
        while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) ++at_;
        std::string_view name = text_.substr(start, at_ - start);
        // Without a leading letter the term must be a bare number, which may have a sign of its
        // own: "1 - -2" stores sign -1 with a = -2 and so adds 2.
        if (name.empty()) {
            Signal::Term constant{Signal::Shape::Constant, sign};
            constant.a = number();
            return constant;
        }
        const ShapeName* shape = nullptr;
        for (const ShapeName& s : kShapes)
            if (s.name == name) shape = &s;
        if (shape == nullptr)
            fail(start, "unknown signal '" + std::string(name) + "' (known: " + shapeList() +
                            ", or a number)");
        expect('(');
        // Arguments left out stay 0, which gives a waveform no phase and no offset. A missing
        // noise seed is told from a written 0 by `count`, in check().
        double arguments[4] = {0, 0, 0, 0};
        int count = 0;
        skipSpace();
        if (peek() != ')') {
            while (true) {
                // Tested before the store, so an extra argument is refused before it can be
                // written past the array.
                if (count == shape->allowed)
                    fail(at_, std::string(name) + " takes at most " +
                                  std::to_string(shape->allowed) + " arguments");
                // A comma must be followed by another number, so "sine(1, 50,)" fails here.
                arguments[count++] = number();
                skipSpace();
                if (peek() != ',') break;
                ++at_;
            }
        }
        expect(')');
        if (count < shape->required)
            fail(start, std::string(name) + " needs at least " + std::to_string(shape->required) +
                            " arguments");
        Signal::Term term{shape->shape, sign,         arguments[0],
                          arguments[1], arguments[2], arguments[3]};
        check(term, start, name, count);
        return term;
    }

    // There is at least one term: an empty text, or one that ends in an operator, fails in
    // number() when the next term is read.
    std::vector<Signal::Term> sum() {
        std::vector<Signal::Term> terms;
        terms.push_back(term(1));
        while (true) {
            skipSpace();
            if (at_ == text_.size()) return terms;
            char op = text_[at_];
            if (op != '+' && op != '-') fail(at_, "expected + or - between terms");
            ++at_;
            terms.push_back(term(op == '+' ? 1 : -1));
        }
    }

private:
    void check(Signal::Term& term, size_t start, std::string_view name, int count) {
        using Shape = Signal::Shape;
        auto finite = [&](double x) {
            if (!std::isfinite(x)) fail(start, std::string(name) + ": arguments must be finite");
        };
        for (double x : {term.a, term.b, term.c, term.d}) finite(x);
        switch (term.shape) {
            case Shape::Sine:
            case Shape::Square:
            case Shape::Triangle:
            case Shape::Ramp:
                if (term.b < 0) fail(start, std::string(name) + ": the frequency is negative");
                break;
            case Shape::Steps:
                // termAt divides by count - 1, so a count of 1 has to be refused.
                if (term.c < 2 || term.c != std::floor(term.c) || term.c > 1e9)
                    fail(start, "steps: the count must be a whole number of 2 or more");
                if (term.d < 0) fail(start, "steps: the frequency is negative");
                break;
            case Shape::Noise:
                if (term.a < 0) fail(start, "noise: the rms is negative");
                // The upper bound keeps the cast to uint64_t in range. Seeds pass through a
                // double, so above 2^53 neighbouring whole numbers can give the same noise:
                // 9007199254740993 is read as 9007199254740992.
                if (count == 2 && (term.b < 0 || term.b != std::floor(term.b) || term.b > 0x1p63))
                    fail(start, "noise: the seed must be a whole number, 0 or more");
                term.seed = count == 2 ? static_cast<uint64_t>(term.b) : 1;
                break;
            case Shape::Constant:
                break;
        }
    }
    double number() {
        skipSpace();
        const char* begin = text_.data() + at_;
        const char* end = text_.data() + text_.size();
        if (begin != end && *begin == '+') ++begin;  // from_chars takes no plus sign
        double value = 0;
        auto [stop, error] = std::from_chars(begin, end, value);
        // from_chars reports a value such as 1e999 as out of range, but accepts "inf" and "nan",
        // hence the separate finiteness test. The cursor has not moved yet, so the message points
        // at the start of the number.
        if (error != std::errc() || stop == begin || !std::isfinite(value))
            fail(at_, "expected a finite number");
        at_ = static_cast<size_t>(stop - text_.data());
        return value;
    }
    void expect(char c) {
        skipSpace();
        if (peek() != c) fail(at_, std::string("expected '") + c + "'");
        ++at_;
    }
    // The zero returned at the end of the text matches no expected character, so a cut-off
    // "sine(1, 50" fails in expect() without a read past the end.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }
    // Positions are counted from 0 inside the parser and from 1 in the message: for "dc 5" the
    // missing parenthesis is reported at character 4.
    [[noreturn]] void fail(size_t where, const std::string& what) const {
        throw SignalError(what + " at character " + std::to_string(where + 1) + " of '" +
                          std::string(text_) + "'");
    }

    std::string_view text_;
    size_t at_ = 0;
};

// The 64-bit finaliser of splitmix64: a well-mixed word of a counter.
uint64_t mixed(uint64_t x) {
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// sin(2π x) for x in [0, 1], from + and × alone so that every build gives the same bits:
// x = q/4 + t with |t| ≤ 1/8, the Taylor series of θ = 2π t to θ^17 or θ^18 (their remainders
// lie below 1e-18), and the quarter turn q picks ±sin θ or ±cos θ. The series are summed in
// pairs of terms (Estrin's scheme), so that the steps of one value hardly wait on one another.
inline double sineOfTurn(double x) {
    // Doubles between 2^52 and 2^53 are 1 apart, so the addition itself rounds to a whole number.
    // This needs round-to-nearest and a build that does not reorder floating-point arithmetic. For
    // x = 0.3, 1.2 becomes 1, theta is 2π × 0.05, and the cosine branch gives about 0.951.
    double quarters = (x * 4 + 0x1.8p52) - 0x1.8p52;  // to the nearest, x * 4 being in [0, 4]
    double theta = 2 * std::numbers::pi * (x - quarters / 4);
    double u = theta * theta, u2 = u * u, u4 = u2 * u2;
    // An x close to 1 rounds to quarter 4, which the mask turns back into quarter 0.
    int quarter = static_cast<int>(quarters) & 3;
    double turned;  // only the one a quarter needs: quarters change slowly along a waveform
    if ((quarter & 1) == 0) {
        double p01 = 1 + u * (-1.0 / 6), p23 = 1.0 / 120 + u * (-1.0 / 5040);
        double p45 = 1.0 / 362880 + u * (-1.0 / 39916800);
        double p67 = 1.0 / 6227020800 + u * (-1.0 / 1307674368000);
        double series = (p01 + u2 * p23) + u4 * ((p45 + u2 * p67) + u4 * (1.0 / 355687428096000));
        turned = theta * series;
    } else {
        double p01 = 1 + u * -0.5, p23 = 1.0 / 24 + u * (-1.0 / 720);
        double p45 = 1.0 / 40320 + u * (-1.0 / 3628800);
        double p67 = 1.0 / 479001600 + u * (-1.0 / 87178291200);
        double p89 = 1.0 / 20922789888000 + u * (-1.0 / 6402373705728000);
        turned = (p01 + u2 * p23) + u4 * ((p45 + u2 * p67) + u4 * p89);
    }
    // Quarters 2 and 3 lie half a turn after 0 and 1, where the sine has the opposite sign.
    return (quarter & 2) != 0 ? -turned : turned;
}

// A standard normal value for (seed, frame), by Box-Muller from two uniforms in (0, 1].
double gaussian(uint64_t seed, uint64_t frame) {
    // Multiplying by an odd constant and mixing are both one-to-one on 64 bits, so under one seed
    // no two frames share a key.
    uint64_t key = mixed(seed) ^ (frame * 0xD1B54A32D192ED03u);
    // Adding 1 keeps u1 above zero and the logarithm finite. The smallest u1, 2^-53, limits the
    // result to about 8.57 times the rms.
    double u1 = (static_cast<double>(mixed(key) >> 11) + 1) * 0x1p-53;
    double u2 = static_cast<double>(mixed(key ^ 0xA0761D6478BD642Fu) >> 11) * 0x1p-53;
    // Box-Muller needs a cosine, which is the sine a quarter turn later. The sum is wrapped to
    // stay within sineOfTurn's range: 0.9 becomes 0.15.
    return std::sqrt(-2 * std::log(u1)) * sineOfTurn(u2 < 0.75 ? u2 + 0.25 : u2 - 0.75);
}

// The fraction of the period at frame `frame`: in [0, 1).
// (The cycles a frame, frequency / rate, are formed first: a loop over frames then forms them
// once, and frames below 2^63 convert in one instruction.)
inline double cycleFraction(uint64_t frame, double rate, double frequency, double phaseDegrees) {
    double cycles =
        static_cast<double>(static_cast<int64_t>(frame)) * (frequency / rate) + phaseDegrees / 360;
    // floor(cycles) by adding and taking away 1.5 × 2^52 where that is exact (no library call).
    double whole = std::fabs(cycles) < 0x1p51 ? (cycles + 0x1.8p52) - 0x1.8p52 : std::floor(cycles);
    // Rounding to nearest may have gone up, and a floor must not. At frame 0 with a phase of -90,
    // cycles is -0.25 and rounds to 0; this makes it -1, and the fraction becomes 0.75.
    if (whole > cycles) whole -= 1;
    double fraction = cycles - whole;
    // A tiny negative cycles, such as -1e-20, gives a difference that rounds to exactly 1; it
    // counts as the start of a period.
    return fraction < 1 ? fraction : 0;
}

// The value leaves out the term's sign, which the callers multiply in.
double termAt(const Signal::Term& t, uint64_t frame, double rate) {
    using Shape = Signal::Shape;
    switch (t.shape) {
        case Shape::Constant:
            return t.a;
        case Shape::Sine:
            return t.d + t.a * sineOfTurn(cycleFraction(frame, rate, t.b, t.c));
        case Shape::Square:
            return t.d + (cycleFraction(frame, rate, t.b, t.c) < 0.5 ? t.a : -t.a);
        case Shape::Triangle: {
            double x = cycleFraction(frame, rate, t.b, t.c);
            // The three pieces meet at 1 for x = 0.25 and at -1 for x = 0.75.
            double unit = x < 0.25 ? 4 * x : x < 0.75 ? 2 - 4 * x : 4 * x - 4;
            return t.d + t.a * unit;
        }
        case Shape::Ramp:
            return t.d + t.a * (2 * cycleFraction(frame, rate, t.b, t.c) - 1);
        case Shape::Steps: {
            // The fraction stays below 1, so the step runs from 0 to count - 1 and the last one
            // reaches `high` exactly in the ratio. For steps(0, 3, 4, 1), half a period gives step
            // 2 and the value 2.
            double step = std::floor(cycleFraction(frame, rate, t.d, 0) * t.c);
            return t.a + (t.b - t.a) * (step / (t.c - 1));
        }
        case Shape::Noise:
            return t.a * gaussian(t.seed, frame);
    }
    return 0;
}

}  // namespace

Signal Signal::parse(std::string_view expression) {
    Signal signal;
    signal.terms_ = Parser(expression).sum();
    return signal;
}

double Signal::at(uint64_t frame, double rate) const {
    double value = 0;
    for (const Term& term : terms_) value += term.sign * termAt(term, frame, rate);
    return value;
}

// Overwrites `out`, which must have room for `count` values. Going term by term keeps the choice
// of shape out of the constant and sine loops.
void Signal::sample(uint64_t firstFrame, size_t count, double rate, double* out) const {
    for (size_t i = 0; i < count; ++i) out[i] = 0;
    for (const Term& term : terms_) {
        if (term.shape == Shape::Constant) {
            for (size_t i = 0; i < count; ++i) out[i] += term.sign * term.a;
            continue;
        }
        if (term.shape == Shape::Sine) {  // the same steps as termAt, in a loop of its own
            for (size_t i = 0; i < count; ++i)
                out[i] +=
                    term.sign * (term.d + term.a * sineOfTurn(cycleFraction(firstFrame + i, rate,
                                                                            term.b, term.c)));
            continue;
        }
        for (size_t i = 0; i < count; ++i) out[i] += term.sign * termAt(term, firstFrame + i, rate);
    }
}

}  // namespace ostrel::host
