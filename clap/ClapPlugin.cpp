/*
 * Serves one plug-in instance through CLAP's tables of C functions, whose lambdas find the object
 * by plugin_data and forward to it. activate() prepares the processor at the oversampling chosen
 * by then and records the latency. process() brings the input into the output buffers and renders
 * there in pieces, while flush() takes events without audio; both end by handing over the editor's
 * changes. Because the latency may move only at an activation, process(), flush(), the timer and
 * loadState() each compare the oversampling choice with the active one and ask the host for a
 * restart when they differ.
 */
#include "ClapPlugin.h"

#include "ClapState.h"
#include "Parameters.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/state.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
    template <typename Extension>
    const Extension* hostExtension (const clap_host_t* host, const char* id)
    {
        // Null where the host lacks the extension, so callers test the pointer, and then the
        // function in it, before a call.
        return static_cast<const Extension*> (host->get_extension (host, id));
    }

    juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
    {
        // Parameters that are not ranged are passed over; without a match the result is null,
        // which makes init() fail.
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == id)
                return ranged;
        return nullptr;
    }

    const clap_plugin_audio_ports_t audioPorts {
        [] (const clap_plugin_t*, bool) -> uint32_t { return 1; },
        [] (const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info)
        {
            if (index != 0 || info == nullptr)
                return false;
            *info = {};
            info->id = 0;
            std::strcpy (info->name, isInput ? "Input" : "Output");
            info->flags = CLAP_AUDIO_PORT_IS_MAIN;
            info->channel_count = 2;
            info->port_type = CLAP_PORT_STEREO;
            // Names the port of the other direction, whose id is 0 too: a host may pass one buffer
            // for both, and process() then skips the copy.
            info->in_place_pair = 0;
            return true;
        },
    };

    // The most a state may hold: the processor reads its state with an int for the size.
    constexpr juce::int64 maximumStateSize = INT_MAX;
}

ClapPlugin& ClapPlugin::of (const clap_plugin_t* p)
{
    // Holds for the clap_plugin_t that get() hands out, whose plugin_data the constructor points
    // at its owner.
    return *static_cast<ClapPlugin*> (p->plugin_data);
}

// The members are built in the order the class declares them, so the processor exists before
// wrapped, parameters and oversample, which all refer to it. The cast to a reference throws if the
// processor is no WrappedProcessor.
ClapPlugin::ClapPlugin (const clap_host_t* clapHost, const clap_plugin_descriptor_t* descriptor)
    : host (clapHost), wrapped (dynamic_cast<WrappedProcessor&> (*processor)), oversample (findParameter (*processor, oversampleID))
{
    // A choice made while active has to wait for the next prepareToPlay(), or the audio would no
    // longer match the latency the host was told.
    wrapped.keepOversamplingUntilPrepared (true);
    plugin.desc = descriptor;
    plugin.plugin_data = this;
    plugin.init = [] (const clap_plugin_t* p) { return of (p).init(); };
    plugin.destroy = [] (const clap_plugin_t* p)
    {
        // A host may destroy an instance that is still active: its resources are released first,
        // while the processor exists.
        auto* self = &of (p);
        if (self->active)
            self->deactivate();
        // The clap_plugin_t is a member of the object, so the host's pointer ends here with it.
        delete self;
    };
    // The minimum block size is ignored: the processor is prepared for the maximum alone.
    plugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t, uint32_t maximumFrames)
    { return of (p).activate (rate, maximumFrames); };
    plugin.deactivate = [] (const clap_plugin_t* p) { of (p).deactivate(); };
    plugin.start_processing = [] (const clap_plugin_t*) { return true; };
    plugin.stop_processing = [] (const clap_plugin_t*) {};
    plugin.reset = [] (const clap_plugin_t* p) { of (p).processor->reset(); };
    plugin.process = [] (const clap_plugin_t* p, const clap_process_t* data)
    { return data != nullptr ? of (p).process (*data) : CLAP_PROCESS_ERROR; };
    plugin.get_extension = getExtension;
    plugin.on_main_thread = [] (const clap_plugin_t*) {};
}

