#pragma once

// A minimal VST3 host on nothing but the interface headers and the dynamic loader: it loads the
// built module, creates the component and its edit controller, connects them and drives state,
// parameters and audio the way a DAW does, with no hosting library between the test and the
// plug-in's VST3 wrapper.
#include "AllocationCounter.h"
#include "FiniteAudio.h"
#include "PortableSine.h"
#include "SharedLibrary.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rawvst3
{
    // The plug-in's texts are plain ASCII.
    inline std::string toAscii (const Steinberg::char16* text)
    {
        std::string result;
        // Stops at the first zero, so the text must be terminated; the cast keeps one byte of each
        // unit, which is right for ASCII alone.
        for (; *text != 0; ++text)
            result += static_cast<char> (*text);
        return result;
    }

    using namespace Steinberg;

    // A TUID parameter is really a pointer, so the length comes from the type: sizeof a would
    // compare the size of a pointer instead of 16 bytes.
    inline bool sameIid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

    // Objects of the host live as long as the test holds them; counting references is not needed.
    #define KELVO_UNCOUNTED_REFERENCES                          \
        uint32 PLUGIN_API addRef() override { return 1; }      \
        uint32 PLUGIN_API release() override { return 1; }

    // A stream over bytes in memory, readable and writable. Hosts differ in whether their streams
    // tell their size; `sizeable` chooses, since the wrapper reads the two kinds differently.
    class MemoryStream : public IBStream, public ISizeableStream
    {
    public:
        explicit MemoryStream (std::string initial = {}, bool isSizeable = true)
            : bytes (std::move (initial)), sizeable (isSizeable) {}

        // Public so that a test can take out what the plug-in wrote; may contain zero bytes.
        std::string bytes;

        tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
        {
            // FUnknown is a base of both interfaces, so one of them has to be picked. The casts
            // matter, as the two bases lie at different addresses within the object.
            if (sameIid (queried, FUnknown_iid) || sameIid (queried, IBStream_iid))
                *obj = static_cast<IBStream*> (this);
            else if (sizeable && sameIid (queried, ISizeableStream_iid))
                *obj = static_cast<ISizeableStream*> (this);
            else
                *obj = nullptr;
            return *obj != nullptr ? kResultOk : kNoInterface;
        }
        KELVO_UNCOUNTED_REFERENCES

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            // Cuts the request to what is left: with 10 bytes and the position at 8, asking for 4
            // gives 2. A negative request or one at the end gives 0 and still succeeds, so the
            // reader learns of the end from the count.
            const auto n = (size_t) std::clamp<int64> (numBytes, 0, (int64) bytes.size() - position);
            std::memcpy (buffer, bytes.data() + position, n);
            position += (int64) n;
            if (numBytesRead != nullptr)
                *numBytesRead = (int32) n;
            return kResultOk;
        }
        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            if (numBytes < 0)
                return kInvalidArgument;
            // Grows the data but never shortens it: with 10 bytes, writing 4 at position 8 makes
            // 12, while writing 4 at position 2 leaves 10 and the tail untouched.
            bytes.resize (std::max (bytes.size(), (size_t) position + (size_t) numBytes));
            std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
            position += numBytes;
            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;
            return kResultOk;
        }
        tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
        {
            // A mode that is neither "set" nor "current" counts from the end.
            const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.size();
            // A target outside the data is refused and the position stays. This keeps it between 0
            // and the size, which read() relies on for its remainder; the end itself is allowed,
            // so that writing can append.
            if (base + pos < 0 || base + pos > (int64) bytes.size())
                return kResultFalse;
            position = base + pos;
            if (result != nullptr)
                *result = position;
            return kResultTrue;
        }
        tresult PLUGIN_API tell (int64* pos) override
        {
            *pos = position;
            return kResultOk;
        }
        tresult PLUGIN_API getStreamSize (int64& size) override
        {
            // The full size, wherever the position is.
            size = (int64) bytes.size();
            return kResultOk;
        }
        tresult PLUGIN_API setStreamSize (int64) override { return kNotImplemented; }

    private:
        int64 position = 0;
        bool sizeable;
    };

    // One value per parameter for the next block, at its first sample. Room for them is made
    // beforehand, so that what a plug-in adds in its block allocates nothing on the host's side.
    class ParameterChanges : public Vst::IParameterChanges
    {
    public:
        ParameterChanges() { queues.reserve (64); }

        // Entries are not merged: adding the same id twice makes two queues, in the order of the
        // calls.
        void add (Vst::ParamID id, Vst::ParamValue value) { queues.push_back ({ id, value }); }
        void clear() { queues.clear(); }

        tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
        {
            *obj = sameIid (queried, Vst::IParameterChanges_iid) || sameIid (queried, FUnknown_iid) ? this : nullptr;
            return *obj != nullptr ? kResultOk : kNoInterface;
        }
        KELVO_UNCOUNTED_REFERENCES

        int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            // An index out of range gives null, an empty list included.
            return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
        }
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
        {
            // Taken before the push, so it is the index of the new queue: 0 for the first, 1 for
            // the second.
            index = (int32) queues.size();
            // The value is a placeholder until the plug-in calls addPoint() on the queue.
            queues.push_back ({ id, 0.0 });
            return &queues.back();
        }

    private:
        // Holds a single point, so a ramp within a block cannot be expressed.
        struct Queue : public Vst::IParamValueQueue
        {
            Queue (Vst::ParamID i, Vst::ParamValue v) : id (i), value (v) {}

            tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
            {
                *obj = sameIid (queried, Vst::IParamValueQueue_iid) || sameIid (queried, FUnknown_iid) ? this : nullptr;
                return *obj != nullptr ? kResultOk : kNoInterface;
            }
            KELVO_UNCOUNTED_REFERENCES

            Vst::ParamID PLUGIN_API getParameterId() override { return id; }
            int32 PLUGIN_API getPointCount() override { return 1; }
            tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& v) override
            {
                // With one point per queue, index 0 is the one that exists.
                if (index != 0)
                    return kResultFalse;
                sampleOffset = 0;
                v = value;
                return kResultTrue;
            }
            tresult PLUGIN_API addPoint (int32, Vst::ParamValue v, int32& index) override
            {
                // The last value wins and its sample offset is dropped: 0.2 at sample 0 followed
                // by 0.7 at sample 100 reads back as 0.7 at sample 0.
                value = v;
                index = 0;
                return kResultTrue;
            }

            Vst::ParamID id;
            Vst::ParamValue value;
        };

        std::vector<Queue> queues;
    };

    // The context given to the component and the controller when they are initialised; it tells
    // them the host's name.
    class HostApplication : public Vst::IHostApplication
    {
    public:
        tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
        {
            *obj = sameIid (queried, Vst::IHostApplication_iid) || sameIid (queried, FUnknown_iid) ? this : nullptr;
            return *obj != nullptr ? kResultOk : kNoInterface;
        }
        KELVO_UNCOUNTED_REFERENCES

        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            const char text[] = "Kelvo test host";
            // sizeof counts the terminating zero, so 16 units are copied and the name ends
            // properly.
            for (size_t i = 0; i < sizeof text; ++i)
                name[i] = (Vst::TChar) text[i];
            return kResultOk;
        }
        tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
        {
            *obj = nullptr;
            // The host creates no objects for the plug-in: a request for a message, for instance,
            // gets null and a failure code.
            return kResultFalse;
        }
    };

    #undef KELVO_UNCOUNTED_REFERENCES

    // The built module, loaded and entered as a host does, with its factory; left again on
    // destruction. `error` says why when `factory` is null.
    class Module
    {
    public:
        explicit Module (const std::string& bundle) : library (binaryOf (bundle))
        {
            if (! library.isLoaded())
            {
                error = library.error;
                return;
            }
#if defined(_WIN32)
            const auto entered = [this] { const auto entry = library.symbol<bool (*)()> ("InitDll"); return entry != nullptr && entry(); };
#else
            const auto entered = [this] { const auto entry = library.symbol<bool (*) (void*)> ("ModuleEntry"); return entry != nullptr && entry (library.nativeHandle()); };
#endif
            const auto getFactory = library.symbol<IPluginFactory* (*)()> ("GetPluginFactory");
            if (getFactory == nullptr || ! entered() || (factory = getFactory()) == nullptr)
                error = "no VST3 entry points";
        }

        ~Module()
        {
            if (factory != nullptr)
                factory->release();
#if defined(_WIN32)
            if (auto exit = library.symbol<bool (*)()> ("ExitDll"))
                exit();
#else
            if (auto exit = library.symbol<bool (*)()> ("ModuleExit"))
                exit();
#endif
        }

        // A copy would release the factory and close the handle a second time.
        Module (const Module&) = delete;
        Module& operator= (const Module&) = delete;

    private:
        // The bundle's binary for the system and architecture this host is built for, as VST3 names them.
        static std::string binaryOf (const std::string& bundle)
        {
#if defined(_WIN32)
            const auto* architecture = "x86_64-win";
            const auto* suffix = ".vst3";
#elif defined(__aarch64__)
            const auto* architecture = "aarch64-linux";
            const auto* suffix = ".so";
#else
            const auto* architecture = "x86_64-linux";
            const auto* suffix = ".so";
#endif
            return (std::filesystem::path (bundle) / "Contents" / architecture
                    / (std::filesystem::path (bundle).stem().string() + suffix)).string();
        }

        SharedLibrary library; // first in, last out

    public:
        IPluginFactory* factory = nullptr;
        std::string error;
    };

    // The plug-in's component and edit controller, connected, set up for processing in blocks of
    // `blockSize` with the given layout on its input and output, and active.
    class Plugin
    {
        Module module; // first in, last out: everything below comes from it

    public:
        Plugin (const std::string& bundle, double sampleRate, int32 blockSize,
                Vst::SpeakerArrangement layout = Vst::SpeakerArr::kStereo)
            : module (bundle), hostChannels (Vst::SpeakerArr::getChannelCount (layout)),
              input (2, std::vector<float> ((size_t) blockSize)), output (input), numSamples (blockSize)
        {
            // Reports a failure but lets the test go on, since a constructor cannot return; the
            // test asks isLoaded() before it uses the instance.
            if (! open (sampleRate, blockSize, layout))
                ADD_FAILURE() << "cannot host the VST3 module: " << failure;
        }

        ~Plugin()
        {
            // The reverse of the end of open(): processing stops before the component goes
            // inactive, and both come before the interfaces are released.
            if (processor != nullptr)
            {
                processor->setProcessing (false);
                component->setActive (false);
                processor->release();
            }
            // Each side lets go of the other while both still exist.
            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->disconnect (controllerPoint);
                controllerPoint->disconnect (componentPoint);
            }
            // Each queryInterface in open() added a reference of its own, apart from those of the
            // component and the controller. The null checks cover an open() that stopped halfway.
            for (FUnknown* point : { static_cast<FUnknown*> (componentPoint), static_cast<FUnknown*> (controllerPoint) })
                if (point != nullptr)
                    point->release();
            // terminate() comes before release(), as the last release may destroy the object.
            if (controller != nullptr)
            {
                controller->terminate();
                controller->release();
            }
            if (component != nullptr)
            {
                component->terminate();
                component->release();
            }
        }

        // The processor is the last interface open() asks for, so having it means that the
        // component, the controller and their connection points are there too.
        bool isLoaded() const { return processor != nullptr; }

        std::string saveState()
        {
            MemoryStream stream;
            component->getState (&stream);
            return stream.bytes;
        }

        // What a host does when it opens a project: the component's state, then the same bytes
        // for the controller, once as the component's and once as its own (a damaged project may
        // mix them up).
        void restoreState (const std::string& bytes, bool sizeableStream = true)
        {
            // A stream for each call, because reading moves the position: with a shared one the
            // second reader would start where the first stopped.
            MemoryStream forComponent (bytes, sizeableStream), forController (bytes, sizeableStream),
                asControllerState (bytes, sizeableStream);
            component->setState (&forComponent);
            controller->setComponentState (&forController);
            controller->setState (&asControllerState);
        }

        // A value from the host's side of the controller: a control moved or an automation read.
        void setFromController (Vst::ParamID id, double value) { controller->setParamNormalized (id, value); }

        // What a host does when the latency changed: processing stopped, the component made
        // inactive and active again, processing started.
        bool restart()
        {
            processor->setProcessing (false);
            component->setActive (false);
            // Only the result of activating again is passed on, as that is the step in which the
            // plug-in prepares anew.
            const auto active = component->setActive (true) == kResultOk;
            processor->setProcessing (true);
            return active;
        }
        double valueOf (Vst::ParamID id) { return controller->getParamNormalized (id); }

        // The editor's view, as a host makes it before embedding it; the host owns it.
        IPlugView* createView() { return controller->createView (Vst::ViewType::kEditor); }

        // The text the controller shows for a normalised value (plain ASCII here).
        std::string textOf (Vst::ParamID id, double value)
        {
            // Zeroed first, so toAscii() finds an end and gives an empty text if the controller
            // writes nothing.
            Vst::String128 text {};
            controller->getParamStringByValue (id, value, text);
            return toAscii (text);
        }

        // One block (or its first `frames` samples) of a sine at a quarter of full scale (another
        // in each channel) on `hostChannels` channels per bus, with the given changes at its start;
        // the result is in `output`, which starts out as noise so that a channel left unwritten
        // shows. `counts` holds the heap allocations, locks and writes the plug-in made.
        void process (const std::vector<std::pair<Vst::ParamID, double>>& changes = {}, int32 frames = 0)
        {
            frames = frames > 0 ? std::min (frames, numSamples) : numSamples;
            changesIn.clear();
            for (const auto& [id, value] : changes)
                changesIn.add (id, value);
            changesOut.clear();

            for (size_t c = 0; c < input.size(); ++c)
                for (size_t i = 0; i < (size_t) frames; ++i)
                {
                    input[c][i] = 0.25f * portableSine ((0.05f + 0.01f * (float) c) * (float) (phase + i));
                    output[c][i] = 0.5f - (float) ((phase + i * 7919) % 1000) / 1000.0f;
                }
            phase += (size_t) frames;

            float* in[] = { input[0].data(), input[1].data() };
            float* out[] = { output[0].data(), output[1].data() };
            Vst::AudioBusBuffers inputBus {}, outputBus {};
            inputBus.numChannels = outputBus.numChannels = hostChannels;
            inputBus.channelBuffers32 = in;
            outputBus.channelBuffers32 = out;

            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = frames;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inputBus;
            data.outputs = &outputBus;
            data.inputParameterChanges = &changesIn;
            data.outputParameterChanges = &changesOut;
            AllocationCounter::arm();
            processor->process (data);
            counts = AllocationCounter::disarmAll();
        }

        bool outputIsFinite() const { return allFinite (output); }

        uint32 latencySamples() { return processor->getLatencySamples(); }

        std::vector<Vst::ParameterInfo> parameters;
        ParameterChanges changesOut;
        AllocationCounter::Counts counts;
        // Channels per bus in process(), at first those of the layout. A test may change it to
        // differ from what was agreed, but not beyond 2, the number of buffers.
        int32 hostChannels;
        std::vector<std::vector<float>> input, output;

    private:
        // Leaves what it has obtained in the members when a step fails, so the destructor can
        // clean up after a partial start. The order follows the VST3 life cycle: create,
        // initialise, connect, set up, activate, process.
        bool open (double sampleRate, int32 blockSize, Vst::SpeakerArrangement layout)
        {
            if (module.factory == nullptr)
                return fail (module.error.c_str());
            auto* factory = module.factory;

            PClassInfo info {};
            // Takes the first audio effect class and passes over the factory's other classes; if
            // creating it fails, the search goes on.
            for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
                if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
            if (component == nullptr || component->initialize (&host) != kResultOk)
                return fail ("no component");

            // The component names the class of its controller, which is created from the same
            // factory as a separate object.
            TUID controllerId {};
            if (component->getControllerClassId (controllerId) != kResultOk
                || factory->createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&controller)) != kResultOk
                || controller->initialize (&host) != kResultOk)
                return fail ("no edit controller");

            // The results aren't needed: the pointers start as null and are checked together
            // below.
            component->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&componentPoint));
            controller->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&controllerPoint));
            if (componentPoint == nullptr || controllerPoint == nullptr)
                return fail ("no connection points");
            // Both directions are needed, since each side sends its messages to the peer it was
            // given.
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);

            // Read once and kept in the controller's order, so tests can address parameters by
            // index.
            for (int32 i = 0; i < controller->getParameterCount(); ++i)
            {
                Vst::ParameterInfo p {};
                controller->getParameterInfo (i, p);
                parameters.push_back (p);
            }

            component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor));
            // One bus each way with the same layout. Arrangement, setup and bus activation come
            // before setActive(), because a component must be inactive while they change.
            Vst::SpeakerArrangement inputs[] = { layout }, outputs[] = { layout };
            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
            if (processor == nullptr || processor->setBusArrangements (inputs, 1, outputs, 1) != kResultTrue
                || processor->setupProcessing (setup) != kResultOk
                || component->activateBus (Vst::kAudio, Vst::kInput, 0, true) != kResultOk
                || component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) != kResultOk
                || component->setActive (true) != kResultOk)
                return fail ("cannot set up processing");
            processor->setProcessing (true);
            return true;
        }

        // Returns false so that open() can report and leave in a single statement; the text is
        // copied, so the pointer need not last.
        bool fail (const char* why)
        {
            failure = why;
            return false;
        }

        std::string failure;

        // Both plug-in objects receive its address in initialize(). It outlives them, since the
        // destructor's body terminates them before members are destroyed.
        HostApplication host;
        Vst::IComponent* component = nullptr;
        Vst::IEditController* controller = nullptr;
        Vst::IConnectionPoint* componentPoint = nullptr;
        Vst::IConnectionPoint* controllerPoint = nullptr;
        Vst::IAudioProcessor* processor = nullptr;
        ParameterChanges changesIn;

        // The block size agreed in setupProcessing(), and the upper limit for the frames of a call
        // to process().
        int32 numSamples;
        // Samples played so far, from which process() computes the sine and the noise.
        size_t phase = 0;
    };
}
