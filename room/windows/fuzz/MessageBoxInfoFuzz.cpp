// Fuzz target: the message dialog's record and its text measuring.
#include "room/windows/MessageBoxDlg.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    room::tagMessageBoxInfo info;
    if (room::ParseMessageBoxInfo({data, size}, info))
    {
        const room::MessageTextSize text = room::MeasureText(info.text);
        (void)text;
    }
    (void)room::MeasureText(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
