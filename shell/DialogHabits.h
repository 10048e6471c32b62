// What every dialog of the program does as it shows:
// - a dialog that waits for an answer stays above the windows that keep on
//   top of everything (the player, the thumbnail viewer): without this the
//   player left open covered the new item wizard, the collection or a file
//   dialog that the user had to answer first;
// - a file dialog's sizes, kinds and dates show whole: their columns fit
//   their texts each time a folder has been read.
#pragma once

#include <QObject>

class QFileDialog;

class DialogHabits : public QObject {
public:
    // Watches every window of the application while it lives.
    explicit DialogHabits(QObject* parent = nullptr);
    ~DialogHabits() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Fits the detail columns of `dialog` (Qt's own, not the desktop's) to their
// texts whenever it has read a folder; once per dialog.
void fitFileColumns(QFileDialog& dialog);
