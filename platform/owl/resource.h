// The program's own resources: templates, menus, accelerator and string
// tables, compiled in as Qt resources under ":/velk30/" (sources in
// resources/).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// The text of resource `path` ("views/900.json"), or nothing.
std::optional<std::string> LoadResourceText(const std::string& path);

// String `id` of the string table ("strings.json"); empty when there is none.
std::string LoadString(int id);

// Accelerator table `name` ("accelerators/NAME.json"): key sequences as Qt
// writes them ("Alt+F4") and the command each gives.
std::map<std::string, int> LoadAccelerators(const std::string& name);

// Menu `name` ("menus/NAME.json"): drop-down menus with their items.
struct MenuItem {
  std::string text;  // "&Editors", "Exit Tavrin\tAlt+F4"
  int command = 0;   // command of an item; help string of a drop-down
  bool separator = false;
  std::vector<MenuItem> items;  // a drop-down's items
};
std::vector<MenuItem> LoadMenu(const std::string& name);
