// The messenger build's export: a factory of client sockets only.
#include "net/wirrolet/WirroletClient.h"

#include <new>

namespace TXR
{

class CSocketFactory final : public IWirrandFactory
{
public:
    IWirrand* CreateSocket(int type) override
    {
        return type == 1 ? new (std::nothrow) CWirroletClient() : nullptr;
    }
    void DestroySocket(IWirrand* socket) override
    {
        // Checking the type keeps the cast valid. Deletion goes through TcpClientInterface, whose
        // destructor is virtual and public, while IWirrand's is protected. Null is ignored.
        if (socket && socket->GetType() == 1)
            delete static_cast<TcpClientInterface*>(socket);
    }
};

} // namespace TXR

extern "C" __attribute__((visibility("default"))) TXR::IWirrandFactory* WirrandFactory()
{
    static TXR::CSocketFactory factory;
    return &factory;
}
