#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

// One dependent step of the half-band filters' allpass recursion, as they run it: what each of a
// stage's recursions waits for its previous output, however much else runs beside it. Every
// iteration takes `stepsPerIteration` steps in a chain.
namespace recursionfloor
{
    void chain (benchmark::State& state, size_t stepsPerIteration);
}
