#pragma once
#include <string>
#include <vector>

// The windows' layouts, shared by every dialog host: each control's id,
// kind, template text, rectangle in dialog units and style.

enum class EControlKind {
    PushButton,
    RadioButton,
    GroupBox,
    Static,
    Icon,
    Bitmap,
    LinkField,  // read-only single-line rich text whose text is a link
};

enum EControlStyle : unsigned {
    STYLE_NONE = 0,
    STYLE_GROUP = 1u << 0,  // starts a group
    STYLE_TABSTOP = 1u << 1,
    STYLE_CENTER = 1u << 2,    // text centred
    STYLE_NOPREFIX = 1u << 3,  // '&' shows as itself
    STYLE_MULTILINE = 1u << 4,
    STYLE_VCENTER = 1u << 5,  // text centred vertically
    STYLE_DEFAULT = 1u << 6,  // the default push button
    STYLE_READONLY = 1u << 7,
};

struct CControlTemplate {
    int nId;  // -1 for controls without one
    EControlKind kind;
    std::string strText;
    int x, y, cx, cy;  // dialog units
    unsigned nStyle;
};

struct CDialogTemplate {
    int nId;
    int cx, cy;  // dialog units
    std::string strFont;
    int nPointSize;
    std::string strCaption;
    bool bMinimizeBox;
    std::vector<CControlTemplate> controls;  // in tab order
};

const CDialogTemplate& AboutDialogTemplate();
const CDialogTemplate& UpdateDialogTemplate();
const CDialogTemplate* FindDialogTemplate(int nId);
