// Links of the props pages.
#include "room/window/PropLink.h"

#include "platform/Text.h"

#include <QUrl>
#include <QUrlQuery>

#include <charconv>

namespace room
{

const char* const kPropTextTooLong =
    "\xC4\xFA\xCA\xE4\xC8\xEB\xB5\xC4\xC4\xDA\xC8\xDD\xB9\xFD\xB3\xA4\xA3\xAC\xC7\xEB\xD6\xD8\xD0\xC2\xCA\xE4"
    "\xC8\xEB\xA3\xA1";

namespace
{

constexpr int kTrumpetUrlId = 26;
constexpr int kFireworksUrlId = 27;
constexpr qsizetype kTrumpetChars = 120;
constexpr qsizetype kFireworksChars = 30;

bool ReadNumber(const QString& text, DWORD& out)
{
    const QByteArray digits = text.toLatin1();
    if (digits.isEmpty())
        return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return error == std::errc() && end == digits.data() + digits.size();
}

PropLinkAction Refused()
{
    PropLinkAction a;
    a.kind = PropLinkAction::Kind::Refused;
    return a;
}

} // namespace

PropLinkAction ParsePropLink(std::string_view url)
{
    const QUrl link(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
    if (link.scheme().compare("cvgame", Qt::CaseInsensitive) != 0)
    {
        // Not ours; a link that is not even a URL goes nowhere either.
        PropLinkAction a;
        a.kind = link.isValid() ? PropLinkAction::Kind::NotOurs : PropLinkAction::Kind::Refused;
        return a;
    }
    if (!link.isValid())
        return Refused();
    QString query = link.query(QUrl::FullyEncoded);
    if (query.isEmpty())
    {
        query = link.path(QUrl::FullyEncoded);
        while (query.startsWith('/'))
            query.remove(0, 1);
    }
    const QUrlQuery items(query);
    DWORD urlId = 0;
    if (!ReadNumber(items.queryItemValue("urlid", QUrl::FullyDecoded), urlId) ||
        !items.hasQueryItem("string"))
        return Refused();
    // The page sends UTF-8; '+' stays a plus sign, blanks come as %20.
    const QByteArray raw =
        QByteArray::fromPercentEncoding(items.queryItemValue("string", QUrl::FullyEncoded).toLatin1());
    const auto utf16 =
        platform::Utf8ToUtf16(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())));
    if (!utf16 || utf16->find(u'\0') != std::u16string::npos)
        return Refused();
    const QString text = QString::fromUtf16(utf16->data(), static_cast<qsizetype>(utf16->size()));
    const qsizetype chars = text.toUcs4().size();

    PropLinkAction a;
    if (urlId == kTrumpetUrlId)
    {
        a.kind = PropLinkAction::Kind::UseProp;
        a.propId = 1;
        if (chars > kTrumpetChars)
            a.kind = PropLinkAction::Kind::TooLong;
    }
    else if (urlId == kFireworksUrlId)
    {
        a.kind = PropLinkAction::Kind::UsePropOnUser;
        a.propId = 4;
        if (!ReadNumber(items.queryItemValue("f", QUrl::FullyDecoded), a.value))
            return Refused();
        if (chars > kFireworksChars)
            a.kind = PropLinkAction::Kind::TooLong;
    }
    else
        return Refused();
    if (a.kind == PropLinkAction::Kind::TooLong)
    {
        PropLinkAction tooLong;
        tooLong.kind = PropLinkAction::Kind::TooLong;
        return tooLong;
    }
    const auto gbk = platform::Utf16ToGbk(std::u16string_view(utf16->data(), utf16->size()));
    if (!gbk)
        return Refused(); // a character the server's code page cannot carry
    a.text = *gbk;
    return a;
}

bool IsPropPageOrigin(std::string_view pageUrl, std::string_view openedUrl)
{
    const QUrl page(QString::fromUtf8(pageUrl.data(), static_cast<qsizetype>(pageUrl.size())),
                    QUrl::StrictMode);
    const QUrl opened(QString::fromUtf8(openedUrl.data(), static_cast<qsizetype>(openedUrl.size())),
                      QUrl::StrictMode);
    auto web = [](const QUrl& u)
    { return u.isValid() && (u.scheme() == "http" || u.scheme() == "https") && !u.host().isEmpty(); };
    if (!web(page) || !web(opened))
        return false;
    const int defaultPort = page.scheme() == "https" ? 443 : 80;
    return page.scheme() == opened.scheme() && page.host().compare(opened.host(), Qt::CaseInsensitive) == 0 &&
           page.port(defaultPort) == opened.port(defaultPort);
}

} // namespace room
