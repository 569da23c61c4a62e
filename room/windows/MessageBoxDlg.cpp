// The room's message dialog.
#include "room/windows/MessageBoxDlg.h"

#include "platform/ByteReader.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>

namespace room
{
namespace
{

constexpr const char* kLog = "MessageBoxDlg";

// Takes the whole field from the reader even when the text is shorter, so the next read starts at
// the next field. strnlen keeps a field without a NUL inside its bounds.
bool ReadText(platform::ByteReader& r, std::string& out, std::size_t field)
{
    std::span<const std::uint8_t> bytes;
    if (!r.ReadSpan(bytes, field))
        return false;
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    out.assign(text, strnlen(text, field));
    return true;
}

// A string of blanks alone comes back empty, which makes ParseMessageBoxInfo drop such a choice.
std::string Trimmed(std::string_view s)
{
    const auto blank = [](char c)
    { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

} // namespace

bool ParseMessageBoxInfo(std::span<const std::uint8_t> bytes, tagMessageBoxInfo& out)
{
    // Resetting first keeps the choices of an earlier record from piling up under the new ones; a
    // record of the wrong size leaves `out` empty.
    out = tagMessageBoxInfo{};
    if (bytes.size() != kMessageBoxInfoSize)
        return false;
    platform::ByteReader r(bytes);
    std::span<const std::uint8_t> choices;
    // The reads must stay in record order, with button 2's label and link ahead of button 1's. The
    // skips keep the offsets right: 4 + 4 + 2 puts the caption at 10, and link1 ends at 842, so 10
    // more bytes lead to the choices at 852.
    const bool ok = r.ReadU32LE(out.kind) && r.ReadU32LE(out.value) && r.Skip(2) &&
                    ReadText(r, out.caption, 32) && ReadText(r, out.text, 256) &&
                    ReadText(r, out.label2, 16) && ReadText(r, out.link2, 256) &&
                    ReadText(r, out.label1, 16) && ReadText(r, out.link1, 256) && r.Skip(2 + 4 + 4) &&
                    r.ReadSpan(choices, 1024);
    if (!ok)
        return false;
    const auto* area = reinterpret_cast<const char*>(choices.data());
    // Steps over each text and its NUL: "A", NUL, NUL, "B" gives lengths 1, 0 and 1, and the empty
    // one is left out. A last text without a NUL ends with the area, and `at` then passes the size
    // and stops the loop.
    for (std::size_t at = 0; at < choices.size();)
    {
        const std::size_t len = strnlen(area + at, choices.size() - at);
        std::string choice = Trimmed(std::string_view(area + at, len));
        if (!choice.empty())
            out.choices.push_back(std::move(choice));
        at += len + 1;
    }
    return true;
}

MessageTextSize MeasureText(std::string_view text)
{
    MessageTextSize size;
    int current = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        // The byte that ends a line is not counted in its length. "ab", line feed, "cd" gives 2
        // lines with a longest of 2; 200 bytes without a line feed end lines at indexes 76, 153
        // and 199, so 3 lines with a longest of 76.
        if (text[i] == '\n' || i == n - 1 || current >= 76)
        {
            ++size.lines;
            size.longest = std::max(size.longest, current);
            current = 0;
        }
        else
        {
            ++current;
        }
    }
    // Reached by an empty text, a single byte or nothing but line feeds. These count as one line
    // as long as the whole text.
    if (size.longest == 0)
    {
        size.lines = 1;
        size.longest = static_cast<int>(n);
    }
    return size;
}

CMessageBoxDlg::CMessageBoxDlg(QWidget* parent) : QDialog(parent)
{
    setModal(true);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("static_blue"));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text makes the label show markup in a server's message literally instead of
    // interpreting it.
    m_text->setTextFormat(Qt::PlainText);
    m_choiceLabel = new QLabel(QStringLiteral("感言："), this);
    m_choices = new QComboBox(this);
    m_first = new QPushButton(QStringLiteral("Button_1"), this);
    m_first->setDefault(true);
    m_second = new QPushButton(QStringLiteral("Button_2"), this);
    m_openLink = [](const std::string& url) { return platform::OpenLink(url); };
    connect(m_first, &QPushButton::clicked, this, [this] { OnFirstButton(); });
    connect(m_second, &QPushButton::clicked, this, [this] { OnSecondButton(); });
}

void CMessageBoxDlg::SetMessage(const tagMessageBoxInfo& info)
{
    // The button handlers read the value and the links at click time, so the dialog keeps its own
    // copy of the record.
    m_info = info;
    platform::SkinKit& skin = platform::SkinKit::Instance();
    (void)skin.SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("dialog_logo"));
    (void)skin.SetDrawItemVisible(this, 0, true);
    (void)skin.SetDrawItemVisible(this, 3, true);
    (void)skin.SetDrawItemVisible(this, 2, false);
    (void)skin.SkinWindow(m_text, platform::SkinKind::Static, QStringLiteral("static_blue"));
    (void)skin.SkinWindow(m_choiceLabel, platform::SkinKind::Static, QStringLiteral("static_blue"));

