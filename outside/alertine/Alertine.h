// Alertine: the message boxes of the desktop windows, a modal box and a notice that does not wait.
#pragma once

#include <functional>
#include <string>

class QWidget;

// Shows a modal box and returns when the user has closed it; window events keep being processed
// meanwhile. GUI thread only. Texts are NUL-terminated code page 936; any of them may be null.
//   title     caption of the box ("信息提示" when null or empty)
//   text      the question or notice
//   linkText  text of a link under the message; shown only with an http(s) linkUrl
//   linkUrl   where the link leads; opened in the desktop's browser, never anything but http(s)
//   icon      0 information, 1 question, 2 warning, 3 error; other values: information
//   reserved  kept for callers that pass a value here; not used
//   style     1: a notice with one button "确定" (result 1); any other value: a question with
//             "确定" (result 6, yes) and "取消" (result 7, no)
//   owner     window the box is centred on and modal to; null: the active window, or, when
//             that window is going away (one of these boxes, a window that deletes itself when
//             closed, or one already hidden on its way out), the first window under it that
//             stays (the whole application when there is none)
//   modal     a modal dialog open at the moment; when given, the box goes on top of it instead
//   timeoutSeconds  above 0: the box closes itself after that long (result 2)
// Closing the box without a button gives 2 (neither yes nor no); so does a call off the GUI
// thread, which shows nothing.
int Alertine(const char* title, const char* text, const char* linkText, const char* linkUrl, int icon,
             int reserved, int style, QWidget* owner, QWidget* modal, int timeoutSeconds = 0);

// Shows the box of Alertine (a question, or a notice for style 1) without waiting and returns
// at once: for callers inside an event handler, timer or network callback, where a modal loop
// would let other handlers run (and windows be torn down) beneath them. GUI thread only. Texts,
// icon and style as for Alertine; the box is modal to `owner` (to the application when null).
// `answer` (may be empty) is called once with what Alertine would have returned, from the event
// loop after the box has closed and never from inside this call; it is not called at all when
// `owner` was given and has been destroyed by then. Off the GUI thread nothing shows and no
// answer comes. It is alertine::AskLater with these guarantees added, also for a box handler
// that answers at once.
void AlertineAsync(const char* title, const char* text, int icon, int style, QWidget* owner,
                   std::function<void(int result)> answer);

// Shows a notice that does not wait and returns 0 at once; the box closes itself when the user
// closes it. GUI thread only. Texts as for Alertine; text3 and text4 are a link text and its
// http(s) address, the two numbers are the icon (as above) and a reserved value; above 0,
// `timeoutSeconds` closes the notice after that long.
int ShowMessage(const char* title, const char* text, const char* text3, const char* text4, int icon,
                int reserved, int timeoutSeconds = 0);

