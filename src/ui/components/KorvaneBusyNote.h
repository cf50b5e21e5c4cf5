#pragma once

#include <QWidget>

class KorvaneLabel;
class KorvaneSpinner;

// The progress note at the left of a confirmation's button row while an operation runs: the
// small spinner followed by a text ("Stopping Korvane...") in the callout font, secondary colour.
// Its owner shows it only while the operation runs.
class KorvaneBusyNote : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneBusyNote(const QString& text, QWidget* parent = nullptr);

    KorvaneLabel* label() const { return m_label; }
    KorvaneSpinner* spinner() const { return m_spinner; }

private:
    KorvaneSpinner* m_spinner = nullptr;
    KorvaneLabel* m_label = nullptr;
};
