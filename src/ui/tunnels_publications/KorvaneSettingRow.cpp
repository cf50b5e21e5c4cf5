/*
 * Lays out a titled switch whose on/off value lives only in the switch itself: reads and writes go
 * straight to it, and a user's toggle request is applied there before being announced.
 */
#include "KorvaneSettingRow.h"

#include "KorvaneLabel.h"
#include "KorvaneSwitch.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

KorvaneSettingRow::KorvaneSettingRow(const QString& title, const QString& subtitle, bool isOn, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    m_title = new KorvaneLabel(title, KorvaneLook::TextStyle::subheadline, KorvaneLook::Role::primary, QFont::Medium, this);
    m_subtitle = new KorvaneLabel(subtitle, KorvaneLook::TextStyle::caption, KorvaneLook::Role::secondary, std::nullopt, this);
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // Stretch 1 against the switch's 0 gives the texts the spare width.
    row->addLayout(texts, 1);

    m_switch = new KorvaneSwitch(KorvaneLook::Role::accent, this);
    m_switch->setAccessibleName(title);
    m_switch->setChecked(isOn);
    row->addWidget(m_switch, 0, Qt::AlignTop);

    connect(m_switch, &KorvaneSwitch::toggleRequested, this, [this](bool on) {
        // Set before the signal, so a directly connected slot reads the new value from isOn(), and
        // one that calls setOn() has the last word.
        m_switch->setChecked(on);
        emit isOnChanged(on);
    });
}

bool KorvaneSettingRow::isOn() const { return m_switch->isChecked(); }

void KorvaneSettingRow::setOn(bool on) { m_switch->setChecked(on); }

#include "moc_KorvaneSettingRow.cpp"
