// The local server program with its default ini, and the real lobby service module against its
// lobby list service on loopback.
#include "lobby/quastor/ListCache.h"
#include "lobby/quastor/ListPackets.h"
#include "lobby/quastor/Quastor.h"
#include "lobby/quastor/testing/RecordingServiceSink.h"
#include "localserver/lobbylist/LobbyListServer.h"
#include "localserver/lobbylist/LobbyLists.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/ProgramVersion.h"
#include "testkit/FakeLobby.h"
#include "testkit/PacketWire.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace
{

using namespace std::chrono_literals;

// Gives the folder of the running test program, without the closing slash: for "/b/out/test" it is
// "/b/out". The tests find the server program, its ini file and the module library there. When the
// link cannot be read the result is empty.
std::string OutFolder()
{
    char exe[PATH_MAX] = {};
    // readlink writes no terminator, so the string is built from the returned length, and a
    // failure (-1) counts as length 0.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string path(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/'));
}

// The program as a child: "port N" and "lobby port M" read from its output.
class ServerProcess
{
public:
    // Starts it; Ok() tells whether both ports came within the bound.
    ServerProcess(const std::string& config, const std::string& database)
    {
        // The pipe carries the child's output. O_CLOEXEC keeps the two original descriptors out of
        // the child, which gets its own copies as 1 and 2 through `fds`. Without a pipe nothing is
        // started, the ports stay 0 and Ok() is false.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        platform::SpawnOptions options;
        options.program = OutFolder() + "/localserver";
        options.args = {"--config", config, "--database", database, "--port", "0"};
        // Standard output and standard error share the pipe, so an error text of a failed start
        // shows up in WaitEnd() as well as the port lines.
        options.fds = {{fds[1], 1}, {fds[1], 2}};
        m_process = platform::Process::Start(options, &m_error);
        ::close(fds[1]);
        // The parent's copy of the write end is closed by now. Otherwise read would never report
        // the end of the output after the child has gone, and ReadSome would wait out its whole
        // bound.
        m_output = fds[0];
        if (!m_process)
            return;
        // Twenty seconds cover the whole start, not one read: the same end time goes into each
        // ReadSome call.
        const auto end = std::chrono::steady_clock::now() + 20s;
        // Ends early when ReadSome reports the end of the output, so a server that quits at once
        // does not cost the full bound.
        while ((m_port == 0 || m_lobbyPort == 0) && std::chrono::steady_clock::now() < end && ReadSome(end))
        {
            // Takes the complete lines out of m_text and leaves a partial one for the next read.
            // If "port 90" and "01\n" come in two reads, the port is parsed once, as 9001, and not
            // first as 90.
            for (std::size_t eol; (eol = m_text.find('\n')) != std::string::npos; m_text.erase(0, eol + 1))
            {
                const std::string line = m_text.substr(0, eol);
                m_lines += line + "\n";
                // sscanf compares from the start of the line, so "lobby port 7001" is not taken
                // for "port 7001". A line that does not match leaves the numbers as they were.
                if (std::sscanf(line.c_str(), "lobby port %d", &m_lobbyPort) == 1 ||
                    std::sscanf(line.c_str(), "signup port %d", &m_signUpPort) == 1)
                    continue;
                (void)std::sscanf(line.c_str(), "port %d", &m_port);
            }
        }
    }
    // Asks the program to end and kills it only when ten seconds were not enough. The pipe is
    // closed last, so the child still has a reader for what it writes while it shuts down.
    ~ServerProcess()
    {
        if (m_process)
        {
            (void)m_process->Kill(SIGTERM);
            if (!m_process->Wait(10s))
            {
                (void)m_process->Kill(SIGKILL);
                (void)m_process->Wait(10s);
            }
        }
        if (m_output >= 0)
            ::close(m_output);
    }
    // Waits for the program to end (a failed start); its output so far.
    std::string WaitEnd()
    {
        const auto end = std::chrono::steady_clock::now() + 20s;
        // Runs until the output ends or the bound is over; ReadSome collects the text in m_text.
        while (ReadSome(end))
        {
        }
        // m_lines has the lines the constructor took out, m_text whatever came after them,
        // including a last line without a line break. Together they are the whole output in order.
        return m_lines + m_text;
    }
    // Needs the room port and the lobby port. The sign-up port is not part of it, so a test that
    // uses that port has to check it itself.
    [[nodiscard]] bool Ok() const { return m_port > 0 && m_lobbyPort > 0; }
    [[nodiscard]] int Port() const { return m_port; }
    [[nodiscard]] int LobbyPort() const { return m_lobbyPort; }
    [[nodiscard]] int SignUpPort() const { return m_signUpPort; }
    [[nodiscard]] const std::string& Lines() const { return m_lines; }

private:
    // Waits until `end` for output and appends one piece of at most 512 bytes to m_text. True only
    // when bytes were added; time up, end of output and an error all give false, which ends the
    // callers' loops.
    bool ReadSome(std::chrono::steady_clock::time_point end)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{m_output, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[512];
        const ssize_t n = ::read(m_output, buffer, sizeof buffer);
        // When the child has closed its end, poll reports the pipe as ready and read returns 0;
        // that is the normal way out after the program has ended.
        if (n <= 0)
            return false;
        m_text.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    std::unique_ptr<platform::Process> m_process;
    // -1 while there is no pipe, so the destructor knows whether there is something to close.
    int m_output = -1;
    // m_text is output not yet split into lines, m_lines the complete lines already examined.
    std::string m_text, m_lines, m_error;
    // A port of 0 means that its line has not been read.
    int m_port = 0;
    int m_lobbyPort = 0;
    int m_signUpPort = 0;
};

// The real module from libQuastor.so beside the test.
class Module
{
public:
    // Loads the library, creates a module and starts it. The module gets pointers to the lobby and
    // the sink, so both must be declared before the Module in a test and thereby outlive it. When
    // loading or creating fails, m_module stays null and the bool conversion tells.
    explicit Module(testkit::FakeLobby& lobby, quastor::RecordingServiceSink& sink)
    {
        // Being static, the library is opened once for the whole test run and never closed, so its
        // code stays mapped while modules come and go.
        static void* library = ::dlopen((OutFolder() + "/libQuastor.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto create = library ? reinterpret_cast<CreateIQuastorFn>(::dlsym(library, "CreateIQuastor")) : nullptr;
        m_module = create ? create() : nullptr;
        if (!m_module)
            return;
        // The host is set before Start because Start may already answer from the caches in the
        // lobby's folder: the first test sees "ready" right after this constructor.
        m_module->SetHost(&lobby);
        m_module->Start(&sink, nullptr);
    }
    ~Module()
    {
        if (m_module)
        {
            // Stopped before it is released, while the sink and the lobby it was given still
            // exist.
            m_module->Stop(0);
            m_module->Release();
        }
    }
    // Does not check for null; the bool conversion below is the check.
    IQuastorV2* operator->() const { return m_module; }
    explicit operator bool() const { return m_module != nullptr; }

private:
    IQuastorV2* m_module = nullptr;
};

// A raw TCP link to 127.0.0.1:port.
int Dial(int port)
{
    // The caller owns the returned descriptor and closes it. -1 means that no link came about, and
    // the socket is closed already.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // Success means only that the system completed the connection. The server may still close the
    // link right away, as the full pool test expects.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes main and sub before ext, while EncodeWirePacket wants ext right after the flag; the values
// are reordered here.
std::vector<std::uint8_t> Packet(BYTE flag, WORD main, WORD sub, DWORD ext, const std::vector<std::uint8_t>& body)
{
    return testkit::EncodeWirePacket(flag, ext, main, sub, body);
}

// Reads what arrives within the bound; empty and `closed` set when the peer closed.
std::vector<std::uint8_t> ReadFor(int fd, std::chrono::milliseconds bound, bool& closed)
{
    std::vector<std::uint8_t> bytes;
    closed = false;
    // The bound covers the whole call, so a peer that sends byte by byte cannot stretch it.
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return bytes;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 is an orderly close and a negative result a broken link, such as a reset; both count
        // as closed. Bytes received before that are still returned.
        if (n <= 0)
        {
            closed = true;
            return bytes;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
        // Twelve bytes are a packet header, enough for the tests to see that an answer came. The
        // body may be incomplete, and a close that follows the bytes is not noticed in this call.
        if (bytes.size() >= 12)
            return bytes;
    }
}

// Identifies a file by its inode number, to tell whether a cache file was replaced by a new one.
// Writing into the same file would not change it. 0 stands for a file that is not there.
struct Inode
{
    ino_t ino = 0;
    bool operator==(const Inode&) const = default;
};
Inode InodeOf(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? Inode{st.st_ino} : Inode{};
}

// Gives each test its own data folder for the module's caches and its own folder for the server's
// database, so no test starts with lists or totals left by another.
class LobbyListTest : public ::testing::Test
{
protected:
    // The constructor body runs after all members below are built, so `lobby` and `data` can both
    // be used here.
    LobbyListTest() { lobby.localPath = data.Path(); }

    testkit::TempFolder data{"lobbylist"};
    testkit::TempFolder serverFiles{"lobbylist-server"}; // the server's database and what it keeps beside it
    // Built from serverFiles, which therefore has to stay declared above it.
    std::string database = serverFiles / "totals.sqlite";
    testkit::FakeLobby lobby;
};

TEST_F(LobbyListTest, TheModuleFetchesTheDefaultListsThenAnswersFromItsCaches)
{
    ServerProcess server(OutFolder() + "/localserver.ini", database);
    ASSERT_TRUE(server.Ok()) << server.Lines();
    // The word "port " also occurs inside "lobby port ", six characters after its start. Were the
    // lobby line first, the first find would give the larger position and the check would fail.
    EXPECT_LT(server.Lines().find("port "), server.Lines().find("lobby port "));

    quastor::RecordingServiceSink sink;
    {
        // The inner block ends this module before the second run starts on the same data folder.
        Module module(lobby, sink);
        ASSERT_TRUE(module);
        module->SetServer("127.0.0.1", static_cast<WORD>(server.LobbyPort()));
        ASSERT_TRUE(module->Connect());
        // With empty caches "ready" comes twice: for the fetched lists and then for the first
        // counts.
        ASSERT_TRUE(sink.WaitFor("ready", 2));
        EXPECT_EQ(sink.CountOf("cleared"), 1u);
        module->SyncLists();
        const tagGameConfig* game = module->FindGameConfig(1);
        ASSERT_NE(game, nullptr);
        EXPECT_STREQ(game->GameName, "\xB6\xB7\xB5\xD8\xD6\xF7"); // 斗地主 in code page 936
        EXPECT_STREQ(game->ProcessName, "land");
        // The expected version is read from the program itself: ProcessName "land" leads to the
        // file land/land below the output folder. The + hands gtest a plain value instead of a
        // reference to the structure's field.
        EXPECT_EQ(+game->dwMaxVersion, platform::ReadProgramVersion(OutFolder() + "/land/land"));
        const tagNodeList* top = module->GetRootNode();
        ASSERT_NE(top, nullptr);
        ASSERT_EQ(top->size(), 1u);
        // The root list holds what lies below the top node 1, so its single entry is the game's
        // node 10.
        EXPECT_EQ((*top)[0]->NodeID, 10);
        const tagNodeInfo* area = module->GetNodeData(11, 10);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->Flags & kNodeFlagQuickEnter, kNodeFlagQuickEnter);
        // The match node beside it names this program's sign-up service; the node list came in
        // the fixed form with the match node in a variable-length tail, so the area above kept
        // its quick entry.
        const tagNodeInfo* match = module->GetNodeData(12, 10);
        ASSERT_NE(match, nullptr);
        EXPECT_EQ(+match->NodeType, 109u);
        DWORD signUpAddress = 0;
        WORD signUpPort = 0;
        ASSERT_TRUE(module->GetNodeServer(12, &signUpAddress, &signUpPort));
        EXPECT_EQ(signUpAddress, 0x0100007Fu);
        EXPECT_GT(server.SignUpPort(), 0);
        EXPECT_EQ(signUpPort, server.SignUpPort());
        // Node 11 is an area and not a match node, so it has no sign-up server to give.
        EXPECT_FALSE(module->GetNodeServer(11, &signUpAddress, &signUpPort));

        // Rooms do not come with the node list. The first call finds none and makes the module ask
        // for them; the second call, after "rooms 11" has come, returns the entry.
        EXPECT_EQ(module->GetNode(11, true), nullptr);
        ASSERT_TRUE(sink.WaitFor("rooms 11"));
        module->SyncLists();
        const tagNodeEntry* rooms = module->GetNode(11, true);
        ASSERT_NE(rooms, nullptr);
        ASSERT_EQ(rooms->children.size(), 1u);
        const tagRoomInfo* room = AsRoomInfo(rooms->children[0]->pInfo);
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(+room->Node.NodeID, 1001u); // the room server's room id
        EXPECT_EQ(+room->Port, server.Port());
        EXPECT_EQ(+room->iServerIP, 0x0100007Fu);
        ASSERT_NE(module->FindOnline(1001), nullptr);
        EXPECT_EQ(+module->FindOnline(1001)->dwOnline, 0u);

        // A person logs on to the room server: the next counts show him in the room, its area,
        // its game and the top node.
        const int person = Dial(server.Port());
        ASSERT_GE(person, 0);
        // The user id lies at offset 8 with the low byte first: 0x21 and 0x4E make 0x4E21, which
        // is 20001. The other bytes stay 0.
        std::vector<std::uint8_t> logon(48, 0);
        logon[8] = 0x21; // user 20001
        logon[9] = 0x4E;
        const auto request = Packet(1, 1, 2, 0, logon);
        // MSG_NOSIGNAL turns a link closed by the server into a failed check; without it SIGPIPE
        // would end the whole test program.
        ASSERT_EQ(::send(person, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        bool closed = false;
        // Waiting for the room server's answer makes sure that it has handled the logon before the
        // counts are asked for again.
        EXPECT_FALSE(ReadFor(person, 5s, closed).empty());
        ASSERT_TRUE(module->Connect());
        // The third "ready" belongs to the renewed Connect, which brings new counts while the
        // lists stay as they are.
        ASSERT_TRUE(sink.WaitFor("ready", 3));
        module->SyncLists();
        for (int id : {1001, 11, 10, 1})
        {
            SCOPED_TRACE(id);
            ASSERT_NE(module->FindOnline(id), nullptr);
            EXPECT_EQ(+module->FindOnline(id)->dwOnline, 1u);
        }
        ::close(person);
    }

    // A second run answers from the caches: ready before any link, and neither cache is rewritten
    // (no list was fetched).
    const std::string log = data.Path() + "/log/";
    const Inode config = InodeOf(log + quastor::kConfigCacheName);
    const Inode nodes = InodeOf(log + quastor::kNodeCacheName);
    // A missing file gives an empty Inode, and two of those would compare equal; this rules that
    // out for the configuration cache.
    ASSERT_NE(config, Inode{});
    quastor::RecordingServiceSink second;
    Module again(lobby, second);
    EXPECT_EQ(second.CountOf("ready"), 1u);
    again->SetServer("127.0.0.1", static_cast<WORD>(server.LobbyPort()));
    ASSERT_TRUE(again->Connect());
    // The first "ready" came from the caches during the start, the second comes with the counts.
    // No third one is due, as no list is fetched.
    ASSERT_TRUE(second.WaitFor("ready", 2));
    EXPECT_EQ(second.CountOf("cleared"), 0u);
    EXPECT_EQ(InodeOf(log + quastor::kConfigCacheName), config);
    EXPECT_EQ(InodeOf(log + quastor::kNodeCacheName), nodes);

    // A later server listens for sign-ups on another port while its records are the same: the
    // node list is fetched again and the lobby gets the new port, not the cached one.
    ServerProcess later(OutFolder() + "/localserver.ini", database);
    ASSERT_TRUE(later.Ok()) << later.Lines();
    // The first server is still running and holds its sign-up port. If both ports were equal, the
    // check at the end could not tell a fetched port from a cached one.
    ASSERT_NE(later.SignUpPort(), server.SignUpPort());
    quastor::RecordingServiceSink third;
    Module fresh(lobby, third);
    fresh->SetServer("127.0.0.1", static_cast<WORD>(later.LobbyPort()));
    ASSERT_TRUE(fresh->Connect());
    // Three times: from the caches at the start, after the changed node list was fetched, and with
    // the counts.
    ASSERT_TRUE(third.WaitFor("ready", 3));
    EXPECT_EQ(third.CountOf("cleared"), 1u);
    fresh->SyncLists();
    DWORD signUpAddress = 0;
    WORD signUpPort = 0;
    ASSERT_TRUE(fresh->GetNodeServer(12, &signUpAddress, &signUpPort));
    EXPECT_EQ(signUpPort, later.SignUpPort());
}

// Two lobbies hold their links open; a person enters the room and leaves it again: the counts
// are sent to both without their asking, so both read the same numbers as the room changes.
TEST_F(LobbyListTest, ChangedCountsReachEveryOpenLinkAtOnce)
{
    ServerProcess server(OutFolder() + "/localserver.ini", database);
    ASSERT_TRUE(server.Ok()) << server.Lines();
    // The second lobby gets its own folder, so that it fetches the lists itself instead of reading
    // the first one's caches.
    testkit::TempFolder secondData{"lobbylist-second"};
    testkit::FakeLobby secondLobby;
    secondLobby.localPath = secondData.Path();
    quastor::RecordingServiceSink firstSink, secondSink;
    Module first(lobby, firstSink), second(secondLobby, secondSink);
    ASSERT_TRUE(first && second);
    for (Module* module : {&first, &second})
    {
        (*module)->SetServer("127.0.0.1", static_cast<WORD>(server.LobbyPort()));
        ASSERT_TRUE((*module)->Connect());
    }
    // Reads a node's count after SyncLists. A node without a record gives -1, so a missing record
    // cannot pass for a count of 0.
    const auto countsOf = [](Module& module, int node) -> long
    {
        module->SyncLists();
        const tagNodeOnline* online = module->FindOnline(node);
        return online ? static_cast<long>(online->dwOnline) : -1;
    };
    struct Side
    {
        Module* module;
        quastor::RecordingServiceSink* sink;
    };
    const Side sides[] = {{&first, &firstSink}, {&second, &secondSink}};
    for (const Side& side : sides)
    {
        // The lists, then the first counts.
        ASSERT_TRUE(side.sink->WaitFor("ready", 2));
        EXPECT_EQ(countsOf(*side.module, 1001), 0);
    }

    const int person = Dial(server.Port());
    ASSERT_GE(person, 0);
    std::vector<std::uint8_t> logon(48, 0);
    logon[8] = 0x21; // user 20001
    logon[9] = 0x4E;
    const auto request = Packet(1, 1, 2, 0, logon);
    ASSERT_EQ(::send(person, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    bool closed = false;
    EXPECT_FALSE(ReadFor(person, 5s, closed).empty());
    for (const Side& side : sides)
    {
        // The module asks again only every ten minutes: the counts came unasked.
        ASSERT_TRUE(side.sink->WaitFor("online", 1));
        // The room, its area, its game and the top node: the one person has to be counted at each
        // level.
        for (int node : {1001, 11, 10, 1})
            EXPECT_EQ(countsOf(*side.module, node), 1) << node;
    }

    ::close(person);
    // The person leaves by closing the link, without a packet. Looking at the top node is enough
    // here, since its count is the sum of what lies below.
    for (const Side& side : sides)
    {
        ASSERT_TRUE(side.sink->WaitFor("online", 2));
        EXPECT_EQ(countsOf(*side.module, 1), 0);
    }
}

TEST_F(LobbyListTest, CompactFormsGiveTheSameTree)
{
    testkit::TempFolder config{"lobbylist-ini"};
    std::string ini;
    ASSERT_TRUE(platform::ReadFileCapped(OutFolder() + "/localserver.ini", ini, 1 << 20));
    // "compactForms=0" is 14 characters long. If the default ini lacks this text, find gives npos
    // and replace throws, so the test fails instead of running with the fixed forms.
    ini.replace(ini.find("compactForms=0"), 14, "compactForms=1");
    ASSERT_TRUE(platform::WriteFileAtomic(config / "localserver.ini", ini, 0600));
    ServerProcess server(config / "localserver.ini", database);
    ASSERT_TRUE(server.Ok()) << server.Lines();

    quastor::RecordingServiceSink sink;
    Module module(lobby, sink);
    module->SetServer("127.0.0.1", static_cast<WORD>(server.LobbyPort()));
    ASSERT_TRUE(module->Connect());
    ASSERT_TRUE(sink.WaitFor("ready", 2));
    module->SyncLists();
    ASSERT_NE(module->GetRootNode(), nullptr);
    const tagNodeEntry* game = module->FindNodeEntry(10);
    ASSERT_NE(game, nullptr);
    // The area and the match node have to come in the same order as in the list file, although
    // here both travel in the variable-length form.
    ASSERT_EQ(game->children.size(), 2u);
    EXPECT_EQ(game->children[0]->NodeID, 11);
    EXPECT_EQ(game->children[1]->NodeID, 12);
    DWORD signUpAddress = 0;
    WORD signUpPort = 0;
    EXPECT_TRUE(module->GetNodeServer(12, &signUpAddress, &signUpPort));
    EXPECT_NE(module->FindGameConfig(1), nullptr);
    EXPECT_EQ(module->GetNode(11, true), nullptr);
    ASSERT_TRUE(sink.WaitFor("rooms 11"));
    module->SyncLists();
    EXPECT_NE(module->FindNodeEntry(1001), nullptr);
    EXPECT_NE(module->FindOnline(10), nullptr);
}

TEST_F(LobbyListTest, BadPacketsCloseOnlyTheirLink)
{
    ServerProcess server(OutFolder() + "/localserver.ini", database);
    ASSERT_TRUE(server.Ok()) << server.Lines();
    // Opened before the bad links and kept open while they are closed, to show at the end that it
    // was not affected.
    const int good = Dial(server.LobbyPort());
    ASSERT_GE(good, 0);
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // The first case is written out by hand because its size, 5 in the leading bytes, is less than
    // the 12 bytes of a header. The other two are well-formed packets whose body does not suit the
    // request.
    const Case cases[] = {
        {"size below the header", {5, 0, 0, 'A', 0, 0, 0, 0, 201, 0, 0, 0}},
        {"a body on a request of a header alone", Packet(0, 203, 0, 0, {1, 2, 3})},
        {"a note of the wrong size", Packet(0, 501, 504, 0, {1})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int bad = Dial(server.LobbyPort());
        ASSERT_GE(bad, 0);
        ASSERT_EQ(::send(bad, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        bool closed = false;
        (void)ReadFor(bad, 5s, closed);
        EXPECT_TRUE(closed);
        ::close(bad);
    }
    // An unknown request is ignored, and the good link is answered as before.
    const auto unknown = Packet(0, 999, 0, 0, {});
    const auto version = Packet(0, 201, 0, 0, {});
    // The unknown request goes first on the same link. Had it been answered, that answer would be
    // read first and not the 208 that belongs to request 201; had it closed the link, nothing
    // would come.
    ASSERT_GT(::send(good, unknown.data(), unknown.size(), MSG_NOSIGNAL), 0);
    ASSERT_GT(::send(good, version.data(), version.size(), MSG_NOSIGNAL), 0);
    bool closed = false;
    const auto answer = ReadFor(good, 5s, closed);
    ASSERT_GE(answer.size(), 12u);
    // The main command is at offset 8, low byte first; the shift binds tighter than the |, so no
    // parentheses are needed.
    EXPECT_EQ(answer[8] | answer[9] << 8, 208);
    EXPECT_EQ(answer[3], 'A') << "the header's version byte";
    ::close(good);
}

TEST_F(LobbyListTest, ABrokenListFileStopsTheStart)
{
    testkit::TempFolder config{"lobbylist-bad"};
    std::string ini;
    ASSERT_TRUE(platform::ReadFileCapped(OutFolder() + "/localserver.ini", ini, 1 << 20));
    // The key is put right behind the section's heading, so it belongs to [lobby] whatever
    // follows. The name is relative to the ini file's folder, where the broken file is written
    // below.
    ini.replace(ini.find("[lobby]"), 7, "[lobby]\nnodeFile=broken.xml");
    ASSERT_TRUE(platform::WriteFileAtomic(config / "localserver.ini", ini, 0600));
    ASSERT_TRUE(platform::WriteFileAtomic(config / "broken.xml", "<LobbyList><Node>", 0600));
    ServerProcess server(config / "localserver.ini", database);
    // The program ends without its port lines, so the constructor returns at the end of the
    // output. WaitEnd then delivers the error text, which has to name the file.
    EXPECT_FALSE(server.Ok());
    EXPECT_NE(server.WaitEnd().find("broken.xml"), std::string::npos);
}

TEST(LobbyLists, OnlineCountsAreSummedUpTheTreeAndRoomIdsMayNotTakeNodeIds)
{
    localserver::LobbyListConfig config;
    std::string error;
    ASSERT_TRUE(localserver::LoadLobbyListConfig(OutFolder() + "/localserver.ini", OutFolder(), config, error)) << error;
    localserver::LobbyLists lists;
    ASSERT_TRUE(localserver::LoadLobbyLists(config, OutFolder(), lists, error)) << error;
    // Copied before any room is pointed, because PointRoomsAtRoomServer changes the lists it is
    // given.
    localserver::LobbyLists clash = lists;
    // The wanted id 10 is taken, and the highest id in use is 12, so the room gets 13. In the next
    // call 77 is free and is used as it is.
    EXPECT_EQ(localserver::PointRoomsAtRoomServer(clash, 9000, 10), 13u); // 10 is the game's node
    EXPECT_EQ(localserver::PointRoomsAtRoomServer(lists, 9000, 77), 77u);
    const localserver::CLobbyListAnswers answers(lists, false);
    const auto online = answers.OnlineRecords(3);
    std::map<DWORD, DWORD> counts;
    for (const tagNodeOnline& o : online)
        counts[DWORD{o.NodeID}] = o.dwOnline;
    // The three people are in room 77 and are added to its parents 11, 10 and 1. The match node 12
    // has no rooms below it and stays at 0.
    EXPECT_EQ(counts, (std::map<DWORD, DWORD>{{1, 3}, {10, 3}, {11, 3}, {12, 0}, {77, 3}}));
    // The version it announces is the one the client's cache will check.
    EXPECT_EQ(answers.ConfigVersion(), quastor::ConfigListDigest(lists.configs));

    // Every room without an address gets an id of its own (one with an address keeps its own).
    localserver::LobbyLists three = clash;
    // A reference into `three`, so the changes below reach the lists that are pointed afterwards.
    std::vector<tagRoomInfo>& rooms = three.rooms.begin()->second;
    tagRoomInfo addressed = rooms.front();
    addressed.iServerIP = 0x0200007F;
    addressed.Port = 7000;
    addressed.Node.NodeID = 500;
    // The room was pointed at port 9000 above; back at 0:0 it counts as a room without an address
    // again.
    for (tagRoomInfo& room : rooms)
        room.iServerIP = 0, room.Port = 0;
    // The copies carry the id of the first room on purpose: three rooms with one id have to come
    // out with three different ones.
    rooms.push_back(rooms.front());
    rooms.push_back(rooms.front());
    rooms.push_back(addressed);
    EXPECT_EQ(localserver::PointRoomsAtRoomServer(three, 9000, 77), 77u);
    std::set<DWORD> ids;
    for (const tagRoomInfo& room : rooms)
        ids.insert(DWORD{room.Node.NodeID});
    EXPECT_EQ(ids.size(), rooms.size()) << "one id per room";
    // Four rooms, of which the addressed one is not local. `clash` already had its room 13 listed
    // as local, so the count of three and 77 at the front also show that the call starts that list
    // anew.
    EXPECT_EQ(three.localRooms.size(), rooms.size() - 1);
    EXPECT_EQ(three.localRooms.front(), 77u);
    EXPECT_TRUE(ids.count(500));
}

TEST(LobbyLists, TheNodeVersionCoversTheSignUpAddresses)
{
    localserver::LobbyListConfig config;
    std::string error;
    ASSERT_TRUE(localserver::LoadLobbyListConfig(OutFolder() + "/localserver.ini", OutFolder(), config, error)) << error;
    localserver::LobbyLists lists;
    ASSERT_TRUE(localserver::LoadLobbyLists(config, OutFolder(), lists, error)) << error;
    // Without a sign-up server in the lists the ports below would change nothing, and the
    // comparisons would say nothing.
    ASSERT_FALSE(lists.signUps.empty());
    localserver::LobbyLists first = lists, second = lists, other = lists;
    // `first` and `other` get the same port and must give the same version; `second` differs from
    // them in the port alone.
    localserver::PointMatchNodesAtSignUp(first, 9001);
    localserver::PointMatchNodesAtSignUp(second, 9002);
    localserver::PointMatchNodesAtSignUp(other, 9001);
    for (bool compact : {false, true})
    {
        SCOPED_TRACE(compact);
        // Copied into a string of its own: NodeVersion returns a reference into the temporary
        // object, which is gone after this statement.
        const std::string one = localserver::CLobbyListAnswers(first, compact).NodeVersion();
        EXPECT_EQ(one.size(), quastor::kVersionSize);
        EXPECT_NE(one, localserver::CLobbyListAnswers(second, compact).NodeVersion());
        EXPECT_EQ(one, localserver::CLobbyListAnswers(other, compact).NodeVersion());
    }
    // Without match nodes the version stays the digest of the records the client caches.
    localserver::LobbyLists plain = lists;
    // The nodes themselves stay; without sign-up servers no addresses enter the version.
    plain.signUps.clear();
    EXPECT_EQ(localserver::CLobbyListAnswers(plain, true).NodeVersion(),
              quastor::CarriedNodeDigest(plain.nodes, true));
}

TEST(LobbyListServer, LinksWithoutARequestForTheIdleTimeAreClosed)
{
    localserver::LobbyListConfig config;
    std::string error;
    ASSERT_TRUE(localserver::LoadLobbyListConfig(OutFolder() + "/localserver.ini", OutFolder(), config, error)) << error;
    localserver::LobbyLists lists;
    ASSERT_TRUE(localserver::LoadLobbyLists(config, OutFolder(), lists, error)) << error;
    // Set here so that the times below do not depend on the ini file.
    config.idleCloseSeconds = 60;
    // Time moves only through Advance, so the idle minute passes without waiting.
    platform::ManualClock clock;
    localserver::CLobbyListServer server(std::move(lists), config, [] { return 0u; }, clock);
    ASSERT_TRUE(server.Start(error, false, false)) << error;
    const int quiet = Dial(server.GetPort());
    const int busy = Dial(server.GetPort());
    ASSERT_GE(quiet, 0);
    ASSERT_GE(busy, 0);
    const auto request = Packet(0, 201, 0, 0, {});
    bool closed = false;
    for (const int fd : {quiet, busy})
    {
        ASSERT_GT(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), 0);
        ASSERT_GE(ReadFor(fd, 5s, closed).size(), 12u);
    }
    clock.Advance(40s);
    ASSERT_GT(::send(busy, request.data(), request.size(), MSG_NOSIGNAL), 0);
    // The answer has to be here before the clock moves on, so that the request counts for second
    // 40 and not for 61.
    ASSERT_GE(ReadFor(busy, 5s, closed).size(), 12u);
    // Now at 61 seconds: `quiet` has been idle for 61 and is over the limit of 60, `busy` for 21.
    clock.Advance(21s);
    server.SweepIdle();
    (void)ReadFor(quiet, 5s, closed);
    EXPECT_TRUE(closed);
    (void)ReadFor(busy, 100ms, closed);
    // Nothing is expected on this link, so the read runs into its bound; a short one keeps the
    // test quick.
    EXPECT_FALSE(closed);
    ::close(quiet);
    ::close(busy);
    server.Stop();
}

TEST(LobbyListServer, AFullPoolRefusesTheNextLinkAndLogsItInUtf8)
{
    localserver::LobbyListConfig config;
    std::string error;
    ASSERT_TRUE(localserver::LoadLobbyListConfig(OutFolder() + "/localserver.ini", OutFolder(), config, error)) << error;
    localserver::LobbyLists lists;
    ASSERT_TRUE(localserver::LoadLobbyLists(config, OutFolder(), lists, error)) << error;
    testkit::TempFolder folder{"lobbylist-pool"};
    const std::string log = folder / "log";
    ASSERT_TRUE(platform::SetLogFile(log.c_str()));
    // Sets the log back even when an ASSERT leaves the test early. Declared after the folder and
    // before the server, it runs once the server is gone and before the folder with the log is
    // removed.
    struct RestoreLog
    {
        ~RestoreLog() { (void)platform::SetLogFile(nullptr); }
    } restore;
    localserver::CLobbyListServer server(std::move(lists), config, [] { return 0u; });
    ASSERT_TRUE(server.Start(error, false, false)) << error;
    const auto request = Packet(0, 201, 0, 0, {});
    std::vector<int> links;
    bool closed = false;
    // Fills the pool and keeps the links open. Waiting for an answer on each one makes sure that
    // the server has really taken it before the next is dialled.
    for (DWORD i = 0; i < localserver::CLobbyListServer::kLinks; ++i)
    {
        links.push_back(Dial(server.GetPort()));
        ASSERT_GE(links.back(), 0);
        ASSERT_GT(::send(links.back(), request.data(), request.size(), MSG_NOSIGNAL), 0);
        ASSERT_GE(ReadFor(links.back(), 5s, closed).size(), 12u) << i;
    }
    const int refused = Dial(server.GetPort());
    ASSERT_GE(refused, 0);
    (void)ReadFor(refused, 5s, closed);
    EXPECT_TRUE(closed);
    ::close(refused);
    // The line follows the close.
    std::string text;
    // The log line may be written after the client sees the close, so the file is read again every
    // 10 ms until the text is there or five seconds are over.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while ((!platform::ReadFileCapped(log, text, 1 << 20) || text.find("网络连接池资源耗尽") == std::string::npos) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(text.find("网络连接池资源耗尽"), std::string::npos) << text;
    for (const int fd : links)
        ::close(fd);
    server.Stop();
}

} // namespace
