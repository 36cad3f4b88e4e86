#include "template.h"

#include "platform/owl/resource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>

namespace {

std::vector<std::string> Strings(const QJsonValue& value) {
  std::vector<std::string> strings;
  for (const QJsonValue& item : value.toArray()) strings.push_back(item.toString().toStdString());
  return strings;
}

TemplateFont FontOf(const QJsonObject& object) {
  TemplateFont font;
  font.face = object.value("face").toString(QString::fromStdString(font.face)).toStdString();
  font.size = object.value("size").toInt(font.size);
  return font;
}

bool ReadRect(const QJsonValue& value, ControlTemplate& control) {
  const QJsonArray rect = value.toArray();
  if (rect.size() != 4) return false;
  control.x = rect[0].toInt();
  control.y = rect[1].toInt();
  control.width = rect[2].toInt();
  control.height = rect[3].toInt();
  return true;
}

std::optional<ControlTemplate> ControlOf(const QJsonObject& object, std::string* error) {
  ControlTemplate control;
  control.spec.id = object.value("id").toInt(-1);
  control.spec.windowClass = object.value("class").toString().toStdString();
  control.spec.text = object.value("text").toString().toStdString();
  control.spec.styles = Strings(object.value("style"));
  const QJsonObject view = object.value("view").toObject();
  control.spec.view.limit = view.value("limit").toInt(0);
  control.spec.view.picture = view.value("picture").toString().toStdString();
  control.spec.view.attributes = view.value("attributes").toString().toStdString();
  control.label = object.value("label").toInt(0);
  if (object.contains("font")) control.font = FontOf(object.value("font").toObject());
  if (control.spec.windowClass.empty() || !ReadRect(object.value("rect"), control)) {
    if (error) *error = "control " + std::to_string(control.spec.id) + " needs a class and a rect";
    return std::nullopt;
  }
  return control;
}

}  // namespace

bool DialogTemplate::HasStyle(const std::string& style) const {
  return std::find(styles.begin(), styles.end(), style) != styles.end();
}

const ControlTemplate* DialogTemplate::Control(int id) const {
  for (const ControlTemplate& control : controls) {
    if (control.spec.id == id) return &control;
  }
  return nullptr;
}

std::optional<DialogTemplate> ParseDialogTemplate(const std::string& json, std::string* error) {
  QJsonParseError parseError;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray::fromStdString(json), &parseError);
  if (!document.isObject()) {
    if (error) *error = parseError.errorString().toStdString();
    return std::nullopt;
  }
  const QJsonObject root = document.object();
  DialogTemplate dialog;
  dialog.resource = root.value("resource").toInt();
  dialog.windowClass = root.value("class").toString().toStdString();
  dialog.caption = root.value("caption").toString().toStdString();
  dialog.font = FontOf(root.value("font").toObject());
  const QJsonArray size = root.value("size").toArray();
  dialog.width = size.at(0).toInt();
  dialog.height = size.at(1).toInt();
  dialog.styles = Strings(root.value("style"));
  if (const QJsonArray position = root.value("position").toArray(); position.size() == 2)
    dialog.position = QPoint(position.at(0).toInt(), position.at(1).toInt());
  for (const QJsonValue& item : root.value("controls").toArray()) {
    std::optional<ControlTemplate> control = ControlOf(item.toObject(), error);
    if (!control) return std::nullopt;
    dialog.controls.push_back(std::move(*control));
  }
  return dialog;
}

// The templates are compiled into the program and never change, so each is
// parsed once, at its first opening.
std::optional<DialogTemplate> LoadDialogTemplate(int resource, std::string* error) {
  static std::map<int, DialogTemplate> parsed;
  if (const auto found = parsed.find(resource); found != parsed.end()) return found->second;
  const std::optional<std::string> json =
      LoadResourceText("views/" + std::to_string(resource) + ".json");
  if (!json) {
    if (error) *error = "no template " + std::to_string(resource);
    return std::nullopt;
  }
  std::optional<DialogTemplate> dialog = ParseDialogTemplate(*json, error);
  if (dialog) parsed.emplace(resource, *dialog);
  return dialog;
}
