// Which icon the windows get: the icon theme's where it has one, else the
// one built into the program.
#include "app/application_icon.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

// An icon theme in a temporary folder, holding a plain red 48-pixel icon
// under the application's name when asked to.
class IconTheme {
public:
    explicit IconTheme(bool withApplicationIcon)
    {
        QDir theme(dir_.filePath(QStringLiteral("hicolor")));
        theme.mkpath(QStringLiteral("48x48/apps"));
        QFile index(theme.filePath(QStringLiteral("index.theme")));
        EXPECT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
        index.close();
        if (withApplicationIcon) {
            QImage red(48, 48, QImage::Format_RGB32);
            red.fill(Qt::red);
            EXPECT_TRUE(red.save(theme.filePath(QStringLiteral("48x48/apps/wrenfold-parser.png"))));
        }
        QIcon::setThemeSearchPaths({dir_.path()});
        QIcon::setThemeName(QStringLiteral("hicolor"));
    }

private:
    QTemporaryDir dir_;
};

QRgb centre(const QIcon& icon)
{
    return icon.pixmap(48, 48).toImage().pixel(24, 24);
}

TEST(ApplicationIcon, ComesFromTheIconThemeWhereItHasOne)
{
    const IconTheme theme(true);
    EXPECT_EQ(centre(applicationIcon()), QColor(Qt::red).rgb());
}

TEST(ApplicationIcon, FallsBackOnTheBuiltInOneInEverySize)
{
    const IconTheme theme(false);
    const QIcon icon = applicationIcon();
    EXPECT_EQ(icon.availableSizes(), QList<QSize>({{48, 48}, {64, 64}, {128, 128}}));
    EXPECT_EQ(centre(icon), QImage(QStringLiteral(":/icons/48x48/wrenfold-parser.png")).pixel(24, 24));
    EXPECT_NE(centre(icon), QColor(Qt::red).rgb());
}

}  // namespace
