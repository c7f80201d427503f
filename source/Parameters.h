#pragma once

#include "engine/HalvoEngine.h"

#include <array>
#include <string_view>

// The plug-in's parameters, one row each. The processor builds its layout,
// its cached pointers and the engine's control record from this table; the
// editor, the tools and the tests look parameters up in it. Adding one is a
// row at the end (index count - 1, host position count - 1) and its behaviour.
struct Param
{
    // Indices into the table. The host sees the parameters in another order
    // (the `host` column): "mode" is index 16 but host position 18.
    enum Index : int
    {
        x,
        y,
        level,
        harmonics,
        motion,
        space,
        attack,
        release,
        mix,
        output,
        threshold,
        bend,
        engage,
        latch,
        follow,
        invert,
        mode,
        regrab,
        panic,
        ccX,
        ccY,
        ccTouch,
        ccRegrab,
        ccPanic,
        layer,
        dry,
        input,
        ccUndo,
        bypass,
        trails,
        count
    };

    // The parameters from here on came after the first version: a state saved
    // before them holds none of them, and loads them at their defaults.
    static constexpr Index firstAdded = layer;

    enum class Kind
    {
        floating, // continuous over its range, its text with `decimals` decimals
        toggle, // off or on, 0 or 1
        choice, // one of the texts of `choices`, by index
        integer // a whole number: the controller assignments
    };

    using Controls = HalvoEngine::Controls;

    // The field of the engine's control record that the plain value fills,
    // if any: a number as it is, a flag when above 0.5, an index truncated
    // toward zero.
    struct Feed
    {
        constexpr Feed() = default;
        constexpr Feed (float Controls::*field) : number (field) {}
        constexpr Feed (bool Controls::*field) : flag (field) {}
        constexpr Feed (int Controls::*field) : index (field) {}

        float Controls::*number = nullptr;
        bool Controls::*flag = nullptr;
        int Controls::*index = nullptr;
    };

    // The controller assignments are settings, not sound: hosts offer no
    // automation for them.
    constexpr bool automatable() const { return kind != Kind::integer; }

    const char* id;
    int host; // position in the list the host sees
    const char* name;
    Kind kind;
    float minimum;
    float maximum;
    float defaultValue;
    int decimals;
    bool momentary; // never saved or loaded as on
    Feed feed;
    // A choice's texts, one for each whole number of its range.
    const char* const* choices = nullptr;
};

// The texts of the choices.
inline constexpr std::array<const char*, Character::count> characterNames = [] {
    std::array<const char*, Character::count> names {};
    for (std::size_t k = 0; k < names.size(); ++k)
        names[k] = characters[k].name;
    return names;
}();
inline constexpr std::array<const char*, HalvoEngine::Dry::count> dryNames { "blend", "full", "off" };
inline constexpr std::array<const char*, HalvoEngine::Input::count> inputNames { "auto",
                                                                                 "stereo",
                                                                                 "left",
                                                                                 "right",
                                                                                 "sum" };

inline constexpr std::array<Param, Param::count> params = [] {
    using Kind = Param::Kind;
    using C = Param::Controls;
    return std::array<Param, Param::count> { {
        // id, host, display name, kind, minimum, maximum, default, decimals, momentary, field
        { "x", 0, "X / Bend", Kind::floating, 0, 1, 0.5f, 2, false, &C::x },
        { "y", 1, "Y / Bloom", Kind::floating, 0, 1, 0.3f, 2, false, &C::y },
        { "level", 2, "Sustain level", Kind::floating, 0, 1, 0.6f, 2, false, &C::level },
        { "harmonics", 3, "Harmonics", Kind::floating, 0, 1, 0.15f, 2, false, &C::harmonics },
        { "motion", 4, "Motion", Kind::floating, 0, 1, 0.2f, 2, false, &C::motion },
        { "space", 5, "Space", Kind::floating, 0, 1, 0.25f, 2, false, &C::space },
        { "attack", 6, "Attack (ms)", Kind::floating, 5, 500, 60, 0, false, &C::attack },
        { "release", 7, "Release (ms)", Kind::floating, 50, 5000, 800, 0, false, &C::release },
        { "mix", 8, "Mix", Kind::floating, 0, 1, 0.7f, 2, false, &C::mix },
        { "output", 9, "Output (dB)", Kind::floating, -24, 6, 0, 2, false, &C::output },
        { "threshold", 10, "Capture threshold (dB)", Kind::floating, -70, -20, -50, 0, false, &C::threshold },
        { "bend", 11, "Pitch range (semitones)", Kind::floating, 0, 24, 12, 0, false, &C::bend },
        { "engage", 12, "Sustain / Touch", Kind::toggle, 0, 1, 0, 0, true, &C::engage },
        { "latch", 13, "Latch", Kind::toggle, 0, 1, 0, 0, false, {} },
        { "follow", 14, "Follow input", Kind::toggle, 0, 1, 0, 0, false, &C::follow },
        { "invert", 15, "Invert touch", Kind::toggle, 0, 1, 0, 0, false, {} },
        { "mode",
          18,
          "Character",
          Kind::choice,
          0,
          Character::count - 1,
          Character::anchor,
          0,
          false,
          &C::mode,
          characterNames.data() },
        { "regrab", 16, "Recapture", Kind::toggle, 0, 1, 0, 0, true, {} },
        { "panic", 17, "Panic", Kind::toggle, 0, 1, 0, 0, true, {} },
        { "ccX", 19, "ccX", Kind::integer, -1, 127, -1, 0, false, {} },
        { "ccY", 20, "ccY", Kind::integer, -1, 127, -1, 0, false, {} },
        { "ccTouch", 21, "ccTouch", Kind::integer, -1, 255, -1, 0, false, {} },
        { "ccRegrab", 22, "ccRegrab", Kind::integer, -1, 255, -1, 0, false, {} },
        { "ccPanic", 23, "ccPanic", Kind::integer, -1, 255, -1, 0, false, {} },
        { "layer", 24, "Layer", Kind::toggle, 0, 1, 0, 0, false, &C::layer },
        { "dry",
          25,
          "Dry",
          Kind::choice,
          0,
          HalvoEngine::Dry::count - 1,
          HalvoEngine::Dry::blend,
          0,
          false,
          &C::dry,
          dryNames.data() },
        { "input",
          26,
          "Input",
          Kind::choice,
          0,
          HalvoEngine::Input::count - 1,
          HalvoEngine::Input::automatic,
          0,
          false,
          &C::input,
          inputNames.data() },
        { "ccUndo", 27, "ccUndo", Kind::integer, -1, 255, -1, 0, false, {} },
        { "bypass", 28, "Bypass", Kind::toggle, 0, 1, 0, 0, false, &C::bypass },
        { "trails", 29, "Trails", Kind::toggle, 0, 1, 1, 0, false, &C::trails },
    } };
}();

