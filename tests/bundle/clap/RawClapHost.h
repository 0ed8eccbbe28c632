/*
 * Loads a CLAP module, checks its entry, creates the single plug-in it must offer and fetches the
 * extensions the tests use. Plugin holds the module, the host object given to the plug-in and the
 * audio buffers; its process() wraps the changes in event lists, calls the plug-in and leaves
 * audio, sent events and counts in public fields. The plug-in calls back through C function
 * pointers, which find their C++ object again through a context pointer, so the objects behind
 * them must stay at one address. Teardown runs backwards: stop, deactivate, destroy, then leave
 * the module.
 */
#pragma once

// A minimal CLAP host on nothing but CLAP's headers and the dynamic loader: it loads the built
// module, creates the plug-in and drives its parameters, audio, latency, state and editor the way
// a DAW does, counting what the plug-in asks of it (restarts, latency changes, timers).
#include "AllocationCounter.h"
#include "FiniteAudio.h"
#include "PortableSine.h"
#include "SharedLibrary.h"

#include <gtest/gtest.h>

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace rawclap
{
    // The built module, loaded and entered as a host does, with its plug-in factory; left again on
    // destruction. `error` says why when `factory` is null.
    class Module
    {
    public:
        // Every failure leaves `factory` null and a reason in `error`. `entry` stays set only once
        // init has succeeded, which is what the destructor goes by.
        explicit Module (const std::string& path) : library (path)
        {
            if (! library.isLoaded())
            {
                error = library.error;
                return;
            }
            entry = library.symbol<const clap_plugin_entry_t*> ("clap_entry");
            // The order matters: the version is checked before anything else in the entry is used,
            // and init runs last. A refused init must not be answered with deinit, hence the reset
            // to null below.
            if (entry == nullptr || ! clap_version_is_compatible (entry->clap_version) || ! entry->init (path.c_str()))
            {
                entry = nullptr;
                error = "no CLAP entry";
                return;
            }
            factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
            // Here `entry` stays set, because init did succeed and the destructor still owes it a
            // deinit.
            if (factory == nullptr)
                error = "no plug-in factory";
        }

        ~Module()
        {
            // The destructor's body runs before the members are destroyed, so deinit is called
            // while `library` still exists.
            if (entry != nullptr)
                entry->deinit();
        }

        // A copy would hold the same entry and call deinit a second time.
        Module (const Module&) = delete;
        Module& operator= (const Module&) = delete;

    private:
        SharedLibrary library; // first in, last out

    public:
        const clap_plugin_entry_t* entry = nullptr;
        const clap_plugin_factory_t* factory = nullptr;
        std::string error;
    };

    // A parameter value at a sample of the next block.
    struct Change
    {
        // Offset in samples from the block's start. CLAP wants events sorted by time and
        // InputEvents does not sort, so callers list their changes in ascending order.
        uint32_t time;
        clap_id id;
        // In the parameter's own units, between its min_value and max_value, not normalised to
        // 0..1 as in a VST3.
        double value;
    };

    // An event the plug-in sent the host: a value (its type CLAP_EVENT_PARAM_VALUE) or a gesture's
    // begin or end (value 0).
    struct Sent
    {
        uint16_t type;
        clap_id id;
        double value;

        // Values are compared exactly, so an expected value must be the very double the plug-in
        // sends; a NaN equals nothing.
        bool operator== (const Sent& other) const { return type == other.type && id == other.id && value == other.value; }
    };

    // GoogleTest finds this operator through the namespace and prints readable events when a
    // comparison fails.
    inline std::ostream& operator<< (std::ostream& out, const Sent& s)
    {
        // In the order of CLAP's four consecutive event numbers, starting at
        // CLAP_EVENT_PARAM_VALUE: a gesture begin lies two past it and so picks types[2].
        const char* types[] = { "value", "modulation", "gesture begin", "gesture end" };
        const auto known = s.type >= CLAP_EVENT_PARAM_VALUE && s.type <= CLAP_EVENT_PARAM_GESTURE_END;
        return out << (known ? types[s.type - CLAP_EVENT_PARAM_VALUE] : "other") << " of " << s.id << " (" << s.value << ")";
    }

    // What the plug-in sends, kept in `sent` (reserved ahead, so that keeping allocates nothing).
    class OutputEvents
    {
    public:
        explicit OutputEvents (std::vector<Sent>& s) : sent (s)
        {
            // Each new list starts `sent` afresh, so it holds one call's events. clear() keeps the
            // reserved capacity.
            sent.clear();
            list.ctx = this;
            // A lambda without captures converts to the C function pointer CLAP expects; the
            // object comes back through ctx instead.
            list.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* e)
            {
                auto& self = *static_cast<OutputEvents*> (l->ctx);
                // The header is the first member of each CLAP event struct, so its address is also
                // the event's. The type has to be checked before the cast.
                if (e->type == CLAP_EVENT_PARAM_VALUE)
                    self.sent.push_back ({ e->type, reinterpret_cast<const clap_event_param_value_t*> (e)->param_id,
                                           reinterpret_cast<const clap_event_param_value_t*> (e)->value });
                else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END)
                    self.sent.push_back ({ e->type, reinterpret_cast<const clap_event_param_gesture_t*> (e)->param_id, 0.0 });
                // True tells the plug-in that the event was taken, also for the types that are
                // dropped here.
                return true;
            };
        }

        // `list.ctx` points at this object, so a copy's list would still lead to the original.
        OutputEvents (const OutputEvents&) = delete;
        OutputEvents& operator= (const OutputEvents&) = delete;

        clap_output_events_t list {};

    private:
        std::vector<Sent>& sent;
    };

    // Events as a host hands them over, in the order given.
    class InputEvents
    {
    public:
        explicit InputEvents (const std::vector<Change>& changes)
        {
            for (const auto& c : changes)
            {
                clap_event_param_value_t e {};
                // The header gives the size of the whole event, not of the header alone, then
                // time, event space, type and flags.
                e.header = { sizeof e, c.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                e.param_id = c.id;
                // In CLAP, -1 is the wildcard: the value applies to the parameter as a whole, not
                // to one note, port, channel or key.
                e.note_id = -1;
                e.port_index = e.channel = e.key = -1;
                e.value = c.value;
                events.push_back (e);
            }
            list.ctx = this;
            list.size = [] (const clap_input_events_t* l) { return (uint32_t) self (l).events.size(); };
            // The pointer leads into `events`, which no longer changes after the constructor, so
            // it holds for as long as this object lives. An index past the end gives null.
            list.get = [] (const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t*
            { return i < self (l).events.size() ? &self (l).events[i].header : nullptr; };
        }

        InputEvents (const InputEvents&) = delete;
        InputEvents& operator= (const InputEvents&) = delete;

        clap_input_events_t list {};

    private:
        static const InputEvents& self (const clap_input_events_t* l) { return *static_cast<const InputEvents*> (l->ctx); }
        std::vector<clap_event_param_value_t> events;
    };

    // The host's side: its extensions, and what the plug-in asked of it.
    class Host
    {
    public:
        Host()
        {
            host.host_data = this;
            host.name = "Kelvo test host";
            host.vendor = "Brenwick";
            host.url = "";
            host.version = "1";
            // The extensions handed out are members of this object, so the plug-in may keep the
            // pointers while the Host lives.
            host.get_extension = [] (const clap_host_t* h, const char* id) -> const void*
            {
                auto& self = of (h);
                if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
                    return &self.latency;
                if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
                    return &self.params;
                // Without `offersTimers` the answer is null, as from a host that knows no timers.
                // The flag has to be set before the plug-in asks.
                if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0 && self.offersTimers)
                    return &self.timerSupport;
                if (std::strcmp (id, CLAP_EXT_GUI) == 0)
                    return &self.gui;
                return nullptr;
            };
            // The request is counted, not carried out: a test that wants the restart calls
            // deactivate() and activate() itself.
            host.request_restart = [] (const clap_host_t* h) { ++of (h).restartRequests; };
            host.request_process = [] (const clap_host_t*) {};
            host.request_callback = [] (const clap_host_t*) {};
        }

        Host (const Host&) = delete;
        Host& operator= (const Host&) = delete;

        clap_host_t host { CLAP_VERSION_INIT, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
        bool offersTimers = true;
        // Atomic because CLAP lets a plug-in ask for a restart or a flush from any thread.
        std::atomic<int> restartRequests { 0 }, latencyChanges { 0 }, rescans { 0 }, flushRequests { 0 };
        std::map<clap_id, uint32_t> timers; // id and period
        std::vector<std::pair<uint32_t, uint32_t>> resizeRequests; // width and height

    private:
        static Host& of (const clap_host_t* h) { return *static_cast<Host*> (h->host_data); }

        clap_host_latency_t latency { [] (const clap_host_t* h) { ++of (h).latencyChanges; } };
        // In order: rescan counts whatever the flags, clear is ignored, and request_flush is
        // counted without flushing; the test calls Plugin::flush() when it wants one.
        clap_host_params_t params {
            [] (const clap_host_t* h, clap_param_rescan_flags) { ++of (h).rescans; },
            [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [] (const clap_host_t* h) { ++of (h).flushRequests; },
        };
        // IDs count up from 1 and are not reused, so unregistering the same timer twice returns
        // false the second time.
        clap_host_timer_support_t timerSupport {
            [] (const clap_host_t* h, uint32_t period, clap_id* id)
            {
                auto& self = of (h);
                *id = self.nextTimer++;
                self.timers[*id] = period;
                return true;
            },
            [] (const clap_host_t* h, clap_id id) { return of (h).timers.erase (id) == 1; },
        };
        // A resize is recorded and granted, but no window changes here; requests to show or hide
        // the window are refused.
        clap_host_gui_t gui {
            [] (const clap_host_t*) {},
            [] (const clap_host_t* h, uint32_t width, uint32_t height)
            {
                of (h).resizeRequests.emplace_back (width, height);
                return true;
            },
            [] (const clap_host_t*) { return false; },
            [] (const clap_host_t*) { return false; },
            [] (const clap_host_t*, bool) {},
        };
        clap_id nextTimer = 1;
    };

    // The plug-in created, initialised and (unless asked not to) activated for blocks of
    // `blockSize` at `sampleRate`, and processing.
    class Plugin
    {
        Module module; // first in, last out: everything below comes from it

    public:
        // Failures are reported without throwing, so the object exists either way and callers
        // check isLoaded() before using it. `output` can copy `input` because it is declared after
        // it.
        Plugin (const std::string& path, double rate, uint32_t blockSize, bool activated = true, bool offerTimers = true)
            : module (path), sampleRate (rate), maximumFrames (blockSize),
              input (2, std::vector<float> (blockSize)), output (input)
        {
            // Room for 64 events per call. More would make the vector grow while the allocation
            // counter is armed.
            sent.reserve (64);
            // Must precede open(), since the plug-in may look for the host's extensions as early
            // as its creation or init.
            host.offersTimers = offerTimers;
            if (! open())
                ADD_FAILURE() << "cannot host the CLAP module: " << failure;
            else if (activated && ! activate())
                ADD_FAILURE() << "the plug-in refuses to activate";
        }

        ~Plugin()
        {
            if (plugin != nullptr)
            {
                deactivate();
                plugin->destroy (plugin);
            }
        }

        Plugin (const Plugin&) = delete;
        Plugin& operator= (const Plugin&) = delete;

        bool isLoaded() const { return plugin != nullptr; }

        // Needs a created plug-in. Returns false if already active, and otherwise promises blocks
        // of 1 to `maximumFrames` samples. A changed `sampleRate` or `maximumFrames` counts from
        // the next activation.
        bool activate()
        {
            if (active || ! plugin->activate (plugin, sampleRate, 1, maximumFrames))
                return false;
            active = true;
            return plugin->start_processing (plugin);
        }

        // Undoes activate() in reverse order, as CLAP requires. Does nothing when inactive, so the
        // destructor can call it after a test already has.
        void deactivate()
        {
            if (! active)
                return;
            plugin->stop_processing (plugin);
            plugin->deactivate (plugin);
            active = false;
        }

        // `frames` samples (a whole block unless given) of a sine at `level` (another in each
        // channel), with the changes at their samples; the result is in `output`, which starts
        // out as noise so that a channel left unwritten shows. In place, the host hands over one
        // buffer for both. `counts` holds the heap allocations, locks and writes the plug-in made
        // (`allocations` the first of them), `sent` keeps the events it sent.
        clap_process_status process (const std::vector<Change>& changes = {}, uint32_t frames = 0)
        {
            frames = frames == 0 ? maximumFrames : frames;
            // Buffers grow but do not shrink: after a short block, the samples beyond `frames`
            // still hold earlier contents. The limit promised at activation does not grow with
            // them.
            for (auto* channels : { &input, &output })
                for (auto& channel : *channels)
                    channel.resize (std::max<size_t> (channel.size(), frames));
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < frames; ++i)
                {
                    // `phase` runs on across blocks, so the sine continues without a jump at block
                    // borders. The argument advances by 0.05 per sample in the first channel and
                    // 0.06 in the second.
                    input[c][i] = level * portableSine ((0.05f + 0.01f * (float) c) * (float) (phase + i));
                    // The noise lies between -0.499 and 0.5. From phase 0 it starts 0.5, then 7919
                    // % 1000 = 919 gives -0.419, then 838 gives -0.338.
                    output[c][i] = inPlace ? input[c][i] : 0.5f - (float) ((phase + i * 7919) % 1000) / 1000.0f;
                }
            phase += frames;

            float* in[] = { input[0].data(), input[1].data() };
            float* out[] = { output[0].data(), output[1].data() };
            // In place, both buses point at `output`, which already holds a copy of the signal;
            // `input` keeps the unprocessed one for comparison.
            clap_audio_buffer_t inputBus { inPlace ? out : in, nullptr, 2, 0, 0 };
            clap_audio_buffer_t outputBus { out, nullptr, 2, 0, 0 };
            InputEvents events (changes);
            OutputEvents outEvents (sent);
            // A steady time of -1 means none is available, and a null transport means the host is
            // free-running.
            clap_process_t data { -1, frames, nullptr, &inputBus, &outputBus, 1, 1, &events.list, &outEvents.list };
            // Armed only now, after the buffers have been sized and the event lists built, so that
            // the host's own allocations are not counted.
            AllocationCounter::arm();
            const auto status = plugin->process (plugin, &data);
            counts = AllocationCounter::disarmAll();
            allocations = counts.allocations;
            return status;
        }

        bool outputIsFinite() const { return allFinite (output); }

        // The ID of the parameter named so; a missing one fails the test.
        clap_id idOf (const std::string& name) const
        {
            for (const auto& p : parameters)
                if (name == p.name)
                    return p.id;
            // The failure does not end the test, so the caller goes on with an invalid ID.
            ADD_FAILURE() << "no parameter " << name;
            return CLAP_INVALID_ID;
        }

        // Passes parameter changes without audio. It replaces the contents of `sent` just as
        // process() does, and must not run at the same time as process().
        void flush (const std::vector<Change>& changes = {})
        {
            InputEvents events (changes);
            OutputEvents outEvents (sent);
            params->flush (plugin, &events.list, &outEvents.list);
        }

        double valueOf (clap_id id)
        {
            // NaN to begin with: if the plug-in refuses and writes nothing, the result cannot pass
            // for a real value in a later comparison.
            double value = std::nan ("");
            EXPECT_TRUE (params->get_value (plugin, id, &value)) << "parameter " << id;
            return value;
        }

        // The text for a value, or "(refused)".
        std::string textOf (clap_id id, double value)
        {
            char text[64] {};
            return params->value_to_text (plugin, id, value, text, sizeof text) ? text : "(refused)";
        }

        bool valueFor (clap_id id, const std::string& text, double& value)
        {
            return params->text_to_value (plugin, id, text.c_str(), &value);
        }

        uint32_t latency() { return latencyExtension->get (plugin); }

        std::string saveState()
        {
            std::string bytes;
            clap_ostream_t stream { &bytes, [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
            {
                // Hosts take a state in pieces: a few bytes at a time here.
                const auto n = std::min<uint64_t> (size, 7);
                // Taking less than was offered makes the plug-in call again with the rest: 20
                // bytes offered in one write arrive as 7, 7 and 6.
                static_cast<std::string*> (s->ctx)->append (static_cast<const char*> (buffer), n);
                return (int64_t) n;
            } };
            EXPECT_TRUE (state->save (plugin, &stream));
            return bytes;
        }

        // Returns the plug-in's own answer without expecting success, since tests also feed it
        // states it should refuse.
        bool loadState (const std::string& bytes)
        {
            struct Reader { const std::string& bytes; size_t position; } reader { bytes, 0 };
            clap_istream_t stream { &reader, [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
            {
                auto& r = *static_cast<Reader*> (s->ctx);
                // At most 5 bytes a read, and 0 at the end, which is CLAP's end of stream. A
                // 12-byte state read in large requests arrives as 5, 5, 2, then 0.
                const auto n = std::min<uint64_t> ({ size, r.bytes.size() - r.position, 5 });
                std::memcpy (buffer, r.bytes.data() + r.position, n);
                r.position += n;
                return (int64_t) n;
            } };
            return state->load (plugin, &stream);
        }

        // One tick of every timer the plug-in registered, as a host's main loop runs them.
        void runTimers()
        {
            // A copy, because a timer's callback may register or unregister timers and so change
            // the map during the loop. Periods are ignored: one call runs each timer once.
            const auto timers = host.timers;
            for (const auto& [id, period] : timers)
                timerSupport->on_timer (plugin, id);
        }

        // The plug-in holds a pointer into this member. It outlives the plug-in, which the
        // destructor's body destroys before any member goes.
        Host host;
        const clap_plugin_t* plugin = nullptr;
        // The extension pointers below belong to the plug-in and are void once it is destroyed.
        const clap_plugin_params_t* params = nullptr;
        const clap_plugin_audio_ports_t* audioPorts = nullptr;
        const clap_plugin_latency_t* latencyExtension = nullptr;
        const clap_plugin_state_t* state = nullptr;
        const clap_plugin_gui_t* gui = nullptr;
        const clap_plugin_timer_support_t* timerSupport = nullptr;
        // Read once in open(), in the plug-in's index order; a later rescan request does not
        // refresh it.
        std::vector<clap_param_info_t> parameters;

        double sampleRate;
        uint32_t maximumFrames;
        float level = 0.25f;
        size_t phase = 0;
        bool inPlace = false;
        size_t allocations = 0;
        AllocationCounter::Counts counts;
        std::vector<Sent> sent; // by the last process or flush
        std::vector<std::vector<float>> input, output;

    private:
        bool open()
        {
            if (module.factory == nullptr)
                return fail (module.error);
            if (module.factory->get_plugin_count (module.factory) != 1)
                return fail ("not one plug-in in the factory");
            const auto* descriptor = module.factory->get_plugin_descriptor (module.factory, 0);
            plugin = module.factory->create_plugin (module.factory, &host.host, descriptor->id);
            if (plugin == nullptr)
                return fail ("no plug-in created");
            // Extensions may be queried only after init succeeds. After a refusal the plug-in is
            // destroyed here, and the null pointer keeps the destructor from destroying it again.
            if (! plugin->init (plugin))
            {
                plugin->destroy (plugin);
                plugin = nullptr;
                return fail ("the plug-in refuses to initialise");
            }

            const auto extension = [this] (const char* id) { return plugin->get_extension (plugin, id); };
            params = static_cast<const clap_plugin_params_t*> (extension (CLAP_EXT_PARAMS));
            audioPorts = static_cast<const clap_plugin_audio_ports_t*> (extension (CLAP_EXT_AUDIO_PORTS));
            latencyExtension = static_cast<const clap_plugin_latency_t*> (extension (CLAP_EXT_LATENCY));
            state = static_cast<const clap_plugin_state_t*> (extension (CLAP_EXT_STATE));
            gui = static_cast<const clap_plugin_gui_t*> (extension (CLAP_EXT_GUI));
            timerSupport = static_cast<const clap_plugin_timer_support_t*> (extension (CLAP_EXT_TIMER_SUPPORT));
            if (params == nullptr || audioPorts == nullptr || latencyExtension == nullptr || state == nullptr
                || gui == nullptr || timerSupport == nullptr)
                return fail ("an extension is missing");

            for (uint32_t i = 0; i < params->count (plugin); ++i)
            {
                clap_param_info_t info {};
                params->get_info (plugin, i, &info);
                parameters.push_back (info);
            }
            return true;
        }

        // Returns false so that open() can note the reason and leave in one statement; the
        // constructor then reports it.
        bool fail (const std::string& why)
        {
            failure = why;
            return false;
        }

        std::string failure;
        bool active = false;
    };
}
