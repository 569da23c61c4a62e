// CEmotionSelectWnd: the popup in which a user picks an emotion picture for a chat line.
#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace room
{

// Told the code of the picked picture ("00" for the picture named 1).
class IEmotionSelectCallback
{
public:
    virtual void OnEmotionSelect(const char* code) = 0;

protected:
    ~IEmotionSelectCallback() = default;
};

// One picture of a tab.
struct CEmotionItem
{
    QImage image; // decoded picture; null when it does not decode (the cell is still taken)
    QString name; // file name up to its first '.'
};

// One tab: a sub-folder of the face folder.
struct CEmotionPage
{
    std::vector<CEmotionItem> items;
    QString name;
    bool selected = false;
    bool hovered = false;
    QRect tabRect; // set when the strip is drawn
};

class CEmotionSelectWnd : public QWidget
{
public:
    CEmotionSelectWnd();
    ~CEmotionSelectWnd() override;

    // Keeps the callback (borrowed), takes each non-empty folder and loads the tabs; a second call
    // changes nothing. The window starts hidden.
    bool Init(const char* skinDir, const char* faceDir, IEmotionSelectCallback* callback);
    // Shows the picker at screen point (x, y), held on the screen, or hides it.
    void ShowAt(int x, int y, bool visible);

    [[nodiscard]] const std::vector<CEmotionPage>& Pages() const { return m_pages; }
    [[nodiscard]] int CurrentPage() const { return m_currentPage; }
    [[nodiscard]] int PageCount() const { return m_pageCount; }
    [[nodiscard]] int HoveredCell() const { return m_hoveredCell; }
    // The cell index of the current page under a client point; -1 when none.
    [[nodiscard]] int CellAt(QPoint client) const;

    static constexpr int kPerPage = 45;
    static constexpr int kColumns = 9;
    static constexpr int kCell = 34;
    static constexpr int kWidth = kColumns * kCell + 10;               // 316
    static constexpr int kHeight = (kPerPage / kColumns) * kCell + 60; // 230
    static constexpr int kTabHeight = 25;
    static constexpr int kGridLeft = 5;
    static constexpr int kGridTop = 30;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void LoadFaces();
    [[nodiscard]] CEmotionPage* SelectedPage();
    [[nodiscard]] const CEmotionPage* SelectedPage() const;
    void SelectTab(std::size_t tab);

    IEmotionSelectCallback* m_callback = nullptr; // borrowed
    int m_hoveredCell = -1;                       // cell of the current page under the mouse
    QImage m_hover;                               // "bar_hover.bmp" of the skin folder
    QImage m_select;                              // "bar_select.bmp"
    QImage m_normal;                              // "bar_normal.bmp"
    QFont m_font;                                 // 12-pixel text
    int m_currentPage = 1;                        // 1-based
    int m_pageCount = 1;                          // pages of the selected tab
    std::string m_faceDir = "Emotion/face";       // tabs are its sub-folders
    std::string m_skinDir = "Emotion/Skin";       // tab pictures
    std::vector<CEmotionPage> m_pages;            // tabs
    bool m_initialised = false;                   // Init ran
    const QRect m_previous{QPoint(10, kHeight - 25), QPoint(50 - 1, kHeight - 5 - 1)};
    const QRect m_next{QPoint(60, kHeight - 25), QPoint(100 - 1, kHeight - 5 - 1)};
};

} // namespace room
