// Qt: the user's input held back from every window.
#include "ui/qt/InputHold.h"

#include <QCoreApplication>
#include <QEvent>

CInputHold::CInputHold()
{
    // A filter on the application instance sees the events of every object before they are
    // delivered.
    QCoreApplication::instance()->installEventFilter(this);
}

CInputHold::~CInputHold()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool CInputHold::IsUserInput(const QEvent& event)
{
    // Moves and hovers only repaint; what can act is held.
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    // Shortcut events are held too, so a key sequence cannot trigger an action by that route.
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

bool CInputHold::eventFilter(QObject*, QEvent* pEvent)
{
    // Returning true stops the event there, so it is discarded; paints, timers and posted events
    // return false and go on.
    return IsUserInput(*pEvent);
}
