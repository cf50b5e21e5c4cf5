/*
 * Lays the spinner and the label in one row without outer margins; both are children of the note,
 * so they go with it, and the text also becomes the accessible name.
 */
#include "KorvaneBusyNote.h"

#include "KorvaneLabel.h"
#include "KorvaneSpinner.h"

#include <QHBoxLayout>

KorvaneBusyNote::KorvaneBusyNote(const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_spinner = new KorvaneSpinner(this);
    row->addWidget(m_spinner);
    m_label = new KorvaneLabel(text, KorvaneLook::TextStyle::callout, KorvaneLook::Role::secondary, {}, this);
    row->addWidget(m_label);
    setAccessibleName(text);
}

#include "moc_KorvaneBusyNote.cpp"
