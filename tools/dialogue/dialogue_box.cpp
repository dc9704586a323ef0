#include "dialogue_box.h"

#include <QByteArray>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>

namespace dialogue {

namespace {

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

// The platform Qt starts from a QT_QPA_PLATFORM value: it tries the
// ';'-separated names in turn, each perhaps with options after a ':', in any
// case, and takes the first that starts. Empty when none would.
QByteArray PlatformQtStarts(const char* display, const QByteArray& platforms)
{
    for (const QByteArray& entry : platforms.split(';')) {
        const QByteArray name = entry.split(':').front().toLower();
        // An empty name loads no plugin, and X needs a display to start.
        if (name.isEmpty() || (name == "xcb" && !IsSet(display)))
            continue;
        return name;
    }
    return {};
}

QMessageBox::Icon IconOf(int icon)
{
    switch (icon) {
    case kIconInformation:
        return QMessageBox::Information;
    case kIconWarning:
        return QMessageBox::Warning;
    case kIconError:
        return QMessageBox::Critical;
    case kIconQuestion:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

// The value of "-name=value" when item has that form.
bool OptionValue(const QString& item, const QString& name, QString& value)
{
    const QString prefix = QLatin1Char('-') + name + QLatin1Char('=');
    if (!item.startsWith(prefix))
        return false;
    value = item.mid(prefix.size());
    return true;
}

} // namespace

Request ParseArguments(const QStringList& arguments)
{
    Request request;
    for (const QString& item : arguments) {
        QString value;
        if (item == QLatin1String("-dontask"))
            request.offerDontAsk = true;
        else if (OptionValue(item, QStringLiteral("icon"), value))
            request.icon = value.toInt();
        else if (OptionValue(item, QStringLiteral("default"), value))
            request.defaultButton = value.toInt();
        else if (OptionValue(item, QStringLiteral("escape"), value))
            request.escapeButton = value.toInt();
        else if (OptionValue(item, QStringLiteral("message"), value))
            request.message = value;
        else if (OptionValue(item, QStringLiteral("caption"), value))
            request.caption = value;
        for (int i = 0; i < kButtonCount; ++i) {
            if (OptionValue(item, QStringLiteral("button") + QString::number(i), value))
                request.buttons[i] = value;
        }
    }
    return request;
}

bool IsHeadlessPlatform(const QString& name)
{
    return name.compare(QLatin1String("offscreen"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("minimal"), Qt::CaseInsensitive) == 0;
}

bool CanShowBox(const char* display, const char* waylandDisplay, const char* platform)
{
    // A named platform is what Qt uses, whatever display there may be.
    if (IsSet(platform)) {
        const QByteArray name = PlatformQtStarts(display, platform);
        // With none that starts Qt ends the program; nobody sees a box then.
        return !name.isEmpty() && !IsHeadlessPlatform(QString::fromLatin1(name));
    }
    return IsSet(display) || IsSet(waylandDisplay);
}

int ExitCode(int button, bool dontAsk) { return (button & 7) | (dontAsk ? 8 : 0); }

QString HeadlessText(const Request& request)
{
    return request.caption + QStringLiteral(": ") + request.message + QLatin1Char('\n');
}

Box::Box(const Request& request) : m_escapeButton(request.escapeButton)
{
    setIcon(IconOf(request.icon));
    setWindowTitle(request.caption);
    setText(request.message);
    for (int i = 0; i < kButtonCount; ++i) {
        if (request.buttons[i].isNull())
            continue;
        // One role for all keeps the buttons in the order given.
        m_buttons[i] = addButton(request.buttons[i], QMessageBox::ActionRole);
    }
    if (QPushButton* button = Button(request.defaultButton))
        setDefaultButton(button);
    if (request.offerDontAsk) {
        m_dontAsk = new QCheckBox(QStringLiteral("Do not ask again"));
        setCheckBox(m_dontAsk);
    }
}

QPushButton* Box::Button(int index) const
{
    return index >= 0 && index < kButtonCount ? m_buttons[index] : nullptr;
}

int Box::Result() const
{
    const bool dontAsk = m_dontAsk != nullptr && m_dontAsk->isChecked();
    QAbstractButton* pressed = clickedButton();
    for (int i = 0; i < kButtonCount; ++i) {
        if (pressed != nullptr && pressed == m_buttons[i])
            return ExitCode(i, dontAsk);
    }
    return ExitCode(m_escapeButton, dontAsk);
}

void Box::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        reject();
        return;
    }
    QMessageBox::keyPressEvent(event);
}

void Box::closeEvent(QCloseEvent* event)
{
    // The message box's own handling refuses to close without an escape
    // button and takes a button as pressed.
    QDialog::closeEvent(event);
}

} // namespace dialogue
