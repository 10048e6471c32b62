/*
 * Maps the failure codes of transfers, saved lists and protection to texts from the language
 * table, each with a Hungarian default. A '|' in a text marks a line break. The transfer and list
 * texts are returned with these marks still in them, for the caller to turn into line breaks,
 * while protectionFailureText returns a finished message.
 */
#include "TransferTexts.h"

#include "AppContext.h"

namespace {

QString filled(QString t, const QString& s) { return t.replace(QLatin1String("%s"), s); }

}  // namespace

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// at a new failure without a text. Until it gets one, it reads as the general write failure at the
// end.
QString transferFailureText(const AppContext& c, TTransferFailure f, const QString& hive) {
    switch (f) {
    case tfNone: return {};
    case tfDiskFull: return filled(c.LocalText("4965", "Megtelt a lemez, amelyen a cél kaptár van:|%s"), hive);
    case tfReadOnly: return filled(c.LocalText("4966", "A cél kaptár nem írható:|%s"), hive);
    case tfBusy: return filled(c.LocalText("4968", "A kaptárt egy másik program használja:|%s"), hive);
    // The wording names neither source nor target, so one text serves both; the hive's name tells
    // which it was.
    case tfSourceUnreadable:
    case tfTargetUnreadable: return filled(c.LocalText("4969", "A kaptár nem olvasható:|%s"), hive);
    case tfNotAHive: return filled(c.LocalText("4094", "A fájl nem kaptár, vagy nem olvasható:|%s"), hive);
    case tfCannotCreate: return filled(c.LocalText("220", "Nem lehet létrehozni a következő állományt: %s"), hive);
    // Here "%s" stands in the middle: the name gets a line of its own, followed by the advice.
    case tfDamaged:
        return filled(c.LocalText("6210", "A cél kaptár sérült, ezért semmi sem került bele:|%s|"
                                          "Nyissa meg, és futtassa rá a Kaptár karbantartása parancsot."),
                      hive);
    case tfNoRight:
        return filled(c.LocalText("6211", "Jelszó nélkül ehhez a kaptárhoz nincs joga, semmi sem került át:|%s"), hive);
    case tfWriteFailed: break;
    }
    return filled(c.LocalText("4967", "A cél kaptár írása nem sikerült:|%s"), hive);
}

QString savedListFailureText(const AppContext& c, TSavedListFailure f, const QString& file) {
    switch (f) {
    case slNone: return {};
    case slUnreadable: return filled(c.LocalText("6212", "A legyűjtés nem olvasható:|%s"), file);
    case slNotAList:
        return filled(c.LocalText("6213", "A fájl nem kaptár legyűjtés (nincs benne kaptár hivatkozás,|"
                                          "vagy olyan bájtokat tartalmaz, amelyek szövegben nem fordulnak elő):|%s"),
                      file);
    case slCannotWrite: return filled(c.LocalText("6214", "A legyűjtés nem írható ki:|%s"), file);
    case slNotAnsi:
        return filled(c.LocalText("6215", "A lista egy sora olyan karaktert tartalmaz,|amely nem rögzíthető:|%s"), file);
    }
    // Reached only by a value outside the cases above; the bare file name is then all the user
    // gets.
    return file;
}

// Gives lower-case fragments without a full stop, since they end another sentence.
QString rightsFailureText(const AppContext& c, TRightsFailure f) {
    switch (f) {
    case rfNone: return {};
    case rfNotAnsi: return c.LocalText("6220", "olyan karaktert tartalmaz, amely nem rögzíthető");
    case rfTooLong: return c.LocalText("6221", "20 karakternél hosszabb");
    case rfFieldStart: return c.LocalText("6222", "nem kezdődhet # vagy $ jellel");
    case rfNoHive: return c.LocalText("6223", "nincs nyitott kaptár");
    case rfReadOnly: return c.LocalText("6224", "a kaptár fájljai nem írhatók");
    case rfUnreadable: return c.LocalText("6225", "a kaptár jogosultság rekordja nem olvasható");
    case rfNotStored: break;
    }
    return c.LocalText("6226", "a kaptár nem fogadta el a jogosultság rekordot");
}

// rfNone is not filtered out: it gives the message with an empty reason, so call this only after a
// failure.
QString protectionFailureText(const AppContext& c, TRightsFailure f) {
    QString t = c.LocalText("4964", "A kaptár védelme nem tárolható:|%s");
    // With the default texts, rfTooLong gives two lines: "A kaptár védelme nem tárolható:" and "20
    // karakternél hosszabb".
    return t.replace(QLatin1String("%s"), rightsFailureText(c, f)).replace(QLatin1Char('|'), QLatin1Char('\n'));
}
