// The room chat bar with the room's chat rules on a manual clock, its keys and targets; the
// emotion picker; the send combo box and CMemDC.
#include "room/windows/MurmeloCtrl.h"
#include "room/windows/EmotionSelectWnd.h"
#include "room/windows/MemDC.h"

#include "room/window/ChatRules.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/qt/QtText.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace room
{
namespace
{

std::string Gbk(const char* utf8)
{
    return platform::QStringToGbk(QString::fromUtf8(utf8));
}

// The room view's side, reduced to the chat rules and a record of what went out.
class RoomSide final : public IMurmeloUISink
{
public:
    explicit RoomSide(const platform::IClock& clock) : rules(clock) {}

    void SendChat(DWORD target, const char* text, DWORD colour) override
    {
        sent.push_back(std::to_string(target) + ":" + text);
        EXPECT_EQ(colour, CMurmeloCtrl::kChatColour);
    }
    bool ToggleChatScreen() override { return shown = !shown; }
    void UseTrumpet() override { calls.push_back("trumpet"); }
    void UseFireworks() override { calls.push_back("fireworks"); }
    void ChooseTextColour() override { calls.push_back("colour"); }
    bool CheckChatText(const char* text) override
    {
        const ChatVerdict v = rules.Check(text, level, 0);
        if (v == ChatVerdict::TooLong || v == ChatVerdict::TooFast)
            notices.push_back(v == ChatVerdict::TooLong ? "long" : "fast");
        return v == ChatVerdict::Pass;
    }

    ChatRules rules;
    BYTE level = 1;
    bool shown = true;
    std::vector<std::string> sent, calls, notices;
};

class ChatBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bar.SetLibraryFolder(dir.path().toStdString());
        bar.Create(0, 0, 0, 400, 200, 3434, &host);
        chatBox = new QWidget(&host);
        chatBox->setGeometry(0, 0, 100, 100);
        const tagMurmeloSinkInfo info{&side, chatBox};
        ASSERT_TRUE(bar.SetSink(&info));
        host.resize(400, 200);
        host.show();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        bar.MessageBox()->Edit()->setFocus();
    }
    // Keys as the keyboard gives them: to the widget that has the focus.
    void Press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }
    void Type(const std::string& gbk) { bar.MessageBox()->setEditText(platform::QStringFromGbk(gbk)); }
    QString Typed() const { return bar.MessageBox()->currentText(); }

    QTemporaryDir dir;
    platform::ManualClock clock;
    RoomSide side{clock};
    QWidget host;
    QWidget* chatBox = nullptr;
    CMurmeloCtrl bar;
};

TEST_F(ChatBarTest, SpeedLimitOnTheManualClock)
{
    for (int i = 0; i < 3; ++i)
    {
        Type("m" + std::to_string(i));
        bar.Send();
        clock.Advance(std::chrono::milliseconds(500));
    }
    EXPECT_EQ(side.sent, (std::vector<std::string>{"0:m0", "0:m1", "0:m2"}));
    EXPECT_TRUE(Typed().isEmpty()) << "a sent text is cleared";

    Type("fourth");
    bar.Send();
    EXPECT_EQ(side.sent.size(), 3u) << "the fourth within three seconds is refused";
    EXPECT_TRUE(side.notices.empty()) << "silently";
    EXPECT_EQ(Typed(), QStringLiteral("fourth")) << "a refused text stays in the box";

    clock.Advance(std::chrono::seconds(4));
    bar.Send();
    EXPECT_EQ(side.notices, std::vector<std::string>{"fast"});
    clock.Advance(std::chrono::seconds(2));
    bar.Send();
    EXPECT_EQ(side.sent.back(), "0:fourth");
}

