// SkinKit: skin names -> style sheets and pictures of our skin package, for every desktop window.
#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QAction;
class QImage;
class QObject;
class QTemporaryDir;
class QMenu;
class QPainter;
class QWidget;

namespace platform
{

// What a skin is put on. The numbers are the window kinds the callers pass.
enum class SkinKind : int
{
    DialogBackground = 100, // a dialog's background and frame
    Dialog = 102,           // a child dialog that is itself a window of the room or lobby
    Button = 103,           // a push button with four state pictures
    TabButton = 105,        // a checkable tab button
    Static = 106,           // a text or picture label
    Edit = 107,             // a one-line or multi-line edit
    List = 109,             // a list or table view
    Frame = 113,            // a plain frame
    Slider = 115,           // a slider
    Menu = 200,             // a popup menu (our own number; menus are skinned through TrackPopupMenu)
};

// A picture a skin draws at a fixed place of its window, shown or hidden by number.
struct SkinDrawItem
{
    QString picture;      // picture base name
    int x = 0;            // left edge in the window; negative: from the right edge
    int y = 0;            // top edge in the window; negative: from the bottom edge
    bool centreX = false; // centred across the client area instead of at x
    bool centreY = false; // centred down the client area instead of at y
    bool visible = true;  // shown when the window is skinned
};

// One entry of the skin package (a section of skin.ini).
struct SkinEntry
{
    QString name;                      // the skin name as callers ask for it
    QString role;                      // dialog, button, tab, static, edit, list, menu
    QString picture;                   // background or button picture base name; empty: none
    QMargins slice;                    // nine-slice borders of the background picture, in pixels
    QMargins client;                   // margins of the client area inside the skinned frame
    QSize size;                        // fixed size of a button or picture label; empty: the caller's
    QString color;                     // text colour: a palette name or #rrggbb; empty: the palette's "text"
    int fontPixels = 0;                // font size in pixels; 0: the skin's default
    bool bold = false;                 // bold text
    bool centred = false;              // text centred (labels)
    std::map<int, SkinDrawItem> items; // draw items by number ("item<n>" keys)
    int spin = 0;                      // a turning picture (loading animations): degrees per 40 ms; 0: still
    bool caption = false; // a top-level window shows its title and a close button in the skin's title strip,
                          // without a system frame
};

// The skin package of the desktop windows: a folder with "skin.ini" (palette and one section per
// skin name) and the pictures rendered from our SVG sources, each at 1x ("name.png") and 2x
// ("name@2x.png"; Qt picks it on high-DPI screens). Every desktop window asks here for its
// look by the names the system fixes ("Room_dialog", "childdialog", "tab_wnd_dialog", ...).
// A name ending in digits ("level7", "Optimization_info12") falls back to the section of its
// stem followed by '#' ("level#") when it has no section of its own.
//
// GUI thread only. Windows are borrowed: SkinWindow styles them and forgets them.
class SkinKit
{
public:
    // The process-wide kit over "<program folder>/skin", loaded on first use.
    static SkinKit& Instance();

    SkinKit();
    ~SkinKit();
    SkinKit(const SkinKit&) = delete;
    SkinKit& operator=(const SkinKit&) = delete;

    // Reads "<folder>/skin.ini". False (and an empty kit that still gives plain styles) when the
    // file is missing or has no skins.
    [[nodiscard]] bool Load(const QString& folder);
    [[nodiscard]] bool IsLoaded() const { return !m_entries.empty(); }
    [[nodiscard]] const QString& Folder() const { return m_folder; }

    // The entry for a skin name after the digit fallback; null when the package has none.
    [[nodiscard]] const SkinEntry* Find(const QString& name) const;
    // Names of every section, for tests that check the package covers the names in use.
    [[nodiscard]] QStringList Names() const;

    // The style sheet that `kind` and `name` stand for, scoped to a widget of that object name.
    // An unknown name gives the kind's plain style.
    [[nodiscard]] QString StyleSheet(SkinKind kind, const QString& name, const QString& objectName) const;

    // Skins a window: sets its object name (when it has none), styled background and style
    // sheet, and a button's or picture's fixed size. False when the name is unknown (the window
    // still gets the plain style of its kind) or the window is null.
    bool SkinWindow(QWidget* window, SkinKind kind, const QString& name);
    // Makes a skinned window's text use the fixed-width face of the skin's font (for texts whose
    // columns are lined up with blanks); kept when the skin is recoloured.
    void SetFixedWidthText(QWidget* window);
    // The skin name a window was given by SkinWindow; empty when none.
    [[nodiscard]] static QString SkinNameOf(const QWidget* window);

    // Shows or hides draw item `item` of a skinned window; false when its skin has no such item.
    bool SetDrawItemVisible(QWidget* window, int item, bool visible);
    // Shows picture `picture` in draw item `item` of a skinned window (a photo face, a state
    // mark); false when the skin has no such item or the package no such picture. The picture
    // keeps its own colours whatever the skin colour.
    bool SetDrawItemPicture(QWidget* window, int item, const QString& picture);
    // True while draw item `item` of the window is shown.
    [[nodiscard]] static bool IsDrawItemVisible(const QWidget* window, int item);

