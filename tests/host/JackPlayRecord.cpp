// A JACK client for the jalv test: plays a WAV into another client's inputs,
// records that client's outputs, and compares the two levels.
//
//   kesso_jack_play_record --write-wav FILE SECONDS
//   kesso_jack_play_record CLIENT IN.wav OUT.wav EXPECTED_GAIN
//
// The second form exits 0 when the recording's level over its middle is the
// input's times EXPECTED_GAIN (within 2 %) with no sample lost to NaN.

#include "Wav16.h"

#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int rate = 48000;

using Stereo = wav16::Stereo;

bool writeWav(const std::string& path, const Stereo& s)
{
    return wav16::write(path, s);
}

bool readWav(const std::string& path, Stereo& s)
{
    return wav16::read(path, s);
}

// Shared by the main thread and JACK's process thread. The vectors get their size before the
// client is activated and must not be resized afterwards. While the callback runs, the two threads
// communicate through the atomics alone.
struct Session
{
    Stereo in, out;
    std::atomic<bool> started{false};
    std::atomic<size_t> position{0};
    size_t tail = rate / 2; // recording goes on while the last of the input drains
    jack_port_t* play[2] = {};
    jack_port_t* record[2] = {};
};

// Runs on JACK's real-time thread, so it must not block or allocate. Returning 0 keeps the client
// in the graph.
int process(jack_nframes_t n, void* arg)
{
    auto& s = *static_cast<Session*>(arg);
    float* p[2] = {static_cast<float*>(jack_port_get_buffer(s.play[0], n)),
                   static_cast<float*>(jack_port_get_buffer(s.play[1], n))};
    // Output buffers must be filled in every cycle, because JACK does not clear them. The position
    // stays at 0 here, so no input is used up before the connections exist.
    if (!s.started.load())
    {
        std::fill(p[0], p[0] + n, 0.0f);
        std::fill(p[1], p[1] + n, 0.0f);
        return 0;
    }
    const size_t pos = s.position.load();
    const float* r[2] = {static_cast<const float*>(jack_port_get_buffer(s.record[0], n)),
                         static_cast<const float*>(jack_port_get_buffer(s.record[1], n))};
    for (jack_nframes_t i = 0; i < n; ++i)
    {
        const size_t k = pos + i;
        p[0][i] = k < s.in.l.size() ? s.in.l[k] : 0.0f;
        p[1][i] = k < s.in.r.size() ? s.in.r[k] : 0.0f;
        // Cycles can go on after the recording is full, until the main thread notices. Those
        // samples are dropped.
        if (k < s.out.l.size())
        {
            s.out.l[k] = r[0][i];
            s.out.r[k] = r[1][i];
        }
    }
    // Stored after the samples are written, so a main thread that sees the final position also
    // sees the complete recording.
    s.position.store(pos + n);
    return 0;
}

double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    // The lower limit of 1 makes an empty range give 0 instead of dividing by zero.
    return std::sqrt(sum / (double) std::max<size_t>(1, to - from));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--write-wav") == 0)
    {
        Stereo s;
        const int frames = (int) (std::atof(argv[3]) * rate);
        for (int i = 0; i < frames; ++i)
        {
            const double t = (double) i / rate;
            // The channels differ in level, about 0.29 against 0.21 RMS, so swapped channels would
            // fail the gain comparison.
            s.l.push_back(
                (float) (0.4 * std::sin(2 * M_PI * 220.0 * t) + 0.1 * std::sin(2 * M_PI * 3100.0 * t)));
            s.r.push_back((float) (0.3 * std::sin(2 * M_PI * 440.0 * t)));
        }
        return writeWav(argv[2], s) ? 0 : 1;
    }
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: %s CLIENT IN.wav OUT.wav EXPECTED_GAIN | --write-wav FILE SECONDS\n",
                     argv[0]);
        return 2;
    }
    const std::string target = argv[1];
    Session s;
    if (!readWav(argv[2], s.in))
    {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    // NaN marks samples that were never recorded. The check after the run finds any that remain.
    s.out.l.assign(s.in.l.size() + s.tail, NAN);
    s.out.r.assign(s.in.r.size() + s.tail, NAN);

    jack_status_t status;
    // JACK's client sockets are named after the client alone, not the server:
    // a fixed name races any other run starting at the same moment.
    const std::string name = "kesso-play-record-" + std::to_string((long) getpid());
    // Without a running server this fails instead of starting one.
    jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (client == nullptr)
    {
        std::fprintf(stderr, "no JACK server (status 0x%x)\n", (unsigned) status);
        return 2;
    }
    if ((int) jack_get_sample_rate(client) != rate)
        std::fprintf(stderr, "server runs at %u Hz, the file at %d\n", jack_get_sample_rate(client), rate);
    const char* names[2] = {"play_1", "play_2"};
    const char* recNames[2] = {"record_1", "record_2"};
    for (int c = 0; c < 2; ++c)
    {
        s.play[c] = jack_port_register(client, names[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        s.record[c] = jack_port_register(client, recNames[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    // The callback has to be set before activation, and ports can be connected only after it.
    jack_set_process_callback(client, process, &s);
    if (jack_activate(client) != 0)
        return 2;
    // JACK may alter a requested name to keep it unique, so port names are built from the one it
    // granted.
    const std::string me = jack_get_client_name(client);
    for (int c = 0; c < 2; ++c)
    {
        const std::string in = target + ":audio_in_" + std::to_string(c + 1);
        const std::string out = target + ":audio_out_" + std::to_string(c + 1);
        // The source port comes first and the destination second, hence the reversed order for the
        // recording side.
        if (jack_connect(client, (me + ":" + names[c]).c_str(), in.c_str()) != 0 ||
            jack_connect(client, out.c_str(), (me + ":" + recNames[c]).c_str()) != 0)
        {
            std::fprintf(stderr, "cannot connect to %s\n", target.c_str());
            return 2;
        }
    }
    // Plays once everything is connected.
    s.started.store(true);
    // Input and tail have to play within this limit. It also ends the wait if the server stops
    // calling back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (s.position.load() < s.out.l.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Ends the callbacks before the main thread reads the recording.
    jack_deactivate(client);
    jack_client_close(client);
    if (s.position.load() < s.out.l.size())
    {
        std::fprintf(stderr, "JACK stopped running\n");
        return 1;
    }
    // Saved before the checks below, so a run that fails them still leaves its recording.
    writeWav(argv[3], s.out);

    for (size_t i = 0; i < s.out.l.size(); ++i)
        if (!std::isfinite(s.out.l[i]) || !std::isfinite(s.out.r[i]))
        {
            std::fprintf(stderr, "sample %zu is not a number\n", i);
            return 1;
        }
    // The middle half avoids the start and end, where delay and fades would change the level. Four
    // seconds give samples 48000 to 143999.
    const size_t from = s.in.l.size() / 4, to = s.in.l.size() * 3 / 4;
    const double gl = rms(s.out.l, from, to) / rms(s.in.l, from, to);
    const double gr = rms(s.out.r, from, to) / rms(s.in.r, from, to);
    const double expected = std::atof(argv[4]);
    std::printf("level out/in over the middle: left %.4f, right %.4f (expected %.4f)\n", gl, gr, expected);
    // An expected gain of 0.5 accepts levels strictly between 0.49 and 0.51, on both channels.
    return std::fabs(gl - expected) < 0.02 * expected && std::fabs(gr - expected) < 0.02 * expected ? 0 : 1;
}
