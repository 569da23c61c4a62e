// The room launcher's command line and start record.
#include "localserver/launcher/LaunchOptions.h"

#include "platform/Text.h"

#include <charconv>
#include <cstring>
#include <utility>

namespace launcher
{
namespace
{

// Turns the launcher's arguments into LaunchOptions and those into the start record the room
// library takes. ParseLaunchOptions reads option and value pairs and checks numbers and the game
// name as it goes; FillStartInfo then converts the shown texts to code page 936 and copies them
// into fixed fields. Both stop with a text in `error`, and their results are to be used only on
// success.
template <class T> bool ReadNumber(const std::string& text, T& out, T low, T high)
{
    unsigned long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing text such as "80x", and an unsigned parse refuses a minus
    // sign. std::cmp_less and std::cmp_greater compare by value even when T is signed. `out` is
    // written only after all tests.
    if (ec != std::errc() || end != text.data() + text.size() || std::cmp_less(value, low) || std::cmp_greater(value, high))
        return false;
    out = static_cast<T>(value);
    return true;
}

// Copies `text` with its terminator into a fixed field; false when it does not fit.
template <std::size_t N> bool CopyText(char (&field)[N], const std::string& text)
{
    // One byte is kept for the terminator, so a field of 32 takes at most 31 bytes. An embedded
    // zero would cut the text short for its reader.
    if (text.size() >= N || text.find('\0') != std::string::npos)
        return false;
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size());
    return true;
}

// Without separators or dot names, the value cannot lead out of the folder it is joined to.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

} // namespace

std::optional<LaunchOptions> ParseLaunchOptions(const std::vector<std::string>& args, std::string& error)
{
    LaunchOptions options;
    bool havePort = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& key = args[i];
        if (i + 1 >= args.size())
        {
            error = "no value after " + key;
            return std::nullopt;
        }
        // Takes the next argument whatever it looks like, so "--host --port" makes "--port" the
        // host. A repeated option overwrites the earlier value.
        const std::string& value = args[++i];
        bool ok = true;
        if (key == "--port")
            ok = havePort = ReadNumber<WORD>(value, options.port, 1, 65535);
        else if (key == "--host")
            options.host = value;
        else if (key == "--user")
            ok = ReadNumber<DWORD>(value, options.userId, 1, 0xEFFFFFFF); // higher ids are computer players
        else if (key == "--ticket")
            options.logonText = value;
        else if (key == "--room")
            options.roomName = value;
        else if (key == "--game")
            ok = IsPlainName(value);
        else if (key == "--size")
        {
            // "1024x700" splits at index 4 into 1024 and 700. "1024x" and "1024x700x2" fail
            // because the second part must be a whole number.
            const auto x = value.find('x');
            ok = x != std::string::npos && ReadNumber<int>(value.substr(0, x), options.width, 640, 4096) &&
                 ReadNumber<int>(value.substr(x + 1), options.height, 480, 4096);
        }
        else
        {
            error = "unknown option " + key;
            return std::nullopt;
        }
        if (!ok)
        {
            error = "bad value of " + key + ": " + value;
            return std::nullopt;
        }
        if (key == "--game")
            options.game = value;
    }
    if (!havePort)
    {
        error = "--port is required";
        return std::nullopt;
    }
    return options;
}

bool FillStartInfo(const LaunchOptions& options, room::tagRoomStartInfo& info, std::string& error)
{
    // Clears the sink and lobby pointers too, so the caller sets those after this call.
    info = room::tagRoomStartInfo{};
    info.userId = options.userId;
    info.roomServer1.port = options.port;
    info.gameId = 1;
    info.roomId = 1;
    const auto roomName = platform::Utf8ToGbk(options.roomName);
    const auto gameName = platform::Utf8ToGbk("斗地主");
    struct Field
    {
        bool fits;
        const char* name;
    };
    // Every copy runs while the array is built, and the loop then reports the first that failed.
    // Sizes count converted bytes, two for each Chinese character.
    const Field fields[] = {
        {CopyText(info.logonText, options.logonText), "ticket"},
        {CopyText(info.roomServer1.host, options.host), "host"},
        {CopyText(info.exeName, options.game), "game"},
        {roomName && CopyText(info.roomName, *roomName), "room name"},
        {gameName && CopyText(info.gameName, *gameName), "game name"},
    };
    for (const Field& field : fields)
    {
        if (!field.fits)
        {
            error = std::string("the ") + field.name + " does not fit the start record";
            return false;
        }
    }
    return true;
}

} // namespace launcher
