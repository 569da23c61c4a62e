// TreeSkin: icon table and icon pictures of the game tree.
#include "lobby/halvorin/TreeSkin.h"

#include "lobby/core/LobbyPaths.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/qt/SkinKit.h"

#include <QBitmap>
#include <QImage>

#include <string_view>

namespace halvorin
{

namespace
{
// Load turns the configured skin file into a table of relative icon paths plus a default, without
// opening a picture. IconPicture resolves an index through IconPath, lets Picture read and mask
// the file, then recolours the result. Two caches result: one by path in the file's own colours,
// one by index in the skin's colour, so a colour change need drop only the second. Load has to run
// first, because every path is joined to the folder it stores.
constexpr const char* kDefaultSkinFile = "LobbySkin/lobbytreeskin/treeskin.ini";
constexpr const char* kDefaultIcon = "LobbySkin/lobbytreeskin/treeicon/default.bmp";
constexpr int kMaxIcons = 1024;
} // namespace

bool IsSafeRelativePath(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.front() == '\\')
        return false;
    std::size_t start = 0;
    // Running while start equals the size makes a trailing separator count as an empty last part:
    // for "a/" the second pass starts at 2, finds nothing and refuses. For "a/b" start ends at 4,
    // past the size of 3.
    while (start <= path.size())
    {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part.empty() || part == "..")
            return false;
        start = end + 1;
    }
    return path.find('\0') == std::string::npos;
}

void TreeSkin::Load(const std::string& programFolder)
{
    // Clearing comes before the early returns, so after a failed load every index resolves to
    // kDefaultIcon instead of an entry of the previous skin.
    Clear();
    m_programFolder = programFolder;
    const lobby::CClientConfig cfg(std::string(), programFolder);
    const std::string skinFile = cfg.GetString("tree", "config", kDefaultSkinFile);
    const std::string skinPath = ProgramPath(skinFile);
    if (skinPath.empty())
    {
        LAND_LOG(platform::LogLevel::Warning, "halvorin", "tree skin path refused");
        return;
    }
    const auto doc = platform::LoadIniFile(skinPath);
    if (!doc)
    {
        LAND_LOG(platform::LogLevel::Warning, "halvorin", "no tree skin file %s", skinPath.c_str());
        return;
    }
    m_default = doc->GetString("default", "default", "");
    // The count comes from the file, so it is capped: 5000 reads entries 0 to 1023, and zero or
    // less reads none.
    const int count = std::min(doc->GetInt("icon", "count", 0), kMaxIcons);
    for (int i = 0; i < count; ++i)
    {
        const std::string value = doc->GetString("icon", std::to_string(i), "");
        if (!value.empty())
            m_icons[i] = value;
    }
}

void TreeSkin::Clear()
{
    m_icons.clear();
    m_default.clear();
    m_cache.clear();
    m_byIndex.clear();
}

QPixmap TreeSkin::IconPicture(int index)
{
    if (const auto it = m_byIndex.find(index); it != m_byIndex.end())
        return it->second;
    // The icons are pictures of the lobby's skin: they take its colour as its windows do.
    QPixmap picture = Picture(IconPath(index));
    // This works on a copy, so m_cache keeps the uncoloured picture. When no recoloured image
    // comes back, the picture is used as it was loaded.
    const QImage coloured = picture.isNull() ? QImage() : platform::SkinKit::Instance().Recoloured(picture.toImage());
    if (!coloured.isNull())
        picture = QPixmap::fromImage(coloured);
    m_byIndex.emplace(index, picture);
    return picture;
}

std::string TreeSkin::ProgramPath(const std::string& relative) const
{
    if (!IsSafeRelativePath(relative))
        return {};
    std::string path = relative;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return platform::JoinPath(m_programFolder, path);
}

std::string TreeSkin::IconPath(int index) const
{
    const auto it = m_icons.find(index);
    const std::string& relative = it != m_icons.end() ? it->second : (m_default.empty() ? std::string(kDefaultIcon) : m_default);
    std::string path = ProgramPath(relative);
    // Only a refused name falls back here; an accepted path whose file is missing gives a null
    // picture.
    return path.empty() ? ProgramPath(kDefaultIcon) : path;
}

QPixmap TreeSkin::Picture(const std::string& path)
{
    if (path.empty())
        return {};
    if (const auto it = m_cache.find(path); it != m_cache.end())
        return it->second;
    QPixmap picture;
    std::vector<std::uint8_t> bytes;
    if (platform::ReadFileCapped(path, bytes, kMaxIconFileBytes))
    {
        QImage image;
        if (image.loadFromData(bytes.data(), static_cast<int>(bytes.size())) && image.width() <= kMaxIconSide &&
            image.height() <= kMaxIconSide)
        {
            picture = QPixmap::fromImage(image);
            picture.setMask(picture.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
        }
        else
            LAND_LOG(platform::LogLevel::Warning, "halvorin", "icon %s is not a usable picture", path.c_str());
    }
    // Failures are stored as null pixmaps too, so a bad file is read and logged once until Clear.
    m_cache.emplace(path, picture);
    return picture;
}

} // namespace halvorin
