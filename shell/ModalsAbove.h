// A dialog that waits for an answer stays above the windows that keep on top
// of everything (the player, the thumbnail viewer): without this the player
// left open covered the new item wizard, the collection or a file dialog that
// the user had to answer first.
#pragma once

#include <QObject>

class ModalsAbove : public QObject {
public:
    // Watches every window of the application while it lives.
    explicit ModalsAbove(QObject* parent = nullptr);
    ~ModalsAbove() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
