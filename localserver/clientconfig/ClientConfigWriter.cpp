// The lobby's client configuration for this server.
#include "localserver/clientconfig/ClientConfigWriter.h"

#include "platform/FileIo.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace localserver
{

namespace
{

std::string Gbk(const char* utf8)
{
    // A text that code page 936 cannot hold becomes an empty value rather than an error.
    return platform::Utf8ToGbk(utf8).value_or("");
}

std::string Origin(int port)
{
    // There is no slash at the end; callers add a path that begins with one.
    return "https://127.0.0.1:" + std::to_string(port);
}

} // namespace

// Joins the lines between the first BEGIN line and the END line after it. For example, the body
// lines QUJD and REVG give "QUJDREVG".
std::string PemBodyOnOneLine(const std::string& pem)
{
    std::istringstream in(pem);
    std::string line, body;
    bool inside = false, ended = false;
    while (std::getline(in, line))
    {
        // getline removes only the line feed, so a text with CRLF ends would otherwise carry
        // carriage returns into the ini value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with("-----BEGIN "))
            inside = true;
        else if (line.starts_with("-----END "))
        {
            // An END line that comes before any BEGIN leaves this false, and the result is empty.
            ended = inside;
            break;
        }
        else if (inside)
            body += line;
    }
    // A body cut off before its END line is dropped whole, so callers can take "" as the one sign
    // of a bad key.
    return ended ? body : std::string();
}

std::string UrlConfigText(const ClientConfigValues& values)
{
    return "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<urlconfig>\n<url id=\"0\" uri=\"" + Origin(values.webPort) +
           "/web\"/>\n</urlconfig>\n";
}

std::string CfgText(const ClientConfigValues& values)
{
    std::string t;
    t += "; Written by the local server for its lobby; rewritten at every start.\n";
    t += "[init]\nstartname=CorvessaGame\nClassName=" + Gbk("科维棋牌游戏大厅") + "\n\n";
    t += "[account]\npinSha256=" + values.pinSha256 + "\n\n";
    t += "[upgrade]\npublicKey=" + PemBodyOnOneLine(values.publicKeyPem) + "\n\n";
    t += "[web]\nCheckText=" + (values.checkText.empty() ? std::string(kDefaultCheckText) : values.checkText) + "\n\n";
    // Without a presence service the whole section is left out, not written with port 0.
    if (values.presencePort > 0)
        t += "[webgame]\nserver=127.0.0.1\nport=" + std::to_string(values.presencePort) + "\n\n";
    // The lobby list service sends changed online counts on the links open then; asking for them
    // every 15 seconds keeps the lobby's link open (it closes 20 seconds after the last request).
    t += "[lobbylist]\nonlineRefresh=15\n\n";
    t += "[search]\nurl=" + Origin(values.webPort) + "/search\npartner=local\n\n";
    // This server answers the game's speed test: the seat menu's item is switched on.
    t += "[Ex]\nCheckSpeed=1\n\n";
    t += "[report]\nurl=" + Origin(values.webPort) + "/installlog.asp\nsalt=" + values.reportSalt + "\n";
    return t;
}

std::string ImIniText(const ClientConfigValues& values)
{
    // The empty text is a signal to WriteClientConfig to remove the file instead of writing it.
    if (values.messengerPort <= 0)
        return {};
    return "; Written by the local server for its messenger; rewritten at every start.\n[server]\ncount=1\n"
           "ip=127.0.0.1\nport=" +
           std::to_string(values.messengerPort) + "\n";
}

bool WriteClientConfig(const std::string& folder, const ClientConfigValues& values, std::string& error)
{
    // Checked before anything touches the disk, so a refusal creates no folder and changes no
    // file. The key goes through PemBodyOnOneLine because a text that is not empty may still not
    // be PEM.
    if (values.webPort <= 0 || values.pinSha256.empty() || PemBodyOnOneLine(values.publicKeyPem).empty())
    {
        error = "the client configuration needs the HTTPS side ([web]) with its key pin and upgrade key";
        return false;
    }
    if (!platform::CreateFolders(folder, 0700))
    {
        error = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    // Each file is replaced by itself, in this order. A failure stops the loop and leaves the
    // files already written in place.
    for (const auto& [name, text] : {std::pair{"urlconfig.xml", UrlConfigText(values)}, std::pair{"cfg", CfgText(values)},
                                     std::pair{"im.ini", ImIniText(values)}})
    {
        const std::string path = platform::JoinPath(folder, name);
        // Of the three texts only that of im.ini can be empty.
        if (text.empty())
        {
            // No messenger service: a port of an earlier server must not stay behind.
            (void)std::remove(path.c_str());
            continue;
        }
        if (!platform::WriteFileAtomic(path, text, 0600))
        {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

} // namespace localserver
