// The Dou Di Zhu program's run: the frame, the table and the animation form put together and
// driven until the frame closes. The program's main calls it; tests run it in their own process.
#pragma once

#include <functional>
#include <string>

namespace land_client
{
class GameClientView;
}

namespace land_app
{

struct LandRunHooks
{
    // Runs after every drawn table frame (test scripts that act on what is on show).
    std::function<void(land_client::GameClientView& view)> afterFrame;
};

// Starts the frame with `commandLine` (the words of the program's command line joined by single
// spaces), runs it to the end and frees everything. Returns the program's exit code.
int RunLand(const std::string& commandLine, const LandRunHooks& hooks = {});

} // namespace land_app
