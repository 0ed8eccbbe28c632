#pragma once

// A plug-in's binary, loaded as a host loads it (dlopen on Linux, LoadLibrary on Windows) and
// unloaded on destruction; `error` says why when it did not load.
#if defined(_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

#include <string>

class SharedLibrary
{
public:
    explicit SharedLibrary (const std::string& path)
    {
#if defined(_WIN32)
        handle = LoadLibraryA (path.c_str());
        if (handle == nullptr)
            error = "LoadLibrary failed on " + path + " (error " + std::to_string (GetLastError()) + ")";
#else
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            error = dlerror();
#endif
    }

    ~SharedLibrary()
    {
#if defined(_WIN32)
        if (handle != nullptr)
            FreeLibrary (handle);
#else
        if (handle != nullptr)
            dlclose (handle);
#endif
    }

    SharedLibrary (const SharedLibrary&) = delete;
    SharedLibrary& operator= (const SharedLibrary&) = delete;

    bool isLoaded() const { return handle != nullptr; }
    void* nativeHandle() const { return (void*) handle; }

    // The exported symbol, or null.
    template <typename Pointer>
    Pointer symbol (const char* name) const
    {
#if defined(_WIN32)
        return handle != nullptr ? reinterpret_cast<Pointer> (reinterpret_cast<void*> (GetProcAddress (handle, name))) : nullptr;
#else
        return handle != nullptr ? reinterpret_cast<Pointer> (dlsym (handle, name)) : nullptr;
#endif
    }

    std::string error;

private:
#if defined(_WIN32)
    HMODULE handle = nullptr;
#else
    void* handle = nullptr;
#endif
};
