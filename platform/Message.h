#pragma once
#include <string>

enum class EMessageIcon { None, Exclamation, Information };

// A message box as the system shows it: text, caption and icon, with an OK
// button. Both the window and the command line show these same texts.
struct CMessage {
    std::string strText;
    std::string strCaption;
    EMessageIcon icon = EMessageIcon::None;

    bool operator==(const CMessage&) const = default;
};
