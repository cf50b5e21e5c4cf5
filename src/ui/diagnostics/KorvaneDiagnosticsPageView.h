#pragma once

#include <QWidget>

class KorvaneDiagnosticsContentView;
class KorvaneStore;
class QScrollArea;

// The settings window's "Diagnostics" page: the route diagnostic with its title, in a scrolling
// column. objectName "diagnostics.page".
class KorvaneDiagnosticsPageView final : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneDiagnosticsPageView(KorvaneStore& store, QWidget* parent = nullptr);

    KorvaneDiagnosticsContentView* content() const { return m_content; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KorvaneDiagnosticsContentView* m_content = nullptr;
    QScrollArea* m_scroll = nullptr;
};
