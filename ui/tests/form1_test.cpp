// The main window driven through its real widgets: layout, focus, keys, and
// runs over a small match log in a temporary directory.
#include "ui/form1.h"

#include "child_process/child_process.h"
#include "child_process/refused_system_call.h"

#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

// The tests show a real Form1 and work it through key and mouse events, so its whole path from
// typed text to message box is exercised. A LogFixture lays out a log and its source files on
// disk, its paths are typed into the two fields, and a press of Command1 starts the run. That
// press blocks inside a modal box, so a ModalBoxAnswerer has to exist before it; its timer ticks
// in the box's own event loop. Afterwards the recorded boxes and the files in the output directory
// are compared with what the fixture expects.
const QString caption = QStringLiteral("Wrenfold Match.log parser");

// What a message box showed before it was answered.
struct ShownBox {
    QString title;
    QString text;
    // Tells the two outcomes apart: a completed run shows NoIcon, a failed one Critical.
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
};

// While it lives, answers every modal message box with OK and keeps what it showed.
class ModalBoxAnswerer {
public:
    ModalBoxAnswerer()
    {
        // A box's exec() does not return until it is answered, so the test cannot answer it after
        // the click; the timer does so from the nested event loop. The connection ends with
        // timer_, so the captured pointer does not outlive this object.
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        // The timer repeats, so a single answerer can handle several boxes in turn, as the test
        // with two clicks needs.
        timer_.start(10);
    }

    // The boxes answered so far, oldest first.
    const std::vector<ShownBox>& boxes() const { return boxes_; }

private:
    void answer()
    {
        // Between boxes there is no active modal widget; the cast then yields null and the tick
        // does nothing.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        // Recorded before the answer, because the answer ends exec() and the box is destroyed soon
        // after.
        boxes_.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
        // A box without an OK button is rejected instead, so an unexpected one cannot leave the
        // test waiting forever.
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }

    QTimer timer_;
    std::vector<ShownBox> boxes_;
};

