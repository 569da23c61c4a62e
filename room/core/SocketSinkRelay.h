// Forwards a room socket's events to the object that owns the link. The socket holds the sink by
// reference count and may outlive its owner, so the owner detaches it when it goes; a detached
// sink drops what still arrives.
#pragma once

#include "net/postrane/ClientSocket.h"

namespace room
{

template <class Owner>
class CSocketSinkRelay : public IClientSocketSink
{
public:
    explicit CSocketSinkRelay(Owner* owner) : m_owner(owner) {}
    virtual ~CSocketSinkRelay() = default;

    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (IsInterfaceMatch(iid, version, IID_IClientSocketSink, VER_IClientSocketSink))
            return static_cast<IClientSocketSink*>(this);
        if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
            return static_cast<IUnknownEx*>(static_cast<IClientSocketSink*>(this));
        return nullptr;
    }
    void OnSocketConnect(int code, const char* text, IClientSocket*) override
    {
        if (m_owner)
            m_owner->OnSocketConnect(code, text);
    }
    bool OnSocketRead(DWORD command, void* data, WORD size, IClientSocket*) override
    {
        return m_owner ? m_owner->OnSocketRead(command, data, size) : true;
    }
    void OnSocketClose(IClientSocket*, bool) override
    {
        if (m_owner)
            m_owner->OnSocketClose();
    }
    void Detach() { m_owner = nullptr; }

private:
    Owner* m_owner; // cleared when the owner goes
};

} // namespace room
