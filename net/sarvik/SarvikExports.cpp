// Exports of the Sarvik library.
#include "net/sarvik/SarvikObj.h"
#include "platform/Log.h"

#include <cstdio>
#include <new>

// Builds and tears down the client across a C boundary, so both functions catch every exception
// instead of letting it reach the caller. The object is handed out only after Start succeeds;
// otherwise its owning pointer destroys it.
extern "C" ISarvik* CreateSarvik(SarvikCallback* sink, int bufferSize)
{
    try
    {
        std::unique_ptr<TXR::ITimer> timer(TXR::CreateTimer());
        if (!timer)
            return nullptr;
        auto client = std::unique_ptr<sarvik::CSarvikObj>(
            new (std::nothrow) sarvik::CSarvikObj(sink, bufferSize, std::move(timer)));
        if (!client || !client->Start())
            return nullptr;
        return client.release();
    }
    catch (...)
    {
        LAND_LOG(platform::LogLevel::Error, "sarvik", "the client could not be created");
        return nullptr;
    }
}

extern "C" void ReleaseSarvik(ISarvik* client)
{
    if (!client)
        return;
    try
    {
        auto* object = static_cast<sarvik::CSarvikObj*>(client);
        // Runs here first; the destructor's own Shutdown call then returns at once.
        object->Shutdown();
        delete object;
    }
    catch (...)
    {
        LAND_LOG(platform::LogLevel::Error, "sarvik", "the client could not be released cleanly");
    }
}
