// The process's clipboard source for edit boxes.
#include "widgets/Clipboard.h"

namespace
{
IClipboard* g_clipboard = nullptr; // borrowed; set by the program or a test
}

void SetClipboard(IClipboard* clipboard)
{
    g_clipboard = clipboard;
}

IClipboard* GetClipboard()
{
    return g_clipboard;
}
