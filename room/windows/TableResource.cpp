// Loading a game's table look.
#include "room/windows/TableResource.h"

#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <vector>

namespace room
{
namespace
{

// Loads the pictures and layout of one game's table and publishes them as one record. Load first
// empties the record, then gathers everything in local variables and copies them to the members
// after the last check, so a failure at any step leaves the record empty with an error code.
// LoadPicture decodes each file into one pixel format and can key out magenta. The checks run in a
// fixed order, so the first one to fail decides which error is reported.
constexpr const char* kLog = "TableResource";
constexpr std::size_t kMaxPictureBytes = 16u << 20;

std::string LastPart(const std::string& folder)
{
    std::string f = platform::ToSlashes(folder);
    // The size test keeps a lone "/" from being stripped to nothing; "games/abc//" becomes
    // "games/abc" and yields "abc".
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    const auto slash = f.rfind('/');
    return slash == std::string::npos ? f : f.substr(slash + 1);
}

} // namespace

QImage CTableResource::LoadPicture(const std::string& path, bool keyed)
{
    std::vector<std::uint8_t> bytes;
    if (!platform::ReadFileCapped(path, bytes, kMaxPictureBytes))
        return {};
    // The format is sniffed from the content: ".sdk" and ".BMP" files may hold any picture.
    QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
    if (image.isNull())
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "%s (%zu bytes) does not decode", path.c_str(),
                 bytes.size());
        return {};
    }
    // The keying loop reads each pixel as one 32-bit QRgb, so the conversion has to come first.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (keyed)
    {
        for (int y = 0; y < image.height(); ++y)
        {
            // Rows are fetched one by one because an image line may be padded. An opaque
            // 0xFFFF00FF becomes 0, which is fully transparent in premultiplied form; 0xFFFE00FF
            // stays as it is.
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((line[x] & 0x00FFFFFFu) == 0x00FF00FFu && qAlpha(line[x]) == 255)
                    line[x] = 0;
        }
    }
    return image;
}

bool CTableResource::Fail(TableResourceError error)
{
    // Reset also clears both error fields, so the reason is stored after it. For the same reason
    // Load sets m_layoutError only after calling Fail.
    Reset();
    m_error = error;
    return false;
}

bool CTableResource::Load(const std::string& gameFolder, const std::string& themeBase)
{
    Reset();
    tagTableLayout layout;
    const TableLayoutError layoutError = LoadTableLayout(gameFolder, layout);
    if (layoutError != TableLayoutError::None)
    {
        (void)Fail(TableResourceError::Layout);
        m_layoutError = layoutError;
        return false;
    }
    const auto in = [&](const char* name) { return platform::JoinPath(gameFolder, name); };
    const auto theme = [&](const char* name) { return platform::JoinPath(themeBase, name); };

    QImage player;
    // The comparison is exact, including upper and lower case.
    const bool special = LastPart(gameFolder) == kSpecialGame;
    if (special)
    {
        player = LoadPicture(in("Player.BMP"), false);
        if (player.isNull())
            return Fail(TableResourceError::Player);
    }
    QImage lock = LoadPicture(in("Locker.BMP"), true);
    // The game's own picture wins; the theme's is tried only when it is absent or does not decode.
    if (lock.isNull())
        lock = LoadPicture(theme("Themes/Lobby/TABLE_LOCK.bmp"), true);
    if (lock.isNull())
        return Fail(TableResourceError::Lock);
    QImage ready = LoadPicture(in("UserReady.BMP"), true);
    if (ready.isNull())
        ready = LoadPicture(theme("Themes/Lobby/TABLE_READY.bmp"), true);
    if (ready.isNull())
        return Fail(TableResourceError::Ready);
    QImage play = LoadPicture(in("GamePlay.sdk"), false);
    if (play.isNull())
        return Fail(TableResourceError::PlayTable);
    QImage wait = LoadPicture(in("GameWait.sdk"), false);
    if (wait.isNull() || wait.width() > 0xFFFF || wait.height() > 0xFFFF)
        return Fail(TableResourceError::WaitTable);
    // The layout can be checked only now, because the cell it must fit takes its size from the
    // waiting picture.
    if (!LayoutFitsCell(layout, wait.width(), wait.height()))
    {
        LAND_LOG(platform::LogLevel::Warning, "TableLayout", "%s: %s (%d x %d)", gameFolder.c_str(),
                 TableLayoutErrorText(TableLayoutError::OutsideCell), wait.width(), wait.height());
        (void)Fail(TableResourceError::Layout);
        m_layoutError = TableLayoutError::OutsideCell;
        return false;
    }

    m_layout = layout;
    m_special = special;
    m_player = player;
    m_lock = lock;
    m_ready = ready;
    m_play = play;
    m_wait = wait;
    // A decoded picture is at least 1 x 1, so both sizes are nonzero here and IsEmpty turns false;
    // pixel (0, 0) exists too.
    m_cellWidth = wait.width();
    m_cellHeight = wait.height();
    m_background = QColor::fromRgb(wait.pixel(0, 0));
    return true;
}

void CTableResource::Reset()
{
    m_cellWidth = 0;
    m_cellHeight = 0;
    m_background = QColor();
    m_layout = tagTableLayout{};
    m_special = false;
    m_lock = QImage();
    m_play = QImage();
    m_ready = QImage();
    m_wait = QImage();
    m_player = QImage();
    m_error = TableResourceError::None;
    m_layoutError = TableLayoutError::None;
}

} // namespace room
