#pragma once
// Qt: the user's input held back from every window while a long operation
// lets the window handle its messages.
#include <QObject>

class QEvent;

// While it exists, no click, key, wheel or context-menu request reaches any
// window: nothing can open a menu or a box (a nested modal loop that would
// stall the operation) or press a button. What is held is dropped: a click
// on a greyed button must not become a press once the button is enabled
// again, nor a key pressed meanwhile answer the box that reports the end.
class CInputHold : public QObject {
public:
    CInputHold();
    ~CInputHold() override;
    CInputHold(const CInputHold&) = delete;
    CInputHold& operator=(const CInputHold&) = delete;

    static bool IsUserInput(const QEvent& event);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
};
