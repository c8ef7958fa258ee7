#include "ui/form1.h"

#include "core/run.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

#include <string>

namespace {

// The window's places and sizes are kept in twips at 15 twips per pixel.
constexpr int twipsPerPixel = 15;

void place(QWidget* widget, int leftTwips, int topTwips, int widthTwips, int heightTwips)
{
    widget->setGeometry(leftTwips / twipsPerPixel, topTwips / twipsPerPixel, widthTwips / twipsPerPixel,
                        heightTwips / twipsPerPixel);
}

QLabel* addLabel(QWidget* parent, const char* name, const QString& caption)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// The caption becomes the field's buddy, so assistive technology announces the
// field by it; with no access key in the caption, the buddy adds no shortcut.
QLineEdit* addTextField(QWidget* parent, const char* name, const QString& text, QLabel* caption)
{
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(QLatin1String(name));
    caption->setBuddy(field);
    return field;
}

std::string localText(const QLineEdit* field)
{
    return field->text().toLocal8Bit().toStdString();
}

QString fromLocal(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// A top-level Form1 is a frame to assistive technology, named by its title;
// a plain widget would be a filler.
QAccessibleInterface* accessibleForm1(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (className != QLatin1String("Form1") || widget == nullptr || !widget->isWindow())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

}  // namespace

Form1::Form1(QWidget* parent) : QWidget(parent)
{
    static const bool accessibleFactoryInstalled = [] {
        QAccessible::installFactory(accessibleForm1);
        return true;
    }();
    (void)accessibleFactoryInstalled;
    setWindowTitle(QStringLiteral("Wrenfold Match.log parser"));
    // The toolkit's usual 9 points clip Label2 and Label3 at their fixed widths;
    // the classic 8-point dialog size of the same family lets every caption fit.
    QFont dialogFont = QApplication::font();
    dialogFont.setPointSize(8);
    setFont(dialogFont);
    resize(5190 / twipsPerPixel, 2790 / twipsPerPixel);

    // Created in tab-index order: the focus chain follows creation order.
    QLabel* label1 =
        addLabel(this, "Label1", QStringLiteral("Quorvale Scrivelet (Wrenfold) MATCH.LOG parser by Pellwick"));
    label1->setWordWrap(true);
    place(label1, 0, 0, 5175, 495);

    QLabel* label2 = addLabel(this, "Label2", QStringLiteral("Match.log path WITH drive  (e.g. C:\\MATCH.LOG)"));
    place(label2, 0, 600, 4215, 255);

    Text1_ = addTextField(this, "Text1", QStringLiteral("C:\\MATCH.LOG"), label2);
    place(Text1_, 0, 840, 5175, 285);

    QLabel* label3 =
        addLabel(this, "Label3", QStringLiteral("Output directory (HAS to exist!!!) (e.g. C:\\Wrenfolded)"));
    place(label3, 0, 1680, 4815, 255);

    Text2_ = addTextField(this, "Text2", QStringLiteral("C:\\Wrenfolded"), label3);
    place(Text2_, 0, 2040, 5175, 285);

    auto* command1 = new QPushButton(QStringLiteral("Parse and copy"), this);
    command1->setObjectName(QStringLiteral("Command1"));
    // Never the default button: Enter in a path field must not start a run.
    // Return and keypad Enter on the focused button press it, as Space does.
    command1->setAutoDefault(false);
    command1->installEventFilter(this);
    place(command1, 0, 2400, 5175, 375);
    connect(command1, &QPushButton::clicked, this, &Form1::command1Click);

    lstMusic_ = new QListWidget(this);
    lstMusic_->setObjectName(QStringLiteral("lstMusic"));
    // It takes the focus but has no caption of its own to be announced by.
    lstMusic_->setAccessibleName(QStringLiteral("Background music"));
    place(lstMusic_, 7320, 840, 975, 450);

    Text1_->setFocus();
}

QListWidget* Form1::lstMusic() const
{
    return lstMusic_;
}

void Form1::showEvent(QShowEvent* event)
{
    // The first non-spontaneous show comes before the native window is mapped.
    if (!loaded_ && !event->spontaneous()) {
        loaded_ = true;
        emit load();
    }
    QWidget::showEvent(event);
}

void Form1::closeEvent(QCloseEvent* event)
{
    emit unload();
    event->accept();
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            static_cast<QPushButton*>(watched)->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::command1Click()
{
    const std::string logPath = localText(Text1_);
    const std::string outputDir = localText(Text2_);
    const wrenfold::RunResult result = wrenfold::parseAndCopy(logPath, outputDir);
    const QString text = fromLocal(wrenfold::resultText(result, logPath, outputDir));
    if (result.status.ok()) {
        QMessageBox done(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
        done.exec();
    } else {
        QMessageBox::critical(this, windowTitle(), text);
    }
}
