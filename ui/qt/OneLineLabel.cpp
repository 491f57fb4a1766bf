// Qt: a one-line static text that shows as much as its field holds.
#include "ui/qt/OneLineLabel.h"

#include <QEvent>
#include <QFontMetrics>

COneLineLabel::COneLineLabel(QWidget* pParent) : QLabel(pParent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void COneLineLabel::SetFullText(const QString& text)
{
    m_fullText = text;
    Fit();
}

void COneLineLabel::resizeEvent(QResizeEvent* pEvent)
{
    QLabel::resizeEvent(pEvent);
    Fit();
}

void COneLineLabel::changeEvent(QEvent* pEvent)
{
    QLabel::changeEvent(pEvent);
    // A new font changes the text's width, so the fit is redone.
    if (pEvent->type() == QEvent::FontChange)
        Fit();
}

void COneLineLabel::Fit()
{
    // Elided to the width inside the margins, the text ends in an ellipsis only when it does not
    // fit whole.
    const QString shown =
        fontMetrics().elidedText(m_fullText, Qt::ElideRight, contentsRect().width(), Qt::TextSingleLine);
    if (shown != text())
        setText(shown);
    // An empty tooltip, when the text fits, shows none.
    setToolTip(shown == m_fullText ? QString() : m_fullText);
}
