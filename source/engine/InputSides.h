#pragma once

#include <array>
#include <cmath>

// Which sides of the input feed the engine and the dry path. A guitar cable
// gives one channel, and hosts often hand it to a stereo input as one live
// side and one silent side; taken as it is, the guitar would be heard on one
// side only and the capture gate, which reads both sides, would read it 3 dB
// low. Each choice is a 2 × 2 mix of the two sides; a change of the mix,
// chosen or found, crosses over in a short linear ramp, so that it never
// clicks.
class InputSides
{
public:
    // Both sides as they are, one side on both, or their average on both;
    // automatic is the first of these unless one side is digital silence
    // while the other plays, when the live side feeds both.
    struct Choice
    {
        enum Index : int
        {
            automatic,
            stereo,
            left,
            right,
            sum,
            count
        };
    };

    // A side at or below this level (−120 dBFS) counts as silent, and it
    // takes this long of silence to count as an absent side: longer than any
    // run of exact zeros a playing signal has.
    static constexpr float silentLevel = 1.0e-6f;
    static constexpr double silentSeconds = 0.05;
    static constexpr double rampSeconds = 0.01;

    void prepare (double sampleRate);
    void reset();

    // One sample frame, sanitised, in; the pair the engine takes out.
    std::array<float, 2> process (float left, float right, int choice)
    {
        const int found = choice == Choice::automatic ? watch (left, right) : choice;
        if (found != mixed)
            start (found);
        quiet = std::abs (left) <= silentLevel && std::abs (right) <= silentLevel;
        if (rampLeft == 0)
        {
            if (mixed == Choice::stereo)
                return { left, right };
        }
        else if (--rampLeft == 0)
        {
            gains = targetGains;
        }
        else
        {
            for (std::size_t k = 0; k < 4; ++k)
                gains[k] += steps[k];
        }
        return { gains[0] * left + gains[1] * right, gains[2] * left + gains[3] * right };
    }

private:
    // Left from left and right, right from left and right.
    using Gains = std::array<float, 4>;

    // What automatic finds: stereo while both sides play, one side while only
    // it plays, and what it found last while both are silent (the pause
    // between two notes of a one-sided guitar).
    int watch (float left, float right)
    {
        quietLeft = std::abs (left) <= silentLevel ? std::min (quietLeft + 1, silentLength) : 0;
        quietRight = std::abs (right) <= silentLevel ? std::min (quietRight + 1, silentLength) : 0;
        const bool leftGone = quietLeft == silentLength;
        const bool rightGone = quietRight == silentLength;
        if (leftGone != rightGone)
            return leftGone ? Choice::right : Choice::left;
        return leftGone ? mixed : Choice::stereo;
    }

    static Gains gainsFor (int choice);
    void start (int choice);

    int silentLength = 2400;
    int rampLength = 480;
    int quietLeft = 0;
    int quietRight = 0;
    // The mix heading for, the gains now, their target and steps, and the
    // samples of the ramp left. After silence on both sides (and after a
    // reset) a new mix is taken at once: every mix of silence is silence, so
    // the first sound steps no more than it does itself. A one-sided guitar's
    // first note is then whole on both sides.
    int mixed = Choice::stereo;
    bool quiet = true;
    int rampLeft = 0;
    Gains gains { 1.0f, 0.0f, 0.0f, 1.0f };
    Gains targetGains { 1.0f, 0.0f, 0.0f, 1.0f };
    Gains steps {};
};
