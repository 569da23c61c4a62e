// The library's export: one process-wide factory for client and server sockets.
#include "net/wirrand/TcpClient.h"
#include "net/wirrand/TcpServer.h"
#include "net/wirrand/WirrandApi.h"

#include <new>

namespace TXR
{

class CSocketFactory final : public IWirrandFactory
{
public:
    IWirrand* CreateSocket(int type) override
    {
        switch (type)
        {
        case 0:
            return new (std::nothrow) CTcpServerImpl();
        case 1:
            return new (std::nothrow) CTcpClientImpl();
        default:
            return nullptr;
        }
    }

    void DestroySocket(IWirrand* socket) override
    {
        if (!socket)
            return;
        // Only the two kinds made above exist; the type tells which one to destroy.
        if (socket->GetType() == 0)
            delete static_cast<CTcpServerImpl*>(static_cast<TcpServerInterface*>(socket));
        else
            delete static_cast<TcpClientInterface*>(socket);
    }
};

} // namespace TXR

extern "C" __attribute__((visibility("default"))) TXR::IWirrandFactory* WirrandFactory()
{
    static TXR::CSocketFactory factory;
    return &factory;
}
