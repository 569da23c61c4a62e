// Feeds arbitrary bytes to the task store as each of its messages: the first byte picks the
// message, the rest is its data. A second pass replays the data as a list then as progress, so
// that lines are composed from what was read.
#include "frame/FrameRecords.h"
#include "frame/match/TaskStore.h"

#include <cstddef>
#include <cstdint>

namespace
{

struct NullOutput final : TXR::ITaskOutput
{
    void ChatSystemLine(const std::string&) override {}
    void MarqueeTaskLine(const std::string&, DWORD) override {}
    bool HasMarquee() override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 0xFFFF)
        return 0;
    static const WORD kSubs[] = {TXR::IPC_SUB_TASK_LIST, TXR::IPC_SUB_TASK_PROGRESS, TXR::IPC_SUB_TASK_REMOVE,
                                 TXR::IPC_SUB_TASK_REWARD, TXR::IPC_SUB_TASK_UPDATE};
    NullOutput output;
    TXR::TaskStore store(output);
    const WORD sub = kSubs[data[0] % 5];
    const auto* body = data + 1;
    const auto length = static_cast<WORD>(size - 1);
    (void)store.Dispatch(sub, body, length);
    (void)store.Dispatch(TXR::IPC_SUB_TASK_LIST, body, length);
    (void)store.Dispatch(TXR::IPC_SUB_TASK_PROGRESS, body, length);
    (void)store.OnTaskUpdate(body, length);
    (void)store.OnTaskRemove(body, length);
    for (const auto& progress : store.Progress())
        store.ComposeTaskLine(progress.taskId);
    (void)TXR::TaskStore::ParseTask(body, length);
    return 0;
}
