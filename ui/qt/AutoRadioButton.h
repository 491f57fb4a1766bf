#pragma once
// Qt: an auto radio button of a dialog template, as the keyboard, the mouse
// and assistive technology see it.
#include <QRadioButton>

#include <functional>

// A click checks it (a checked one stays checked) and the arrow keys move
// through its group; the host clears the others of the group, which Qt's
// own exclusiveness cannot do across a group that may be cleared.
class CAutoRadioButton : public QRadioButton {
public:
    CAutoRadioButton(QWidget* pParent, std::function<void()> fnChosen, std::function<void(int)> fnArrow);

    // The width the button needs to show all of its text.
    int WidthForText() const;

protected:
    void nextCheckState() override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    std::function<void()> m_fnChosen;
    std::function<void(int)> m_fnArrow;
};
