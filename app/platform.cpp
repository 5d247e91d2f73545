/*
 * Chooses the save field's initial path when the program is compiled.
 */
#include "app/platform.h"

QString DefaultSavePath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\stimulus.bmp");
#else
    return QStringLiteral("stimulus.bmp");
#endif
}
