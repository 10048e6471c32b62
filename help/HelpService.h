// The program's help, application-wide: F1 in any window opens the page of
// the focused control's help context (the nearest "HelpContext" property up
// the parents, an open menu's highlighted item first, a window's class name
// when it carries no number), and a message box's Help request opens the page
// of its context. The viewer window is made on first use.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class AppContext;
class HelpCatalogue;
class TFormHelp;

class HelpService : public QObject {
    Q_OBJECT
public:
    // Installs itself as the application's event filter; one per run.
    explicit HelpService(const AppContext& context, QObject* parent = nullptr);
    ~HelpService() override;

    // The service of the run, or null.
    static HelpService* instance();

    // Opens the viewer at the page of a context number or topic name.
    bool showTopic(const QString& key);
    // The help key F1 would use with `start` focused: a context number, or
    // the class name of the window when nothing on the way carries one.
    QString keyFor(QObject* start) const;

    TFormHelp* viewer() const { return m_viewer.get(); }
    const HelpCatalogue& catalogue() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const AppContext& m_context;
    std::unique_ptr<HelpCatalogue> m_catalogue;
    std::unique_ptr<TFormHelp> m_viewer;
};

// HelpService::instance()->showTopic(key); false without a service.
bool showHelpTopic(const QString& key);
