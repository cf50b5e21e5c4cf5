// A small widget application for the probe's own test: a window with a few named widgets.
// With "moving", a second window holds a form field that moves without rest, and never back to
// where it was in the answer before; with "settling",
// that field moves for a while, and the window is painted only some time after it has come to
// rest (as a window laid out and painted late on a busy machine); it prints "painted" on its
// first paint. With "menu", the window's button has the keyboard focus until a named menu opens
// over it with its second entry highlighted.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

class PaintReportingWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!m_painted) {
            m_painted = true;
            std::puts("painted");
            std::fflush(stdout);
        }
        QWidget::paintEvent(event);
    }

private:
    bool m_painted = false;
};

// Runs a step whenever a socket has something to read, the probe's requests among them: however
// seldom a busy machine lets the timer run, two answers of the probe never find the field at rest.
class StepOnSocketActivity : public QObject {
public:
    StepOnSocketActivity(std::function<void()> step, QObject* parent) : QObject(parent), m_step(std::move(step)) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::SockAct)
            m_step();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_step;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("moving") || mode == QLatin1String("settling")) {
        const bool settles = mode == QLatin1String("settling");
        auto* window = new PaintReportingWindow;
        window->setObjectName(QStringLiteral("settlingWindow"));
        window->resize(300, 340);
        auto* field = new QWidget(window);
        field->setObjectName(QStringLiteral("settling.field"));
        field->setGeometry(20, 20, 200, 40);
        auto* editor = new QLineEdit(field);
        editor->setObjectName(QStringLiteral("formField.editor"));
        editor->setGeometry(10, 5, 180, 30);
        // Steps larger than the editor's margin in its field: between two looks at the
        // window, the editor may lie outside where the field was.
        constexpr int step = 12;
        constexpr int steps = 20;
        if (settles)
            window->setUpdatesEnabled(false);
        // Down one step at a time, back to the top after 500 steps (10 s of the timer): no two
        // answers a few steps apart see one place.
        constexpr int period = 500;
        auto* mover = new QTimer(window);
        mover->setInterval(20);
        auto count = std::make_shared<int>(0);
        const auto move = [=] {
            ++*count;
            field->move(20, 20 + step * (*count % period));
        };
        QObject::connect(mover, &QTimer::timeout, window, [=] {
            move();
            if (settles && *count == steps) {
                mover->stop();
                QTimer::singleShot(800, window, [window] { window->setUpdatesEnabled(true); });
            }
        });
        if (!settles)
            app.installEventFilter(new StepOnSocketActivity(move, &app));
        mover->start();
        window->show();
        return app.exec();
    }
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
    auto* notes = new QPlainTextEdit(QStringLiteral("two\nlines"), &window);
    notes->setObjectName(QStringLiteral("probe.notes"));
    notes->setGeometry(150, 30, 120, 60);
    new QWidget(&window); // no name: never reported
    window.show();
    if (mode == QLatin1String("menu")) {
        window.activateWindow();
        button->setFocus();
        auto* menu = new QMenu(&window);
        menu->setObjectName(QStringLiteral("probe.menu"));
        menu->addAction(QStringLiteral("First"));
        QAction* second = menu->addAction(QStringLiteral("Second"));
        // Once the window has the keyboard, so the menu opens over an active window.
        auto* opener = new QTimer(&window);
        opener->setInterval(20);
        QObject::connect(opener, &QTimer::timeout, &window, [&window, menu, second, opener] {
            if (!window.isActiveWindow())
                return;
            opener->stop();
            QTimer::singleShot(300, menu, [menu, second] {
                menu->popup(QPoint(50, 50));
                menu->setActiveAction(second);
            });
        });
        opener->start();
    }
    return app.exec();
}
