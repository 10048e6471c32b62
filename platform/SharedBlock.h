// The named memory block a calling program shares with this one: a POSIX
// shared-memory object "/KALVOR_SHARED_STR_<n>" of 65536 bytes. The caller
// creates it and writes the wanted identifier and target folder; the program
// opens it read-write and writes the handed-off path back, zero-terminated.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

class SharedBlock {
public:
    static constexpr std::size_t kSize = 0x10000;

    SharedBlock() = default;
    ~SharedBlock();
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    // "/KALVOR_SHARED_STR_" + the number in decimal.
    static QString nameOf(quint32 number);

    // Opens an existing block read-write and maps it. False, with an error
    // text, when it does not exist or cannot be mapped.
    bool open(quint32 number);
    // The caller's side: makes a new zero-filled block (an old one of the same
    // name is replaced). The block is removed again when this object goes.
    bool create(quint32 number);
    void close();

    bool isMapped() const { return m_view != nullptr; }
    QString errorText() const { return m_error; }

    // The bytes from offset 0 up to the first zero (or the whole view).
    QByteArray text() const;
    // Writes the bytes and a terminating zero at offset 0. Longer texts are
    // cut so that the zero still fits the view; nothing after the zero changes.
    void writeText(const QByteArray& bytes);

private:
    void* m_view = nullptr;
    QString m_name;
    bool m_owner = false;
    QString m_error;
};
