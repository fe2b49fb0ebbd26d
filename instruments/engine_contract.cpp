// Every engine of instruments/engines.h held to lumbra::EngineContract, one
// assertion a member, so a line whose engine lacks one fails the build
// naming both.
#include "engine_list/engines.h"
#include "framework/engine/engine_contract.h"
#include "instruments/engines.h"

#include <concepts>

#define LUMBRA_CHECK_MEMBER(ns, Engine, test, member) \
    static_assert(test, #ns "::" #Engine " of instruments/engines.h lacks " member);
#define LUMBRA_CHECK_ENGINE(ns, Engine, header, Record, kind)                                                   \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EnginePrepares<ns::Engine>, "prepare(double sampleRate, uint32_t maxFrames)") \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EngineResets<ns::Engine>, "reset()")                                       \
    LUMBRA_CHECK_MEMBER(ns, Engine, (lumbra::EngineTakesRecord<ns::Engine, ns::Record>),                               \
                        "setParams(const " #ns "::" #Record "&)")                                              \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EngineStartsNotes<ns::Engine>,                                             \
                        "noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity)")  \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EngineReleasesNotes<ns::Engine>,                                           \
                        "noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId)")                  \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EngineChokesNotes<ns::Engine>,                                             \
                        "choke(int16_t port, int16_t channel, int16_t key, int32_t noteId)")                    \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EngineStopsAll<ns::Engine>, "allSoundOff()")                               \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EngineProcesses<ns::Engine>,                                               \
                        "process(float* left, float* right, uint32_t frames)")                                 \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EngineTellsSilence<ns::Engine>, "bool isSilent() const")                   \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EngineTellsTail<ns::Engine>, "tailSeconds() const (seconds)")              \
    LUMBRA_CHECK_MEMBER(ns, Engine, std::default_initializable<ns::Engine>, "a default constructor")

LUMBRA_ENGINES(LUMBRA_CHECK_ENGINE)
