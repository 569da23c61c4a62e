// CTreeCtrlEx: rows drawn by the tree itself, hover and button handling.
#include "lobby/halvorin/TreeCtrlEx.h"

#include "platform/qt/SkinKit.h"

#include <algorithm>

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

namespace halvorin
{

namespace
{
// Shows a tree of skinned rows on top of QTreeView and a QStandardItemModel, with each row's icon,
// colours and node id kept in its CTreeItem. The delegate supplies just the row height; drawRow
// paints the row itself and takes the text geometry from TextLeft and ButtonLeft. Mouse handlers
// turn presses, double clicks and button clicks into calls on the sink given to Reset, and skip
// those calls while there is none. Moving onto another row sets m_hover, asks the sink for that
// row's state and shows at most one of three shared buttons. Painting and text fitting read the
// same m_hover, so a row's text ends before its button.
const QColor kBackground(255, 255, 255);
const QColor kSelectedText(229, 106, 7);
const QColor kSeparator(235, 235, 235);
constexpr int kGlyphWidth = 17;
constexpr int kGlyphHeight = 18;
constexpr int kIndent = 19;
// m_buttons, these skins and the captions below share one index, and mouseMoveEvent picks the
// button by it, so a change of order has to be made in all of them.
const char* const kButtonSkins[3] = {"tree_button_r", "tree_button_r_enter", "tree_button_a"};
// Their captions and tips: the skin's button pictures carry no words.
const char* const kButtonTexts[3][2] = {{"下载", "下载游戏"}, {"进入", "快速进入"}, {"报名", "比赛报名"}};

// Red sits in the low byte, then green, then blue; the top byte is ignored. For example 0x076AE5
// gives red 0xE5 = 229, green 0x6A = 106 and blue 7.
QColor FromColorRef(std::uint32_t value)
{
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

// Every row is kItemHeight high; with uniform heights the view asks once.
class RowHeightDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {100, CTreeCtrlEx::kItemHeight};
    }
};

// Counts the ancestors of a row: 0 for a top-level row, 1 for its child. Callers add one before
// multiplying by kIndent, so the top level starts at 19 pixels and its children at 38.
int DepthOf(const QModelIndex& index)
{
    int depth = 0;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        ++depth;
    return depth;
}
} // namespace

