#include "output_formats.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <memory>
#include <string>

#include "text.h"
#include "tool_error.h"

namespace ostrel::tool {

namespace {

// The room a number takes: an unsigned 64-bit integer, or a value's shortest text.
constexpr size_t kIntegerSize = 20;

char* writeInteger(char* out, uint64_t value) {
    return std::to_chars(out, out + kIntegerSize, value).ptr;
}

// CSV: the interleaved layout as one line per value, "frame,position,channel,value"; the
// per-channel layout as one line per row, "frame,ch1,ch2,...". A cell without a value is empty.
// Numbers are the shortest text that reads back as the same value.
class CsvFormatter final : public ChunkFormatter {
public:
    explicit CsvFormatter(const TableShape& shape) : shape_(shape) {}

    size_t bytesPerFrame() const override {
        const size_t cell = kShortestTextSize + 1;  // a number and the separator before it
        if (shape_.layout == Layout::Interleaved)
            return static_cast<size_t>(shape_.columns) * (3 * (kIntegerSize + 1) + cell);
        return static_cast<size_t>(shape_.rowsPerFrame) *
               (kIntegerSize + static_cast<size_t>(shape_.columns) * cell + 1);
    }

    std::string_view format(const ValueChunk& chunk) override {
        const size_t rowsPerFrame = static_cast<size_t>(shape_.rowsPerFrame);
        const size_t frames = (chunk.rows + rowsPerFrame - 1) / rowsPerFrame;
        // Room for the longest text; the pages it does not take are never touched.
        const size_t room = frames * bytesPerFrame();
        if (room > room_) {
            text_ = std::make_unique_for_overwrite<char[]>(room);
            room_ = room;
        }
        char* end = shape_.precision == Precision::F32 ? writeRows(chunk, chunk.f32)
                                                       : writeRows(chunk, chunk.f64);
        return {text_.get(), static_cast<size_t>(end - text_.get())};
    }

private:
    template <class Value>
    char* writeRows(const ValueChunk& chunk, const Value* values) {
        const size_t columns = static_cast<size_t>(shape_.columns);
        char* out = text_.get();
        for (size_t row = 0; row < chunk.rows; ++row) {
            const size_t first = row * columns;
            const size_t last = std::min(first + columns, chunk.cells);
            const uint64_t frame = chunk.frameOfRow(row, shape_);
            if (shape_.layout == Layout::Interleaved) {
                for (size_t i = first; i < last; ++i) {
                    const size_t j = i - first;
                    out = writeInteger(out, frame);
                    *out++ = ',';
                    out = writeInteger(out, j);
                    *out++ = ',';
                    out = writeInteger(out, static_cast<uint64_t>(shape_.positions[j].channel));
                    *out++ = ',';
                    if (!chunk.empty[i]) out = writeShortestText(out, values[i]);
                    *out++ = '\n';
                }
            } else {
                out = writeInteger(out, frame);
                for (size_t i = first; i < last; ++i) {
                    *out++ = ',';
                    if (!chunk.empty[i]) out = writeShortestText(out, values[i]);
                }
                *out++ = '\n';
            }
        }
        return out;
    }

    TableShape shape_;
    std::unique_ptr<char[]> text_;
    size_t room_ = 0;
};

class CsvWriter final : public ValueSink {
public:
    explicit CsvWriter(OutputFile& output) : output_(output) {}

    std::unique_ptr<ChunkFormatter> makeFormatter(const TableShape& shape) const override {
        return std::make_unique<CsvFormatter>(shape);
    }

    void begin(const TableShape& shape) override {
        if (shape.layout == Layout::Interleaved) {
            output_.write("frame,position,channel,value\n");
            return;
        }
        std::string header = "frame";
        for (int channel : shape.channels) header += ",ch" + std::to_string(channel);
        output_.write(header + "\n");
    }

    void write(const ValueChunk& chunk) override {
        output_.write(chunk.text);
        output_.flush();
    }

