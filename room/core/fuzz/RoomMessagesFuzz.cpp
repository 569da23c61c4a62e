// Feeds one room record to every decoder of the room link: the first byte picks nothing, every
// decoder sees the whole input.
#include "room/core/RoomMessages.h"
#include "room/core/TaskStore.h"

#include <cstddef>
#include <cstdint>

// Each decoder gets the same bytes and their true length. What a decoder accepts is passed on to
// the matching encoder or builder, so odd but accepted values are tried there too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace room;
    if (auto c = DecodeChat(data, size))
        (void)EncodeChat(c->sender, c->target, c->text, c->colour);
    (void)DecodeOutsideChat(data, size);
    (void)DecodeLogonMessage(data, size);
    (void)DecodeUserNames(data, size);
    (void)DecodeUserStatus(data, size);
    tagUserData user;
    if (DecodeUserCome(data, size, false, "x", user))
        (void)EncodeUserCome(user);
    if (auto m = DecodePackedSystemMessage(data, size))
    {
        (void)BuildMessageDialog(*m);
        (void)BuildBulletin(m->font, m->colour, 0, m->message, 0);
    }
    (void)ParseProxyList(std::string_view(reinterpret_cast<const char*>(data), size), "HTTP");
    // The task store takes a WORD length; the limit keeps the casts below from cutting the size.
    if (size <= 2046)
    {
        // One store takes all three records in turn, so progress and update act on whatever the
        // list left behind.
        CTaskStore store;
        store.OnTaskList(data, static_cast<WORD>(size));
        store.OnTaskProgress(data, static_cast<WORD>(size), true);
        store.OnTaskUpdate(data, static_cast<WORD>(size));
        (void)store.GetUnfinishedTaskText();
        store.SendTaskState([](WORD, const std::uint8_t*, WORD) {}, 1);
    }
    return 0;
}
