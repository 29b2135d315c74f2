/*
 * Moves audio samples between two threads through a ring buffer without locks. push mixes to mono
 * and advances writeIndex; pull copies out and advances readIndex. Each index has one writing
 * side, which is why there may be just one producer and one consumer.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>

// Single-producer single-consumer sample queue from the audio thread to the
// editor. One slot always stays empty, so at most capacity - 1 samples wait.
class AnalyzerTap
{
  public:
    static constexpr int capacity = 32768;

    void push(const float* left, const float* right, int n)
    {
        const int w = writeIndex.load(std::memory_order_relaxed);
        const int r = readIndex.load(std::memory_order_acquire);
        // Adding capacity keeps the difference positive after a wrap: w = 10 and r = 32760 give
        // 18. Samples beyond the free space are dropped, not written over waiting ones.
        const int held = (w - r + capacity) % capacity;
        const int count = std::min(n, capacity - 1 - held);
        int pos = w;
        for (int i = 0; i < count; ++i)
        {
            buffer[pos] = right != nullptr ? (left[i] + right[i]) * 0.5f : left[i];
            if (++pos == capacity)
                pos = 0;
        }
        // Released after the samples are written, so a reader that sees the new index also sees
        // them.
        writeIndex.store(pos, std::memory_order_release);
    }

    int pull(float* dest, int maxCount)
    {
        const int r = readIndex.load(std::memory_order_relaxed);
        const int w = writeIndex.load(std::memory_order_acquire);
        const int held = (w - r + capacity) % capacity;
        const int count = std::max(0, std::min(maxCount, held));
        // The copy splits at the buffer's end: 18 samples from 32760 are 8 there and 10 from the
        // start.
        const int first = std::min(count, capacity - r);
        std::memcpy(dest, buffer + r, sizeof(float) * (size_t) first);
        std::memcpy(dest + first, buffer, sizeof(float) * (size_t) (count - first));
        readIndex.store((r + count) % capacity, std::memory_order_release);
        return count;
    }

    int available() const
    {
        return (writeIndex.load(std::memory_order_acquire) - readIndex.load(std::memory_order_acquire) +
                capacity) %
               capacity;
    }

  private:
    std::atomic<int> readIndex{0}, writeIndex{0};
    float buffer[capacity] = {};
};
