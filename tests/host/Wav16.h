/*
 * Writes and reads stereo sample pairs as 16-bit WAV data, with floats in -1..1 on the program's
 * side. write emits a fixed 44-byte header followed by interleaved frames; read walks the chunks,
 * so it also accepts files with other chunks before the samples. Both scale by 32767.
 */
#pragma once

// 16-bit stereo PCM WAV files, all the real-host tests need.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace wav16
{
struct Stereo
{
    int rate = 48000;
    // One entry per frame in each; write takes the frame count from l, so r must be at least as
    // long.
    std::vector<float> l, r;
};

inline bool write(const std::string& path, const Stereo& s)
{
    std::ofstream f(path, std::ios::binary);
    // Emits the low bytes of v in memory order, which matches WAV's little-endian fields on a
    // little-endian machine.
    const auto put = [&](uint32_t v, int bytes) { f.write(reinterpret_cast<const char*>(&v), bytes); };
    const uint32_t frames = (uint32_t) s.l.size();
    f.write("RIFF", 4);
    // 36 is what follows this field before the samples: 4 for "WAVE", 24 for the format chunk and
    // 8 for the data chunk's header.
    put(36 + frames * 4, 4);
    f.write("WAVEfmt ", 8);
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put((uint32_t) s.rate, 4);
    put((uint32_t) s.rate * 4, 4);
    put(4, 2);
    put(16, 2);
    f.write("data", 4);
    put(frames * 4, 4);
    for (uint32_t i = 0; i < frames; ++i)
        for (float x : {s.l[i], s.r[i]})
        {
            const float c = x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x);
            // The half rounds to nearest, since the cast truncates: 0.5 gives 16383.5 + 0.5 =
            // 16384, and 1.0 gives 32767.5, cut to 32767.
            put((uint16_t) (int16_t) (c * 32767.0f + (c >= 0 ? 0.5f : -0.5f)), 2);
        }
    return (bool) f;
}

// Reads 16-bit stereo PCM; false for anything else.
inline bool read(const std::string& path, Stereo& s)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<char> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (all.size() < 44 || std::memcmp(all.data(), "RIFF", 4) != 0 ||
        std::memcmp(all.data() + 8, "WAVE", 4) != 0)
        return false;
    bool format = false;
    for (size_t at = 12; at + 8 <= all.size();)
    {
        uint32_t size;
        std::memcpy(&size, all.data() + at + 4, 4);
        if (std::memcmp(all.data() + at, "fmt ", 4) == 0 && size >= 16 && at + 8 + 16 <= all.size())
        {
            uint16_t tag, channels, bits;
            uint32_t rate;
            std::memcpy(&tag, all.data() + at + 8, 2);
            std::memcpy(&channels, all.data() + at + 10, 2);
            std::memcpy(&rate, all.data() + at + 12, 4);
            std::memcpy(&bits, all.data() + at + 22, 2);
            format = (tag == 1 || tag == 0xfffe) && channels == 2 && bits == 16;
            s.rate = (int) rate;
        }
        if (std::memcmp(all.data() + at, "data", 4) == 0 && format)
        {
            // A declared size beyond the end of the file is cut to the bytes present, and a
            // partial last frame is dropped: 10 bytes give 2 frames.
            const size_t frames = std::min<size_t>(size, all.size() - at - 8) / 4;
            for (size_t i = 0; i < frames; ++i)
            {
                int16_t v[2];
                std::memcpy(v, all.data() + at + 8 + i * 4, 4);
                // Samples are appended, so s should arrive empty.
                s.l.push_back(v[0] / 32767.0f);
                s.r.push_back(v[1] / 32767.0f);
            }
            return !s.l.empty();
        }
        at += 8 + size + (size & 1);
    }
    return false;
}
} // namespace wav16
