#include "welkinskirl/traits.h"

namespace welkinskirl {

const char* const kObstacleNames[kObstacleCount] = {"Open",     "Grass", "Reeds", "Twigs", "Branches",
                                                    "Wires",    "Rocks", "Gap",   "Cave"};
const char* const kFoliageNames[kFoliageCount] = {"None",  "Broadleaf", "Dry Leaves",    "Conifer",
                                                  "Grass", "Reeds",     "Bare Branches", "Bushes"};
const char* const kTerrainNames[kTerrainCount] = {"Plain",  "Meadow", "Forest", "Mountain",
                                                  "Desert", "Coast",  "Street", "Tundra"};

const TerrainTraits kTerrainTraits[kTerrainCount] = {
    {1.0f, 1.0f, 0.02f},    // Plain
    {1.26f, 0.9f, 0.03f},   // Meadow
    {2.52f, 1.35f, 0.18f},  // Forest
    {1.94f, 1.1f, 0.3f},    // Mountain
    {0.56f, 0.7f, 0.02f},   // Desert
    {0.54f, 1.2f, 0.05f},   // Coast
    {3.06f, 1.15f, 0.85f},  // Street
    {0.77f, 0.85f, 0.02f},  // Tundra
};

const FoliageTraits kFoliageTraits[kFoliageCount] = {
    // level  pitch  decay  clatter  density  onset  spread
    {0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f},           // None
    {1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f},           // Broadleaf
    {1.1f, 1.15f, 1.7f, 0.35f, 1.2f, 0.8f, 1.2f},         // Dry Leaves
    {0.8f, 1.5f, 0.55f, -0.25f, 3.0f, 0.9f, 0.7f},        // Conifer
    {0.7f, 1.2f, 0.4f, -0.15f, 4.0f, 0.7f, 0.8f},         // Grass
    {0.9f, 0.8f, 1.4f, 0.2f, 0.7f, 1.0f, 0.9f},           // Reeds
    {0.75f, 0.6f, 2.2f, 0.45f, 0.35f, 1.3f, 1.3f},        // Bare Branches
    {0.95f, 1.2f, 0.8f, -0.05f, 2.0f, 0.85f, 1.1f},       // Bushes
};

const ObstacleTraits kObstacleTraits[kObstacleCount] = {
    // gain  size  Q  spread  track
    {0.15f, 1.0f, 0.55f, 2.0f, 1.0f},    // Open
    {0.55f, 0.5f, 0.8f, 1.4f, 1.0f},     // Grass
    {0.85f, 1.6f, 1.3f, 0.8f, 1.0f},     // Reeds
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f},      // Twigs
    {0.9f, 4.0f, 1.0f, 0.9f, 1.0f},      // Branches
    {1.1f, 1.2f, 2.4f, 0.25f, 1.0f},     // Wires
    {0.6f, 6.0f, 0.5f, 1.6f, 0.85f},     // Rocks
    {1.0f, 2.0f, 2.8f, 0.35f, 0.15f},    // Gap
    {1.15f, 4.0f, 3.2f, 0.3f, 0.08f},    // Cave
};

}  // namespace welkinskirl
