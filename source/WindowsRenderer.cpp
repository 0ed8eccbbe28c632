/*
 * Tries once per process whether a composition swap chain can be made, and moves an editor's
 * window to the software renderer where it cannot. The trial's objects are released before its
 * answer is used.
 */
#include "WindowsRenderer.h"

#include <d3d11.h>
#include <dxgi1_3.h>

namespace windowsrenderer
{
    namespace
    {
        // Owns one COM reference; null, as after a failed creation, is left alone. Locals go in
        // reverse order, so the swap chain is released before the factory and device.
        template <typename Interface>
        struct Released
        {
            Interface* pointer = nullptr;
            ~Released() { if (pointer != nullptr) pointer->Release(); }
        };

        // What JUCE's Direct2D renderer needs to present: a Direct3D 11 device with BGRA surfaces
        // and a swap chain for composition on it.
        bool direct2DCanPresent()
        {
            Released<ID3D11Device> device;
            if (FAILED (D3D11CreateDevice (nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                           nullptr, 0, D3D11_SDK_VERSION, &device.pointer, nullptr, nullptr)))
                return false;
            Released<IDXGIFactory2> factory;
            if (FAILED (CreateDXGIFactory2 (0, __uuidof (IDXGIFactory2), reinterpret_cast<void**> (&factory.pointer))))
                return false;
            DXGI_SWAP_CHAIN_DESC1 description {};
            // Composition has no window to take a size from, so one must be given.
            description.Width = description.Height = 8;
            description.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
            description.SampleDesc.Count = 1;
            description.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
            description.BufferCount = 2;
            description.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
            description.AlphaMode = DXGI_ALPHA_MODE_PREMULTIPLIED;
            Released<IDXGISwapChain1> chain;
            return SUCCEEDED (factory.pointer->CreateSwapChainForComposition (device.pointer, &description, nullptr, &chain.pointer));
        }
    }

    void chooseFor (juce::Component& editor)
    {
        // Ahead of the peer test, so the trial runs at the first call even without a window.
        static const bool direct2D = direct2DCanPresent();
        auto* peer = editor.getPeer();
        if (direct2D || peer == nullptr)
            return;
        // indexOf() gives -1 for a missing name; the window then keeps its engine.
        if (const auto software = peer->getAvailableRenderingEngines().indexOf ("Software Renderer"); software >= 0)
            peer->setCurrentRenderingEngine (software);
    }
}
