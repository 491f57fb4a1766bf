#pragma once
// Windows: the control libraries the windows are made of.

// The second-generation rich edit control, from riched20.dll.
inline constexpr const char* RICH_EDIT_CLASS = "RichEdit20A";

// Registers the common controls (push buttons and tooltips in the look the
// manifest asks for) and loads the rich edit library the about window's
// links need. Once per process, before the first window; false when the
// rich edit library is missing.
bool LoadDialogControls();
