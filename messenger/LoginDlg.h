// CLoginDlg: the saved log-in window ("登录"): account, password and "记住密码", kept in the
// file "ls". The messenger makes it hidden at start-up; its own log-on always uses the token
// of its command line.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace messenger
{

struct SavedLogin;

class CLoginDlg : public QDialog
{
public:
    // `lsPath`: the file "ls"; `key`: the per-installation key, asked for only when a sealed
    // password is read or written; `showFriendWindow`: called after a save.
    CLoginDlg(std::string lsPath, std::function<std::string()> key, std::function<void()> showFriendWindow);

    // The log-in button: writes "ls" (the sealed password when the box is ticked, 68 zero bytes
    // otherwise), shows the friend window and closes this one.
    void OnLogin();

    [[nodiscard]] QLineEdit* Account() const { return m_account; }
    [[nodiscard]] QLineEdit* Password() const { return m_password; }
    [[nodiscard]] QCheckBox* Remember() const { return m_remember; }

    // "<edition data folder>/ls".
    [[nodiscard]] static std::string DefaultPath();

private:
    void LoadSaved();
    void ResealClearForm(const SavedLogin& saved);

    std::string m_path;
    std::function<std::string()> m_key;
    std::function<void()> m_showFriendWindow;
    QLineEdit* m_account = nullptr;  // 1004
    QLineEdit* m_password = nullptr; // 1005
    QCheckBox* m_remember = nullptr; // 1006
    QPushButton* m_login = nullptr;  // 1
};

} // namespace messenger
