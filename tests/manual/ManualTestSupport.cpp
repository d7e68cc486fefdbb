#include "../support/WindowManagerAtoms.h"

namespace
{
// Before JUCE opens the display: a bare X server has no window-manager atoms of its own.
const bool windowManagerAtoms = vantor::test::createWindowManagerAtoms();
} // namespace
