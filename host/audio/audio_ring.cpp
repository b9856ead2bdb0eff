/*
 * Stores the buffered frames as a head index and a count, from which the write position follows,
 * so full and empty never look alike. write() discards from the head what will not fit, then
 * copy_in() appends; read() takes from the head and falls back to waiting for the prime level when
 * it runs short.
 */
#include "host/audio/audio_ring.h"

#include <algorithm>
#include <cstring>

namespace host {

// A prime level above the capacity could never be reached, hence the clamp.
AudioRing::AudioRing(std::size_t capacity_frames, std::size_t prime_frames)
    : capacity_(std::max<std::size_t>(capacity_frames, 1)),
      prime_(std::min(prime_frames, capacity_)),
      data_(capacity_ * 2) {}

std::size_t AudioRing::buffered() const {
    std::lock_guard lock(mutex_);
    return size_;
}

void AudioRing::copy_in(const std::int16_t* stereo, std::size_t frames) {
    // The copy may wrap: with capacity 10, head 7 and size 2, four frames put one at index 9 and
    // three from index 0.
    std::size_t tail = (head_ + size_) % capacity_;
    std::size_t first = std::min(frames, capacity_ - tail);
    std::memcpy(&data_[tail * 2], stereo, first * 2 * sizeof(std::int16_t));
    std::memcpy(&data_[0], stereo + first * 2, (frames - first) * 2 * sizeof(std::int16_t));
    size_ += frames;
}

void AudioRing::write(const std::int16_t* stereo, std::size_t frames) {
    if (frames == 0) return;
    std::uint64_t dropped = 0;
    if (frames > capacity_) {
        // Only the newest capacity_ frames can be kept.
        dropped += frames - capacity_;
        stereo += (frames - capacity_) * 2;
        frames = capacity_;
    }
    std::lock_guard lock(mutex_);
    started_ = true;
    // With capacity 10 and 8 buffered, 5 new frames push out the oldest 3.
    if (size_ + frames > capacity_) {
        std::size_t drop = size_ + frames - capacity_;
        head_ = (head_ + drop) % capacity_;
        size_ -= drop;
        dropped += drop;
    }
    copy_in(stereo, frames);
    if (dropped) dropped_ += dropped;
}

void AudioRing::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
}

void AudioRing::read(std::int16_t* stereo, std::size_t frames) {
    std::lock_guard lock(mutex_);
    if (!playing_) {
        // After stop() a remainder below prime_ still plays, as no further write may come to fill
        // it up.
        bool ready = started_ && (size_ >= prime_ || (stopped_ && size_ > 0));
        if (!ready) {
            std::memset(stereo, 0, frames * 2 * sizeof(std::int16_t));
            return;
        }
        playing_ = true;
    }
    std::size_t n = std::min(frames, size_);
    std::size_t first = std::min(n, capacity_ - head_);
    std::memcpy(stereo, &data_[head_ * 2], first * 2 * sizeof(std::int16_t));
    std::memcpy(stereo + first * 2, &data_[0], (n - first) * 2 * sizeof(std::int16_t));
    head_ = (head_ + n) % capacity_;
    size_ -= n;
    // A read that empties the ring exactly keeps playing; the next short one ends it.
    if (n < frames) {
        std::memset(stereo + n * 2, 0, (frames - n) * 2 * sizeof(std::int16_t));
        playing_ = false;
        if (!stopped_) ++underruns_;
    }
}

}  // namespace host
