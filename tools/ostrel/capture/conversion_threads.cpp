/*
 * Moves a fixed set of slots in a circle between worker threads and one consumer. A worker takes a
 * slot from free_, fills it under readMutex_, converts it with no lock held and stores it in
 * handed_, from where next() takes it and later returns it to free_. The sequence number given at
 * reading puts the chunks back in order, however their conversions finish.
 */
#include "conversion_threads.h"

#include "platform.h"

namespace ostrel::tool {

ConversionThreads::ConversionThreads(CaptureSource& capture, std::vector<Slot> slots,
                                     int32_t chunkFrames, int frameLength, int threads)
    : capture_(capture),
      slots_(std::move(slots)),
      chunkFrames_(chunkFrames),
      frameLength_(frameLength),
      handed_(slots_.size(), nullptr) {
    for (Slot& slot : slots_) free_.push_back(&slot);
    // The workers never take an interruption: it reaches the thread that writes the output,
    // between two of its writes.
    holdingInterruptions([&] {
        try {
            for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
        } catch (...) {
            // The destructor does not run for a constructor that throws, and destroying a
            // std::thread still joinable would terminate the program.
            stop();
            throw;
        }
    });
}

ConversionThreads::~ConversionThreads() {
    stop();
}

void ConversionThreads::stop() {
    stopReading_ = true;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so that a worker between testing its condition and falling asleep
        // cannot miss the notification.
        stopping_ = true;
    }
    slotFreed_.notify_all();
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
}

const ConversionSlot& ConversionThreads::next() {
    std::unique_lock lock(mutex_);
    // The held slot goes back before the wait: were it the only one, no worker could read the
    // awaited chunk.
    if (current_ != nullptr) {
        free_.push_back(current_);
        slotFreed_.notify_one();
    }
    // With 4 slots, chunk 6 lands in place 2. Chunk 10 cannot overwrite it, since chunks 6 to 9
    // occupy all four slots until 6 is taken.
    const size_t place = static_cast<size_t>(nextSequence_ % handed_.size());
    chunkHanded_.wait(lock, [&] { return handed_[place] != nullptr; });
    current_ = handed_[place];
    handed_[place] = nullptr;
    ++nextSequence_;
    return current_->chunk;
}

void ConversionThreads::work() {
    while (Slot* slot = takeFreeSlot()) {
        if (!read(*slot)) {
            std::lock_guard lock(mutex_);
            free_.push_back(slot);
            return;
        }
        convert(*slot);
        handOver(slot);
    }
}

ConversionThreads::Slot* ConversionThreads::takeFreeSlot() {
    std::unique_lock lock(mutex_);
    slotFreed_.wait(lock, [&] { return stopping_ || !free_.empty(); });
    if (stopping_) return nullptr;
    Slot* slot = free_.back();
    free_.pop_back();
    return slot;
}

// Reads the next chunk into `slot`; false when the reading has ended. Every chunk read is handed
// over, so the consumer finds each sequence number up to the last chunk.
bool ConversionThreads::read(Slot& slot) {
    std::lock_guard lock(readMutex_);
    if (readEnded_ || stopReading_) return false;
    ConversionSlot& chunk = slot.chunk;
    chunk = ConversionSlot{};
    // Numbered under the same lock as the read, so that sequence and capture order agree.
    slot.sequence = readChunks_++;
    chunk.values.firstFrame = readFrames_;
    try {
        slot.words.resize(static_cast<size_t>(chunkFrames_) * static_cast<size_t>(frameLength_));
        chunk.frames = capture_.readFrames(slot.words.data(), chunkFrames_, frameLength_);
    } catch (...) {
        chunk.failure = std::current_exception();
    }
    readFrames_ += static_cast<uint64_t>(chunk.frames);
    chunk.bytesRead = capture_.bytesRead();
    // A capture of 8 frames in chunks of 4 gives chunks of 4, 4 and 0 frames, the empty one being
    // last. A failed read also leaves 0 frames, so failure has to be looked at before last.
    chunk.last = chunk.frames < chunkFrames_;
    readEnded_ = chunk.last || chunk.failure;
    return true;
}

void ConversionThreads::convert(Slot& slot) {
    ConversionSlot& chunk = slot.chunk;
    if (chunk.failure || chunk.frames == 0) return;
    try {
        chunk.values =
            slot.converter->convert(slot.words.data(), static_cast<int32_t>(chunk.frames),
                                    chunk.values.firstFrame, chunk.mismatch);
        if (slot.formatter) chunk.values.text = slot.formatter->format(chunk.values);
    } catch (...) {
        // An exception leaving a thread function would terminate the program; stored here, it
        // reaches the consumer in the chunk's turn.
        chunk.failure = std::current_exception();
    }
    // Nothing after a mismatch or a failure is handed over: reading further would be wasted.
    if (chunk.mismatch || chunk.failure) stopReading_ = true;
}

void ConversionThreads::handOver(Slot* slot) {
    {
        std::lock_guard lock(mutex_);
        handed_[static_cast<size_t>(slot->sequence % handed_.size())] = slot;
    }
    chunkHanded_.notify_one();
}

}  // namespace ostrel::tool