bool ClapPlugin::init()
{
    // CLAP lets a plug-in ask for the host's extensions only from init() on. Until this line
    // messageLoop is null, which the timer and the editor's creation test for.
    messageLoop = std::make_unique<ClapMessageLoop> (host);
    // False makes the instance unusable to the host, so activate() can use oversample without
    // testing it.
    return oversample != nullptr;
}

const void* ClapPlugin::getExtension (const clap_plugin_t*, const char* extensionId)
{
    // The tables are static and shared by all instances, so they keep no state of their own, and
    // the pointers given to the host stay valid after the call.
    static const clap_plugin_params_t params {
        [] (const clap_plugin_t* p) { return of (p).parameters.count(); },
        [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
        { return info != nullptr && of (p).parameters.getInfo (index, *info); },
        [] (const clap_plugin_t* p, clap_id id, double* value)
        { return value != nullptr && of (p).parameters.getValue (id, *value); },
        [] (const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size)
        { return of (p).parameters.valueToText (id, value, display, size); },
        [] (const clap_plugin_t* p, clap_id id, const char* display, double* value)
        { return value != nullptr && of (p).parameters.textToValue (id, display, *value); },
        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) { of (p).flush (in, out); },
    };
    // The figure recorded at the last activation, 0 before the first, and not what the processor
    // would report now.
    static const clap_plugin_latency_t latency { [] (const clap_plugin_t* p) { return of (p).latency; } };
    static const clap_plugin_state_t state {
        [] (const clap_plugin_t* p, const clap_ostream_t* stream) { return stream != nullptr && of (p).saveState (*stream); },
        [] (const clap_plugin_t* p, const clap_istream_t* stream) { return stream != nullptr && of (p).loadState (*stream); },
    };
    static const clap_plugin_timer_support_t timerSupport {
        [] (const clap_plugin_t* p, clap_id timer)
        {
            auto& self = of (p);
            // Another timer's tick dispatches no messages, but the latency check below still runs.
            if (self.messageLoop != nullptr && self.messageLoop->isTimer (timer))
                self.messageLoop->dispatchPendingMessages();
            // The editor changes parameters on this thread.
            self.requestRestartIfLatencyMoves();
        },
    };
    static const clap_plugin_gui_t gui {
        [] (const clap_plugin_t*, const char* api, bool isFloating) { return ClapEditor::isApiSupported (api, isFloating); },
        [] (const clap_plugin_t*, const char** api, bool* isFloating)
        {
            if (api == nullptr || isFloating == nullptr)
                return false;
            *api = CLAP_WINDOW_API_X11;
            *isFloating = false;
            return true;
        },
        // Without the host's timers, nothing would draw the editor or answer its input.
        [] (const clap_plugin_t* p, const char* api, bool isFloating)
        {
            auto& self = of (p);
            return self.messageLoop != nullptr && self.messageLoop->isRunning() && self.editor.create (api, isFloating);
        },
        [] (const clap_plugin_t* p) { of (p).editor.destroy(); },
        [] (const clap_plugin_t* p, double scale) { return of (p).editor.setScale (scale); },
        [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
        { return width != nullptr && height != nullptr && of (p).editor.getSize (*width, *height); },
        [] (const clap_plugin_t*) { return false; },
        [] (const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; },
        [] (const clap_plugin_t*, uint32_t*, uint32_t*) { return false; },
        [] (const clap_plugin_t* p, uint32_t width, uint32_t height)
        {
            // The window cannot be resized, so only its present size is accepted: at 800 by 600, a
            // request for 801 by 600 returns false.
            uint32_t w = 0, h = 0;
            return of (p).editor.getSize (w, h) && w == width && h == height;
        },
        [] (const clap_plugin_t* p, const clap_window_t* window) { return window != nullptr && of (p).editor.setParent (*window); },
        [] (const clap_plugin_t*, const clap_window_t*) { return false; },
        [] (const clap_plugin_t*, const char*) {},
        [] (const clap_plugin_t* p) { return of (p).editor.setVisible (true); },
        [] (const clap_plugin_t* p) { return of (p).editor.setVisible (false); },
    };

    if (extensionId == nullptr)
        return nullptr;
    const std::pair<const char*, const void*> extensions[] = {
        { CLAP_EXT_AUDIO_PORTS, &audioPorts }, { CLAP_EXT_PARAMS, &params }, { CLAP_EXT_LATENCY, &latency },
        { CLAP_EXT_STATE, &state }, { CLAP_EXT_TIMER_SUPPORT, &timerSupport }, { CLAP_EXT_GUI, &gui },
    };
    // Names are compared by their text, as the host's string is another pointer than ours. Null is
    // CLAP's answer for an extension that is not offered.
    for (const auto& [name, extension] : extensions)
        if (std::strcmp (extensionId, name) == 0)
            return extension;
    return nullptr;
}

// The oversampling chosen now applies from here on, and with it its latency; a host that knew
// another one hears of it here.
bool ClapPlugin::activate (double sampleRate, uint32_t maximumFrames)
{
    // Written as a negated comparison, the test refuses a NaN rate along with zero and negative
    // ones. The upper bound keeps the casts to int below in range.
    if (active || ! (sampleRate > 0.0) || maximumFrames == 0 || maximumFrames > (uint32_t) INT_MAX)
        return false;

    processor->setRateAndBufferSizeDetails (sampleRate, (int) maximumFrames);
    processor->prepareToPlay (sampleRate, (int) maximumFrames);
    // Recorded together: the choice that later checks compare with, and a cleared flag, so that
    // one new restart request can go out.
    activeOversample = oversample->getValue();
    restartRequested = false;

    // A negative latency would wrap when made unsigned: -1 would become 4294967295.
    const auto newLatency = (uint32_t) juce::jmax (0, processor->getLatencySamples());
    if (newLatency != latency)
    {
        latency = newLatency;
        if (auto* hostLatency = hostExtension<clap_host_latency_t> (host, CLAP_EXT_LATENCY); hostLatency != nullptr && hostLatency->changed != nullptr)
            hostLatency->changed (host);
    }
    // Set last, so that process() and the restart check do nothing before the preparation and its
    // figures are complete.
    active = true;
    return true;
}

void ClapPlugin::deactivate()
{
    if (! active)
        return;
    // Cleared before the resources go, so that process() and the restart check refuse from here
    // on.
    active = false;
    processor->releaseResources();
}

void ClapPlugin::requestRestartIfLatencyMoves() noexcept
{
    // Runs on the audio thread as well as the main thread, hence the atomics. The exchange comes
    // last, so the flag is set only when the choice has moved, and lets one request through per
    // activation: activated at 0.25 and moved to 0.5, the first call asks the host, and later ones
    // stay silent until activate() clears the flag.
    if (active && ! juce::approximatelyEqual (oversample->getValue(), activeOversample.load())
        && ! restartRequested.exchange (true))
        host->request_restart (host);
}

void ClapPlugin::flush (const clap_input_events_t* events, const clap_output_events_t* out) noexcept
{
    // There is no audio here to place events in, so their times are ignored and they apply at
    // once, in order. A missing list counts as empty.
    for (uint32_t i = 0, n = events != nullptr ? events->size (events) : 0; i < n; ++i)
        if (const auto* event = events->get (events, i))
            parameters.apply (*event);
    parameters.writeEditorChanges (out);
    requestRestartIfLatencyMoves();
}

// The host then calls flush or process, which hands over the editor's changes.
void ClapPlugin::requestFlush()
{
    // Where the host cannot be asked, the changes wait for its next process() or flush().
    if (auto* hostParams = hostExtension<clap_host_params_t> (host, CLAP_EXT_PARAMS); hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (host);
}

// Each parameter event takes effect at its own sample: the block is rendered in pieces between them.
clap_process_status ClapPlugin::process (const clap_process_t& data) noexcept
{
    const auto frames = data.frames_count;
    // The frame count becomes an int in the audio buffer, hence the upper bound.
    if (! active || data.audio_outputs_count < 1 || data.audio_outputs == nullptr || frames > (uint32_t) INT_MAX)
        return CLAP_PROCESS_ERROR;

    auto& output = data.audio_outputs[0];
    if (output.channel_count < 2 || output.data32 == nullptr || output.data32[0] == nullptr || output.data32[1] == nullptr)
        return CLAP_PROCESS_ERROR;

    float* channels[] = { output.data32[0], output.data32[1] };
    const auto* input = data.audio_inputs_count >= 1 ? data.audio_inputs : nullptr;
    for (uint32_t c = 0; c < 2; ++c)
    {
        // A channel without a source becomes silence: with a mono input, the left channel gets the
        // signal and the right one zeros. A host that passes the same buffer for input and output
        // needs no copy.
        const float* source = input != nullptr && input->data32 != nullptr && c < input->channel_count ? input->data32[c] : nullptr;
        if (source == nullptr)
            std::fill (channels[c], channels[c] + frames, 0.0f);
        else if (source != channels[c])
            std::copy (source, source + frames, channels[c]);
    }
    // A set bit would tell the host that the channel holds one constant value, which is not known
    // of rendered audio.
    output.constant_mask = 0;

    uint32_t start = 0;
    const auto* events = data.in_events;
    for (uint32_t i = 0, n = events != nullptr ? events->size (events) : 0; i < n; ++i)
    {
        const auto* event = events->get (events, i);
        if (event == nullptr)
            continue;
        // With 512 frames and events at 100, 100 and 600, samples 0 to 99 are rendered, both
        // events at 100 apply, the third is clamped to 512, so 100 to 511 are rendered before it
        // applies, and nothing remains for the last render. An event earlier than start applies at
        // start, since rendered audio is not revisited.
        if (const auto at = std::min (event->time, frames); at > start)
        {
            render (channels, start, at);
            start = at;
        }
        parameters.apply (*event);
    }
    // The rest of the block, or all of it when there was no event.
    render (channels, start, frames);
    parameters.writeEditorChanges (data.out_events);
    requestRestartIfLatencyMoves();
    return CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::render (float* const* channels, uint32_t start, uint32_t end) noexcept
{
    if (end <= start)
        return;
    // A view of the host's memory, not a copy: from 100 to 512 it covers 412 samples starting at
    // sample 100.
    juce::AudioBuffer<float> buffer (channels, 2, (int) start, (int) (end - start));
    // Asked for each piece, so a bypass change between two pieces takes effect at their border.
    if (parameters.isBypassed())
        processor->processBlockBypassed (buffer, noMidi);
    else
        processor->processBlock (buffer, noMidi);
}

bool ClapPlugin::saveState (const clap_ostream_t& stream)
{
    const auto state = ClapState::write (*processor, parameters.isBypassed());
    const auto* bytes = static_cast<const char*> (state.getData());
    for (size_t written = 0; written < state.getSize();)
    {
        // The host may take fewer bytes than offered: 10000 bytes can go as 4096, 4096 and 1808.
        // Zero counts as a failure, as the loop would otherwise never end.
        const auto n = stream.write (&stream, bytes + written, state.getSize() - written);
        if (n <= 0)
            return false;
        written += (size_t) n;
    }
    return true;
}

bool ClapPlugin::loadState (const clap_istream_t& stream)
{
    // Hosts hand a state over in pieces of any size, a few bytes each for some: the stream grows
    // by half its size at a time, so that a large state is read in linear time.
    juce::MemoryOutputStream state;
    char chunk[4096];
    for (;;)
    {
        const auto n = stream.read (&stream, chunk, sizeof chunk);
        // Checked before the bytes are used: a count above the chunk's size would read past it,
        // and the total has to fit the int that the processor takes.
        if (n < 0 || n > (juce::int64) sizeof chunk || (juce::int64) state.getDataSize() + n > maximumStateSize)
            return false;
        if (n == 0)
            break;
        state.write (chunk, (size_t) n);
    }
    if (state.getDataSize() == 0)
        return false;

    {
        // Covers the whole restoring, the bypass included, and ends before the host is told to
        // read the values again.
        const HostParameters::FromHost fromHost (parameters.processorParameters());
        const auto restored = ClapState::read (wrapped, state.getMemoryBlock());
        if (restored.bypassed)
            parameters.setBypassed (*restored.bypassed);
        // A bypass that was read makes the state accepted, so a refusal here has not touched the
        // bypass.
        if (! restored.accepted)
            return false;
    }
    // The restored values are not sent as events, so the host has to read them anew.
    if (auto* hostParams = hostExtension<clap_host_params_t> (host, CLAP_EXT_PARAMS); hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);
    // The state may have brought another oversampling choice.
    requestRestartIfLatencyMoves();
    return true;
}
