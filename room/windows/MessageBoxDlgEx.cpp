/*
 * Shows a notice record as a non-modal dialog with two buttons, each of which may open a web link.
 * ParseLinkNotice cuts the fixed-size record into texts, SetMessage copies them and lays out the
 * dialog, and the button handlers later take their links from that copy. The kind is not part of
 * the record: it is set separately and handed to the link action by the first button.
 */
#include "room/windows/MessageBoxDlgEx.h"

#include "platform/ByteReader.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

namespace room
{

namespace
{

constexpr const char* kLog = "room-notice";

// Does no bounds check of its own: the caller must have made sure that `at` + `size` lies within
// the record. The last field read here ends at 578 + 256 = 834 of 844 bytes.
std::string Field(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size)
{
    const auto* p = reinterpret_cast<const char*>(bytes.data() + at);
    return std::string(p, strnlen(p, size));
}

} // namespace

bool ParseLinkNotice(std::span<const std::uint8_t> bytes, tagLinkNotice& out)
{
    // On a wrong size `out` keeps its earlier contents.
    if (bytes.size() != kNoticeRecordSize)
        return false;
    out.caption = Field(bytes, 2, 32);
    out.text = Field(bytes, 34, 256);
    out.label2 = Field(bytes, 290, 16);
    out.link2 = Field(bytes, 306, 256);
    out.label1 = Field(bytes, 562, 16);
    out.link1 = Field(bytes, 578, 256);
    return true;
}

CMessageBoxDlgEx::CMessageBoxDlgEx(QWidget* parent) : QDialog(parent)
{
    setModal(false);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("static_blue"));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setTextFormat(Qt::PlainText);
    m_first = new QPushButton(this);
    m_second = new QPushButton(this);
    m_openLink = [](const std::string& url) { return platform::OpenLink(url); };
    connect(m_first, &QPushButton::clicked, this, [this] { OnFirstButton(); });
    connect(m_second, &QPushButton::clicked, this, [this] { OnSecondButton(); });
    platform::SkinKit& skin = platform::SkinKit::Instance();
    (void)skin.SkinWindow(this, platform::SkinKind::DialogBackground, QString());
    (void)skin.SkinWindow(m_text, platform::SkinKind::Static, QStringLiteral("static_blue"));
    resize(360, 200);
}

void CMessageBoxDlgEx::SetMessage(const tagLinkNotice& notice)
{
    m_notice = notice;
    setWindowTitle(platform::QStringFromGbk(notice.caption));
    m_text->setText(platform::QStringFromGbk(notice.text));
    m_first->setText(platform::QStringFromGbk(notice.label1));
    m_second->setText(platform::QStringFromGbk(notice.label2));
    m_first->adjustSize();
    m_second->adjustSize();
    // The buttons have just changed size with their labels, so they are placed anew. The null
    // event marks a direct call, for which the base class is not told.
    resizeEvent(nullptr);
}

void CMessageBoxDlgEx::resizeEvent(QResizeEvent* event)
{
    if (event)
        QDialog::resizeEvent(event);
    const int cx = width(), cy = height();
    if (cx == 0)
        return;
    m_text->setGeometry(20, 20, cx - 40, cy - 60);
    // The buttons stand 20 pixels apart around the middle: at a width of 360, a first button 80
    // wide covers 90 to 170 and the second starts at 190.
    m_first->move(cx / 2 - m_first->width() - 10, cy - 30 - m_first->height() / 2);
    m_second->move(cx / 2 + 10, cy - 30 - m_second->height() / 2);
}

void CMessageBoxDlgEx::OpenLink(const std::string& link)
{
    if (link.empty())
        return;
    if (!platform::IsWebLink(link))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "button link refused: %s", link.c_str());
        return;
    }
    if (m_openLink)
        (void)m_openLink(link);
}

void CMessageBoxDlgEx::OnFirstButton()
{
    OpenLink(m_notice.link1);
    // Runs even when the link was empty or refused.
    if (m_onLinkAction)
        m_onLinkAction(m_kind);
    done(QDialog::Accepted);
}

void CMessageBoxDlgEx::OnSecondButton()
{
    OpenLink(m_notice.link2);
    // Both buttons finish with Accepted, so the dialog's result does not tell which one was
    // clicked.
    done(QDialog::Accepted);
}

} // namespace room