CTreeCtrlEx::CTreeCtrlEx(QWidget* parent) : QTreeView(parent), m_model(new QStandardItemModel(this))
{
    setModel(m_model);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setIndentation(kIndent);
    setRootIsDecorated(true);
    setItemDelegate(new RowHeightDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, Qt sends move events only while a mouse button is held, and the hover row
    // would not follow the pointer.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    // Expanding is left to the sink, which is told of a double click through OnItemEvent.
    setExpandsOnDoubleClick(false);
    setAutoScroll(false);
    header()->setStretchLastSection(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base, kBackground);
    viewport()->setPalette(palette);
    viewport()->setAutoFillBackground(true);
    setFont(platform::SkinKit::Font(12));
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
    {
        // The viewport is the parent, so button positions use the same coordinates as the item
        // rectangles and mouse positions.
        auto* button = new QPushButton(QString::fromUtf8(kButtonTexts[i][0]), viewport());
        button->setToolTip(QString::fromUtf8(kButtonTexts[i][1]));
        button->setObjectName(QStringLiteral("treeButton%1").arg(kButtonId));
        button->hide();
        button->setFocusPolicy(Qt::NoFocus);
        platform::SkinKit::Instance().SkinWindow(button, platform::SkinKind::Button, QString::fromLatin1(kButtonSkins[i]));
        connect(button, &QPushButton::clicked, this, [this] { OnButton(); });
        m_buttons[i] = button;
    }
}

CTreeCtrlEx::~CTreeCtrlEx() = default;

// The old rows go first, so none built with the previous skin or owned by the previous sink stays
// behind. A null sink is allowed.
void CTreeCtrlEx::Reset(ITreeCtrlSink* sink, const std::string& programFolder)
{
    DeleteAllItems();
    m_skin.Load(programFolder);
    m_sink = sink;
}

void CTreeCtrlEx::Clear()
{
    DeleteAllItems();
    m_skin.Clear();
}

// The new item belongs to the caller until it is attached to the model. `data` becomes the node id
// that FindItem compares.
HTREEITEM CTreeCtrlEx::NewItem(const QString& text, const QPixmap& icon, std::uint32_t textColor,
                               std::uint32_t background, bool bold, int data) const
{
    auto* item = new CTreeItem(text);
    item->nodeId = data;
    item->icon = icon;
    item->textColor = textColor;
    item->background = background;
    item->bold = bold;
    return item;
}

// A null parent means the top level. The model owns the items afterwards.
void CTreeCtrlEx::AttachItems(HTREEITEM parent, const QList<QStandardItem*>& items)
{
    if (items.isEmpty())
        return;
    QStandardItem* owner = parent ? static_cast<QStandardItem*>(parent) : m_model->invisibleRootItem();
    // Several rows at once only when none has children: Qt's appendRows leaves the children of
    // the rows it adds without their model.
    const bool leaves = std::none_of(items.begin(), items.end(), [](const QStandardItem* i) { return i->hasChildren(); });
    if (leaves)
        owner->appendRows(items);
    else
        for (QStandardItem* item : items)
            owner->appendRow(item);
}

HTREEITEM CTreeCtrlEx::InsertItem(HTREEITEM parent, const QString& text, const std::string& iconFile,
                                  std::uint32_t textColor, std::uint32_t background, bool bold, int data)
{
    HTREEITEM item = NewItem(text, m_skin.Picture(iconFile), textColor, background, bold, data);
    if (parent)
        parent->appendRow(item);
    else
        m_model->appendRow(item);
    return item;
}

// Returns true only when something changed, so unchanged rows cost no redraw.
bool CTreeCtrlEx::UpdateItem(HTREEITEM item, const QString& text, const QPixmap& icon)
{
    if (!item)
        return false;
    // Pixmaps are compared by cache key, not by pixels: the same picture loaded twice counts as a
    // change. Two null icons count as equal.
    const bool iconChanged = icon.cacheKey() != item->icon.cacheKey() && !(icon.isNull() && item->icon.isNull());
    const bool textChanged = item->text() != text;
    if (!iconChanged && !textChanged)
        return false;
    // The icon is stored before the text is set, so the redraw caused by setText already shows
    // both.
    item->icon = icon;
    if (textChanged)
        item->setText(text); // redraws the row
    else
        item->Changed();
    return true;
}

// With the model's signals blocked the view hears nothing of the change and schedules no redraw,
// which suits a call made during a paint. Outside one, the row keeps its old look until something
// else repaints it.
void CTreeCtrlEx::SetItemQuietly(HTREEITEM item, const QString& text, const QPixmap& icon)
{
    if (!item)
        return;
    const QSignalBlocker quiet(m_model);
    item->icon = icon;
    if (item->text() != text)
        item->setText(text);
}

// Walks down from the row at the top of the viewport until a row starts at or below the bottom
// edge, so partly visible rows count too. An empty tree gives an empty list.
std::vector<HTREEITEM> CTreeCtrlEx::VisibleItems() const
{
    std::vector<HTREEITEM> items;
    const int bottom = viewport()->height();
    for (QModelIndex index = indexAt(QPoint(1, 1)); index.isValid(); index = indexBelow(index))
    {
        if (visualRect(index).top() >= bottom)
            break;
        items.push_back(ItemOf(index));
    }
    return items;
}

// A picture that comes back null leaves the present icon in place.
void CTreeCtrlEx::SetItemIcon(HTREEITEM item, const std::string& iconFile)
{
    if (!item)
        return;
    const QPixmap icon = m_skin.Picture(iconFile);
    if (icon.isNull())
        return;
    item->icon = icon;
    item->Changed();
}

// Finds the first match in display order, collapsed rows included. The search never climbs above
// the siblings of `first`, and siblings before it are skipped.
HTREEITEM CTreeCtrlEx::FindItem(int data, HTREEITEM first) const
{
    if (!first)
        return nullptr;
    // Siblings of `first` from it on, each followed by its subtree, without recursion.
    std::vector<std::pair<QStandardItem*, int>> stack; // (parent, next row)
    QStandardItem* parent = first->parent() ? first->parent() : m_model->invisibleRootItem();
    stack.emplace_back(parent, first->row());
    while (!stack.empty())
    {
        // These are references into the stack. The row has to be advanced before a child level is
        // pushed, since emplace_back may move the elements and leave both references dangling.
        auto& [owner, row] = stack.back();
        if (row >= owner->rowCount())
        {
            stack.pop_back();
            continue;
        }
        auto* item = static_cast<CTreeItem*>(owner->child(row++));
        if (item->nodeId == data)
            return item;
        if (item->hasChildren())
            stack.emplace_back(item, 0);
    }
    return nullptr;
}

HTREEITEM CTreeCtrlEx::AddPlaceholder(HTREEITEM item)
{
    HTREEITEM placeholder = NewItem(QStringLiteral("正在更新列表..."), m_skin.IconPicture(kIconPlaceholder), 0, 0xFFFFFF,
                                    false, kPlaceholderData);
    if (item)
        item->appendRow(placeholder);
    else
        m_model->appendRow(placeholder);
    return placeholder;
}

// Removing rows deletes their items with all descendants, so any HTREEITEM kept for them is
// invalid afterwards.
void CTreeCtrlEx::DeleteChildren(HTREEITEM item)
{
    if (item && item->rowCount() > 0)
        item->removeRows(0, item->rowCount());
}

// Deletes the item and its subtree; the handle must not be used again. Qt reports no parent for a
// top-level item, hence the detour through the invisible root.
void CTreeCtrlEx::DeleteItem(HTREEITEM item)
{
    if (!item)
        return;
    QStandardItem* parent = item->parent() ? item->parent() : m_model->invisibleRootItem();
    parent->removeRow(item->row());
}

void CTreeCtrlEx::DeleteAllItems()
{
    HideButtons();
    // Rows only: the column stays, so the header is not set up again.
    m_model->removeRows(0, m_model->rowCount());
    m_hover = QPersistentModelIndex();
}

// An item not yet attached to the model has no valid index, so expanding it has no effect; attach
// it first.
void CTreeCtrlEx::Expand(HTREEITEM item, ExpandCode code)
{
    if (!item)
        return;
    const QModelIndex index = item->index();
    switch (code)
    {
    case ExpandCode::Expand:
        expand(index);
        break;
    case ExpandCode::Collapse:
        collapse(index);
        break;
    case ExpandCode::Toggle:
        setExpanded(index, !isExpanded(index));
        break;
    }
}

HTREEITEM CTreeCtrlEx::GetRootItem(int index) const
{
    return index >= 0 && index < m_model->rowCount() ? static_cast<CTreeItem*>(m_model->item(index)) : nullptr;
}

int CTreeCtrlEx::GetRootCount() const { return m_model->rowCount(); }

CTreeItem* CTreeCtrlEx::ItemOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<CTreeItem*>(m_model->itemFromIndex(index)) : nullptr;
}

