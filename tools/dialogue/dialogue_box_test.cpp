/*
 * Tests the message box, the argument reader, the display check and the built program. Boxes run
 * on Qt's offscreen platform inside one shared QApplication, which EnsureApplication must create
 * before any widget is made. ShowAndAct uses a zero-delay timer to schedule the simulated user, so
 * that user runs once exec's event loop has shown the box. PostKey queues key events that this
 * loop then delivers in order. The headless tests start the real program through QProcess with a
 * trimmed environment, then check its exit code and standard error.
 */
#include "dialogue_box.h"
#include "offscreen_sanitizer_hooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Boxes are shown on Qt's off-screen platform, in one application object
// for the whole test program, made on first use and ended with the program.
class Application : public ::testing::Environment {
public:
    static void Ensure()
    {
        // QApplication keeps a reference to argc and the argv pointer for its whole life, so both
        // are statics rather than locals of this call.
        static int argc = 1;
        static char name[] = "dialogue_box_test";
        static char* argv[] = {name, nullptr};
        // Only the first call creates the application; later calls return here, so every test can
        // call it freely.
        if (s_application != nullptr)
            return;
        // The platform is read when QApplication is constructed, so it has to be set before the
        // next line; setting it afterwards would change nothing.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        s_application = new QApplication(argc, argv);
    }
    // googletest calls this once after every test has run, so the application is deleted before
    // static destruction begins.
    void TearDown() override
    {
        delete s_application;
        s_application = nullptr;
    }

private:
    static QApplication* s_application;
};

QApplication* Application::s_application = nullptr;
// Registration runs during static initialisation; googletest owns the Environment from then on,
// and the pointer is kept only so the call is made.
const auto* const g_application = ::testing::AddGlobalTestEnvironment(new Application);

void EnsureApplication() { Application::Ensure(); }