    const MessageTextSize size = MeasureText(info.text);
    // Four pixels a byte is narrower than our font draws Chinese text: the text's own width is
    // taken when it is wider, so no line is cut off.
    const QFontMetrics metrics(m_text->font());
    int pixels = 0;
    for (const QString& line : platform::QStringFromGbk(info.text).split(QLatin1Char('\n')))
        pixels = std::max(pixels, metrics.horizontalAdvance(line.left(76)) + 4);
    // The measured width counts only up to 640 pixels. With a longest line of 76 bytes the byte
    // estimate is 304, so w ends up between 304 and 640.
    const int w = std::max(size.longest * 4, std::min(pixels, 640));
    const int lines = size.lines;
    // A message with choices is 30 pixels taller to fit their row: three lines give 160 without
    // choices and 190 with them. In the second case the text ends at 120, just where the choice
    // row starts.
    const int h = 20 * lines + (info.kind != 0 ? 130 : 100);
    setFixedSize(w + 100, h);
    m_text->setGeometry(80, 40, w, 25 * lines + 5);
    m_choices->setGeometry(120, h - 70, std::max(w - 45, 40), 24);
    m_choiceLabel->setGeometry(80, h - 70, 40, 20);
    setWindowTitle(platform::QStringFromGbk(info.caption));
    m_text->setText(platform::QStringFromGbk(info.text));
    m_second->setText(platform::QStringFromGbk(info.label2));
    m_first->setText(platform::QStringFromGbk(info.label1));
    // Each button fits its own label; a second button with neither label nor link would be a
    // blank that only closes, which the dialog's own close already does.
    m_second->adjustSize();
    m_first->adjustSize();
    m_second->move(w + 10, h - 30);
    m_first->move(w - 70, h - 30);
    m_second->setVisible(!info.label2.empty() || !info.link2.empty());

    // The dialog can be filled more than once, so the previous message's choices go first.
    m_choices->clear();
    const bool asks = info.kind != 0;
    m_choices->setVisible(asks);
    m_choiceLabel->setVisible(asks);
    if (asks)
    {
        for (const std::string& choice : info.choices)
            m_choices->addItem(platform::QStringFromGbk(choice));
        // Preselects a random choice. An empty list keeps the index at -1, and OnFirstButton then
        // sends no answer.
        if (m_choices->count() > 0)
            m_choices->setCurrentIndex(
                static_cast<int>(QRandomGenerator::global()->bounded(m_choices->count())));
    }
}

void CMessageBoxDlg::OpenLink(const std::string& link)
{
    if (link.empty())
        return;
    // The link comes out of the message record, so anything that is not a web link is logged and
    // dropped before the opener sees it.
    if (!platform::IsWebLink(link))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "button link refused: %s", link.c_str());
        return;
    }
    if (m_openLink)
        (void)m_openLink(link);
}

void CMessageBoxDlg::OnFirstButton()
{
    // The answer is the position among the choices kept by the parser, not among the record's raw
    // entries. It travels as one byte, so an index above 255 is not sent, nor is -1 for no
    // selection.
    const int choice = m_choices->currentIndex();
    if (m_info.kind != 0 && m_view && choice >= 0 && choice <= 0xFF)
        m_view->SendDialogAnswer(static_cast<BYTE>(choice), m_info.value);
    OpenLink(m_info.link1);
    done(QDialog::Accepted);
}

// Sends no answer, even when the message asks for a choice.
void CMessageBoxDlg::OnSecondButton()
{
    OpenLink(m_info.link2);
    done(QDialog::Rejected);
}

} // namespace room
