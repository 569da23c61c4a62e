// The room's small tool dialogs.
#include "room/windows/RoomToolDialogs.h"

#include "room/windows/RoomScrollBars.h"

#include "platform/FileIo.h"
#include "platform/Process.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTextBrowser>
#include <QTextEdit>
#include <QUrl>

#include <algorithm>
#include <cstdint>

namespace room
{

namespace
{

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The hooks of these dialogs take their texts as GBK bytes, while the literals here are UTF-8 like
// the source; U() is the counterpart for texts that go straight into Qt widgets.
std::string G(const char* utf8)
{
    return platform::QStringToGbk(QString::fromUtf8(utf8));
}

void SkinDialog(QDialog* dialog, const QString& name = QString())
{
    (void)platform::SkinKit::Instance().SkinWindow(dialog, platform::SkinKind::DialogBackground, name);
}

// The label belongs to `parent` and has no position yet; the callers chain setGeometry onto the
// result.
QLabel* BlueLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    (void)platform::SkinKit::Instance().SkinWindow(label, platform::SkinKind::Static, QStringLiteral("static_blue"));
    return label;
}

QLabel* PlainLabel(const QString& text, QWidget* parent, const QRect& rect)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(rect);
    return label;
}

QPushButton* Button(const QString& text, int id, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    // The object name carries the control id, such as "c22049", so a control can be found by its
    // number. Ids 1 and 2 repeat across the dialogs, so such a name is unique just within one
    // dialog.
    b->setObjectName(QStringLiteral("c%1").arg(id));
    return b;
}

} // namespace

// ---- CEnterPWD -----------------------------------------------------------------------------------------

CEnterPWD::CEnterPWD(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(U("提示"));
    setModal(true);
    setFixedSize(220, 110);
    SkinDialog(this);
    BlueLabel(U("本桌已被锁定，请输入密码："), this)->setGeometry(12, 12, 200, 20);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("c22046"));
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setMaxLength(12);
    m_edit->setGeometry(12, 38, 196, 24);
    QPushButton* ok = Button(U("确定"), 1, this);
    ok->setDefault(true);
    ok->setGeometry(40, 74, 64, 24);
    QPushButton* cancel = Button(U("取消"), 2, this);
    cancel->setGeometry(116, 74, 64, 24);
    connect(ok, &QPushButton::clicked, this, &CEnterPWD::accept);
    connect(cancel, &QPushButton::clicked, this, &CEnterPWD::reject);
    m_edit->setFocus();
}

void CEnterPWD::accept()
{
    // The text is stored before QDialog::accept() ends the dialog, so whoever waits for the result
    // finds the password ready. Cancelling leaves m_password as it was.
    m_password = platform::QStringToGbk(m_edit->text());
    QDialog::accept();
}

// ---- CRoomSet ------------------------------------------------------------------------------------------

