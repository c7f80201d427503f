#include "MidiControl.h"

bool MidiControl::readable (const juce::uint8* bytes, int size)
{
    // A note or control change cut short has no number or value to act on.
    if (bytes == nullptr || size < 3)
        return false;
    const int kind = bytes[0] & 0xf0;
    return (kind == 0x80 || kind == 0x90 || kind == 0xb0) && bytes[1] < 0x80 && bytes[2] < 0x80;
}

void MidiControl::handle (const juce::MidiMessage& message)
{
    if (! readable (message.getRawData(), message.getRawDataSize()))
        return;

    int number = 0;
    int value = 0;
    bool on = false;

    if (message.isController())
    {
        number = message.getControllerNumber();
        value = message.getControllerValue();
        on = value > 0;
    }
    else if (message.isNoteOn())
    {
        number = 128 + message.getNoteNumber();
        value = 127;
        on = true;
    }
    else
    {
        // A note off, or a note on at velocity 0.
        number = 128 + message.getNoteNumber();
    }

    lastMidiNumber = number;
    lastMidiValue = value;

    const int slot = learnSlot.load();
    if (slot >= 1 && slot <= LearnTarget::count && learn (slot - 1, number, on))
        return;

    // Every target with this number acts, so a number assigned twice drives both.
    for (int target = 0; target < LearnTarget::count; ++target)
        if (assigned (target, number))
            act (target, value, on);
}

void MidiControl::reset()
{
    touchDown = regrabDown = panicDown = undoDown = false;
}

bool MidiControl::assigned (int target, int number) const
{
    return static_cast<int> (host.raw (learnTargets[(std::size_t) target].assignment)) == number;
}

// Whether the message was used up by teaching a switch.
bool MidiControl::learn (int target, int number, bool on)
{
    // Two targets never learn the same number; the target's own counts as free.
    for (int other = 0; other < LearnTarget::count; ++other)
        if (other != target && assigned (other, number))
            return false;
    if (number >= 128 && ! learnTargets[(std::size_t) target].notes)
        return false;

    host.setPlain (learnTargets[(std::size_t) target].assignment, (float) number);
    learnSlot = 0;

    // A switch's teaching message only records its on flag (for touch the raw
    // flag, before inversion), so that the next change of that controller or
    // key is a true edge. X and Y move with the message at once.
    switch (target)
    {
        case LearnTarget::touch: touchDown = on; return true;
        case LearnTarget::recapture: regrabDown = on; return true;
        case LearnTarget::panic: panicDown = on; return true;
        case LearnTarget::undo: undoDown = on; return true;
        default: return false;
    }
}

void MidiControl::act (int target, int value, bool on)
{
    switch (target)
    {
        case LearnTarget::x: host.setPlain (Param::x, (float) value / 127.0f); break;
        case LearnTarget::y: host.setPlain (Param::y, (float) value / 127.0f); break;
        case LearnTarget::touch:
        {
            // Like the pad: with latch off engage follows the touch, with latch
            // on each press toggles it.
            const bool pressed = on != (host.raw (Param::invert) > 0.5f);
            const bool latch = host.raw (Param::latch) > 0.5f;
            if (! latch)
                host.setPlain (Param::engage, pressed ? 1.0f : 0.0f);
            else if (pressed && ! touchDown)
                host.setPlain (Param::engage, host.raw (Param::engage) > 0.5f ? 0.0f : 1.0f);
            touchDown = pressed;
            break;
        }
        case LearnTarget::recapture:
            if (on && ! regrabDown)
                host.recapture();
            regrabDown = on;
            break;
        case LearnTarget::panic:
            if (on && ! panicDown)
                host.kill();
            panicDown = on;
            break;
        case LearnTarget::undo:
            if (on && ! undoDown)
                host.undoLayer();
            undoDown = on;
            break;
        default: break;
    }
}
