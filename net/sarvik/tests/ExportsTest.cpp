// The Sarvik and Postrane libraries loaded by absolute path beside the test, as the lobby and
// the room load them, and used only through their exports.
#include "net/postrane/ClientSocket.h"
#include "net/sarvik/Sarvik.h"
#include "net/sarvik/tests/RecordingSink.h"
#include "platform/EpollDispatcher.h"
#include "testkit/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace
{

// Builds a path in the running executable's own folder, so the working directory does not matter:
// for "/b/test" the result is "/b/" plus the name. If the link can't be read, the path is empty,
// rfind finds nothing, and the bare name is returned.
std::string BesideMe(const std::string& name)
{
    char self[PATH_MAX] = {};
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? std::size_t(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + name;
}

// Owns the handle and closes it on destruction. Objects and function pointers obtained from the
// library must not be used after that, so the tests declare it first.
class Library
{
public:
    // RTLD_NOW resolves undefined functions at load time, so a missing one shows up in Loaded()
    // rather than at a later call.
    explicit Library(const std::string& name)
        : m_handle(::dlopen(BesideMe(name).c_str(), RTLD_NOW | RTLD_LOCAL))
    {
    }
    ~Library()
    {
        if (m_handle)
            ::dlclose(m_handle);
    }
    // F is the bare function type, and nothing checks it against the real function; the caller
    // must spell the signature correctly. Gives null if the library isn't loaded or the symbol
    // isn't found.
    template <typename F> F* Get(const char* symbol) const
    {
        return m_handle ? reinterpret_cast<F*>(::dlsym(m_handle, symbol)) : nullptr;
    }
    [[nodiscard]] bool Loaded() const { return m_handle != nullptr; }

private:
    void* m_handle;
};

} // namespace

TEST(SarvikExports, CreateGetRelease)
{
    Library lib("libSarvik.so");
    ASSERT_TRUE(lib.Loaded()) << ::dlerror();
    auto* create = lib.Get<ISarvik*(SarvikCallback*, int)>("CreateSarvik");
    auto* release = lib.Get<void(ISarvik*)>("ReleaseSarvik");
    ASSERT_NE(create, nullptr);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(lib.Get<void>("_ZN6sarvik10CSarvikObj8ShutdownEv"), nullptr) << "only the exports are visible";

    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start());
    server.SetRoute("/hello", testkit::HttpRoute::Pattern(64));
    RecordingSink sink;
    ISarvik* client = create(&sink, 65536);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->AsyncGet(server.Url("/hello").c_str(), 1), 0);
    ASSERT_TRUE(sink.WaitResponse(1));
    EXPECT_EQ(sink.Events().front().length, 64);
    std::vector<char> buffer(100);
    // Goes in as the buffer's capacity, 100, and comes back as the body's size, 64.
    unsigned length = 100;
    EXPECT_EQ(client->Get(server.Url("/hello").c_str(), buffer.data(), &length, 0, 0), SarvikResult::Success);
    EXPECT_EQ(length, 64u);
    release(client);
    release(nullptr);
}

TEST(PostraneExports, NewPostraneNeedsADispatcher)
{
    Library lib("libPostrane.so");
    ASSERT_TRUE(lib.Loaded()) << ::dlerror();
    auto* make = lib.Get<IClientSocket*()>("NewPostrane");
    auto* setUi = lib.Get<void(platform::IUiDispatcher*)>("PostraneSetDispatcher");
    auto* makeOn = lib.Get<IClientSocket*(platform::IUiDispatcher*)>("NewPostraneOn");
    ASSERT_TRUE(make && setUi && makeOn);
    EXPECT_EQ(make(), nullptr) << "no dispatcher set";
    platform::EpollDispatcher ui;
    setUi(&ui);
    IClientSocket* socket = make();
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->QueryInterface(&IID_IClientSocket, VER_IClientSocket), socket);
    // The count of 2 shows that a new socket starts with one reference and that QueryInterface
    // above added none. The two releases then bring it to 0.
    EXPECT_EQ(socket->AddRef(), 2);
    EXPECT_EQ(socket->Release(), 1);
    EXPECT_EQ(socket->Release(), 0);
    IClientSocket* other = makeOn(&ui);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetState(), 0);
    other->Release();
    // The dispatcher is a local object that is destroyed before the library is closed, so the
    // library's pointer to it is cleared first.
    setUi(nullptr);
}
