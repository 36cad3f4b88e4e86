/*
 * Reads the compiled-in JSON resources and turns them into strings, accelerator maps and menu
 * trees. The loaders share LoadJson, where a missing or malformed resource becomes an empty
 * document, so callers get empty results and no error.
 */
#include "resource.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonDocument LoadJson(const std::string& path) {
  const std::optional<std::string> text = LoadResourceText(path);
  return text ? QJsonDocument::fromJson(QByteArray::fromStdString(*text)) : QJsonDocument();
}

MenuItem MenuItemOf(const QJsonObject& object) {
  MenuItem item;
  item.separator = object.value("separator").toBool(false);
  item.text = object.value("text").toString().toStdString();
  // A drop-down has no "command", so its "help" number is taken instead; with neither, the value
  // is 0.
  item.command = object.value("command").toInt(object.value("help").toInt(0));
  for (const QJsonValue& child : object.value("items").toArray())
    item.items.push_back(MenuItemOf(child.toObject()));
  return item;
}

}  // namespace

std::optional<std::string> LoadResourceText(const std::string& path) {
  QFile file(QStringLiteral(":/velk30/") + QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll().toStdString();
}

std::string LoadString(int id) {
  // Parsed on the first call and kept; the other tables are read anew each time.
  static const QJsonObject table = LoadJson("strings.json").object();
  return table.value(QString::number(id)).toString().toStdString();
}

std::map<std::string, int> LoadAccelerators(const std::string& name) {
  std::map<std::string, int> table;
  for (const QJsonValue& entry : LoadJson("accelerators/" + name + ".json").array()) {
    const QJsonObject object = entry.toObject();
    // When a key occurs twice, the later entry wins.
    table[object.value("key").toString().toStdString()] = object.value("command").toInt();
  }
  return table;
}

std::vector<MenuItem> LoadMenu(const std::string& name) {
  std::vector<MenuItem> menus;
  for (const QJsonValue& entry : LoadJson("menus/" + name + ".json").array())
    menus.push_back(MenuItemOf(entry.toObject()));
  return menus;
}
