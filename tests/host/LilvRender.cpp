// A host on liblilv that renders a sound file through the installed plug-in
// (the bundles on the LV2 path, as any Linux host finds them), for the release
// test, which runs it inside a fresh Debian root (scripts/release-test.sh).
//
//   kesso_lilv_render IN.wav OUT.wav [ID=VALUE ...]
// IN: 16-bit stereo PCM; each ID=VALUE is sent as a patch:Set before a second
// of silence that precedes the file (plain units, b1_freq=120). Exit 0
// written, 1 failed, 2 bad arguments.

#include "LilvHost.h"
#include "Wav16.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: kesso_lilv_render IN.wav OUT.wav [ID=VALUE ...]\n");
        return 2;
    }
    lilvhost::World world{lilvhost::World::Installed{}};
    if (world.plugin == nullptr)
    {
        std::fprintf(stderr, "kesso_lilv_render: no plug-in %s on the LV2 path\n", KESSO_LV2_URI);
        return 1;
    }
    wav16::Stereo in;
    if (!wav16::read(argv[1], in))
    {
        std::fprintf(stderr, "kesso_lilv_render: %s is not a 16-bit stereo WAV file\n", argv[1]);
        return 1;
    }
    lilvhost::Instance plugin(world, lilvhost::Blocks::bounded, in.rate);
    if (!plugin.ok())
    {
        std::fprintf(stderr, "kesso_lilv_render: the plug-in cannot be instantiated\n");
        return 1;
    }
    for (int i = 3; i < argc; ++i)
    {
        const std::string a = argv[i];
        const auto eq = a.find('=');
        if (eq == std::string::npos || eq == 0)
        {
            std::fprintf(stderr, "kesso_lilv_render: %s is not ID=VALUE\n", argv[i]);
            return 2;
        }
        plugin.setParameter(a.substr(0, eq), std::strtof(a.c_str() + eq + 1, nullptr));
    }
    // A second of silence first, in which the settings reach the processor and
    // its parameter ramps settle, so the file meets them as a render would.
    std::vector<float> quiet(512, 0.0f), sink(512, 0.0f);
    for (int done = 0; done < in.rate; done += 512)
        plugin.run(quiet.data(), quiet.data(), sink.data(), sink.data(), 512);
    wav16::Stereo out;
    out.rate = in.rate;
    out.l.resize(in.l.size());
    out.r.resize(in.r.size());
    constexpr size_t block = 512;
    for (size_t at = 0; at < in.l.size(); at += block)
    {
        const int n = (int) std::min(block, in.l.size() - at);
        plugin.run(in.l.data() + at, in.r.data() + at, out.l.data() + at, out.r.data() + at, n);
    }
    if (!wav16::write(argv[2], out))
    {
        std::fprintf(stderr, "kesso_lilv_render: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
