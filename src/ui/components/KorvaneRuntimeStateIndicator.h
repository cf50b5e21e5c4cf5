#pragma once

#include "KorvaneLook.h"

#include <QWidget>

class QTimer;

// The 16 × 16 status glyph at the start of every tunnel and publication row: a spinner while
// the item starts, the "nosign" symbol while it is blocked, otherwise a 9-pixel dot coloured by
// its state, with a tooltip that explains the state. A pure function of its inputs.
class KorvaneRuntimeStateIndicator : public QWidget {
    Q_OBJECT

public:
    // The texts that depend on the kind of item.
    struct Vocabulary {
        QString startingHelp;
        QString blockedHelp;
        bool operator==(const Vocabulary&) const = default;
    };

    // What the row knows of its item. `state` is the service's word, compared exactly.
    struct Inputs {
        bool disabled = false;
        QString state;
        QString lastError;
        int activeConns = 0;
        bool unreachable = false;
        Vocabulary vocabulary;
        bool operator==(const Inputs&) const = default;
    };

    enum class Content { spinner, blocked, dot };

    explicit KorvaneRuntimeStateIndicator(QWidget* parent = nullptr);
    explicit KorvaneRuntimeStateIndicator(Inputs inputs, QWidget* parent = nullptr);

    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return m_inputs; }

    static Content content(const Inputs& inputs);
    // The dot's colour in an appearance (meaningful when the content is a dot).
    static QColor dotColor(const Inputs& inputs, const KorvaneLook::Colors& colors);
    // The tooltip, plain text.
    static QString helpText(const Inputs& inputs);

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateAnimation();

    Inputs m_inputs;
    QTimer* m_spin = nullptr;
    int m_spinStep = 0;
};
