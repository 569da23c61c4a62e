// CMurmelo: the chat box behind IMurmelo, and the library's exports.
#include "panels/murmelo/HtmlChatCtrl.h"
#include "panels/murmelo/IMurmelo.h"
#include "panels/murmelo/MurmeloFormat.h"

#include <QPointer>
#include <QRect>

#include <new>

namespace murmelo
{
namespace
{

class CMurmelo final : public IMurmelo
{
public:
    ~CMurmelo() { delete m_view.data(); }

    bool Create(QWidget* parent, const QRect& rect) override
    {
        if (m_view)
            return true;
        m_view = new (std::nothrow) CHtmlChatCtrl(parent);
        if (!m_view)
            return false;
        m_view->setGeometry(rect);
        m_view->SetBasePath(m_basePath);
        m_view->show();
        return true;
    }
    bool LoadTemplate(const char* fileName) override
    {
        if (m_view)
            (void)m_view->LoadTemplate(fileName);
        return true;
    }
    QWidget* GetHwnd() override { return m_view.data(); }
    void SetEmotionPath(const char* path) override { m_format.SetEmotionPath(path ? path : ""); }
    void SetBasePath(const char* path) override
    {
        m_basePath = std::string(path ? path : "") + "/";
        if (m_view)
            m_view->SetBasePath(m_basePath);
    }
    void AddMessage(int kind, const char* from, const char* to, const char* text, DWORD colour) override
    {
        const std::string block =
            m_format.Format(kind, from ? from : "", to ? to : "", text ? text : "", colour);
        if (!block.empty() && m_view)
            m_view->AppendBlock(block);
    }
    void Clear() override
    {
        if (m_view)
            m_view->Clear();
    }
    void SetMode(int mode) override { m_format.SetMode(mode); }

private:
    QPointer<CHtmlChatCtrl> m_view; // the view; its parent may delete it first
    CMurmeloFormat m_format;        // emotion table and block formats
    std::string m_basePath;         // template folder, ending in "/"
};

} // namespace
} // namespace murmelo

extern "C" __attribute__((visibility("default"))) IMurmelo* CreateMurmelo()
{
    return new (std::nothrow) murmelo::CMurmelo();
}

extern "C" __attribute__((visibility("default"))) void ReleaseMurmelo(IMurmelo* murmelo)
{
    // Every IMurmelo handed out is a CMurmelo; its destructor destroys the view first.
    delete static_cast<murmelo::CMurmelo*>(murmelo);
}