    // Skins `menu` with the menu skin `name` ("More_Menu") and runs it at `globalPos`, placed by
    // PopupPlace within the free area of the screen there; the chosen action, or null. Blocks in
    // the menu's own event loop like any popup.
    QAction* TrackPopupMenu(QMenu& menu, const QString& name, const QPoint& globalPos);
    // Where a popup of `size` opened at `point` stands within `area` (a screen's free area,
    // without the desktop's panels): at the point, reaching right and down; leftwards from the
    // point (its right edge there) when the right side has no room for it, upwards when the
    // bottom has none; never past the area's edges (one larger than the area starts at its left
    // or top edge). An invalid area leaves the point as it is.
    [[nodiscard]] static QPoint PopupPlace(const QPoint& point, const QSize& size, const QRect& area);

    // The client area of a skinned window: its rectangle minus the skin's client margins.
    [[nodiscard]] static QRect ClientRect(const QWidget* window);

    // A picture of the package by base name ("user.boy.head"); null pixmap when missing. On a
    // screen of `ratio` (0: the application's) above 1 the 2x rendering is used when there is one.
    [[nodiscard]] QPixmap Picture(const QString& name, qreal ratio = 0) const;
    // Draws part `source` (picture pixels at 1x) of a picture into `target`. False when missing.
    bool DrawImage(QPainter& painter, const QString& name, const QRect& target, const QRect& source) const;
    // Path of a picture file, for style sheets; empty when missing.
    [[nodiscard]] QString PicturePath(const QString& name) const;

    // A colour of the palette ("text", "accent", ...), recoloured by AdjustColor; black when unknown.
    [[nodiscard]] QColor Color(const QString& name) const;
    // Shifts the hue (-180..180), saturation (0..200, 100 = unchanged) and lightness (-100..100)
    // of the palette and of every picture, and restyles every window skinned since. Values are
    // clamped. Recoloured pictures are written to a private temporary folder of the kit.
    // The colour of the process-wide kit (Instance) is the whole process's: every module library
    // links a kit of its own, and each of their process-wide kits takes the change for the
    // windows it skinned (and takes the colour set before its library was loaded).
    void AdjustColor(int hue, int saturation, int lightness);
    // `changed` runs after each colour change of this kit while `owner` lives: windows that draw
    // pictures or palette colours themselves redraw there.
    void AddColourListener(QObject* owner, std::function<void()> changed);
    // A picture recoloured as the skin's pictures are (itself while the colour is unchanged).
    [[nodiscard]] QImage Recoloured(const QImage& picture) const;
    // The colour change in force: hue, saturation, lightness.
    [[nodiscard]] std::array<int, 3> Colour() const { return {m_hue, m_saturation, m_lightness}; }

    // The skin's font (WenQuanYi Zen Hei) at `pixels`, optionally bold.
    [[nodiscard]] static QFont Font(int pixels = 12, bool bold = false);
    // Makes the skin's font the application's default (call once after QApplication).
    void ApplyApplicationFont() const;

private:
    // Joins the process's colour (Instance only): once there is an application object.
    void JoinProcessColour();
    // A picture of the package as drawn, whatever the skin colour.
    [[nodiscard]] QPixmap OwnColourPicture(const QString& name) const;
    [[nodiscard]] QPixmap PictureAt(const QString& path, const QString& name, qreal ratio) const;
    // AdjustColor for this kit alone.
    void ApplyColour(int hue, int saturation, int lightness);
    [[nodiscard]] QColor Shifted(QColor colour) const;
    [[nodiscard]] QString TintedPath(const QString& name, const QString& source) const;
    [[nodiscard]] QString ColorText(const QString& colorOrName) const;
    [[nodiscard]] QString RoleStyle(const QString& role, const SkinEntry* entry,
                                    const QString& selector) const;
    void Restyle();
    void PlaceDrawItems(QWidget* window) const;
    [[nodiscard]] QString SheetFor(const QWidget* window) const;

    QString m_folder;                         // the package folder
    std::map<QString, SkinEntry> m_entries;   // sections by skin name
    std::map<QString, QColor> m_basePalette;  // palette as read
    std::map<QString, QColor> m_palette;      // palette after AdjustColor
    std::set<QString> m_warned;               // unknown names already logged
    std::vector<QPointer<QWidget>> m_skinned; // windows skinned so far, restyled by AdjustColor
    int m_hue = 0;                            // colour shift of AdjustColor: hue
    int m_saturation = 100;                   // saturation in percent
    int m_lightness = 0;                      // lightness shift
    std::unique_ptr<QTemporaryDir> m_tinted;  // recoloured pictures; null while unshifted
    mutable std::set<QString> m_tintedNames;  // pictures already recoloured into m_tinted
    QPointer<QObject> m_colourHub;            // the process's colour, under the application object
    QPointer<QObject> m_colourWatcher;        // ours, a child of the hub: applies its changes here
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_colourListeners; // AddColourListener
};

} // namespace platform
