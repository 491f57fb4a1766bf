#pragma once
// Qt: a one-line static text that shows as much as its field holds.
#include <QLabel>
#include <QString>

// A text too long for the field ends in "…" and shows whole as the field's
// tooltip; it is fitted again whenever the field's size or font changes.
class COneLineLabel : public QLabel {
public:
    explicit COneLineLabel(QWidget* pParent);

    void SetFullText(const QString& text);
    const QString& FullText() const { return m_fullText; }

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    void Fit();

    QString m_fullText;
};
