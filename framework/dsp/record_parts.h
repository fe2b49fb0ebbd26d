// Field groups that the instruments' engine records hold as members, each
// at the place its rows stand in the instrument's table, so a record keeps
// the bytes and offsets it had when the fields stood in it one by one.
//
// Plain data: built by an instrument's engineParams on any thread, handed
// to its engine by value.
#pragma once

#include <cstdint>

namespace lumbra {

// The room and the output filter in real units, fields named after their
// parameter keys. The member values are zero; a record that starts its
// engine with other values says so in its own initialiser.
struct RoomFilterFields {
    float space_amount = 0.0f;
    float space_size = 0.0f;
    float space_damping = 0.0f;
    int32_t filter_type = 0;       // kFilterTypeNames index
    float highpass = 0.0f;         // Hz
    float filter_cutoff = 0.0f;    // Hz
    float filter_reso = 0.0f;
    float filter_keytrack = 0.0f;  // octaves the corner follows per octave of key, where an engine reads it
};

// A note's amplitude envelope: stage times in seconds, the sustain level a
// fraction. The curves bend the stages, -1..1 (0 the plain stages); no
// table row holds them, so engineParams leaves them 0 and the scene's layer
// writes its own over them.
struct EnvelopeFields {
    float attack = 0.0f;
    float decay = 0.0f;
    float sustain = 0.0f;
    float release = 0.0f;
    float attackCurve = 0.0f;
    float decayCurve = 0.0f;
    float releaseCurve = 0.0f;
};

}  // namespace lumbra
