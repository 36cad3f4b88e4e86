// Libraries are loaded by their old names: "bwcc.dll" is libbwcc.so in the
// program's own folder. Loading runs the library's static initialisers,
// which is how a control library makes its window classes known.
#include "win.h"

#include <QLibrary>

#include <map>
#include <memory>

namespace {

std::map<HINSTANCE, std::unique_ptr<QLibrary>>& Libraries() {
  static std::map<HINSTANCE, std::unique_ptr<QLibrary>> libraries;
  return libraries;
}

QString NativeName(const std::string& name) {
  QString base = QString::fromStdString(name);
  if (base.endsWith(".dll", Qt::CaseInsensitive)) base.chop(4);
  return QString::fromStdString(win::ProgramFolder()) + "/lib" + base.toLower() + ".so";
}

}  // namespace

HINSTANCE LoadLibrary(const std::string& name) {
  auto library = std::make_unique<QLibrary>(NativeName(name));
  if (!library->load()) return 2;
  static HINSTANCE next = 33;
  Libraries()[next] = std::move(library);
  return next++;
}

void FreeLibrary(HINSTANCE library) {
  const auto found = Libraries().find(library);
  if (found == Libraries().end()) return;
  found->second->unload();
  Libraries().erase(found);
}
