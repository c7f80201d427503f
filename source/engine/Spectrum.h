#pragma once

#include "EngineConstants.h"
#include "Transform.h"

#include <array>
#include <cstdint>
#include <memory>

// The spectral work of a hop: the windowed analysis of the input, each bin's
// phase from one hop to the next, the capture of a note's spectrum (bin
// magnitudes and frequencies estimated from the phase advance over a hop), and
// the resynthesis of that held spectrum, moved in pitch and spread into upper
// voices, overlap-added into the output rings. Both channels go through one
// transform, left real and right imaginary.
//
// A capture is made into a spare record and held only once it is committed,
// so that a capture can be kept while the engine waits for a better one, and
// the held sound goes on meanwhile. Each hop's resynthesis carries the gain of
// the record it was made from, so that old and new cross over through the
// overlap-add when a new record is held.
class Spectrum
{
public:
    using Input = std::array<std::array<float, halvo::fftSize>, 2>;
    using Output = std::array<std::array<float, halvo::outputSize>, 2>;
    using Bins = std::array<float, halvo::binCount>;
    using Peaks = std::array<std::int32_t, halvo::binCount>;

    // A held spectrum, per channel and bin. Each bin belongs to the region of
    // the spectral peak nearest it: peak is that peak's bin, centre its
    // position between bins. A region moves in pitch as one, so that a
    // partial keeps its shape.
    struct Held
    {
        std::array<Bins, 2> magnitude;
        std::array<Bins, 2> frequency;
        std::array<Bins, 2> phase;
        std::array<Bins, 2> centre;
        std::array<Peaks, 2> peak;
        // The phase of each bin's peak against its own, as a unit vector.
        // The bins of a region advance together, so it stays as captured.
        std::array<Bins, 2> turnRe;
        std::array<Bins, 2> turnIm;
        // The capture's normalising gain, and how far it brought the held
        // layer to the level it aims at (1 unless the gain is at a bound).
        float gain = 1.0f;
        float reach = 1.0f;
    };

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

    // Forgets the phases and which record is held (once prepared).
    void reset();

    // The phases of the window that starts at start in the input ring, for
    // the next capture to compare with. For the last hop's window (previous)
    // the oldest quarter, which the ring has overwritten since, comes from
    // what keep() kept.
    void track (const Input& input, int start, bool previous);

    // Captures the window at start, against the phases last tracked, into
    // the spare record, with the gain that brings what it holds to
    // captureRms.
    void capture (const Input& input, int start);

    // Holds the spare record, and keeps the one held until now as the spare.
    void commit() { held ^= 1; }

    // Keeps the oldest quarter of the window at start, which the ring
    // overwrites before the next hop.
    void keep (const Input& input, int start);

    // One hop of the held spectrum, added into the output rings from at;
    // captured when the held record was captured at this hop.
    void resynthesise (const Voicing& voicing, bool captured, Output& output, int at);

    // The held record.
    const Held& hold() const { return area->records[(std::size_t) held]; }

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
        // hop, (re, im) per bin. Bins 2048 to 2051 take dropped voices.
        alignas (16) std::array<std::array<float, 2 * (halvo::fftSize / 2 + 4)>, 2> voices;
        // At a capture: the peaks of a channel's spectrum, in order; each
        // channel's bins' phases as unit vectors (which the resynthesis of
        // that hop takes too); and each bin's peak's.
        std::array<std::int32_t, halvo::binCount> peaks;
        std::array<Bins, 2> unitRe;
        std::array<Bins, 2> unitIm;
        alignas (16) Bins peakRe;
        alignas (16) Bins peakIm;
        // Both channels in one transform: the held spectra at a hop, and the
        // windows at a capture.
        Split synthesis;
        std::array<Bins, 2> lastPhase;
        // The held record and the spare.
        std::array<Held, 2> records;
        alignas (16) std::array<float, halvo::fftSize> window;
        // Per bin: the phase advance over one hop, and the bin's own frequency.
        alignas (16) Bins expected;
        alignas (16) Bins binFrequency;
    };

    void analyse (const Input& input, int start, bool previous);
    void findRegions (std::size_t channel, Held& h);
    template <bool captured, bool third>
    void deposit (int channel, const Voicing& voicing, Held& h);

    Transform transform;
    std::unique_ptr<Area> area;
    int held = 0;
};
