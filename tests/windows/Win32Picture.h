#pragma once

// What a Win32 host's window shows of the editor, and the window messages a host's main thread
// dispatches meanwhile (JUCE's among them): shared by the Windows tests' bare hosts.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace win32picture
{
    // Window messages for a while, as a host's main thread dispatches them.
    inline void pumpMessages (DWORD milliseconds)
    {
        const auto end = GetTickCount() + milliseconds;
        while (GetTickCount() < end)
        {
            MSG message;
            while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
            {
                TranslateMessage (&message);
                DispatchMessageW (&message);
            }
            Sleep (10);
        }
    }

    // What the window shows, as 0x00RRGGBB, row by row from the top.
    inline std::vector<uint32_t> pixelsOf (HWND window, int width, int height)
    {
        std::vector<uint32_t> pixels ((size_t) width * (size_t) height);
        auto* screen = GetDC (window);
        auto* memory = CreateCompatibleDC (screen);
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof (info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        auto* bitmap = CreateDIBSection (memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        auto* previous = SelectObject (memory, bitmap);
        if (bits != nullptr && BitBlt (memory, 0, 0, width, height, screen, 0, 0, SRCCOPY))
            std::memcpy (pixels.data(), bits, pixels.size() * sizeof (uint32_t));
        SelectObject (memory, previous);
        DeleteObject (bitmap);
        DeleteDC (memory);
        ReleaseDC (window, screen);
        return pixels;
    }

    // The editor drawn in full at a scale: most of its area not black (the artwork and the knobs),
    // and in each knob's value box, 80x20 logical pixels centred at the top of the knob, the white
    // pixels of its text.
    struct Picture
    {
        int lit = 0, area = 0;
        std::vector<int> textPixels;

        bool drawnInFull() const
        {
            bool texts = ! textPixels.empty();
            for (const auto count : textPixels)
                texts = texts && count >= 5;
            return area > 0 && lit >= area / 2 && texts;
        }
    };

    inline Picture pictureOf (HWND window, int scale = 1)
    {
        struct Box { int x, y, width; };
        constexpr Box knobs[] { { 79, 82, 174 }, { 548, 82, 174 }, { 121, 292, 80 }, { 241, 292, 80 },
                                { 360, 292, 80 }, { 480, 292, 80 }, { 599, 292, 80 } };
        const auto width = 800 * scale, height = 400 * scale;
        const auto pixels = pixelsOf (window, width, height);
        const auto channel = [] (uint32_t pixel, int shift) { return (int) ((pixel >> shift) & 0xff); };
        Picture picture;
        picture.area = width * height;
        for (const auto pixel : pixels)
            picture.lit += channel (pixel, 16) + channel (pixel, 8) + channel (pixel, 0) > 48;
        for (const auto& knob : knobs)
        {
            int white = 0;
            for (int y = knob.y * scale; y < (knob.y + 20) * scale; ++y)
                for (int x = (knob.x + (knob.width - 80) / 2) * scale, end = x + 80 * scale; x < end; ++x)
                {
                    const auto pixel = pixels[(size_t) y * (size_t) width + (size_t) x];
                    white += channel (pixel, 16) > 200 && channel (pixel, 8) > 200 && channel (pixel, 0) > 200;
                }
            picture.textPixels.push_back (white);
        }
        return picture;
    }
}
