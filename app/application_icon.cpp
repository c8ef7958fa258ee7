/*
 * Offers the desktop theme's icon first and falls back on three PNG sizes built into the program.
 */
#include "app/application_icon.h"

QIcon applicationIcon()
{
    QIcon builtIn;
    for (const char* size : {"48x48", "64x64", "128x128"})
        builtIn.addFile(QStringLiteral(":/icons/%1/wrenfold-parser.png").arg(QLatin1String(size)));
    return QIcon::fromTheme(QStringLiteral("wrenfold-parser"), builtIn);
}
