#include "HalvoEngine.h"

#include <algorithm>
#include <cmath>

using namespace halvo;

namespace
{
float envelopeCoefficient (double sampleRate, float ms)
{
    const double samples = sampleRate * std::max (ms, shortestMs) * secondsPerMs;
    return static_cast<float> (1.0 - std::exp (-sixtyDecibels / samples));
}

float sanitise (float v)
{
    return std::isfinite (v) ? v : 0.0f;
}

float bound (float v)
{
    return std::isfinite (v) ? std::clamp (v, -1.0f, 1.0f) : 0.0f;
}
} // namespace

HalvoEngine::HalvoEngine() = default;
HalvoEngine::~HalvoEngine() = default;

void HalvoEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // The work area and the tables do not depend on the rate: they are made
    // once, however often a host prepares again.
    if (work == nullptr)
        work = std::make_unique<WorkArea>();
    spectrum.prepare();
    character.prepare (sampleRate);
    room.prepare (sampleRate);
    note.prepare (sampleRate);
    sides.prepare (sampleRate);
    dryPath.prepare (sampleRate);
    fadeLength = std::max (1, (int) std::lround (killSeconds * sampleRate));

    // A product instead of a quotient keeps the division off each sample's
    // path; the phases it advances differ by parts in 10^16.
    samplePeriod = 1.0 / sampleRate;

    // The glide coefficient depends on the rate only.
    glide = static_cast<float> (1.0 - std::exp (-1.0 / (sampleRate * glideSeconds)));

    reset();
}

void HalvoEngine::reset()
{
    if (work == nullptr)
        return;

    for (auto& channel : work->inputRing)
        channel.fill (0.0f);
    for (auto& channel : work->outputRing)
        channel.fill (0.0f);

    spectrum.reset();
    room.reset();
    character.reset();
    note.reset();
    sides.reset();
    dryPath.reset();
    lfoPhase = holdSamples = 0.0;
    inIndex = filled = hopCount = outIndex = frames = fadeLeft = 0;
    prevEngaged = initialised = false;
    lastPhaseKnown = phasesWanted = kept = false;
    env = 0.0f;
    muting = reach = 1.0f;
    restored = false;
    // Not a number, so that the next time given is always taken: a mark of -1
    // would keep a stale coefficient for a time of exactly -1 ms.
    attackMs = releaseMs = std::nanf ("");
    current = Controls {};

    setHolding (false);
    setArmed (false);
    envelope = 0.0f;
    holdSeconds = 0.0f;
    heldSquares = 0.0f;
    inputLevel = 0.0f;
    heldLevel = 0.0f;
    layers = 0;
    heldCount = 0;
    heldAudible = false;
    changed();
    clearBands();
}

// The status reads as silent at once; the sound fades out over a few
// milliseconds, so that it stops without a click, and is then cleared.
void HalvoEngine::panic()
{
    if (work == nullptr)
        return;

    setHolding (false);
    setArmed (false);
    envelope = 0.0f;
    clearBands();
    spectrum.clear();
    layers = 0;
    restored = false;
    changed();
    if (fadeLeft == 0)
        fadeLeft = fadeLength;
}

// The end of a KILL's fade: the held output and the envelope cleared, the
// room muted, dry only from here on.
void HalvoEngine::silence()
{
    for (auto& channel : work->outputRing)
        channel.fill (0.0f);
    room.mute();
    env = 0.0f;
    envelope = 0.0f;
}

void HalvoEngine::arm()
{
    setArmed (true);
    phasesWanted = true;
    kept = false;
}

void HalvoEngine::undoLayer()
{
    if (work == nullptr || ! holdingFlag)
        return;
    spectrum.undo (layerStep (releaseMs));
    layers = spectrum.staying();
    changed();
}

