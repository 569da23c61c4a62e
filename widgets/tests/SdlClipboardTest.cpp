// The SDL clipboard hands its UTF-8 text on in code page 936.
#include "widgets/SdlClipboard.h"
#include "widgets/tests/WidgetTestKit.h"

#include <SDL.h>

namespace
{

TEST(SdlClipboard, ReadsDesktopTextAsGbk)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SdlClipboard clipboard;
    ASSERT_EQ(SDL_SetClipboardText("ab\xE4\xB8\xAD"), 0) << SDL_GetError(); // "ab中" in UTF-8
    EXPECT_EQ(clipboard.GetText(), std::optional<std::string>("ab" + widgets_test::Gbk("中")));
    ASSERT_EQ(SDL_SetClipboardText(""), 0);
    EXPECT_EQ(clipboard.GetText(), std::nullopt);
    SDL_Quit();
}

} // namespace
