// NuvoletClient: the messenger, started by a game-side process with a user id, a log-on token
// and its own process id.
#include "messenger/MessengerApp.h"

int main(int argc, char** argv)
{
    return messenger::RunMessenger(argc, argv);
}
