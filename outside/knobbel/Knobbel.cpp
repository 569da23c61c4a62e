// The button bar.
#include "outside/knobbel/Knobbel.h"

#include "platform/qt/SkinKit.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

#include <atomic>

namespace
{

// Builds a row of four buttons and turns their clicks into lobby calls. Create makes the widgets,
// and each button's click carries its index to OnButton, which picks the ILobby call. SetSink may
// come before or after Create, since the lobby pointer is read only when a click arrives.
class CKnobbelCtrl : public IKnobbelCtrl
{
public:
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (IsInterfaceMatch(iid, version, IID_IKnobbelCtrl, VER_IKnobbelCtrl))
            return static_cast<IKnobbelCtrl*>(this);
        if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
            return static_cast<IUnknownEx*>(this);
        return nullptr;
    }

    QWidget* Create(DWORD, int x, int y, int cx, int cy, UINT, QWidget* parent) override
    {
        // A repeated call returns the existing bar and ignores the new position, size and parent.
        if (m_bar)
            return m_bar;
        m_bar = new QWidget(parent);
        m_bar->setObjectName(QStringLiteral("knobbelBar"));
        m_bar->setGeometry(x, y, cx, cy);
        auto* layout = new QHBoxLayout(m_bar);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(4);
        static const char* const kTexts[4] = {"游戏商城", "个人中心", "我的物品", "我的邮箱"};
        for (int i = 0; i < 4; ++i)
        {
            auto* button = new QPushButton(QString::fromUtf8(kTexts[i]), m_bar);
            platform::SkinKit::Instance().SkinWindow(button, platform::SkinKind::Button, QStringLiteral("knobbel_button"));
            // Captures the index by value because i changes with the loop; the bar as context ends
            // the connection when it is destroyed.
            QObject::connect(button, &QPushButton::clicked, m_bar, [this, i] { OnButton(i); });
            layout->addWidget(button);
            m_buttons[i] = button;
        }
        // Takes up the spare width, so the buttons stay together at the start of the row.
        layout->addStretch(1);
        m_bar->show();
        return m_bar;
    }
    bool SetSink(const tagSinkHost* sinkHost) override
    {
        // A null host clears the lobby, after which clicks do nothing.
        m_lobby = sinkHost ? sinkHost->lobby : nullptr;
        return true;
    }
    QWidget* GetHwnd() override { return m_bar; }
    // Before Create the slots are still null, so even a valid index gives null.
    QPushButton* GetButton(int index) override { return index >= 0 && index < 4 ? m_buttons[index] : nullptr; }

private:
    void OnButton(int index)
    {
        if (!m_lobby)
            return;
        switch (index)
        {
        case 0: m_lobby->ToggleGameShop(true); break;
        case 1: m_lobby->ToggleUserCenter(); break;
        case 2: m_lobby->ToggleBackPack(); break;
        // Index 3, as Create connects only 0 to 3.
        default: m_lobby->ToggleMailBox(); break;
        }
    }

    QWidget* m_bar = nullptr; // owned by its parent
    QPushButton* m_buttons[4] = {};
    ILobby* m_lobby = nullptr;
};

} // namespace

IKnobbelCtrl* CreateKnobbelCtrl()
{
    auto* bar = new CRefImpl<CKnobbelCtrl>();
    // This reference belongs to the caller.
    bar->AddRef();
    return bar;
}
