/*
 * Builds the saved log-in window and moves its account, password and tick box to and from the file
 * at m_path. The constructor fills the fields through LoadSaved, which has a file in the old clear
 * form rewritten by ResealClearForm. The log-in button runs OnLogin, which writes the file, calls
 * the friend window callback and hides the dialog. Widgets hold Unicode text while the saved
 * record holds GBK, so each crossing converts.
 */
#include "messenger/LoginDlg.h"

#include "messenger/MessengerCore.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <filesystem>

namespace messenger
{

CLoginDlg::CLoginDlg(std::string lsPath, std::function<std::string()> key, std::function<void()> showFriendWindow)
    : QDialog(nullptr), m_path(std::move(lsPath)), m_key(std::move(key)), m_showFriendWindow(std::move(showFriendWindow))
{
    setObjectName("IM_Login_Dialog");
    setWindowTitle(QString::fromUtf8("登录"));
    setFixedSize(250, 140);
    platform::SkinKit& skin = platform::SkinKit::Instance();
    (void)skin.SkinWindow(this, platform::SkinKind::DialogBackground, QString());
    auto* accountLabel = new QLabel(QString::fromUtf8("帐号:"), this);
    auto* passwordLabel = new QLabel(QString::fromUtf8("密码:"), this);
    m_account = new QLineEdit(this);
    m_account->setObjectName("c1004");
    m_account->setMaxLength(30);
    m_password = new QLineEdit(this);
    m_password->setObjectName("c1005");
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaxLength(31);
    m_remember = new QCheckBox(QString::fromUtf8("记住密码"), this);
    m_remember->setObjectName("c1006");
    m_login = new QPushButton(QString::fromUtf8("登录"), this);
    m_login->setObjectName("c1");
    m_login->setDefault(true);
    // The children take the plain look of their kinds.
    for (QLabel* label : {accountLabel, passwordLabel})
        (void)skin.SkinWindow(label, platform::SkinKind::Static, QString());
    for (QLineEdit* edit : {m_account, m_password})
        (void)skin.SkinWindow(edit, platform::SkinKind::Edit, QString());
    (void)skin.SkinWindow(m_login, platform::SkinKind::Button, QString());
    accountLabel->setGeometry(20, 18, 40, 24);
    m_account->setGeometry(62, 18, 168, 24);
    passwordLabel->setGeometry(20, 50, 40, 24);
    m_password->setGeometry(62, 50, 168, 24);
    m_remember->setGeometry(62, 80, 120, 20);
    m_login->setGeometry(160, 106, 70, 26);
    connect(m_login, &QPushButton::clicked, this, [this] { OnLogin(); });
    // Runs after the widgets exist, because it writes straight into them.
    LoadSaved();
    // Taking the window's own centre off the screen's gives the top-left corner that centres it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

std::string CLoginDlg::DefaultPath()
{
    return platform::JoinPath(platform::FoldersOf(platform::Edition::Corvessa).data, "ls");
}

void CLoginDlg::LoadSaved()
{
    std::error_code error;
    // The error_code form reports a missing file without throwing; the fields then stay empty.
    const auto size = std::filesystem::file_size(m_path, error);
    if (error)
        return;
    // The old clear form (68 bytes) needs no key to read.
    const std::string key = size > 68 && m_key ? m_key() : std::string();
    auto saved = ReadSavedLogin(m_path, key);
    // Done before the remember check below, so that a clear record that was not to be remembered
    // is dealt with as well.
    if (saved && size == 68)
        ResealClearForm(*saved);
    if (!saved || !saved->remember)
        return;
    m_account->setText(platform::QStringFromGbk(saved->account));
    m_password->setText(platform::QStringFromGbk(saved->password));
    m_remember->setChecked(true);
}

void CLoginDlg::ResealClearForm(const SavedLogin& saved)
{
    // The old form keeps the password in the clear: it is sealed at once (or, when it was not
    // to be remembered, wiped), not at a save that may never come.
    if (saved.password.empty() && !saved.remember)
        return;
    // The key is asked for only when a password is to be kept; otherwise the record is written
    // with an empty key.
    const std::string key = saved.remember && m_key ? m_key() : std::string();
    if (!WriteSavedLogin(m_path, saved, key))
        LAND_LOG(platform::LogLevel::Warning, "messenger", "the clear saved log-in could not be sealed");
}

void CLoginDlg::OnLogin()
{
    SavedLogin login;
    // The field's limit of 30 counts characters, but a Chinese character takes two bytes in GBK,
    // so 30 of them would be 60 bytes; the cut holds the account to 30 bytes.
    login.account = platform::GbkCut(platform::QStringToGbk(m_account->text()), 30);
    login.password = platform::QStringToGbk(m_password->text());
    login.remember = m_remember->isChecked();
    // A bare file name has no parent folder, so there is nothing to create. Mode 0700 opens the
    // folder to its owner only.
    const std::string folder = std::filesystem::path(m_path).parent_path().string();
    if (!folder.empty())
        (void)platform::CreateFolders(folder, 0700);
    const std::string key = login.remember && m_key ? m_key() : std::string();
    // A failed write is only logged: the friend window still opens and this one still hides.
    if (!WriteSavedLogin(m_path, login, key))
        LAND_LOG(platform::LogLevel::Warning, "messenger", "the saved log-in was not written");
    // Assigning the same length overwrites the characters in place. It has to follow the write,
    // which still needs the password.
    login.password.assign(login.password.size(), '\0');
    if (m_showFriendWindow)
        m_showFriendWindow();
    hide();
}

} // namespace messenger
