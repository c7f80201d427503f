#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The parts of the editor's panel that never change: the ink ground, the
// flame logo and masthead, the rule lines, the captions of the sliders and
// meters, the large watermark and the version. It is drawn once into an
// image at the screen's resolution and copied from there, so that a repaint
// of a readout or a control costs a copy of the pixels beneath it.
class Backdrop : public juce::Component
{
public:
    Backdrop();

    void paint (juce::Graphics& g) override;
};