QString withBackslashes(QString hostPath)
{
    // The parameter is a copy, so replacing in place leaves the caller's path as it was.
    return hostPath.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// The text a user types for a host path: "/tmp/x" becomes "C:\tmp\x".
QString driveStyle(const QString& hostPath)
{
    return QStringLiteral("C:") + withBackslashes(hostPath);
}

// A match log with one banner line and one entry per source file, each file
// holding its own relative path, and an empty output directory beside them.
class LogFixture {
public:
    explicit LogFixture(const QStringList& sourceFiles) : sourceCount_(int(sourceFiles.size()))
    {
        QDir root(dir_.path());
        root.mkdir(QStringLiteral("out"));
        // The banner counts as a parsed line but names no file, which is why the expected line
        // count is one above the file count.
        QByteArray log = "Quorvale Scrivelet file list\r\n";
        for (const QString& relative : sourceFiles) {
            const QString path = root.filePath(relative);
            // Opening a file for writing does not create its directories, so they are made first;
            // mkpath also succeeds when they already exist, as when two sources share one.
            root.mkpath(QFileInfo(path).path());
            writeFile(path, relative.toUtf8());
            // Entries are relative to the drive's root, which is "/" here.
            log += "." + withBackslashes(path).toLocal8Bit() + "\r\n";
        }
        // Written last, once every file it lists exists.
        writeFile(root.filePath(QStringLiteral("MATCH.LOG")), log);
    }

    QString logPath() const { return driveStyle(dir_.filePath(QStringLiteral("MATCH.LOG"))); }
    QString outputDir() const { return driveStyle(dir_.filePath(QStringLiteral("out"))); }

    // The completion message a run over this log must show.
    QString completionMessage() const
    {
        // With two source files this reads "parsed 3 lines and copied 2 files". The directory is
        // substituted last, so a percent sign and digit within it cannot be taken for a
        // placeholder.
        return QStringLiteral("Done, parsed %1 lines and copied %2 files to %3 !")
            .arg(sourceCount_ + 1)
            .arg(sourceCount_)
            .arg(outputDir());
    }

    // The names of the files in the output directory, sorted.
    QStringList copies() const { return QDir(dir_.filePath(QStringLiteral("out"))).entryList(QDir::Files, QDir::Name); }

    // The content of one copy, empty when there is none.
    QByteArray copy(const QString& name) const
    {
        QFile file(dir_.filePath(QStringLiteral("out/") + name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // ASSERT_TRUE needs a function returning void, which a constructor is not, hence this helper.
    // A failed open leaves just this function; the constructor carries on and the test is marked
    // as failed.
    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(content);
    }

    // Deletes the directory and its contents when destroyed, so a fixture must outlive both the
    // run and the checks on its copies.
    QTemporaryDir dir_;
    int sourceCount_;
};

// GoogleTest builds a new object of this class for each test, so each starts with a fresh form
// holding the default paths and with no state from earlier runs.
class Form1Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.show();
        // Input and geometry checks need a window that is really on screen. A fatal failure here
        // keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    template <typename Control>
    Control* control(const char* name)
    {
        // Finds the control by object name and type, and returns null when either does not match;
        // the typing and clicking helpers use the result unchecked.
        return form.findChild<Control*>(QLatin1String(name));
    }

    // Replaces a field's text by typing, as a user would.
    void typeInto(const char* fieldName, const QString& text)
    {
        QLineEdit* field = control<QLineEdit>(fieldName);
        field->setFocus();
        field->selectAll();
        // Clears the selected text before typing, so that an empty new text leaves the field empty
        // instead of keeping the old path.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    void typePaths(const LogFixture& fixture)
    {
        typeInto("Text1", fixture.logPath());
        typeInto("Text2", fixture.outputDir());
    }

    // Returns only after the run has ended and its box has been answered, so the boxes can be
    // checked directly afterwards.
    void clickCommand1() { QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton); }

    Form1 form;
};

// The text a control shows, whatever its kind.
QString shownText(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(widget))
        return field->text();
    if (const auto* button = qobject_cast<const QPushButton*>(widget))
        return button->text();
    // An empty list gives an empty string, matching its row in the layout table; a list with items
    // gives a text that no row expects.
    if (const auto* list = qobject_cast<const QListWidget*>(widget))
        return list->count() == 0 ? QString() : QStringLiteral("<items>");
    return QStringLiteral("<unknown kind>");
}

TEST_F(Form1Test, ControlsSitAtTheirPlacesWithTheirTextsAtAnySize)
{
    struct Row {
        const char* name;
        const char* kind;
        QRect geometry;
        QString text;
    };
    // Pixel values of the form's twips divided by 15: Label2 is 4215 by 255 twips, so 281 by 17
    // pixels, and lstMusic starts at 7320 / 15 = 488.
    const Row rows[] = {
        {"Label1", "QLabel", {0, 0, 345, 33}, "Quorvale Scrivelet (Wrenfold) MATCH.LOG parser by Pellwick"},
        {"Label2", "QLabel", {0, 40, 281, 17}, "Match.log path WITH drive  (e.g. C:\\MATCH.LOG)"},
        {"Text1", "QLineEdit", {0, 56, 345, 19}, "C:\\MATCH.LOG"},
        {"Label3", "QLabel", {0, 112, 321, 17}, "Output directory (HAS to exist!!!) (e.g. C:\\Wrenfolded)"},
        {"Text2", "QLineEdit", {0, 136, 345, 19}, "C:\\Wrenfolded"},
        {"Command1", "QPushButton", {0, 160, 345, 25}, "Parse and copy"},
        {"lstMusic", "QListWidget", {488, 56, 65, 30}, ""},
    };
    EXPECT_EQ(form.windowTitle(), caption);
    EXPECT_EQ(form.size(), QSize(346, 186));
    EXPECT_EQ(form.lstMusic(), control<QListWidget>("lstMusic"));

    // The first size is the form's own, 5190 / 15 by 2790 / 15. The larger one shows that controls
    // neither move nor stretch with the window.
    for (const QSize size : {QSize(346, 186), QSize(800, 500)}) {
        form.resize(size);
        QCoreApplication::processEvents();
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << " at " << size.width() << "x" << size.height());
            const QWidget* widget = control<QWidget>(row.name);
            ASSERT_NE(widget, nullptr);
            EXPECT_TRUE(widget->inherits(row.kind));
            EXPECT_EQ(widget->geometry(), row.geometry);
            EXPECT_EQ(shownText(widget), row.text);
            // True at both sizes, although lstMusic at x = 488 lies outside a window 346 wide:
            // isVisible() tells whether a widget is shown, not whether it is within view.
            EXPECT_TRUE(widget->isVisible());
        }
    }
}

