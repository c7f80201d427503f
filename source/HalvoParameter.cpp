/*
 * Maps between a parameter's plain value, kept in an atomic, and the 0 to 1 scale and texts that
 * hosts use. Both ways of changing it end in store; setValue also counts the change, which is how
 * ChangeQueue::tell sees that a queued one was overtaken. tellListeners leaves behind the value it
 * told, so that setValue can recognise it when another thread hands it back.
 */
#include "HalvoParameter.h"

#include <cmath>
#include <limits>

namespace
{
// The ranges of JUCE's float, bool, choice and int parameters: continuous, or
// in whole steps that snap to the nearest.
juce::NormalisableRange<float> rangeOf (const Param& row)
{
    switch (row.kind)
    {
        case Param::Kind::floating: return { row.minimum, row.maximum, 0.0f, 1.0f };
        case Param::Kind::toggle: return { 0.0f, 1.0f, 1.0f };
        case Param::Kind::choice:
        case Param::Kind::integer: break;
    }
    // With a range of 0 to 4, a normalised 0.6 becomes 2.4 and snaps to 2, which reads back as
    // 0.5.
    juce::NormalisableRange<float> whole {
        row.minimum,
        row.maximum,
        [] (float start, float end, float v) { return juce::jlimit (start, end, v * (end - start) + start); },
        [] (float start, float end, float v) { return juce::jlimit (0.0f, 1.0f, (v - start) / (end - start)); },
        [] (float start, float end, float v) { return (float) juce::roundToInt (juce::jlimit (start, end, v)); }
    };
    whole.interval = 1.0f;
    return whole;
}

bool readsAsOn (const juce::String& text)
{
    const auto lower = text.toLowerCase();
    for (const auto& on : { TRANS ("on"), TRANS ("yes"), TRANS ("true") })
        if (lower == on)
            return true;
    for (const auto& off : { TRANS ("off"), TRANS ("no"), TRANS ("false") })
        if (lower == off)
            return false;
    // Any other text counts by its number: "2" is on, while a text without one reads as 0 and so
    // is off.
    return text.getIntValue() != 0;
}
} // namespace

HalvoParameter::HalvoParameter (const Param& r)
    : RangedAudioParameter ({ r.id, 1 }, r.name), row (r), range (rangeOf (r)), value (r.defaultValue)
{}

void HalvoParameter::store (float normalised)
{
    if (std::isfinite (normalised))
        value = convertFrom0to1 (normalised);
}

void HalvoParameter::tellListeners (float normalised)
{
    teller = std::this_thread::get_id();
    toldValue = normalised;
    // Set after toldValue and cleared once the listeners return: getValue compares it with the
    // calling thread, so a listener here reads the told value while the audio thread still reads
    // the current one.
    telling = std::this_thread::get_id();
    sendValueChangedMessageToListeners (normalised);
    telling = std::thread::id();
    echo = normalised;
}

void HalvoParameter::forgetEcho()
{
    echo = std::numeric_limits<float>::quiet_NaN();
}

float HalvoParameter::getValue() const
{
    if (telling.load() == std::this_thread::get_id())
        return toldValue.load();
    return convertTo0to1 (value.load());
}

void HalvoParameter::setValue (float normalised)
{
    if (! std::isfinite (normalised))
        return;
    // Say 0.5 was told and the audio thread has since stored 0.7: a 0.5 from another thread is
    // dropped once, and a second 0.5 is taken. A cleared echo is NaN, which equals nothing.
    if (normalised == echo.load() && normalised != getValue() && teller.load() != std::this_thread::get_id())
    {
        echo = std::numeric_limits<float>::quiet_NaN();
        return;
    }
    store (normalised);
    // Counted after the store, so a thread that sees the new count no longer reads the old value.
    ++told;
}

float HalvoParameter::getDefaultValue() const
{
    return convertTo0to1 (row.defaultValue);
}

bool HalvoParameter::isDiscrete() const
{
    return row.kind == Param::Kind::toggle || row.kind == Param::Kind::choice;
}

bool HalvoParameter::isBoolean() const
{
    return row.kind == Param::Kind::toggle;
}

bool HalvoParameter::isAutomatable() const
{
    return row.automatable();
}

juce::String HalvoParameter::getText (float normalised, int) const
{
    // The conversion snaps, so v is already a whole number where it is used as an index or cast
    // below.
    const float v = convertFrom0to1 (normalised);
    switch (row.kind)
    {
        case Param::Kind::floating: return juce::String (v, row.decimals);
        case Param::Kind::toggle: return v > 0.5f ? TRANS ("On") : TRANS ("Off");
        case Param::Kind::choice: return row.choices[(std::size_t) v];
        case Param::Kind::integer: break;
    }
    return juce::String ((int) v);
}

float HalvoParameter::getValueForText (const juce::String& text) const
{
    switch (row.kind)
    {
        case Param::Kind::floating:
        {
            // A text without a number reads as 0; one that reads as no finite
            // number ("nan", "inf", "1e999") counts the same.
            const float v = text.getFloatValue();
            return convertTo0to1 (std::isfinite (v) ? v : 0.0f);
        }
        case Param::Kind::toggle: return readsAsOn (text) ? 1.0f : 0.0f;
        case Param::Kind::choice:
            for (int i = 0; i <= (int) row.maximum; ++i)
                if (text == row.choices[i])
                    return convertTo0to1 ((float) i);
            return convertTo0to1 (0.0f);
        case Param::Kind::integer: break;
    }
    return convertTo0to1 ((float) text.getIntValue());
}
