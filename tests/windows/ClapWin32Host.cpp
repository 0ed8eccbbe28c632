// A bare CLAP host for Windows, on nothing but CLAP's headers and Win32: it loads the .clap it is
// given, checks its parameters, runs its audio and saves its state, as the Linux tests do through
// their bare host, and embeds its editor in a Win32 window of its own at the plug-in's size, where
// it must be drawn in full, and at set_scale (2), pumping the window messages as a host's main
// thread does. Run under Wine by
// tests/windows/test-windows; prints each finding and ends with a non-zero status on any failure.
// Into FOLDER it writes the saved state (state), the sine it played (input.wav) and what came out
// (output.f32: the samples alone), both stereo, interleaved 32-bit floats at 48 kHz, for the test to
// hold against the Linux CLAP's render of the same input.
// Usage: ClapWin32Host PLUGIN.clap FOLDER
#include "Win32Picture.h"

#include <clap/entry.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    using win32picture::pumpMessages;

    // Only check() adds to this count, and main turns it into the exit status at the end. A failed
    // check doesn't stop the run, so one run can report several findings.
    int failures = 0;

    // Returns nothing, so code that needs the checked pointer has to test it again itself, as main
    // does for the entry and the plug-in.
    void check (bool ok, const char* what)
    {
        std::printf ("%s: %s\n", ok ? "ok" : "FAIL", what);
        failures += ok ? 0 : 1;
    }

    // Null for every id: the plug-in has to work without any host extension.
    const void* hostExtension (const clap_host_t*, const char*) { return nullptr; }
    // One empty function stands in for all three requests (restart, process, callback), so asking
    // for any of them has no effect here.
    void hostRequest (const clap_host_t*) {}

    // Kept at namespace scope because the plug-in holds on to this pointer from create_plugin
    // until it is destroyed.
    const clap_host_t host { CLAP_VERSION_INIT, nullptr, "ClapWin32Host", "Brenwick", "", "1",
                             hostExtension, hostRequest, hostRequest, hostRequest };

    // True only if the file opened, took every byte and closed without error. fclose is tested
    // before written, so the file is closed after a short write too, and an error that only shows
    // when the buffer is flushed still counts. The "b" keeps Windows from turning each 0x0a byte
    // into 0x0d 0x0a.
    bool writeFile (const std::string& path, const void* data, size_t size)
    {
        auto* file = std::fopen (path.c_str(), "wb");
        const auto written = file != nullptr && std::fwrite (data, 1, size, file) == size;
        return file != nullptr && std::fclose (file) == 0 && written;
    }

    // A WAV file of 32-bit float samples, stereo at 48 kHz.
    bool writeWav (const std::string& path, const std::vector<float>& samples)
    {
        const auto bytes = (uint32_t) (samples.size() * sizeof (float));
        std::vector<char> file;
        const auto put = [&file] (const void* data, size_t size)
                         { file.insert (file.end(), static_cast<const char*> (data), static_cast<const char*> (data) + size); };
        // Copies the integer as it lies in memory, which on Windows is the little-endian order WAV
        // asks for.
        const auto word = [&put] (uint32_t v) { put (&v, 4); };
        const auto half = [&put] (uint16_t v) { put (&v, 2); };
        // 36 is what follows the RIFF size field before the samples: 4 for "WAVE", 24 for the fmt
        // chunk with its header, 8 for the data chunk's header. The 40 blocks of process() make
        // 20480 frames of 8 bytes, so bytes is 163840 and the RIFF size 163876.
        put ("RIFF", 4); word (36 + bytes); put ("WAVEfmt ", 8); word (16);
        // Format 3 is IEEE float; then 2 channels, the rate, 384000 bytes a second, 8 bytes a
        // frame and 32 bits a sample.
        half (3); half (2); word (48000); word (48000 * 8); half (8); half (32);
        put ("data", 4); word (bytes);
        put (samples.data(), bytes);
        return writeFile (path, file.data(), file.size());
    }

    // Collects the state in memory first, so that no file is made when the save fails or yields
    // nothing.
    bool writeState (const clap_plugin_t* plugin, const clap_plugin_state_t* state, const std::string& path)
    {
        struct Out { std::vector<char> bytes; } out;
        // The callback is a plain function pointer, so the lambda can't capture and finds its
        // buffer through ctx. The plug-in may save in several pieces: each is appended in order,
        // and returning the full size tells it that all was taken.
        clap_ostream_t stream { &out, [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
        {
            auto& bytes = static_cast<Out*> (s->ctx)->bytes;
            bytes.insert (bytes.end(), static_cast<const char*> (data), static_cast<const char*> (data) + size);
            return (int64_t) size;
        } };
        return state->save (plugin, &stream) && ! out.bytes.empty() && writeFile (path, out.bytes.data(), out.bytes.size());
    }

    // Needs a plug-in that is activated and has started processing. Plays 40 blocks of 512 frames,
    // about 0.43 seconds, through one stereo input and one stereo output.
    void process (const clap_plugin_t* plugin, const std::string& folder)
    {
        // Must not exceed the largest block main names in activate(), also 512.
        constexpr uint32_t frames = 512;
        std::vector<float> left (frames), right (frames), outLeft (frames), outRight (frames);
        // These point into the vectors' storage, so the four vectors must not be resized while
        // blocks run.
        float* ins[] { left.data(), right.data() };
        float* outs[] { outLeft.data(), outRight.data() };
        clap_audio_buffer_t input { ins, nullptr, 2, 0, 0 }, output { outs, nullptr, 2, 0, 0 };
        clap_input_events_t noEvents { nullptr, [] (const clap_input_events_t*) -> uint32_t { return 0; },
                                       [] (const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; } };
        clap_output_events_t discard { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return true; } };
        clap_process_t data {};
        data.frames_count = frames;
        // -1 tells the plug-in that no steady sample clock is available; the transport stays null
        // from the {} above, which stands for a free-running host.
        data.steady_time = -1;
        data.audio_inputs = &input;
        data.audio_outputs = &output;
        data.audio_inputs_count = data.audio_outputs_count = 1;
        data.in_events = &noEvents;
        data.out_events = &discard;

        std::vector<float> played, heard;
        double peak = 0.0;
        bool finite = true;
        for (int block = 0; block < 40; ++block)
        {
            // The phase comes from the frame's place in the whole run, not in the block: block 1
            // starts at frame 512, so the sine goes on without a jump at block borders.
            for (uint32_t i = 0; i < frames; ++i)
                left[i] = right[i] = 0.5f * (float) std::sin (2.0 * 3.14159265358979 * 440.0 * (block * frames + i) / 48000.0);
            // A processing error has no check of its own; it fails the one for finite samples.
            if (plugin->process (plugin, &data) == CLAP_PROCESS_ERROR)
                finite = false;
            for (uint32_t i = 0; i < frames; ++i)
            {
                // finite never turns true again once a sample has failed. fmax passes over a NaN,
                // so peak stays usable and the NaN shows in finite alone. The output is kept as it
                // came, with any latency still in it.
                finite = finite && std::isfinite (outLeft[i]) && std::isfinite (outRight[i]);
                peak = std::fmax (peak, std::fabs (outLeft[i]));
                played.insert (played.end(), { left[i], right[i] });
                heard.insert (heard.end(), { outLeft[i], outRight[i] });
            }
        }
        check (writeWav (folder + "/input.wav", played)
                   && writeFile (folder + "/output.f32", heard.data(), heard.size() * sizeof (float)),
               "the sine and what came out written");
        check (finite, "40 blocks of a sine processed, every sample a finite number");
        // The sine goes in at a peak of 0.5, so this asks for only a fiftieth of it, and on the
        // left channel alone: it tells sound from silence, not the right level.
        check (peak > 0.01, "the sine comes out");
    }

    // Keeps to the order of an embedding host: create, size, parent, show, rescale, destroy. Only
    // a failed create ends it early, as there is then no editor to destroy.
    void editor (const clap_plugin_t* plugin, const clap_plugin_gui_t* gui)
    {
        check (gui->is_api_supported (plugin, CLAP_WINDOW_API_WIN32, false), "the editor embeds in a Win32 window");
        if (! gui->create (plugin, CLAP_WINDOW_API_WIN32, false))
        {
            check (false, "the editor is made for a Win32 parent");
            return;
        }
        uint32_t width = 0, height = 0;
        check (gui->get_size (plugin, &width, &height) && width == 800 && height == 400, "the editor is 800x400");
        std::printf ("    size: %ux%u\n", width, height);

        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.lpszClassName = L"ClapWin32HostWindow";
        RegisterClassW (&windowClass);
        // Large enough to hold the editor at scale 2, 1600x800, inside the frame and title bar.
        auto* parent = CreateWindowExW (0, windowClass.lpszClassName, L"Kelvo", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                        0, 0, 1700, 900, nullptr, nullptr, windowClass.hInstance, nullptr);
        clap_window_t window { CLAP_WINDOW_API_WIN32, {} };
        window.win32 = parent;
        check (parent != nullptr && gui->set_parent (plugin, &window), "the editor takes the Win32 parent");
        check (gui->show (plugin), "the editor shows");
        // Windows made on this thread get their queued messages, painting included, only while it
        // pumps them, so each wait here pumps instead of sleeping.
        pumpMessages (1500);

        // With no class or title given this finds the first child of any kind; the host puts none
        // in the parent, so it is the editor's. It may be null, which the steps below allow for.
        HWND child = FindWindowExW (parent, nullptr, nullptr, nullptr);
        RECT area {};
        check (child != nullptr && GetClientRect (child, &area) && area.right == 800 && area.bottom == 400,
               "the editor's window is a child of the parent, 800x400");
        std::printf ("    child window: %ldx%ld\n", area.right, area.bottom);

        // Drawn within a few seconds, as a host's user would see it.
        win32picture::Picture picture;
        // Takes up to 50 pictures with messages pumped in between and stops at the first complete
        // one. The last picture is kept, so a failure can print what was seen.
        for (int tries = 0; child != nullptr && tries < 50 && ! (picture = win32picture::pictureOf (child)).drawnInFull(); ++tries)
            pumpMessages (200);
        check (picture.drawnInFull(), "the editor is drawn in full: artwork and knobs, and every value box's text");
        std::printf ("    %d of 320000 pixels not black; white text pixels in the value boxes:", picture.lit);
        for (const auto count : picture.textPixels)
            std::printf (" %d", count);
        std::printf ("\n");

        check (gui->set_scale (plugin, 2.0) && gui->get_size (plugin, &width, &height) && width == 1600 && height == 800,
               "at set_scale (2) the editor is 1600x800");
        std::printf ("    size at scale 2: %ux%u\n", width, height);
        pumpMessages (500);
        // Asks the same window handle as before, so the editor has to resize its window in place;
        // one that only reports the new size through get_size fails here.
        check (child != nullptr && GetClientRect (child, &area) && area.right == 1600 && area.bottom == 800,
               "its window follows, 1600x800");
        // Each step says when it starts, so that a hang shows where.
        std::printf ("closing the editor\n");
        // Goes before the parent, because DestroyWindow also destroys child windows and would take
        // the editor's window away while the plug-in still uses it.
        gui->destroy (plugin);
        pumpMessages (200);
        DestroyWindow (parent);
    }
}

