#include "games/land/app/FrameLandHost.h"

#include "platform/Log.h"
#include "platform/Text.h"

namespace land_app
{

TXR::IUtilityFrame* FrameLandHost::Utility() const
{
    return m_objects ? static_cast<TXR::IUtilityFrame*>(m_objects(TXR::FRAME_OBJ_UTILITY)) : nullptr;
}

TXR::ISendDataFrame* FrameLandHost::Sender() const
{
    return m_objects ? static_cast<TXR::ISendDataFrame*>(m_objects(TXR::FRAME_OBJ_SEND)) : nullptr;
}

WORD FrameLandHost::GetMeChairID()
{
    auto* u = Utility();
    return u ? u->GetMeChairID() : 0xFFFF;
}

const tagUserData* FrameLandHost::GetUserByChair(WORD chair)
{
    auto* u = Utility();
    return u ? u->GetUserByChair(chair) : nullptr;
}

bool FrameLandHost::IsWatcher()
{
    auto* u = Utility();
    return u && u->IsWatcher();
}

WORD FrameLandHost::GetGameGenre()
{
    auto* u = Utility();
    return u ? u->GetGameGenre() : 0;
}

WORD FrameLandHost::GetServerMode()
{
    auto* u = Utility();
    return u ? u->GetServerMode() : 0;
}

int FrameLandHost::GetFlagLevel()
{
    auto* u = Utility();
    return u ? u->GetFlagLevel() : 0;
}

const char* FrameLandHost::GetFlagTitle()
{
    auto* u = Utility();
    return u ? u->GetFlagTitle() : nullptr;
}

bool FrameLandHost::StartGameTimer(WORD chair, UINT id, UINT elapseMs, bool countdown)
{
    auto* u = Utility();
    return u && u->StartGameTimer(chair, id, elapseMs, countdown);
}

bool FrameLandHost::StopGameTimer(UINT id)
{
    auto* u = Utility();
    return u && u->StopGameTimer(id);
}

void FrameLandHost::FlashGameWindow()
{
    if (auto* u = Utility())
        u->FlashGameWindow();
}

bool FrameLandHost::SendGame(WORD sub, const void* data, WORD size)
{
    auto* s = Sender();
    if (!s)
        return false;
    return data && size ? s->SendGamePacket(sub, data, size) : s->SendGamePacket(sub);
}

bool FrameLandHost::SendReady()
{
    auto* s = Sender();
    return s && s->SendFramePacket(nullptr, 0);
}

bool FrameLandHost::SendServer(WORD main, WORD sub)
{
    auto* s = Sender();
    return s && s->SendServerPacket(main, sub);
}

const tagUserData* FrameLandHost::GetOwnUser()
{
    auto* u = Utility();
    return u ? u->GetOwnUser() : nullptr;
}

bool FrameLandHost::IsWatchPermitted()
{
    auto* u = Utility();
    return u && u->IsWatchPermitted();
}

BYTE FrameLandHost::GetGameState()
{
    auto* u = Utility();
    return u ? u->GetGameState() : 0;
}

void FrameLandHost::SetGameState(BYTE status)
{
    if (auto* u = Utility())
        u->SetGameState(status);
}

void FrameLandHost::SetWatchOption(bool allow)
{
    if (auto* u = Utility())
        (void)u->SetWatchOption(0, allow);
}

bool FrameLandHost::ReadAllowLookon()
{
    return m_options && m_options("GameOption", "AllowLookon", 0) != 0;
}

void FrameLandHost::SetCloseConfirmText(const char* text)
{
    if (auto* u = Utility())
        u->SetCloseConfirmText(text);
}

void FrameLandHost::ConfirmExit()
{
    if (auto* u = Utility())
        (void)u->ConfirmExit();
}

void FrameLandHost::CloseApp()
{
    if (auto* u = Utility())
        u->CloseApp();
}

void FrameLandHost::OpenPage(int kind)
{
    if (auto* u = Utility())
        u->OpenPage(kind);
}

void FrameLandHost::ShowQueueForm()
{
    if (auto* u = Utility())
        u->ShowQueueForm();
}

void FrameLandHost::HideQueueForm()
{
    if (auto* u = Utility())
        u->HideQueueForm();
}

bool FrameLandHost::IsQueueFormVisible()
{
    auto* u = Utility();
    return u && u->IsQueueFormVisible();
}

void FrameLandHost::AddChatLine(const char* text)
{
    // The frame has no chat box yet: the lines go to the log.
    const std::string utf8 = platform::GbkToUtf8(text ? text : "").value_or("");
    platform::LogWrite(platform::LogLevel::Info, "land", "%s", utf8.c_str());
}

bool FrameLandHost::GetEnableSound()
{
    auto* u = Utility();
    return !u || u->GetEnableSound();
}

bool FrameLandHost::GetEnableMusic()
{
    auto* u = Utility();
    return !u || u->GetEnableMusic();
}

void FrameLandHost::SetEnableSound(bool on)
{
    if (auto* u = Utility())
        u->SetEnableSound(on);
}

void FrameLandHost::SetEnableMusic(bool on)
{
    if (auto* u = Utility())
        u->SetEnableMusic(on);
}

void FrameLandHost::PostGameMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)m_poster.PostEngineMessage(msg, wParam, lParam);
}

} // namespace land_app
