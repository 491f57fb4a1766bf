// Qt: the link field of a dialog template.
#include "ui/qt/LinkField.h"

#include "platform/WindowMessages.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPalette>
#include <QStyle>

CLinkField::CLinkField(QWidget* pParent, std::function<void(unsigned)> fnMouse, std::function<void()> fnFocus)
    : QLabel(pParent), m_fnMouse(std::move(fnMouse)), m_fnFocus(std::move(fnFocus))
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setFocusPolicy(Qt::ClickFocus);  // a click goes into the field; no tab stop
    // Tracking delivers moves with no button down, which the cursor change and the move reports
    // need.
    setMouseTracking(true);
}

void CLinkField::MakeLink()
{
    m_bLink = true;
    QFont font;  // the dialog's, underlined
    font.setUnderline(true);
    setFont(font);
    QPalette palette = this->palette();
    // QLabel draws its text in WindowText, so the link colour is copied there.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
    setPalette(palette);
}

QRect CLinkField::TextRect() const
{
    const QSize size = fontMetrics().size(Qt::TextSingleLine, text());
    // The text's own size is placed by the label's alignment inside the contents, so the blank
    // part of the field right of the text is no link.
    return QStyle::alignedRect(layoutDirection(), alignment(), size, contentsRect());
}

int CLinkField::WidthForText() const
{
    // The frame and margins, width() less the contents width, are added with one spare pixel: 120
    // pixels of text in an unframed field give 121.
    return fontMetrics().horizontalAdvance(text()) + width() - contentsRect().width() + 1;
}

void CLinkField::mousePressEvent(QMouseEvent* pEvent)
{
    // Other buttons are neither reported nor passed to QLabel.
    if (pEvent->button() == Qt::LeftButton)
        Report(pEvent, WM_LBUTTONDOWN);
    else if (pEvent->button() == Qt::RightButton)
        Report(pEvent, WM_RBUTTONDOWN);
}

void CLinkField::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton)
        Report(pEvent, WM_LBUTTONUP);
    else if (pEvent->button() == Qt::RightButton)
        Report(pEvent, WM_RBUTTONUP);
}

void CLinkField::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton)
        Report(pEvent, WM_LBUTTONDBLCLK);
}

void CLinkField::mouseMoveEvent(QMouseEvent* pEvent)
{
    // The hand shows only over the link's text, as presses there are the only ones reported.
    const bool bOnLink = m_bLink && TextRect().contains(pEvent->position().toPoint());
    setCursor(bOnLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
    Report(pEvent, WM_MOUSEMOVE);
}

void CLinkField::focusInEvent(QFocusEvent* pEvent)
{
    QLabel::focusInEvent(pEvent);
    m_fnFocus();
}

void CLinkField::contextMenuEvent(QContextMenuEvent* pEvent)
{
    pEvent->accept();
}

void CLinkField::Report(QMouseEvent* pEvent, unsigned nMessage)
{
    // Accepted even off the text, so no press or move goes on to the dialog behind.
    pEvent->accept();
    if (m_bLink && TextRect().contains(pEvent->position().toPoint()))
        m_fnMouse(nMessage);
}
