/*
 * Turns a held note into a compact "HELD" value tree and back. write has encode lay the layers out
 * as bytes, compresses them and stores them as Base64, trying again with a higher floor while the
 * result exceeds heldBudget. read undoes these steps and has decode check the values before it
 * accepts them. The bytes carry no field names, so encode and decode must go through the same
 * fields in the same order, and a change to one needs the same change in the other. A part that is
 * refused leaves a hold with a count of 0.
 */
#include "HeldState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace held
{
namespace
{
using namespace halvo;

// Magnitudes are stored as logarithms, so a step is the same ratio at any level, about 0.006 dB;
// phases are stored in 65536ths of a turn.
constexpr double octaveSteps = 1024.0;
constexpr double phaseSteps = 65536.0;
// The most a valid part unpacks to: four layers of two channels whose every
// bin is a region of its own.
constexpr int largestBytes = 6 + HalvoEngine::maxLayers * (16 + 2 * (2 + lastBin * (16 + 4)));
// Below this the regions are left out first, in dB under each layer's
// loudest bin, should the whole not fit the budget.
constexpr double floors[] = { -1000.0, -140.0, -130.0, -120.0, -110.0, -100.0, -90.0, -80.0,
                              -70.0,   -60.0,  -50.0,  -40.0,  -30.0,  -20.0,  -10.0, 0.0 };

int magnitudeCode (float m)
{
    // Written as a negation so that NaN gives 0 too. Code 0 means silence, so weakestBin itself
    // gets code 1 and twice that gets 1025.
    if (! (m >= weakestBin))
        return 0;
    const double steps = std::round (std::log2 ((double) m / (double) weakestBin) * octaveSteps) + 1.0;
    return (int) std::min (steps, 65535.0);
}

float magnitudeOf (int code)
{
    return code == 0 ? 0.0f : (float) ((double) weakestBin * std::exp2 ((code - 1) / octaveSteps));
}

int phaseCode (double phase)
{
    double turns = phase / twoPi;
    turns -= std::floor (turns);
    // A phase just under a full turn can round up to 65536, which the mask wraps to 0. For
    // example, -pi/2 is 0.75 of a turn and gets code 49152, which phaseOf turns back into -pi/2.
    return (int) std::lround (turns * phaseSteps) & 0xffff;
}

float phaseOf (int code)
{
    const double phase = code * twoPi / phaseSteps;
    return (float) (phase > twoPi / 2.0 ? phase - twoPi : phase);
}

// Writes the layers, leaving out regions and bins quieter than floorDb under
// each layer's loudest bin.
void encode (const HalvoEngine::Hold& hold, double floorDb, juce::OutputStream& out)
{
    out.writeByte ((char) hold.count);
    out.writeFloat (hold.envelope);
    out.writeByte (hold.engaged ? 1 : 0);
    for (int i = 0; i < hold.count; ++i)
    {
        const auto& h = hold.records[(std::size_t) i];
        const auto& layer = hold.layers[(std::size_t) i];
        out.writeFloat (h.gain);
        out.writeFloat (h.reach);
        out.writeFloat (layer.fade);
        out.writeFloat (layer.step);

        // The loudest bin is sought over both channels, so one threshold serves the layer and a
        // much quieter channel may lose its regions entirely. With a loudest bin of 0.5, a floor
        // of -60 dB drops what is under 0.0005. The threshold never falls below weakestBin, so a
        // bin that passes it never gets code 0.
        float loudest = 0.0f;
        for (const auto& channel : h.magnitude)
            for (int b = 1; b <= lastBin; ++b)
                loudest = std::max (loudest, channel[(std::size_t) b]);
        const float least = std::max (weakestBin, (float) (loudest * std::pow (10.0, floorDb / 20.0)));

        for (std::size_t c = 0; c < 2; ++c)
        {
            const auto& m = h.magnitude[c];
            const auto& peak = h.peak[c];
            // The regions: runs of bins with one peak.
            struct Region
            {
                int first, last, loudest;
            };
            std::vector<Region> regions;
            for (int b = 1; b <= lastBin;)
            {
                Region r { b, b, b };
                while (r.last < lastBin && peak[(std::size_t) r.last + 1] == peak[(std::size_t) b])
                    ++r.last;
                for (int k = r.first; k <= r.last; ++k)
                    if (m[(std::size_t) k] > m[(std::size_t) r.loudest])
                        r.loudest = k;
                // A region stays if its loudest bin passes; its quieter bins are then written as
                // code 0 to keep the run unbroken.
                if (m[(std::size_t) r.loudest] >= least)
                    regions.push_back (r);
                b = r.last + 1;
            }

            out.writeShort ((short) regions.size());
            for (const auto& r : regions)
            {
                // The loudest bin speaks for its region: decode gives its centre and frequency to
                // each bin of the run.
                const auto top = (std::size_t) r.loudest;
                out.writeShort ((short) r.first);
                out.writeShort ((short) r.last);
                out.writeShort ((short) peak[top]);
                out.writeFloat (h.centre[c][top]);
                out.writeFloat (h.frequency[c][top]);
                // The turn is a rotation from a bin's own phase to a target phase, so adding its
                // angle gives the target, stored once per region. decode derives each bin's turn
                // from it: with a target of 0.75, a bin at phase 1.0 gets a turn of -0.25.
                const double towards = std::atan2 ((double) h.turnIm[c][top], (double) h.turnRe[c][top]);
                out.writeShort ((short) phaseCode ((double) h.phase[c][top] + towards));
                for (int b = r.first; b <= r.last; ++b)
                {
                    const float v = m[(std::size_t) b];
                    const int code = v >= least ? magnitudeCode (v) : 0;
                    out.writeShort ((short) code);
                    // A silent bin has no phase in the bytes; decode relies on the same test to
                    // stay in step.
                    if (code != 0)
                        out.writeShort ((short) phaseCode (h.phase[c][(std::size_t) b]));
                }
            }
        }
    }
}

bool within (float v, float lo, float hi)
{
    return std::isfinite (v) && v >= lo && v <= hi;
}

// A reader of the bytes that fails, once and for good, past their end.
struct Bytes
{
    juce::MemoryInputStream in;
    bool good = true;

    bool have (int n)
    {
        // Once a read has failed, later ones fail too, even if they would fit. f32 then gives NaN,
        // which within refuses, and the integers give 0, so decode need not check after every
        // read.
        good = good && in.getNumBytesRemaining() >= n;
        return good;
    }
    int u8() { return have (1) ? (int) (unsigned char) in.readByte() : 0; }
    int u16() { return have (2) ? (int) (unsigned short) in.readShort() : 0; }
    float f32() { return have (4) ? in.readFloat() : std::numeric_limits<float>::quiet_NaN(); }
};

bool decode (Bytes& bytes, HalvoEngine::Hold& into)
{
    into.count = bytes.u8();
    into.envelope = bytes.f32();
    const int engaged = bytes.u8();
    // The count must be checked before it is used to index the records and layers.
    if (into.count < 1 || into.count > HalvoEngine::maxLayers || ! within (into.envelope, 0.0f, 1.0f) || engaged > 1)
        return false;
    into.engaged = engaged == 1;

    for (int i = 0; i < into.count; ++i)
    {
        auto& h = into.records[(std::size_t) i];
        auto& layer = into.layers[(std::size_t) i];
        h.gain = bytes.f32();
        h.reach = bytes.f32();
        // Values in braces are read from left to right, which keeps these two reads in the order
        // encode wrote them.
        layer = { i, bytes.f32(), bytes.f32() };
        if (! within (h.gain, lowestGain, highestGain) || ! within (h.reach, leastReach, 1e6f)
            || ! within (layer.fade, 0.0f, 1.0f) || ! within (layer.step, 0.0f, 1.0f))
            return false;

        for (std::size_t c = 0; c < 2; ++c)
        {
            // Regions that were left out appear nowhere in the bytes, so each bin first becomes
            // silent, its own peak, with a turn of no rotation (1, 0). This also clears whatever
            // the hold contained before.
            for (std::size_t b = 0; b < (std::size_t) binCount; ++b)
            {
                h.magnitude[c][b] = h.frequency[c][b] = h.phase[c][b] = h.turnIm[c][b] = 0.0f;
                h.turnRe[c][b] = 1.0f;
                h.centre[c][b] = (float) b;
                h.peak[c][b] = (std::int32_t) b;
            }

            const int regions = bytes.u16();
            int after = 1;
            for (int r = 0; r < regions && bytes.good; ++r)
            {
                const int first = bytes.u16();
                const int last = bytes.u16();
                const int peak = bytes.u16();
                const float centre = bytes.f32();
                const float frequency = bytes.f32();
                const float towards = phaseOf (bytes.u16());
                // Regions must ascend without overlapping: after one over bins 3 to 7, the next
                // must start at 8 or later. This and the limit of lastBin keep the indices below
                // in range, and bound the loop however large the stored region count is.
                if (first < after || last < first || last > lastBin || peak < first || peak > last
                    || ! within (centre, (float) peak - 0.5f, (float) peak + 0.5f) || ! within (frequency, 0.0f, pi))
                    return false;
                after = last + 1;

                for (int b = first; b <= last; ++b)
                {
                    const auto k = (std::size_t) b;
                    const int code = bytes.u16();
                    const float phase = code != 0 ? phaseOf (bytes.u16()) : 0.0f;
                    h.magnitude[c][k] = magnitudeOf (code);
                    h.phase[c][k] = phase;
                    h.frequency[c][k] = frequency;
                    h.centre[c][k] = centre;
                    h.peak[c][k] = peak;
                    h.turnRe[c][k] = (float) std::cos ((double) towards - phase);
                    h.turnIm[c][k] = (float) std::sin ((double) towards - phase);
                }
            }
        }
    }
    // Bytes left over mean that the layout was not the expected one, so they are refused just as
    // missing ones are.
    return bytes.good && bytes.in.getNumBytesRemaining() == 0;
}
} // namespace

juce::ValueTree write (const HalvoEngine::Hold& hold)
{
    juce::MemoryBlock packed;
    // The first floor that fits loses the least. If none fits, the result of the last one, 0 dB,
    // is stored even though it exceeds the budget.
    for (const double f : floors)
    {
        juce::MemoryOutputStream raw;
        encode (hold, f, raw);
        packed.reset();
        {
            // The inner scope matters: the compressor writes its last bytes when destroyed, and
            // the stream then trims the block, so the size is right only after both are gone.
            juce::MemoryOutputStream out (packed, false);
            juce::GZIPCompressorOutputStream zip (out, 9);
            zip.write (raw.getData(), raw.getDataSize());
        }
        if (packed.getSize() <= (std::size_t) heldBudget)
            break;
    }
    return juce::ValueTree (
        "HELD", { { "version", version }, { "data", juce::Base64::toBase64 (packed.getData(), packed.getSize()) } });
}

bool read (const juce::ValueTree& part, HalvoEngine::Hold& into)
{
    into.count = 0;
    // The version is compared as text because a tree that has been through XML holds its
    // properties as strings.
    if (! part.hasType ("HELD") || ! part.hasProperty ("version")
        || part["version"].toString() != juce::String (version))
        return false;
    juce::MemoryOutputStream packed;
    if (! juce::Base64::convertFromBase64 (packed, part["data"].toString()))
        return false;
    juce::MemoryBlock data;
    {
        juce::GZIPDecompressorInputStream zip (
            new juce::MemoryInputStream (packed.getData(), packed.getDataSize(), false), true);
        // Asking for one byte more than the largest valid part limits what a small input can
        // unpack to, and still lets the size check tell an oversized part from one that just fits.
        zip.readIntoMemoryBlock (data, largestBytes + 1);
        if (data.getSize() > (std::size_t) largestBytes)
            return false;
    }
    Bytes bytes { juce::MemoryInputStream (data, false) };
    if (decode (bytes, into))
        return true;
    // decode may fail after it has set the count and filled some layers, so the count is cleared
    // again.
    into.count = 0;
    return false;
}
} // namespace held
