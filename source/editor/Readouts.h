#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The editor's live readouts. Each paints itself and repaints only when what
// it shows has changed, so that a refresh in which nothing moved costs no
// painting at all.

// One line of text in a fixed font and justification, drawn with an ellipsis
// when it does not fit.
class TextLine : public juce::Component
{
public:
    TextLine (juce::Font font, juce::Justification justification);

    void show (const juce::String& text, juce::Colour colour);
    const juce::String& text() const { return shown; }

    void paint (juce::Graphics& g) override;

private:
    juce::Font font;
    juce::Justification justification;
    juce::String shown;
    juce::Colour colour;
};

// A thin level meter on a decibel scale: a bar along its length (upward when
// it stands upright) and, where given, a mark across it at a level of the
// same scale, such as the capture gate. The bar is lit once it reaches the
// mark.
class Meter : public juce::Component, public juce::SettableTooltipClient
{
public:
    Meter (float lowestDb, float highestDb, int thickness);

    // A linear level; the mark in dB, or none.
    void show (float level, std::optional<float> markDb);

    // The bar's length in pixels and the mark's offset along the meter
    // (-1 without a mark), as last shown.
    int bar() const { return barLength; }
    int mark() const { return markAt; }

    void paint (juce::Graphics& g) override;

private:
    bool upright() const { return getHeight() > getWidth(); }
    int length() const { return upright() ? getHeight() : getWidth(); }
    int along (float db) const;

    float lowest;
    float highest;
    int thickness;
    int barLength = 0;
    int markAt = -1;
    bool lit = false;
};

// A row of small lights, the first `lit` of them on: how many of a few
// things there are, such as the layers held.
class Pips : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Pips (int count);

    // Clamped to 0 to count.
    void show (int lit);
    int lit() const { return shown; }

    void paint (juce::Graphics& g) override;

private:
    int count;
    int shown = 0;
};