void HalvoEngine::save (Hold& into) const
{
    into.count = 0;
    if (work == nullptr || ! holdingFlag || fadeLeft > 0 || env < silentEnvelope)
        return;
    for (int i = 0; i < spectrum.layerCount(); ++i)
        if (const auto& layer = spectrum.layer (i); layer.step >= 0.0f)
        {
            into.records[(std::size_t) into.count] = spectrum.record (layer.record);
            into.layers[(std::size_t) into.count] = layer;
            ++into.count;
        }
    into.envelope = env;
    into.engaged = prevEngaged || restored;
}

void HalvoEngine::restore (const Hold& from)
{
    if (work == nullptr || from.count <= 0)
        return;
    spectrum.restore (from.records.data(), from.layers.data(), std::min (from.count, maxLayers));
    setHolding (true);
    setArmed (false);
    kept = false;
    fadeLeft = 0;
    muting = 1.0f;
    env = std::clamp (sanitise (from.envelope), 0.0f, 1.0f);
    restored = from.engaged;
    reach = spectrum.hold().reach;
    holdSamples = 0.0;
    layers = spectrum.staying();
    changed();
    showBands();
}

// A layer's fade, per hop, over ms.
float HalvoEngine::layerStep (float ms) const
{
    const double samples = sampleRate * std::max (sanitise (ms), shortestMs) * secondsPerMs;
    return static_cast<float> (std::min (1.0, hopSize / samples));
}

void HalvoEngine::setHolding (bool on)
{
    holdingFlag = on;
    holding = on;
}

void HalvoEngine::setArmed (bool on)
{
    armedFlag = on;
    armed = on;
}

void HalvoEngine::clearBands()
{
    for (auto& band : bands)
        band = 0.0f;
}

std::array<float, 2> HalvoEngine::process (std::array<float, 2> input, const Controls& c)
{
    if (work == nullptr)
        return input;

    // The chosen sides are the dry signal and what the engine hears.
    const auto [dryL, dryR] = sides.process (sanitise (input[0]), sanitise (input[1]), c.input);
    glideControls (c);
    updateEnvelopeTimes (c);
    followEngage (c.engage);
    // Bypassed, the engine takes no new capture.
    const bool capturing = c.engage && ! c.bypass;
    if (writeInput (dryL, dryR))
        frame (capturing);
    phasesAhead (capturing);
    stepEnvelope (c.engage);
    if (fadeLeft > 0)
        fadeOut();
    __m128 held = takeHeld();
    stepMotion();
    held = character.modulate (current.mode, held, lfoPhase, current.y, current.motion, reach);
    const auto enveloped = drive (held);
    const auto roomPair = room.process (enveloped[0], enveloped[1], current.space);
    const auto out = mix (dryL, dryR, enveloped, roomPair);
    if (holdingFlag)
        holdSamples += 1.0;
    heldSquares += enveloped[0] * enveloped[0] + enveloped[1] * enveloped[1];
    publish();
    return out;
}

// The first sample after a reset starts at the requested values; after that
// the continuous controls glide and the rest follow at once. The envelope
// times and engage are read from c directly.
void HalvoEngine::glideControls (const Controls& c)
{
    if (! initialised)
    {
        current = c;
        initialised = true;
    }

    current.x += glide * (c.x - current.x);
    current.y += glide * (c.y - current.y);
    current.level += glide * (c.level - current.level);
    current.harmonics += glide * (c.harmonics - current.harmonics);
    current.motion += glide * (c.motion - current.motion);
    current.space += glide * (c.space - current.space);
    current.mix += glide * (c.mix - current.mix);
    current.output += glide * (c.output - current.output);
    current.mode = c.mode;
    current.follow = c.follow;
    current.layer = c.layer;
    current.threshold = c.threshold;
    current.bend = c.bend;
    current.dry = c.dry;
    current.bypass = c.bypass;
    current.trails = c.trails;
}

