// CHtmlChatCtrl: a chat history shown as HTML over a page template, kept at 150 message blocks
// (the messenger's windows keep every block and have no save item: SetBlockLimit, SetSaveItem).
#pragma once

#include <QTextBlockFormat>
#include <QTextBrowser>

#include <deque>
#include <functional>
#include <string>

class QMenu;

namespace murmelo
{

class CHtmlChatCtrl : public QTextBrowser
{
public:
    explicit CHtmlChatCtrl(QWidget* parent = nullptr);

    // Loads "<base path><name>": its <style> becomes the view's style sheet and its <body> the
    // frame every render starts with. False for a null name or a file that cannot be read.
    bool LoadTemplate(const char* name);
    // Folder of the templates, ending in "/".
    void SetBasePath(const std::string& path) { m_basePath = path; }
    [[nodiscard]] const std::string& GetBasePath() const { return m_basePath; }

    // Appends one block (code page 936 HTML); beyond the limit (150) the oldest is cut off.
    void AppendBlock(const std::string& block);
    // Empties the history and its count.
    void Clear();
    // The block limit; 0 keeps every block until the history is cleared.
    void SetBlockLimit(int maxBlocks) { m_maxBlocks = maxBlocks; }
    // Whether the context menu offers 1048 (save).
    void SetSaveItem(bool offered) { m_saveItem = offered; }
    // Lays out template body and messages anew, then keeps the view at the bottom. Appending
    // needs none of it: AppendBlock adds the new block and removes the oldest in place.
    bool Render();

    [[nodiscard]] const std::string& Messages() const { return m_messages; }
    [[nodiscard]] int MessageCount() const { return m_count; }
    // The auto-scroll mark of the context menu (1 checked).
    [[nodiscard]] int GetAutoScroll() const { return m_autoScroll; }
    void SetAutoScroll(int mark) { m_autoScroll = mark; }

    // Writes the messages, without the template, byte for byte; false when the file cannot be made.
    bool SaveTo(const std::string& path) const;
    // The context menu (ids in each action's data: 1044 auto scroll, 1045 copy, 1046 select all,
    // 1047 clear, 1048 save when offered). The caller owns the menu.
    [[nodiscard]] QMenu* BuildMenu();
    // Runs one menu command by id.
    void RunCommand(int id);

    // Opens a clicked link; only http and https links are passed (default: the desktop browser).
    void SetLinkOpener(std::function<bool(const std::string&)> opener) { m_openLink = std::move(opener); }

    static constexpr int kMaxBlocks = 150;

    // How far down from the view's top edge the page is covered: down to the first message that
    // starts in view, so that a message cut by the top edge (the rows of a wrapped line below its
    // first) shows not at all rather than in part. A message taller than the view is covered down
    // to its first line that starts in view. 0 when nothing is cut.
    [[nodiscard]] int CoveredTop() const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QVariant loadResource(int type, const QUrl& name) override;

private:
    // Lays out one block at the end of the page and notes its length in the page.
    void InsertBlock(const std::string& block);

    std::string m_basePath;                             // template folder, ending in "/"
    std::string m_templateName;                         // last template asked for
    QString m_templateBody;                             // the template's body
    std::string m_messages;                             // every block in order (code page 936)
    int m_count = 0;                                    // blocks appended since the last clear
    int m_messagesStart = 0;                            // page position where the first block starts
    struct ShownPiece
    {
        int length = 0;          // characters in the page, with the line break in front of it
        bool endsBlock = false;  // holds the end of a message block
        bool separated = false;  // starts with a line break of its own
        QTextBlockFormat look;   // its first line's paragraph format
    };
    std::deque<ShownPiece> m_shown;                     // what each append put on the page
    int m_autoScroll = 1;                               // menu check mark
    int m_maxBlocks = kMaxBlocks;                       // block limit; 0: none
    bool m_saveItem = true;                             // the menu offers 1048
    std::function<bool(const std::string&)> m_openLink; // link opener
};

} // namespace murmelo
