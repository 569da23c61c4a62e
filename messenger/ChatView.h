// The messenger's chat history view: HTML blocks over the page template "room_win.html", kept
// whole until the window clears it (no block limit, no save item).
#pragma once

#include <QTextBrowser>

#include <string>

class QMenu;

namespace messenger
{

class CHtmlChatCtrl : public QTextBrowser
{
public:
    explicit CHtmlChatCtrl(QWidget* parent = nullptr);

    // Folder of the template, ending in "/".
    void SetBasePath(const std::string& path) { m_basePath = path; }
    // Loads "<base path><name>": its <style> becomes the view's style sheet and its <body> the
    // frame every render starts with. False for a null name or a file that cannot be read.
    bool LoadTemplate(const char* name);

    // Appends one block (code page 936 HTML) at the end of the page; every block stays.
    void AppendBlock(const std::string& block);
    // Empties the messages and shows the bare template.
    void Clear();
    // Lays out template body and messages anew and keeps the view at the bottom.
    void Render();

    [[nodiscard]] const std::string& Messages() const { return m_messages; }
    // The auto-scroll mark of the context menu (1 checked).
    [[nodiscard]] int GetAutoScroll() const { return m_autoScroll; }

    // The context menu: 1044 auto scroll (checkable), a separator, 1045 copy, 1046 select all,
    // 1047 clear; each action's data holds its id. The caller owns the menu.
    [[nodiscard]] QMenu* BuildMenu();
    // Runs one menu command by id; other ids do nothing.
    void RunCommand(int id);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void InsertBlock(const std::string& block);
    void ScrollToEnd();

    std::string m_basePath;  // template folder, ending in "/"
    QString m_templateBody;  // the template's body
    std::string m_messages;  // every block in order (code page 936)
    int m_autoScroll = 1;    // menu check mark
};

} // namespace messenger