// The coefficients are worked out again only when a time changes.
void HalvoEngine::updateEnvelopeTimes (const Controls& c)
{
    if (c.attack != attackMs)
    {
        attackMs = c.attack;
        attackCoef = envelopeCoefficient (sampleRate, c.attack);
    }
    if (c.release != releaseMs)
    {
        releaseMs = c.release;
        releaseCoef = envelopeCoefficient (sampleRate, c.release);
    }
}

// Engaging drops any earlier held sound and waits for the next note: the
// hops stop resynthesising it, and what they have added already plays out
// through the tails of their windows, within one window, without a click.
// With layers on, a held sound that still sounds stays, and the next capture
// is added on top of it. Letting go stops waiting, while the held layers fade
// with the release.
void HalvoEngine::followEngage (bool engage)
{
    if (engage && ! prevEngaged)
    {
        if (! (current.layer && holdingFlag && env >= silentEnvelope))
            setHolding (false);
        restored = false;
        setArmed (true);
        phasesWanted = true;
        kept = false;
        changed();
    }
    else if (! engage && prevEngaged)
    {
        setArmed (false);
        changed();
    }
    prevEngaged = engage;
}

// Writes the input into the rings; true when a hop falls on this sample: the
// 4096th after a reset, then every 1024th.
bool HalvoEngine::writeInput (float left, float right)
{
    work->inputRing[0][(std::size_t) inIndex] = std::clamp (left, -inputLimit, inputLimit);
    work->inputRing[1][(std::size_t) inIndex] = std::clamp (right, -inputLimit, inputLimit);
    inIndex = (inIndex + 1) & (fftSize - 1);
    filled = std::min (filled, fftSize - 1) + 1;
    const int h = hopCount++;

    if (h >= hopSize - 1 && filled == fftSize)
    {
        hopCount = 0;
        return true;
    }
    return false;
}

// Armed and engaged, the engine captures at a coming hop, which compares with
// the phases of the last hop's window: worked out now, off the hop.
void HalvoEngine::phasesAhead (bool engaged)
{
    if (phasesWanted)
    {
        phasesWanted = false;
        if (engaged && armedFlag && frames >= 1 && ! lastPhaseKnown)
        {
            spectrum.track (work->inputRing, inIndex - hopCount, true);
            lastPhaseKnown = true;
        }
    }
}

// Bypassed with trails, the held layer releases as if let go.
void HalvoEngine::stepEnvelope (bool engaged)
{
    const bool released = current.bypass && current.trails;
    const float target = ((engaged || restored) && holdingFlag && ! released) ? 1.0f : 0.0f;
    env += (target > env ? attackCoef : releaseCoef) * (target - env);
}

// A KILL's fade: a raised cosine from 1 to 0 over the wet signal, while the
// dry gain returns to 1; at its end the sound is cleared.
void HalvoEngine::fadeOut()
{
    if (--fadeLeft == 0)
    {
        silence();
        muting = 1.0f;
        return;
    }
    muting = static_cast<float> (0.5 + 0.5 * std::cos (twoPi / 2.0 * (fadeLength - fadeLeft) / fadeLength));
}

// The held pair, taken from the output rings, stays in the two low lanes of
// one register from here to the level stage.
__m128 HalvoEngine::takeHeld()
{
    const __m128 held = _mm_setr_ps (
        work->outputRing[0][(std::size_t) outIndex], work->outputRing[1][(std::size_t) outIndex], 0.0f, 0.0f);
    work->outputRing[0][(std::size_t) outIndex] = 0.0f;
    work->outputRing[1][(std::size_t) outIndex] = 0.0f;
    outIndex = (outIndex + 1) & (outputSize - 1);
    return held;
}

// The motion LFO, which wobbles the pitch at each hop and moves Orbit.
void HalvoEngine::stepMotion()
{
    lfoPhase = fast::fraction (lfoPhase + (lfoRate + lfoRateMotion * current.motion) * samplePeriod);
}

