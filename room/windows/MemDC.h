// CMemDC (off-screen drawing copied to its target when done) and the send combo box CMyComboBox.
#pragma once

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <functional>

namespace room
{

// Drawing goes into an image of the rectangle's size; the destructor copies the image to the
// same place of the target. `target` is borrowed and must outlive the CMemDC.
class CMemDC
{
public:
    CMemDC(QPainter& target, const QRect& rect);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    // The painter drawing into the off-screen image (coordinates of the target).
    [[nodiscard]] QPainter& Painter() { return m_painter; }

private:
    QImage m_image;     // the off-screen picture of the rectangle
    QPainter m_painter; // draws into m_image
    QPainter& m_target; // borrowed
    QRect m_rect;       // in the target's coordinates
};

// The edit field of the send combo box: Enter asks for a send, every other key types.
class CMyEdit : public QLineEdit
{
public:
    explicit CMyEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}
    // Called (queued, like a posted command) when Enter is pressed in the field.
    void SetSendHandler(std::function<void()> handler) { m_onSend = std::move(handler); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> m_onSend; // the owner's send button
};

// An editable combo box whose edit field is a CMyEdit.
class CMyComboBox : public QComboBox
{
public:
    explicit CMyComboBox(QWidget* parent = nullptr);
    // True when `widget` is this box's edit field. The edit field hands its focus to the box (its
    // focus proxy), which passes the keys on to it: a focused box is a focused edit field.
    [[nodiscard]] bool IsEditWindow(const QWidget* widget) const
    {
        return widget && (widget == m_edit || widget == this);
    }
    [[nodiscard]] CMyEdit* Edit() const { return m_edit; }

private:
    CMyEdit* m_edit = nullptr; // owned by the combo box
};

} // namespace room
