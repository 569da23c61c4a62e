// One reference to the process's engine object, taken on construction and given back on destruction.
#pragma once

#include "engine/Skorv.h"

// Every object of this module that talks to the engine holds one of these. A copy takes a
// reference of its own. Get() is null only when the engine could not be created.
class EngineRef
{
public:
    EngineRef() : m_engine(SkorvCreate(ENGINE_VERSION)) {}
    ~EngineRef() { Reset(); }
    EngineRef(const EngineRef&) : EngineRef() {}
    EngineRef& operator=(const EngineRef&) { return *this; } // both refer to the one engine

    // Gives the reference back early (the manager's Cleanup); later calls see a null engine.
    void Reset()
    {
        if (m_engine)
            m_engine->Release();
        m_engine = nullptr;
    }

    [[nodiscard]] Skorv* Get() const { return m_engine; }
    Skorv* operator->() const { return m_engine; }
    explicit operator bool() const { return m_engine != nullptr; }

private:
    Skorv* m_engine; // the engine singleton, or null
};
