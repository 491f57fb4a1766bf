/*
 * Builds the two window layouts, the about box and the main update window, each once on its first
 * request, and hands them out by template id to the dialog host. Controls are listed in tab order,
 * and labels that no code addresses carry id -1. Texts such as "Static" are replaced by the window
 * logic once the dialog is open.
 */
#include "ui/DialogTemplates.h"

#include "platform/Product.h"
#include "ui/ControlIds.h"

namespace {

// An '&' in a status or instruction text is shown as itself rather than marking a mnemonic.
constexpr unsigned STATIC_STYLE = STYLE_NOPREFIX;

// The about layout puts three header lines and a centred three-line note at the top, and a contact
// group with its labels at x 80 and values at x 120. OK sits at the bottom as the default button.
// The three link fields have no template text, so they show nothing until text is set at run time.
CDialogTemplate MakeAboutTemplate()
{
    using K = EControlKind;
    // The fields in order are the template id, a width of 318 and height of 241 in dialog units,
    // the font and point size, the caption, no minimize box, then the controls.
    return CDialogTemplate{
        IDD_ABOUTBOX,
        318,
        241,
        "MS Shell Dlg",
        8,
        "About",
        false,
        {
            {-1, K::Icon, "", 13, 12, 20, 20, STYLE_NONE},
            {IDC_ABOUT_VERSION, K::Static, "Version x.xx", 74, 18, 172, 8, STYLE_CENTER | STYLE_NOPREFIX},
            {IDC_ABOUT_COPYRIGHT, K::Static, "Copyright", 44, 76, 232, 8, STYLE_CENTER},
            {IDOK, K::PushButton, "OK", 124, 216, 69, 16, STYLE_DEFAULT | STYLE_GROUP | STYLE_TABSTOP},
            {-1, K::Static, RIGHTS_RESERVED, 44, 86, 232, 8, STYLE_CENTER},
            {IDC_ABOUT_PRODUCT, K::Static, "PRODUCT_NAME", 74, 8, 172, 8, STYLE_CENTER},
            {IDC_ABOUT_RELEASED, K::Static, "Released January 1, 2005", 74, 28, 172, 8, STYLE_CENTER},
            {IDC_ABOUT_USE_NOTE, K::Static, "Line 1 text\nLine 2 text\nLine 3 text", 14, 44, 291, 28,
             STYLE_CENTER | STYLE_NOPREFIX | STYLE_MULTILINE},
            {IDC_LINK_WEB, K::LinkField, "", 120, 140, 80, 8, STYLE_READONLY},
            {-1, K::Static, "Phone:", 80, 120, 38, 8, STYLE_NONE},
            {-1, K::Static, "FAX:", 80, 130, 38, 8, STYLE_NONE},
            {-1, K::Static, "Web:", 80, 140, 38, 8, STYLE_NONE},
            {-1, K::Static, "Email:", 80, 150, 38, 8, STYLE_NONE},
            {-1, K::Static, "Hours:", 80, 168, 38, 8, STYLE_NONE},
            {-1, K::Static, "Address:", 80, 178, 38, 8, STYLE_NONE},
            {-1, K::Static, SUPPORT_PHONE, 120, 120, 63, 8, STYLE_NONE},
            {-1, K::Static, SUPPORT_FAX, 120, 130, 63, 8, STYLE_NONE},
            {-1, K::Static, OFFICE_HOURS, 120, 168, 124, 8, STYLE_NONE},
            {-1, K::Static, POSTAL_ADDRESS, 120, 178, 116, 25, STYLE_MULTILINE},
            {IDC_LINK_SALES, K::LinkField, "", 120, 150, 84, 8, STYLE_READONLY},
            {IDC_LINK_SUPPORT, K::LinkField, "", 120, 158, 92, 8, STYLE_READONLY},
            {-1, K::GroupBox, "Contact information: ", 13, 108, 292, 100, STYLE_NONE},
        }};
}

CDialogTemplate MakeUpdateTemplate()
{
    using K = EControlKind;
    // Unlike the about box, this window has a minimize box. Its controls start empty and are
    // appended below, so the order of the pushes is the tab order.
    CDialogTemplate t{IDD_LTSM_UPDATE_DIALOG, 647, 392, "MS Shell Dlg", 8, "LTSM_Update", true, {}};
    auto& c = t.controls;
    // Done carries IDCANCEL, so the cancel key and this button reach the same OnCommand case.
    c.push_back({IDCANCEL, K::PushButton, "Done", 453, 372, 100, 14, STYLE_GROUP | STYLE_TABSTOP});
    c.push_back({IDC_USE_WITH, K::Static, "Static", 11, 6, 624, 12, STYLE_CENTER | STATIC_STYLE});
    c.push_back({-1, K::GroupBox, "Serial Port: ", 12, 24, 624, 44, STYLE_NONE});
    // Makes the port radio buttons in two rows of eleven, 56 units apart. For i = 13, k = 2 gives
    // x = 136 on the second row at y = 52, with id 2014 and text COM14.
    for (int i = 0; i < PORT_BUTTON_COUNT; ++i) {
        const int k = i % 11;
        // Only the first button starts a group and takes a tab stop, so all 22 form one radio
        // group that the keyboard enters once.
        const unsigned style = i == 0 ? STYLE_GROUP | STYLE_TABSTOP : STYLE_NONE;
        c.push_back({IDC_COM1 + i, K::RadioButton, "COM" + std::to_string(i + 1), 24 + 56 * k, i < 11 ? 36 : 52, 36, 10,
                     style});
    }
    c.push_back({-1, K::GroupBox, "Instructions: ", 12, 80, 624, 180, STYLE_NONE});
    // Starts below the logo area at y 120. OnInitDialog raises its top to the logo info's top and
    // hides both logo controls.
    c.push_back({IDC_INSTRUCTIONS, K::Static, "Static", 28, 120, 592, 136, STATIC_STYLE});
    c.push_back({IDC_DETAILED_INSTRUCTIONS, K::PushButton, "Detailed\nInstructions", 576, 231, 52, 22,
                 STYLE_MULTILINE | STYLE_TABSTOP});
    c.push_back({-1, K::GroupBox, "Firmware Update Status: ", 12, 272, 624, 92, STYLE_NONE});
    c.push_back({IDC_FIRMWARE_FILE, K::Static, "Firmware file  =", 20, 284, 608, 8, STATIC_STYLE});
    c.push_back({IDC_FIRMWARE_VERSION, K::Static, "Static", 20, 296, 608, 8, STATIC_STYLE});
    c.push_back({IDC_BOOTLOADER_VERSION, K::Static, "Static", 20, 308, 608, 8, STATIC_STYLE});
    c.push_back({IDC_PROGRESS, K::Static, "Static", 20, 320, 608, 8, STATIC_STYLE});
    c.push_back({IDC_RESULT, K::Static, "Static", 20, 332, 608, 12, STATIC_STYLE});
    c.push_back(
        {IDC_REFRESH_PORTS, K::PushButton, "Refresh Serial Ports", 213, 372, 100, 14, STYLE_GROUP | STYLE_TABSTOP});
    c.push_back({IDC_BEGIN_UPDATE, K::PushButton, "Begin Update", 333, 372, 100, 14, STYLE_GROUP | STYLE_TABSTOP});
    c.push_back({IDC_CONTACT, K::PushButton, "Contact Information", 93, 372, 100, 14, STYLE_GROUP | STYLE_TABSTOP});
    c.push_back({IDC_STEP, K::Static, "Static", 20, 348, 608, 12, STATIC_STYLE});
    c.push_back({IDC_LOGO, K::Bitmap, "", 28, 92, 29, 25, STYLE_NONE});
    c.push_back({IDC_LOGO_INFO, K::Static, "Static", 60, 92, 560, 22, STATIC_STYLE | STYLE_VCENTER});
    return t;
}

}  // namespace

// A function-local static is built on the first call, and its initialisation is thread-safe in
// standard C++. The returned reference stays valid for the rest of the program.
const CDialogTemplate& AboutDialogTemplate()
{
    static const CDialogTemplate about = MakeAboutTemplate();
    return about;
}

const CDialogTemplate& UpdateDialogTemplate()
{
    static const CDialogTemplate update = MakeUpdateTemplate();
    return update;
}

// Any other id gives nullptr.
const CDialogTemplate* FindDialogTemplate(int nId)
{
    if (nId == IDD_ABOUTBOX)
        return &AboutDialogTemplate();
    if (nId == IDD_LTSM_UPDATE_DIALOG)
        return &UpdateDialogTemplate();
    return nullptr;
}