CRoomSet::CRoomSet(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(U("房间设置"));
    setModal(true);
    SkinDialog(this, QStringLiteral("room_set_dlg"));
    // One validator serves the rows marked digitsOnly. Its pattern also accepts an empty edit, so
    // accept() can meet a blank number.
    const auto digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    // Each row describes a check box and, unless `edit` is 0, a number edit with a unit label
    // behind it. The ids are the keys Fill() and accept() use later, so a changed id must change
    // there too.
    struct Row
    {
        int check;
        const char* text;
        int edit;     // 0: none
        int limit;    // edit length, 0 none
        bool digitsOnly;
        const char* unit;
    };
    const Row rows[] = {
        {22044, "不同胜率低于", 22045, 2, false, "%的玩家游戏"},
        {22035, "不同逃跑率大于", 22039, 2, true, "%的玩家游戏"},
        {22036, "不同积分少于", 22040, 8, true, "的玩家游戏"},
        {22037, "不同分差大于", 22041, 8, true, "的玩家游戏"},
        {22046, "不同游戏豆少于", 22047, 0, true, "的玩家游戏"},
        {22038, "不同相同IP的玩家游戏", 0, 0, false, ""},
        {22042, "不同游客帐号游戏", 0, 0, false, ""},
    };
    for (const Row& r : rows)
    {
        auto* check = new QCheckBox(U(r.text), this);
        check->setObjectName(QStringLiteral("c%1").arg(r.check));
        m_checks[r.check] = check;
        // The row is stored with null pointers first and completed below. Edit and unit are set
        // together, which lets Place() use the unit of a row once it has seen that the edit
        // exists.
        m_rows.push_back({check, nullptr, nullptr});
        if (r.edit != 0)
        {
            auto* edit = new QLineEdit(this);
            edit->setObjectName(QStringLiteral("c%1").arg(r.edit));
            if (r.limit > 0)
                edit->setMaxLength(r.limit);
            if (r.digitsOnly)
                edit->setValidator(digits);
            m_edits[r.edit] = edit;
            m_rows.back().edit = edit;
            m_rows.back().unit = new QLabel(U(r.unit), this);
        }
    }
    m_passwordLabel = new QLabel(U("桌子密码："), this);
    auto* password = new QLineEdit(this);
    password->setObjectName(QStringLiteral("c22043"));
    password->setMaxLength(12);
    password->setEchoMode(QLineEdit::Password);
    // The password edit joins m_edits but not m_rows, so Place() positions it separately under the
    // rows.
    m_edits[22043] = password;
    m_ok = Button(U("确定"), 22033, this);
    m_ok->setDefault(true);
    m_cancel = Button(U("取消"), 2, this);
    connect(m_ok, &QPushButton::clicked, this, &CRoomSet::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CRoomSet::reject);
    Place();
}

void CRoomSet::Place()
{
    // The rows start below the skin's caption and keep the margin of the room's other dialogs
    // from every border. The columns follow the texts as the skin's font draws them, so a check
    // box text, an edit and its unit never run into each other or into the border; the dialog
    // grows sideways when they need more than its 310 pixels.
    ensurePolished();
    constexpr int kMargin = 16;
    constexpr int kEditWidth = 60;
    int checkWidth = 150, unitWidth = 0, plainWidth = 0;
    for (const RowControls& r : m_rows)
    {
        r.check->ensurePolished();
        // Rows with an edit and rows without one are measured apart, so a long text in a plain row
        // does not push the edits to the right.
        int& column = r.edit ? checkWidth : plainWidth;
        column = std::max(column, r.check->sizeHint().width());
        if (r.unit)
        {
            r.unit->ensurePolished();
            unitWidth = std::max(unitWidth, r.unit->sizeHint().width());
        }
    }
    const int left = 6 + kMargin; // the skin's client area starts 6 pixels in
    // With the minimum check width of 150, left is 22, the edits start at 176 and the units at
    // 240.
    const int editLeft = left + checkWidth + 4;
    const int unitLeft = editLeft + kEditWidth + 4;
    // The 212 stands for the password line at its smallest, a label of 80 and an edit of 132. With
    // units 70 wide, right is 310 and the dialog becomes 332 pixels wide.
    const int right = std::max({unitLeft + unitWidth, left + plainWidth, left + 212});
    const int width = std::max(310, right + kMargin + 6);
    int y = 30 + 14; // below the skin's caption
    for (const RowControls& r : m_rows)
    {
        r.check->setGeometry(left, y, r.edit ? checkWidth : std::max(checkWidth, plainWidth), 24);
        if (r.edit)
        {
            r.edit->setGeometry(editLeft, y, kEditWidth, 24);
            r.unit->setGeometry(unitLeft, y, unitWidth, 24);
        }
        // Seven rows from y = 44 in steps of 32 put the password line at 268, ending at 292, while
        // the buttons start at 312. The height is fixed at 360, so one more row would run into the
        // buttons.
        y += 32;
    }
    m_passwordLabel->ensurePolished();
    const int labelWidth = std::max(80, m_passwordLabel->sizeHint().width());
    m_passwordLabel->setGeometry(left, y, labelWidth, 24);
    // The edit normally ends where the row edits end: with a label of 80 and edits at 176 it is
    // 134 wide and stops at 236. A wider label shrinks it no further than 132.
    m_edits[22043]->setGeometry(left + labelWidth, y, std::max(132, editLeft + kEditWidth - left - labelWidth), 24);
    setFixedSize(width, 360);
    const int buttonTop = 360 - 6 - kMargin - 26;
    // The two buttons lie around the middle with a gap of 26; at a width of 332 they start at 81
    // and 179.
    m_ok->setGeometry(width / 2 - 26 / 2 - 72, buttonTop, 72, 26);
    m_cancel->setGeometry(width / 2 + 26 / 2, buttonTop, 72, 26);
}

