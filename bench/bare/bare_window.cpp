// The bare side of the start-up benchmark: a QApplication and one empty window, nothing else. Says
// "ready" once its first frame is painted and quits, as the client side does.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (armed && e->type() == QEvent::Paint && o->isWidgetType() &&
            static_cast<QWidget*>(o)->window()->isVisible()) {
            armed = false;
            QTimer::singleShot(0, qApp, [] {
                std::fputs("ready\n", stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }
    bool armed = true;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    FirstPaint probe;
    app.installEventFilter(&probe);
    QWidget w;
    w.resize(414, 736);
    w.show();
    return QApplication::exec();
}
