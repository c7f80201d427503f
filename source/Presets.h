#pragma once

#include "Parameters.h"

#include <array>

// A factory preset: the sound controls it sets, each inside a change gesture
// and in this order, and then the character, set without one. Everything else
// (output, threshold, bend, the switches and the MIDI assignments) stays as it is.
struct Preset
{
    struct Setting
    {
        Param::Index param;
        float value;
    };

    const char* name; // as the editor's menu and halvo-render's --preset name it
    std::array<Setting, 9> sound;
    Character::Index character;
};

inline constexpr std::array<Preset, 5> presets { {
    { "Held in place",
      { { { Param::x, 0.5f },
          { Param::y, 0.12f },
          { Param::level, 0.6f },
          { Param::harmonics, 0.05f },
          { Param::motion, 0.05f },
          { Param::space, 0.12f },
          { Param::attack, 45 },
          { Param::release, 750 },
          { Param::mix, 0.8f } } },
      Character::anchor },
    { "Halo bloom",
      { { { Param::x, 0.5f },
          { Param::y, 0.65f },
          { Param::level, 0.6f },
          { Param::harmonics, 0.35f },
          { Param::motion, 0.2f },
          { Param::space, 0.65f },
          { Param::attack, 120 },
          { Param::release, 1800 },
          { Param::mix, 0.85f } } },
      Character::halo },
    { "Satellite heart",
      { { { Param::x, 0.5f },
          { Param::y, 0.55f },
          { Param::level, 0.7f },
          { Param::harmonics, 0.15f },
          { Param::motion, 0.7f },
          { Param::space, 0.45f },
          { Param::attack, 80 },
          { Param::release, 1500 },
          { Param::mix, 0.85f } } },
      Character::orbit },
    { "Broken filament",
      { { { Param::x, 0.5f },
          { Param::y, 0.8f },
          { Param::level, 0.65f },
          { Param::harmonics, 0.25f },
          { Param::motion, 0.65f },
          { Param::space, 0.25f },
          { Param::attack, 15 },
          { Param::release, 350 },
          { Param::mix, 0.9f } } },
      Character::fracture },
    { "Deep atmosphere",
      { { { Param::x, 0.25f },
          { Param::y, 0.5f },
          { Param::level, 0.7f },
          { Param::harmonics, 0.2f },
          { Param::motion, 0.25f },
          { Param::space, 0.8f },
          { Param::attack, 200 },
          { Param::release, 3000 },
          { Param::mix, 0.9f } } },
      Character::halo },
} };

// Every preset has a name and sets the same sound controls, each once and
// within its range, so that moving from one preset to another leaves nothing
// of the first.
static_assert (
    [] {
        for (const auto& preset : presets)
        {
            if (preset.name == nullptr)
                return false;
            for (std::size_t k = 0; k < preset.sound.size(); ++k)
            {
                const auto& setting = preset.sound[k];
                const auto& p = params[(std::size_t) setting.param];
                if (setting.param != presets[0].sound[k].param || p.kind != Param::Kind::floating
                    || setting.value < p.minimum || setting.value > p.maximum)
                    return false;
                for (std::size_t j = 0; j < k; ++j)
                    if (preset.sound[j].param == setting.param)
                        return false;
            }
        }
        return true;
    }(),
    "each preset must have a name and set the same sound controls, once each, within their ranges");