TEST_F(ChatBarTest, LengthLimitAndEmptyText)
{
    Type(std::string(61, 'x'));
    bar.Send();
    EXPECT_EQ(side.notices, std::vector<std::string>{"long"});
    Type(std::string(60, 'x'));
    bar.Send();
    EXPECT_EQ(side.sent.size(), 1u);
    // An empty text, and one of only blanks (which would show as an empty line), send nothing.
    for (const char* blank : {"", "   ", " \t ", "\xE3\x80\x80\xE3\x80\x80"}) // the last: full-width spaces
    {
        Type(Gbk(blank));
        bar.Send();
        EXPECT_EQ(side.sent.size(), 1u) << '"' << blank << '"';
    }
    Type(" x ");
    bar.Send();
    EXPECT_EQ(side.sent.back(), "0: x ") << "a text with something in it goes as typed";

    // The box takes at most 120 bytes, cut on a character boundary.
    Type(Gbk("测") + std::string(119, 'y'));
    bar.MessageBox()->Edit()->setText(bar.MessageBox()->Edit()->text() + "zz");
    emit bar.MessageBox()->Edit()->textEdited(bar.MessageBox()->Edit()->text());
    EXPECT_EQ(platform::QStringToGbk(Typed()).size(), 120u);
}

TEST_F(ChatBarTest, TypedSpacesEnterAndEscapeInTheBoxSendAndTargetsPickTheUser)
{
    EXPECT_EQ(bar.AddTarget(42, Gbk("张三丰").c_str()), 1);
    EXPECT_EQ(bar.AddTarget(43, Gbk("李四").c_str()), 2);
    EXPECT_EQ(bar.AddTarget(44, Gbk("张三").c_str()), 1) << "a name that begins a listed one selects it";
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hello table"));
    EXPECT_EQ(Typed(), QStringLiteral("hello table")) << "the space is typed";
    Press(Qt::Key_Return);
    platform::qttest::Flush();
    EXPECT_EQ(side.sent, std::vector<std::string>{"42:hello table"}) << "Enter sends once";
    EXPECT_TRUE(Typed().isEmpty());
    bar.TargetList()->setCurrentIndex(0);
    clock.Advance(std::chrono::seconds(10));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("esc"));
    Press(Qt::Key_Escape);
    platform::qttest::Flush();
    ASSERT_EQ(side.sent.size(), 2u) << "Escape sends";
    EXPECT_EQ(side.sent.back(), "0:esc") << "everyone is target 0";

    // Outside the message box a space is swallowed and Enter sends nothing.
    Type("stay");
    bar.TargetList()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), bar.TargetList());
    Press(Qt::Key_Space);
    EXPECT_FALSE(bar.TargetList()->view()->isVisible()) << "the space does not open the target list";
    Press(Qt::Key_Return);
    platform::qttest::Flush();
    EXPECT_EQ(side.sent.size(), 2u);
}

TEST_F(ChatBarTest, ButtonsReachTheSinkAndPhrasesSend)
{
    bar.Button(kChatColourButton)->click();
    bar.Button(kChatTrumpetButton)->click();
    bar.Button(kChatFireworksButton)->click();
    EXPECT_EQ(side.calls, (std::vector<std::string>{"colour", "trumpet", "fireworks"}));
    bar.Button(kChatScreenButton)->click();
    EXPECT_FALSE(side.shown);

    ASSERT_EQ(bar.MessageBox()->count(), 10);
    bar.SendPhrase(0);
    ASSERT_EQ(side.sent.size(), 1u);
    EXPECT_EQ(side.sent[0], "0:" + Gbk("初来乍到，请多关照。"));

    bar.OnEmotionSelect("07");
    EXPECT_TRUE(Typed().endsWith(QStringLiteral("/:07")));

    CMurmeloCtrl orphan; // no sink: nothing happens
    orphan.Send();
    orphan.Button(kChatTrumpetButton)->click();
}

TEST_F(ChatBarTest, LayoutKeepsTheChatBoxAboveTheRows)
{
    bar.MoveWindow(0, 0, 500, 300);
    EXPECT_EQ(chatBox->geometry(), QRect(QPoint(0, 0), QPoint(500 - 3 - 1, 300 - 58 - 1)));
    EXPECT_EQ(bar.Button(kChatScreenButton)->pos(), QPoint(228, 300 - 51));
    // "发送" whole: its caption fits it, and it ends 3 pixels inside the bar's right edge (the
    // room's frame there cut its corner), right of the message box.
    for (const int width : {500, 290})
    {
        SCOPED_TRACE(width);
        bar.MoveWindow(0, 0, width, 300);
        const QPushButton* send = bar.Button(kChatSendButton);
        EXPECT_EQ(send->geometry().right(), width - 3 - 1);
        EXPECT_EQ(send->y(), 300 - 25 + 3);
        EXPECT_GE(send->width(), send->fontMetrics().horizontalAdvance(send->text()) + 8);
        EXPECT_LT(bar.MessageBox()->geometry().right(), send->x());
    }
}