// The level stage: the held pair, normalised by its capture already, driven
// into tanh, then enveloped.
std::array<float, 2> HalvoEngine::drive (__m128 held)
{
    const float amount = driveBase + driveLevel * current.level;
    const __m128 level = _mm_mul_ps (_mm_set1_ps (env * muting), fast::tanh (_mm_mul_ps (_mm_set1_ps (amount), held)));
    return { _mm_cvtss_f32 (level), _mm_cvtss_f32 (_mm_shuffle_ps (level, level, _MM_SHUFFLE (1, 1, 1, 1))) };
}

// The dry guitar, the enveloped held pair and the room's, at the output gain
// and bounded at full scale. The room is not enveloped: it rings on after the
// envelope has closed. The dry gain is blend's, full's or none, and the
// bypass's crossfades act on it and on the wet signal.
std::array<float, 2> HalvoEngine::mix (float dryL, float dryR, std::array<float, 2> held, std::array<float, 2> roomPair)
{
    const float send = CharacterSound::send (current.mode, current.space, current.y);
    if (current.output != gainDb)
    {
        gainDb = current.output;
        gain = std::pow (10.0f, current.output / 20.0f);
    }
    const auto gains = dryPath.step (1.0f - current.mix * env * muting, current.dry, current.bypass, current.trails);
    const float share = current.mix * gains.wet;
    const float wet = send * muting;

    return { bound (gain * (dryL * gains.dry + share * (held[0] + wet * roomPair[0]))),
             bound (gain * (dryR * gains.dry + share * (held[1] + wet * roomPair[1]))) };
}

void HalvoEngine::publish()
{
    // Kept modulo the period so the count never overflows in a long session.
    publishCount = (publishCount + 1) % publishPeriod;
    if (publishCount == 0)
    {
        // A KILL reads as silent from its press on, through its fade.
        envelope = fadeLeft > 0 ? 0.0f : env;
        bendSemitones = current.bend * (current.x - 0.5f) * 2.0f;
        holdSeconds = static_cast<float> (holdSamples / sampleRate);
        heldLevel = std::sqrt (heldSquares / (2.0f * publishPeriod));
        heldSquares = 0.0f;
    }
}

// A hop. Armed, the engine waits for the note to settle, keeping its latest
// window meanwhile in case the note ends first (a new pick or a fall starts
// the wait again); with follow on it refreshes the held spectrum from each
// window of the note's body.
void HalvoEngine::frame (bool engaged)
{
    std::array<float, 4> quarters;
    const float rms = windowRms (quarters);
    inputLevel = rms;
    const float threshold = std::pow (10.0f, current.threshold / 20.0f);
    note.hop (quarters, rms, threshold);

    const bool mayCapture = engaged && (armedFlag || current.follow) && fadeLeft == 0;
    bool analysed = false;
    bool captured = false;
    if (mayCapture && frames >= 1)
    {
        const bool above = rms > threshold && note.sounding();
        if (armedFlag && kept && note.ended())
            commit();
        if (note.began())
            kept = false;

        if (above && ((armedFlag && note.settled()) || (current.follow && note.body())))
        {
            capture();
            commit();
            analysed = captured = true;
        }
        else if (armedFlag && above && note.lasting())
        {
            capture();
            kept = analysed = true;
        }
    }

    // The tracked phases belong to this hop's window from here on. They are
    // worked out only when a capture at the next hop could ask for them;
    // otherwise a capture works them out from the kept window when it comes.
    if (mayCapture && ! analysed)
        spectrum.track (work->inputRing, inIndex, false);
    lastPhaseKnown = mayCapture;
    ++frames;

    spectrum.keep (work->inputRing, inIndex);

    if (holdingFlag)
    {
        spectrum.resynthesise (voicing(), captured, work->outputRing, outIndex);
        // The last layer undone has faded out.
        if (spectrum.layerCount() == 0)
        {
            setHolding (false);
            clearBands();
        }
        layers = spectrum.staying();
    }
    const bool audible = holdingFlag && env >= silentEnvelope;
    if (spectrum.layerCount() != heldCount || audible != heldAudible)
    {
        heldCount = spectrum.layerCount();
        heldAudible = audible;
        changed();
    }
}

