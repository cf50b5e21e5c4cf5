#pragma once

#include <QWidget>

class QVBoxLayout;

// A floating panel: a top-level tool window that stays above other windows, painted in the
// window background colour and centred on the screen that holds the pointer when it is shown.
// It deletes itself when closed, so a presenter's QPointer to it forgets it then.
//
// By default the panel takes its content's fitting size and follows it when the content asks for
// another; setFixedPanelSize() pins it instead.
class KorvanePanel : public QWidget {
    Q_OBJECT

public:
    explicit KorvanePanel(const QString& title, QWidget* parent = nullptr);

    // Puts `content` in the panel (the panel owns it), replacing any earlier content.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Keeps the panel at this size whatever its content asks for.
    void setFixedPanelSize(QSize size);

    // Shows the panel centred on the pointer's screen, in front and active.
    void present();
    // Brings a panel that is already shown to the front and makes it active.
    void bringForward();

signals:
    // The panel is closing, whichever way: its title-bar button, close() or the window manager.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    bool m_closingEmitted = false;
};

// Moves a top-level window so that it is centred on the available area of the screen that holds
// the pointer (the primary screen when none does).
void korvaneCenterOnPointerScreen(QWidget* window);
