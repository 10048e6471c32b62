// The found files of a collection as the dialog lists them: one row per
// found file the user has not removed, files the hive already holds and files
// found twice in the tree left out while their switch is on. Holds the walk's
// compact list and a byte of state per file, so a tree of many thousand files
// costs little beside the list itself.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "CollectWalk.h"

class FoundFilesModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // A new list; `known` gives the item holding a file's content, `duplicateOf`
    // the earlier file of the list with the same content.
    void reset(std::shared_ptr<const collect::TFoundFiles> found, const QHash<int, QString>& known = {},
               const QHash<int, int>& duplicateOf = {});
    void clear() { reset(nullptr); }

    void setSkipKnown(bool skip);
    void setSkipDuplicates(bool skip);
    int knownCount() const { return int(m_known.size()); }
    int duplicateCount() const { return int(m_duplicateOf.size()); }

    // Removes the listed rows (the files stay in the walk's list, marked).
    void removeRows(const std::vector<int>& viewRows);
    // The found file (row of the walk's list) shown in `viewRow`.
    int foundRow(int viewRow) const { return m_shown[size_t(viewRow)]; }
    QString line(int viewRow) const { return m_found->line(foundRow(viewRow)); }
    const std::shared_ptr<const collect::TFoundFiles>& found() const { return m_found; }

    // The explanation of a row that the switches would leave out: the item
    // or the earlier file with the same content; empty for other rows.
    std::function<QString(const QString& id)> knownText;
    std::function<QString(const QString& earlierLine)> duplicateText;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void refill();

    enum : unsigned char { sRemoved = 1, sKnown = 2, sDuplicate = 4 };
    std::shared_ptr<const collect::TFoundFiles> m_found;
    std::vector<unsigned char> m_state;  // per found file
    std::vector<int> m_shown;            // view row -> found row
    QHash<int, QString> m_known;
    QHash<int, int> m_duplicateOf;
    bool m_skipKnown = true;
    bool m_skipDuplicates = true;
};
