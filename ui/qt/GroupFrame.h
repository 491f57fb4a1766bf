#pragma once
// Qt: a group box of a dialog template, as the dialog manager draws one.
#include <QRect>
#include <QString>
#include <QWidget>

// A frame whose top line runs through the middle of its title. It only
// draws: the controls it frames are the window's own, not its children, so
// they keep their template rectangles, and the mouse goes through it.
class CGroupFrame : public QWidget {
public:
    explicit CGroupFrame(QWidget* pParent);

    void SetTitle(const QString& title);

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    // Where the title is drawn, its erased background included.
    QRect TitleRect() const;

    QString m_title;
};