void PostKey(QObject* target, Qt::Key key)
{
    // Events are posted, not sent, so they wait in the queue and arrive in the order posted; the
    // queue deletes them. A press and a release are both needed because a button clicks on the
    // space key's release.
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

// The listed texts fill slots from 0 upward. A nullptr entry gives a null QString, which Box
// treats as no button for that slot.
dialogue::Request MakeRequest(std::initializer_list<const char*> buttons, int defaultButton, int escapeButton,
                              bool offerDontAsk = false)
{
    dialogue::Request request;
    request.icon = dialogue::kIconError;
    request.message = QStringLiteral("Disk full");
    request.caption = QStringLiteral("Caption");
    int i = 0;
    for (const char* text : buttons)
        request.buttons[i++] = QString::fromUtf8(text);
    request.defaultButton = defaultButton;
    request.escapeButton = escapeButton;
    request.offerDontAsk = offerDontAsk;
    return request;
}

// Shows the box, lets the user act once it is up, and gives its result.
int ShowAndAct(const dialogue::Request& request, const std::function<void(dialogue::Box&)>& user)
{
    EnsureApplication();
    dialogue::Box box(request);
    // The box is the timer's context, so the call is dropped if the box goes away. Capturing by
    // reference is fine because exec blocks until the box closes.
    QTimer::singleShot(0, &box, [&] { user(box); });
    box.exec();
    // Read after exec has returned, as Box::Result requires.
    return box.Result();
}

TEST(DialogueBox, EscapeGivesTheEscapeValueWhateverTheButtons)
{
    auto escape = [](dialogue::Box& box) { PostKey(&box, Qt::Key_Escape); };
    EXPECT_EQ(ShowAndAct(MakeRequest({"Ok"}, 0, 0), escape), 0);
    // Escape value 2 names the third button, yet no button counts as clicked: Result falls back to
    // the escape value.
    EXPECT_EQ(ShowAndAct(MakeRequest({"Yes", "No", "Cancel"}, 0, 2), escape), 2);
    // An escape value that names no button is still what escape gives.
    EXPECT_EQ(ShowAndAct(MakeRequest({"Yes", "No"}, 0, 5), escape), 5);
    // With no buttons at all, Escape still closes the box, because Box::keyPressEvent calls reject
    // itself.
    EXPECT_EQ(ShowAndAct(MakeRequest({}, 0, 3), escape), 3);
}

TEST(DialogueBox, ReturnPressesTheDefaultButton)
{
    auto enter = [](dialogue::Box& box) { PostKey(&box, Qt::Key_Return); };
    // Return clicks the default button; here the escape value is also 1, so the next case
    // separates the two.
    EXPECT_EQ(ShowAndAct(MakeRequest({"Details", "Ok"}, 1, 1), enter), 1);
    // Default 0 with escape 1 gives 0, so Return does not fall through to the escape value.
    EXPECT_EQ(ShowAndAct(MakeRequest({"Details", "Ok"}, 0, 1), enter), 0);
}

TEST(DialogueBox, SpaceOnAButtonPressesIt)
{
    auto pressButton = [](int index) {
        // The keys go straight to the button widget, so focus does not matter.
        return [index](dialogue::Box& box) { PostKey(box.Button(index), Qt::Key_Space); };
    };
    EXPECT_EQ(ShowAndAct(MakeRequest({"a", "b", "c", "d"}, 0, 0), pressButton(3)), 3);
    EXPECT_EQ(ShowAndAct(MakeRequest({"a", "b", "c"}, 0, 0), pressButton(2)), 2);
    // A press on a button other than the default still wins.
    EXPECT_EQ(ShowAndAct(MakeRequest({"a", "b", "c"}, 2, 2), pressButton(0)), 0);
}

TEST(DialogueBox, ClosingTheWindowGivesTheEscapeValue)
{
    // close goes through Box::closeEvent to QDialog, which rejects. No button is clicked, so the
    // result is escape value 1.
    EXPECT_EQ(ShowAndAct(MakeRequest({"Yes", "No"}, 0, 1), [](dialogue::Box& box) { box.close(); }), 1);
}

TEST(DialogueBox, TheDoNotAskBoxIsBit3)
{
    const dialogue::Request request = MakeRequest({"Yes", "No"}, 0, 0, true);
    EXPECT_EQ(ShowAndAct(request,
                  [](dialogue::Box& box) {
                      // Space toggles the check box, and that event is queued ahead of the
                      // button's, so the box is checked before it closes: 1 | 8 = 9.
                      PostKey(box.DontAsk(), Qt::Key_Space);
                      PostKey(box.Button(1), Qt::Key_Space);
                  }),
              9);
    EXPECT_EQ(ShowAndAct(request,
                  [](dialogue::Box& box) {
                      PostKey(box.DontAsk(), Qt::Key_Space);
                      // Escape with the box checked: escape 0 | 8 = 8.
                      PostKey(&box, Qt::Key_Escape);
                  }),
              8);
    // Left unchecked, bit 3 stays clear and only the button index 1 remains.
    EXPECT_EQ(ShowAndAct(request, [](dialogue::Box& box) { PostKey(box.Button(1), Qt::Key_Space); }), 1);
    EXPECT_EQ(ShowAndAct(MakeRequest({"Ok"}, 0, 0), [](dialogue::Box& box) {
                  EXPECT_EQ(box.DontAsk(), nullptr);
                  // click() acts at once, without the event queue.
                  box.Button(0)->click();
              }),
              0);
}

TEST(DialogueBox, ShowsTheRequestedTextsAndIcon)
{
    EnsureApplication();
    struct {
        int icon;
        QMessageBox::Icon shown;
    } icons[] = {
        {0, QMessageBox::NoIcon},      {1, QMessageBox::Information}, {2, QMessageBox::Warning},
        {3, QMessageBox::Critical},    {4, QMessageBox::Question},    {5, QMessageBox::NoIcon},
        {-1, QMessageBox::NoIcon},
    };
    for (const auto& c : icons) {
        // Slot 1 is given as nullptr and slot 3 is not given, so both must have no button.
        dialogue::Request request = MakeRequest({"Ok", nullptr, "Third"}, 0, 0);
        request.icon = c.icon;
        dialogue::Box box(request);
        EXPECT_EQ(box.icon(), c.shown) << c.icon;
        EXPECT_EQ(box.text(), QStringLiteral("Disk full"));
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Caption"));
        ASSERT_NE(box.Button(0), nullptr);
        EXPECT_EQ(box.Button(0)->text(), QStringLiteral("Ok"));
        EXPECT_EQ(box.Button(1), nullptr);
        ASSERT_NE(box.Button(2), nullptr);
        EXPECT_EQ(box.Button(2)->text(), QStringLiteral("Third"));
        EXPECT_EQ(box.Button(3), nullptr);
    }
}

TEST(DialogueArguments, ReadTheDesignedCommandLine)
{
    // The unknown option and the stray word are skipped. The message keeps its quotes and
    // backslashes because the value is everything after the first '='.
    const dialogue::Request r = dialogue::ParseArguments({
        "-icon=3", "-default=1", "-escape=2", "-message=Say \"hi\" to C:\\dir\\", "-caption=Fatal Error",
        "-button0=Details", "-button1=Ok", "-button3=Last", "-dontask", "-unknown=1", "stray",
    });
    EXPECT_EQ(r.icon, 3);
    EXPECT_EQ(r.defaultButton, 1);
    EXPECT_EQ(r.escapeButton, 2);
    EXPECT_EQ(r.message, QStringLiteral("Say \"hi\" to C:\\dir\\"));
    EXPECT_EQ(r.caption, QStringLiteral("Fatal Error"));
    EXPECT_EQ(r.buttons[0], QStringLiteral("Details"));
    EXPECT_EQ(r.buttons[1], QStringLiteral("Ok"));
    EXPECT_TRUE(r.buttons[2].isNull());
    EXPECT_EQ(r.buttons[3], QStringLiteral("Last"));
    EXPECT_TRUE(r.offerDontAsk);
}

TEST(DialogueArguments, MissingAndUnreadableValues)
{
    // "x" reads as 0. "-1" reads as -1. "a=b" keeps the second '=' because only the prefix up to
    // the first is removed. No -default item is given, so that value stays 0.
    const dialogue::Request r = dialogue::ParseArguments({"-icon=x", "-escape=-1", "-button0=", "-message=a=b"});
    EXPECT_EQ(r.icon, 0);
    EXPECT_EQ(r.defaultButton, 0);
    EXPECT_EQ(r.escapeButton, -1);
    EXPECT_EQ(r.message, QStringLiteral("a=b"));
    EXPECT_TRUE(r.caption.isNull());
    // An empty label is still a button.
    EXPECT_FALSE(r.buttons[0].isNull());
    EXPECT_FALSE(r.offerDontAsk);
    // -1 & 7 is 7. For 9, 9 & 7 is 1, and 1 | 8 is 9.
    EXPECT_EQ(dialogue::ExitCode(-1, false), 7);
    EXPECT_EQ(dialogue::ExitCode(9, true), 9);
}

TEST(DialogueHeadless, ABoxNeedsADisplayOrAPlatformThatDrawsOnAScreen)
{
    struct Case {
        const char* display;
        const char* waylandDisplay;
        const char* platform;
        bool canShow;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false},
        {"", "", "", false},
        {":0", nullptr, nullptr, true},
        {nullptr, "wayland-0", nullptr, true},
        {":0", nullptr, "xcb", true},
        {nullptr, nullptr, "wayland", true},
        // Platforms that draw on no screen show nobody a box.
        {nullptr, nullptr, "offscreen", false},
        {nullptr, nullptr, "minimal", false},
        {nullptr, nullptr, "offscreen:fontengine=freetype", false},
        // Qt reads the names in any case.
        {nullptr, nullptr, "Offscreen", false},
        {nullptr, nullptr, "MINIMAL", false},
        {":0", nullptr, "OffScreen:fontengine=freetype", false},
        {":0", nullptr, "XCB", true},
        // A list of fallbacks: the first name that starts is taken.
        {":0", nullptr, "offscreen;xcb", false},
        {":0", nullptr, "minimal;xcb", false},
        {nullptr, nullptr, "Minimal:enable_fonts;xcb", false},
        {":0", nullptr, "xcb;offscreen", true},
        {nullptr, nullptr, "wayland;offscreen", true},
        // Empty names load nothing; X starts only with a display.
        {":0", nullptr, ";;offscreen", false},
        {":0", nullptr, ";xcb", true},
        {nullptr, nullptr, "xcb;offscreen", false},
        {nullptr, "wayland-0", "xcb;minimal", false},
        {nullptr, "wayland-0", "xcb;wayland", true},
        // When no name starts, Qt ends the program.
        {nullptr, nullptr, "xcb", false},
        {":0", nullptr, ";", false},
        // Qt takes the named platform over any display.
        {":0", "wayland-0", "offscreen", false},
        {":0", nullptr, "minimal", false},
        {":0", nullptr, "", true},
    };
    for (const Case& c : cases) {
        // Labels each failing case with its three values, with null printed as "null".
        SCOPED_TRACE(std::string(c.display ? c.display : "null") + " " + (c.waylandDisplay ? c.waylandDisplay : "null") +
                     " " + (c.platform ? c.platform : "null"));
        EXPECT_EQ(dialogue::CanShowBox(c.display, c.waylandDisplay, c.platform), c.canShow);
    }
}

