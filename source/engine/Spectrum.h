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
//
// What is held is one to four layers, each a record with its own gain and
// phases, oldest first. A layer fades in or out over whole hops; the layers'
// voices are added up and go through one inverse transform, at a gain that
// keeps the sum of their fades' squares at one, so that layers of unrelated
// notes sound at the level of one and four of the same note at no more than
// twice its amplitude.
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

    // A held layer: its record, how far it has faded in (0 to 1), and by how
    // much that changes at each hop (below 0 while it fades out, to go).
    struct Layer
    {
        int record = 0;
        float fade = 1.0f;
        float step = 0.0f;
    };

    // How a committed capture joins what is held: in place of every layer,
    // in place of the newest, or on top as a new layer.
    enum class Join
    {
        replace,
        refresh,
        add
    };

    static constexpr int recordCount = halvo::maxLayers + 2;
    static constexpr int slotCount = halvo::maxLayers + 1;

    // Makes the tables and the work area on the first call.
    void prepare();

    // Forgets the phases and what is held (once prepared).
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

    // Holds the spare record as join says. An added layer fades in by step a
    // hop; a fifth makes the oldest fade out as fast.
    void commit (Join join, float step);

    // Makes the newest layer that is not fading out fade out by step a hop.
    void undo (float step);

    // Drops every layer at once.
    void clear() { count = 0; }

    // Holds the given layers in place of what is held, oldest first, the
    // records copied in.
    void restore (const Held* records, const Layer* from, int layerCount);

    // The layers held, oldest first, including any fading out.
    int layerCount() const { return count; }
    const Layer& layer (int index) const { return layers[(std::size_t) index]; }
    const Held& record (int index) const { return area->records[(std::size_t) index]; }

    // The layers that are not fading out.
    int staying() const;

    // Keeps the oldest quarter of the window at start, which the ring
    // overwrites before the next hop.
    void keep (const Input& input, int start);

    // One hop of every held layer, after their fades have moved, added into
    // the output rings from at; captured when the newest layer was captured
    // at this hop.
    void resynthesise (const Voicing& voicing, bool captured, Output& output, int at);

    // The newest layer's record (the last committed, before any layer).
    const Held& hold() const { return area->records[(std::size_t) newest]; }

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
        // The held layers' records, the spare, and one for a layer fading out
        // while four others are held.
        std::array<Held, recordCount> records;
        alignas (16) std::array<float, halvo::fftSize> window;
        // Per bin: the phase advance over one hop, and the bin's own frequency.
        alignas (16) Bins expected;
        alignas (16) Bins binFrequency;
    };

    void analyse (const Input& input, int start, bool previous);
    void findRegions (std::size_t channel, Held& h);
    template <bool captured, bool third>
    void deposit (int channel, const Voicing& voicing, Held& h, float weight);
    void advance();
    void drop (int index);

    Transform transform;
    std::unique_ptr<Area> area;
    std::array<Layer, slotCount> layers {};
    int count = 0;
    int spare = 0;
    int newest = 1;
};
