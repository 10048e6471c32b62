#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

// A failure of the MPEG player: a fixed text and, for all but a failed
// library load, a one-byte code. Message() is the text the user sees:
// the text, "->" and the decimal code.
class TMPEGError
{
public:
    TMPEGError() = default;
    TMPEGError(QString text, int code)
        : m_text(std::move(text)), m_code(static_cast<std::uint8_t>(code & 0xFF)), m_hasCode(true)
    {
    }
    static TMPEGError withoutCode(QString text)
    {
        TMPEGError e;
        e.m_text = std::move(text);
        return e;
    }

    const QString& Text() const { return m_text; }
    std::uint8_t Code() const { return m_code; }
    bool HasCode() const { return m_hasCode; }
    QString Message() const
    {
        return m_hasCode ? m_text + QStringLiteral("->") + QString::number(m_code) : m_text;
    }

private:
    QString m_text;
    std::uint8_t m_code = 0;
    bool m_hasCode = false;
};

// Result of a player operation: a value, or the error that stopped it.
template <typename T>
class [[nodiscard]] TMPEGResult
{
public:
    TMPEGResult(T value) : m_value(std::move(value)) {}
    TMPEGResult(TMPEGError error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return m_value; }
    const TMPEGError& error() const { return *m_error; }

private:
    T m_value{};
    std::optional<TMPEGError> m_error;
};

template <>
class [[nodiscard]] TMPEGResult<void>
{
public:
    TMPEGResult() = default;
    TMPEGResult(TMPEGError error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const TMPEGError& error() const { return *m_error; }

private:
    std::optional<TMPEGError> m_error;
};
