#pragma once
#include <QObject>
#include <QString>

class QLineEdit;

// A grey hint shown in an empty field while the field does not have the
// keyboard focus (Qt's own placeholder stays visible with the focus).
class CueBanner : public QObject
{
    Q_OBJECT

public:
    /// Shows text in field; focus changes are watched on focus_owner, which is
    /// the field itself or the combo box the field belongs to. Owned by field.
    static void Set(QLineEdit* field, QWidget* focus_owner, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CueBanner(QLineEdit* field, const QString& text);

    QLineEdit* field;
    QString text;
};
