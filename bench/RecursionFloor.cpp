/*
 * Times a chain of allpass steps in which each step needs the state left by the one before, so
 * that the processor cannot overlap them and the result is a latency.
 */
#include "RecursionFloor.h"

#include "AllpassLanes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>
#include <vector>

namespace recursionfloor
{
    void chain (benchmark::State& state, size_t stepsPerIteration)
    {
        juce::ScopedNoDenormals noDenormals;
        // A pair's samples as a stage reads them, and a coefficient of the filters' size.
        std::vector<float> input (4 * stepsPerIteration);
        juce::Random random (1);
        for (auto& x : input)
            x = random.nextFloat() - 0.5f;
        const allpass::Lanes alpha[1] { { 0.4f, 0.4f, 0.8f, 0.8f } };
        allpass::Lanes v[1] {};
        for (auto _ : state)
        {
            for (size_t i = 0; i < stepsPerIteration; ++i)
            {
                allpass::Lanes x;
                std::memcpy (&x, input.data() + 4 * i, sizeof (x));
                // `v` carries the state on, across iterations too; `x` is loaded afresh each time.
                allpass::cascade<1, false> (alpha, v, x);
            }
        }
        // Keeps the compiler from dropping the chain as unused.
        benchmark::DoNotOptimize (v[0]);
        state.SetItemsProcessed (state.iterations() * (int64_t) stepsPerIteration);
    }
}