// The table's indices in the order the host sees the parameters.
inline constexpr std::array<Param::Index, Param::count> hostOrder = [] {
    std::array<Param::Index, Param::count> order {};
    for (int k = 0; k < Param::count; ++k)
        order[(std::size_t) params[(std::size_t) k].host] = (Param::Index) k;
    return order;
}();

// The index of the parameter with this id, or Param::count if none has it.
constexpr int findParam (std::string_view id)
{
    for (int k = 0; k < Param::count; ++k)
        if (id == params[(std::size_t) k].id)
            return k;
    return Param::count;
}

// Checks that keep the table whole and in step with the engine's record.
namespace paramChecks
{
constexpr bool everyRowFilled()
{
    for (const auto& p : params)
        if (p.id == nullptr || p.name == nullptr)
            return false;
    return true;
}

constexpr bool idsUnique()
{
    for (int k = 0; k < Param::count; ++k)
        if (findParam (params[(std::size_t) k].id) != k)
            return false;
    return true;
}

constexpr bool hostPositionsOnceEach()
{
    std::array<bool, Param::count> seen {};
    for (const auto& p : params)
    {
        if (p.host < 0 || p.host >= Param::count || seen[(std::size_t) p.host])
            return false;
        seen[(std::size_t) p.host] = true;
    }
    return true;
}

// Each kind feeds the type of field it can fill; only a choice has texts.
constexpr bool fits (const Param& p)
{
    const auto& f = p.feed;
    switch (p.kind)
    {
        case Param::Kind::floating: return f.number != nullptr && p.choices == nullptr;
        case Param::Kind::toggle: return f.number == nullptr && f.index == nullptr && p.choices == nullptr;
        case Param::Kind::choice: return f.index != nullptr && p.minimum == 0 && p.choices != nullptr;
        case Param::Kind::integer:
            return f.number == nullptr && f.flag == nullptr && f.index == nullptr && p.choices == nullptr;
    }
    return false;
}

constexpr bool kindsFitTheirFields()
{
    for (const auto& p : params)
        if (! fits (p) || p.defaultValue < p.minimum || p.defaultValue > p.maximum)
            return false;
    return true;
}

// A parameter starts where the engine's record starts.
constexpr bool defaultsMatchTheEngine()
{
    constexpr Param::Controls initial {};
    for (const auto& p : params)
        if ((p.feed.number != nullptr && initial.*p.feed.number != p.defaultValue)
            || (p.feed.flag != nullptr && initial.*p.feed.flag != (p.defaultValue > 0.5f))
            || (p.feed.index != nullptr && initial.*p.feed.index != (int) p.defaultValue))
            return false;
    return true;
}

static_assert (everyRowFilled(), "a row of the parameter table is missing");
static_assert (idsUnique(), "two parameters share an id");
static_assert (hostPositionsOnceEach(), "host positions must be 0 to count - 1, each once");
static_assert (kindsFitTheirFields(), "a parameter's kind, range or field do not fit together");
static_assert (defaultsMatchTheEngine(), "a parameter's default differs from its field's in HalvoEngine::Controls");
} // namespace paramChecks