// Exit status: 0 if all checks passed, 1 if any failed or the plug-in could not be made, 2 for a
// wrong command line.
int main (int argc, char** argv)
{
    // Unbuffered, so that lines already printed aren't lost if the plug-in crashes or hangs the
    // process.
    std::setvbuf (stdout, nullptr, _IONBF, 0);
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: ClapWin32Host PLUGIN.clap FOLDER\n");
        return 2;
    }
    auto* module = LoadLibraryA (argv[1]);
    const auto* entry = module != nullptr ? reinterpret_cast<const clap_plugin_entry_t*> (GetProcAddress (module, "clap_entry")) : nullptr;
    check (entry != nullptr && entry->init (argv[1]), "the module loads and its entry initialises");
    if (entry == nullptr)
        return 1;
    const auto* factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    // Exactly one plug-in is accepted: with none or two the descriptor stays null, no plug-in is
    // created and main ends with 1 below.
    const auto* descriptor = factory != nullptr && factory->get_plugin_count (factory) == 1 ? factory->get_plugin_descriptor (factory, 0) : nullptr;
    check (descriptor != nullptr, "one plug-in in the factory");
    const auto* plugin = descriptor != nullptr ? factory->create_plugin (factory, &host, descriptor->id) : nullptr;
    check (plugin != nullptr && plugin->init (plugin), "the plug-in is made and initialised");
    if (plugin == nullptr)
        return 1;

    const auto* params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
    check (params != nullptr && params->count (plugin) == 8, "8 parameters");
    // get_info goes by index, the value and its text by the id found there; the two need not be
    // equal.
    for (uint32_t i = 0; params != nullptr && i < params->count (plugin); ++i)
    {
        clap_param_info_t info {};
        double value = 0.0;
        char text[64] = {};
        const auto ok = params->get_info (plugin, i, &info) && params->get_value (plugin, info.id, &value)
                        && params->value_to_text (plugin, info.id, value, text, sizeof (text));
        check (ok, "a parameter's value and text");
        std::printf ("    %s = %g (%s)\n", info.name, value, text);
    }

    // Blocks may be 32 to 512 frames long from here until deactivate().
    check (plugin->activate (plugin, 48000.0, 32, 512) && plugin->start_processing (plugin), "activated at 48 kHz");
    const auto* latency = static_cast<const clap_plugin_latency_t*> (plugin->get_extension (plugin, CLAP_EXT_LATENCY));
    check (latency != nullptr, "a latency");
    if (latency != nullptr)
        std::printf ("    latency: %u samples\n", latency->get (plugin));
    process (plugin, argv[2]);
    plugin->stop_processing (plugin);
    plugin->deactivate (plugin);

    // Saved after the audio run but before the editor opens, so nothing the editor does can get
    // into the state file.
    const auto* state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
    check (state != nullptr && writeState (plugin, state, std::string (argv[2]) + "/state"), "the state saved");

    const auto* gui = static_cast<const clap_plugin_gui_t*> (plugin->get_extension (plugin, CLAP_EXT_GUI));
    check (gui != nullptr, "an editor");
    if (gui != nullptr)
        editor (plugin, gui);

    std::printf ("destroying the plug-in\n");
    // The plug-in goes before deinit(), which ends the use of the module it came from.
    plugin->destroy (plugin);
    entry->deinit();
    std::printf ("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
