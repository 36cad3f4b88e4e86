// Dialog templates with their view attributes.
//
// One JSON file per resource number, compiled into the program as the Qt
// resource ":/velk30/views/<number>.json" (sources in resources/views/):
//
//   {
//     "resource": 900,
//     "class": "bordlg",                 dialog window class; "" for the plain view
//     "caption": "Tavrin(tm) 3.1 - PGP Preferences",
//     "font": {"face": "Helv", "size": 8},
//     "size": [298, 162],                width, height in dialog units
//     "position": [330, 5],              optional: where a dialog window opens,
//                                        in dialog units from its owner's
//                                        corner; without it, centred on it
//     "style": ["popup"],                "popup" (a dialog window) or "child" (a
//                                        view docked on a frame), "border",
//                                        "ownermodal" (run modally, it blocks
//                                        only the windows it was opened from)
//     "controls": [                      in tab order; later ones lie on top
//       {"id": 102, "class": "BorCheck", "text": "ASCII Armor",
//        "rect": [22, 35, 68, 10], "style": ["autocheck", "tabstop"]},
//       {"id": 124, "class": "edit", "rect": [98, 17, 128, 15], "label": 113,
//        "font": {"face": "System", "size": 10}, "view": {"limit": 80}},
//       {"id": 127, "class": "BorBtn", "rect": [1, 1, 53, 26], "label": 111,
//        "view": {"picture": "WRITE.BMP"}},
//       {"id": 101, "class": "pvCBTable", "rect": [...], "style": ["dropdownlist"],
//        "view": {"attributes": "@TBL(pgpkeys.tab)@DLM(   )@DISPLAY(2,4,5,6)@INIT(3)@3D4"}}
//     ]
//   }
//
// A control without "id" has the ID -1 (decoration). "label" names the
// control whose text is this control's accessible name (an edit, a table, a
// picture button). "view" holds the view attributes handed to the control.
//
// Window classes: the runtime's own "static", "edit", "button" and
// "combobox"; BWCC's "bordlg", "BorBtn", "BorShade", "BorCheck", "BorRadio";
// WINCTL's "pvText3D", "pvBitmap", "pvIcon", "pvFrame3D", "pvCBTable".
//
// Styles (each class takes the ones that make sense for it):
//   tabstop, group (starts a group: radio buttons, tab stops), disabled,
//   hidden, default (the default push button), center, right (text
//   alignment), autocheck (a check box toggling itself), groupbox ("button"
//   as a group frame), password, readonly, multiline, vscroll, autohscroll
//   (edits), dropdown (editable drop-down), dropdownlist (drop-down list),
//   raised, sunken, hline, vline (BorShade panels and separator lines),
//   noprefix (statics: "&" is no mnemonic), fixed (never widened to fit its
//   text).
#pragma once

#include "platform/wndclass/wndclass.h"

#include <QPoint>

#include <optional>
#include <string>
#include <vector>

struct TemplateFont {
  std::string face = "MS Sans Serif";
  int size = 8;
};

struct ControlTemplate {
  ControlSpec spec;
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  int label = 0;                            // ID of the label control, 0 for none
  std::optional<TemplateFont> font;
};

struct DialogTemplate {
  int resource = 0;
  std::string windowClass;
  std::string caption;
  TemplateFont font;
  int width = 0, height = 0;       // dialog units
  std::optional<QPoint> position;  // dialog units from the owner's corner
  std::vector<std::string> styles;
  std::vector<ControlTemplate> controls;

  bool HasStyle(const std::string& style) const;
  const ControlTemplate* Control(int id) const;
};

// Reads template `resource` from the program's resources; empty when there
// is none or it cannot be read (`error` says why).
std::optional<DialogTemplate> LoadDialogTemplate(int resource, std::string* error = nullptr);
// Parses the JSON text of a template.
std::optional<DialogTemplate> ParseDialogTemplate(const std::string& json,
                                                  std::string* error = nullptr);
