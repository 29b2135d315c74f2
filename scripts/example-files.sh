#!/usr/bin/env bash
# Makes the files the README's tool examples use, in DIR (default: the current
# folder), from the drum recordings of Debian's hydrogen-drumkits
# (scripts/deps.sh installs it):
#   kick.wav snare.wav tom.wav liked-snare.wav  single hits
#   kick-track.wav   8 s of a kick microphone at 120 bpm: the kick on beats 1
#                    and 3, the snare's bleed 18 dB down on 2 and 4
#   snare-track.wav  the snare microphone of the same 8 s (a sidechain)
#   kick-session.state  a session's state blob, as a host stores it
# Usage: scripts/example-files.sh [DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-.}"
kit=/usr/share/hydrogen/data/drumkits/ForzeeStereo
[ -d "$kit" ] || { echo "example-files.sh needs $kit (Debian's hydrogen-drumkits)" >&2; exit 1; }
command -v python3 > /dev/null || { echo "example-files.sh needs python3" >&2; exit 1; }
mkdir -p "$dir"
cp "$kit/Kick-2.wav" "$dir/kick.wav"
cp "$kit/Snare-2.wav" "$dir/snare.wav"
cp "$kit/TomLow-2.wav" "$dir/tom.wav"
cp "$kit/Snare-4.wav" "$dir/liked-snare.wav"
cp "$root/tests/data/fixtures/v1.0-kick-session.state" "$dir/kick-session.state"
python3 - "$dir" << 'EOF'
import sys, wave
out = sys.argv[1]
def read(path):
    w = wave.open(path, 'rb')
    assert w.getsampwidth() == 3 and w.getnchannels() == 2
    data = w.readframes(w.getnframes())
    return w.getframerate(), [int.from_bytes(data[i:i + 3], 'little', signed=True) for i in range(0, len(data), 3)]
rate, kick = read(out + '/kick.wav')
_, snare = read(out + '/snare.wav')
beat = rate // 2  # 120 bpm
length = 16 * beat
def track(parts):
    mix = [0.0] * (2 * length)
    for hit, gain, beats in parts:
        for b in beats:
            start = 2 * b * beat
            for i, v in enumerate(hit[:2 * length - start]):
                mix[start + i] += gain * v
    return mix
def write(path, mix):
    w = wave.open(path, 'wb')
    w.setnchannels(2); w.setsampwidth(3); w.setframerate(rate)
    w.writeframes(b''.join(max(-8388608, min(8388607, int(v))).to_bytes(3, 'little', signed=True) for v in mix))
    w.close()
kicks, snares = range(0, 16, 2), range(1, 16, 2)
write(out + '/kick-track.wav', track([(kick, 1.0, kicks), (snare, 0.125, snares)]))
write(out + '/snare-track.wav', track([(snare, 1.0, snares), (kick, 0.1, kicks)]))
EOF
echo "made in $dir: kick.wav snare.wav tom.wav liked-snare.wav kick-track.wav snare-track.wav kick-session.state"
