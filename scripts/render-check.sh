#!/usr/bin/env bash
# Renders a fixed set of drum recordings and a generated test signal through a
# fixed set of settings with the given kesso-render, one 32-bit float WAV per
# (input, setting, block size), plus the analysis text of each input for each
# reference sound. Compare two runs with:
#   for f in A/*__*; do cmp -s "$f" "B/$(basename "$f")" || echo "DIFF $f"; done
# Usage: scripts/render-check.sh PATH/TO/kesso-render OUTDIR
set -euo pipefail
bin=${1:?usage: render-check.sh KESSO_RENDER OUTDIR}
out=${2:?usage: render-check.sh KESSO_RENDER OUTDIR}
bin=$(readlink -f "$bin")
mkdir -p "$out"
kits=/usr/share/hydrogen/data/drumkits
inputs=(
  "kick48=$kits/ForzeeStereo/Kick-2.wav"
  "snare48=$kits/ForzeeStereo/Snare-2.wav"
  "hat44=$kits/ColomboAcousticDrumkit/hihat-closed-1.flac"
  "kick44=$kits/ColomboAcousticDrumkit/bassdrum-4mics-br-stereo-normal3.flac"
  "tom44mono=$kits/Audiophob/101450__menegass__tomh.wav"
)

# A generated stereo 96 kHz 24-bit signal: a sine sweep on the left, seeded
# noise bursts on the right, written by a fixed generator so every run feeds
# the same samples.
gen="$out/_gen96.wav"
if [[ ! -f "$gen" ]]; then
python3 - "$gen" <<'PY'
import math, struct, sys, wave
rate, n = 96000, 96000 + 48000
seed = 12345
def rnd():
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7fffffff
    return seed / 0x3fffffff - 1.0