// A listed name shows whole in the closed target list at the application's font (the text fits
// the list's text field), and the message box starts after the list. In a narrow bar a long
// name is held to half the row; the open list still shows it whole.
TEST_F(ChatBarTest, TargetNamesShowWholeAndTheMessageBoxFollows)
{
    QComboBox* list = bar.TargetList();
    const auto field = [list]
    {
        QStyleOptionComboBox option;
        option.initFrom(list);
        option.editable = false;
        option.frame = true;
        option.currentText = list->currentText();
        option.subControls = QStyle::SC_All;
        return list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
    };
    for (const char* name : {"电脑玩家2", "所有人", "小明"})
    {
        SCOPED_TRACE(name);
        bar.AddTarget(7, Gbk(name).c_str());
        bar.MoveWindow(0, 0, 400, 200);
        EXPECT_GE(field().width(), list->fontMetrics().horizontalAdvance(list->currentText()))
            << "field " << field().width() << " px";
        EXPECT_GT(bar.MessageBox()->geometry().left(), list->geometry().right());
        EXPECT_GE(bar.MessageBox()->width(), 60);
    }
    bar.AddTarget(8, Gbk("一个名字非常非常长的玩家").c_str());
    bar.MoveWindow(0, 0, 300, 200);
    EXPECT_LE(list->width(), (300 - 40) / 2);
    EXPECT_GT(bar.MessageBox()->geometry().left(), list->geometry().right());
    EXPECT_GE(list->view()->minimumWidth(), list->fontMetrics().horizontalAdvance(list->currentText()));
}

// The room attaches its chat box, inside the bar, while the bar has no size yet: the box keeps
// its corner and grows with the bar.
TEST(ChatBarLayout, ABoxAttachedBeforeTheFirstSizeKeepsItsCorner)
{
    QWidget host;
    CMurmeloCtrl bar;
    bar.Create(0, 0, 0, 0, 0, 3434, &host);
    auto* box = new QWidget(&bar);
    box->setGeometry(2, 2, 0, 0);
    const tagMurmeloSinkInfo info{nullptr, box};
    ASSERT_TRUE(bar.SetSink(&info));
    EXPECT_EQ(box->pos(), QPoint(2, 2));
    bar.MoveWindow(0, 0, 290, 255);
    EXPECT_EQ(box->geometry(), QRect(QPoint(2, 2), QPoint(290 - 3 - 1, 255 - 58 - 1)));
}

// A face folder with one tab of `count` pictures named 01..count (names sort like numbers) and a tab "b" of
// one picture.
void WriteFaces(const QString& folder, int count)
{
    ASSERT_TRUE(QDir().mkpath(folder + "/a"));
    ASSERT_TRUE(QDir().mkpath(folder + "/b"));
    QImage face(20, 20, QImage::Format_RGB32);
    face.fill(Qt::yellow);
    for (int n = 1; n <= count; ++n)
        ASSERT_TRUE(face.save(folder + QStringLiteral("/a/%1.gif").arg(n, 2, 10, QLatin1Char('0')), "PNG"));
    ASSERT_TRUE(face.save(folder + "/b/smile.png", "PNG"));
    ASSERT_TRUE(face.save(folder + "/b/notes.txt", "PNG"));
}

class Picked final : public IEmotionSelectCallback
{
public:
    void OnEmotionSelect(const char* code) override { codes.emplace_back(code); }
    std::vector<std::string> codes;
};

