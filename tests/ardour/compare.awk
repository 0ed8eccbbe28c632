# Compares a host's output with a reference, both given as `sox FILE -t dat -` text; the reference
# is scaled by `gain`, and a mono reference is held against every channel of the output.
# Usage: awk -v gain=G -f compare.awk <(sox out.wav -t dat -) <(sox ref.wav -t dat -)
# Prints one line of key=value figures:
#   frames chans ref_frames ref_chans   sizes of both
#   peak ref_peak                       largest magnitudes (the reference unscaled)
#   resid                               largest |out - gain*ref| at lag 0 over the common length
#   lag lag_resid                       the lag in -32..32 (out[n + lag] against ref[n]) with the
#                                       smallest largest difference over a window
#   ratio ratio1 ratio2 ...             least-squares gain of out against the unscaled ref, over
#                                       all channels and for each

function abs(x) { return x < 0 ? -x : x }

FNR == 1 { file++ }
{ sub(/\r$/, "") }
/^;/ { next }

# Both files alike: channels, frames and peak of each.
{
    chans_of[file] = NF - 1
    for (c = 1; c < NF; c++) {
        v = $(c + 1) + 0
        data[file, c, frames_of[file]] = v
        if (abs(v) > peak_of[file]) peak_of[file] = abs(v)
    }
    frames_of[file]++
}

END {
    frames = frames_of[1]; chans = chans_of[1]; peak = peak_of[1] + 0
    ref_frames = frames_of[2]; ref_chans = chans_of[2]; ref_peak = peak_of[2] + 0
    if (gain == "") gain = 1
    common = frames < ref_frames ? frames : ref_frames
    resid = 0; num = 0; den = 0; ratios = ""
    for (c = 1; c <= chans; c++) {
        rc = ref_chans == 1 ? 1 : c
        cnum = 0; cden = 0
        for (n = 0; n < common; n++) {
            r = data[2, rc, n]
            d = abs(data[1, c, n] - gain * r)
            if (d > resid) resid = d
            cnum += data[1, c, n] * r; cden += r * r
        }
        ratios = ratios sprintf(" ratio%d=%.9g", c, cden > 0 ? cnum / cden : 0)
        num += cnum; den += cden
    }

    # A window in the first third, clear of both ends at every lag; a lag stops being measured as
    # soon as it is worse than the best so far.
    start = int(common / 3); width = 4096
    if (start + width + 32 > common) { start = 32; width = common - 64 }
    lag = 0; lag_resid = -1
    for (l = -32; l <= 32; l++) {
        worst = 0
        for (n = start; n < start + width; n++) {
            for (c = 1; c <= chans; c++) {
                d = abs(data[1, c, n + l] - gain * data[2, ref_chans == 1 ? 1 : c, n])
                if (d > worst) worst = d
            }
            if (lag_resid >= 0 && worst >= lag_resid) break
        }
        if (lag_resid < 0 || worst < lag_resid) { lag_resid = worst; lag = l }
    }

    ratio = den > 0 ? num / den : 0
    printf "frames=%d chans=%d ref_frames=%d ref_chans=%d ", frames, chans, ref_frames, ref_chans
    printf "peak=%.9g ref_peak=%.9g resid=%.9g lag=%d lag_resid=%.9g ratio=%.9g%s\n", \
        peak, ref_peak, resid, lag, lag_resid, ratio, ratios
}
