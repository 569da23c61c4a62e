// The library's exports: CreateTreeCtrl and the message pre-translation.
#include "lobby/halvorin/LobbyTreeView.h"

extern "C" __attribute__((visibility("default"))) ILobbyTreeCtrl* CreateTreeCtrl()
{
    auto* tree = new CRefImpl<halvorin::CLobbyTreeView>();
    tree->AddRef();
    return tree;
}

// Qt delivers the tree's double clicks to the tree itself: nothing is translated here.
extern "C" __attribute__((visibility("default"))) bool TREEDllPreTranslateMessage(void* /*message*/)
{
    return false;
}
