#pragma once
// Qt: the read-only one-line field of a dialog template that shows a link,
// and reports the mouse on the link's text as the window logic expects.
#include <QLabel>
#include <QRect>

#include <functional>

// Until it is made a link it is plain text and reports nothing. A link is
// underlined in the palette's link colour, and reports the mouse on its text
// with the Windows message numbers, the way a rich edit control's link
// notification does. A click puts the focus in the field; it is no tab stop.
class CLinkField : public QLabel {
public:
    CLinkField(QWidget* pParent, std::function<void(unsigned)> fnMouse, std::function<void()> fnFocus);

    void MakeLink();

    // The width the field needs to show all of its text.
    int WidthForText() const;

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void focusInEvent(QFocusEvent* pEvent) override;
    // The field keeps right clicks to itself, as a text field does.
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    // Where the text is drawn: only presses on it are presses on the link.
    QRect TextRect() const;
    void Report(QMouseEvent* pEvent, unsigned nMessage);

    std::function<void(unsigned)> m_fnMouse;
    std::function<void()> m_fnFocus;
    bool m_bLink = false;
};
