// The reference counting and interface answer every sink the lobby window hands a module has in
// common: the sink holds the window weakly, so that a module keeping it past the window's end
// reaches nothing.
#pragma once

#include "common/UnknownEx.h"

#include <QPointer>

#include <atomic>

namespace orvantis
{

template <class Owner, class Sink, const GUID* Iid, DWORD Version>
class CDialogSink : public Sink
{
public:
    explicit CDialogSink(Owner* owner) : m_owner(owner) {}
    LONG AddRef() override { return ++m_refs; }
    LONG Release() override
    {
        const LONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (IsInterfaceMatch(iid, version, *Iid, Version))
            return static_cast<Sink*>(this);
        if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
            return static_cast<IUnknownEx*>(this);
        return nullptr;
    }
    // The owner has gone: later calls reach nothing.
    void Detach() { m_owner = nullptr; }

protected:
    virtual ~CDialogSink() = default;
    QPointer<Owner> m_owner; // null once detached or gone

private:
    std::atomic<LONG> m_refs{0};
};

} // namespace orvantis
