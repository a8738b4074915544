// Prints the window's size and every named widget's rectangle within the
// window's client area as shell assignments, for tests/e2e/e2e.sh:
//   KX_WINDOW='568 599'
//   KX_btnGoFile='491 325 75 23'
// Run it with the same display and environment as the program under test.
#include "mainwindow.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTextStream>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    MainWindow window;
    // Showing lays the window out exactly as on screen; it is never mapped.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QCoreApplication::processEvents();

    QTextStream out(stdout);
    out << "KX_WINDOW='" << window.width() << ' ' << window.height() << "'\n";
    const QRegularExpression shellName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    int named = 0;
    for (QWidget *w : window.findChildren<QWidget *>()) {
        const QString name = w->objectName();
        // Qt's own inner widgets (qt_scrollarea_viewport...) are not the form's.
        if (!shellName.match(name).hasMatch() || name.startsWith(QLatin1String("qt_"))
            || !w->isVisibleTo(&window))
            continue;
        const QPoint at = w->mapTo(&window, QPoint(0, 0));
        out << "KX_" << name << "='" << at.x() << ' ' << at.y() << ' ' << w->width() << ' '
            << w->height() << "'\n";
        ++named;
    }
    out.flush();
    // A window without its form is no layout to test against.
    return named > 0 ? 0 : 1;
}
