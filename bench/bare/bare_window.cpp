// The bare side of the start-up benchmark: a QApplication and one empty window, nothing else. Reports
// its first and settled frames as the client side does, and quits.
#include "../StartupWatch.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int quietMs = argc > 1 ? QByteArray(argv[1]).toInt() : 300;
    QWidget w;
    Bench::StartupWatch watch(quietMs, [&w] { return w.isVisible(); });
    app.installEventFilter(&watch);
    w.resize(414, 736);
    w.show();
    return QApplication::exec();
}
