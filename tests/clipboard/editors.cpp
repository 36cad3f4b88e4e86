#include "editors.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace editors {
namespace {

bool IsEditor(const QWidget* window) { return window->objectName() == QLatin1String("TextEditor"); }

}  // namespace

std::vector<QWidget*> On(const std::string& file) {
  const QString title = QString::fromStdString(file) + QStringLiteral(" - Text Editor");
  std::vector<QWidget*> found;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (IsEditor(window) && window->isVisible() && window->windowTitle() == title)
      found.push_back(window);
  return found;
}

QWidget* OnlyOn(const std::string& file) {
  const std::vector<QWidget*> found = On(file);
  EXPECT_EQ(found.size(), 1u) << "editor windows on " << file;
  return found.size() == 1 ? found.front() : nullptr;
}

QPlainTextEdit* TextArea(QWidget* editor) { return editor->findChild<QPlainTextEdit*>(); }

std::string TextIn(QWidget* editor) { return TextArea(editor)->toPlainText().toStdString(); }

void Trigger(QWidget* editor, const char* text) {
  for (QAction* action : editor->findChildren<QAction*>()) {
    if (action->text() == QLatin1String(text)) {
      action->trigger();
      return;
    }
  }
  ADD_FAILURE() << "no command " << text;
}

void PasteAndSave(QWidget* editor, const std::string& text) {
  QApplication::clipboard()->setText(QString::fromStdString(text));
  if (editor) Trigger(editor, kPasteAndSave);
}

void CloseAll() {
  // Collected first: an editor takes its own top-level popups with it.
  std::vector<QWidget*> all;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (IsEditor(window)) all.push_back(window);
  for (QWidget* editor : all) delete editor;
}

}  // namespace editors
