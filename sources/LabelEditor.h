// The label catalogue as the path editor changes it, record by record, and
// the detection of the labels a hive uses. No widgets: the dialog calls these
// and shows their results.
#pragma once

#include <QString>
#include <QStringList>

#include "LabelCatalogue.h"
#include "TBase.h"

class AppContext;

// The user's message for a refused label name, from the language table.
QString labelProblemText(AppContext& context, const TLabelProblem& problem);
// labelNameProblem's message for `label`, empty when the label is sound.
QString labelProblemText(AppContext& context, const QString& label);

class TLabelEditor {
public:
    explicit TLabelEditor(TTBase& catalogue) : m_cds(catalogue) {}

    // Reads the label's record, which becomes the catalogue's current record;
    // false (and no folders) when it has none.
    // `label` is taken by value: callers pass currentLabel(), which is cleared first.
    bool readLabel(QString label, QStringList& folders);
    // The last read label, "" when the last read failed.
    QString currentLabel() const { return m_current; }
    // Replaces the PATH field of the current record by `folders` (each
    // stored with "/" and one trailing "/") and writes it back.
    bool savePaths(const QStringList& folders, QString* error = nullptr);
    // A new record holding just the name. A name that cannot be a label
    // (labelNameProblem) is refused and nothing is written.
    bool appendLabel(const QString& label, QString* error = nullptr);
    // Gives the current record a new name, keeping its folders: one update of
    // the record, which writes it under the new name before the old one is
    // given up, so a failure keeps the label as it was. A name that cannot be
    // a label is refused.
    bool renameCurrent(const QString& label, QString* error = nullptr);
    // Deletes the current record.
    bool deleteCurrent(QString* error = nullptr);
    // Reads and deletes a label's record.
    bool deleteLabel(const QString& label, QString* error = nullptr);
    // Why the last change failed, for the user (the `error` texts are English);
    // ok() after a change that worked.
    const TLabelProblem& lastProblem() const { return m_problem; }

private:
    bool refuse(QString* error, const QString& english, TLabelProblem why);
    TTBase& m_cds;
    QString m_current;
    TLabelProblem m_problem;
};

// Walks the main index of a hive one entry at a time and collects the label
// of every live item (the first line of its PROPS field; an empty label is
// not collected). Stepping lets the caller process window events and stop.
class TLabelDetection {
public:
    explicit TLabelDetection(TTBase& hive) : m_db(hive) {}
    ~TLabelDetection() { finish(); }

    // Opens the data file and index 0; false when they cannot be opened.
    bool start();
    int32_t total() const { return m_total; }
    int32_t done() const { return m_next; }
    bool atEnd() const { return m_next >= m_total; }
    // Reads the next entry; false at the end or when it cannot be read.
    bool step();
    // Closes the files (also done by the destructor).
    void finish();
    // The labels seen so far, in the order met, without case duplicates.
    const QStringList& labels() const { return m_labels; }

private:
    TTBase& m_db;
    int32_t m_total = 0;
    int32_t m_next = 0;
    bool m_open = false;
    QStringList m_labels;
};
