// The desktop clipboard through SDL, converted to code page 936.
#pragma once

#include "widgets/Clipboard.h"

// Reads the desktop clipboard (SDL's video subsystem must be running). Main thread only.
class SdlClipboard final : public IClipboard
{
public:
    [[nodiscard]] std::optional<std::string> GetText() override;
};
