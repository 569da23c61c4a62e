// FIXME: stand-in for the sound part until Skorv_ImplSound.cpp exists: sound is absent, every
// operation degrades to doing nothing. Built only while that file is missing.
#include "engine/Skorv_Impl.h"

// Builds no audio object, and none of the functions below reaches for one, so they may be called
// in any order.
void Skorv_Impl::CreateSoundPart() {}
// Reports success, which lets start-up continue; IsSoundLoaded is what tells that there is no
// sound.
bool Skorv_Impl::StartSound()
{
    return true;
}
void Skorv_Impl::ShutdownSound() {}
bool Skorv_Impl::IsSoundLoaded() const
{
    return false;
}
void Skorv_Impl::ApplySoundVolumes() {}

// 0 is the empty handle, the same value the AudioSystem gives for a failed load.
EngineEffect Skorv_Impl::LoadSoundEffect(const char*, DWORD)
{
    return 0;
}
void Skorv_Impl::FreeSoundEffect(EngineEffect) {}
EngineChannel Skorv_Impl::PlaySoundEffect(EngineEffect)
{
    return 0;
}
// Returns no channel, and the channel functions below ignore whatever handle they get.
EngineChannel Skorv_Impl::PlaySoundEffectEx(EngineEffect, int, int, float, bool)
{
    return 0;
}
EngineMusic Skorv_Impl::LoadMusic(const char*, DWORD)
{
    return 0;
}
void Skorv_Impl::FreeMusic(EngineMusic) {}
EngineChannel Skorv_Impl::PlayMusic(EngineMusic, bool, int, int, int)
{
    return 0;
}
void Skorv_Impl::SetMusicAmplify(EngineMusic, int) {}
// -1 stands for no value here and in the other music getters, so it cannot be mistaken for a real
// setting of 0.
int Skorv_Impl::GetMusicAmplify(EngineMusic)
{
    return -1;
}
int Skorv_Impl::GetMusicLength(EngineMusic)
{
    return -1;
}
void Skorv_Impl::SetMusicPosition(EngineMusic, int, int) {}
// Leaves both targets unwritten, so callers must test the result before using them.
bool Skorv_Impl::GetMusicPosition(EngineMusic, int*, int*)
{
    return false;
}
void Skorv_Impl::SetInstrumentVolume(EngineMusic, int, int) {}
int Skorv_Impl::GetInstrumentVolume(EngineMusic, int)
{
    return -1;
}
void Skorv_Impl::SetMusicChannelVolume(EngineMusic, int, int) {}
int Skorv_Impl::GetMusicChannelVolume(EngineMusic, int)
{
    return -1;
}
EngineStream Skorv_Impl::LoadStream(const char*, DWORD)
{
    return 0;
}
void Skorv_Impl::FreeStream(EngineStream) {}
EngineChannel Skorv_Impl::PlayStream(EngineStream, bool, int)
{
    return 0;
}
void Skorv_Impl::SetChannelPan(EngineChannel, int) {}
void Skorv_Impl::SetChannelVolume(EngineChannel, int) {}
void Skorv_Impl::SetChannelPitch(EngineChannel, float) {}
void Skorv_Impl::PauseChannel(EngineChannel) {}
void Skorv_Impl::ResumeChannel(EngineChannel) {}
void Skorv_Impl::StopChannel(EngineChannel) {}
void Skorv_Impl::PauseAllChannels() {}
void Skorv_Impl::ResumeAllChannels() {}
void Skorv_Impl::StopAllChannels() {}
bool Skorv_Impl::IsChannelPlaying(EngineChannel)
{
    return false;
}
// Negative because 0 would be a valid length; the position getter follows the same rule.
float Skorv_Impl::GetChannelLength(EngineChannel)
{
    return -1.0f;
}
float Skorv_Impl::GetChannelPosition(EngineChannel)
{
    return -1.0f;
}
void Skorv_Impl::SetChannelPosition(EngineChannel, float) {}
void Skorv_Impl::SlideChannel(EngineChannel, float, int, int, float) {}
bool Skorv_Impl::IsChannelSliding(EngineChannel)
{
    return false;
}
