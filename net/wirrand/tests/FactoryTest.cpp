// Loads the library by absolute path beside the executable, as the modules do.
#include "net/wirrand/WirrandApi.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace
{
// If readlink fails, dir is empty, rfind gives npos, and npos + 1 wraps to 0, so the bare name
// comes back and dlopen falls back to its own search path. Normally "/opt/t/tests" yields
// "/opt/t/" plus the name.
std::string BesideExecutable(const char* name)
{
    char path[PATH_MAX] = {};
    // readlink writes no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string dir(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return dir.substr(0, dir.rfind('/') + 1) + name;
}
} // namespace

TEST(WirrandFactory, MakesClientsAndServersByType)
{
    void* lib = ::dlopen(BesideExecutable("libWirrand.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto factoryFn = reinterpret_cast<WirrandFactoryFn>(::dlsym(lib, "WirrandFactory"));
    ASSERT_NE(factoryFn, nullptr);
    TXR::IWirrandFactory* factory = factoryFn();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory, factoryFn()); // one process-wide factory

    TXR::IWirrand* client = factory->CreateSocket(1);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetType(), 1);
    // The downcast is valid only because GetType has just returned 1.
    auto* tcp = static_cast<TXR::TcpClientInterface*>(client);
    TXR::TcpClientParam param{nullptr, 40960};
    EXPECT_EQ(tcp->Init(&param), 0);
    EXPECT_EQ(tcp->GetState(), 0);

    TXR::IWirrand* server = factory->CreateSocket(0);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->GetType(), 0);

    EXPECT_EQ(factory->CreateSocket(2), nullptr);
    EXPECT_EQ(factory->CreateSocket(-1), nullptr);
    // Sockets go back through the factory, as IWirrand's protected destructor rules out delete,
    // and before dlclose, while their code is still mapped.
    factory->DestroySocket(client);
    factory->DestroySocket(server);
    factory->DestroySocket(nullptr);
    ::dlclose(lib);
}
