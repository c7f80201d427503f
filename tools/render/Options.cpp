/*
 * Turns the command line into an Options value and builds the help text. The parse function walks
 * the arguments once, hands option values to small readers that convert and check them, then
 * checks the two file names against the chosen format. Errors travel as text: an empty string
 * means success, and main prints anything else and exits, so an Options left half filled by a
 * failed parse is not used. Preset names and parameter ids come from the shared tables, which
 * keeps the help and the accepted input in step.
 */
#include "Options.h"

#include "Parameters.h"
#include "Presets.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
// The --tail error text in parse spells this limit out as 3600, so the two must change together.
constexpr double longestTail = 3600.0;

// A whole decimal number and nothing else.
bool readNumber (const juce::String& text, double& value)
{
    // Surrounding blanks are dropped, so "--set ID= 0.5" still reads as 0.5; text that is blank
    // throughout is refused.
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a stale value from
    // an earlier call would reject a good number.
    errno = 0;
    value = std::strtod (utf8.c_str(), &end);
    // Trailing text such as "5s" leaves end before the terminator, and "inf" or "nan" parse but
    // are not finite. The value has been overwritten even when this returns false.
    return errno == 0 && *end == '\0' && std::isfinite (value);
}

bool readInteger (const juce::String& text, int& value)
{
    double number = 0.0;
    // Accepts any spelling of a whole number, so "512.0" and "1e3" pass while "1.5" does not. The
    // 1.0e9 bound keeps the cast below within int, and a refused text leaves value untouched.
    if (! readNumber (text, number) || number != std::floor (number) || std::abs (number) > 1.0e9)
        return false;
    value = (int) number;
    return true;
}

// Expects preset to be negative on entry, since that is how it tells that no name matched. Names
// are tried first, ignoring case, so a preset named like a number would win over that index.
juce::String readPreset (const juce::String& text, int& preset)
{
    for (size_t k = 0; k < presets.size(); ++k)
        if (text.trim().equalsIgnoreCase (presets[k].name))
            preset = (int) k;

    if (preset < 0 && ! (readInteger (text, preset) && preset >= 0 && preset < (int) presets.size()))
    {
        // readInteger may already have stored an index outside the table, such as 999.
        preset = -1;
        return "--preset takes 0 to " + juce::String ((int) presets.size() - 1) + " or a preset name, not '" + text
            + "'";
    }
    return {};
}

juce::String readSetting (const juce::String& text, Options& options)
{
    const auto id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    Options::Setting setting { id, 0.0 };
    if (! text.containsChar ('='))
        return "--set takes ID=VALUE, not '" + text + "'";
    // checkSettings later uses findParam's result as an index without testing it, so an unknown id
    // has to stop here. The value's range is left to checkSettings.
    if (findParam (id.toRawUTF8()) == Param::count)
        return "--set: unknown parameter '" + id + "'";
    if (! readNumber (text.fromFirstOccurrenceOf ("=", false, false), setting.value))
        return "--set " + id + " takes a number, not '" + text.fromFirstOccurrenceOf ("=", false, false) + "'";
    options.settings.push_back (setting);
    return {};
}

// "2:5" gives start 2 and end 5, while "2" leaves end at its default. "2:" fails because the empty
// end is not a number, "3:3" because the end must lie after the start, and "2:5:7" because "5:7"
// does not parse as one number.
juce::String readWindow (const juce::String& text, Options& options)
{
    Options::Window window;
    const bool hasEnd = text.containsChar (':');
    const auto error = "--engage takes START[:END] in seconds with 0 <= START < END, not '" + text + "'";
    if (! readNumber (text.upToFirstOccurrenceOf (":", false, false), window.start) || window.start < 0.0)
        return error;
    if (hasEnd
        && (! readNumber (text.fromFirstOccurrenceOf (":", false, false), window.end) || window.end <= window.start))
        return error;
    options.engage.push_back (window);
    return {};
}
} // namespace

