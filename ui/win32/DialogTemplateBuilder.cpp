// Windows: the in-memory dialog template.
#include "ui/win32/DialogTemplateBuilder.h"

#include "ui/win32/NativeControls.h"

#include <windows.h>

namespace {

// The dialog manager's own classes, named by ordinal.
constexpr uint16_t BUTTON_CLASS = 0x0080;
constexpr uint16_t STATIC_CLASS = 0x0082;

// Fields below 8 dialog units on one line: a static of one line ends a text
// too long for it in an ellipsis rather than showing half a second line.
constexpr int ONE_LINE_HEIGHT = 16;

class CTemplateWriter {
public:
    void Word(uint16_t n) { m_words.push_back(n); }
    void DWord(uint32_t n)
    {
        Word(static_cast<uint16_t>(n & 0xFFFFu));
        Word(static_cast<uint16_t>(n >> 16));
    }
    void Short(int n) { Word(static_cast<uint16_t>(static_cast<int16_t>(n))); }
    // Texts are in the system's code page, the template in UTF-16.
    void Text(const std::string& str)
    {
        if (!str.empty()) {
            const int nChars = ::MultiByteToWideChar(CP_ACP, 0, str.data(), static_cast<int>(str.size()), nullptr, 0);
            std::wstring wide(static_cast<size_t>(nChars), L'\0');
            ::MultiByteToWideChar(CP_ACP, 0, str.data(), static_cast<int>(str.size()), wide.data(), nChars);
            for (wchar_t c : wide)
                Word(static_cast<uint16_t>(c));
        }
        Word(0);
    }
    void Ordinal(uint16_t n)
    {
        Word(0xFFFF);
        Word(n);
    }
    void AlignToDWord()
    {
        if (m_words.size() % 2 != 0)
            Word(0);
    }
    std::vector<uint16_t> Take() { return std::move(m_words); }

private:
    std::vector<uint16_t> m_words;
};

uint32_t DialogStyle(const CDialogTemplate& dialogTemplate)
{
    uint32_t style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT;
    if (dialogTemplate.bMinimizeBox)
        style |= WS_MINIMIZEBOX;
    return style;
}

}  // namespace

uint32_t ControlStyle(const CControlTemplate& control)
{
    uint32_t style = WS_CHILD | WS_VISIBLE;
    if (control.nStyle & STYLE_GROUP)
        style |= WS_GROUP;
    if (control.nStyle & STYLE_TABSTOP)
        style |= WS_TABSTOP;
    switch (control.kind) {
    case EControlKind::PushButton:
        style |= (control.nStyle & STYLE_DEFAULT) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        if (control.nStyle & STYLE_MULTILINE)
            style |= BS_MULTILINE;
        break;
    case EControlKind::RadioButton:
        style |= BS_AUTORADIOBUTTON;
        break;
    case EControlKind::GroupBox:
        style |= BS_GROUPBOX;
        break;
    case EControlKind::Static:
        style |= (control.nStyle & STYLE_CENTER) ? SS_CENTER : SS_LEFT;
        if (control.nStyle & STYLE_NOPREFIX)
            style |= SS_NOPREFIX;
        if (control.nStyle & STYLE_VCENTER)
            style |= SS_CENTERIMAGE;
        if (!(control.nStyle & STYLE_MULTILINE) && control.cy < ONE_LINE_HEIGHT)
            style |= SS_ENDELLIPSIS;
        break;
    case EControlKind::Icon:
        style |= SS_ICON;
        break;
    case EControlKind::Bitmap:
        style |= SS_BITMAP;
        break;
    case EControlKind::LinkField:
        style |= ES_LEFT | ES_AUTOHSCROLL;
        if (control.nStyle & STYLE_READONLY)
            style |= ES_READONLY;
        break;
    }
    return style;
}

std::vector<uint16_t> BuildDialogTemplate(const CDialogTemplate& dialogTemplate)
{
    CTemplateWriter out;
    out.Word(1);       // dlgVer
    out.Word(0xFFFF);  // signature: the extended template
    out.DWord(0);      // helpID
    // A window with a minimise box is a main window of its own, in the task bar.
    out.DWord(dialogTemplate.bMinimizeBox ? WS_EX_APPWINDOW : 0);
    out.DWord(DialogStyle(dialogTemplate));
    out.Word(static_cast<uint16_t>(dialogTemplate.controls.size()));
    out.Short(0);
    out.Short(0);
    out.Short(dialogTemplate.cx);
    out.Short(dialogTemplate.cy);
    out.Word(0);  // no menu
    out.Word(0);  // the dialog class
    out.Text(dialogTemplate.strCaption);
    out.Word(static_cast<uint16_t>(dialogTemplate.nPointSize));
    out.Word(FW_NORMAL);
    out.Word(DEFAULT_CHARSET << 8);  // not italic; the character set
    out.Text(dialogTemplate.strFont);

    for (const CControlTemplate& control : dialogTemplate.controls) {
        out.AlignToDWord();
        out.DWord(0);  // helpID
        out.DWord(0);  // exStyle
        out.DWord(ControlStyle(control));
        out.Short(control.x);
        out.Short(control.y);
        out.Short(control.cx);
        out.Short(control.cy);
        out.DWord(static_cast<uint32_t>(control.nId));  // -1 is the dialog manager's "no id" too
        switch (control.kind) {
        case EControlKind::PushButton:
        case EControlKind::RadioButton:
        case EControlKind::GroupBox:
            out.Ordinal(BUTTON_CLASS);
            out.Text(control.strText);
            break;
        case EControlKind::Static:
            out.Ordinal(STATIC_CLASS);
            out.Text(control.strText);
            break;
        case EControlKind::Icon:
        case EControlKind::Bitmap:
            // The picture is set once the window is up: a resource the
            // program lacks would keep the whole window from opening.
            out.Ordinal(STATIC_CLASS);
            out.Text("");
            break;
        case EControlKind::LinkField:
            out.Text(RICH_EDIT_CLASS);
            out.Text(control.strText);
            break;
        }
        out.Word(0);  // no creation data
    }
    return out.Take();
}
