/*
 * Filters a shared list of found files into the rows a view shows. Flags per file say known,
 * duplicate or removed; refill combines them with the two switches into m_shown, the map from view
 * row to found row. Every change runs between beginResetModel and endResetModel, so attached views
 * drop their old indexes, and data goes back through m_shown to text and flags.
 */
#include "FoundFilesModel.h"

#include <QBrush>
#include <QPalette>

#include <algorithm>

void FoundFilesModel::reset(std::shared_ptr<const collect::TFoundFiles> found, const QHash<int, QString>& known,
                            const QHash<int, int>& duplicateOf) {
    beginResetModel();
    m_found = std::move(found);
    m_known = known;
    m_duplicateOf = duplicateOf;
    m_state.assign(m_found ? size_t(m_found->size()) : 0, 0);
    // The keys index m_state directly, so each must be a row of the new list; with a null list
    // both maps must be empty.
    for (auto it = m_known.cbegin(); it != m_known.cend(); ++it) m_state[size_t(it.key())] |= sKnown;
    for (auto it = m_duplicateOf.cbegin(); it != m_duplicateOf.cend(); ++it) m_state[size_t(it.key())] |= sDuplicate;
    m_shown.clear();
    refill();
    endResetModel();
}

void FoundFilesModel::refill() {
    m_shown.clear();
    for (size_t i = 0; i < m_state.size(); ++i) {
        const unsigned char s = m_state[i];
        // Example: with flags 0, sKnown, 0 and the known switch on, m_shown becomes 0, 2.
        if ((s & sRemoved) || (m_skipKnown && (s & sKnown)) || (m_skipDuplicates && (s & sDuplicate))) continue;
        m_shown.push_back(int(i));
    }
    m_shown.shrink_to_fit();
}

void FoundFilesModel::setSkipKnown(bool skip) {
    if (skip == m_skipKnown) return;
    beginResetModel();
    m_skipKnown = skip;
    refill();
    endResetModel();
}

void FoundFilesModel::setSkipDuplicates(bool skip) {
    if (skip == m_skipDuplicates) return;
    beginResetModel();
    m_skipDuplicates = skip;
    refill();
    endResetModel();
}

void FoundFilesModel::removeRows(const std::vector<int>& viewRows) {
    if (viewRows.empty()) return;
    beginResetModel();
    // m_shown stays as it was until refill, so the order of the rows and repeats among them do not
    // matter.
    for (int r : viewRows)
        if (r >= 0 && r < int(m_shown.size())) m_state[size_t(m_shown[size_t(r)])] |= sRemoved;
    refill();
    endResetModel();
}

int FoundFilesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_shown.size()); }

QVariant FoundFilesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_shown.size())) return {};
    const int row = m_shown[size_t(index.row())];
    const unsigned char s = m_state[size_t(row)];
    switch (role) {
    case Qt::DisplayRole:
        return m_found->line(row);
    case Qt::ToolTipRole:
        // A file that is both known and a duplicate gets the known text, if that callback is set.
        if ((s & sKnown) && knownText) return knownText(m_known.value(row));
        if ((s & sDuplicate) && duplicateText) return duplicateText(m_found->line(m_duplicateOf.value(row)));
        return {};
    case Qt::ForegroundRole:
        // Put back by the user: shown apart from the other rows.
        if (s & (sKnown | sDuplicate)) return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
        return {};
    default:
        return {};
    }
}