using Variables = std::vector<std::pair<const char*, const char*>>;

struct ProgramRun {
    // These defaults describe a run that never finished: crash status and code -1.
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString errors;
};

// The real program with a box request of escape value 2, in an environment
// whose display variables are only the given ones.
ProgramRun RunProgram(const Variables& variables)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // systemEnvironment also carries the QT_QPA_PLATFORM this process set for itself, so all three
    // names are removed before only the given ones are added.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    for (const auto& variable : variables)
        environment.insert(QString::fromLatin1(variable.first), QString::fromLatin1(variable.second));
    QProcess program;
    program.setProcessEnvironment(environment);
    // The escape value is 2 and -dontask is offered. A headless run must still exit with 2,
    // because Headless never sets bit 3.
    program.start(QStringLiteral(LUMENO_DIALOGUE_PROGRAM),
                  {"-icon=3", "-default=0", "-escape=2", "-message=Disk \xc3\xa9 full", "-caption=Fatal Error",
                   "-button0=Ok", "-button1=Retry", "-dontask"});
    // A box nobody sees would wait for ever; the bound only keeps the test
    // from hanging with it.
    ProgramRun run;
    run.finished = program.waitForFinished(60000);
    if (!run.finished) {
        program.kill();
        // Waiting without a bound after kill reaps the process before QProcess is destroyed.
        program.waitForFinished(-1);
        return run;
    }
    run.status = program.exitStatus();
    run.code = program.exitCode();
    run.errors = QString::fromUtf8(program.readAllStandardError());
    return run;
}

