// "pvBitmap": shows a bitmap of the program's resources.
#include "picture.h"

namespace {

const WindowClassRegistration registration{
    "pvBitmap",
    [](const ControlSpec&, QWidget* parent) -> QWidget* { return new PvPicture(parent); }};

}  // namespace
