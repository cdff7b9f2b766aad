// The yardstick of the start-up bench: the least a Qt tray program does. An
// application object, a tray icon drawn from an SVG and a one-item menu.
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QMenu menu;
    menu.addAction(QStringLiteral("Выход"), &app, &QCoreApplication::quit);
    QSystemTrayIcon tray(QIcon(QStringLiteral(":/bare/tray.svg")));
    tray.setContextMenu(&menu);
    tray.show();
    return QApplication::exec();
}