HTREEITEM CTreeCtrlEx::ItemAt(const QPoint& viewportPos) const { return ItemOf(indexAt(viewportPos)); }

// Widens the row to the full viewport, because visualRect starts after the indentation. The button
// zone is measured from this right edge.
QRect CTreeCtrlEx::ItemRect(HTREEITEM item) const
{
    if (!item)
        return {};
    QRect rect = visualRect(item->index());
    rect.setLeft(0);
    rect.setRight(viewport()->width() - 1);
    return rect;
}

HTREEITEM CTreeCtrlEx::ParentOf(HTREEITEM item)
{
    return item ? static_cast<CTreeItem*>(item->parent()) : nullptr;
}

void CTreeCtrlEx::SelectItem(HTREEITEM item)
{
    if (item)
        setCurrentIndex(item->index());
    else
        clearSelection();
}

HTREEITEM CTreeCtrlEx::SelectedItem() const { return ItemOf(currentIndex()); }

HTREEITEM CTreeCtrlEx::HoverItem() const { return ItemOf(m_hover); }

void CTreeCtrlEx::ScrollToTop()
{
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

// QRect's right() is the last pixel inside. For a row from 0 that is 200 wide, the left cap covers
// 0 to 1, the middle 2 to 197 and the right cap starts at 198.
void CTreeCtrlEx::DrawBar(QPainter& painter, const char* picture, const QRect& row) const
{
    // A 53 x 28 picture in three parts: 2 columns, the middle column stretched, 2 columns.
    auto& kit = platform::SkinKit::Instance();
    const QString name = QString::fromLatin1(picture);
    const int h = row.height();
    kit.DrawImage(painter, name, QRect(row.left(), row.top(), 2, h), QRect(0, 0, 2, 28));
    kit.DrawImage(painter, name, QRect(row.left() + 2, row.top(), std::max(0, row.width() - 4), h), QRect(2, 0, 1, 28));
    kit.DrawImage(painter, name, QRect(row.right() - 1, row.top(), 2, h), QRect(51, 0, 2, 28));
}

// Replaces the base class drawing entirely, so the delegate paints nothing. The background must
// come first, as separator, icon, glyph and text are laid over it.
void CTreeCtrlEx::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const CTreeItem* item = ItemOf(index);
    if (!item)
        return;
    // Starts at the negative scroll offset so the content moves with the scroll bar, and takes the
    // wider of viewport and header so the bar leaves no gap at the right.
    const QRect row(-horizontalOffset(), option.rect.top(), std::max(viewport()->width(), header()->length()),
                    option.rect.height());
    const int left = row.left() + kIndent * (DepthOf(index) + 1); // L: where the text rectangle starts
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    const bool hovered = m_hover.isValid() && QModelIndex(m_hover) == index;

    // Selection wins over hover. An item background of 0 means the default colour, so black cannot
    // be used as a row background.
    if (selected)
        DrawBar(*painter, "tree.select.bar", row);
    else if (hovered)
        DrawBar(*painter, "tree.overbar.bar", row);
    else
        painter->fillRect(row, item->background == 0 ? kBackground : FromColorRef(item->background));
    painter->setPen(kSeparator);
    painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());

    if (!item->icon.isNull())
        painter->drawPixmap(left + 27, row.top() + (row.height() - item->icon.height()) / 2 - 1, item->icon);
    if (item->hasChildren())
    {
        const char* glyph = isExpanded(index) ? "tree.sub.icon" : "tree.add.icon";
        platform::SkinKit::Instance().DrawImage(
            *painter, QString::fromLatin1(glyph),
            QRect(left + 5, row.top() + (row.height() - kGlyphHeight) / 2, kGlyphWidth, kGlyphHeight),
            QRect(0, 0, kGlyphWidth, kGlyphHeight));
    }
    painter->setFont(platform::SkinKit::Font(12, item->bold));
    painter->setPen(selected ? kSelectedText : FromColorRef(item->textColor));
    const int textLeft = TextLeft(*item, row.left());
    const int buttonLeft = ButtonLeft(item);
    const int textRight = (buttonLeft >= 0 ? buttonLeft : viewport()->width()) - 4;
    const QRect textRect(textLeft, row.top() + 3, std::max(0, textRight - textLeft), row.height());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      FitText(item->text(), painter->fontMetrics(), textRect.width()));
}

