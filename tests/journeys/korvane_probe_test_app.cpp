// A small widget application for the probe's own test: a window with a few named widgets.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setObjectName(QStringLiteral("probeWindow"));
    window.resize(300, 200);
    auto* button = new QPushButton(QStringLiteral("Press"), &window);
    button->setObjectName(QStringLiteral("probe.button"));
    button->setCheckable(true);
    button->setChecked(true);
    button->setGeometry(20, 30, 100, 40);
    auto* label = new QLabel(QStringLiteral("Some text"), &window);
    label->setObjectName(QStringLiteral("probe.label"));
    label->setGeometry(20, 100, 100, 20);
    label->setEnabled(false);
    auto* hidden = new QLineEdit(QStringLiteral("secret"), &window);
    hidden->setObjectName(QStringLiteral("probe.hidden"));
    hidden->hide();
    new QWidget(&window); // no name: never reported
    window.show();
    return app.exec();
}
