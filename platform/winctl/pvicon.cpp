// "pvIcon": shows an icon of the program's resources.
#include "picture.h"

namespace {

const WindowClassRegistration registration{
    "pvIcon",
    [](const ControlSpec&, QWidget* parent) -> QWidget* { return new PvPicture(parent); }};

}  // namespace
