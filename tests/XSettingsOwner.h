#pragma once

#include <memory>
#include <vector>

// An X client of the test's own that owns the default screen's XSETTINGS selection, as a desktop's
// settings daemon does, and publishes whatever bytes the test gives as its settings. Xlib stays in
// the .cpp: its macros (None, Bool) break the headers included after it.
class XSettingsOwner
{
public:
    XSettingsOwner();
    ~XSettingsOwner();

    bool connected() const;

    // The selection's owner before the test took it, 0 for none.
    unsigned long previousOwner() const;

    // Only on a display of the test's own: taking a desktop's selection would stop its daemon.
    bool take();

    // Replaces the property and waits until the server has it, before anyone reads it.
    void publish (const std::vector<unsigned char>& bytes);

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