// For an unscrolled child row (left = 38), text starts at 60 without an icon and at 38 + 32 + 16 =
// 86 with one 16 pixels wide.
int CTreeCtrlEx::TextLeft(const CTreeItem& item, int rowLeft) const
{
    const int left = rowLeft + kIndent * (DepthOf(item.index()) + 1);
    return item.icon.isNull() ? left + 22 : left + 32 + item.icon.width();
}

// Returns -1 unless this is the hovered row and a button is shown. All buttons are moved together,
// so the first one not hidden gives the position.
int CTreeCtrlEx::ButtonLeft(const CTreeItem* item) const
{
    if (!item || !m_hover.isValid() || QModelIndex(m_hover) != item->index())
        return -1;
    for (const QPushButton* button : m_buttons)
        if (button && !button->isHidden())
            return button->x();
    return -1;
}

// Repeats the text geometry of drawRow, so ShownText returns what is painted. Change both
// together.
QRect CTreeCtrlEx::TextRect(HTREEITEM item) const
{
    if (!item)
        return {};
    const QRect row = visualRect(item->index());
    const int textLeft = TextLeft(*item, -horizontalOffset());
    const int buttonLeft = ButtonLeft(item);
    const int textRight = (buttonLeft >= 0 ? buttonLeft : viewport()->width()) - 4;
    return {textLeft, row.top() + 3, std::max(0, textRight - textLeft), row.height()};
}

QString CTreeCtrlEx::ShownText(HTREEITEM item) const
{
    if (!item)
        return {};
    return FitText(item->text(), QFontMetrics(platform::SkinKit::Font(12, item->bold)), TextRect(item).width());
}

QString CTreeCtrlEx::FitText(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // The online count " [N]" and the status after it make the tail; the name gives way first.
    static const QRegularExpression count(QStringLiteral(" \\[\\d+\\]"));
    // The last count wins: in "Hall [3] [12]" the tail is " [12]" and " [3]" stays part of the
    // name.
    qsizetype tailAt = -1;
    for (auto it = count.globalMatch(text); it.hasNext();)
        tailAt = it.next().capturedStart();
    // Without a count, or with nothing before it, there is no name to shorten separately.
    if (tailAt <= 0)
        return metrics.elidedText(text, Qt::ElideRight, width);
    const QString tail = text.mid(tailAt);
    const int tailWidth = metrics.horizontalAdvance(tail);
    if (tailWidth >= width)
        return metrics.elidedText(text, Qt::ElideRight, width);
    // With a width of 100 and a tail of 40, the name is cut to 60 and the tail stays whole.
    return metrics.elidedText(text.left(tailAt), Qt::ElideRight, width - tailWidth) + tail;
}

void CTreeCtrlEx::paintEvent(QPaintEvent* event)
{
    ++m_paints;
    // The callback runs before the base class paints, so item changes it makes appear in this same
    // pass.
    if (m_beforePaint)
        m_beforePaint();
    QTreeView::paintEvent(event);
}

