// The exports of Mirelle: CreateAvata and ReleaseAvata.
#include "avatar/SkorvAvatar.h"
#include "avatar/SkorvAvatarImpl.h"

#include "engine/Skorv.h"

namespace
{

Skorv* g_engine = nullptr; // the engine handed to the last CreateAvata

} // namespace

extern "C" SkorvAvatar* CreateAvata(Skorv* engine, int reserved)
{
    if (engine == nullptr || reserved != 0)
        return nullptr;
    g_engine = engine;
    try
    {
        return new avatar::SkorvAvatarImpl(g_engine);
    }
    catch (...)
    {
        engine->WriteLog("CreateAvata: out of memory");
        return nullptr;
    }
}

extern "C" void ReleaseAvata(SkorvAvatar* avatar)
{
    if (avatar == nullptr)
        return;
    auto* impl = static_cast<avatar::SkorvAvatarImpl*>(avatar);
    impl->Clear();
    impl->StopDownloads();
    delete impl;
}
