#pragma once
// Errors as values: a result holds either a value or a message for the user or the log.
#include <QString>
#include <utility>
#include <variant>

struct Error {
    QString message;
    int code = 0; // a kind of failure the caller must tell apart; 0 when there is none
};

template <class T> class Result {
  public:
    Result(T value) : m_v(std::move(value)) {}
    Result(Error e) : m_v(std::move(e)) {}
    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(m_v); }
    T& value() & { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    T valueOr(T fallback) const { return ok() ? value() : fallback; }
    const QString& error() const {
        static const QString none;
        return ok() ? none : std::get<1>(m_v).message;
    }
    int errorCode() const { return ok() ? 0 : std::get<1>(m_v).code; }
    // The failure as it came, to hand on in a result of another type.
    Error failure() const { return ok() ? Error{} : std::get<1>(m_v); }

  private:
    std::variant<T, Error> m_v;
};

template <> class Result<void> {
  public:
    Result() = default;
    Result(Error e) : m_ok(false), m_error(std::move(e.message)), m_code(e.code) {}
    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const QString& error() const { return m_error; }
    int errorCode() const { return m_code; }
    Error failure() const { return ok() ? Error{} : Error{m_error, m_code}; }

  private:
    bool m_ok = true;
    QString m_error;
    int m_code = 0;
};
