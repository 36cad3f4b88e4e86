// Driving the program's dialogs offscreen, by control ID, as a user would:
// a script of steps, each run when the modal view it names is on top.
#pragma once

#include "platform/win/win.h"

#include <functional>
#include <string>
#include <vector>

namespace harness {

// Loads libbwcc.so and libwinctl.so, so the templates' window classes exist.
void LoadControlLibraries();

// Queues `step`, to run once the modal view of `resource` is the active one.
// Steps run in the order queued; a step may open further modal views.
void WhenShown(int resource, std::function<void(HWND view)> step);
// True when every queued step has run.
bool AllStepsRan();
void ClearSteps();

// What a user does to control `id` of `view`.
void Click(HWND view, int id);
void Type(HWND view, int id, const std::string& text);
std::string TextOf(HWND view, int id);
// Chooses row `row` of a key table as a user would with the list.
void ChooseRow(HWND view, int id, int row);
// The rows a key table lists.
std::vector<std::string> RowsOf(HWND view, int id);
// The resource number of the modal view on top, 0 when there is none.
int ActiveResource();

}  // namespace harness
