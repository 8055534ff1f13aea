// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_DBRESULT_H
#define ALARMES_DBRESULT_H

#include <QSqlError>
#include <QString>

#include <optional>
#include <utility>

#include "shared/openingfailure.h"

// What went wrong with a piece of database work, as the code that decides
// what to do next needs to know it. The windows word it for the user.
enum class DbFailure {
    // No session with the server: none could be opened, or the session is
    // gone (DbError::kindOf decides, for every room).
    Unreachable,
    // The settings cannot be used (or the Qt driver is missing): no
    // connection was tried.
    Unusable,
    // The server answered and refused: the session settings, the account's
    // rights, a value its column cannot hold, a table that is not there...
    Refused,
    // The server rolled the work back for another session's (deadlock,
    // cluster certification conflict): nothing of it is stored.
    Conflict,
    // A lock could not be had in time.
    LockTimeout,
    // A write was sent and its answer lost: stored or not, not known yet.
    OutcomeUnknown,
    // The request is larger than the server takes (max_allowed_packet).
    TooLarge,
    // Anything else (a row not found where one was expected...).
    Other,
};

// A failure: its kind, the server's or the client library's error, and
// the French explanation where the code that failed has one (an opening's:
// the cause and what to do, then the server's words).
struct DbError
{
    DbFailure kind = DbFailure::Other;
    QSqlError error;
    // Empty where the server's words are the whole story.
    QString explanation;
    // For a failed opening: its cause and explanation (empty first line
    // otherwise).
    OpeningFailure::Failure opening;

    // The kind a statement's error tells: Unreachable for a lost session
    // or a connection that failed, Conflict, LockTimeout, else Refused.
    static DbFailure kindOf(const QSqlError &error);
    // A statement's failure, its kind told by kindOf().
    static DbError from(const QSqlError &error, const QString &explanation = QString());
    // A failed opening.
    static DbError fromOpening(DbFailure kind, const OpeningFailure::Failure &failure,
                               const QSqlError &error);

    // The session is gone or could never be had.
    bool isUnreachable() const { return kind == DbFailure::Unreachable; }
    // The explanation, or the server's words (decoded) without one.
    QString text() const;
};

// The outcome of database work: a value, or a failure (DbError).
template<typename T>
class [[nodiscard]] DbResult
{
public:
    // NOLINTNEXTLINE(google-explicit-constructor): a value is a success.
    DbResult(T value)
        : m_value(std::move(value))
    {
    }
    // NOLINTNEXTLINE(google-explicit-constructor): an error is a failure.
    DbResult(DbError error)
        : m_error(std::move(error))
    {
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only on success.
    const T &value() const { return *m_value; }
    T &value() { return *m_value; }
    const T *operator->() const { return &*m_value; }
    T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }
    // Only on failure (a default DbError on success).
    const DbError &error() const { return m_error; }
    DbFailure kind() const { return m_error.kind; }

private:
    std::optional<T> m_value;
    DbError m_error;
};

template<>
class [[nodiscard]] DbResult<void>
{
public:
    // Success.
    DbResult() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): an error is a failure.
    DbResult(DbError error)
        : m_failed(true),
          m_error(std::move(error))
    {
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const DbError &error() const { return m_error; }
    DbFailure kind() const { return m_error.kind; }

private:
    bool m_failed = false;
    DbError m_error;
};

#endif