TEST(EmotionSelectWnd, PagesCellsAndCodes)
{
    QTemporaryDir dir;
    WriteFaces(dir.path() + "/face", 46);
    // A link to a tab's folder (as the installation's "Face") is not a tab of its own.
    ASSERT_TRUE(QFile::link("a", dir.path() + "/face/c"));
    Picked picked;
    CEmotionSelectWnd picker;
    ASSERT_TRUE(picker.Init("", (dir.path() + "/face").toUtf8().constData(), &picked));
    ASSERT_EQ(picker.Pages().size(), 2u);
    EXPECT_EQ(picker.Pages()[1].items.size(), 1u) << "other extensions are skipped";
    EXPECT_EQ(picker.PageCount(), 2);

    const auto click = [&](QPoint at)
    {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), picker.mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&picker, &e);
    };
    const auto cell = [](int index)
    {
        return QPoint(CEmotionSelectWnd::kGridLeft + 34 * (index % 9) + 10,
                      CEmotionSelectWnd::kGridTop + 34 * (index / 9) + 10);
    };
    picker.ShowAt(0, 0, true);
    click(cell(11));
    EXPECT_EQ(picked.codes, std::vector<std::string>{"11"}) << "the picture named 12";
    EXPECT_FALSE(picker.isVisible());

    click(QPoint(70, CEmotionSelectWnd::kHeight - 15)); // next page
    EXPECT_EQ(picker.CurrentPage(), 2);
    EXPECT_EQ(picker.CellAt(cell(1)), -1) << "the second page has one picture";
    click(cell(0));
    EXPECT_EQ(picked.codes.back(), "45");

    click(QPoint(20, CEmotionSelectWnd::kHeight - 15)); // previous page
    EXPECT_EQ(picker.CurrentPage(), 1);

    // Outside the picker while it holds the mouse: hidden without picking.
    picker.ShowAt(0, 0, true);
    click(QPoint(-5, -5));
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(picked.codes.size(), 2u);

    // Tab "b": its picture's name is not a number.
    picker.ShowAt(0, 0, true);
    platform::qttest::SaveScreenshot(picker, "room", "emotion_picker");
    const QRect tab = picker.Pages()[1].tabRect;
    ASSERT_FALSE(tab.isEmpty());
    click(tab.center());
    EXPECT_EQ(picker.PageCount(), 1);
    click(cell(0));
    EXPECT_EQ(picked.codes.back(), "-1");
}

// The installation's faces: one tab, named as the players call them.
TEST(EmotionSelectWnd, TheInstalledFacesShowUnderTheirName)
{
    const std::string faces = platform::ProgramFolder() + "/Frame/Emotion/face";
    if (!QFile::exists(QString::fromStdString(faces + "/Face/01.gif")))
        GTEST_SKIP() << "no faces beside the test";
    CEmotionSelectWnd picker;
    ASSERT_TRUE(picker.Init("", faces.c_str(), nullptr));
    ASSERT_EQ(picker.Pages().size(), 1u);
    EXPECT_EQ(picker.Pages()[0].name, QStringLiteral("表情"));
    EXPECT_EQ(picker.Pages()[0].items.size(), 42u);
}

TEST(EmotionSelectWnd, MissingFolderGivesAnEmptyPicker)
{
    CEmotionSelectWnd picker;
    ASSERT_TRUE(picker.Init("/nonexistent/skin", "/nonexistent/face", nullptr));
    EXPECT_TRUE(picker.Pages().empty());
    EXPECT_EQ(picker.CellAt(QPoint(10, 40)), -1);
}

TEST(MemDC, CopiesExactlyItsRectangle)
{
    QImage target(400, 300, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    {
        QPainter painter(&target);
        CMemDC memory(painter, QRect(0, 0, 316, 230));
        memory.Painter().fillRect(QRect(0, 0, 400, 300), Qt::red);
    }
    EXPECT_EQ(target.pixelColor(315, 229), QColor(Qt::red));
    EXPECT_EQ(target.pixelColor(316, 100), QColor(Qt::white)) << "drawing outside the rectangle is lost";
    EXPECT_EQ(target.pixelColor(100, 230), QColor(Qt::white));
}

TEST(MyComboBox, EnterInTheEditAsksForOneSend)
{
    CMyComboBox box;
    int sends = 0;
    box.Edit()->SetSendHandler([&] { ++sends; });
    EXPECT_TRUE(box.IsEditWindow(box.Edit()));
    EXPECT_TRUE(box.IsEditWindow(&box)) << "the box holds the focus for its edit field";
    EXPECT_FALSE(box.IsEditWindow(nullptr));
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(box.Edit(), &a);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box.Edit(), &enter);
    platform::qttest::Flush();
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(box.currentText(), QStringLiteral("a"));
}

} // namespace
} // namespace room
