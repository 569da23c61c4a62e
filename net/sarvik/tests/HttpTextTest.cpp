/*
 * Pins down the text side of the HTTP client with literal inputs and expected results: building a
 * GET request, splitting URLs, reading the status line and header fields, and turning a redirect's
 * location into a full URL. The functions take text and return values, so no connection is needed.
 * Parsers report bad input as an empty optional, which the tests check directly or turn into a
 * marker with value_or.
 */
#include "net/sarvik/HttpText.h"

#include <gtest/gtest.h>

#include <string>

using namespace sarvik;

TEST(HttpText, GetRequestBytes)
{
    // Compared byte for byte: field names are followed by a colon without a space, and an empty
    // line ends the head.
    EXPECT_EQ(BuildGetRequest("/files/a.zip?v=2", "www.example.test"),
              "GET /files/a.zip?v=2 HTTP/1.1\r\n"
              "Host:www.example.test\r\n"
              "Accept:*/*\r\n"
              "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
              "Connection:Keep-Alive\r\n"
              "\r\n");
}

TEST(HttpText, SplitsUrls)
{
    struct Row
    {
        const char* name;
        const char* url;
        bool ok;
        const char* server;
        const char* object;
        int port;
    };
    // Accepted rows show the defaults: port 80 or 443 by scheme, "/" for a missing path, and a
    // slash put before a bare query. Refused rows cover ports outside 1 to 65535, user info, and
    // blanks or line breaks that would otherwise end up in the request text.
    const Row rows[] = {
        {"plain", "http://host.test/a/b.txt", true, "host.test", "/a/b.txt", 80},
        {"scheme case", "HTTP://Host.Test:8080/X?y=1", true, "Host.Test", "/X?y=1", 8080},
        {"no path", "http://10.0.0.1", true, "10.0.0.1", "/", 80},
        {"bare query", "http://h?x=1", true, "h", "/?x=1", 80},
        {"fragment dropped", "http://h/p#frag", true, "h", "/p", 80},
        {"https", "HTTPS://h/p", true, "h", "/p", 443},
        {"https with a port", "https://h:8443", true, "h", "/", 8443},
        {"ftp refused", "ftp://h/p", false, "", "", 0},
        {"no scheme", "h/p", false, "", "", 0},
        {"empty host", "http:///p", false, "", "", 0},
        {"port 0", "http://h:0/", false, "", "", 0},
        {"port too large", "http://h:65536/", false, "", "", 0},
        {"port not a number", "http://h:8a/", false, "", "", 0},
        {"user info", "http://u:p@h/", false, "", "", 0},
        {"space", "http://h/a b", false, "", "", 0},
        {"header injection", "http://h/a\r\nX-Evil: 1", false, "", "", 0},
        {"host over 255", nullptr, false, "", "", 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A null url stands for the generated row: 256 letters of host, one more than the 255
        // allowed.
        const std::string url = row.url ? row.url : "http://" + std::string(256, 'h') + "/";
        const auto split = SplitHttpUrl(url);
        ASSERT_EQ(split.has_value(), row.ok);
        // A refused URL has no value, so the fields below must not be read.
        if (!row.ok)
            continue;
        EXPECT_EQ(split->server, row.server);
        EXPECT_EQ(split->object, row.object);
        EXPECT_EQ(split->port, row.port);
        // The expected flag comes from the first five characters: "http:" fails both comparisons,
        // "https" and "HTTPS" pass. Mixed case such as "Https" would need another comparison here.
        EXPECT_EQ(split->secure, std::string_view(row.url ? row.url : "").substr(0, 5) == "HTTPS" ||
                                     std::string_view(row.url ? row.url : "").substr(0, 5) == "https");
    }
}

TEST(HttpText, HeaderValuesMatchAtLineStartAndKeepCase)
{
    // The first field carries "location:" inside its value, as bait for a plain text search; the
    // real field follows in capitals with blanks around its value.
    const std::string header = "HTTP/1.1 302 Found\r\n"
                               "X-Note: the location: is elsewhere\r\n"
                               "LOCATION:   /Files/A.ZIP  \r\n"
                               "Content-Length:12\r\n"
                               "\r\n";
    // The name matches in either case and the surrounding blanks are removed, but the value keeps
    // its capitals, which matter in a path.
    EXPECT_EQ(GetHeaderValue(header, "location").value_or("?"), "/Files/A.ZIP");
    EXPECT_EQ(GetHeaderValue(header, "content-length").value_or("?"), "12");
    EXPECT_FALSE(GetHeaderValue(header, "note").has_value());
    EXPECT_FALSE(
        GetHeaderValue("HTTP/1.1 200 OK\r\nX-Content-Length: 5\r\n\r\n", "content-length").has_value())
        << "a name inside another field's name does not count";
    // The sought field stands on the first line, which is skipped as the status line, so nothing
    // is found.
    EXPECT_FALSE(GetHeaderValue("Location: /x\r\n\r\n", "location").has_value())
        << "the status line is no field";
}

TEST(HttpText, StatusCodes)
{
    struct Row
    {
        const char* header;
        int code; // -1: unreadable
    };
    const Row rows[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", 200},
        {"HTTP/1.0 404 Not Found\r\n\r\n", 404},
        {"HTTP/1.1 302\r\n\r\n", 302},
        {"HTTP/1.1 2x0 OK\r\n\r\n", -1},
        {"HTTP/1.1 20", -1},
        {"garbage", -1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.header);
        // No valid row has the code -1, so it can stand for an empty result.
        EXPECT_EQ(ParseStatusCode(row.header).value_or(-1), row.code);
    }
}

TEST(HttpText, ContentLengthIsSixtyFourBitAndChecked)
{
    EXPECT_EQ(ParseContentLength("0").value_or(-1), 0);
    // 4,294,967,296 is 2^32, the first value that 32 bits can't hold; the blanks around it are
    // accepted.
    EXPECT_EQ(ParseContentLength(" 4294967296 ").value_or(-1), 4294967296LL);
    // Eighteen nines are the largest accepted length and fit in 64 signed bits, so the digit limit
    // also rules out overflow.
    EXPECT_EQ(ParseContentLength("999999999999999999").value_or(-1), 999999999999999999LL);
    EXPECT_FALSE(ParseContentLength("9999999999999999999").has_value()) << "over 18 digits";
    EXPECT_FALSE(ParseContentLength("-5").has_value());
    EXPECT_FALSE(ParseContentLength("12abc").has_value());
    EXPECT_FALSE(ParseContentLength("").has_value());
}

TEST(HttpText, RedirectTargets)
{
    const HttpUrl current{"srv.test", "/dir/page.html?q=1", 8080};
    struct Row
    {
        const char* location;
        const char* url;
    };
    // A relative name replaces what follows the last slash of the current path, and the old query
    // goes too: "/dir/page.html?q=1" with "other.html" gives "/dir/other.html". An empty location
    // leads to the root.
    const Row rows[] = {
        {"/Files/A.ZIP", "http://srv.test:8080/Files/A.ZIP"},
        {"", "http://srv.test:8080/"},
        {"other.html", "http://srv.test:8080/dir/other.html"},
        {"http://Elsewhere.test/X", "http://Elsewhere.test/X"},
        {"https://secure.test/", "https://secure.test/"},
        {"//cdn.test/f", "http://cdn.test/f"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.location);
        EXPECT_EQ(MakeRedirectUrl(row.location, current), row.url);
    }
    // Relative and scheme-relative redirects keep https.
    const HttpUrl secure{"srv.test", "/dir/page.html", 8443, true};
    EXPECT_EQ(MakeRedirectUrl("other.html", secure), "https://srv.test:8443/dir/other.html");
    // A location that names its own host takes over only the scheme; port 8443 belongs to the old
    // host and is dropped.
    EXPECT_EQ(MakeRedirectUrl("//cdn.test/f", secure), "https://cdn.test/f");
}
