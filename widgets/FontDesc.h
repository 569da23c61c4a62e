// The font request passed by value to widget creators: face, point size, colour and style flags.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>

// Font request (272 bytes, passed by value). Code that builds one starts from the defaults and
// overwrites fields.
struct Font_Desc
{
    char face[260]; // face name, code page 936, NUL-terminated (at most 259 bytes)
    int size;       // point size
    DWORD color;    // ARGB text colour
    bool bold;      // bold face
    bool italic;    // italic face
    bool antialias; // grey-level glyphs
    char reserved;  // pad byte, always 0

    // Face "宋体" (the classic Song face), size 16, colour 0xFFFFFFFF, no style flags.
    Font_Desc();
    // Copies face (null keeps the default face) cut to 259 bytes on a character boundary.
    void SetFace(const char* faceName);
};

static_assert(sizeof(Font_Desc) == 272);
static_assert(offsetof(Font_Desc, size) == 260 && offsetof(Font_Desc, color) == 264);
static_assert(offsetof(Font_Desc, bold) == 268 && offsetof(Font_Desc, antialias) == 270);
