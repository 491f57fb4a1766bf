// Qt: a group box of a dialog template.
#include "ui/qt/GroupFrame.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

CGroupFrame::CGroupFrame(QWidget* pParent) : QWidget(pParent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Never taking focus, the frame is skipped by Tab.
    setFocusPolicy(Qt::NoFocus);
}

void CGroupFrame::SetTitle(const QString& title)
{
    m_title = title;
    update();
}

QRect CGroupFrame::TitleRect() const
{
    const QFontMetrics metrics = fontMetrics();
    // The title starts one average character in, with half a character of padding each side: at 6
    // pixels per character, a 40-pixel title spans 6 to 52.
    const int nIndent = metrics.averageCharWidth();
    const int nPad = metrics.averageCharWidth() / 2;
    return QRect(nIndent, 0, metrics.horizontalAdvance(m_title) + 2 * nPad, metrics.height());
}

void CGroupFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // An etched line, its top through the middle of the title.
    qDrawShadeRect(&painter, rect().adjusted(0, fontMetrics().height() / 2, 0, 0), palette(), true, 1, 0);
    if (m_title.isEmpty())
        return;
    const QRect title = TitleRect();
    // Filling with the window colour erases the etched line behind the title before the text is
    // drawn.
    painter.fillRect(title, palette().window());
    style()->drawItemText(&painter, title, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), m_title,
                          QPalette::WindowText);
}