// Caption, ": ", message and newline, as HeadlessText builds them and main writes them in UTF-8.
const QString kHeadlessText = QString::fromUtf8("Fatal Error: Disk \xc3\xa9 full\n");

std::string Trace(const Variables& variables)
{
    std::string trace;
    for (const auto& variable : variables)
        trace += std::string(variable.first) + "=" + variable.second + " ";
    return trace;
}

// Where no user can see a box the program must not wait for one: it writes
// the texts to standard error and exits at once with the escape value.
TEST(DialogueHeadless, TheProgramWritesTheBoxToStandardErrorAndExitsWithTheEscapeValue)
{
    EnsureApplication();
    // Every case is headless: no display variables at all, a headless platform in any letter case,
    // or a headless name listed ahead of xcb.
    const std::vector<Variables> environments = {
        {},
        {{"QT_QPA_PLATFORM", "offscreen"}},
        {{"QT_QPA_PLATFORM", "minimal"}, {"DISPLAY", ""}},
        {{"QT_QPA_PLATFORM", "Offscreen"}},
        {{"QT_QPA_PLATFORM", "MINIMAL"}},
        {{"QT_QPA_PLATFORM", "offscreen;xcb"}},
        {{"QT_QPA_PLATFORM", "minimal;xcb"}},
        // A display the program would not use: Qt takes the named platform.
        {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":99"}},
    };
    for (const Variables& variables : environments) {
        SCOPED_TRACE(Trace(variables));
        const ProgramRun run = RunProgram(variables);
        // A run that never finished is reported once, and its exit checks are skipped.
        if (!run.finished) {
            ADD_FAILURE() << "the program waited for a box nobody can see";
            continue;
        }
        EXPECT_EQ(run.status, QProcess::NormalExit);
        // 2 is the escape value with bit 3 clear, even though -dontask was passed.
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.errors, kHeadlessText);
    }
}

// Qt passes over a platform that does not start to the next one named; when
// that one is headless, so is the program.
TEST(DialogueHeadless, AFallbackToAHeadlessPlatformIsHeadlessToo)
{
    EnsureApplication();
    // No X server behind this display.
    if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X4093")))
        GTEST_SKIP() << "an X server serves :4093";
    // CanShowBox accepts xcb because DISPLAY is set, but xcb cannot start without a server and Qt
    // falls back to offscreen. Only main's platformName check after QApplication starts can catch
    // this.
    const Variables variables = {{"QT_QPA_PLATFORM", "xcb;offscreen"}, {"DISPLAY", ":4093"}};
    const ProgramRun run = RunProgram(variables);
    ASSERT_TRUE(run.finished) << "the program waited for a box nobody can see";
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.code, 2);
    // Among Qt's own lines about the display.
    EXPECT_TRUE(run.errors.contains(kHeadlessText)) << run.errors.toStdString();
}

} // namespace
