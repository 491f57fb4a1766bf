// Qt: an auto radio button of a dialog template.
#include "ui/qt/AutoRadioButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

// Qt describes a checkable button that is not auto-exclusive as a check
// box; these buttons are exclusive through the host, and assistive
// technology must read them as radio buttons.
class CRadioButtonAccessible : public QAccessibleWidget {
public:
    // Passing the RadioButton role makes Qt report that role, not the check-box role it would
    // infer from the button.
    explicit CRadioButtonAccessible(CAutoRadioButton* pButton) : QAccessibleWidget(pButton, QAccessible::RadioButton) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = Button()->isChecked();
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        // With no accessible name set, the button's text as set serves as the name.
        if (t == QAccessible::Name && Button()->accessibleName().isEmpty())
            return Button()->text();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (Button()->isEnabled())
            names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        // click() runs nextCheckState, so acting through assistive technology checks the button
        // and tells the host, as a mouse click does.
        if (actionName == toggleAction() && Button()->isEnabled())
            Button()->click();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* RadioButtonAccessibleFactory(const QString&, QObject* pObject)
{
    // Any other object gets nullptr, which leaves it to Qt's other factories and built-in
    // interfaces.
    if (auto* pButton = dynamic_cast<CAutoRadioButton*>(pObject))
        return new CRadioButtonAccessible(pButton);
    return nullptr;
}

}  // namespace

CAutoRadioButton::CAutoRadioButton(QWidget* pParent, std::function<void()> fnChosen, std::function<void(int)> fnArrow)
    : QRadioButton(pParent), m_fnChosen(std::move(fnChosen)), m_fnArrow(std::move(fnArrow))
{
    setAutoExclusive(false);
    // Qt keeps a list of factories; taken out first, it holds this one once.
    QAccessible::removeFactory(RadioButtonAccessibleFactory);
    QAccessible::installFactory(RadioButtonAccessibleFactory);
}

int CAutoRadioButton::WidthForText() const
{
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = text();
    // A very wide rect keeps the contents rect from being clipped by the current width, so its
    // left edge is the indicator plus its spacing.
    option.rect = QRect(0, 0, QWIDGETSIZE_MAX / 2, height());
    const QRect contents = style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
    // One spare pixel keeps the last glyph from being cut: contents starting at 20 with 80 pixels
    // of text give 101.
    return contents.left() + fontMetrics().horizontalAdvance(text()) + 1;
}

void CAutoRadioButton::nextCheckState()
{
    // Checking, never toggling, leaves a checked button checked on a second click; the callback
    // then lets the host clear the group's others.
    setChecked(true);
    m_fnChosen();
}

void CAutoRadioButton::keyPressEvent(QKeyEvent* pEvent)
{
    // Up and Left step back, Down and Right forward; the host decides which button that lands on.
    switch (pEvent->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        m_fnArrow(-1);
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        m_fnArrow(+1);
        break;
    default:
        QRadioButton::keyPressEvent(pEvent);
        return;
    }
    // Accepted, an arrow key stops here and does not reach the dialog.
    pEvent->accept();
}
