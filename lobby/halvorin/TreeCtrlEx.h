// CTreeCtrlEx: the game tree's list window, a tree view that draws every row itself (skinned
// selection and hover bars, expand glyphs, icons, per-item colours) and shows three skinned
// buttons at the right end of a hovered game row.
#pragma once

#include "lobby/halvorin/TreeSkin.h"

#include <QFontMetrics>
#include <QPersistentModelIndex>
#include <QStandardItem>
#include <QTreeView>

#include <array>
#include <functional>
#include <vector>
#include <cstdint>

class QPushButton;
class QStandardItemModel;

namespace halvorin
{

// One row of the tree: the owner's data and how the row is drawn.
class CTreeItem final : public QStandardItem
{
public:
    // Not editable: the view starts no editor (NoEditTriggers).
    explicit CTreeItem(const QString& text) : QStandardItem(text) {}

    int nodeId = 0;            // the owner's item data (a node id; 888888 the placeholder)
    QPixmap icon;              // drawn left of the text; null: none
    std::uint32_t textColor = 0;      // 0x00BBGGRR
    std::uint32_t background = 0;     // 0x00BBGGRR; 0: the control background
    bool bold = false;         // drawn in the bold font
    unsigned generation = 0;   // the owner's list generation its text was made for

    // Redraws the row.
    void Changed() { emitDataChanged(); }
};
using HTREEITEM = CTreeItem*;

inline constexpr int kPlaceholderData = 888888;

// What the owner answers. UI thread.
class ITreeCtrlSink
{
public:
    // 0 left click outside the button zone, 1 right click, 2 left double click, 3 right double click.
    virtual void OnItemEvent(unsigned type, HTREEITEM item) = 0;
    // The caller presets installed 1 and the others 0; the owner fills what it knows.
    virtual int GetItemState(HTREEITEM item, int* hasGame, int* installed, int* quick, int* isMatch) = 0;
    // The row's button was pressed.
    virtual void OnItemEnter(HTREEITEM item) = 0;

protected:
    ~ITreeCtrlSink() = default;
};

// The tree view. Items belong to its model; HTREEITEM pointers stay valid until the item or an
// ancestor is deleted. UI thread only.
class CTreeCtrlEx final : public QTreeView
{
public:
    explicit CTreeCtrlEx(QWidget* parent);
    ~CTreeCtrlEx() override;
    CTreeCtrlEx(const CTreeCtrlEx&) = delete;
    CTreeCtrlEx& operator=(const CTreeCtrlEx&) = delete;

    // Reads the skin of `programFolder`, keeps the sink (borrowed) and empties the tree.
    void Reset(ITreeCtrlSink* sink, const std::string& programFolder);
    // Deletes every item and forgets the pictures.
    void Clear();

    // A new last child of parent (null: top level) with its text, icon file and colours.
    HTREEITEM InsertItem(HTREEITEM parent, const QString& text, const std::string& iconFile, std::uint32_t textColor,
                         std::uint32_t background, bool bold, int data);
    // A new item not yet in the tree (its children may be added before AttachItems).
    [[nodiscard]] HTREEITEM NewItem(const QString& text, const QPixmap& icon, std::uint32_t textColor,
                                    std::uint32_t background, bool bold, int data) const;
    // Appends items made by NewItem as the last children of parent (null: top level).
    void AttachItems(HTREEITEM parent, const QList<QStandardItem*>& items);
    // Replaces the text and the icon; returns true when either changed (the row is redrawn).
    bool UpdateItem(HTREEITEM item, const QString& text, const QPixmap& icon);
    // The same without telling the view (for rows about to be painted anyway).
    void SetItemQuietly(HTREEITEM item, const QString& text, const QPixmap& icon);
    // The rows shown in the viewport now, top to bottom.
    [[nodiscard]] std::vector<HTREEITEM> VisibleItems() const;
    // Runs before every paint of the viewport (the owner brings the shown rows up to date).
    void SetBeforePaint(std::function<void()> hook) { m_beforePaint = std::move(hook); }
    // Replaces the item's icon when the file gives a picture.
    void SetItemIcon(HTREEITEM item, const std::string& iconFile);
    // Depth-first from `first` along its siblings, children before the next sibling; the first
    // item whose data is `data`, else null.
    [[nodiscard]] HTREEITEM FindItem(int data, HTREEITEM first) const;
    // Adds the child "正在更新列表..." with icon 9 and data 888888.
    HTREEITEM AddPlaceholder(HTREEITEM item);
    void DeleteChildren(HTREEITEM item);
    void DeleteItem(HTREEITEM item);
    void DeleteAllItems();
    enum class ExpandCode
    {
        Expand,
        Collapse,
        Toggle,
    };
    void Expand(HTREEITEM item, ExpandCode code);

