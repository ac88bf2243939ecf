#pragma once
// What a call raised, for comparing an error's text the way any other result is compared.
#include <QString>
#include <exception>

// Runs f and returns the message of the exception of type E it raises; says what happened instead
// when it raises another or nothing, so that the comparison that follows fails with it.
template <typename E, typename F> QString raised(F f)
{
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QStringLiteral("<other exception: %1>").arg(QString::fromUtf8(e.what()));
    }
    return QStringLiteral("<nothing raised>");
}
