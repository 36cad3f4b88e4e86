// Reaching the text editor windows of VWEDITFILE from a test, as a user
// sees them: by the file they show, their text and their commands.
#pragma once

#include <string>
#include <vector>

class QPlainTextEdit;
class QWidget;

namespace editors {

// The editor's commands that serve the clipboard, as its menu names them.
constexpr const char* kPasteAndSave = "Paste from Clipboard and &Save";
constexpr const char* kCopyAll = "C&opy All to Clipboard";

// The open editor windows on `file` (a name without directory).
std::vector<QWidget*> On(const std::string& file);
// The one editor window on `file`; a failure when there is not exactly one.
QWidget* OnlyOn(const std::string& file);
QPlainTextEdit* TextArea(QWidget* editor);
std::string TextIn(QWidget* editor);
// Runs the editor's command named `text` (a menu or tool bar item).
void Trigger(QWidget* editor, const char* text);
// Puts `text` on the clipboard and pastes it into the editor, which saves it.
void PasteAndSave(QWidget* editor, const std::string& text);
// Deletes every editor window, asking nothing.
void CloseAll();

}  // namespace editors