TEST_F(Form1Test, EveryCaptionFitsItsControlInTheFontUsed)
{
    for (const char* name : {"Label1", "Label2", "Label3"}) {
        SCOPED_TRACE(name);
        const QLabel* label = control<QLabel>(name);
        EXPECT_EQ(label->font().family(), QApplication::font().family());
        // Measured the way the label lays its text out. For the wrapped Label1 the height is the
        // tight limit, since extra words add lines; for the unwrapped labels it is the width.
        const int flags = Qt::AlignLeft | Qt::AlignTop | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = QFontMetrics(label->font()).boundingRect(label->contentsRect(), flags, label->text());
        EXPECT_LE(needed.width(), label->contentsRect().width());
        EXPECT_LE(needed.height(), label->contentsRect().height());
    }
    for (const char* name : {"Text1", "Text2"}) {
        SCOPED_TRACE(name);
        const QLineEdit* field = control<QLineEdit>(name);
        QStyleOptionFrame frame;
        frame.initFrom(field);
        // initFrom() does not set the frame width, and without it the style would not take the
        // frame off the text area.
        frame.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, field);
        const QRect textArea = field->style()->subElementRect(QStyle::SE_LineEditContents, &frame, field);
        const QFontMetrics metrics(field->font());
        EXPECT_LE(metrics.height(), textArea.height());
        EXPECT_LE(metrics.horizontalAdvance(field->text()), textArea.width());
    }
    const QPushButton* command1 = control<QPushButton>("Command1");
    const QFontMetrics buttonMetrics(command1->font());
    EXPECT_LT(buttonMetrics.horizontalAdvance(command1->text()), command1->width());
    EXPECT_LT(buttonMetrics.height(), command1->height());
}

TEST_F(Form1Test, FocusStartsInText1AndTabsThroughFieldsButtonAndList)
{
    // Only an active window has a focus widget; before that, focusWidget() could be null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_EQ(QApplication::focusWidget(), control<QWidget>("Text1"));
    // Ends on Text1 again to show that the chain wraps round after the list.
    for (const char* next : {"Text2", "Command1", "lstMusic", "Text1"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QLatin1String(next));
    }
    // Labels are created between the fields and so stand in the focus chain too; Tab passes over
    // them because of this policy.
    for (const char* name : {"Label1", "Label2", "Label3"})
        EXPECT_EQ(control<QWidget>(name)->focusPolicy(), Qt::NoFocus) << name;
}

TEST_F(Form1Test, FieldsAreLabelledByTheirCaptionsForAssistiveTechnology)
{
    const struct {
        const char* field;
        const char* label;
    } rows[] = {{"Text1", "Label2"}, {"Text2", "Label3"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.field);
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(control<QLineEdit>(row.field));
        QAccessibleInterface* label = QAccessible::queryAccessibleInterface(control<QLabel>(row.label));
        ASSERT_NE(field, nullptr);
        const auto labelledBy = field->relations(QAccessible::Label);
        ASSERT_EQ(labelledBy.size(), 1);
        // Comparing pointers works because Qt caches one accessible interface per object.
        EXPECT_EQ(labelledBy.front().first, label);
        EXPECT_EQ(field->text(QAccessible::Name), control<QLabel>(row.label)->text());
    }
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(control<QListWidget>("lstMusic"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Background music"));
}

TEST_F(Form1Test, TheWindowIsAFrameNamedByItsTitleForAssistiveTechnology)
{
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form);
    ASSERT_NE(window, nullptr);
    // Window is what the AT-SPI bridge shows as a frame.
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), caption);
    // Three labels, two fields, the button and the list.
    EXPECT_EQ(window->childCount(), 7);
    // A Form1 inside another window is no frame of its own.
    QWidget outer;
    // The parent is given at construction, so this form is not a window when first queried, and
    // the form's own factory declines it. outer owns and deletes it.
    auto* inner = new Form1(&outer);
    QAccessibleInterface* innerInterface = QAccessible::queryAccessibleInterface(inner);
    ASSERT_NE(innerInterface, nullptr);
    EXPECT_NE(innerInterface->role(), QAccessible::Window);
}