QCheckBox* CRoomSet::Check(int id) const
{
    // find() leaves the map alone for an unknown id, where operator[] would add a null entry.
    const auto it = m_checks.find(id);
    return it == m_checks.end() ? nullptr : it->second;
}

QLineEdit* CRoomSet::Edit(int id) const
{
    const auto it = m_edits.find(id);
    return it == m_edits.end() ? nullptr : it->second;
}

void CRoomSet::Init(std::string configPath, std::string game, DWORD platformId,
                    std::function<void(const RoomSetValues&)> apply)
{
    m_path = std::move(configPath);
    m_game = std::move(game);
    m_apply = std::move(apply);
    (void)LoadRoomSetConfig(m_path, m_game, m_values);
    // The loaded settings take effect at once, without waiting for the user to open the dialog and
    // confirm it.
    if (m_apply)
        m_apply(m_values);
    // Platform 3 hides the guest row's box but keeps its place in the layout, since Place() has
    // already run.
    m_checks[22042]->setVisible(platformId != 3);
    // The platform 3 text is one character shorter than the one Place() measured, so the column
    // still fits.
    m_checks[22046]->setText(platformId == 3 ? U("不同金豆少于") : U("不同游戏豆少于"));
    Fill();
}

void CRoomSet::Fill()
{
    // The ids below go through operator[] without a check, so every one of them must have been
    // created in the constructor; a missing one would yield a null pointer.
    const RoomSetValues& v = m_values;
    m_checks[22044]->setChecked(v.winRule);
    m_checks[22035]->setChecked(v.escapeRule);
    m_checks[22036]->setChecked(v.scoreRule);
    m_checks[22037]->setChecked(v.gapRule);
    m_checks[22046]->setChecked(v.beanRule);
    m_checks[22038]->setChecked(v.sameIpRule);
    m_checks[22042]->setChecked(v.guestRule);
    m_edits[22045]->setText(QString::number(v.winRate));
    m_edits[22039]->setText(QString::number(v.escapeRate));
    m_edits[22040]->setText(QString::number(v.score));
    m_edits[22041]->setText(QString::number(v.gap));
    m_edits[22047]->setText(QString::number(v.bean));
    m_edits[22043]->setText(platform::QStringFromGbk(v.password));
}

void CRoomSet::accept()
{
    RoomSetValues& v = m_values;
    v.winRule = m_checks[22044]->isChecked();
    v.escapeRule = m_checks[22035]->isChecked();
    v.scoreRule = m_checks[22036]->isChecked();
    v.gapRule = m_checks[22037]->isChecked();
    v.beanRule = m_checks[22046]->isChecked();
    v.sameIpRule = m_checks[22038]->isChecked();
    v.guestRule = m_checks[22042]->isChecked(); // a hidden box keeps the file's value
    auto number = [this](int id) { return LeadingNumber(m_edits[id]->text().toStdString()); };
    // The two rates are int fields, so the parsed number is held within the int range before the
    // cast; where long is wider, 3000000000 would become 2147483647 instead of wrapping.
    v.winRate = static_cast<int>(std::clamp<long>(number(22045), long{INT32_MIN}, long{INT32_MAX}));
    v.escapeRate = static_cast<int>(std::clamp<long>(number(22039), long{INT32_MIN}, long{INT32_MAX}));
    v.score = number(22040);
    v.gap = number(22041);
    v.bean = number(22047);
    v.password = platform::QStringToGbk(m_edits[22043]->text());
    // The new values are applied before they are saved, and the save result is ignored, so a file
    // that cannot be written does not keep them from working in this session.
    if (m_apply)
        m_apply(v);
    (void)SaveRoomSetConfig(m_path, m_game, v);
    QDialog::accept();
}

