// The start-up splash: a borderless, stay-on-top, screen-centred 400 x 300
// window with the program's logo. The main window's timer closes it.
#pragma once

#include <QStringList>
#include <QWidget>

class TFormSplash : public QWidget {
    Q_OBJECT
public:
    TFormSplash();

protected:
    void paintEvent(QPaintEvent*) override;
};

// True when an argument after the program name reads "/NOSPLASH" once
// upper-cased; "/NOSPLASH=1" and the like do not count.
bool noSplashRequested(const QStringList& arguments);
