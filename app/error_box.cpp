/*
 * Shows a modal error message, with a caption cut from the program's path and a text passed
 * through mlstim, then restores the focus.
 */
#include "app/error_box.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

#include "language/messages.h"

QString ApplicationTitle(const QString& programPath)
{
    QString name = QFileInfo(programPath).fileName();
    // With no "." the whole name stays; "/bin/MyTool.v2.exe" is cut to "MyTool" and comes out as
    // "Mytool".
    name.truncate(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
    return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const QString& message)
{
    return QString::fromStdString(mlstim::ErrorBoxText(message.toStdString()));
}

void ShowErrorBox(QWidget* parent, const QString& message)
{
    // Taken before the box opens; a QPointer turns null if its widget is deleted while exec runs
    // its own event loop.
    QPointer<QWidget> active = QApplication::activeWindow();
    QPointer<QWidget> focus = QApplication::focusWidget();
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(QCoreApplication::applicationFilePath()),
                    ErrorBoxText(message), QMessageBox::Ok, parent);
    box.setObjectName("ErrorBox");
    box.exec();
    if (active) {
        active->activateWindow();
        QApplication::setActiveWindow(active);
    }
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}