// ---- SendSysMsgDlg -------------------------------------------------------------------------------------

SendSysMsgDlg::SendSysMsgDlg(Hooks hooks, QWidget* parent) : QDialog(parent), m_hooks(std::move(hooks))
{
    setWindowTitle(U("发布系统消息"));
    setModal(true);
    setFixedSize(380, 260);
    SkinDialog(this);
    PlainLabel(U("消息内容："), this, QRect(14, 10, 100, 20));
    m_text = new QTextEdit(this);
    m_text->setObjectName(QStringLiteral("c22032"));
    // Pasted text loses its formatting, which fits the plain text that Publish and Preview read.
    m_text->setAcceptRichText(false);
    QFont font(U("宋体"));
    font.setPixelSize(13);
    m_text->setFont(font);
    m_text->setTextColor(Qt::black);
    m_text->setLineWrapMode(QTextEdit::WidgetWidth);
    m_text->setGeometry(14, 34, 352, 150);
    SkinRoomScrollBars(m_text);
    m_room = new QCheckBox(U("房间消息"), this);
    m_room->setObjectName(QStringLiteral("c22047"));
    m_room->setGeometry(14, 192, 100, 24);
    m_game = new QCheckBox(U("游戏消息"), this);
    m_game->setObjectName(QStringLiteral("c22048"));
    m_game->setGeometry(120, 192, 100, 24);
    QPushButton* publish = Button(U("发布"), 1, this);
    publish->setGeometry(120, 224, 72, 26);
    QPushButton* preview = Button(U("预览"), 22049, this);
    preview->setGeometry(200, 224, 72, 26);
    QPushButton* close = Button(U("关闭"), 2, this);
    close->setGeometry(280, 224, 72, 26);
    // Publish is a slot of its own and not accept(), so the dialog stays open for the next
    // message.
    connect(publish, &QPushButton::clicked, this, &SendSysMsgDlg::Publish);
    connect(preview, &QPushButton::clicked, this, &SendSysMsgDlg::Preview);
    connect(close, &QPushButton::clicked, this, &SendSysMsgDlg::reject);
}

bool SendSysMsgDlg::CheckedText(std::string& text)
{
    // The limit applies to the GBK bytes: a Chinese character counts as two, an ASCII letter as
    // one. `text` is filled even when the check fails, so callers must go by the return value.
    text = platform::QStringToGbk(m_text->toPlainText());
    if (text.size() > kMaxBytes)
    {
        if (m_hooks.notice)
            m_hooks.notice(std::string(), G("填入系统信息不能超过") + std::to_string(kMaxBytes) + G("个字符"));
        m_text->setFocus();
        return false;
    }
    if (text.empty())
    {
        if (m_hooks.notice)
            m_hooks.notice(std::string(), G("系统消息不能为空，请写入系统消息内容！"));
        m_text->setFocus();
        return false;
    }
    return true;
}

void SendSysMsgDlg::Publish()
{
    const bool game = m_game->isChecked();
    const bool room = m_room->isChecked();
    // The message kind is checked before the text, so with both missing the user is told about the
    // kind first.
    if (!game && !room)
    {
        if (m_hooks.notice)
            m_hooks.notice(std::string(), G("请先选择系统消息的类型！"));
        return;
    }
    std::string text;
    if (!CheckedText(text))
        return; // a refused text stays in the edit
    // Both boxes may be ticked; that makes one call with both flags at 1, not two calls.
    if (m_hooks.send)
        m_hooks.send(game ? 1 : 0, room ? 1 : 0, text);
    m_text->setFocus();
    m_text->clear();
}

