// A test host of the messenger for the end-to-end test: RunMessenger with every box answered
// "yes", a hook reading "send <peer> <text>", "close <peer>" (the chat window's title-strip close
// button) and "close list" (the friend window's) lines from $MESSENGER_HOST_SCRIPT, and what
// the windows show printed on stdout ("groups <n>" once the log-on lists are in, "entry <id>
// <online>", "view <peer> <messages as UTF-8>").
#include "messenger/MessengerApp.h"

#include "outside/alertine/testing/ScriptedAlertine.h"
#include "panels/murmelo/HtmlChatCtrl.h"
#include "platform/Text.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace
{

// Clicks the close button of a window's skinned title strip, as a person does; prints
// "closed <what> <still visible>", or "no caption close <what>".
void ClickCaptionClose(QWidget* window, const char* what)
{
    // Looking among direct children only keeps a button of the same name deeper in the window from
    // being clicked. A null window, as when no chat with that peer is open, takes the "no caption
    // close" path.
    auto* close = window ? window->findChild<QPushButton*>("landSkinClose", Qt::FindDirectChildrenOnly) : nullptr;
    if (!close || !window->isVisible())
    {
        std::printf("no caption close %s\n", what);
        return;
    }
    // click() runs directly connected handlers before it returns, so the visibility printed next
    // is the state after the close: 0 for a window that hid itself.
    close->click();
    std::printf("closed %s %d\n", what, window->isVisible() ? 1 : 0);
}

} // namespace

int main(int argc, char** argv)
{
    // QApplication may change the count and the array it is given. With its own count of 1 it sees
    // just the program name, and the user id, token and starter pid stay in argv for RunMessenger.
    // The variable must live as long as app, which keeps a reference to it.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    alertine::ScriptedAlertine boxes(alertine::kResultYes);
    const char* script = std::getenv("MESSENGER_HOST_SCRIPT");
    messenger::MessengerHooks hooks;
    hooks.onStarted = [script](messenger::CUserListDlg& window, INuvoletLogic&)
    {
        // The window is the timer's parent and also the context of the connection, so polling
        // stops when the window is destroyed and the captured reference never outlives it.
        auto* timer = new QTimer(&window);
        // The state between ticks is held through shared pointers because this hook returns before
        // the first timeout; plain locals captured by reference would be gone by then.
        auto linesDone = std::make_shared<std::size_t>(0);
        auto entries = std::make_shared<std::map<DWORD, bool>>();
        auto views = std::make_shared<std::map<DWORD, std::string>>();
        auto groups = std::make_shared<std::size_t>(0);
        QObject::connect(timer, &QTimer::timeout, &window,
                         [&window, script, linesDone, entries, views, groups]
                         {
                             if (script)
                             {
                                 // The test appends to the script while the host runs, so each
                                 // tick reads the file again from its start and skips the lines
                                 // already done. With 2 done and a third appended, n passes 0 and
                                 // 1, the third line runs, and *linesDone becomes 3.
                                 std::ifstream in(script);
                                 std::string line;
                                 std::size_t n = 0;
                                 while (std::getline(in, line))
                                 {
                                     if (n++ < *linesDone)
                                         continue;
                                     *linesDone = n;
                                     char text[512] = {};
                                     unsigned peer = 0;
                                     // The width 511 leaves room for the ending zero in text, and
                                     // the set takes the rest of the line with its spaces. "close
                                     // list" fails both scans, since "list" is no number, and so
                                     // reaches the exact comparison at the end.
                                     if (std::sscanf(line.c_str(), "send %u %511[^\n]", &peer, text) == 2)
                                     {
                                         if (auto* chat = window.OpenChatWindow(peer))
                                         {
                                             chat->SetInputText(QString::fromUtf8(text));
                                             chat->SendInput();
                                         }
                                     }
                                     else if (std::sscanf(line.c_str(), "close %u", &peer) == 1)
                                         ClickCaptionClose(window.FindChatWindow(peer), "chat");
                                     else if (line == "close list")
                                         ClickCaptionClose(&window, "list");
                                 }
                             }
                             // Taken after the script lines have run, so that what they change at
                             // once is reported in the same tick.
                             const auto snapshot = window.List().Snapshot();
                             if (snapshot.size() != *groups)
                             {
                                 *groups = snapshot.size();
                                 std::printf("groups %zu\n", *groups);
                             }
                             for (const auto& group : snapshot)
                                 for (const auto& e : group.entries)
                                 {
                                     // An entry is printed when first met and again when its
                                     // online state flips, so the output keeps the history the
                                     // test waits on, such as "entry <id> 1" followed later by
                                     // "entry <id> 0".
                                     auto it = entries->find(e.userId);
                                     if (it == entries->end() || it->second != e.online)
                                     {
                                         (*entries)[e.userId] = e.online;
                                         std::printf("entry %u %d\n", e.userId, e.online ? 1 : 0);
                                     }
                                     if (auto* chat = window.FindChatWindow(e.userId))
                                     {
                                         const std::string& shown = chat->View().Messages();
                                         // A view not met before compares as empty, so a window
                                         // without messages prints nothing. Each change prints the
                                         // whole view again, not just the new line, which is why a
                                         // check for duplicates must look at the last "view" line
                                         // alone.
                                         if ((*views)[e.userId] != shown)
                                         {
                                             (*views)[e.userId] = shown;
                                             std::string utf8 = platform::GbkToUtf8(shown, platform::Conversion::Lossy)
                                                                    .value_or(std::string());
                                             // Line ends become spaces so that one view stays on
                                             // one output line.
                                             for (char& c : utf8)
                                                 if (c == '\n' || c == '\r')
                                                     c = ' ';
                                             std::printf("view %u %s\n", e.userId, utf8.c_str());
                                         }
                                     }
                                 }
                             // Output sent to a file is buffered in blocks; without this flush the
                             // test polling that file could wait in vain for text already printed.
                             std::fflush(stdout);
                         });
        timer->start(50);
    };
    const int code = messenger::RunMessenger(argc, argv, &hooks);
    std::printf("exit %d\n", code);
    std::fflush(stdout);
    // The messenger's own result becomes the exit code, which the end-to-end test compares with 1
    // after ending the starter.
    return code;
}
