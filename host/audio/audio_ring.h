// The buffer between the CPU thread and the sound card's callback: stereo
// int16 frames, one writer and one reader.
//
// The writer never waits. When the ring is full (a virtual clock running
// faster than real time, or a device that stopped taking samples) the
// oldest frames are dropped to make room, so the delay from machine to
// loudspeaker stays bounded; they are counted. The reader always gets the
// frames it asks for: where the ring runs dry it gets silence, and that is
// one underrun. After an underrun (and at the start) the reader plays
// silence until `prime` frames are buffered again, so a writer that is just
// a little late gives one counted gap instead of a crackle of many.
// Shortfalls before the first write and after stop() are not underruns.
//
// A mutex guards the indices; each side holds it for one copy.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace host {

class AudioRing {
  public:
    AudioRing(std::size_t capacity_frames, std::size_t prime_frames);

    // Writer side (the CPU thread).
    void write(const std::int16_t* stereo, std::size_t frames);
    // The stream has ended: the reader plays out what is left, then silence.
    void stop();

    // Reader side (the sound card's callback).
    void read(std::int16_t* stereo, std::size_t frames);

    std::size_t capacity() const { return capacity_; }
    std::size_t buffered() const;
    std::uint64_t underruns() const { return underruns_.load(); }
    std::uint64_t dropped_frames() const { return dropped_.load(); }

  private:
    void copy_in(const std::int16_t* stereo, std::size_t frames);

    const std::size_t capacity_;
    const std::size_t prime_;
    mutable std::mutex mutex_;
    std::vector<std::int16_t> data_;  // capacity_ frames, two samples each
    std::size_t head_ = 0;            // frame index of the oldest frame
    std::size_t size_ = 0;            // frames buffered
    bool started_ = false;            // a write has come
    bool playing_ = false;            // primed: the reader takes frames
    bool stopped_ = false;
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace host
