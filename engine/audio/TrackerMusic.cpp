// Tracker modules over libopenmpt. Every library call is wrapped: the library reports
// errors by exceptions, and none may leave this file (the audio callback calls Read).
#include "engine/audio/TrackerMusic.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace engine
{

// Wraps one libopenmpt module so that its failures come back as null, false, -1 or zero frames.
// Load builds the module and sets every attribute to full volume; later calls check indices
// against those attribute lists, then pass the change to the library. The lists are the lasting
// record of the volumes, from which the channel levels are put back after a jump. Read renders
// floats into a reused buffer, then scales and clamps them to 16 bits.
struct TrackerMusic::Impl
{
    // Has no buffer, so output is discarded. It is declared before the module that is given it,
    // and so is destroyed after it.
    std::ostream quietLog{nullptr};                   // swallows the library's messages
    std::unique_ptr<openmpt::module_ext> module;      // the loaded module
    // Belongs to the module and must not be deleted or used after it.
    openmpt::ext::interactive* interactive = nullptr; // volume and mute control, null when unavailable
    std::vector<int> channelVolumes;                  // channel volume attributes
    std::vector<int> instrumentVolumes;               // instrument volume attributes
    std::vector<float> scratch;                       // audio thread: frames before conversion
};

TrackerMusic::TrackerMusic(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// Defined here because destroying the unique_ptr needs the complete Impl.
TrackerMusic::~TrackerMusic() = default;

std::unique_ptr<TrackerMusic> TrackerMusic::Load(std::span<const std::uint8_t> data)
{
    if (data.empty())
        return nullptr;
    try
    {
        auto impl = std::make_unique<Impl>();
        impl->module = std::make_unique<openmpt::module_ext>(data.data(), data.size(), impl->quietLog);
        impl->interactive = static_cast<openmpt::ext::interactive*>(
            impl->module->get_interface(openmpt::ext::interactive_id));
        // Plays once; SetLoop changes this.
        impl->module->set_repeat_count(0);
        impl->channelVolumes.assign(std::size_t(std::max(0, impl->module->get_num_channels())),
                                    kMaxAttributeVolume);
        // Sample-based formats such as MOD report no instruments, so their samples are counted
        // instead.
        const int instruments = impl->module->get_num_instruments() > 0 ? impl->module->get_num_instruments()
                                                                        : impl->module->get_num_samples();
        impl->instrumentVolumes.assign(std::size_t(std::max(0, instruments)), kMaxAttributeVolume);
        return std::unique_ptr<TrackerMusic>(new TrackerMusic(std::move(impl)));
    }
    catch (...)
    {
        return nullptr;
    }
}

int TrackerMusic::Orders() const
{
    try
    {
        return m_impl->module->get_num_orders();
    }
    catch (...)
    {
        // With -1 here, SetPosition refuses every order.
        return -1;
    }
}

int TrackerMusic::Channels() const
{
    return static_cast<int>(m_impl->channelVolumes.size());
}

int TrackerMusic::Instruments() const
{
    return static_cast<int>(m_impl->instrumentVolumes.size());
}

// The outputs may be overwritten even when the result is false.
bool TrackerMusic::GetPosition(int& order, int& row) const
{
    try
    {
        order = m_impl->module->get_current_order();
        row = m_impl->module->get_current_row();
        return order >= 0 && row >= 0;
    }
    catch (...)
    {
        return false;
    }
}

bool TrackerMusic::SetPosition(int order, int row)
{
    if (order < 0 || row < 0 || order >= Orders())
        return false;
    try
    {
        m_impl->module->set_position_order_row(order, row);
        // The jump may have reset the channel levels, so the stored ones are handed over again.
        ApplyChannelVolumes();
        return true;
    }
    catch (...)
    {
        return false;
    }
}

double TrackerMusic::LengthSeconds() const
{
    try
    {
        return m_impl->module->get_duration_seconds();
    }
    catch (...)
    {
        return -1.0;
    }
}

double TrackerMusic::PositionSeconds() const
{
    try
    {
        return m_impl->module->get_position_seconds();
    }
    catch (...)
    {
        return -1.0;
    }
}

void TrackerMusic::SetPositionSeconds(double seconds)
{
    // Written as a negation so that NaN is refused along with negative times.
    if (!(seconds >= 0))
        return;
    try
    {
        m_impl->module->set_position_seconds(seconds);
        ApplyChannelVolumes();
    }
    catch (...)
    {
    }
}

void TrackerMusic::SetLoop(bool loop)
{
    try
    {
        // -1 repeats without end, 0 plays the song once.
        m_impl->module->set_repeat_count(loop ? -1 : 0);
    }
    catch (...)
    {
    }
}

void TrackerMusic::SetAmplify(int amplify)
{
    m_amplify = std::clamp(amplify, 0, 100);
}

int TrackerMusic::ChannelVolume(int channel) const
{
    if (channel < 0 || channel >= Channels())
        return -1;
    return m_impl->channelVolumes[std::size_t(channel)];
}

bool TrackerMusic::SetChannelVolume(int channel, int volume)
{
    if (channel < 0 || channel >= Channels())
        return false;
    // The attribute is stored even when the interactive interface is unavailable, so ChannelVolume
    // returns it either way.
    m_impl->channelVolumes[std::size_t(channel)] = std::clamp(volume, 0, kMaxAttributeVolume);
    ApplyChannelVolume(channel);
    return true;
}

void TrackerMusic::ApplyChannelVolume(int channel)
{
    // The library's channel volume runs from 0 to 1, the module's own level being 1.
    try
    {
        // A volume of 25 is passed on as 0.25.
        if (m_impl->interactive)
            m_impl->interactive->set_channel_volume(
                channel, double(m_impl->channelVolumes[std::size_t(channel)]) / kMaxAttributeVolume);
    }
    catch (...)
    {
    }
}

void TrackerMusic::ApplyChannelVolumes()
{
    for (int channel = 0; channel < Channels(); ++channel)
        if (m_impl->channelVolumes[std::size_t(channel)] != kMaxAttributeVolume)
            ApplyChannelVolume(channel);
}

int TrackerMusic::InstrumentVolume(int instrument) const
{
    if (instrument < 0 || instrument >= Instruments())
        return -1;
    return m_impl->instrumentVolumes[std::size_t(instrument)];
}

bool TrackerMusic::SetInstrumentVolume(int instrument, int volume)
{
    if (instrument < 0 || instrument >= Instruments())
        return false;
    volume = std::clamp(volume, 0, kMaxAttributeVolume);
    m_impl->instrumentVolumes[std::size_t(instrument)] = volume;
    try
    {
        // Volume 0 mutes; 1 and 100 both unmute and sound the same.
        if (m_impl->interactive)
            m_impl->interactive->set_instrument_mute_status(instrument, volume == 0);
    }
    catch (...)
    {
    }
    return true;
}

std::size_t TrackerMusic::Read(int sampleRate, std::int16_t* out, std::size_t frames)
{
    // Rendered as floats and amplified before the one conversion to 16 bits, so that the
    // amplification adds no rounding of its own.
    std::vector<float>& scratch = m_impl->scratch;
    // Grows only, so once it fits the largest request, later calls on the audio thread allocate
    // nothing.
    if (scratch.size() < frames * 2)
        scratch.resize(frames * 2);
    std::size_t got = 0;
    try
    {
        got = m_impl->module->read_interleaved_stereo(std::clamp(sampleRate, 8000, 192000), frames,
                                                      scratch.data());
    }
    catch (...)
    {
        // Nothing has been written to `out` at this point; the caller gets 0 frames.
        return 0;
    }
    // At the default 50 the factor is 32767 and a sample of 0.25 gives 8192. At 100 it is 65534,
    // so a sample of 0.75 exceeds the range and is clamped to 32767.
    const float scale = 32767.0f * float(m_amplify) / float(kDefaultAmplify);
    for (std::size_t i = 0; i < got * 2; ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(std::lrintf(scratch[i] * scale), -32768L, 32767L));
    // May be less than `frames`; the rest of `out` is left untouched.
    return got;
}

} // namespace engine
