// Every engine of instruments/engines.h held to lumbra::EngineContract, one
// assertion a member, so a line whose engine lacks one, or declares it with
// another return type, fails the build naming both.
#include "engine_list/engines.h"
#include "framework/engine/engine_contract.h"
#include "instruments/engines.h"

#include <concepts>

// `member` has to be a string literal, because the message is built by joining adjacent literals.
// The semicolon is part of the macro, so its uses stand one after another without one.
#define LUMBRA_CHECK_MEMBER(ns, Engine, test, member) \
    static_assert(test, #ns "::" #Engine " of instruments/engines.h lacks " member " (missing, or another return type)");
// Takes all five fields of an engine line because the list passes them all, though `header` and
// `kind` go unused here. The setParams test sits in its own parentheses: the preprocessor does not
// treat angle brackets as grouping, so its comma would otherwise split the test into two macro
// arguments.
#define LUMBRA_CHECK_ENGINE(ns, Engine, header, Record, kind)                                                   \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EnginePrepares<ns::Engine>, "void prepare(double sampleRate, uint32_t maxFrames)") \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EngineResets<ns::Engine>, "void reset()")                                       \
    LUMBRA_CHECK_MEMBER(ns, Engine, (lumbra::EngineTakesRecord<ns::Engine, ns::Record>),                               \
                        "void setParams(const " #ns "::" #Record "&)")                                              \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EngineStartsNotes<ns::Engine>,                                             \
                        "void noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity)")  \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EngineReleasesNotes<ns::Engine>,                                           \
                        "void noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId)")                  \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EngineChokesNotes<ns::Engine>,                                             \
                        "void choke(int16_t port, int16_t channel, int16_t key, int32_t noteId)")                    \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EngineStopsAll<ns::Engine>, "void allSoundOff()")                               \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EngineProcesses<ns::Engine>,                                               \
                        "void process(float* left, float* right, uint32_t frames)")                                 \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EngineTellsSilence<ns::Engine>, "bool isSilent() const")                   \
    LUMBRA_CHECK_MEMBER(ns, Engine, lumbra::EngineTellsTail<ns::Engine>, "double tailSeconds() const")              \
    LUMBRA_CHECK_MEMBER(ns, Engine, std::default_initializable<ns::Engine>, "a default constructor")

// Nine lines times eleven checks gives 99 assertions and no run-time code. Each check stands
// alone, so an engine lacking two members can be reported for both in one build. A new line in the
// list is covered without an edit here.
LUMBRA_ENGINES(LUMBRA_CHECK_ENGINE)
