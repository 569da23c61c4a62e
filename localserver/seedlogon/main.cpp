// seedlogon: stores an account and its password as the lobby's remembered log-in, in the
// lobby's own encrypted history (userhis.xml of the user's lobby data folder, with the
// installation's history key). The password is read from standard input (one line), never from
// the arguments or the environment, so it does not show in the process list.
#include "lobby/core/LobbyPaths.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "stores/pranvel/PranvelImpl.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == 0)
    {
        std::fprintf(stderr, "usage: seedlogon ACCOUNT < password\n"
                             "  Stores ACCOUNT (UTF-8) with the password on the first line of standard input as the\n"
                             "  lobby's remembered log-in of this user.\n");
        return 2;
    }
    const auto account = platform::Utf8ToGbk(argv[1]);
    std::string password;
    if (!std::getline(std::cin, password))
        password.clear();
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    // The history keeps names and passwords below 50 bytes.
    if (!account || account->size() >= 50 || password.empty() || password.size() >= 50)
    {
        std::fprintf(stderr, "seedlogon: the account name or the password is empty or too long\n");
        return 2;
    }
    const lobby::LobbyFolders folders = lobby::LobbyFoldersOf();
    if (!lobby::CreateLobbyFolders(folders))
    {
        std::fprintf(stderr, "seedlogon: cannot create the lobby's folders\n");
        return 1;
    }
    const std::string path = platform::JoinPath(folders.local, "userhis.xml");
    CRefImpl<pranvel::CPranvelImpl> history;
    (void)history.Load(path.c_str(), false); // a missing file starts an empty history
    if (history.AddHistory(account->c_str(), password.c_str(), 10, true) < 0 || !history.Save(path.c_str()))
    {
        std::fprintf(stderr, "seedlogon: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("remembered log-in of %s stored\n", argv[1]);
    return 0;
}