    [[nodiscard]] HTREEITEM GetRootItem(int index = 0) const; // top-level item `index`, or null
    [[nodiscard]] int GetRootCount() const;
    [[nodiscard]] HTREEITEM ItemAt(const QPoint& viewportPos) const;
    [[nodiscard]] QRect ItemRect(HTREEITEM item) const; // the row in viewport coordinates
    [[nodiscard]] static HTREEITEM ParentOf(HTREEITEM item);
    void SelectItem(HTREEITEM item);
    [[nodiscard]] HTREEITEM SelectedItem() const;
    [[nodiscard]] HTREEITEM HoverItem() const;
    void ScrollToTop();
    [[nodiscard]] TreeSkin& Skin() { return m_skin; }

    // Where the row's text goes (viewport coordinates): from beside its icon to 4 pixels short of
    // the viewport's right edge, or of the row's button while the button shows on it.
    [[nodiscard]] QRect TextRect(HTREEITEM item) const;
    // The text as the row draws it: whole when it fits its rectangle; else the online count and
    // status that end it stay whole beside the button and the name before them is shortened.
    [[nodiscard]] QString ShownText(HTREEITEM item) const;
    // `text` fitted into `width` pixels of `metrics`: its tail from the last " [digits]" on (the
    // online count and the status after it) kept whole while there is room for it, the rest
    // elided on the right.
    [[nodiscard]] static QString FitText(const QString& text, const QFontMetrics& metrics, int width);

    // For tests: how often the viewport was painted, and the buttons.
    [[nodiscard]] int PaintCount() const { return m_paints; }
    [[nodiscard]] QPushButton* Button(int which) const { return m_buttons[static_cast<std::size_t>(which)]; }

    static constexpr int kItemHeight = 26;
    static constexpr int kButtonId = 4660;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    [[nodiscard]] static bool InButtonZone(const QRect& row, const QPoint& pos);
    // The text's left edge in a row whose own left edge is `rowLeft`.
    [[nodiscard]] int TextLeft(const CTreeItem& item, int rowLeft) const;
    // The left edge of the button shown on this row, or -1 when none shows there.
    [[nodiscard]] int ButtonLeft(const CTreeItem* item) const;
    [[nodiscard]] CTreeItem* ItemOf(const QModelIndex& index) const;
    void OnButton();
    void HideButtons();
    void DrawBar(QPainter& painter, const char* picture, const QRect& row) const;

    QStandardItemModel* m_model = nullptr;      // the rows (child of this view)
    ITreeCtrlSink* m_sink = nullptr;            // borrowed owner
    TreeSkin m_skin;                            // icon table and pictures
    std::array<QPushButton*, 3> m_buttons{};    // "tree_button_r", "tree_button_r_enter", "tree_button_a"
    QPersistentModelIndex m_hover;              // row under the mouse
    QPoint m_lastMouse{-1, -1};                 // last mouse position (viewport)
    int m_paints = 0;                           // viewport paint events
    std::function<void()> m_beforePaint;        // the owner's refresh of the shown rows
};

} // namespace halvorin
