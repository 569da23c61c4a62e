/*
 * Loads the log-in window from a shared library at run time and fits it to ILogonWindow. The
 * factory only stores the folder; each call of it opens the library, creates a window through the
 * exported function, initialises it and hands it to an adapter. The adapter forwards calls to the
 * module and gives its one reference back when destroyed. The library is not closed here, so the
 * module's code stays mapped while the adapter calls into it.
 */
#include "lobby/app/TessalyWindow.h"

#include "panels/tessaly/ITessaly.h"
#include "platform/Log.h"

#include <QWidget>

#include <dlfcn.h>

namespace orvantis
{
namespace
{

// The log-in window module behind ILogonWindow; holds one reference.
class CTessalyWindow final : public ILogonWindow
{
public:
    explicit CTessalyWindow(ITessalyCtrl* window) : m_window(window) {}
    // Copying is deleted below because a second adapter on the same pointer would release the one
    // reference twice.
    ~CTessalyWindow() override { m_window->Release(); }
    CTessalyWindow(const CTessalyWindow&) = delete;
    CTessalyWindow& operator=(const CTessalyWindow&) = delete;

    int DoModal(int flag) override { return m_window->DoModal(flag != 0); }
    void Open(int flag) override { m_window->Open(flag != 0); }
    bool IsOpen() override
    {
        // The module may have no widget; that counts as not open.
        QWidget* w = m_window->GetHwnd();
        return w && w->isVisible();
    }
    void SetState(int state, int upgradeResult) override { m_window->SetState(state, upgradeResult); }
    void Close(bool success) override { m_window->Close(success); }
    bool IsRememberPassword() override { return m_window->IsRememberPassword(); }
    bool IsAutoLogon() override { return m_window->IsAutoLogon(); }
    IUnknownEx* Module() override { return m_window; }
    QWidget* Window() override { return m_window->GetHwnd(); }
    void BringForward() override
    {
        if (QWidget* w = m_window->GetHwnd(); w && w->isVisible())
        {
            // Clears only the minimized bit, so a maximized window comes back maximized.
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
            w->raise();
            w->activateWindow();
        }
    }

private:
    ITessalyCtrl* m_window; // one reference
};

} // namespace

LogonWindowFactory TessalyWindowFactory(const std::string& folder)
{
    return [folder](ILobby* lobby, QWidget* lobbyWindow) -> std::unique_ptr<ILogonWindow> {
        const std::string path = folder + "/libTessaly.so";
        // RTLD_NOW makes an unresolved symbol fail here instead of in a later call; RTLD_LOCAL
        // keeps the module's symbols out of the lookup of libraries loaded later.
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto create = library ? reinterpret_cast<ITessalyCtrl* (*)()>(::dlsym(library, "CreateTessalyCtrl")) : nullptr;
        ITessalyCtrl* window = create ? create() : nullptr;
        if (!window)
        {
            LAND_LOG(platform::LogLevel::Warning, "lobby", "no log-in window in %s", path.c_str());
            return nullptr;
        }
        tagTessalyInit init;
        init.lobbyWindow = lobbyWindow;
        init.host = lobby;
        (void)window->Init(&init);
        return std::make_unique<CTessalyWindow>(window);
    };
}

} // namespace orvantis