// Expects the full-width rectangle from ItemRect. For a row ending at pixel 239, x from 171 to 235
// is inside; the top and bottom pixel lines are outside.
bool CTreeCtrlEx::InButtonZone(const QRect& row, const QPoint& pos)
{
    return pos.x() > row.right() + 1 - 70 && pos.x() < row.right() + 1 - 4 && pos.y() > row.top() &&
           pos.y() < row.bottom() + 1 - 1;
}

// The base class is not called, so selection happens here and expansion is up to the sink. A right
// press reports event 1 without selecting; a left press selects first, then reports event 0 or
// enters the game.
void CTreeCtrlEx::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    CTreeItem* item = ItemAt(pos);
    event->accept();
    if (!item)
        return;
    if (event->button() == Qt::RightButton)
    {
        if (m_sink)
            m_sink->OnItemEvent(1, item);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    setFocus();
    SelectItem(item);
    if (!m_sink)
        return;
    // If the sink writes nothing, these defaults mean a row without a game. The item is used again
    // after the query, so GetItemState must not delete it.
    int hasGame = 0, installed = 1, quick = 0, isMatch = 0;
    m_sink->GetItemState(item, &hasGame, &installed, &quick, &isMatch);
    if (hasGame && InButtonZone(ItemRect(item), pos))
        m_sink->OnItemEnter(item);
    else
        m_sink->OnItemEvent(0, item);
}

void CTreeCtrlEx::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

// Reports event 2 for the left button and 3 for the right. Qt delivers the first click as an
// ordinary press, so the sink has already had that one.
void CTreeCtrlEx::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    CTreeItem* item = ItemAt(event->position().toPoint());
    if (!item || !m_sink)
        return;
    if (event->button() == Qt::RightButton)
    {
        SelectItem(item);
        m_sink->OnItemEvent(3, item);
        return;
    }
    // The first top-level item neither expands nor reaches the owner.
    if (event->button() != Qt::LeftButton || item == GetRootItem(0))
        return;
    m_sink->OnItemEvent(2, item);
}

void CTreeCtrlEx::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    m_lastMouse = pos;
    CTreeItem* item = ItemAt(pos);
    if (item && m_sink && (m_buttons[0]->isVisible() || m_buttons[1]->isVisible() || m_buttons[2]->isVisible()))
        viewport()->setCursor(InButtonZone(ItemRect(item), pos) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The sink is asked once per row entered, not per move. Over empty space the last row stays
    // hovered and its button stays shown.
    if (!item || item == HoverItem())
        return;
    // The old rectangle has to be taken before m_hover changes, or the previous row would not be
    // repainted.
    const QRect oldRow = ItemRect(HoverItem());
    m_hover = QPersistentModelIndex(item->index());
    const QRect row = ItemRect(item);
    viewport()->update(oldRow.united(row));
    if (!m_sink)
        return;
    int hasGame = 0, installed = 1, quick = 0, isMatch = 0;
    m_sink->GetItemState(item, &hasGame, &installed, &quick, &isMatch);
    // No button is needed without a game, or when the game is installed and the row offers neither
    // quick entry nor a match.
    if (!hasGame || (!quick && installed && !isMatch))
    {
        HideButtons();
        viewport()->setCursor(Qt::ArrowCursor);
        return;
    }
    viewport()->setCursor(InButtonZone(row, pos) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    const QPoint at(row.right() + 1 - 70, row.top() + 1);
    for (QPushButton* button : m_buttons)
        button->move(at);
    // 0 "tree_button_r" (not installed), 1 "tree_button_r_enter" (quick), 2 "tree_button_a" (match)
    int shown = 0;
    // Not installed always gives the download button, even for a match. Once installed, a match
    // goes before quick entry: installed = 1, quick = 1, isMatch = 1 shows button 2.
    if (installed && isMatch)
        shown = 2;
    else if (installed && quick)
        shown = 1;
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setVisible(static_cast<int>(i) == shown);
}

void CTreeCtrlEx::leaveEvent(QEvent* event)
{
    QTreeView::leaveEvent(event);
}

// The three buttons serve all rows, so the row is found from the last mouse move over the tree, or
// from the hover when no row lies there.
void CTreeCtrlEx::OnButton()
{
    if (!m_sink)
        return;
    CTreeItem* item = ItemAt(m_lastMouse);
    if (!item)
        item = HoverItem();
    if (item)
        m_sink->OnItemEnter(item);
}

void CTreeCtrlEx::HideButtons()
{
    for (QPushButton* button : m_buttons)
        if (button)
            button->hide();
}

} // namespace halvorin
