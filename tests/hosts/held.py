#!/usr/bin/python3
"""held.py RECORDED.wav

Passes when the last half second of the recording is louder than -50 dBFS:
recorded after the guitar stopped, only a held note sounds there.
"""
import sys
import warnings

import numpy as np
from scipy.io import wavfile


def main(path):
    # jack-record adds a PEAK chunk, which scipy skips with a warning.
    warnings.simplefilter("ignore", wavfile.WavFileWarning)
    rate, data = wavfile.read(path)
    tail = data[-rate // 2 :].astype(np.float64)
    level = 20.0 * np.log10(max(np.sqrt(np.mean(tail**2)), 1e-12))
    print(f"output after the guitar stopped: {level:.1f} dBFS")
    return 0 if level > -50.0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
