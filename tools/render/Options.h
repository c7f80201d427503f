#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <vector>

// The command line of halvo-render, parsed but not yet checked against files.
struct Options
{
    // A span of time, in seconds, during which "engage" is on.
    struct Window
    {
        double start = 0.0;
        double end = std::numeric_limits<double>::infinity();
    };

    // One --set ID=VALUE.
    struct Setting
    {
        juce::String id;
        double value = 0.0;
    };

    juce::File input;
    juce::File output;
    int preset = -1;
    std::vector<Setting> settings;
    std::vector<Window> engage;
    juce::File midi;
    juce::File state;
    double tail = 0.0;
    int block = 512;
    int bits = 24;
    bool quiet = false;
    bool help = false;
};

// Fills options from the arguments (without the program name). Returns what
// is wrong with them, or an empty text when they can be used.
juce::String parse (const juce::StringArray& arguments, Options& options);

juce::String usage();
