/*
 * Gathers the processor's ranged parameters once, so that a position in that list also indexes
 * hostValues and missedValues. A host's value enters through setFromHost, which notifies no
 * listener. Changes made on the message thread arrive as listener callbacks, and note queues them
 * for forEachChange once startTelling has run.
 */
#include "HostParameters.h"

#include "Parameters.h"

HostParameters::HostParameters (juce::AudioProcessor& p, std::function<void()> changedCallback)
    : processor (p), changed (std::move (changedCallback))
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters.push_back (ranged);

    hostValues = std::make_unique<std::atomic<float>[]> (parameters.size());
    missedValues = std::make_unique<std::atomic<bool>[]> (parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        // Both arrays are filled before the listener is added, as a callback may use them at once.
        hostValues[i] = parameters[i]->getValue();
        missedValues[i] = false;
        parameters[i]->addListener (this);
    }
}

HostParameters::~HostParameters()
{
    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

double HostParameters::plainValue (size_t index) const noexcept
{
    const auto* parameter = parameters[index];
    return parameter->convertFrom0to1 (parameter->getValue());
}

void HostParameters::setFromHost (size_t index, double plain) noexcept
{
    if (index >= parameters.size())
        return;
    auto* parameter = parameters[index];
    if (const auto normalised = normalisedHostValue (*parameter, plain))
    {
        parameter->setValue (*normalised);
        // Read back rather than copied from normalised: forEachChange compares exactly, and a
        // parameter that rounds what it is given would otherwise count as changed.
        hostValues[index].store (parameter->getValue(), std::memory_order_relaxed);
    }
}

void HostParameters::startTelling (bool tellHeldValues) noexcept
{
    fifo.finishedRead (fifo.getNumReady());
    for (size_t i = 0; i < parameters.size(); ++i)
        missedValues[i] = false;
    heldValuesUntold = tellHeldValues;
    // Set last, so that note adds nothing until the old entries and flags are cleared.
    telling = true;
}

void HostParameters::stopTelling() noexcept
{
    telling = false;
}

void HostParameters::parameterValueChanged (int index, float normalised)
{
    note (index, Change::Kind::value, normalised);
}

void HostParameters::parameterGestureChanged (int index, bool starting)
{
    note (index, starting ? Change::Kind::gestureBegin : Change::Kind::gestureEnd, 0.0f);
}

// Listeners hear only what the message thread changes (a host's values tell none): the editor's
// doing, or a restore's, unless the host itself made it.
void HostParameters::note (int index, Change::Kind kind, float normalised)
{
    if (! telling || applyingHostValues || ! juce::MessageManager::existsAndIsCurrentThread()
        || ! juce::isPositiveAndBelow (index, (int) parameters.size()))
        return;

    const auto i = (size_t) index;
    if (fifo.getFreeSpace() > 0)
    {
        // The entry becomes readable when scope ends, after it is filled in. One slot stays free,
        // so 512 slots hold 511 changes.
        const auto scope = fifo.write (1);
        changes[(size_t) scope.startIndex1] = { kind, i, kind == Change::Kind::value ? (double) parameters[i]->convertFrom0to1 (normalised) : 0.0 };
    }
    else if (kind == Change::Kind::value)
    {
        // Repeated misses of one parameter merge into a single report of its latest value; a
        // gesture that finds no room is dropped.
        missedValues[i] = true;
    }
    if (changed)
        changed();
}
