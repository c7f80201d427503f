#pragma once

// The numbers that define the held-sound algorithm, read by the engine and by
// the plain engine the tests compare it with, so that a change of sound is
// made once. The room's and the characters' own numbers live in Room.h and
// CharacterSound.h.
namespace halvo
{
constexpr double twoPi = 6.283185307179586;
constexpr float pi = 3.1415927f;

// The transform and the hop, fixed in samples whatever the rate. Bins 1 to
// lastBin take part; 0 and fftSize / 2 stay empty.
constexpr int fftSize = 4096;
constexpr int hopSize = fftSize / 4;
constexpr int binCount = fftSize / 2 + 1;
constexpr int lastBin = fftSize / 2 - 1;
constexpr int outputSize = 2 * fftSize;

// With layers on, up to this many captures sound at once.
constexpr int maxLayers = 4;
// With layers on, an engage keeps what is held while the envelope is above
// this (-60 dB) and adds the next capture on top; below it, it starts afresh.
constexpr float silentEnvelope = 0.001f;

// Hann windows at analysis and at synthesis, a quarter of a window apart, sum
// to 3/2: the overlap-add scales by the float nearest 2/3.
constexpr float overlap = 0.6666667f;

// The controls that glide follow their targets with this time constant.
constexpr double glideSeconds = 0.015;

// The envelope covers 60 dB of its remaining distance (ln 1000) in its attack
// or release time; times shorter than shortestMs count as shortestMs.
constexpr double sixtyDecibels = 6.907755;
constexpr float shortestMs = 1.0f;
constexpr double secondsPerMs = 0.001;

// Input beyond this is clamped before it is analysed (the dry path is not).
constexpr float inputLimit = 4.0f;

// A capture's gain brings what it holds to captureRms, within [lowestGain,
// highestGain]; its divisor is at least quietestRms. What it holds is the
// windowed input in bins 1 to lastBin: its rms over both channels, the
// window's weight taken out, is the root of the sum of the squared
// magnitudes over heldPower (by Parseval's theorem, with the Hann window's
// power of 3/8 per sample).
constexpr float captureRms = 0.12f;
constexpr float quietestRms = 0.0001f;
constexpr float lowestGain = 0.15f;
constexpr float highestGain = 8.0f;
constexpr double heldPower = 3.0 / 8.0 * fftSize * fftSize;
// How far a capture's gain brought its held layer towards captureRms, at least
// leastReach (a window a millionth of the way there is silence anyway).
constexpr float leastReach = 1e-6f;

// A note, as the engine follows it from hop to hop by the rms of the newest
// hop of input (a quarter of the window): it begins where that quarter rises
// above the gate, or to more than noteRise times the quarter before (a new
// pick), or falls below noteFall times it (a stopped string: what rings on is
// a new note); it ends at a quarter at or under the gate.
constexpr float noteRise = 2.0f; // +6 dB
constexpr float noteFall = 0.5f; // -6 dB

// A capture waits until the window and the one before it, whose phases it
// compares, both lie wholly after the note's onset: settleHops hops after the
// hop that saw it, and at least settleSeconds. Armed, it also waits for the
// window to stop growing (by more than levelRise from one hop to the next),
// for at most waitSeconds after the onset; meanwhile it keeps the latest
// window of a note that has sounded for keptHops hops, to hold should the
// note end first.
constexpr int settleHops = 5;
constexpr double settleSeconds = 0.1;
constexpr float levelRise = 1.06f; // 0.5 dB
constexpr double waitSeconds = 0.3;
constexpr int keptHops = 1;

// Follow refreshes the held spectrum from the note's body only: settled
// windows within bodyFall of the loudest settled window of the note.
constexpr float bodyFall = 0.70710678f; // -3 dB

// KILL fades the held layer and the room out over this long, then clears
// them.
constexpr double killSeconds = 0.004;

// Bins weaker than this are neither resynthesised nor advanced.
constexpr float weakestBin = 0.00001f;

// The captured spectrum's outline for the editor: bandCount bands linear in
// frequency; a magnitude of fullBand fills a band.
constexpr int bandCount = 64;
constexpr float fullBand = 100.0f;

// X bends the pitch by bend semitones each way; motion wobbles it by up to
// wobbleDepth (about 7 cents) at the motion LFO's rate.
constexpr float octaveSemitones = 12.0f;
constexpr double wobbleDepth = 0.004;

// The upper voices' share grows with harmonics and bloomWeight times Y; Y
// also fades the octave voice by up to octaveFade.
constexpr float bloomWeight = 0.75f;
constexpr float octaveFade = 0.45f;

// The motion LFO: lfoRate Hz at motion 0, lfoRate + lfoRateMotion at 1.
constexpr double lfoRate = 0.08;
constexpr double lfoRateMotion = 1.6;

// The level stage drives the held pair into tanh by driveBase + driveLevel
// times the level control.
constexpr float driveBase = 0.35f;
constexpr float driveLevel = 1.6f;

// The status values are published every publishPeriod samples.
constexpr int publishPeriod = 128;
} // namespace halvo