frames = bytearray()
phase = 0.0
for i in range(n):
    t = i / rate
    f = 30.0 * (18000.0 / 30.0) ** (i / n)
    phase += 2 * math.pi * f / rate
    left = 0.5 * math.sin(phase)
    burst = 1.0 if (i // 12000) % 2 == 0 else 0.05
    right = 0.6 * burst * rnd() * math.exp(-((i % 12000) / 4000.0))
    for v in (left, right):
        s = max(-8388608, min(8388607, int(round(v * 8388607))))
        frames += struct.pack('<i', s)[:3]
w = wave.open(sys.argv[1], 'wb')
w.setnchannels(2); w.setsampwidth(3); w.setframerate(rate)
w.writeframes(bytes(frames)); w.close()
PY
fi
inputs+=("gen96=$gen")

# Close-mic drum tracks mixed by a fixed generator from ForzeeStereo one-shots
# (48 kHz stereo 24-bit): kick, snare and hi-hat microphones with the other
# drums bleeding in, and the kick and the snare alone to feed as sidechains.
# The saved sessions and sounds of tests/data/render-check play on these.
drums="$out/_drums"
if [[ ! -f "$drums/snare_solo.wav" ]]; then
mkdir -p "$drums"
python3 - "$kits/ForzeeStereo" "$drums" <<'PY'
import struct, sys, wave
kit, dest = sys.argv[1], sys.argv[2]
rate, n = 48000, 4 * 48000
def load(name):
    w = wave.open(kit + '/' + name, 'rb')
    assert w.getframerate() == rate and w.getsampwidth() == 3 and w.getnchannels() == 2
    raw = w.readframes(w.getnframes()); w.close()
    vals = [int.from_bytes(raw[i:i + 3], 'little', signed=True) / 8388608.0 for i in range(0, len(raw), 3)]
    return vals[0::2], vals[1::2]
hits = {k: load(f) for k, f in (('kick', 'Kick-3.wav'), ('snare', 'Snare-3.wav'), ('hat', 'HiHatClosed-3.wav'))}
eighth = rate // 4  # 120 BPM
# (instrument, eighths of the bar, level in dB of each hit, in turn)
kick = ('kick', (0, 3, 4), (0.0, -2.0, -1.0))
snare = ('snare', (2, 6), (0.0, -1.5))
ghost = ('snare', (5,), (-16.0,))
hat = ('hat', (0, 1, 2, 3, 4, 5, 6, 7), (0.0, -4.0, -2.0, -5.0))
def track(parts):
    left, right = [0.0] * n, [0.0] * n
    for (name, steps, levels), bleed in parts:
        hl, hr = hits[name]
        k = 0
        for bar in range(n // (8 * eighth) + 1):
            for s in steps:
                at = 2400 + (bar * 8 + s) * eighth
                g = 0.8 * 10 ** ((levels[k % len(levels)] + bleed) / 20.0)
                k += 1
                for i in range(min(len(hl), n - at)):
                    left[at + i] += g * hl[i]
                    right[at + i] += g * hr[i]
    return left, right
def write(name, lr):
    frames = bytearray()
    for l, r in zip(*lr):
        for v in (l, r):
            frames += struct.pack('<i', max(-8388608, min(8388607, int(round(v * 8388607)))))[:3]
    w = wave.open(dest + '/' + name + '.wav', 'wb')
    w.setnchannels(2); w.setsampwidth(3); w.setframerate(rate)
    w.writeframes(bytes(frames)); w.close()
write('kick_mic', track([(kick, 0.0), (snare, -10.0), (hat, -20.0)]))
write('snare_mic', track([(snare, 0.0), (ghost, 0.0), (kick, -8.0), (hat, -6.0)]))
write('hat_mic', track([(hat, 0.0), (snare, -6.0), (kick, -14.0)]))
write('kick_solo', track([(kick, 0.0)]))
write('snare_solo', track([(snare, 0.0), (ghost, 0.0)]))
PY
fi

# Sessions (state blobs as a host stores them) and sounds saved with the
# anti-bleed on, loaded as files: NAME, the microphone it plays on, the
# sidechain fed (or none), and which of NAME.state and NAME.kessosuono exist
# (the learned ones were written by kesso-render analyse --antibleed --write).
fixtures=$(dirname "$(readlink -f "$0")")/../tests/data/render-check
saved=(
  "kick-own|kick_mic||state sound"
  "snare-own|snare_mic||state sound"
  "tom-own|kick_mic||state sound"
  "gate-own|snare_mic||state sound"
  "kick-sc|kick_mic|snare_solo|state sound"
  "hat-sc|hat_mic|snare_solo|state sound"
  "snare-sc-bands|snare_mic|kick_solo|state sound"
  "kick-own-bands|kick_mic||state sound"
  "learned-kick-sc|kick_mic|snare_solo|sound"
  "learned-snare-own|snare_mic||sound"
)

all_on="b1_on=1 b2_on=1 b3_on=1 b4_on=1 b5_on=1 b6_on=1 b7_on=1 b8_on=1"
gains="b1_gain=4 b2_gain=-3 b3_gain=6 b4_gain=-5 b5_gain=2.5 b6_gain=-7 b7_gain=5 b8_gain=-2"
qs="b1_q=0.7 b2_q=2 b3_q=5 b4_q=1 b5_q=9 b6_q=0.3 b7_q=1.4 b8_q=14"
settings=(
  "default="
  "air0=$all_on $gains $qs b1_shape=0 b2_shape=0 b3_shape=0 b4_shape=0 b5_shape=0 b6_shape=0 b7_shape=0 b8_shape=0 air=0"
  "air100=$all_on $gains $qs b1_shape=0 b2_shape=0 b3_shape=0 b4_shape=0 b5_shape=0 b6_shape=0 b7_shape=0 b8_shape=0 air=100"
  "air_mono2=b3_on=1 b3_shape=0 b3_gain=9 b3_q=3 b6_on=1 b6_shape=0 b6_gain=-8 air=70"
  "bells_aw=$all_on $gains $qs b1_shape=0 b2_shape=0 b3_shape=0 b4_shape=0 b5_shape=0 b6_shape=0 b7_shape=0 b8_shape=0"
  "bells_12=$all_on $gains $qs b1_shape=1 b2_shape=1 b3_shape=1 b4_shape=1 b5_shape=1 b6_shape=1 b7_shape=1 b8_shape=1"
  "bells_24=$all_on $gains $qs b1_shape=2 b2_shape=2 b3_shape=2 b4_shape=2 b5_shape=2 b6_shape=2 b7_shape=2 b8_shape=2"
  "bells_48=$all_on $gains $qs b1_shape=3 b2_shape=3 b3_shape=3 b4_shape=3 b5_shape=3 b6_shape=3 b7_shape=3 b8_shape=3"
  "bells_mixed=$all_on $gains $qs b1_shape=0 b2_shape=1 b3_shape=2 b4_shape=3 b5_shape=0 b6_shape=3 b7_shape=2 b8_shape=1"
  "cut12=b1_on=1 b1_type=3 b1_freq=90 b1_slope=0 b8_on=1 b8_type=4 b8_freq=9000 b8_slope=0"
  "cut24=b1_on=1 b1_type=3 b1_freq=90 b1_slope=1 b8_on=1 b8_type=4 b8_freq=9000 b8_slope=1"
  "cut48=b1_on=1 b1_type=3 b1_freq=90 b1_slope=2 b8_on=1 b8_type=4 b8_freq=9000 b8_slope=2"
  "cut_q=b2_on=1 b2_type=3 b2_freq=200 b2_slope=2 b2_q=4 b7_on=1 b7_type=4 b7_freq=4000 b7_slope=1 b7_q=0.3"
  "shelves=b1_on=1 b1_type=1 b1_freq=100 b1_gain=5 b1_q=0.7 b8_on=1 b8_type=2 b8_freq=8000 b8_gain=-6 b8_q=1.5 b4_on=1 b4_type=2 b4_freq=2500 b4_gain=3"
  "dyn_down=b2_on=1 b2_freq=250 b2_gain=0 b2_dyn=1 b2_thr=-40 b2_range=-9 b2_att=2 b2_rel=80 b6_on=1 b6_freq=5000 b6_gain=2 b6_dyn=1 b6_thr=-30 b6_range=-12 b6_shape=3"
  "dyn_up=b3_on=1 b3_freq=600 b3_gain=-2 b3_dyn=1 b3_thr=-35 b3_range=8 b3_att=0.5 b3_rel=400 b3_shape=0 b1_on=1 b1_type=1 b1_dyn=1 b1_thr=-20 b1_range=-6"
  "sat_valvola=b2_on=1 b2_freq=120 b2_gain=3 b2_sat=1 b2_sattype=0 b2_drive=70 b5_on=1 b5_freq=3000 b5_sat=1 b5_sattype=0 b5_drive=30"
  "sat_nastro=b2_on=1 b2_freq=120 b2_gain=3 b2_sat=1 b2_sattype=1 b2_drive=70 b5_on=1 b5_freq=3000 b5_sat=1 b5_sattype=1 b5_drive=100"
  "sat_caldo=b2_on=1 b2_freq=120 b2_gain=3 b2_sat=1 b2_sattype=2 b2_drive=70 b5_on=1 b5_freq=3000 b5_sat=1 b5_sattype=2 b5_drive=10"
  "auto60=$all_on $gains b1_auto=1 b3_auto=1 b6_auto=1 autoamt=60"
  "auto150=$all_on $gains b2_auto=1 b4_auto=1 b8_auto=1 autoamt=150 out=-4"
  "antibleed=ab_on=1 b3_on=1 b3_gain=4"
  "antibleed_look0=ab_on=1 ab_look=0 ab_thr=-40 ab_range=-30 ab_hold=20 ab_rel=200 ab_detlo=60 ab_dethi=200 ab_zonelo=300"
  "antibleed_look10=ab_on=1 ab_look=3 ab_thr=-30 b1_on=1 b1_type=3 b1_slope=2"
  "everything=$all_on $gains $qs b1_type=3 b1_slope=1 b8_type=2 b2_shape=0 b3_shape=3 b4_dyn=1 b4_thr=-30 b5_sat=1 b5_sattype=1 b6_auto=1 autoamt=80 air=60 ab_on=1 out=-3"
  "bypass=$all_on $gains bypass=1"
)
blocks=(512 37)

jobs=()
for in_entry in "${inputs[@]}"; do
  iname=${in_entry%%=*}; ipath=${in_entry#*=}
  for s_entry in "${settings[@]}"; do
    sname=${s_entry%%=*}; sargs=${s_entry#*=}
    for blk in "${blocks[@]}"; do
      jobs+=("$iname|$ipath|$sname|$sargs|$blk")
    done
  done
done

fail=0
run_one() {
  if [[ $1 == saved\|* ]]; then
    local _ mic sc form f fname blk
    IFS='|' read -r _ mic sc form f fname blk <<<"$1"
    local o="$out/${mic}__${form}_${fname}__b${blk}.wav"
    local load=(--state "$f")
    [[ $form == sound ]] && load=(--sound-file "$f")
    local scargs=()
    [[ -n $sc ]] && scargs=(--sidechain "$drums/$sc.wav")
    if ! "$bin" render "$drums/$mic.wav" -o "$o" --bits 32 --block "$blk" --force "${load[@]}" \
        "${scargs[@]}" >"$o.log" 2>&1; then
      echo "FAILED: $o (see $o.log)"; return 1
    fi
    rm -f "$o.log"
    return 0
  fi
  IFS='|' read -r iname ipath sname sargs blk <<<"$1"
  local setargs=()
  for kv in $sargs; do setargs+=(--set "$kv"); done
  local o="$out/${iname}__${sname}__b${blk}.wav"
  if ! "$bin" render "$ipath" -o "$o" --bits 32 --block "$blk" --force "${setargs[@]}" >"$o.log" 2>&1; then
    echo "FAILED: $o (see $o.log)"; return 1
  fi
  rm -f "$o.log"
}
export -f run_one
export bin out drums
for entry in "${saved[@]}"; do
  IFS='|' read -r fname mic sc forms <<<"$entry"
  for form in $forms; do
    f="$fixtures/$fname.$([[ $form == state ]] && echo state || echo kessosuono)"
    for blk in "${blocks[@]}"; do
      jobs+=("saved|$mic|$sc|$form|$f|$fname|$blk")
    done
  done
done

printf '%s\n' "${jobs[@]}" | xargs -P "${RENDER_JOBS:-4}" -I{} bash -c 'run_one "$@"' _ {} || fail=1
for in_entry in "${inputs[@]}"; do
  iname=${in_entry%%=*}; ipath=${in_entry#*=}
  for target in Bilanciato Brillante Caldo; do
    # A refusal (the quiet tom has nothing to listen to) is an answer too: its
    # message is kept and compared like any table.
    "$bin" analyse "$ipath" --target "$target" >"$out/${iname}__analyse_${target}.txt" 2>&1 || true
  done
done
echo "rendered $(ls "$out"/*__*.wav | wc -l) files and $(ls "$out"/*__analyse_*.txt | wc -l) analyses into $out"
exit $fail
