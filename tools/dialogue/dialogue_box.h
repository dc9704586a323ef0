#pragma once
// The dialogue program's box. The library starts the program with
//     -icon=N -default=N -escape=N [-message=T] [-caption=T]
//     [-button0=T] .. [-button3=T] [-dontask]
// and reads the pressed button from bits 0 to 2 of its exit code and the
// state of the do-not-ask box from bit 3.

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QCheckBox;
class QPushButton;

namespace dialogue {

// Icons: 0 none, 1 information, 2 warning, 3 error, 4 question; any other
// value shows none.
constexpr int kIconNone = 0;
constexpr int kIconInformation = 1;
constexpr int kIconWarning = 2;
constexpr int kIconError = 3;
constexpr int kIconQuestion = 4;

constexpr int kButtonCount = 4;

struct Request {
    int icon = kIconNone;
    int defaultButton = 0;
    int escapeButton = 0;
    QString message;
    QString caption;
    // A null text: no such button.
    QString buttons[kButtonCount];
    bool offerDontAsk = false;
};

// Reads the items after the program name; items it does not know are
// skipped, and a number that does not read is 0.
Request ParseArguments(const QStringList& arguments);

// Whether the Qt platform of that name draws on no screen (offscreen,
// minimal, in any case).
bool IsHeadlessPlatform(const QString& name);

// A box can be shown where a user sees it: on the platform that Qt starts
// from QT_QPA_PLATFORM (the first of its ';'-separated names that starts;
// X only with a display) unless that one is headless, or, with no platform
// named, on a display that DISPLAY or WAYLAND_DISPLAY names. Each value may
// be null; an empty one counts as unset.
bool CanShowBox(const char* display, const char* waylandDisplay, const char* platform);

// The exit code for a pressed button index and the do-not-ask state.
int ExitCode(int button, bool dontAsk);

// Without a display: the caption and the message as one line for the
// standard error stream; the program then ends with ExitCode(escape, false).
QString HeadlessText(const Request& request);

class Box : public QMessageBox {
public:
    explicit Box(const Request& request);

    // The button of an index, or null when it was not given.
    QPushButton* Button(int index) const;
    // Null unless the do-not-ask box is offered.
    QCheckBox* DontAsk() const { return m_dontAsk; }

    // After the box has closed: the pressed button's index, or the escape
    // value when it was closed otherwise, with the do-not-ask state.
    int Result() const;

protected:
    // Escape and closing the window both give the escape value, whatever
    // buttons there are.
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int m_escapeButton;
    QPushButton* m_buttons[kButtonCount] = {};
    QCheckBox* m_dontAsk = nullptr;
};

} // namespace dialogue