// The rms of both channels over the window, and over each of its quarters,
// oldest first. The window is the whole ring, and hops fall on its quarters,
// so the squares are summed quarter by quarter in the ring's order, four at a
// time (the order of additions in double moves the sum by parts in 10^16).
float HalvoEngine::windowRms (std::array<float, 4>& quarters) const
{
    std::array<double, 4> sums {};
    for (std::size_t q = 0; q < 4; ++q)
    {
        __m128d sum01 = _mm_setzero_pd();
        __m128d sum23 = _mm_setzero_pd();
        for (const auto& ring : work->inputRing)
            for (std::size_t n = q * hopSize; n < (q + 1) * hopSize; n += 4)
            {
                const __m128 s = _mm_load_ps (&ring[n]);
                const __m128 square = _mm_mul_ps (s, s);
                sum01 = _mm_add_pd (sum01, _mm_cvtps_pd (square));
                sum23 = _mm_add_pd (sum23, _mm_cvtps_pd (_mm_movehl_ps (square, square)));
            }
        alignas (16) double parts[2];
        _mm_store_pd (parts, _mm_add_pd (sum01, sum23));
        sums[q] = parts[0] + parts[1];
    }

    const auto oldest = (std::size_t) (inIndex / hopSize);
    for (std::size_t j = 0; j < 4; ++j)
        quarters[j] = static_cast<float> (std::sqrt (sums[(oldest + j) % 4] / (2.0 * hopSize)));
    const double sum = sums[0] + sums[1] + sums[2] + sums[3];
    return static_cast<float> (std::sqrt (sum / (2.0 * fftSize)));
}

// Captures this hop's window into the spare record.
void HalvoEngine::capture()
{
    if (! lastPhaseKnown)
        spectrum.track (work->inputRing, inIndex - hopSize, true);
    spectrum.capture (work->inputRing, inIndex);
}

// Holds the spare record: the new held spectrum and its bands. With layers
// on, a capture the engine was armed for while holding is added on top,
// fading in with the attack time, and follow refreshes the newest layer;
// with layers off, it replaces what is held.
void HalvoEngine::commit()
{
    auto join = Spectrum::Join::replace;
    if (current.layer && holdingFlag)
        join = armedFlag ? Spectrum::Join::add : Spectrum::Join::refresh;
    spectrum.commit (join, layerStep (attackMs));
    kept = false;
    reach = spectrum.hold().reach;
    setHolding (true);
    setArmed (false);
    holdSamples = 0.0;
    layers = spectrum.staying();
    changed();
    showBands();
}

// The bands of the newest layer's left channel, for the editor.
void HalvoEngine::showBands()
{
    const auto& left = spectrum.hold().magnitude[0];
    for (int l = 0; l < bandCount; ++l)
    {
        const int lo = lastBin * l / bandCount;
        const int hi = lastBin * (l + 1) / bandCount;
        float value = 0.0f;
        for (int m = lo; m < hi; ++m)
            value = std::max (value, left[(std::size_t) m + 1] / fullBand);
        bands[(std::size_t) l] = std::min (value, 1.0f);
    }
}

// X bends the held pitch and motion wobbles it, for the whole hop; harmonics
// and Y set the upper voices' share, and the character its scale and the
// third voice.
Spectrum::Voicing HalvoEngine::voicing() const
{
    const float wobble = static_cast<float> (1.0 + std::sin (twoPi * lfoPhase) * current.motion * wobbleDepth);
    const float r = std::exp2 (current.bend * (current.x - 0.5f) * 2.0f / octaveSemitones) * wobble;
    const float w =
        std::clamp (current.harmonics + bloomWeight * current.y, 0.0f, 1.0f) * CharacterSound::share (current.mode);
    return { r, w, current.y, CharacterSound::third (current.mode) };
}