    void finish() override {}

private:
    OutputFile& output_;
};

size_t valueBytes(const TableShape& shape) {
    return shape.precision == Precision::F32 ? sizeof(float) : sizeof(double);
}

const void* valuesOf(const ValueChunk& chunk) {
    return chunk.f32 != nullptr ? static_cast<const void*>(chunk.f32)
                                : static_cast<const void*>(chunk.f64);
}

// Binary: the cells' values as they are in memory, row after row.
class BinaryWriter final : public ValueSink {
public:
    explicit BinaryWriter(OutputFile& output) : output_(output) {}
    void begin(const TableShape& shape) override { bytes_ = valueBytes(shape); }
    void write(const ValueChunk& chunk) override {
        output_.write(valuesOf(chunk), chunk.cells * bytes_);
        output_.flush();
    }
    void finish() override {}

private:
    OutputFile& output_;
    size_t bytes_ = 0;
};

// NumPy's .npy format, version 1.0: a header that describes the array, then its data in C order.
// The row count is known only at the end, so the header is written with room for any count and
// written again once the conversion has ended.
class NpyWriter final : public ValueSink {
public:
    explicit NpyWriter(OutputFile& output) : output_(output) {
        if (!output.canRewrite())
            failInput("--format npy: " + output.name() +
                      " cannot be rewound to fill in the row count at the end; write to a file");
    }

    void begin(const TableShape& shape) override {
        shape_ = shape;
        output_.write(header(0));
    }

    void write(const ValueChunk& chunk) override {
        output_.write(valuesOf(chunk), chunk.cells * valueBytes(shape_));
        output_.flush();
        cells_ += chunk.cells;
    }

    void finish() override {
        // An interleaved frame cut short by a mismatch is completed with the fill, so that the
        // array keeps its shape.
        const uint64_t columns = static_cast<uint64_t>(shape_.columns);
        while (cells_ % columns != 0) {
            if (shape_.precision == Precision::F32) {
                float fill = static_cast<float>(shape_.fill);
                output_.write(&fill, sizeof fill);
            } else {
                output_.write(&shape_.fill, sizeof shape_.fill);
            }
            ++cells_;
        }
        std::string text = header(cells_ / columns);
        output_.rewrite(0, text.data(), text.size());
    }

private:
    std::string header(uint64_t rows) const {
        const char order = std::endian::native == std::endian::little ? '<' : '>';
        const char* type = shape_.precision == Precision::F32 ? "f4" : "f8";
        std::string descr, dims;
        std::string count = std::to_string(rows);
        if (shape_.layout == Layout::Channels) {
            descr = "[";
            for (size_t k = 0; k < shape_.channels.size(); ++k)
                descr += std::string(k ? ", " : "") + "('ch" + std::to_string(shape_.channels[k]) +
                         "', '" + order + type + "')";
            descr += "]";
            dims = "(" + count + ",)";
        } else {
            descr = std::string("'") + order + type + "'";
            dims = "(" + count + ", " + std::to_string(shape_.columns) + ")";
        }
        std::string dict =
            "{'descr': " + descr + ", 'fortran_order': False, 'shape': " + dims + ", }";
        // Room for the largest count, then spaces up to a multiple of 64 bytes with the newline.
        const size_t room = 20 - count.size();
        size_t length = 10 + dict.size() + room + 1;
        size_t padding = room + (64 - length % 64) % 64;
        std::string text = "\x93NUMPY";
        text += '\x01';
        text += '\x00';
        const size_t headerLength = dict.size() + padding + 1;
        text += static_cast<char>(headerLength & 0xFF);
        text += static_cast<char>(headerLength >> 8);
        text += dict;
        text.append(padding, ' ');
        text += '\n';
        return text;
    }

    OutputFile& output_;
    TableShape shape_;
    uint64_t cells_ = 0;
};

}  // namespace

std::unique_ptr<ValueSink> makeFormatSink(Format format, OutputFile& output) {
    switch (format) {
        case Format::Csv:
            return std::make_unique<CsvWriter>(output);
        case Format::Binary:
            return std::make_unique<BinaryWriter>(output);
        case Format::Npy:
            return std::make_unique<NpyWriter>(output);
    }
    throw ToolError(kExitInternalError, "an output format without a writer");
}

}  // namespace ostrel::tool
