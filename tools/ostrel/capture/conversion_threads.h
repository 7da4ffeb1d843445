// Chunks of a capture read, converted and formatted on worker threads and handed to one consumer
// in capture order.
//
// Each slot holds one chunk with all its buffers (the words, a TableConverter, the sink's
// ChunkFormatter). A worker takes a free slot, reads the next chunk into it (reads take turns, so
// chunk n is the n-th run of frames of the capture), converts and formats it, and hands it over;
// the consumer takes the chunks in order and gives each slot back with its next call. A mismatch or
// a failure in a chunk ends the reading: the chunks after it are never handed over.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "inputs.h"
#include "table_converter.h"
#include "value_table.h"

namespace ostrel::tool {

struct ConversionSlot {
    ValueChunk values;                 // converted, and formatted where the sink has a formatter
    int64_t frames = 0;                // whole frames read; 0 only in a last chunk
    int64_t bytesRead = 0;             // of the capture, up to the chunk's end
    bool last = false;                 // the capture ends with this chunk
    std::optional<Mismatch> mismatch;  // the chunk stops at a mismatch
    std::exception_ptr failure;        // reading or converting the chunk failed
};

class ConversionThreads {
public:
    struct Slot {
        std::vector<uint32_t> words;
        std::unique_ptr<TableConverter> converter;
        std::unique_ptr<ChunkFormatter> formatter;  // may be null
        uint64_t sequence = 0;
        ConversionSlot chunk;
    };

    // Starts `threads` workers over `slots` (at least one more than threads keeps every worker
    // busy while the consumer takes a chunk).
    ConversionThreads(CaptureSource& capture, std::vector<Slot> slots, int32_t chunkFrames,
                      int frameLength, int threads);
    // Stops the workers once their current chunk is done (a worker waiting for a stream's data
    // waits for it) and joins them.
    ~ConversionThreads();
    ConversionThreads(const ConversionThreads&) = delete;
    ConversionThreads& operator=(const ConversionThreads&) = delete;

    // The next chunk in capture order, waiting for it; valid until the next call. Call no more
    // after a last chunk, a mismatch or a failure.
    const ConversionSlot& next();

private:
    void work();
    Slot* takeFreeSlot();
    bool read(Slot& slot);
    void convert(Slot& slot);
    void handOver(Slot* slot);
    void stop();

    CaptureSource& capture_;
    std::vector<Slot> slots_;
    const int32_t chunkFrames_;
    const int frameLength_;

    // The reading: whose turn it is, what was read, whether it has ended.
    std::mutex readMutex_;
    uint64_t readChunks_ = 0;
    uint64_t readFrames_ = 0;
    bool readEnded_ = false;
    std::atomic<bool> stopReading_{false};  // a mismatch, a failure or the end of the pipeline

    // The slots: free ones, and converted ones by sequence (chunk n in handed_[n % slots]).
    std::mutex mutex_;
    std::condition_variable slotFreed_;
    std::condition_variable chunkHanded_;
    std::vector<Slot*> free_;
    std::vector<Slot*> handed_;
    bool stopping_ = false;
    uint64_t nextSequence_ = 0;  // the chunk the consumer takes next
    Slot* current_ = nullptr;    // the chunk the consumer holds

    std::vector<std::thread> workers_;
};

}  // namespace ostrel::tool
