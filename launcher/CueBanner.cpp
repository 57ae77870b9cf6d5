/*
 * Shows a hint in a text field through an event filter on the widget that takes the focus. Set
 * applies the starting state, and eventFilter then blanks or restores the placeholder.
 */
#include "launcher/CueBanner.h"

#include <QEvent>
#include <QLineEdit>

CueBanner::CueBanner(QLineEdit* field, const QString& text) : QObject(field), field(field), text(text) {}

void CueBanner::Set(QLineEdit* field, QWidget* focus_owner, const QString& text)
{
    auto* banner = new CueBanner(field, text);
    focus_owner->installEventFilter(banner);
    // No focus event reports the present state, so it is read once here.
    field->setPlaceholderText(focus_owner->hasFocus() ? QString() : text);
}

bool CueBanner::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn)
        field->setPlaceholderText(QString());
    else if (event->type() == QEvent::FocusOut)
        field->setPlaceholderText(text);
    return QObject::eventFilter(watched, event);
}
