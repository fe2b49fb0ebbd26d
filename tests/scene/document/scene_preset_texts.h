// Texts the scene writer must reproduce byte for byte.
#pragma once

namespace scenetest {

// The whole built-in scene distant_storm.
inline constexpr const char* kDistantStormText = R"scene(# LumbraScene preset
format = 1
name = Distant Storm
author = LumbraScene
description = A storm passing far off across open country: a wall of rain on the horizon, thunder rolling in from kilometres away and wind off the plain.
features = ambient, nature, rain, thunder, wind, distant

# Envelope
gate = Notes
attack = 4000
decay = 1000
sustain = 1
release = 4000
attack_curve = 0
decay_curve = 0
release_curve = 0

# Filter
filter_type = Lowpass
highpass = 20
filter_cutoff = 9000
filter_reso = 0.1

# Output
width = 1
gain = 0
tails = Ring Out

# Rain 1
layer = PitterGlade
layer_preset = Distant Rain Wall
layer_level = -7.5
layer_pan = 0
layer_stereo = Stereo
layer_attack_curve = 0
layer_decay_curve = 0
layer_release_curve = 0

# Output
gain = -2

# Rain
density = 1816
clumping = 0.17
drop_pitch = 2603
pitch_spread = 1.13
drop_decay = 93.4
decay_spread = 0.5
tonality = 0
impact = 0.85
splash = 1
slosh = 0.15
level_spread = 0.7
chirp = 0.35
surface = Concrete
note_tracking = 0.5
bubble = 1

# Distant
bed_level = -6
bed_tone = 0.75
bed_body = 0.418
bed_drift = 0.5
bed_width = 1
bed_pan = 0

# Close
width = 1
drop_pan = 0

# Space
distance = 0.95
air = 0.75
space_amount = 0.4
space_size = 0.8
space_damping = 0.6

# Filter
filter_type = Lowpass
filter_cutoff = 6000
filter_reso = 0.1
filter_key_track = 0
highpass = 20

# Envelope
attack = 2000
decay = 600
sustain = 1
release = 4000
vel_to_level = 0.5
vel_to_density = 0.3

# System
max_droplets = 1024
seed = 0

# Trickle
trickle_level = -34
trickle_rate = 3.17
trickle_size = 1.24
trickle_spread = 2.48
trickle_decay = 7.94
trickle_impact = 0.5
stone_tone = 9301
trickle_splash = 0.855

# Thunder 1
layer = PealTumble
layer_preset = Far Horizon
layer_level = -4.5
layer_pan = 0
layer_stereo = Stereo
layer_attack_curve = 0
layer_release_curve = 0

# Output
gain = 8.9

# Strike
distance = 8.42
height = 7
cloud_spread = 15
tortuosity = 0.5
branching = 0.4
strokes = 4
stroke_gap = 90
variation = 0.5

# Sound
crack = 0.25
weight = 0.8
swell = 0.9
rumble = 0.7
rumble_tone = 0.195
air = 0.7
scatter = 0.5
focus = 0.7

# Stereo
width = 0.85
pan = 0
rumble_width = 0.9
drift = 0.5

# Echoes
echo_level = -14
echo_count = 4
echo_spread = 5
echo_damping = 0.9

# Space
space_amount = 0.12
space_size = 0.5
space_damping = 0.5
ground = 0.4

# Filter
filter_type = Lowpass
highpass = 20
filter_cutoff = 20000
filter_reso = 0.1
filter_key_track = 0

# Envelope
mode = One Shot
attack = 1
release = 3000
storm_rate = 2
vel_to_level = 0.5
vel_to_distance = 0.5

# System
max_shocks = 2048
seed = 0

# Dynamics
compress = 0.22
comp_attack = 3.16
comp_release = 250

# Impact
impact = 0.2
bloom = 0.66

# Wind 1
layer = WelkinSkirl
layer_preset = Far Away
layer_level = 0
layer_pan = 0
layer_stereo = Stereo
layer_attack_curve = 0
layer_decay_curve = 0
layer_release_curve = 0

# Wind
wind_speed = 15
turbulence = 10
gust_rate = 1.2
gust_depth = 0.4
gust_length = 12000
gust_shape = 0.5
squall = 0.25
squall_rate = 0.7

# Airflow
flow_level = -38
flow_tone = 400
flow_tilt = -4
buffet = -6
buffet_tone = 45
hiss = 0
speed_law = 1

# Howl
howl_amount = 0.35
obstacle = Rocks
howl_size = 0.96
howl_spread = 2.1
howl_voices = 5
howl_reso = 0.25
howl_track = 0.6
howl_threshold = 0.3
warble = 0.25

# Rustle
rustle_amount = 0
foliage = None
rustle_size = 41
rustle_density = 25
rustle_spread = 1
rustle_decay = 18
rustle_threshold = 0.25
clatter = 0.4

# Place
terrain = Plain
distance = 0.55
air = 0.55
width = 0.12
space_amount = 0.25
space_size = 0.95
space_damping = 0.55

# Filter
filter_type = Lowpass
highpass = 30
filter_cutoff = 1366
filter_reso = 0.1
filter_keytrack = 0

# Envelope
attack = 2500
decay = 800
sustain = 1
release = 8000
vel_to_level = 0.5
vel_to_speed = 0.4

# Output
gain = 6
max_gusts = 64
seed = 0
)scene";

// The opening of beach_bonfire's first layer section, up to its engine block.
inline constexpr const char* kBeachBonfireFirstSection = R"scene(# Waves 1
layer = MoorSpindrift
layer_preset = Gentle Waves
layer_level = 9.5
layer_pan = 0
layer_stereo = Stereo
layer_attack_curve = 0
layer_decay_curve = 0
layer_release_curve = 0

# Reverb
fx_reverb_on = On
fx_reverb_mix = 0.345
fx_reverb_predelay = 20
fx_reverb_size = 0.965
fx_reverb_decay = 11486
fx_reverb_diffusion = 0.855
fx_reverb_damping = 0.905
fx_reverb_damp_freq = 4000
fx_reverb_mod_depth = 0.35
fx_reverb_mod_rate = 0.5
fx_reverb_low_cut = 200
fx_reverb_high_cut = 20000
fx_reverb_width = 1
fx_reverb_freeze = Off
)scene";

}  // namespace scenetest
