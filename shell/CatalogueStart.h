// Opening the label catalogue when the program starts. A catalogue that
// cannot be created and one that is there but damaged are told apart; for a
// damaged one the user is offered the store's repair.
#pragma once

class AppContext;
class LabelCatalogue;
class QWidget;

// Opens the catalogue at the data root, asking and reporting with `owner` as
// the boxes' owner. False when the program cannot run without it (the user
// has been told why).
bool openCatalogueAtStart(QWidget* owner, const AppContext& context, LabelCatalogue& catalogue);
