// A plain window that hands every change of its size to its owner, who lays out what it holds.
#pragma once

#include <QResizeEvent>
#include <QWidget>

#include <functional>
#include <utility>

namespace platform
{

class SizeReportingWidget final : public QWidget
{
public:
    // `onSize` gets the new width and height after each resize (nothing when empty).
    SizeReportingWidget(QWidget* parent, std::function<void(int, int)> onSize)
        : QWidget(parent), m_onSize(std::move(onSize))
    {
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (m_onSize)
            m_onSize(event->size().width(), event->size().height());
    }

private:
    std::function<void(int, int)> m_onSize; // the owner's layout
};

} // namespace platform
