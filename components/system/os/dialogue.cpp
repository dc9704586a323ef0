#include "os/dialogue.h"

#include "kivlib/catalogue.h"
#include "kivlib/debug.h"
#include "kivlib/text.h"
#include "os/lock.h"
#include "os/os.h"
#include "os/platform.h"
#include "os/process.h"
#include "os/resident.h"

#include <optional>
#include <string>

namespace Os {

namespace {

constexpr const char16_t* kDefaultDialogueProgram = u"lumeno-dialogue";
// GetExitCode's time-out that waits without limit.
constexpr unsigned kWaitForever = 0xFFFFFFFF;
// The program answers in bits 0 to 3; a child that a signal ended reads as
// 128 + the signal, and no box was answered then.
constexpr int kHighestAnswer = 15;

// Never destroyed: a trap during the process's exit may still show a box. It
// allocates nothing until a program is set, so an unload that never set one
// leaves nothing behind.
struct ProgramName {
    CriticalSection lock;
    std::optional<std::u16string> name;
};

ProgramName& DialogueProgramName()
{
    static Resident<ProgramName> name;
    return name.Get();
}

const char16_t* CaptionOrProductName(const char16_t* caption)
{
    return caption != nullptr ? caption : Platform().GetProductName().c_str();
}

void PrintDebugLine(const char16_t* text) { kiv::DebugPrint(text, 0, nullptr); }

// The box of ShowErrorDetails with its two buttons, first and "Ok".
int DetailsBox(const char16_t* text, const char16_t* caption, uint32_t firstButton)
{
    return DialogueHooks.m_dialogue(text, caption, DialogueIcon::kError, 1, 1, kiv::catalogue_text(firstButton),
                                    kiv::catalogue_text(kiv::catalogue_id::ok), nullptr, nullptr, false, nullptr);
}

} // namespace

DialogueHookTable DialogueHooks = {
    &Dialogue, &ShowProgress, &ShowMessage, &ShowError, &ShowErrorDetails, &ShowError, &PrintDebugLine,
};

void SetDialogueProgram(const char16_t* fileName)
{
    ProgramName& program = DialogueProgramName();
    Key key(program.lock);
    if (fileName != nullptr)
        program.name = fileName;
    else
        program.name.reset();
}

std::u16string GetDialogueProgram()
{
    ProgramName& program = DialogueProgramName();
    Key key(program.lock);
    return program.name.value_or(kDefaultDialogueProgram);
}

int Dialogue(const char16_t* message, const char16_t* caption, int32_t icon, int32_t defaultButton,
             int32_t escapeButton, const char16_t* button0, const char16_t* button1, const char16_t* button2,
             const char16_t* button3, bool offerDontAsk, bool* dontAsk)
{
    kiv::text<char16_t> arguments(127);
    arguments << u"-icon=" << icon << u" -default=" << defaultButton << u" -escape=" << escapeButton;
    const struct {
        const char16_t* option;
        const char16_t* value;
    } texts[] = {
        {u" -message=", message}, {u" -caption=", caption}, {u" -button0=", button0},
        {u" -button1=", button1}, {u" -button2=", button2}, {u" -button3=", button3},
    };
    for (const auto& t : texts) {
        if (t.value != nullptr)
            arguments << t.option << Process::Quote(t.value);
    }
    if (offerDontAsk)
        arguments << u" -dontask";

    const std::u16string program = GetDialogueProgram();
    Process process(program.c_str(), arguments.c_str(), nullptr, false, false, Process::Normal);
    if (!process.IsStarted()) {
        ShowWarningBox(caption, message);
        return escapeButton;
    }
    int code = defaultButton;
    if (button0 == nullptr) {
        process.Detach();
    } else if (!process.GetExitCode(code, kWaitForever)) {
        // Started but its result cannot be read: take it as dismissed, and
        // do not wait for it again on the way out.
        process.Detach();
        return escapeButton;
    } else if (code < 0 || code > kHighestAnswer) {
        // It ended without an answer (Qt aborts where it cannot start).
        return escapeButton;
    }
    if (offerDontAsk && dontAsk != nullptr)
        *dontAsk = ((code >> 3) & 1) != 0;
    return code & 7;
}

int ShowMessage(const char16_t* text, const char16_t* caption)
{
    return DialogueHooks.m_dialogue(text, CaptionOrProductName(caption), DialogueIcon::kInformation, 0, 0, nullptr,
                                    nullptr, nullptr, nullptr, false, nullptr);
}

int ShowError(const char16_t* text, const char16_t* caption)
{
    return DialogueHooks.m_dialogue(text, CaptionOrProductName(caption), DialogueIcon::kError, 0, 0,
                                    kiv::catalogue_text(kiv::catalogue_id::ok), nullptr, nullptr, nullptr, false,
                                    nullptr);
}

void ShowErrorDetails(const char16_t* text, const char16_t* details, const char16_t* caption)
{
    caption = CaptionOrProductName(caption);
    if (details == nullptr) {
        ShowError(text, caption);
        return;
    }
    for (;;) {
        if (DetailsBox(text, caption, kiv::catalogue_id::details) != 0)
            return;
        kiv::text<char16_t> expanded(127);
        if (text != nullptr)
            expanded << text;
        expanded.newline().newline();
        expanded << details;
        if (DetailsBox(expanded.c_str(), caption, kiv::catalogue_id::collapse) != 0)
            return;
    }
}

bool ShowProgress(uint32_t position, uint32_t end, uint32_t, uint32_t, const char16_t* text)
{
    if (text != nullptr) {
        kiv::text<char16_t> copy(8192);
        copy << text;
        kiv::DebugOutput(copy.c_str());
    }
    kiv::DebugOutput(position < end ? u"." : u"\n");
    return true;
}

} // namespace Os
