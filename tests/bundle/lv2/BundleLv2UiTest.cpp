// The LV2's own window as a host embeds it (instance access, a parent window, idle calls): what
// changes in the plug-in reaches the host through the UI's write_function, since the plug-in never
// writes its input ports, and a port the host changes reaches the plug-in through port_event,
// without the host having to run it.
#include "EmbeddedLv2Ui.h"
#include "Lv2TestSupport.h"

using namespace lv2test;

TEST (BundleLv2Ui, ThePluginAndTheHostsPortsFollowEachOther)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EmbeddedUi window (*plugin);
    ASSERT_TRUE (window.isOpen());
    window.idle();
    EXPECT_TRUE (window.host.written.empty()) << "nothing has changed yet";

    // A state restored while the window is open (a preset the plug-in loads itself, say): every
    // changed value goes to its port, once.
    const auto moved = movedValues (*plugin);
    restoreValues (*plugin, moved);
    window.idle();
    std::map<uint32_t, float> expected;
    for (const auto& [symbol, value] : moved)
        expected[plugin->portIndex (symbol)] = value;
    EXPECT_EQ (window.host.written, expected);
    window.host.written.clear();
    window.idle();
    EXPECT_TRUE (window.host.written.empty()) << "nothing is written twice";

    // The host moves a port while it does not run the plug-in: the plug-in follows, and its UI
    // writes nothing back; a value that is no number changes nothing.
    window.portEvent (plugin->portIndex ("drive"), 18.0f);
    window.portEvent (plugin->portIndex ("mix"), std::numeric_limits<float>::quiet_NaN());
    window.idle();
    auto held = moved;
    held["drive"] = 18.0f;
    EXPECT_EQ (storedValues (*plugin), held);
    EXPECT_TRUE (window.host.written.empty()) << "the host's own change is not written back";

    // The same through run(), as hosts set ports while running.
    plugin->setControl ("texture", 70.0f);
    plugin->run();
    window.idle();
    held["texture"] = 70.0f;
    EXPECT_EQ (storedValues (*plugin), held);
    EXPECT_TRUE (window.host.written.empty()) << "the host's own change is not written back";
}