void SendSysMsgDlg::Preview()
{
    std::string text;
    // A preview needs no message kind and leaves the text in the edit, but applies the same length
    // and empty checks as publishing.
    if (CheckedText(text) && m_hooks.preview)
        m_hooks.preview(text);
}

// ---- CMutexPlayerDlg -----------------------------------------------------------------------------------

CMutexPlayerDlg::CMutexPlayerDlg(Hooks hooks, QWidget* parent) : QDialog(parent), m_hooks(std::move(hooks))
{
    setWindowTitle(U("设置互斥玩家"));
    setModal(true);
    setFixedSize(260, 130);
    SkinDialog(this);
    PlainLabel(U("玩家1："), this, QRect(16, 14, 60, 24));
    m_first = new QLineEdit(this);
    m_first->setObjectName(QStringLiteral("c22050"));
    m_first->setGeometry(76, 14, 164, 24);
    PlainLabel(U("玩家2："), this, QRect(16, 48, 60, 24));
    m_second = new QLineEdit(this);
    m_second->setObjectName(QStringLiteral("c22051"));
    m_second->setGeometry(76, 48, 164, 24);
    QPushButton* ok = Button(U("确定"), 1, this);
    ok->setDefault(true);
    ok->setGeometry(50, 90, 72, 26);
    QPushButton* cancel = Button(U("取消"), 2, this);
    cancel->setGeometry(138, 90, 72, 26);
    // The override does not call QDialog::accept(), so the dialog stays open after a pair is sent
    // and is closed with the cancel button.
    connect(ok, &QPushButton::clicked, this, &CMutexPlayerDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CMutexPlayerDlg::reject);
}

void CMutexPlayerDlg::SetFirstPlayer(const std::string& nickname)
{
    m_first->setText(platform::QStringFromGbk(nickname));
}

void CMutexPlayerDlg::accept()
{
    const std::string first = platform::QStringToGbk(m_first->text());
    const std::string second = platform::QStringToGbk(m_second->text());
    if (first.empty() || second.empty())
    {
        if (m_hooks.notice)
            m_hooks.notice(G("提示"), G("玩家名字不能为空"));
        return;
    }
    const DWORD a = m_hooks.find ? m_hooks.find(first) : 0;
    // An id of 0 means not found, and a missing find hook counts the same. The second name is
    // looked up just when the first one was found, so with two unknown names the message speaks of
    // player 1.
    const DWORD b = a != 0 && m_hooks.find ? m_hooks.find(second) : 0;
    if (a == 0 || b == 0)
    {
        if (m_hooks.box)
            m_hooks.box(G("提示"), a == 0 ? G("查找不到玩家1") : G("查找不到玩家2"));
        return;
    }
    if (m_hooks.send)
        m_hooks.send(a, b);
}

// ---- CLookupPlayerDlg ----------------------------------------------------------------------------------

CLookupPlayerDlg::CLookupPlayerDlg(Hooks hooks, QWidget* parent) : QDialog(parent), m_hooks(std::move(hooks))
{
    setWindowTitle(U("查找玩家"));
    setFixedSize(350, 290);
    // The skin's frame with its own title strip of 21 pixels, right above the result list.
    SkinDialog(this, QStringLiteral("dialog_nonmax"));
    BlueLabel(U("玩家昵称："), this)->setGeometry(6, 250, 70, 24);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("c22052"));
    m_edit->setGeometry(76, 250, 120, 24);
    m_results = new CUserListCtrl(this);
    m_results->setObjectName(QStringLiteral("c3243"));
    (void)m_results->Create(0, 4, 23, 340, 210, 3243, this);
    QPushButton* find = Button(U("查找"), 1, this);
    find->setDefault(true);
    find->setGeometry(204, 250, 64, 24);
    QPushButton* cancel = Button(U("取消"), 2, this);
    cancel->setGeometry(276, 250, 64, 24);
    connect(find, &QPushButton::clicked, this, &CLookupPlayerDlg::Find);
    connect(cancel, &QPushButton::clicked, this, &CLookupPlayerDlg::reject);
}

