// The match sign-up windows: the sign-up dialog CApplyMatch (counts or the running clock, the
// sign-up and withdraw buttons) with its information page CApplyMatchBG, the rule page
// CApplyMatchRule, and the two small notices CApplySucceed and CApplyFailed. They draw the
// sign-up link's panel (room/match) and report clicks; the link decides everything.
#pragma once

#include "room/match/ApplyMatchLink.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <map>
#include <string>
#include <utility>

class QLabel;
class QPushButton;

namespace room
{

// The information page: conditions, reward, duration, three status numbers and the rule button.
class CApplyMatchBG : public QDialog
{
public:
    // The fee line's control number.
    static constexpr int kFeeLine = 22089;
    // The captions above the three status numbers: 22090 + i names number 22080 + i.
    static constexpr int kCounterCaption = 22090;

    explicit CApplyMatchBG(QWidget* parent = nullptr);

    // Button 22083: the room view shows or hides its rule page.
    void SetRuleToggle(std::function<void()> toggle) { m_onRules = std::move(toggle); }
    // The head's first, third and second number into 22080, 22081, 22082 (the panel holds them
    // in shown order): the players waiting for a match, the matches running and those finished,
    // each with its caption above it.
    void ShowCounters(const DWORD counters[3]);
    // Reward (code page 936), duration text, conditions and fees; lays out the lines. The fee a
    // sign-up takes (the first) shows on a line of its own, "报名费用：", below the conditions.
    void Refresh(const std::string& reward, const std::string& duration,
                 const std::vector<match::ApplyItem>& conditions, const std::vector<match::ApplyItem>& fees = {});
    [[nodiscard]] QLabel* Control(int id) const;
    [[nodiscard]] QPushButton* RuleButton() const { return m_rules; }
    // The reward (code page 936) as its two lines: the first about 14 bytes long, broken after
    // the last whole prize that fits there (prizes are parted by spaces, commas, "，", "、" or
    // "；"), never inside one; a first prize longer than that takes the first line alone. The
    // second line is empty when the whole text fits the first or holds a single prize.
    [[nodiscard]] static std::pair<std::string, std::string> RewardLines(const std::string& reward);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Place();

    QPushButton* m_rules = nullptr;
    std::map<int, QLabel*> m_labels; // 22080..22082, 22084..22088, the fee line, the captions
    std::function<void()> m_onRules;
};

class CApplyMatch : public QDialog
{
public:
    explicit CApplyMatch(QWidget* parent = nullptr);

    // The clicks go to the link (apply 22064, quit 22066).
    void SetClicks(std::function<void()> apply, std::function<void()> quit);
    // Redraws from the link's panel.
    void Render(const match::ApplyPanel& panel);
    [[nodiscard]] CApplyMatchBG* InfoPage() const { return m_info; }
    [[nodiscard]] QLabel* Control(int id) const;
    [[nodiscard]] QPushButton* ApplyButton() const { return m_apply; }
    [[nodiscard]] QPushButton* QuitButton() const { return m_quit; }
    // The layout for a client area of cx by cy pixels.
    void Layout(int cx, int cy);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* m_apply = nullptr;
    QPushButton* m_quit = nullptr;
    std::map<int, QLabel*> m_labels; // the sign-up and running groups
    CApplyMatchBG* m_info = nullptr;
    std::function<void()> m_onApply, m_onQuit;
};

// The rule page: a pop-up that hosts the web view the room gives it.
class CApplyMatchRule : public QDialog
{
public:
    // `size`: the sign-up rule page's 615 x 411 by default. The page's web frame fills the skin's
    // client area, below the title strip, so the title "比赛规则" shows whole.
    explicit CApplyMatchRule(QWidget* parent = nullptr, QSize size = QSize(615, 411));
    // The web view (borrowed, becomes a child) and its navigation.
    void SetWebView(QWidget* view, std::function<void(const std::string&)> navigate);
    // Loads an http or https address and shows the view. False for other addresses, which are
    // refused, and while the page has no web view (the address is kept; nothing is shown).
    bool ShowRule(const std::string& url);
    [[nodiscard]] const std::string& Url() const { return m_url; }
    [[nodiscard]] bool HasWebView() const { return m_view != nullptr; }
    [[nodiscard]] QWidget* WebView() const { return m_view; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The host and its web view over the client area, below the title.
    void Layout();

    QWidget* m_host = nullptr;
    QWidget* m_view = nullptr;
    std::function<void(const std::string&)> m_navigate;
    std::string m_url;
};

// The signed-up and quit notices: one button covering the notice; hidden by a click or within 5 s.
class CApplyFailed : public QDialog
{
public:
    CApplyFailed(QWidget* parent, const char* textUtf8, const char* buttonSkin);
    [[nodiscard]] QPushButton* Button() const { return m_button; }
    // Timer 1's tick: hides a visible notice.
    void OnTick();

private:
    QPushButton* m_button = nullptr;
    QTimer m_timer;
};

class CApplySucceed : public CApplyFailed
{
public:
    explicit CApplySucceed(QWidget* parent = nullptr);
};

[[nodiscard]] CApplyFailed* MakeQuitNotice(QWidget* parent);

} // namespace room
