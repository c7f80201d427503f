#pragma once

#include "EngineConstants.h"
#include "Transform.h"

#include <array>
#include <memory>

// The spectral work of a hop: the windowed analysis of the input, each bin's
// phase from one hop to the next, the capture of a note's spectrum (bin
// magnitudes and frequencies estimated from the phase advance over a hop), and
// the resynthesis of that held spectrum, moved in pitch and spread into upper
// voices, overlap-added into the output rings. Both channels go through one
// transform, left real and right imaginary.
class Spectrum
{
public:
    using Input = std::array<std::array<float, halvo::fftSize>, 2>;
    using Output = std::array<std::array<float, halvo::outputSize>, 2>;
    using Bins = std::array<float, halvo::binCount>;

    // How the held spectrum sounds at a hop. Every bin moves by ratio; the
    // upper voices take share of its magnitude, the octave fading with y, and
    // unless third is 0 a voice at three times the pitch takes share × y ×
    // third of it.
    struct Voicing
    {
        float ratio;
        float share;
        float y;
        float third;
    };

    // Makes the tables and the work area on the first call.
    void prepare();

    // Forgets the held spectrum and the phases (once prepared).
    void reset();

    // The phases of the window that starts at start in the input ring, for
    // the next capture to compare with. For the last hop's window (previous)
    // the oldest quarter, which the ring has overwritten since, comes from
    // what keep() kept.
    void track (const Input& input, int start, bool previous);

    // Captures the window at start, against the phases last tracked.
    void capture (const Input& input, int start);

    // Keeps the oldest quarter of the window at start, which the ring
    // overwrites before the next hop.
    void keep (const Input& input, int start);

    // One hop of the held spectrum, added into the output rings from at;
    // captured when the capture was made at this hop.
    void resynthesise (const Voicing& voicing, bool captured, Output& output, int at);

    // The held magnitudes of a channel's bins.
    const Bins& magnitude (int channel) const { return area->magnitude[(std::size_t) channel]; }

private:
    friend struct EngineProbe;

    struct Area
    {
        // The spectrum of a window per channel. A window is formed and
        // transformed only when a capture needs it or could come at the next
        // hop: that hop's, and the one before unless its phases are known.
        std::array<Split, 2> analysis;
        // The oldest quarter of the last hop's window.
        std::array<std::array<float, halvo::hopSize>, 2> expiring;
        // The voices of each channel's held spectrum as they are added up at a
        // hop, four floats per bin: the (re, im) of the voices' shares of that
        // bin as their lower one, then of the bin above it. Bins 2048 to 2051
        // take dropped voices.
        alignas (16) std::array<std::array<float, 4 * (halvo::fftSize / 2 + 4)>, 2> voices;
        // Both channels in one transform: the held spectra at a hop, and the
        // windows at a capture.
        Split synthesis;
        std::array<Bins, 2> lastPhase;
        std::array<Bins, 2> magnitude;
        std::array<Bins, 2> phase;
        std::array<Bins, 2> frequency;
        alignas (16) std::array<float, halvo::fftSize> window;
        // Per bin: the phase advance over one hop, and the bin's own frequency.
        alignas (16) Bins expected;
        alignas (16) Bins binFrequency;
    };

    void analyse (const Input& input, int start, bool previous);
    template <bool captured, bool third>
    void deposit (int channel, const Voicing& voicing);

    Transform transform;
    std::unique_ptr<Area> area;
};