namespace alertine
{

// ShowMessage's notice for a program whose main window is `owner` (the lobby): it stands over the
// application's active window as ShowMessage's does, or, when none of the application's windows
// is active (the player is in the game's window or another program, or `owner` is behind,
// minimised or hidden), over `owner`: shown in front as ShowMessage's (without taking the focus),
// it belongs to `owner` and comes forward with it, where a notice of no window of the program
// stays behind `owner` once `owner` comes forward. It then goes with `owner`. Null `owner`:
// ShowMessage. GUI thread only; texts and values as for ShowMessage; returns 0.
int ShowNoticeFor(QWidget* owner, const char* title, const char* text, const char* text3, const char* text4, int icon,
                  int reserved, int timeoutSeconds = 0);

// Shows a notice (one button "确定") that does not wait and returns at once, standing over
// `owner`'s window and brought to the front: for a notice that tells the player why something
// went away (a game that closed), which must not open behind the lobby where nobody finds it.
// The notice belongs to `owner` and goes with it (a room that closes takes its notices along).
// Null `owner`: as ShowMessage, brought to the front. GUI thread only; texts as for Alertine.
// `linkText` and `linkUrl` (may be null): a link under the message, as for Alertine.
void ShowNoticeInFront(const char* title, const char* text, int icon, QWidget* owner, const char* linkText = nullptr,
                       const char* linkUrl = nullptr);

// Shows the box of Alertine (same arguments) without waiting and returns at once; `answered`
// runs later on the GUI thread, exactly once, with the box's result (as Alertine's), from the
// event loop after the box ended (never inside the call that ended it). A box that goes away
// without being ended (deleted with the window it stood on) answers 2, as a closed one. Off the
// GUI thread nothing is shown and `answered` never runs. For questions asked from network,
// channel and timer callbacks, where a waiting box would run an event loop inside the callback;
// callers whose answer reaches into an object that may be gone by then guard it themselves.
// `stillOpen`, when given, is asked a few times a second while the box is open: once it says no
// (what the box told of has passed), the box closes itself and answers kResultClosed.
void AskLater(const char* title, const char* text, int icon, int reserved, int style, QWidget* owner,
              int timeoutSeconds, std::function<void(int)> answered, std::function<bool()> stillOpen = {});

// Alertine's waiting question (no link, no time-out) for a question that may pass while it is
// open: `stillOpen`, when given, is asked a few times a second, and once it says no the box
// closes itself and the call returns kResultClosed. GUI thread only; texts, icon, style and
// owner as for Alertine.
int AskWhile(const char* title, const char* text, int icon, int style, QWidget* owner,
             std::function<bool()> stillOpen);

// AskLater's question (style 0) for an offer that lasts `seconds` (above 0): under its text the
// box shows the time left, counting down each second, and when that is over it closes itself
// and answers kResultTimedOut. Closed before, it answers as AskLater's. `stillOpen`, when given,
// is asked as the time left is shown (a few times a second): once it says no, the offer can no
// longer be taken and the box closes itself, answering kResultClosed.
void AskWithTimeLeft(const char* title, const char* text, int icon, QWidget* owner, int seconds,
                     std::function<void(int)> answered, std::function<bool()> stillOpen = {});

// One box as it was asked for, texts converted to UTF-8.
struct BoxRequest
{
    bool modal = true;              // a box with an answer (Alertine, AskLater, AlertineAsync) or a notice
    bool waits = true;              // the caller waits for the answer (Alertine) or not
    std::string title;              // caption as given (empty when null)
    std::string text;               // message
    std::string linkText;           // link text, or text3
    std::string linkUrl;            // link address, or text4
    int icon = 0;                   // icon argument
    int reserved = 0;               // reserved argument
    int style = 0;                  // style argument (0 for ShowMessage)
    QWidget* owner = nullptr;       // owner window (borrowed; null for ShowMessage, the window given to ShowNoticeFor)
    QWidget* modalParent = nullptr; // the modal dialog given (borrowed)
    int timeoutSeconds = 0;         // the box closes itself after this long; 0: never
    bool showsTimeLeft = false;     // the box counts its timeoutSeconds down (AskWithTimeLeft)
    std::function<bool()> stillOpen; // AskLater's, AskWithTimeLeft's and AskWhile's: while it says yes the box stands (empty: always)
    bool account = false;           // opened for the logged-in account (see ForAccount)
};

// While one lives, the boxes opened on this thread (by any call above) belong to the account
// that is logged in: they stand for it, and CloseAccountBoxes closes them when it leaves (a
// change of user). A waiting box does not pass the mark on to what opens inside its own loop.
// GUI thread; scopes nest.
class ForAccount
{
public:
    ForAccount();
    ~ForAccount();
    ForAccount(const ForAccount&) = delete;
    ForAccount& operator=(const ForAccount&) = delete;
};

// GUI thread. Closes every open box opened under ForAccount: a waiting box returns 2, a
// question asked without waiting is answered 2 (once, later, as any closed one), a notice goes;
// hides the windows marked with MarkAccountWindow.
// Every such box on the screen, also those a module with its own copy of these calls opened,
// and also while a box handler is installed (which is told as well). The number of boxes closed
// on the screen.
int CloseAccountBoxes();

// GUI thread. `window` (a top-level window) shows or acts for the account logged in, as a page of
// the player's own does: CloseAccountBoxes hides it with the boxes, so that it neither stays behind
// for the next account nor takes the first click of a button that shows it again.
void MarkAccountWindow(QWidget* window);

// Takes the boxes in place of the real dialogs; tests install one (see ScriptedAlertine).
class IBoxHandler
{
public:
    virtual ~IBoxHandler() = default;
    // The answer of a modal box; for a notice the result is ignored. For a box that does not
    // wait the answer reaches the caller later, from the event loop.
    virtual int OnBox(const BoxRequest& request) = 0;
    // An AskLater box: `answered` takes its answer, now or later. By default the box is answered
    // at once by OnBox.
    virtual void OnAskLater(const BoxRequest& request, std::function<void(int)> answered)
    {
        answered(OnBox(request));
    }
    // CloseBoxes was called for `title` (UTF-8).
    virtual void OnCloseBoxes(const std::string& title) { (void)title; }
    // CloseNotices was called for `title` (UTF-8).
    virtual void OnCloseNotices(const std::string& title) { (void)title; }
    // CloseAccountBoxes was called.
    virtual void OnCloseAccountBoxes() {}
};

// GUI thread. Closes every open box (modal or not) whose caption is `title` (code page 936;
// "信息提示" when null or empty); a modal one returns 2. The number of boxes closed.
int CloseBoxes(const char* title);

// GUI thread. Closes every open notice (ShowMessage) whose caption is `title` (code page 936;
// "信息提示" when null or empty); modal boxes of that caption stay open. The number closed.
int CloseNotices(const char* title);

// GUI thread. Sends every box to `handler` (borrowed; must stay alive until replaced) instead of
// showing it; null restores the real dialogs. Returns the handler that was installed before.
IBoxHandler* SetBoxHandler(IBoxHandler* handler);

// The results of the two buttons and of closing the box.
constexpr int kResultOk = 1;
constexpr int kResultClosed = 2;
constexpr int kResultYes = 6;
constexpr int kResultNo = 7;
// The time of a box of AskWithTimeLeft ran out.
constexpr int kResultTimedOut = 3;

} // namespace alertine
