// TreeSkin: the game tree's icon table from its skin file, and the icon pictures it names.
#pragma once

#include <QPixmap>
#include <QString>

#include <map>
#include <string>

namespace halvorin
{

// The icon indices the tree uses itself.
inline constexpr int kIconNotInstalled = 3;
inline constexpr int kIconPlaceholder = 9;
inline constexpr int kIconNoNode = 11;

// Largest icon file read and largest icon picture kept.
inline constexpr std::size_t kMaxIconFileBytes = 1 << 20;
inline constexpr int kMaxIconSide = 128;

// The skin file named by `cfg` [tree] `config` in the program folder: [icon] count and "0".."n",
// [default] default. Every path is relative to the program folder; a path that is absolute or
// holds ".." is refused (the index falls back). GUI thread (pictures are Qt pixmaps).
class TreeSkin
{
public:
    // Reads the skin of the program folder `programFolder` (the folder holding `cfg`).
    void Load(const std::string& programFolder);
    // Forgets the table and every picture.
    void Clear();

    // The absolute path of icon `index`: its entry, else the skin's default, else the built-in
    // "LobbySkin/lobbytreeskin/treeicon/default.bmp".
    [[nodiscard]] std::string IconPath(int index) const;
    // A path below the program folder for a relative name; empty when the name is refused.
    [[nodiscard]] std::string ProgramPath(const std::string& relative) const;
    // The picture of an icon file with magenta made transparent; a null pixmap when the file is
    // missing, too large or not a picture. Pictures are kept by path.
    [[nodiscard]] QPixmap Picture(const std::string& path);
    // The picture of icon `index` (IconPath's file) in the skin's colour, kept by index.
    [[nodiscard]] QPixmap IconPicture(int index);
    // Forgets the icon pictures made in the skin's colour (the colour changed).
    void ForgetIconColours() { m_byIndex.clear(); }

    [[nodiscard]] const std::string& ProgramFolder() const { return m_programFolder; }

private:
    std::string m_programFolder;             // where cfg, the skin file and the icons lie
    std::map<int, std::string> m_icons;      // index -> relative path, from the skin file
    std::string m_default;                   // the skin's fallback path (relative)
    std::map<std::string, QPixmap> m_cache;  // loaded pictures by absolute path (null: unusable)
    std::map<int, QPixmap> m_byIndex;        // icon pictures by index, in the skin's colour
};

// True for a relative path without ".." parts, empty parts or a leading '/'.
[[nodiscard]] bool IsSafeRelativePath(const std::string& path);

} // namespace halvorin