juce::String usage()
{
    juce::String ids;
    // Eight ids per row; k = 0 also starts a row, which puts the first id below the "Parameter
    // ids:" heading.
    for (int k = 0; k < Param::count; ++k)
        ids << (k % 8 == 0 ? "\n    " : " ") << params[(size_t) k].id;

    // The presets by name, quoted, wrapped under the options' texts.
    const auto indent = juce::String::repeatedString (" ", 24);
    juce::String presetList;
    auto line = "load factory preset 0 to " + juce::String ((int) presets.size() - 1) + ", or by name:";
    for (size_t k = 0; k < presets.size(); ++k)
    {
        const auto name = "\"" + juce::String (presets[k].name) + "\"" + (k + 1 < presets.size() ? "," : "");
        // The extra 1 is the space that would join the name to the line; the comma is already part
        // of name, so a joined line never passes 100 columns.
        if (indent.length() + line.length() + 1 + name.length() > 100)
        {
            presetList << line << "\n" << indent;
            line = name;
        }
        else
        {
            line << " " << name;
        }
    }
    // The loop stores a line only when the next name overflows it, so the last one is still
    // pending here.
    presetList << line;

    return "usage: halvo-render INPUT OUTPUT [options]\n"
           "\n"
           "Runs INPUT (WAV, AIFF, FLAC or Ogg Vorbis; mono or stereo) through HALVO XY and writes\n"
           "OUTPUT (.wav or .flac, by its extension) at the input's sample rate, mono for a mono input.\n"
           "\n"
           "options:\n"
           "  --preset N|NAME       "
        + presetList
        + "\n"
          "  --set ID=VALUE        set a parameter to a plain value (repeatable); --set engage=1 is --engage 0\n"
          "  --engage START[:END]  sustain on from START to END seconds, or to the end (repeatable)\n"
          "  --midi FILE.mid       play a standard MIDI file into the processor, tempo map honoured\n"
          "  --state FILE          load a saved state (as the app's \"Save current state...\" writes) first\n"
          "  --tail SECONDS        silence appended so the release and the room ring out (default 0)\n"
          "  --block N             block size, 1 to 8192 (default 512)\n"
          "  --bits 16|24|32       output sample format (default 24; 32 is float, WAV only)\n"
          "  --quiet               no progress bar and no summary line\n"
          "  --help                show this text\n"
          "\n"
          "Order: the state, then the preset, then each --set.\n"
          "Parameter ids:"
        + ids + "\n";
}

juce::String parse (const juce::StringArray& arguments, Options& options)
{
    juce::StringArray files;
    juce::StringArray seen;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        if (argument == "--help" || argument == "-h")
        {
            // Returns before the file check, so --help works without INPUT and OUTPUT; an error in
            // an earlier argument is still reported first.
            options.help = true;
            return {};
        }
        if (argument == "--quiet")
        {
            options.quiet = true;
            continue;
        }
        if (! argument.startsWith ("-") || argument == "-")
        {
            files.add (argument);
            continue;
        }

        const bool repeatable = argument == "--set" || argument == "--engage";
        // An option added here also needs its own branch below, because the final else treats
        // whatever is left as --bits.
        const juce::StringArray known { "--preset", "--set",  "--engage", "--midi",
                                        "--state",  "--tail", "--block",  "--bits" };
        if (! known.contains (argument))
            return "unknown option '" + argument + "'";
        if (! repeatable && seen.contains (argument))
            return argument + " is given twice";
        if (i + 1 >= arguments.size())
            return argument + " needs a value";
        seen.add (argument);

        // Taken whatever it looks like, so "--tail -1" reaches the range check instead of being
        // read as an option.
        const auto value = arguments[++i];
        const auto here = juce::File::getCurrentWorkingDirectory();
        juce::String error;

        if (argument == "--preset")
            error = readPreset (value, options.preset);
        else if (argument == "--set")
            error = readSetting (value, options);
        else if (argument == "--engage")
            error = readWindow (value, options);
        else if (argument == "--midi")
            options.midi = here.getChildFile (value);
        else if (argument == "--state")
            options.state = here.getChildFile (value);
        else if (argument == "--tail")
        {
            if (! readNumber (value, options.tail) || options.tail < 0.0 || options.tail > longestTail)
                error = "--tail takes 0 to 3600 seconds, not '" + value + "'";
        }
        else if (argument == "--block")
        {
            if (! readInteger (value, options.block) || options.block < 1 || options.block > 8192)
                error = "--block takes 1 to 8192, not '" + value + "'";
        }
        else if (! readInteger (value, options.bits)
                 || (options.bits != 16 && options.bits != 24 && options.bits != 32))
            error = "--bits takes 16, 24 or 32, not '" + value + "'";

        if (error.isNotEmpty())
            return error;
    }

    if (files.size() != 2)
        return files.size() < 2 ? "INPUT and OUTPUT are needed" : "too many files: '" + files[2] + "'";

    const auto here = juce::File::getCurrentWorkingDirectory();
    options.input = here.getChildFile (files[0]);
    options.output = here.getChildFile (files[1]);

    // Checked after the loop because --bits may come before or after the file names.
    const bool flac = options.output.hasFileExtension ("flac");
    if (! flac && ! options.output.hasFileExtension ("wav"))
        return "OUTPUT must end in .wav or .flac: '" + files[1] + "'";
    if (flac && options.bits == 32)
        return "FLAC holds 16 or 24 bits; use a .wav OUTPUT for 32-bit float";
    return {};
}
