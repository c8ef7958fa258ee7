// The application's one window: the two path fields and the button that starts
// a parse-and-copy run, plus the load and unload moments other modules hook into.
#pragma once

#include <QWidget>

class QLineEdit;
class QListWidget;

class Form1 : public QWidget {
    Q_OBJECT

public:
    // Builds the window with both default paths filled in; it is not shown yet.
    explicit Form1(QWidget* parent = nullptr);

    // The list the music module keeps its tune in; placed outside the first
    // client area, so it shows only when the window is made wide enough.
    QListWidget* lstMusic() const;

signals:
    // Raised once, when the window is first shown but before it is on screen,
    // so a handler may still end the process with nothing visible.
    void load();
    // Raised when the window closes; closing is never refused.
    void unload();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Return and keypad Enter on the button press it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void command1Click();

private:
    QLineEdit* Text1_;
    QLineEdit* Text2_;
    QListWidget* lstMusic_;
    bool loaded_ = false;
};
