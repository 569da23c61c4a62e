// CTableAntiCheating: the quick-match table of rooms where the server seats the players. It
// takes the place of the table grid: a hint banner and one picture of a table; a click on the
// picture asks the room to seat the player anywhere.
#pragma once

#include "room/windows/TableTypes.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <string>

namespace room
{

class CTableAntiCheating : public QWidget
{
public:
    static constexpr UINT kControlId = 11111;
    static constexpr int kBannerWidth = 800;
    static constexpr int kBannerHeight = 80;
    static constexpr int kBannerTop = 42;

    explicit CTableAntiCheating(QWidget* parent = nullptr);
    ~CTableAntiCheating() override;

    // Makes the window a shown child of `parent` at `rect` and keeps `sink` (borrowed). Null, and
    // the reason in LastError(), when the sink is null.
    QWidget* Create(QWidget* parent, const QRect& rect, UINT id, ITableSink* sink);
    // Loads "<library folder>/<gameExe up to its last '.', or all of it>/Match.sdk" (any picture
    // format); a name that is only an extension (".exe") looks in the library folder itself.
    // False, and nothing changed, when it does not load or the name holds a folder separator.
    // On success the picture's pixel (0, 0) becomes the background colour.
    bool LoadPicture(const char* gameExe);
    // Forgets the picture and the sink and destroys the window's contents (hidden).
    void Destroy();

    void SetLibraryFolder(const std::string& folder) { m_libraryFolder = folder; }
    // The file LoadPicture reads for `gameExe` (empty when the name is refused).
    [[nodiscard]] std::string PicturePath(const char* gameExe) const;
    [[nodiscard]] const std::string& LastError() const { return m_lastError; }
    [[nodiscard]] bool HasPicture() const { return !m_picture.isNull(); }
    [[nodiscard]] QColor Background() const { return m_background; }

    // The picture's rectangle (centred in the client area) and the strict hit test on it.
    [[nodiscard]] QRect PictureRect() const;
    [[nodiscard]] bool IsOnPicture(const QPoint& point) const;
    // The banner's rectangle: 800 × 80, centred, 42 pixels from the top.
    [[nodiscard]] QRect BannerRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ITableSink* m_sink = nullptr; // borrowed
    QImage m_picture;
    WORD m_pictureWidth = 0;
    WORD m_pictureHeight = 0;
    QColor m_background{0, 0, 0};
    std::string m_libraryFolder;  // the room library's folder; empty: the program's
    std::string m_lastError;
};

} // namespace room
