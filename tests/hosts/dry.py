#!/usr/bin/python3
"""dry.py RECORDED.wav

RECORDED.wav holds four channels recorded in the same JACK cycles: the player's
left and right, then the app's left and right. Passes when the app's output is
the player's signal, sample for sample, after a delay of at most a few JACK
periods (found by cross-correlation).
"""
import sys
import warnings

import numpy as np
from scipy.io import wavfile
from scipy.signal import correlate

MAX_LAG = 2048  # samples: eight periods of 256
QUIET = -40.0  # dBFS: quieter than this, the recording did not really play
EQUAL = -100.0  # dBFS: a larger difference is not the dry signal


def decibels(x):
    return 20.0 * np.log10(max(x, 1e-12))


def main(path):
    # jack-record adds a PEAK chunk, which scipy skips with a warning.
    warnings.simplefilter("ignore", wavfile.WavFileWarning)
    rate, data = wavfile.read(path)
    data = data.astype(np.float64)
    played, output = data[:, :2], data[:, 2:]

    # Each of the player's channels reaches the recorder only once it is
    # connected to it: compare where both are.
    sounding = [np.flatnonzero(played[:, c]) for c in range(2)]
    if any(s.size == 0 for s in sounding):
        sys.exit("the player's output was silent")
    start = max(s[0] for s in sounding)
    end = min(s[-1] for s in sounding) + 1
    level = decibels(np.sqrt(np.mean(played[start:end] ** 2)))

    reference = played[start:end, 0]
    correlation = correlate(output[:, 0], reference, mode="full", method="fft")
    zero = reference.size - 1 + start  # the index of a lag of 0
    window = correlation[zero - MAX_LAG : zero + MAX_LAG + 1]
    lag = int(np.argmax(window)) - MAX_LAG

    first, last = max(start + lag, 0), min(end + lag, len(output))
    difference = output[first:last] - played[first - lag : last - lag]
    peak = np.abs(difference).max()
    largest = decibels(peak)

    print(
        f"played {(end - start) / rate:.2f} s at {level:.1f} dBFS RMS; "
        f"the app's output lags by {lag} samples; "
        + (f"largest difference {largest:.1f} dBFS" if peak > 0 else "identical, bit for bit")
    )
    problems = []
    if level < QUIET:
        problems.append(f"the recording played at only {level:.1f} dBFS")
    if largest > EQUAL:
        problems.append(f"the output differs from the input by up to {largest:.1f} dBFS")
    if problems:
        sys.exit("; ".join(problems))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