TEST_F(Form1Test, EnterAndEscapeInTheFieldsStartNothing)
{
    const LogFixture fixture({QStringLiteral("GAME/TRACK01.BIN")});
    // Valid paths, so a run started by mistake would copy a file and show a box rather than pass
    // unnoticed.
    typePaths(fixture);
    const ModalBoxAnswerer answerer;
    for (const char* name : {"Text1", "Text2"}) {
        QLineEdit* field = control<QLineEdit>(name);
        field->setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(field, key);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(answerer.boxes().empty());
    EXPECT_TRUE(fixture.copies().isEmpty());
    EXPECT_TRUE(form.isVisible());
}

TEST_F(Form1Test, ClickCopiesTheListedFilesAndShowsTheCompletionMessage)
{
    const LogFixture fixture({QStringLiteral("GAME/TRACK01.BIN"), QStringLiteral("GAME/DATA/TRACK02.BIN")});
    typePaths(fixture);
    const ModalBoxAnswerer answerer;
    clickCommand1();

    // Fatal, because front() on an empty vector is undefined.
    ASSERT_EQ(answerer.boxes().size(), 1u);
    const ShownBox& box = answerer.boxes().front();
    EXPECT_EQ(box.text, fixture.completionMessage());
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(box.title, caption);
    // Sources from different directories land side by side: the copies keep their file names but
    // not their subdirectories.
    EXPECT_EQ(fixture.copies(), QStringList({"TRACK01.BIN", "TRACK02.BIN"}));
    EXPECT_EQ(fixture.copy(QStringLiteral("TRACK02.BIN")), "GAME/DATA/TRACK02.BIN");
    EXPECT_TRUE(form.isVisible());
}

// A log that cannot be opened: the box gives the cause, and no completion
// message says "Done".
TEST_F(Form1Test, LogThatCannotBeOpenedOrReadShowsTheErrorBoxAndNoCompletionMessage)
{
    const LogFixture fixture({QStringLiteral("GAME/TRACK01.BIN")});
    const QString missing = fixture.outputDir() + QStringLiteral("\\ABSENT.LOG");
    const struct {
        const char* name;
        QString logPath;
        QString message;
    } rows[] = {
        {"empty path", QString(), QStringLiteral("Could not open the match log \"\": no path was given.")},
        {"no such file", missing,
         QStringLiteral("Could not open the match log \"%1\": the file was not found.").arg(missing)},
        {"a file of a pseudo file system", QStringLiteral("/proc/self/status"),
         QStringLiteral("Could not open the match log \"/proc/self/status\": it is on a pseudo file system.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        typePaths(fixture);
        typeInto("Text1", row.logPath);
        const ModalBoxAnswerer answerer;
        clickCommand1();

        ASSERT_EQ(answerer.boxes().size(), 1u);
        const ShownBox& box = answerer.boxes().front();
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_EQ(box.title, caption);
        EXPECT_EQ(box.text, row.message);
        EXPECT_TRUE(fixture.copies().isEmpty());
        EXPECT_TRUE(form.isVisible());
    }
}

// A log that cannot be read to its end, each read failing as a failing
// disk's would: the box gives the cause and the figures until then, and no
// completion message says "Done".
TEST_F(Form1Test, LogThatCannotBeReadShowsTheErrorBoxAndNoCompletionMessage)
{
    const LogFixture fixture({QStringLiteral("GAME/TRACK01.BIN")});
    const QString message =
        QStringLiteral(
            "Could not read the match log \"%1\" to its end: input/output error. Until then, parsed "
            "0 lines and copied 0 files to %2.")
            .arg(fixture.logPath(), fixture.outputDir());
    const auto outcome = wrenfold::child::runBody([&] {
        if (!wrenfold::child::refuseSystemCall(SYS_pread64, EIO))
            return 125;
        typePaths(fixture);
        const ModalBoxAnswerer answerer;
        clickCommand1();
        const auto& boxes = answerer.boxes();
        const bool shown = boxes.size() == 1 && boxes.front().icon == QMessageBox::Critical &&
                           boxes.front().text == message && fixture.copies().isEmpty();
        if (!shown && !boxes.empty())
            std::fprintf(stderr, "the box said: %s\n", qPrintable(boxes.front().text));
        return shown ? 0 : 1;
    });
    ASSERT_NE(outcome.exitStatus, 125) << "cannot filter system calls here";
    EXPECT_EQ(outcome.exitStatus, 0);
}

TEST_F(Form1Test, SecondClickRunsAfreshWithTheEditedPaths)
{
    const LogFixture first({QStringLiteral("A/FIRST.BIN")});
    const LogFixture second({QStringLiteral("B/ONE.BIN"), QStringLiteral("B/C/TWO.BIN"), QStringLiteral("THREE.BIN")});
    // Shared by both runs, so the order of its boxes is the order of the clicks.
    const ModalBoxAnswerer answerer;
    typePaths(first);
    clickCommand1();
    typePaths(second);
    clickCommand1();

    ASSERT_EQ(answerer.boxes().size(), 2u);
    EXPECT_EQ(answerer.boxes()[0].text, first.completionMessage());
    EXPECT_EQ(answerer.boxes()[1].text, second.completionMessage());
    // Checked after the second run, to show that it added nothing to the first output directory.
    EXPECT_EQ(first.copies(), QStringList({"FIRST.BIN"}));
    EXPECT_EQ(second.copies(), QStringList({"ONE.BIN", "THREE.BIN", "TWO.BIN"}));
}

// Does not use Form1Test, whose SetUp shows the form before a handler could be connected to load.
TEST(Form1Moments, LoadComesOnceBeforeTheWindowIsMappedAndUnloadOnClose)
{
    Form1 form;
    int loads = 0;
    int unloads = 0;
    bool mappedAtLoad = false;
    QObject::connect(&form, &Form1::load, [&] {
        ++loads;
        // The native window may not exist yet when load arrives; a null handle counts as not
        // mapped.
        mappedAtLoad = form.windowHandle() != nullptr && form.windowHandle()->isVisible();
    });
    QObject::connect(&form, &Form1::unload, [&] { ++unloads; });

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Hiding and showing again sends a second show event, which must not raise load again, and
    // hiding alone must not raise unload.
    form.hide();
    form.show();
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(mappedAtLoad);
    EXPECT_EQ(unloads, 0);

    EXPECT_TRUE(form.close());
    EXPECT_EQ(unloads, 1);
}

}  // namespace

TEST_F(Form1Test, ReturnEnterAndSpaceOnTheFocusedButtonPressIt)
{
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } rows[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
        {"Space", Qt::Key_Space, Qt::NoModifier},
    };
    for (const auto& row : rows) {
        // New for each row, so a copy left by an earlier key cannot make a later one pass.
        const LogFixture fixture({QStringLiteral("GAME/TRACK01.BIN")});
        typePaths(fixture);
        const ModalBoxAnswerer answerer;
        QPushButton* command1 = control<QPushButton>("Command1");
        // Needed after typing, which leaves the focus in Text2.
        command1->setFocus();
        // Sends press and release: Return and Enter act on the press through the event filter,
        // while Space clicks on the release. Exactly one box afterwards shows that a key does not
        // start two runs.
        QTest::keyClick(command1, row.key, row.modifiers);
        QCoreApplication::processEvents();
        ASSERT_EQ(answerer.boxes().size(), 1u) << row.name;
        EXPECT_EQ(answerer.boxes().front().text, fixture.completionMessage()) << row.name;
        EXPECT_EQ(fixture.copies(), QStringList({"TRACK01.BIN"})) << row.name;
    }
}
