#pragma once
// The user-interface hooks. The framework draws no window of its own: what
// it shows the user (a message, an error, an error with details, progress)
// goes through a table of replaceable hooks. The default hooks hand the text
// to the external dialogue program, whose exit code names the pressed button
// in bits 0 to 2 and the state of its do-not-ask box in bit 3.

#include <cstdint>
#include <string>

namespace Os {

struct DialogueHookTable {
    using DialogueFunction = int (*)(const char16_t* message, const char16_t* caption, int32_t icon,
                                     int32_t defaultButton, int32_t escapeButton, const char16_t* button0,
                                     const char16_t* button1, const char16_t* button2, const char16_t* button3,
                                     bool offerDontAsk, bool* dontAsk);
    using ProgressFunction = bool (*)(uint32_t position, uint32_t end, uint32_t, uint32_t, const char16_t* text);
    using MessageFunction = int (*)(const char16_t* text, const char16_t* caption);
    using ErrorDetailsFunction = void (*)(const char16_t* text, const char16_t* details, const char16_t* caption);
    using DebugPrintFunction = void (*)(const char16_t* text);

    DialogueFunction m_dialogue;
    ProgressFunction m_progress;
    MessageFunction m_message;
    MessageFunction m_error;
    ErrorDetailsFunction m_errorDetails;
    MessageFunction m_secondError;
    DebugPrintFunction m_debugPrint;
};

// The process-wide hook table, filled with the defaults below. A host
// framework may replace entries before threads start.
extern DialogueHookTable DialogueHooks;

// Icons of the dialogue program's box.
namespace DialogueIcon {
constexpr int32_t kNone = 0;
constexpr int32_t kInformation = 1;
constexpr int32_t kWarning = 2;
constexpr int32_t kError = 3;
constexpr int32_t kQuestion = 4;
} // namespace DialogueIcon

// Shows a box in the dialogue program and returns the pressed button's
// index. With button0 given it waits for the box to close; without, the box
// is left on its own and the result is defaultButton. When offerDontAsk, the
// box offers a do-not-ask check whose state goes to *dontAsk. When the
// program cannot be started, a warning box shows the message and the result
// is escapeButton; so it is when its exit code cannot be read or is no
// answer (a signal ended the program, or a code above 15).
int Dialogue(const char16_t* message, const char16_t* caption, int32_t icon, int32_t defaultButton,
             int32_t escapeButton, const char16_t* button0, const char16_t* button1, const char16_t* button2,
             const char16_t* button3, bool offerDontAsk, bool* dontAsk);

// An information box with no buttons, not waited for; returns 0. A null
// caption is the product name.
int ShowMessage(const char16_t* text, const char16_t* caption);
// An error box with the button "Ok"; returns when it is closed.
int ShowError(const char16_t* text, const char16_t* caption);
// An error box whose "Details" button expands it to the text and the
// details, and whose "Collapse" button goes back.
void ShowErrorDetails(const char16_t* text, const char16_t* details, const char16_t* caption);
// Progress on the debug output: the text, then "." while position < end and
// a line feed at the end.
bool ShowProgress(uint32_t position, uint32_t end, uint32_t, uint32_t, const char16_t* text);

// The dialogue program's file name; a bare name is looked for beside this
// library first, then along PATH. Null restores "lumeno-dialogue".
void SetDialogueProgram(const char16_t* fileName);
std::u16string GetDialogueProgram();

} // namespace Os
