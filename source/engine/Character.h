#pragma once

#include <array>

// The characters that colour the held sound, in the order of the "mode"
// parameter's choices. Adding one is a row here and its arithmetic in
// CharacterSound.h; the parameter, the editor's buttons, the tests and the
// benchmarks iterate the table.
struct Character
{
    enum Index : int
    {
        anchor,
        halo,
        orbit,
        fracture,
        count
    };

    const char* name; // the parameter's choice text
    const char* caption; // the editor's button
};

inline constexpr std::array<Character, Character::count> characters { {
    { "Anchor", "ANCHOR" },
    { "Halo", "HALO" },
    { "Orbit", "ORBIT" },
    { "Fracture", "FRACTURE" },
} };
