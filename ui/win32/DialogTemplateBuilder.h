#pragma once
// Windows: a window's layout as the dialog manager takes it in memory.
#include "ui/DialogTemplates.h"

#include <cstdint>
#include <vector>

// The extended dialog template (DLGTEMPLATEEX and one DLGITEMTEMPLATEEX per
// control, in template order) with the shell's dialog font, ready for
// DialogBoxIndirectParamA. Words, so that the data is DWORD-aligned.
std::vector<uint16_t> BuildDialogTemplate(const CDialogTemplate& dialogTemplate);

// The window styles the template gives one control.
uint32_t ControlStyle(const CControlTemplate& control);