bool CLookupPlayerDlg::Init(const tagUserListInit* init)
{
    if (init)
    {
        // The room mode is set on a copy, so the caller's structure stays unchanged. A null `init`
        // leaves the list as it is and still returns true.
        tagUserListInit room = *init;
        room.mode = USERLIST_MODE_ROOM;
        (void)m_results->Init(&room);
    }
    return true;
}

bool CLookupPlayerDlg::Matches(const std::string& nickname, const std::string& search)
{
    // Both sides become Unicode before case is folded, because the second byte of a GBK character
    // can have the value of an ASCII letter and folding raw bytes would damage it. The match is a
    // substring: "OB1" finds "Bob12". An empty search would match every name, which is why Find()
    // refuses it first.
    return platform::QStringFromGbk(nickname).toCaseFolded().contains(platform::QStringFromGbk(search).toCaseFolded());
}

void CLookupPlayerDlg::Find()
{
    const std::string search = platform::QStringToGbk(m_edit->text());
    if (search.empty())
    {
        if (m_hooks.box)
            m_hooks.box(G("提示"), G("请输入玩家昵称"));
        return;
    }
    (void)m_results->RemoveAllUsers();
    // The list was emptied just above, so a repeated search does not pile up old rows. Without the
    // users hook it stays empty and the user gets the message for no match.
    if (m_hooks.users)
        for (const auto& [id, nickname] : m_hooks.users())
            if (Matches(nickname, search))
                m_results->AddUser(id);
    if (m_results->GetRowCount() > 0)
        m_results->show();
    else if (m_hooks.box)
        m_hooks.box(G("信息提示"), G("您好，本游戏房间没有您要搜索的玩家信息！"));
}

void CLookupPlayerDlg::reject()
{
    (void)m_results->RemoveAllUsers();
    // Escape and the window's close button also end in reject(), so clearing here makes the next
    // opening start with an empty edit and a hidden list.
    m_results->hide();
    m_edit->clear();
    QDialog::reject();
}

// ---- CAdminPageDlg -------------------------------------------------------------------------------------

CAdminPageDlg::CAdminPageDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(U("网管室"));
    setWindowFlag(Qt::Window, true);
    SkinDialog(this);
    m_view = new QTextBrowser(this);
    // The browser must not follow links itself, as that would replace the page in the view. A
    // click goes to the handler below, which passes web links to the system and drops the rest.
    m_view->setOpenLinks(false);
    SkinRoomScrollBars(m_view);
    connect(m_view, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        const std::string link = url.toString().toStdString();
        if (platform::IsWebLink(link))
            (void)platform::OpenLink(link);
    });
    resize(480, 400);
}

bool CAdminPageDlg::Load(const std::string& path)
{
    std::string page;
    if (!platform::ReadFileCapped(path, page, 512 * 1024))
    {
        // A page that is missing, unreadable or above the cap of 524288 bytes empties the view, so
        // an earlier page is not mistaken for the requested one.
        m_view->clear();
        return false;
    }
    // The page is decoded as UTF-8, unlike the GBK texts of the other dialogs here.
    m_view->setHtml(QString::fromUtf8(page.data(), static_cast<qsizetype>(page.size())));
    return true;
}

void CAdminPageDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The view keeps 21 pixels free for the title strip and 2 at the other borders: a dialog of
    // 480 by 400 gives it 476 by 377. The lower bound of 0 avoids negative sizes when the dialog
    // is tiny.
    m_view->setGeometry(2, 21, std::max(0, width() - 4), std::max(0, height() - 23));
}

} // namespace room
