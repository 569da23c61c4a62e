// CTableResource: one game's table look (layout file and table pictures), loaded once per table area.
#pragma once

#include "room/windows/TableLayout.h"

#include <QColor>
#include <QImage>

#include <string>

namespace room
{

// Why a game's table resources did not load.
enum class TableResourceError
{
    None,
    Layout,    // GameSet.dll missing or malformed (see LayoutError())
    Player,    // the special game's "Player.BMP"
    Lock,      // "Locker.BMP" and the theme's lock picture
    Ready,     // "UserReady.BMP" and the theme's ready picture
    PlayTable, // "GamePlay.sdk"
    WaitTable, // "GameWait.sdk"
};

class CTableResource
{
public:
    // Fills the record from `gameFolder`. The theme fall-backs "Themes/Lobby/TABLE_LOCK.bmp" and
    // "Themes/Lobby/TABLE_READY.bmp" are looked up under `themeBase` (the room library's folder).
    // On failure the record is empty and the reason kept (Error()).
    [[nodiscard]] bool Load(const std::string& gameFolder, const std::string& themeBase);
    // Empties the record.
    void Reset();

    [[nodiscard]] TableResourceError Error() const { return m_error; }
    [[nodiscard]] TableLayoutError LayoutError() const { return m_layoutError; }
    [[nodiscard]] bool IsEmpty() const { return m_cellWidth == 0 || m_cellHeight == 0; }

    [[nodiscard]] int CellWidth() const { return m_cellWidth; }
    [[nodiscard]] int CellHeight() const { return m_cellHeight; }
    [[nodiscard]] QColor Background() const { return m_background; }
    [[nodiscard]] const tagTableLayout& Layout() const { return m_layout; }
    [[nodiscard]] bool IsSpecialLayout() const { return m_special; }
    [[nodiscard]] const QImage& LockPicture() const { return m_lock; }
    [[nodiscard]] const QImage& PlayPicture() const { return m_play; }
    [[nodiscard]] const QImage& ReadyPicture() const { return m_ready; }
    [[nodiscard]] const QImage& WaitPicture() const { return m_wait; }

    // Decodes a picture whatever its extension says; the magenta key 0xFF00FF becomes transparent
    // when `keyed`. Null image when the file is missing or does not decode.
    [[nodiscard]] static QImage LoadPicture(const std::string& path, bool keyed);

    // Folder name of the game with the special layout (heads not drawn, "Player.BMP" required).
    static constexpr const char* kSpecialGame = "Pirelvost";

private:
    [[nodiscard]] bool Fail(TableResourceError error);

    int m_cellWidth = 0;     // waiting-table picture width
    int m_cellHeight = 0;    // waiting-table picture height
    QColor m_background;     // waiting-table picture's top-left pixel
    tagTableLayout m_layout; // head and chairs of GameSet.dll
    bool m_special = false;  // the special game's layout
    QImage m_lock;           // lock mark, magenta keyed
    QImage m_play;           // playing table
    QImage m_ready;          // ready mark, magenta keyed
    QImage m_wait;           // waiting table (gives the cell size)
    QImage m_player;         // special game only; required, not drawn
    TableResourceError m_error = TableResourceError::None;
    TableLayoutError m_layoutError = TableLayoutError::None;
};

} // namespace room
