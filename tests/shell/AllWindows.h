// Every window a user meets, built on a started shell: the long-lived ones
// and one of each dialog, for the tests that walk them all.
#pragma once

#include "AppContext.h"
#include "ApplicationShell.h"
#include "LabelCatalogue.h"
#include "TBase.h"
#include "TFormCollect.h"
#include "TFormGroup.h"
#include "TFormHelp.h"
#include "TFormInput.h"
#include "TFormKalvorBrowser.h"
#include "TFormPassword.h"
#include "TFormPathEdit.h"
#include "TFormPlayer.h"
#include "TFormProjector.h"
#include "TFormSearch.h"
#include "TFormSetPassword.h"
#include "TFormUseCard.h"
#include "TFormView.h"
#include "TFormWizard.h"

#include <QListWidget>
#include <memory>
#include <vector>

// Builds one of each dialog with small sample data and lists them after the shell's main, search
// and player windows, so a test can walk all of them through one list. The shell must have been
// started, since its windows are fetched here. Only the dialogs are owned; the list holds plain
// pointers that are valid as long as this object and the shell.
struct AllWindows {
    AllWindows(AppContext& c, ApplicationShell& shell) {
        TFormKalvorBrowser* main = shell.mainWindow();
        list << main << main->searchWindow() << shell.player();
        keep.emplace_back(new TFormView(c, main, main->lbCards));
        keep.emplace_back(new TFormProjector(c, {"x\tPA0010001"}, 0, {}, {}, 300, main));
        keep.emplace_back(new TFormPathEdit(c, catalogue, nullptr, {"Minta"}, "Minta"));
        keep.emplace_back(new TFormWizard(c, nullptr));
        keep.emplace_back(new TFormCollect(c, {"Minta"}, "Minta", {"nyár"}));
        keep.emplace_back(new TFormInput(c));
        keep.emplace_back(new TFormSetPassword(c));
        keep.emplace_back(new TFormPassword(c.LocalText("227", "Jogosultság ellenőrzés"), "a", "b", nullptr,
                                            TFormPassword::textsOf(c)));
        keep.emplace_back(new TFormUseCard(c, "/tmp/a.jpg", "a.jpg", "/tmp"));
        keep.emplace_back(new TFormHelp(c));
        keep.emplace_back(new TFormGroup(c, 0, db, {"Minta"}, "Minta", {"PA0010001"}));
        for (auto& w : keep) list << w.get();
    }
    LabelCatalogue catalogue;
    TTBase db;
    // Declared after catalogue and db, so the dialogs that were given those go first. Some also
    // receive the main window, so destroy this object before the shell.
    std::vector<std::unique_ptr<QWidget>> keep;
    QList<QWidget*> list;
};
