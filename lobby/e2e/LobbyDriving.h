// What the lobby's end-to-end tests do as a player would: find and click items of the game
// tree, find a free chair, and load the URL table as the program does. Test helpers; GUI thread.
#pragma once

#include "lobby/views/LobbyTips.h"
#include "platform/Paths.h"
#include "stores/lannoret/ILannoretObj.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>

#include <dlfcn.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace lobbye2e
{

// The item of the tree whose text contains `text`, depth first.
inline QModelIndex FindItem(const QAbstractItemModel& model, const QString& text, const QModelIndex& parent = {})
{
    for (int row = 0; row < model.rowCount(parent); ++row)
    {
        const QModelIndex index = model.index(row, 0, parent);
        if (model.data(index).toString().contains(text))
            return index;
        if (const QModelIndex found = FindItem(model, text, index); found.isValid())
            return found;
    }
    return {};
}

// Mouse events on `target` at `at`, as a press and release (and a second pair for a double
// click) give them.
inline void Click(QWidget& target, QPoint at, bool twice)
{
    std::vector<QEvent::Type> types = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
    if (twice)
        types.insert(types.end(), {QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease});
    for (const QEvent::Type type : types)
    {
        QMouseEvent e(type, at, target.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &e);
    }
}

inline void Click(QTreeView& tree, const QModelIndex& index, bool twice)
{
    Click(*tree.viewport(), tree.visualRect(index).center(), twice);
}

// The visible game tree with rows, or null.
inline QTreeView* FilledTree(QWidget& root)
{
    for (QTreeView* tree : root.findChildren<QTreeView*>())
        if (tree->isVisible() && tree->model() && tree->model()->rowCount() > 0)
            return tree;
    return nullptr;
}

// A free chair of the table area, as the mouse finds it: the first point of a visible scroll
// area where the pointer turns into a hand. The area's viewport and the point.
inline std::pair<QWidget*, QPoint> FindChair(QWidget& root)
{
    for (QAbstractScrollArea* area : root.findChildren<QAbstractScrollArea*>())
    {
        QWidget* view = area->viewport();
        if (!area->isVisible() || qobject_cast<QAbstractItemView*>(area) || view->width() < 100)
            continue;
        for (int y = 4; y < view->height(); y += 6)
            for (int x = 4; x < view->width(); x += 6)
            {
                QMouseEvent move(QEvent::MouseMove, QPointF(x, y), view->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                                 Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(view, &move);
                if (view->cursor().shape() == Qt::PointingHandCursor)
                    return {view, QPoint(x + 3, y + 3)};
            }
    }
    return {nullptr, {}};
}

// The close box with the exit tips answered "exit", as the program's event loop sees it: the
// loop's result (0 when the lobby ended it, 1 when it did not end within `bound`).
inline int CloseInLoop(QWidget& lobby, bool& tipsShown, std::chrono::milliseconds bound)
{
    QTimer::singleShot(0, &lobby, [&lobby] { lobby.close(); });
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* tips = dynamic_cast<lobbyviews::CLobbyExitTips*>(QApplication::activeModalWidget()))
        {
            tipsShown = true;
            tips->ExitRadio()->click();
            tips->ExitButton()->click();
        }
    });
    answer.start(20);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    limit.start(bound);
    return QCoreApplication::exec();
}

// The URL table of the program folder, as the program loads it.
class UrlTable
{
public:
    explicit UrlTable(const std::string& path)
    {
        m_library = ::dlopen(platform::JoinPath(platform::ProgramFolder(), "libLannoret.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto create = m_library ? reinterpret_cast<ILannoretObj* (*)()>(::dlsym(m_library, "CreateILannoretObj")) : nullptr;
        m_table = create ? create() : nullptr;
        if (m_table && !m_table->Load(path.c_str()))
        {
            m_table->Release();
            m_table = nullptr;
        }
    }
    ~UrlTable()
    {
        if (m_table)
            m_table->Unload(), m_table->Release();
    }
    UrlTable(const UrlTable&) = delete;
    UrlTable& operator=(const UrlTable&) = delete;
    [[nodiscard]] ILannoretObj* Get() const { return m_table; }

private:
    void* m_library = nullptr; // stays loaded, as in the program
    ILannoretObj* m_table = nullptr;
};

} // namespace lobbye2e
